#include "hostlink/socket_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "hostlink/host_state.h"
#include "hostlink/network_text.h"
#include "runtime/runtime.h"
#include "runtime/termination_signals.h"

namespace tarnwick {

namespace {

// The longest a new connection holds the thread for the host to take its subscription; a host that
// takes it later is linked when its answer comes.
constexpr int kRelinkWaitMs = 80;
// What a call that no host answers says.
constexpr const char* kNoAnswer = "the host does not answer";
// How often a silent host is asked whether it is transmitting, and how long after a refusal of the
// subscription no new connection is made: a host that refuses every one is not flooded with them.
constexpr int kUpkeepMs = 1000;
// How much of a line that cannot be read, or of a host's refusal, is shown.
constexpr std::size_t kShownMax = 60;

// A line of blanks only: a bridge's keep-alive, which says nothing.
bool blankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// A host that refused this program's subscription: no host to link with, and no call went out.
class Refused : public HostUnreachable {
public:
    using HostUnreachable::HostUnreachable;
};

// The node's lines, one bit each in gLinesOn.
constexpr const char* kLineOps[] = {"SetPTT", "SetBusy", "SetDTR", "SetRTS"};

// What dropLinesNow needs, kept where a signal handler may read it: the socket's address and the
// name to call under (both written when the transport is made and its first link introduces itself,
// before any line goes on), and the lines on at the host.
struct LastResort {
    sockaddr_un addr{};
    volatile std::sig_atomic_t ready = 0;
    char link[64] = {};
};
LastResort gLastResort;
volatile std::sig_atomic_t gLinesOn = 0;

int lineBit(const std::string& op) {
    for (int i = 0; i < 4; ++i)
        if (op == kLineOps[i]) return 1 << i;
    return 0;
}

// Appends a C string to a fixed buffer; no allocation, as in a signal handler.
std::size_t append(char* buf, std::size_t at, std::size_t size, const char* text) {
    while (*text && at + 1 < size) buf[at++] = *text++;
    buf[at] = '\0';
    return at;
}

// Why the reading of the host's lines ended: a line too long to be the host's, else `otherwise`.
std::string readingEnded(const LineReader& reader, const char* otherwise) {
    if (!reader.overlong()) return otherwise;
    return "a line from the host is longer than " + std::to_string(reader.maxLine()) + " bytes";
}

}  // namespace

SocketTransport::SocketTransport(Runtime& rt, std::string path, int replyTimeoutMs)
    : rt_(rt), path_(std::move(path)), timeoutMs_(replyTimeoutMs), self_(std::make_shared<SocketTransport*>(this)) {
    // The program has one transport; the newest one is the one to drop lines through.
    gLastResort.ready = 0;
    gLinesOn = 0;
    gLastResort.addr = {};
    gLastResort.link[0] = '\0';
    if (!path_.empty() && path_.size() < sizeof gLastResort.addr.sun_path) {
        gLastResort.addr.sun_family = AF_UNIX;
        std::memcpy(gLastResort.addr.sun_path, path_.c_str(), path_.size() + 1);
    }
    upkeep_ = std::make_unique<Timer>(rt_, kUpkeepMs);
    upkeep_->onTick = [this] { onUpkeep(); };
    subscriptionDue_ = std::make_unique<Timer>(rt_, timeoutMs_);
    subscriptionDue_->onTick = [this] {
        subscriptionDue_->setEnabled(false);
        try {
            relink({}, false);
        } catch (const HostError&) {
            // Said where it arose; the upkeep tries again.
        }
        // Still unanswered, yet not for the whole reply time on this clock: the rest of it.
        if (fd_ >= 0 && subscribeId_ >= 0) {
            subscriptionDue_->setInterval(
                static_cast<int>(std::max<std::int64_t>(1, timeoutMs_ - (rt_.monotonicMs() - subscribedAtMs_))));
            subscriptionDue_->setEnabled(true);
        }
    };
}

void SocketTransport::dropLinesNow() {
    const int on = gLinesOn;
    if (!on || !gLastResort.ready) return;
    // Non-blocking: a hung host with no room for another connection must not hold the end.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&gLastResort.addr), sizeof gLastResort.addr) != 0) {
        ::close(fd);
        return;
    }
    int asked = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(on & (1 << i))) continue;
        char line[192];
        std::size_t n = append(line, 0, sizeof line, "{\"link\":\"");
        n = append(line, n, sizeof line, gLastResort.link);
        n = append(line, n, sizeof line, "\",\"op\":\"");
        n = append(line, n, sizeof line, kLineOps[i]);
        n = append(line, n, sizeof line, "\",\"args\":[false],\"id\":1}\n");
        if (::send(fd, line, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n)) ++asked;
    }
    // The host answers each line; its replies say it has taken them. At most a second in all.
    int answered = 0;
    for (int round = 0; round < 10 && answered < asked; ++round) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) break;
        for (ssize_t k = 0; k < got; ++k)
            if (buf[k] == '\n') ++answered;
    }
    ::close(fd);
}

