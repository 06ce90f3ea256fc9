#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_link.h"
#include "hostlink/host_protocol.h"
#include "hostlink/host_server.h"
#include "hostlink/socket_transport.h"
#include "runtime/termination_signals.h"
#include "runtime/virtual_runtime.h"
#include "support/scoped_env.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// A short private folder: socket paths must stay under about a hundred bytes.
std::string makeTempDir() {
    char tmpl[] = "/tmp/twhl-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return d ? d : "";
}

// Runs `step` until pred holds or a few seconds pass.
bool repeatUntil(const std::function<void()>& step, const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Runs the loop until pred holds or a few seconds pass.
bool pumpUntil(VirtualRuntime& rt, const std::function<bool()>& pred) {
    return repeatUntil([&] { rt.runPending(); }, pred);
}

// Calls the host until a call goes through (a new connection does not wait long for a host that
// answers slowly, as a busy machine's may), or a few seconds pass.
bool callsGoThrough(HostLink& link) {
    return repeatUntil({}, [&] {
        try {
            link.IsTransmitting();
            return true;
        } catch (const HostError&) {
            return false;
        }
    });
}

Json ask(const std::string& path, const std::string& cmd, std::vector<std::pair<std::string, Json>> members = {}) {
    Json req = Json::object();
    req["cmd"] = cmd;
    for (auto& [k, v] : members) req[k] = std::move(v);
    return hostRequest(path, std::move(req));
}

Json raiseOutside(const std::string& path, const std::string& event, Json args) {
    return ask(path, "raise", {{"event", Json(event)}, {"args", std::move(args)}});
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    return addr;
}

// A socket listening at path that never answers, as a stand-in for a host: `backlog` connections may
// wait for it. -1 when it cannot be made.
int listenAt(const std::string& path, int backlog = 4) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = unixAddress(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A host written by hand for one test, on a real socket: it answers each request line with the lines
// `answer` gives (none: it stays silent), and sends the test's own lines on the program's latest
// connection. It counts connections, and keeps the requests and how many it has answered.
class ScriptedHost {
public:
    using Answer = std::function<std::vector<std::string>(const Json& request)>;
    ScriptedHost(const std::string& path, Answer answer) : listener_(listenAt(path, 16)), answer_(std::move(answer)) {
        if (listener_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ScriptedHost() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int c : conns_) ::close(c);
        if (listener_ >= 0) ::close(listener_);
    }
    bool ready() const { return listener_ >= 0; }
    int connections() const { return connections_; }
    int answered() const { return answered_; }
    std::vector<Json> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The requests of one operation from one link.
    std::size_t count(const std::string& link, const std::string& op) const {
        std::size_t n = 0;
        for (const Json& r : requests()) n += r.value("link", "") == link && r.value("op", "") == op;
        return n;
    }
    // Sends whole lines on the program's latest connection; once send() returns they are readable there.
    void send(const std::string& lines) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!conns_.empty()) ::send(conns_.back(), lines.data(), lines.size(), MSG_NOSIGNAL);
    }
    // Closes every connection, as a host that goes away does (it may come back on the same socket).
    void hangUp() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int c : conns_) ::close(c);
        conns_.clear();
        buffers_.clear();
    }

    // A reply with that value to a request.
    static std::string ok(const Json& req, const Json& value = nullptr) {
        Json reply = Json::object();
        reply["id"] = req["id"];
        reply["ok"] = true;
        reply["value"] = value;
        return dumpJson(reply) + "\n";
    }
    // What a healthy host answers: the subscription taken, false to every question, null to the rest.
    static std::vector<std::string> healthy(const Json& req) {
        const std::string op = req.value("op", "");
        return {ok(req, op.rfind("Is", 0) == 0 ? Json(false) : Json(nullptr))};
    }

private:
    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (int c : conns_) fds.push_back({c, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 2) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    conns_.push_back(c);
                    ++connections_;
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) take(fds[i].fd);
        }
    }
    void take(int c) {
        char buf[4096];
        const ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(conns_.begin(), conns_.end(), c) == conns_.end()) return;  // hung up meanwhile
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) return;
            ::close(c);
            conns_.erase(std::find(conns_.begin(), conns_.end(), c));
            buffers_.erase(c);
            return;
        }
        std::string& buffer = buffers_[c];
        buffer.append(buf, static_cast<std::size_t>(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            const Json req = parseJson(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
            requests_.push_back(req);
            for (const std::string& line : answer_(req)) ::send(c, line.data(), line.size(), MSG_NOSIGNAL);
            ++answered_;
        }
    }

    int listener_;
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<int> conns_;
    std::map<int, std::string> buffers_;
    std::vector<Json> requests_;
    std::atomic<int> connections_{0}, answered_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The ERROR lines among what was written on stderr.
std::vector<std::string> errorLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ERROR", 0) == 0) lines.push_back(line);
    return lines;
}

class SocketTest : public ::testing::Test {
public:
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        path = dir + "/host.sock";
    }
    void TearDown() override {
        stopServer();
        fs::remove_all(dir);
    }

    void startServer() {
        server = std::make_unique<HostServer>(path);
        server->open();
        thread = std::thread([s = server.get()] { s->run(); });
    }
    void stopServer() {
        if (!server) return;
        server->stop();
        thread.join();
        server.reset();
    }

    std::string dir, path;
    std::unique_ptr<HostServer> server;
    std::thread thread;
    VirtualRuntime rt;
};

TEST_F(SocketTest, CallsReachTheHostWithTheirLinkAndRepliesComeBack) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");

    EXPECT_EQ(link.GetCallsign(), "N0CALL-L");
    link.SetPTT(true);
    EXPECT_TRUE(link.IsTransmitting());
    link.SendChatText("line with \"quotes\" and \\ and é");
    EXPECT_EQ(link.GetConnectedCount(), 0);

    Json state = ask(path, "state");
    ASSERT_EQ(state["ok"], true);
    EXPECT_EQ(state["value"]["ptt"], true);
    EXPECT_EQ(dumpJson(state["value"]["links"]), "[\"Form1\"]");
    EXPECT_EQ(state["value"]["clients"], 1);

    Json log = ask(path, "log")["value"].at(4);
    Json line = parseJson(log.get<std::string>());
    EXPECT_EQ(line["link"], "Form1");
    EXPECT_EQ(line["op"], "SendChatText");
    EXPECT_EQ(line["args"].at(0), "line with \"quotes\" and \\ and é");
}

TEST_F(SocketTest, EventsFromOutsideReachEveryConnectedProgramThroughTheLoop) {
    startServer();
    SocketTransport t1(rt, path), t2(rt, path);
    t1.connect();
    t2.connect();
    HostHub hub1(rt, t1), hub2(rt, t2);
    HostLink a(hub1, "Form1"), b(hub2, "Form3");
    std::vector<std::string> got;
    a.DTMFString = [&](const std::string& d) { got.push_back("Form1 " + d); };
    b.DTMFString = [&](const std::string& d) { got.push_back("Form3 " + d); };

    Json reply = raiseOutside(path, "DTMFString", Json::array({"AA"}));
    EXPECT_EQ(reply["value"], "DTMFString AA");
    EXPECT_TRUE(pumpUntil(rt, [&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::string>{"Form1 AA", "Form3 AA"}));

    // The tool that asks nothing of the host still hears it: a plain `tarnwick-host` request is no subscriber.
    EXPECT_EQ(ask(path, "state")["value"]["clients"], 2);
}

TEST_F(SocketTest, EventsArrivingDuringACallAreKeptAndDeliveredAfterItInOrder) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");
    std::vector<std::string> got;
    bool inCall = false;
    link.DTMFString = [&](const std::string& d) {
        EXPECT_FALSE(inCall);
        got.push_back(d);
    };
    link.connected = [&](const std::string& c, const std::string&, const std::string&) {
        EXPECT_FALSE(inCall);
        got.push_back("connected " + c);
    };

    for (const char* d : {"1", "2", "3"}) raiseOutside(path, "DTMFString", Json::array({d}));
    inCall = true;
    link.ConnectTo("W1AW");  // the three events are already waiting on the socket; its own event follows
    EXPECT_TRUE(link.IsConnectedTo("W1AW"));
    inCall = false;
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(pumpUntil(rt, [&] { return got.size() == 4; }));
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "connected W1AW"}));
}

