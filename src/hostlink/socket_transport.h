#pragma once
// The program's way to the host: one socket connection shared by every host link through the hub.
// Calls are synchronous request and reply; between calls the socket is watched by the event loop and
// the host's events are handed to the hub as they come. A line from the host that cannot be read is
// passed over with one ERROR line; a blank one is skipped without a word.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/host_link.h"
#include "hostlink/host_protocol.h"

namespace tarnwick {

class SocketTransport : public HostTransport {
public:
    explicit SocketTransport(Runtime& rt, std::string path = hostSocketPath(), int replyTimeoutMs = 5000);
    ~SocketTransport() override;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // Connects and subscribes to the host's events, waiting up to the reply time for the host to take
    // the subscription; throws HostError when no host answers there. A host that takes it later is
    // linked then, as after a reconnection (see call()).
    void connect();
    // The same for the program's start-up: false when no host answers, the reason passed over as an error.
    bool tryConnect();
    void disconnect();
    // Whether calls go out: a host took this program's subscription and has not left a reply overdue.
    bool isConnected() const { return fd_ >= 0 && subscribeId_ < 0 && !overdue_; }
    const std::string& path() const { return path_; }

    // Sends one call and waits for its reply. Events that arrive meanwhile are kept, in order, and
    // handed to the sink from the event loop after the call returns. Throws HostError on a refusal, and
    // HostUnreachable when no host runs, it goes away or no reply comes within the time-out.
    // A host that hangs holds one call only: once a reply is overdue, calls fail at once, as for a host
    // that is gone, until the host sends a line that can be read; the connection stays, so a host that
    // answers again goes on as it was. Meanwhile the loop asks the host once a second whether it is
    // transmitting, without waiting, so a host whose only fault was a reply that could not be read is
    // heard again without a call or an event. Without a connection a call connects again (the host may
    // have been restarted), waiting a tenth of a second at most for the host to take the subscription;
    // a host that takes it later is linked when its answer comes, and calls fail at once meanwhile. A
    // host that refuses it is reported, and no new connection is made for a second: calls fail at once
    // meanwhile, and the loop tries again then. A subscription the host leaves unanswered for the
    // reply time is given up the same way (the loop alone sees to it), so a host whose answer cannot
    // be read is not waited for without end. Once linked again, every link that introduced itself
    // does so again, so the new host knows them.
    HostValue call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) override;
    // Reads what the host sent meanwhile (its events wait for the loop, but a Closing among them asks
    // the work that holds the thread to stop), notices a closed connection, and without one connects
    // again as a call does; asks a silent host as the loop does. Holds the thread a tenth of a second
    // at most.
    void keepUp() override;

    // For a signal handler that must end the program at once: drops, on a connection of its own, every
    // line (transmitter, busy flag, DTR, RTS) that this program's last accepted call left on at the
    // host, and waits briefly for the host's replies. Uses only calls a signal handler may make.
    static void dropLinesNow();

private:
    // How waiting for one reply ended.
    enum class Wait { Answered, Silent, Closed };

    Json request(Json req);
    Wait awaitReply(long long id, Json& reply, std::int64_t deadline);
    // The longest a call may wait for its reply now: the reply time, or less on the way out.
    int replyWaitMs() const;
    // Opens a connection and asks for the host's events, unless that is under way; then waits up to
    // waitMs for the host to take it and links (see subscribed()). Throws HostUnreachable when no
    // host runs there or none answers in time; an answer that comes later is taken then, until the
    // reply time since the subscription went out has passed (see giveUpSubscription()).
    void subscribe(int waitMs, const std::string& introducing);
    // The host answered the subscription: every link is introduced to it, but `introducing` (whose
    // own Hello is the call under way); then `reconnected` runs. A refusal leaves the host, and no
    // new connection is made for a while.
    void subscribed(const Json& reply, const std::string& introducing);
    // The subscription went unanswered for `waited` ms, the reply time: the connection is dropped and,
    // as after a refusal, no new one is made for a while. Said once until a host answers one again;
    // returns what is said.
    std::string giveUpSubscription(std::int64_t waited);
    // Gives up a subscription unanswered for the reply time, on the runtime's clock.
    void checkSubscription();
    // No new connection before the upkeep's interval has passed: `why` is what calls say meanwhile.
    void backOff(const std::string& why);
    // What a call, the upkeep and the loop's timer do before anything else: take in what the host sent
    // meanwhile (all of it, or only while a reply or the subscription is outstanding) and, without a
    // connection, connect again unless a refusal or a given-up subscription is too recent; give up a
    // subscription unanswered for the reply time. A refusal is reported here. Throws
    // HostUnreachable when no host can take a call now.
    void relink(const std::string& introducing, bool readAll);
    // Takes in what the host sent meanwhile without waiting: events wait for the loop, a closed
    // connection is noticed, and a subscription the host has taken links the program.
    void catchUp(const std::string& introducing);
    void onReadable();
    // Sorts the complete lines read so far: events to pending_, the awaited reply to *reply, the
    // subscription's answer to subscribeReply_.
    void takeLines(long long awaitedId, Json* reply, bool* gotReply);
    void passOver(const std::string& line, const std::string& why);
    // Whether this connection sent a request with that id: a reply to it is the host's, however late.
    bool sentHere(long long id) const { return fd_ >= 0 && id >= firstId_ && id < nextId_; }
    // While a reply is overdue: asks the host whether it is transmitting, once a second, only if the
    // socket takes the request at once; the answer is not waited for.
    void probe();
    // The loop's timer runs only while the host is silent, or no new connection is made for a while.
    void onUpkeep();
    void updateUpkeep(bool fromNow);
    void takeSubscription(const std::string& introducing);
    void flushPending();
    void scheduleFlush();
    void lost(const std::string& why);
    // Reports a host that took a request and did not answer within `waited` ms.
    HostUnreachable silent(std::int64_t waited);

    Runtime& rt_;
    std::string path_;
    int timeoutMs_;
    int fd_ = -1;
    int watch_ = -1;
    long long nextId_ = 1;
    // The subscription the host has not answered yet; -1 once it has, or without a connection.
    long long subscribeId_ = -1;
    std::optional<Json> subscribeReply_;
    // When it went out, on the runtime's clock, and the timer that gives it up once the reply time
    // has passed.
    std::int64_t subscribedAtMs_ = 0;
    std::unique_ptr<Timer> subscriptionDue_;
    // A subscription given up was said; the next ones are not, until a host answers one.
    bool unansweredSaid_ = false;
    // The first id sent on this connection.
    long long firstId_ = 1;
    // A call's reply did not come in time: the host hangs, and calls fail at once until it sends a line
    // that can be read.
    bool overdue_ = false;
    // The earliest moment of the next probe, on the runtime's clock.
    std::int64_t nextProbeMs_ = 0;
    // Why no new connection is made for now (the last subscription was refused, or given up), and
    // since when (on the runtime's clock); empty once one is taken.
    std::string backOff_;
    std::int64_t backOffSinceMs_ = 0;
    std::unique_ptr<Timer> upkeep_;
    // The links that introduced themselves ("Hello"), in order.
    std::vector<std::string> introduced_;
    LineReader reader_;
    std::deque<HostEvent> pending_;
    bool flushPosted_ = false;
    // Work posted to the loop checks this before touching a transport that may be gone.
    std::shared_ptr<SocketTransport*> self_;
};

}  // namespace tarnwick