SocketTransport::~SocketTransport() {
    *self_ = nullptr;
    disconnect();
    // A Closing this connection brought asks nothing of whatever comes after it.
    withdrawStopRequest();
}

void SocketTransport::connect() {
    if (!isConnected()) subscribe(replyWaitMs(), {});
}

bool SocketTransport::tryConnect() {
    try {
        connect();
        return true;
    } catch (const HostError& e) {
        rt_.error("host", e.what());
        return false;
    }
}

void SocketTransport::disconnect() {
    if (watch_ >= 0) rt_.removeWatch(watch_);
    watch_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    reader_.clear();
    subscribeId_ = -1;
    subscribeReply_.reset();
    if (subscriptionDue_) subscriptionDue_->setEnabled(false);
    overdue_ = false;
    updateUpkeep(false);
}

void SocketTransport::lost(const std::string& why) {
    if (fd_ < 0) return;
    disconnect();
    rt_.error("HostLink", why);
}

HostUnreachable SocketTransport::silent(std::int64_t waited) {
    std::string why = kNoAnswer;
    if (waited > 0) why += " (no reply within " + std::to_string(waited) + " ms)";
    rt_.error("HostLink", why);
    return HostUnreachable(why, kNoAnswer, true);
}

int SocketTransport::replyWaitMs() const {
    const int exitWait = exitWaitMs ? exitWaitMs() : -1;
    return exitWait < 0 ? timeoutMs_ : std::min(timeoutMs_, exitWait);
}

void SocketTransport::subscribe(int waitMs, const std::string& introducing) {
    if (fd_ < 0) {
        // Never waits: a host with no room for another connection is reported at once.
        fd_ = connectOwnHost(path_);
        std::weak_ptr<SocketTransport*> weak = self_;
        watch_ = rt_.addReadWatch(fd_, [weak] {
            if (auto p = weak.lock(); p && *p) (*p)->onReadable();
        });
        firstId_ = nextId_;
        subscribeId_ = nextId_++;
        subscribedAtMs_ = rt_.monotonicMs();
        // Counted from now, not from a tick left over from an earlier connection.
        subscriptionDue_->setEnabled(false);
        subscriptionDue_->setInterval(timeoutMs_);
        subscriptionDue_->setEnabled(true);
        Json req = Json::object();
        req["id"] = subscribeId_;
        req["cmd"] = "subscribe";
        try {
            sendLine(fd_, dumpJson(req), steadyMs() + waitMs);
        } catch (const HostError& e) {
            lost(e.what());
            throw;
        }
    }
    if (subscribeId_ < 0) return;
    Json reply;
    const std::int64_t asked = steadyMs();
    const Wait wait = awaitReply(subscribeId_, reply, asked + waitMs);
    scheduleFlush();  // events may follow the answer at once
    switch (wait) {
        case Wait::Answered:
            subscribed(reply, introducing);
            return;
        case Wait::Silent: {
            // A wait of the whole reply time is the most a host gets. After a shorter one the
            // connection stays: the loop takes the answer when it comes, and gives it up in time.
            const std::int64_t waited = steadyMs() - asked;
            if (waited >= timeoutMs_) throw HostUnreachable(giveUpSubscription(waited), kNoAnswer, true);
            throw HostUnreachable(kNoAnswer, kNoAnswer, true);
        }
        case Wait::Closed: {
            const std::string why = readingEnded(reader_, "the host went away");
            lost(why);
            throw HostUnreachable(why, "the host went away", true);
        }
    }
}