TEST_F(SocketTest, ARefusedCallIsAHostError) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");
    Json r = ask(path, "set", {{"key", Json("fail")}, {"value", Json("SetBusy")}});
    EXPECT_EQ(r["value"], "fail none -> SetBusy");
    try {
        link.SetBusy(true);
        FAIL() << "SetBusy should fail";
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "the host refused SetBusy");
    }
    EXPECT_EQ(ask(path, "state")["value"]["busy"], false);
    EXPECT_EQ(ask(path, "raise", {{"event", Json("Bogus")}})["ok"], false);
}

TEST_F(SocketTest, AHostThatGoesAwayTurnsCallsIntoErrorsAndAReturningHostIsFoundAgain) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");
    link.SetPTT(true);
    stopServer();
    EXPECT_FALSE(fs::exists(path)) << "the host removes its socket when it ends";

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(link.SetPTT(false), HostError);
    EXPECT_THROW(link.IsTransmitting(), HostError);
    rt.runPending();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR HostLink: "), std::string::npos) << err;
    EXPECT_FALSE(transport.isConnected());

    startServer();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(callsGoThrough(link));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(link.IsTransmitting()) << "a new host, a fresh state";
    EXPECT_TRUE(transport.isConnected());
    const std::string state = dumpJson(hostRequest(path, {{"cmd", "state"}}, 2000));
    EXPECT_NE(state.find(R"("links":["Form1"])"), std::string::npos) << "the link introduced itself again: " << state;
}

// How the program finds a host that was restarted under a transmission: by the loop's next call, or
// by the upkeep that a speech holding the loop runs.
struct FindAgain {
    const char* name;
    // Stops the host, starts a new one, and lets the program find it.
    std::function<void(SocketTest&, HostHub&, HostLink&)> find;
};

void PrintTo(const FindAgain& f, std::ostream* os) { *os << f.name; }

class SocketRestartTest : public SocketTest, public ::testing::WithParamInterface<FindAgain> {};