void SocketTransport::subscribed(const Json& reply, const std::string& introducing) {
    subscribeId_ = -1;
    subscriptionDue_->setEnabled(false);
    unansweredSaid_ = false;
    const Json* ok = jsonMember(reply, "ok");
    if (!ok || *ok != true) {
        disconnect();
        std::string why = "the program at " + path_ + " is no host: it refused the subscription";
        if (const Json* err = jsonMember(reply, "error"); err && err->is_string())
            why += " (" + cleanNetworkText(err->get<std::string>(), kShownMax) + ")";
        backOff(why);
        throw Refused(why, why, false);
    }
    backOff_.clear();
    updateUpkeep(false);
    // A host that came back knows none of the links that are still open.
    for (const std::string& name : introduced_) {
        if (name == introducing) continue;
        Json hello = Json::object();
        hello["link"] = name;
        hello["op"] = "Hello";
        hello["args"] = hostArgsToJson({name});
        request(std::move(hello));
    }
    // Nor anything this program had on: a new host starts with every line off.
    gLinesOn = 0;
    if (reconnected) reconnected();
}

std::string SocketTransport::giveUpSubscription(std::int64_t waited) {
    disconnect();
    const std::string why =
        std::string(kNoAnswer) + " (no reply to the subscription within " + std::to_string(waited) + " ms)";
    if (!unansweredSaid_) rt_.error("HostLink", why);
    unansweredSaid_ = true;
    backOff(kNoAnswer);
    return why;
}

void SocketTransport::checkSubscription() {
    if (subscribeId_ < 0 || fd_ < 0) return;
    const std::int64_t waited = rt_.monotonicMs() - subscribedAtMs_;
    if (waited >= timeoutMs_) giveUpSubscription(waited);
}

void SocketTransport::backOff(const std::string& why) {
    backOff_ = why;
    backOffSinceMs_ = rt_.monotonicMs();
    updateUpkeep(true);
}

void SocketTransport::takeSubscription(const std::string& introducing) {
    if (!subscribeReply_) return;
    const Json reply = std::move(*subscribeReply_);
    subscribeReply_.reset();
    subscribed(reply, introducing);
}

void SocketTransport::catchUp(const std::string& introducing) {
    if (fd_ < 0) return;
    // Whatever came is taken in, a bounded amount, so a closed connection is seen behind events.
    bool open = true;
    for (int round = 0; open && round < 64; ++round) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        open = reader_.fill(fd_);
        takeLines(-1, nullptr, nullptr);
    }
    scheduleFlush();
    if (!open) {
        lost(readingEnded(reader_, "the host closed the connection"));
        return;
    }
    takeSubscription(introducing);
}

HostValue SocketTransport::call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) {
    if (op == "Hello" && std::find(introduced_.begin(), introduced_.end(), link) == introduced_.end()) {
        introduced_.push_back(link);
        // The first window to introduce itself (the launcher) lends its name to a last-resort release.
        if (!gLastResort.ready && gLastResort.addr.sun_family == AF_UNIX && link.size() < sizeof gLastResort.link) {
            std::memcpy(gLastResort.link, link.c_str(), link.size() + 1);
            gLastResort.ready = 1;
        }
    }
    const std::string introducing = op == "Hello" ? link : std::string();
    try {
        relink(introducing, false);
    } catch (const HostUnreachable& e) {
        throw HostUnreachable(e.what(), e.reason(), false);  // this call went nowhere
    }
    if (overdue_ || subscribeId_ >= 0) throw HostUnreachable(kNoAnswer, kNoAnswer, false);
    Json req = Json::object();
    req["link"] = link;
    req["op"] = op;
    req["args"] = hostArgsToJson(args);
    Json reply = request(std::move(req));
    const Json* ok = jsonMember(reply, "ok");
    if (ok && *ok == true) {
        if (const int bit = lineBit(op); bit && args.size() == 1 && std::holds_alternative<bool>(args[0]))
            gLinesOn = std::get<bool>(args[0]) ? (gLinesOn | bit) : (gLinesOn & ~bit);
        const Json* value = jsonMember(reply, "value");
        return value ? hostValueFromJson(*value) : HostValue{};
    }
    const Json* err = jsonMember(reply, "error");
    throw HostError(err && err->is_string() ? err->get<std::string>() : op + " failed");
}