TEST_P(SocketRestartTest, AHostRestartedUnderATransmissionIsKeyedAgainWhenTheLinksSayHello) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");
    link.SetBusy(true);
    link.SetPTT(true);
    ::testing::internal::CaptureStderr();
    GetParam().find(*this, hub, link);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(link.IsTransmitting()) << "keyed again before the first call on the new host";
    EXPECT_TRUE(transport.isConnected());
    const Json state = ask(path, "state");
    EXPECT_EQ(state["value"]["busy"], true);
    std::vector<std::string> order;
    for (const auto& e : server->state().calls())
        if (e.op != "IsTransmitting") order.push_back(e.link + " " + e.op);
    EXPECT_EQ(order, (std::vector<std::string>{"Form1 Hello", "Form1 SetBusy", "Form1 SetPTT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Finders, SocketRestartTest,
    ::testing::Values(FindAgain{"ByTheNextCall",
                                [](SocketTest& t, HostHub&, HostLink& link) {
                                    t.stopServer();
                                    t.startServer();
                                    EXPECT_THROW(link.IsTransmitting(), HostError) << "the old connection is found gone";
                                    EXPECT_TRUE(callsGoThrough(link));
                                }},
                      FindAgain{"ByTheUpkeepWithoutACall",
                                [](SocketTest& t, HostHub& hub, HostLink&) {
                                    t.stopServer();
                                    hub.keepUp();  // the old connection is found closed; no host to find yet
                                    hub.keepUp();
                                    t.startServer();
                                    EXPECT_TRUE(repeatUntil([&] { hub.keepUp(); },
                                                            [&] { return ask(t.path, "state")["value"]["ptt"] == true; }))
                                        << "keyed again by the upkeep alone";
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketTest, TheLastResortDropsWhatTheProgramLeftOnOnAConnectionOfItsOwn) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink launcher(hub, "Form5");
    HostLink speech(hub, "Form3");
    // Nothing on: nothing is sent.
    const std::size_t calls = server->state().calls().size();
    SocketTransport::dropLinesNow();
    EXPECT_EQ(server->state().calls().size(), calls);

    speech.SetPTT(true);
    speech.SetDTR(true);
    speech.SetRTS(true);
    speech.SetRTS(false);
    SocketTransport::dropLinesNow();
    const Json state = ask(path, "state");
    EXPECT_EQ(state["value"]["ptt"], false);
    EXPECT_EQ(state["value"]["dtr"], false);
    std::vector<std::string> dropped;
    for (const auto& e : server->state().calls())
        if (e.link == "Form5" && e.op != "Hello") dropped.push_back(e.op + (std::get<bool>(e.args.at(0)) ? " on" : " off"));
    EXPECT_EQ(dropped, (std::vector<std::string>{"SetPTT off", "SetDTR off"})) << "only what was on";
}

TEST_F(SocketTest, AClientThatAsksWithoutReadingIsDroppedBeforeItHoldsTheHostsMemory) {
    server = std::make_unique<HostServer>(path);
    server->open();
    for (int i = 0; i < 2000; ++i) server->state().call("Form1", "SetPTT", {i % 2 == 0});  // a big log
    thread = std::thread([s = server.get()] { s->run(); });

    const int fd = connectHostSocket(path);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const std::string ask = R"({"id":1,"cmd":"log"})" "\n";
    for (int i = 0; i < 400; ++i)
        if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) < 0) break;  // dropped already
    // Without reading a byte: the host hangs up instead of queueing 400 copies of its log.
    pollfd hup{fd, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&hup, 1, 10'000), 1);
    EXPECT_TRUE(hup.revents & (POLLRDHUP | POLLHUP)) << hup.revents;
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::size_t oneReply = 2000 * 60;
    EXPECT_LT(total, 150 * oneReply) << "read " << total << " bytes";
}

TEST_F(SocketTest, EachMalformedLineGetsOneClearErrorAndTheHostServesOn) {
    startServer();
    const int fd = connectHostSocket(path);
    const std::int64_t deadline = steadyMs() + 5000;
    const std::vector<std::string> bad = {
        R"({"id":1,"op":"SetPTT","args":[1e400]})",            // a number no double holds
        std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']'),
        "{\"id\":3,\"op\":\"SendChatText\",\"args\":[\"caf\xe9\"]}",  // not UTF-8
        "SetPTT true",
    };
    for (const std::string& line : bad) sendLine(fd, line, deadline);
    sendLine(fd, R"({"id":9,"cmd":"state"})", deadline);
    LineReader reader;
    std::vector<Json> replies;
    while (replies.size() < bad.size() + 1 && waitReadable(fd, deadline)) {
        reader.fill(fd);
        for (std::string line; reader.next(line);) replies.push_back(parseJson(line));
    }
    ::close(fd);
    ASSERT_EQ(replies.size(), bad.size() + 1);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(replies[i]["ok"], false) << bad[i];
        EXPECT_EQ(replies[i]["error"].get<std::string>().rfind("bad request: bad JSON", 0), 0u) << replies[i];
    }
    EXPECT_EQ(replies.back()["ok"], true);
    EXPECT_FALSE(replies.back()["value"]["ptt"].get<bool>()) << "no malformed line keyed the transmitter";
}

TEST_F(SocketTest, TheLoopNoticesAHostThatEnds) {
    startServer();
    SocketTransport transport(rt, path);
    transport.connect();
    ::testing::internal::CaptureStderr();
    stopServer();
    bool noticed = pumpUntil(rt, [&] { return !transport.isConnected(); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(noticed);
    EXPECT_NE(err.find("ERROR HostLink: the host closed the connection"), std::string::npos) << err;
}

TEST_F(SocketTest, ConnectingWithoutAHostFails) {
    SocketTransport transport(rt, path);
    try {
        transport.connect();
        FAIL() << "connect should fail";
    } catch (const HostUnreachable& e) {
        EXPECT_EQ(std::string(e.what()), "no host is running at " + path);
        EXPECT_EQ(e.reason(), "no host is running");
        EXPECT_FALSE(e.sent());
    }
    EXPECT_THROW(hostRequest(path, {{"cmd", "state"}}), HostError);
}

// How connecting failed: the reason an operator is told and whether the call went out, or what a
// failure of another kind says.
std::string failedConnect(SocketTransport& transport) {
    try {
        transport.connect();
    } catch (const HostUnreachable& e) {
        return e.reason() + (e.sent() ? ", the call went out" : ", nothing went out");
    } catch (const HostError& e) {
        return e.what();
    }
    return "connected";
}

TEST_F(SocketTest, AHostThatNeverAnswersTimesOut) {
    const int fd = listenAt(path);
    ASSERT_GE(fd, 0);

    SocketTransport transport(rt, path, 200);
    ::testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(transport.connect(), HostError);
    auto took = std::chrono::steady_clock::now() - start;
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(transport.isConnected());
    ::close(fd);
}

// Each line from the host that cannot be read is passed over with one ERROR line that says why and
// shows its start, cleaned; one that comes again within the minute is counted, not written again. A
// late reply to a request of this connection is passed over without a word, a reply to one of the
// connection before is not.
TEST_F(SocketTest, ALineFromTheHostThatCannotBeReadIsPassedOverWithOneErrorLine) {
    ScriptedHost host(path, ScriptedHost::healthy);
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form5");
    std::vector<std::string> digits;
    link.DTMFString = [&](const std::string& d) { digits.push_back(d); };
    EXPECT_FALSE(link.IsTransmitting());
    const long long lastId = host.requests().back()["id"];
    // Lines sent, then an event behind them: once it is heard, every line before it has been read.
    const auto heard = [&](const std::string& lines) {
        const std::size_t before = digits.size();
        host.send(lines + R"({"event":"DTMFString","args":["AA"]})" "\n");
        return pumpUntil(rt, [&] { return digits.size() > before; });
    };
    const std::string deep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
    const std::string coloured = "\x1b[31mred\x1b[0m " + std::string(80, 'x');
    const struct {
        std::string line, why, shown;
    } cases[] = {
        {"SetPTT true", "bad JSON at offset 1: syntax error while parsing value - invalid literal; last read: 'S'",
         "SetPTT true"},
        {"{\"event\":\"RX\",\"args\":[\"caf\xe9\"]}",
         "bad JSON at offset 28: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last "
         "read: '\"caf\\xE9\"'",
         "{\"event\":\"RX\",\"args\":[\"caf\xef\xbf\xbd\"]}"},
        {deep, "bad JSON: nested deeper than 64 levels", std::string(60, '[')},
        {coloured, "bad JSON at offset 1: syntax error while parsing value - invalid literal; last read: '<U+001B>'",
         " [31mred [0m " + std::string(47, 'x')},
        {"[1,2]", "no JSON object", "[1,2]"},
        {"[1,2]", "", ""},
        {"\"hello\"", "no JSON object", "\"hello\""},
        {R"({"hello":"world"})", "neither a reply nor an event", R"({"hello":"world"})"},
        {R"({"id":999,"ok":true,"value":null})", "a reply to no request", R"({"id":999,"ok":true,"value":null})"},
        {R"({"id":"3","ok":true,"value":false})", "a reply to no request", R"({"id":"3","ok":true,"value":false})"},
        {R"({"ok":true,"value":false})", "a reply to no request", R"({"ok":true,"value":false})"},
        {R"({"id":)" + std::to_string(lastId) + R"(,"ok":true,"value":false})", "", ""},
        // Blank lines, a bridge's keep-alives, are skipped as the host skips them.
        {"", "", ""},
        {" \t  ", "", ""},
        {"\r", "", ""},
        {" \r", "", ""},
    };
    ::testing::internal::CaptureStderr();
    std::string lines;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        lines += c.line + "\n";
        if (!c.why.empty()) expected.push_back("ERROR HostLink: passed over a line from the host (" + c.why + "): " + c.shown);
    }
    EXPECT_TRUE(heard(lines));
    EXPECT_EQ(errorLines(::testing::internal::GetCapturedStderr()), expected);
    EXPECT_TRUE(transport.isConnected()) << "nothing was overdue, and nothing is";

    // The host goes and comes back: the ids of the connection before are no longer this one's.
    ::testing::internal::CaptureStderr();
    host.hangUp();
    EXPECT_TRUE(pumpUntil(rt, [&] { return !transport.isConnected(); }));
    EXPECT_TRUE(callsGoThrough(link));
    const std::string old = R"({"id":)" + std::to_string(lastId) + R"(,"ok":true,"value":false})";
    EXPECT_TRUE(heard(old + "\n"));
    EXPECT_EQ(errorLines(::testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"ERROR HostLink: the host closed the connection",
                                        "ERROR HostLink: passed over a line from the host (a reply to no request): " + old}));
    EXPECT_EQ(host.connections(), 2);
}

// A reply whose id cannot be read leaves the call without its reply: it waits out its time once. From
// then the loop asks the host once a second, under the launcher's name and without waiting, whether it
// is transmitting; an answer that cannot be read changes nothing, nor do blank lines, the first one
// that can links the program again, and the asking stops. No event and no call is needed for any of it.
TEST_F(SocketTest, AfterAReplyThatCannotBeReadTheLoopAsksTheHostOnceASecondUntilItAnswers) {
    std::atomic<int> garbled{2};  // the call's reply and the first probe's
    ScriptedHost host(path, [&](const Json& req) {
        if (req.value("op", "") == "IsTransmitting" && garbled > 0) {
            --garbled;
            // Blank lines before it, as a bridge's keep-alives.
            return std::vector<std::string>{"\n \t\r\n",
                                            R"({"id":")" + dumpJson(req["id"]) + R"(","ok":true,"value":false})" "\n"};
        }
        return ScriptedHost::healthy(req);
    });
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path, 300);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink launcher(hub, "Form5");
    HostLink player(hub, "Form1");
    const auto probes = [&] { return host.count("Form5", "IsTransmitting"); };
    // Once the host has answered everything it was asked, its answers are readable at the program's end.
    const auto answersRead = [&] {
        EXPECT_TRUE(repeatUntil({}, [&] { return host.answered() == static_cast<int>(host.requests().size()); }));
        rt.runPending();
    };

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(player.IsTransmitting(), HostUnreachable);
    try {
        player.IsTransmitting();
        ADD_FAILURE() << "a call while the reply is overdue goes through";
    } catch (const HostUnreachable& e) {
        EXPECT_FALSE(e.sent());
    }
    // The host reads a connection's lines in order: once it has a later one, it has every probe before.
    rt.advance(999);
    rt.advance(1);
    EXPECT_TRUE(repeatUntil({}, [&] { return probes() == 1; }));
    answersRead();
    hub.keepUp();  // a keyed speech's upkeep asks no sooner
    EXPECT_FALSE(transport.isConnected()) << "an answer that cannot be read is no answer";
    EXPECT_THROW(player.IsTransmitting(), HostUnreachable);

    rt.advance(1000);
    EXPECT_TRUE(repeatUntil({}, [&] { return probes() == 2; }));
    answersRead();
    EXPECT_TRUE(transport.isConnected());
    EXPECT_FALSE(player.IsTransmitting());
    EXPECT_EQ(probes(), 2u) << "once a second at most";
    rt.advance(5000);
    EXPECT_FALSE(player.IsTransmitting());
    const std::vector<std::string> errors = errorLines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(probes(), 2u) << "the asking stops once the host answers";
    EXPECT_EQ(host.connections(), 1);
    const std::vector<Json> asked = host.requests();
    const auto probe = std::find_if(asked.begin(), asked.end(), [](const Json& r) { return r.value("link", "") == "Form5" && r.value("op", "") == "IsTransmitting"; });
    ASSERT_NE(probe, asked.end());
    // Written as the program writes every request.
    EXPECT_EQ(dumpJson(*probe), R"({"link":"Form5","op":"IsTransmitting","args":[],"id":)" + dumpJson((*probe)["id"]) + "}");
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("ERROR HostLink: passed over a line from the host (a reply to no request): {\"id\":\"", 0), 0u);
    EXPECT_EQ(errors[1].rfind("ERROR HostLink: the host does not answer (no reply within 3", 0), 0u);
    EXPECT_EQ(errors[2], "ERROR HostLink: passed over a line from the host (a reply to no request): {\"id\":\"" +
                             dumpJson((*probe)["id"]) + "\",\"ok\":true,\"value\":false}");
}

// A host that refuses the subscription is reported once and not asked again within a second: calls
// meanwhile fail at once, having gone nowhere, with the refusal as their reason. The loop tries again
// each second by itself, and links the program as soon as the host takes it.
TEST_F(SocketTest, ARefusedSubscriptionIsTriedAgainOnceASecondByTheLoopAlone) {
    std::atomic<bool> refuse{false};
    ScriptedHost host(path, [&](const Json& req) {
        if (req.value("cmd", "") == "subscribe" && refuse)
            return std::vector<std::string>{R"({"id":)" + dumpJson(req["id"]) +
                                            R"(,"ok":false,"error":"unknown request"})" "\n"};
        return ScriptedHost::healthy(req);
    });
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form5");
    const std::string refusal = "the program at " + path + " is no host: it refused the subscription (unknown request)";
    const auto subscriptionsAnswered = [&](std::size_t n) {
        return repeatUntil([&] { rt.runPending(); }, [&] {
            const std::vector<Json> asked = host.requests();
            const auto subscriptions = std::count_if(asked.begin(), asked.end(), [](const Json& r) { return r.value("cmd", "") == "subscribe"; });
            return static_cast<std::size_t>(subscriptions) == n && host.answered() == static_cast<int>(asked.size());
        });
    };

    refuse = true;
    ::testing::internal::CaptureStderr();
    host.hangUp();
    EXPECT_TRUE(pumpUntil(rt, [&] { return !transport.isConnected(); }));
    // The next call connects again; the refusal may come after it has given up waiting for it.
    std::string reason;
    EXPECT_TRUE(pumpUntil(rt, [&] {
        try {
            link.IsTransmitting();
        } catch (const HostUnreachable& e) {
            reason = e.reason();
            EXPECT_FALSE(e.sent());
        }
        return reason == refusal;
    }));
    for (int i = 0; i < 20; ++i) {
        hub.keepUp();
        try {
            link.IsTransmitting();
            ADD_FAILURE() << "a call went through to a host that refused the subscription";
        } catch (const HostUnreachable& e) {
            EXPECT_EQ(e.reason(), refusal);
            EXPECT_FALSE(e.sent());
        }
    }
    rt.advance(999);
    EXPECT_EQ(host.connections(), 2) << "no new connection within a second of the refusal";

    rt.advance(1);
    EXPECT_TRUE(subscriptionsAnswered(3));
    EXPECT_EQ(host.connections(), 3);
    refuse = false;
    rt.advance(1000);
    EXPECT_TRUE(pumpUntil(rt, [&] { return transport.isConnected(); })) << "linked without a call";
    EXPECT_EQ(host.connections(), 4);
    EXPECT_EQ(host.count("Form5", "Hello"), 2u) << "the link introduced itself again";
    rt.advance(5000);
    EXPECT_EQ(host.connections(), 4);
    EXPECT_FALSE(link.IsTransmitting());
    EXPECT_EQ(errorLines(::testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"ERROR HostLink: the host closed the connection", "ERROR HostLink: " + refusal}));
}

// A subscription whose answer cannot be read (its id in quotes) is no answer. Once the reply time has
// passed since it went out, the loop alone gives it up with one line, drops the connection and a
// second later tries a new one; calls meanwhile fail at once, having gone nowhere. A host that does the
// same again is not reported again; one that takes the subscription at last is linked.
TEST_F(SocketTest, ASubscriptionLeftUnansweredIsGivenUpAfterTheReplyTimeByTheLoopAlone) {
    std::atomic<bool> quoted{false};
    ScriptedHost host(path, [&](const Json& req) {
        if (req.value("cmd", "") == "subscribe" && quoted)
            return std::vector<std::string>{R"({"id":")" + dumpJson(req["id"]) + R"(","ok":true,"value":null})" "\n"};
        return ScriptedHost::healthy(req);
    });
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form5");
    // Once the host has answered everything it was asked, its answers are readable at the program's end.
    const auto answersRead = [&] {
        EXPECT_TRUE(repeatUntil({}, [&] { return host.answered() == static_cast<int>(host.requests().size()); }));
        rt.runPending();
    };
    const auto failsAtOnce = [&] {
        try {
            link.IsTransmitting();
        } catch (const HostUnreachable& e) {
            return !e.sent() && e.reason() == "the host does not answer";
        }
        return false;
    };
    const auto connections = [&](int n) { return repeatUntil({}, [&] { return host.connections() == n; }); };

    quoted = true;
    ::testing::internal::CaptureStderr();
    host.hangUp();
    EXPECT_TRUE(pumpUntil(rt, [&] { return !transport.isConnected(); }));
    EXPECT_TRUE(failsAtOnce()) << "a call connects again, and its subscription is not yet answered";
    EXPECT_TRUE(connections(2));
    answersRead();
    rt.advance(4999);
    hub.keepUp();
    EXPECT_TRUE(failsAtOnce());
    rt.advance(1);
    rt.advance(999);
    EXPECT_TRUE(failsAtOnce());
    EXPECT_EQ(host.connections(), 2) << "no new connection within a second of giving up";
    rt.advance(1);
    EXPECT_TRUE(connections(3)) << "the loop connects again by itself";
    answersRead();
    quoted = false;
    rt.advance(5000);
    EXPECT_TRUE(failsAtOnce());
    rt.advance(1000);
    EXPECT_TRUE(connections(4));
    EXPECT_TRUE(pumpUntil(rt, [&] { return transport.isConnected(); })) << "linked without a call";
    EXPECT_EQ(host.count("Form5", "Hello"), 2u) << "the link introduced itself again";
    EXPECT_FALSE(link.IsTransmitting());

    std::vector<std::string> expected = {"ERROR HostLink: the host closed the connection"};
    const std::string passed = "ERROR HostLink: passed over a line from the host (a reply to no request): ";
    std::vector<std::string> quotedIds;
    for (const Json& r : host.requests())
        if (r.value("cmd", "") == "subscribe") quotedIds.push_back(dumpJson(r["id"]));
    ASSERT_EQ(quotedIds.size(), 4u);
    expected.push_back(passed + R"({"id":")" + quotedIds[1] + R"(","ok":true,"value":null})");
    expected.push_back("ERROR HostLink: the host does not answer (no reply to the subscription within 5000 ms)");
    expected.push_back(passed + R"({"id":")" + quotedIds[2] + R"(","ok":true,"value":null})");
    EXPECT_EQ(errorLines(::testing::internal::GetCapturedStderr()), expected);
}