void SocketTransport::relink(const std::string& introducing, bool readAll) {
    try {
        // A host that hangs, or has not yet taken a new connection's subscription, may have answered meanwhile.
        if (readAll || overdue_ || subscribeId_ >= 0) catchUp(introducing);
        checkSubscription();
        if (fd_ >= 0) return;
        if (!backOff_.empty() && rt_.monotonicMs() - backOffSinceMs_ < kUpkeepMs)
            throw HostUnreachable(backOff_, backOff_, false);
        // Whatever comes of this try, the last refusal is no longer what holds the program back.
        backOff_.clear();
        updateUpkeep(false);
        subscribe(std::min(kRelinkWaitMs, replyWaitMs()), introducing);
    } catch (const Refused& e) {
        rt_.error("HostLink", e.what());
        throw HostUnreachable(e.what(), e.reason(), false);
    }
}

void SocketTransport::keepUp() {
    try {
        relink({}, true);
        probe();
    } catch (const HostError&) {
        // No host that answers yet: the next upkeep, or the next call, tries again.
    }
}

void SocketTransport::onUpkeep() {
    try {
        if (overdue_)
            probe();
        else
            relink({}, false);
    } catch (const HostError&) {
        // Reported where it arose; the next tick, call or upkeep tries again.
    }
    updateUpkeep(false);
}

void SocketTransport::updateUpkeep(bool fromNow) {
    if (!upkeep_) return;
    // Counted from the moment the host fell silent or refused: the first probe or the next connection
    // comes a whole interval later, not at a tick left over from before.
    if (fromNow) upkeep_->setEnabled(false);
    upkeep_->setEnabled(overdue_ || (fd_ < 0 && !backOff_.empty()));
}

void SocketTransport::probe() {
    if (!overdue_ || fd_ < 0 || introduced_.empty()) return;
    const std::int64_t now = rt_.monotonicMs();
    if (now < nextProbeMs_) return;
    // Paced as a timer keeps its phase: a probe that went out late does not put the next one off, so
    // the loop's tick a whole second after the last one's moment asks again, however late that came.
    nextProbeMs_ += kUpkeepMs;
    if (nextProbeMs_ <= now) nextProbeMs_ = now + kUpkeepMs;
    // Written as every other request is: link, op, args, id.
    Json req = Json::object();
    req["link"] = introduced_.front();
    req["op"] = "IsTransmitting";
    req["args"] = Json::array();
    req["id"] = nextId_;
    const std::string line = dumpJson(req) + "\n";
    // A short line on a local stream socket goes whole or not at all; a full socket skips this probe.
    const ssize_t n = ::send(fd_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(line.size())) {
        ++nextId_;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        lost(std::string("the host went away: ") + std::strerror(errno));
    } else if (n > 0) {
        // Part of a line would garble the next request: this connection can carry no more.
        lost("the host does not answer: it takes no more requests");
    }
}

Json SocketTransport::request(Json req) {
    const long long id = nextId_++;
    req["id"] = id;
    const std::int64_t sent = steadyMs(), deadline = sent + replyWaitMs();
    try {
        sendLine(fd_, dumpJson(req), deadline);
    } catch (const HostError& e) {
        lost(e.what());
        throw;
    }
    Json reply;
    const Wait wait = awaitReply(id, reply, deadline);
    scheduleFlush();
    switch (wait) {
        case Wait::Answered:
            return reply;
        case Wait::Silent:
            // The host took the call and says nothing: it hangs. Its connection is kept, and no call
            // waits for it again until it sends a line that can be read.
            overdue_ = true;
            nextProbeMs_ = rt_.monotonicMs() + kUpkeepMs;
            updateUpkeep(true);
            throw silent(steadyMs() - sent);
        case Wait::Closed:
            break;
    }
    const std::string why = readingEnded(reader_, "the host went away");
    lost(why);
    throw HostUnreachable(why, "the host went away", true);
}

SocketTransport::Wait SocketTransport::awaitReply(long long id, Json& reply, std::int64_t deadline) {
    bool got = false;
    for (;;) {
        takeLines(id, &reply, &got);
        if (got) return Wait::Answered;
        if (!waitReadable(fd_, deadline)) return Wait::Silent;
        if (!reader_.fill(fd_)) {
            takeLines(id, &reply, &got);
            return got ? Wait::Answered : Wait::Closed;
        }
    }
}

void SocketTransport::takeLines(long long awaitedId, Json* reply, bool* gotReply) {
    std::string line;
    while (reader_.next(line)) {
        // Skipped as the host skips one. It answers nothing, so it ends no silence either.
        if (blankLine(line)) continue;
        HostLine read = readHostLine(line);
        if (!read.unreadable.empty()) {
            passOver(line, read.unreadable);
            continue;
        }
        if (!read.fault.empty()) {
            rt_.error("HostLink", read.fault);
            continue;
        }
        if (!read.event && !(read.replyId && sentHere(*read.replyId))) {
            passOver(line, "a reply to no request");
            continue;
        }
        // A line the program can read: the host answers again.
        if (overdue_) {
            overdue_ = false;
            updateUpkeep(false);
        }
        if (read.event) {
            // Work that holds the thread (a keyed speech) ends at once for it, as for a stop signal,
            // and the way out counts from here rather than from when the loop gets to the event.
            if (read.event->name == "Closing") requestStop();
            pending_.push_back(std::move(*read.event));
            continue;
        }
        if (reply && read.replyId == awaitedId) {
            *reply = std::move(read.reply);
            *gotReply = true;
        } else if (subscribeId_ >= 0 && read.replyId == subscribeId_) {
            subscribeReply_ = std::move(read.reply);
        }
        // Any other reply belongs to a call that already gave up waiting, or to a probe.
    }
}

void SocketTransport::passOver(const std::string& line, const std::string& why) {
    rt_.error("HostLink", "passed over a line from the host (" + why + "): " + cleanNetworkText(line, kShownMax));
}

void SocketTransport::scheduleFlush() {
    if (pending_.empty() || flushPosted_) return;
    flushPosted_ = true;
    std::weak_ptr<SocketTransport*> weak = self_;
    rt_.post([weak] {
        if (auto p = weak.lock(); p && *p) {
            (*p)->flushPosted_ = false;
            (*p)->flushPending();
        }
    });
}

void SocketTransport::flushPending() {
    // A handler may call the host again, which may queue more events behind these: order holds
    // because everything leaves from the front of the same queue.
    while (!pending_.empty()) {
        HostEvent ev = std::move(pending_.front());
        pending_.pop_front();
        if (eventSink) eventSink(std::move(ev));
    }
}

void SocketTransport::onReadable() {
    if (fd_ < 0) return;
    bool open = reader_.fill(fd_);
    takeLines(-1, nullptr, nullptr);
    if (!open) {
        lost(readingEnded(reader_, "the host closed the connection"));
    } else {
        try {
            takeSubscription({});
        } catch (const Refused& e) {
            rt_.error("HostLink", e.what());
        } catch (const HostUnreachable&) {
            // Reported where it arose; the next call or upkeep tries again.
        } catch (const HostError& e) {
            rt_.error("HostLink", e.what());
        }
    }
    flushPending();
}

}  // namespace tarnwick