// The give-up of an unanswered subscription is said once for as long as the host goes on that way,
// also past the minute after which a line that repeats is written again with its count. A host that
// answers a subscription in between makes the next give-up news again, even one a minute or more on.
TEST_F(SocketTest, AGivenUpSubscriptionIsSaidOnceUntilAHostAnswersOneAgain) {
    std::atomic<bool> silent{false};
    ScriptedHost host(path, [&](const Json& req) {
        if (req.value("cmd", "") == "subscribe" && silent) return std::vector<std::string>{};
        return ScriptedHost::healthy(req);
    });
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form5");
    int opened = 1;
    // Each connection the program opens is taken before the next one, so the host's queue never fills.
    const auto anotherConnection = [&] {
        ++opened;
        EXPECT_TRUE(repeatUntil({}, [&] { return host.connections() == opened; }));
    };
    // The host drops the connection and leaves subscriptions unanswered: a call connects again, and
    // from then on the loop alone gives up each subscription after the reply time and opens the next
    // connection a second later.
    const auto silentFor = [&](std::int64_t ms) {
        silent = true;
        host.hangUp();
        EXPECT_TRUE(pumpUntil(rt, [&] { return !transport.isConnected(); }));
        EXPECT_THROW(link.IsTransmitting(), HostUnreachable);
        anotherConnection();
        for (std::int64_t spent = 0; spent < ms; spent += 6000) {
            rt.advance(5000);
            rt.advance(1000);
            anotherConnection();
        }
    };
    const auto answersAgain = [&] {
        silent = false;
        // The subscription under way went out to a silent host: it is given up, the next one is taken.
        rt.advance(5000);
        rt.advance(1000);
        anotherConnection();
        EXPECT_TRUE(pumpUntil(rt, [&] { return transport.isConnected(); }));
    };

    const std::string closed = "ERROR HostLink: the host closed the connection";
    const std::string givenUp = "ERROR HostLink: the host does not answer (no reply to the subscription within 5000 ms)";
    ::testing::internal::CaptureStderr();
    silentFor(130'000);
    answersAgain();
    silentFor(6000);
    EXPECT_EQ(errorLines(::testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{closed, givenUp, closed, givenUp}));
}

// EchoLink's Closing read while work holds the thread (a keyed speech keeps the link up through the
// hub): the work is asked to stop at once, before the loop delivers the event, and the way out counts
// from the Closing's arrival. The request goes with the transport.
TEST_F(SocketTest, AClosingReadWhileTheThreadIsHeldAsksTheWorkToStop) {
    startServer();
    {
        SocketTransport transport(rt, path);
        transport.connect();
        HostHub hub(rt, transport);
        hub.afterClosing = [] {};
        HostLink speech(hub, "Form3");
        int closings = 0;
        speech.Closing = [&] { ++closings; };
        EXPECT_FALSE(speech.IsTransmitting());
        EXPECT_EQ(transport.exitWaitMs(), -1);
        raiseOutside(path, "Closing", Json::array());
        EXPECT_TRUE(repeatUntil([&] { hub.keepUp(); }, [] { return stopRequested(); }));
        EXPECT_EQ(closings, 0) << "the loop delivers the event";
        // The speech ends, and the loop comes round to the event a while later.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(transport.exitWaitMs(), 4700);
        rt.runPending();
        EXPECT_EQ(closings, 1);
    }
    EXPECT_FALSE(stopRequested());
}

// How the program is told to end: EchoLink's Closing, read by a keyed speech's upkeep or by the loop,
// or a stop signal.
enum class StopBy { Closing, Signal };

struct StopPair {
    const char* name;
    StopBy first, second;
};

void PrintTo(const StopPair& p, std::ostream* os) { *os << p.name; }

class WayOutClockTest : public SocketTest, public ::testing::WithParamInterface<StopPair> {};

// The way out gives the host five seconds in all, counted from the first Closing or first signal,
// whichever came first: a second one, a while later and before the loop got to the first Closing,
// starts no new count.
TEST_P(WayOutClockTest, TheWayOutCountsFromTheFirstClosingOrSignal) {
    ScriptedHost host(path, ScriptedHost::healthy);
    ASSERT_TRUE(host.ready());
    {
        SocketTransport transport(rt, path);
        transport.connect();
        HostHub hub(rt, transport);
        hub.afterClosing = [] {};
        HostLink speech(hub, "Form3");
        int closings = 0;
        speech.Closing = [&] { ++closings; };
        TerminationSignals signals(rt, [](int) {});
        EXPECT_FALSE(speech.IsTransmitting());
        const auto stop = [&](StopBy how) {
            if (how == StopBy::Signal) {
                ASSERT_EQ(::raise(SIGTERM), 0);
                return;
            }
            // A local socket: once sent, the line is there for the program to read.
            host.send(R"({"event":"Closing","args":[]})" "\n");
        };

        // The first comes while a keyed speech holds the thread; its upkeep reads a Closing.
        const std::int64_t sent = steadyMs();
        stop(GetParam().first);
        hub.keepUp();
        ASSERT_TRUE(stopRequested());
        const std::int64_t taken = steadyMs();
        // The speech ends, and the second comes a while later, before the loop gets round.
        ASSERT_TRUE(repeatUntil({}, [&] { return steadyMs() - taken >= 200; }));
        stop(GetParam().second);
        const std::int64_t before = steadyMs();
        rt.runPending();
        const std::int64_t after = steadyMs();
        EXPECT_EQ(closings, 1);
        // Both clocks count whole milliseconds: a reading may lie up to one off.
        const int left = transport.exitWaitMs();
        EXPECT_LE(left, 5000 - (before - taken) + 1);
        EXPECT_GE(left, 5000 - (after - sent) - 1);
    }
    EXPECT_FALSE(stopRequested());
}

INSTANTIATE_TEST_SUITE_P(Stops, WayOutClockTest,
                         ::testing::Values(StopPair{"TwoClosings", StopBy::Closing, StopBy::Closing},
                                           StopPair{"ASignalThenAClosing", StopBy::Signal, StopBy::Closing},
                                           StopPair{"AClosingThenASignal", StopBy::Closing, StopBy::Signal}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyed speech holds the thread and keeps the link up through its upkeep. A host that answers is
// asked nothing but the calls the tools make, in the speech or on the loop; one that left a reply
// overdue is asked once a second whether it is transmitting, through the speech as by the loop, and by
// the loop however late its ticks come now and then (the thread busy, a wake-up shared with other
// timers): none is skipped after a tick that came later than the next one.
TEST_F(SocketTest, OnlyAHostThatLeftAReplyOverdueIsAskedWhetherItIsTransmitting) {
    std::atomic<bool> hung{false};
    ScriptedHost host(path, [&](const Json& req) {
        if (hung) return std::vector<std::string>{};
        return ScriptedHost::healthy(req);
    });
    ASSERT_TRUE(host.ready());
    SocketTransport transport(rt, path, 300);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink launcher(hub, "Form5");
    HostLink speech(hub, "Form3");
    const auto probes = [&] { return host.count("Form5", "IsTransmitting"); };
    // Five seconds of speech, its upkeep every tenth of one.
    const auto holdTheThread = [&] {
        for (int i = 0; i < 50; ++i) {
            rt.blockingDelay(100);
            hub.keepUp();
        }
    };

    speech.SetPTT(true);
    holdTheThread();
    speech.SetPTT(false);
    rt.advance(3000);
    // The host reads a connection's lines in order: with this call answered, it has read every line before.
    EXPECT_FALSE(speech.IsTransmitting());
    EXPECT_EQ(probes(), 0u) << "a host that answers is not asked";

    hung = true;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(speech.IsTransmitting(), HostUnreachable);
    holdTheThread();
    EXPECT_TRUE(repeatUntil({}, [&] { return probes() == 5; })) << "once a second through the speech";
    // The loop's tick missed in the speech comes at once, right after the speech's last probe, and asks
    // nothing; the next is due a second later.
    rt.advance(0);
    std::int64_t due = rt.monotonicMs() + 1000;
    const int lateMs[] = {30, 0, 9, 2, 0, 50, 1};
    for (const int late : lateMs) {
        rt.advance(due - 1 - rt.monotonicMs());
        rt.blockingDelay(late);
        rt.advance(1);
        due += 1000;
    }
    const std::size_t asked = 5 + std::size(lateMs);
    EXPECT_TRUE(repeatUntil({}, [&] { return probes() == asked; })) << "once a second by the loop: " << probes();
    hung = false;
    rt.advance(1000);
    EXPECT_TRUE(pumpUntil(rt, [&] { return transport.isConnected(); })) << "the loop's probe is answered";
    EXPECT_FALSE(speech.IsTransmitting());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(probes(), asked + 1);
}

// Where a call fails at once, having gone nowhere: no host runs, the host left a reply overdue, it has
// not taken a new connection's subscription yet, or it refused the subscription a moment ago. A key
// there turned nothing on, so the way out releases nothing and names no line.
struct FastFailure {
    const char* name;
    // The host's answers, or none when no host runs.
    ScriptedHost::Answer answer;
    // Brings the program to that state, once the launcher's link has introduced itself (or failed to).
    std::function<void(SocketTest&, HostLink&)> reach;
};

void PrintTo(const FastFailure& f, std::ostream* os) { *os << f.name; }

class FastFailureTest : public SocketTest, public ::testing::WithParamInterface<FastFailure> {};

TEST_P(FastFailureTest, AKeyThatFailedAtOnceLeavesNothingForTheWayOutToRelease) {
    std::unique_ptr<ScriptedHost> host;
    if (GetParam().answer) host = std::make_unique<ScriptedHost>(path, GetParam().answer);
    SocketTransport transport(rt, path, 300);
    HostHub hub(rt, transport);
    ::testing::internal::CaptureStderr();
    HostLink launcher(hub, "Form5");
    GetParam().reach(*this, launcher);
    try {
        launcher.SetPTT(true);
        ADD_FAILURE() << "the key went through";
    } catch (const HostUnreachable& e) {
        EXPECT_FALSE(e.sent()) << e.what();
    }
    EXPECT_FALSE(launcher.othersHold("SetPTT"));
    rt.endProcess(0);
    const std::vector<std::string> errors = errorLines(::testing::internal::GetCapturedStderr());
    for (const std::string& line : errors) EXPECT_EQ(line.find("ERROR exit"), std::string::npos) << line;
    if (host) {
        EXPECT_EQ(host->count("Form5", "SetPTT"), 0u);
    }
}

std::vector<std::string> refusedSubscription(const Json& req) {
    if (req.value("cmd", "") == "subscribe")
        return {R"({"id":)" + dumpJson(req["id"]) + R"(,"ok":false,"error":"unknown request"})" "\n"};
    return ScriptedHost::healthy(req);
}

INSTANTIATE_TEST_SUITE_P(
    States, FastFailureTest,
    ::testing::Values(
        FastFailure{"NoHost", nullptr, [](SocketTest&, HostLink&) {}},
        FastFailure{"HostSilent",
                    [](const Json& req) {
                        return req.value("op", "") == "IsTransmitting" ? std::vector<std::string>{}
                                                                        : ScriptedHost::healthy(req);
                    },
                    [](SocketTest&, HostLink& link) {
                        try {
                            link.IsTransmitting();
                        } catch (const HostUnreachable& e) {
                            EXPECT_TRUE(e.sent()) << "this one waited for its reply";
                        }
                    }},
        FastFailure{"SubscriptionNotYetTaken",
                    [](const Json& req) {
                        return req.value("cmd", "") == "subscribe" ? std::vector<std::string>{}
                                                                    : ScriptedHost::healthy(req);
                    },
                    [](SocketTest&, HostLink&) {}},
        FastFailure{"SubscriptionRefused", refusedSubscription,
                    [](SocketTest& t, HostLink& link) {
                        // The refusal may come after the Hello has given up waiting for it.
                        EXPECT_TRUE(pumpUntil(t.rt, [&] {
                            try {
                                link.IsTransmitting();
                            } catch (const HostUnreachable& e) {
                                return e.reason().find("refused the subscription") != std::string::npos;
                            }
                            return false;
                        }));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketTest, AnEventWhoseArgumentsCannotBeReadIsAnErrorLineAndTheNextOneArrives) {
    // A faulty host: it takes the subscription, then sends an event whose callsign is no call value.
    const int listener = listenAt(path, 1);
    ASSERT_GE(listener, 0);
    std::thread faulty([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        std::string request;
        for (char ch; ::read(c, &ch, 1) == 1 && ch != '\n';) request += ch;
        const std::string lines = "{\"id\":" + dumpJson(parseJson(request)["id"]) + ",\"ok\":true}\n" +
                                  R"({"event":"connected","args":[{"call":"W1AW"},"Ann","1.2.3.4"]})" "\n" +
                                  R"({"event":"Disconnected","args":["K1ABC"]})" "\n";
        [[maybe_unused]] const ssize_t n = ::write(c, lines.data(), lines.size());
        for (char ch; ::read(c, &ch, 1) == 1;) {
        }
        ::close(c);
    });
    std::vector<std::string> got;
    {
        SocketTransport transport(rt, path, 2000);
        transport.eventSink = [&](HostEvent ev) { got.push_back(ev.name); };
        ::testing::internal::CaptureStderr();
        transport.connect();
        EXPECT_TRUE(pumpUntil(rt, [&] { return !got.empty(); }));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err,
                  "ERROR HostLink: event connected passed over (its arguments cannot be read: unexpected value from "
                  "the host: object)\n");
    }
    faulty.join();
    ::close(listener);
    EXPECT_EQ(got, std::vector<std::string>{"Disconnected"});
}

TEST_F(SocketTest, OnTheWayOutAHostThatNeverAnswersHoldsTheCallsForTheirBudgetAndNoLonger) {
    const int fd = listenAt(path, 64);
    ASSERT_GE(fd, 0);
    SocketTransport transport(rt, path, 5000);
    transport.exitWaitMs = [] { return 300; };  // the way out's time left
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failedConnect(transport), "the host does not answer, the call went out");
    const auto first = std::chrono::steady_clock::now() - start;
    // The budget is spent: the next tries fail without waiting.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(transport.call("Form1", "SetPTT", {false}), HostUnreachable);
    const auto all = std::chrono::steady_clock::now() - start;
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(first, std::chrono::milliseconds(250));
    EXPECT_LT(all, std::chrono::milliseconds(2500)) << "a reply time of five seconds would take 20";
    ::close(fd);
}

// Stands in front of a host as its socket. Held, it takes in and passes on nothing, as a host that
// hangs (stopped, or stuck in a dialog) does: the program's connections and requests wait for it, in
// the queues a stopped host leaves them in. Let go, it passes everything on, in order, both ways.
class HoldingRelay {
public:
    HoldingRelay(const std::string& front, std::string back) : back_(std::move(back)), listener_(listenAt(front, 16)) {
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingRelay() {
        stop_ = true;
        thread_.join();
        for (const auto& [a, b] : pairs_) {
            ::close(a);
            ::close(b);
        }
        if (listener_ >= 0) ::close(listener_);
    }
    bool ready() const { return listener_ >= 0; }
    // Each returns once the relay works that way.
    void hold() { setHeld(true); }
    void letGo() { setHeld(false); }
    // The connections it took from the program so far.
    int taken() const { return taken_; }

private:
    void setHeld(bool held) {
        held_ = held;
        // A whole turn of the relay's begun after this: the turn under way may still have passed
        // something on, the next one sees the new state.
        const int turn = turns_;
        while (turns_ < turn + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static bool passOn(int from, int to) {
        char buf[65536];
        const ssize_t n = ::read(from, buf, sizeof buf);
        for (ssize_t done = 0; n > 0 && done < n;) {
            const ssize_t w = ::send(to, buf + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += w;
        }
        return n > 0;
    }
    void run() {
        while (!stop_) {
            ++turns_;
            if (held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& [a, b] : pairs_) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 2) <= 0) continue;
            std::vector<std::pair<int, int>> open;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                auto [a, b] = pairs_[i];
                const bool ok = (!fds[1 + 2 * i].revents || passOn(a, b)) && (!fds[2 + 2 * i].revents || passOn(b, a));
                if (ok) {
                    open.push_back(pairs_[i]);
                } else {
                    ::close(a);
                    ::close(b);
                }
            }
            pairs_ = std::move(open);
            if (fds[0].revents & POLLIN) {
                const int a = ::accept(listener_, nullptr, nullptr);
                if (a < 0) continue;
                ++taken_;
                try {
                    const int b = connectHostSocket(back_);
                    ::fcntl(b, F_SETFL, ::fcntl(b, F_GETFL) & ~O_NONBLOCK);
                    pairs_.push_back({a, b});
                } catch (const HostError&) {
                    ::close(a);  // no host behind: the program finds its connection closed
                }
            }
        }
    }

    std::string back_;
    int listener_;
    std::vector<std::pair<int, int>> pairs_;  // the program's end, the host's end
    std::atomic<bool> held_{false}, stop_{false};
    std::atomic<int> turns_{0}, taken_{0};
    std::thread thread_;
};

// Where the host hangs: on the connection the program has, or while the program connects again
// after the host was restarted; and how the program finds it answering again: by its calls alone, as
// the way out's retries do while the thread is held, or by its loop alone, as an idle program does.
struct HangCase {
    const char* name;
    bool restarted;
    bool byTheLoop;
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class HangTest : public SocketTest, public ::testing::WithParamInterface<HangCase> {
public:
    void SetUp() override {
        SocketTest::SetUp();
        front = dir + "/front.sock";
        startServer();
        relay = std::make_unique<HoldingRelay>(front, path);
        ASSERT_TRUE(relay->ready());
    }
    void TearDown() override {
        relay.reset();
        SocketTest::TearDown();
    }

    std::string front;
    std::unique_ptr<HoldingRelay> relay;
};

// A host that hangs holds one call for its reply time at most (none when it hangs before taking a new
// connection's subscription); after it, calls, upkeeps and retries fail at once and no new connection
// is made. Once the host answers again the program is linked, hears its events, and the release that
// failed during the hang goes through. (A subscription is given up once its reply time has passed;
// here the hang is shorter than that.)
TEST_P(HangTest, HoldsOneCallAndTheLoopNoLongerAndIsServedAgainOnceItAnswers) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto timed = [](const std::function<void()>& fn) {
        const auto start = Clock::now();
        fn();
        return Clock::now() - start;
    };
    // The first call waits out the reply time on the real clock; a new connection's subscription
    // waits for it on the virtual one, longer than the hang.
    const int kReplyMs = GetParam().restarted ? 5000 : 1000;
    SocketTransport transport(rt, front, kReplyMs);
    transport.connect();
    HostHub hub(rt, transport);
    HostLink link(hub, "Form1");
    std::vector<std::string> digits, released;
    link.DTMFString = [&](const std::string& d) { digits.push_back(d); };
    link.ReleaseDone = [&](const std::string& op) { released.push_back(op); };
    link.SetPTT(true);
    ::testing::internal::CaptureStderr();
    if (GetParam().restarted) {
        stopServer();
        EXPECT_TRUE(pumpUntil(rt, [&] { return !transport.isConnected(); }));
        startServer();
    }
    relay->hold();
    const int taken = relay->taken();

    const auto first = timed([&] { EXPECT_THROW(link.IsTransmitting(), HostUnreachable); });
    // A keyed speech ends meanwhile, and the loop goes on: calls, a speech's upkeep, the retries.
    auto longest = timed([&] { EXPECT_THROW(link.SetPTT(false), HostUnreachable); });
    for (int round = 0; round < 20; ++round)
        longest = std::max({longest, timed([&] { EXPECT_THROW(link.IsTransmitting(), HostUnreachable); }),
                            timed([&] { hub.keepUp(); }), timed([&] { rt.advance(100); })});
    if (GetParam().restarted) {
        EXPECT_LT(first, milliseconds(100));
    } else {
        EXPECT_GE(first, milliseconds(kReplyMs - 50)) << "the first call waits its reply time";
        EXPECT_LT(first, milliseconds(kReplyMs + 1000));
    }
    EXPECT_LT(longest, milliseconds(100));

    relay->letGo();
    const auto back = Clock::now();
    // The loop alone takes the host's answers, and then calls go through at once; or calls alone
    // find them.
    const auto loopFindsIt = [&] {
        return pumpUntil(rt, [&] {
            if (!transport.isConnected()) return false;
            EXPECT_NO_THROW(link.IsTransmitting());
            return true;
        });
    };
    const bool linked = GetParam().byTheLoop ? loopFindsIt() : callsGoThrough(link);
    const auto linkedAfter = Clock::now() - back;
    const auto raised = Clock::now();
    raiseOutside(path, "DTMFString", Json::array({"AA"}));
    EXPECT_TRUE(pumpUntil(rt, [&] { return !digits.empty(); }));
    const auto heardAfter = Clock::now() - raised;
    rt.advance(1000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(linked);
    EXPECT_LT(linkedAfter, std::chrono::seconds(2));
    EXPECT_LT(heardAfter, std::chrono::seconds(3));
    EXPECT_EQ(relay->taken() - taken, GetParam().restarted ? 1 : 0)
        << "a connection for each call fills a hung host's queue";
    EXPECT_EQ(released, std::vector<std::string>{"SetPTT"});
    EXPECT_EQ(ask(path, "state")["value"]["ptt"], false) << "nothing is left keyed";
    const std::string waited = "(no reply within";
    std::size_t waits = 0;
    for (std::size_t at = err.find(waited); at != std::string::npos; at = err.find(waited, at + 1)) ++waits;
    EXPECT_EQ(waits, GetParam().restarted ? 0u : 1u) << "a new connection waits only briefly, and says nothing of it: "
                                                     << err;
}

INSTANTIATE_TEST_SUITE_P(Hangs, HangTest,
                         ::testing::Values(HangCase{"OnItsConnectionFoundByCalls", false, false},
                                           HangCase{"OnItsConnectionFoundByTheLoop", false, true},
                                           HangCase{"WhileConnectingAgainFoundByCalls", true, false},
                                           HangCase{"WhileConnectingAgainFoundByTheLoop", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketTest, AHostWithNoRoomForAnotherConnectionIsReportedAtOnceAndNotTakenOver) {
    const int fd = listenAt(path, 0);
    ASSERT_GE(fd, 0);
    // Its queue of waiting connections fills up, as a hung host's does while the program keeps trying.
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const sockaddr_un addr = unixAddress(path);
        if (::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(c);
            break;
        }
        waiting.push_back(c);
    }
    ASSERT_LT(waiting.size(), 64u) << "the queue never filled";
    // Should a connect wait for room after all, the listener goes away after a while and frees it.
    std::promise<void> done;
    std::thread unblock([fd, finished = done.get_future()] {
        finished.wait_for(std::chrono::seconds(3));
        ::close(fd);
    });
    SocketTransport transport(rt, path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failedConnect(transport), "the host does not answer, nothing went out");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_THROW(HostServer(path).open(), HostError) << "a hung host is still a running host";
    EXPECT_TRUE(fs::exists(path));
    done.set_value();
    unblock.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    for (int c : waiting) ::close(c);
}

TEST_F(SocketTest, ASecondHostIsRefusedAStaleSocketIsReplacedAndOtherFilesAreLeftAlone) {
    startServer();
    HostServer second(path);
    try {
        second.open();
        FAIL() << "a second host must not start";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()), "another host is already running on " + path);
    }
    stopServer();

    // A socket file nobody listens on, as a killed host leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_NO_THROW(startServer());
    stopServer();

    std::ofstream(path) << "precious";
    HostServer third(path);
    EXPECT_THROW(third.open(), HostError);
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
}

TEST_F(SocketTest, TheLogFileGetsEveryLine) {
    server = std::make_unique<HostServer>(path);
    server->setLogFile(dir + "/host.log");
    server->open();
    thread = std::thread([s = server.get()] { s->run(); });
    raiseOutside(path, "RX", Json::array({true}));
    Json lines = ask(path, "log")["value"];
    stopServer();
    std::ifstream in(dir + "/host.log");
    std::string line;
    std::vector<std::string> fileLines;
    while (std::getline(in, line)) fileLines.push_back(line);
    ASSERT_EQ(fileLines.size(), 1u);
    EXPECT_EQ(fileLines[0], lines.at(0));
    EXPECT_NE(fileLines[0].find(R"("event":"RX","args":[true]})"), std::string::npos);
}

// Bytes waiting unread on a socket.
int unread(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A reply is one line; reading on after it only ends in a read that finds nothing. What follows a
// whole line stays on the socket for the next fill, lines longer than one read still come whole, and
// the peer's end is still noticed.
TEST(LineReader, StopsReadingOnceAWholeLineIsBuffered) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
    const std::string longLine(100000, 'b');
    const std::string sent = "a\n" + longLine + "\n";
    ASSERT_EQ(::send(sv[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ::close(sv[1]);

    LineReader reader;
    std::string line;
    ASSERT_TRUE(reader.fill(sv[0]));
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "a");
    EXPECT_GT(unread(sv[0]), 0) << "the reader went on reading after a whole line";

    int fills = 0;
    while (!reader.hasLine() && fills < 10) {
        ASSERT_TRUE(reader.fill(sv[0]));
        ++fills;
    }
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, longLine);
    EXPECT_FALSE(reader.fill(sv[0])) << "the peer has closed";
    ::close(sv[0]);
}

// A line of at most the reader's cap comes through, whether it arrives whole or in pieces; one byte
// more ends the reading, and neither that line nor anything after it is handed out (the lines before
// it are).
TEST(LineReader, ALineOverTheCapEndsTheReadingHoweverItArrives) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        bool ends;
    } cases[] = {
        {"at the cap, whole", {"12345678\n"}, {"12345678"}, false},
        {"at the cap, in pieces", {"1234", "5678", "\n"}, {"12345678"}, false},
        {"at the cap, with CR", {"1234567\r\n"}, {"1234567"}, false},
        {"over, whole", {"123456789\n"}, {}, true},
        {"over, in pieces", {"12345", "6789", "\n"}, {}, true},
        {"over, after a good line", {"ab\n123456789\ncd\n"}, {"ab"}, true},
        {"over, still under way", {"ab\n", "123456789"}, {"ab"}, true},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK), 0);
        LineReader reader(8);
        bool open = true;
        std::vector<std::string> lines;
        for (const std::string& piece : c.pieces) {
            ASSERT_EQ(::send(sv[1], piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
            open = reader.fill(sv[0]);
            for (std::string line; reader.next(line);) lines.push_back(line);
            if (!open) break;
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(!open, c.ends) << c.name;
        ::close(sv[0]);
        ::close(sv[1]);
    }
}

// The host answers a request line of its cap's length; a longer one is no request of ours: that
// connection is dropped, and the host serves on.
TEST_F(SocketTest, ARequestLineAtTheCapIsAnsweredALongerOneDropsOnlyItsConnection) {
    startServer();
    auto request = [](std::size_t length) {
        const std::string head = R"({"id":1,"cmd":"state","pad":")", tail = R"("})";
        return head + std::string(length - head.size() - tail.size(), 'x') + tail;
    };
    for (const std::size_t length : {HostServer::kMaxRequestLine, HostServer::kMaxRequestLine + 1}) {
        const bool over = length > HostServer::kMaxRequestLine;
        const int fd = connectHostSocket(path);
        const std::int64_t deadline = steadyMs() + 10'000;
        try {
            sendLine(fd, request(length), deadline);
        } catch (const HostError& e) {
            EXPECT_TRUE(over) << e.what();  // dropped before the whole line was sent
        }
        LineReader reader;
        std::vector<std::string> replies;
        bool open = true;
        while (open && replies.empty() && waitReadable(fd, deadline)) {
            open = reader.fill(fd);
            for (std::string line; reader.next(line);) replies.push_back(line);
        }
        ::close(fd);
        if (over) {
            EXPECT_FALSE(open) << "the connection of a line over the cap is dropped";
            EXPECT_TRUE(replies.empty()) << replies.front().substr(0, 80);
        } else {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(parseJson(replies[0])["ok"], true) << replies[0].substr(0, 80);
        }
    }
    EXPECT_EQ(ask(path, "state")["ok"], true);
}

// A line from the host longer than the program reads ends the connection, and the program says so
// rather than that the host went away.
TEST_F(SocketTest, AnOverlongLineFromTheHostEndsTheConnectionAndSaysWhy) {
    const int listening = listenAt(path);
    ASSERT_GE(listening, 0);
    const std::size_t cap = LineReader().maxLine();
    std::thread host([&] {
        const int fd = ::accept(listening, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        for (char ch = 0; ::recv(fd, &ch, 1, 0) == 1 && ch != '\n';) request += ch;
        const std::string reply = R"({"id":)" + dumpJson(parseJson(request)["id"]) + R"(,"ok":true,"value":null})" "\n";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Then one line of cap + 1 bytes, without its line break yet.
        const std::string block(64 << 10, 'x');
        for (std::size_t left = cap + 1; left > 0;) {
            const ssize_t n = ::send(fd, block.data(), std::min(left, block.size()), MSG_NOSIGNAL);
            if (n <= 0) break;  // the program hung up
            left -= static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    SocketTransport transport(rt, path);
    transport.connect();
    ::testing::internal::CaptureStderr();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (transport.isConnected() && std::chrono::steady_clock::now() < end) {
        rt.runPending();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    host.join();
    ::close(listening);
    EXPECT_FALSE(transport.isConnected());
    EXPECT_NE(err.find("ERROR HostLink: a line from the host is longer than " + std::to_string(cap) + " bytes"),
              std::string::npos)
        << err;
}

TEST(HostSocketPath, FollowsTheEnvironment) {
    const std::string uid = std::to_string(::getuid());
    {
        ScopedEnv a("TARNWICK_HOST", "/somewhere/h.sock"), b("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ(hostSocketPath(), "/somewhere/h.sock");
    }
    {
        ScopedEnv a("TARNWICK_HOST", ""), b("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ(hostSocketPath(), "/run/user/7/tarnwick/host.sock");
    }
    {
        ScopedEnv a("TARNWICK_HOST", nullptr), b("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(hostSocketPath(), "/tmp/tarnwick-" + uid + "/host.sock");
    }
}

TEST(HostSocketPath, TheDefaultFolderIsPrivate) {
    const std::string dir = makeTempDir();
    ScopedEnv a("TARNWICK_HOST", nullptr), b("XDG_RUNTIME_DIR", dir.c_str());
    prepareSocketDir(hostSocketPath());
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that the group or everyone may write to could hold someone else's socket: the host
    // refuses to serve there, and the program will not talk to a socket there either, whoever made
    // it. Reading and entering alone is harmless.
    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0700, false}, {0750, false}, {0755, false}, {0720, true},
                 {0702, true},  {0770, true},  {0707, true},  {0777, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod((dir + "/tarnwick").c_str(), c.mode), 0);
        char mode[16];
        std::snprintf(mode, sizeof mode, "mode %03o", static_cast<unsigned>(c.mode));
        std::string hostSays, programSays;
        try {
            prepareSocketDir(hostSocketPath());
        } catch (const HostError& e) {
            hostSays = e.what();
        }
        try {
            ::close(connectOwnHost(hostSocketPath()));
        } catch (const HostError& e) {
            programSays = e.what();
        }
        EXPECT_EQ(hostSays.find("others may write there") != std::string::npos, c.refused) << mode << ": " << hostSays;
        EXPECT_EQ(hostSays.empty(), !c.refused) << mode << ": " << hostSays;
        // An accepted folder holds no host in this test: the program then finds none running.
        EXPECT_NE(programSays.find(c.refused ? "others may write there" : "no host is running at"), std::string::npos)
            << mode << ": " << programSays;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick
