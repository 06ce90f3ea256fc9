// docs/host-protocol.md is what a bridge to a real node is written from. Its examples are read here as
// the two ends read them, so the page cannot drift from the code: a session is played against the
// simulated host line by line, every event line goes through the program's reader and hub to a window's
// link, and the page's tables of operations and events name what the two ends know.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "hostlink/host_link.h"
#include "hostlink/host_protocol.h"
#include "hostlink/host_server.h"
#include "hostlink/host_state.h"
#include "runtime/virtual_runtime.h"
#include "support/protocol_page.h"

namespace tarnwick {
namespace {

// The handlers of a window's link, one per event the program acts on.
const std::set<std::string> kHandledEvents = {"DTMFString",   "RX",           "CarrierDetect",   "connected",
                                              "Disconnected", "ChatTextReceived", "Closing"};

using Block = testing::PageBlock;
using Page = testing::ProtocolPage;

// JSON values alike whatever the order of their keys.
bool sameJson(const Json& a, const Json& b) {
    return nlohmann::json::parse(dumpJson(a)) == nlohmann::json::parse(dumpJson(b));
}

struct NoHost : HostTransport {
    HostValue call(const std::string&, const std::string&, const std::vector<HostValue>&) override { return {}; }
};

// What one line from the host does in the program: why its reader passed it over (empty when it
// handed the line on), which handler of a window's link it reached, with what, and the ERROR lines
// the links wrote.
struct Heard {
    std::string passedOver;
    std::vector<std::string> handlers;
    std::vector<HostValue> args;
    int errorLines = 0;
};

Heard hear(const std::string& line) {
    Heard heard;
    HostLine read = readHostLine(line);
    // A reply whose id is no whole number, or that has none, answers no request the program sent.
    heard.passedOver = !read.unreadable.empty()    ? read.unreadable
                       : !read.fault.empty()       ? read.fault
                       : !read.event && !read.replyId ? "a reply to no request"
                                                      : "";
    if (!read.event || !heard.passedOver.empty()) return heard;
    VirtualRuntime rt;
    NoHost host;
    HostHub hub(rt, host);
    hub.afterClosing = [] {};
    HostLink link(hub, "Form1");
    auto got = [&](const char* name, std::vector<HostValue> args) {
        heard.handlers.push_back(name);
        heard.args = std::move(args);
    };
    link.DTMFString = [&](const std::string& d) { got("DTMFString", {d}); };
    link.RX = [&](bool on) { got("RX", {on}); };
    link.CarrierDetect = [&](bool on) { got("CarrierDetect", {on}); };
    link.connected = [&](const std::string& c, const std::string& n, const std::string& a) {
        got("connected", {c, n, a});
    };
    link.Disconnected = [&](const std::string& c) { got("Disconnected", {c}); };
    link.ChatTextReceived = [&](const std::string& t) { got("ChatTextReceived", {t}); };
    link.Closing = [&] { got("Closing", {}); };
    ::testing::internal::CaptureStderr();
    hub.raise(*read.event);
    rt.runPending();
    std::istringstream err(::testing::internal::GetCapturedStderr());
    for (std::string e; std::getline(err, e);)
        if (e.rfind("ERROR ", 0) == 0) ++heard.errorLines;
    return heard;
}

// An event line reaches the handler of its name once, with its arguments (a text the line leaves out
// at the end, or sends as null, comes as an empty one), and writes no ERROR line.
void expectHandled(const std::string& line) {
    SCOPED_TRACE(line);
    const HostLine read = readHostLine(line);
    ASSERT_TRUE(read.event) << "no event line";
    const Heard heard = hear(line);
    ASSERT_EQ(heard.handlers, std::vector<std::string>{read.event->name});
    std::vector<HostValue> expected = read.event->args;
    while (expected.size() < heard.args.size()) expected.emplace_back(std::string());
    for (HostValue& v : expected)
        if (std::holds_alternative<std::monostate>(v)) v = std::string();
    EXPECT_EQ(heard.args, expected);
    EXPECT_EQ(heard.errorLines, 0);
}

class ProtocolDocTest : public ::testing::Test {
protected:
    std::vector<const Block*> blocksOf(const std::string& kind) const {
        std::vector<const Block*> out;
        for (const Block& b : page.blocks)
            if (b.kind == kind) out.push_back(&b);
        return out;
    }
    Page page = testing::readProtocolPage();
};

TEST_F(ProtocolDocTest, EveryJsonExampleIsOfAKindThatIsChecked) {
    const std::set<std::string> checked = {"session", "event", "passed-over"};
    std::set<std::string> seen;
    for (const Block& b : page.blocks) {
        EXPECT_TRUE(checked.count(b.kind)) << "the block at line " << b.firstLine << " (" << b.kind
                                           << ") is checked by no test: mark it json session, event or passed-over";
        EXPECT_FALSE(b.lines.empty()) << "the block at line " << b.firstLine << " is empty";
        seen.insert(b.kind);
    }
    EXPECT_EQ(seen, checked);
}

// A connected or Disconnected shown where a request could come must be one the call before it raised,
// so a page cannot show an event its call would not bring.
using testing::kRaisedByTheNode;

// Each session is one connection to a fresh simulated host: every line the page sends gets the reply the
// page shows, which the program reads as the reply to that call; a subscribed connection then gets the
// events the call raised, exactly those the page shows after the reply. An event the page shows where
// a request could come is raised at the host, as `tarnwick-host dtmf AA` does, and must reach the
// connection as shown.
TEST_F(ProtocolDocTest, SessionsAreWhatTheSimulatedHostAnswers) {
    std::set<std::string> answered;
    for (const Block* b : blocksOf("session")) {
        HostServer server("/nonexistent/host.sock");
        std::vector<HostEvent> raised;
        server.state().onEvent = [&](const HostEvent& ev) { raised.push_back(ev); };
        bool subscribed = false;
        const std::vector<std::string>& lines = b->lines;
        for (std::size_t i = 0; i < lines.size();) {
            SCOPED_TRACE("session at line " + std::to_string(b->firstLine) + ": " + lines[i]);
            const Json request = parseJson(lines[i]);
            if (const HostLine fromNode = readHostLine(lines[i]);
                fromNode.event && !jsonMember(request, "op") && !jsonMember(request, "cmd")) {
                const HostEvent& ev = *fromNode.event;
                ASSERT_TRUE(kRaisedByTheNode.count(ev.name)) << "the host sends no such event here";
                ASSERT_TRUE(subscribed) << "a connection that did not subscribe gets no events";
                raised.clear();
                ASSERT_NO_THROW(server.state().raise(ev));
                ASSERT_EQ(raised.size(), 1u);
                EXPECT_EQ(raised[0].name, ev.name);
                EXPECT_EQ(raised[0].args, ev.args);
                expectHandled(lines[i]);
                ++i;
                continue;
            }
            ASSERT_TRUE(jsonMember(request, "op") || jsonMember(request, "cmd")) << "a request is due here";
            raised.clear();
            const std::string reply = server.replyTo(lines[i], subscribed);
            ASSERT_LT(i + 1, lines.size()) << "no reply shown";
            const std::string& shown = lines[i + 1];
            EXPECT_TRUE(sameJson(parseJson(shown), parseJson(reply))) << "the host answers " << reply;
            const HostLine read = readHostLine(shown);
            EXPECT_FALSE(read.event);
            const Json* id = jsonMember(request, "id");
            ASSERT_TRUE(id) << "a request without an id";
            EXPECT_EQ(read.replyId, jsonWhole(*id));
            const Json* op = jsonMember(request, "op");
            const Json* ok = jsonMember(read.reply, "ok");
            if (op && op->is_string() && ok && *ok == true) answered.insert(op->get<std::string>());
            i += 2;
            std::vector<HostEvent> sent;
            if (subscribed) sent = raised;
            for (const HostEvent& ev : sent) {
                ASSERT_LT(i, lines.size()) << "the host also sends the event " << describeEvent(ev);
                const HostLine e = readHostLine(lines[i]);
                ASSERT_TRUE(e.event) << "the host sends the event " << describeEvent(ev) << " here";
                EXPECT_EQ(e.event->name, ev.name);
                EXPECT_EQ(e.event->args, ev.args);
                expectHandled(lines[i]);
                ++i;
            }
        }
    }
    // Every operation a window may call is shown answered.
    std::set<std::string> ops(HostState::operations().begin(), HostState::operations().end());
    ops.insert("Hello");
    EXPECT_EQ(answered, ops);
}

// A reader who comes to the page alone finds the README from it, and every file it names is there.
TEST_F(ProtocolDocTest, ItsLinksLeadToFilesOfTheSourceTreeOneOfThemTheReadme) {
    const std::regex link(R"(\]\(([^)#:\s]+)\))");
    std::set<std::string> targets;
    for (auto it = std::sregex_iterator(page.text.begin(), page.text.end(), link); it != std::sregex_iterator(); ++it)
        targets.insert((*it)[1]);
    const std::filesystem::path docs = std::filesystem::path(TARNWICK_SOURCE_DIR) / "docs";
    for (const std::string& target : targets)
        EXPECT_TRUE(std::filesystem::exists(docs / target)) << target;
    EXPECT_TRUE(targets.count("../README.md"));
}

TEST_F(ProtocolDocTest, TheOperationsTableListsWhatTheHostAnswers) {
    std::set<std::string> ops(HostState::operations().begin(), HostState::operations().end());
    ops.insert("Hello");
    EXPECT_EQ(std::set<std::string>(page.tableOps.begin(), page.tableOps.end()), ops);
    EXPECT_EQ(page.tableOps.size(), ops.size()) << "an operation is listed twice";
}

TEST_F(ProtocolDocTest, EveryEventOfThePageReachesItsHandler) {
    std::set<std::string> handled;
    for (const Block* b : blocksOf("event"))
        for (const std::string& line : b->lines) {
            expectHandled(line);
            if (const HostLine read = readHostLine(line); read.event) handled.insert(read.event->name);
        }
    EXPECT_EQ(handled, kHandledEvents);
    EXPECT_EQ(std::set<std::string>(page.tableEvents.begin(), page.tableEvents.end()), kHandledEvents);
    EXPECT_EQ(page.tableEvents.size(), kHandledEvents.size()) << "an event is listed twice";
}

// A line the page says is passed over reaches no handler and is one ERROR line: the reader's, for a
// line it cannot read (in the words the page gives for it) or an event whose arguments it cannot
// read, else the hub's.
TEST_F(ProtocolDocTest, LinesThePageSaysArePassedOverReachNoHandler) {
    std::set<std::string> reasons;
    for (const Block* b : blocksOf("passed-over")) {
        for (const std::string& line : b->lines) {
            SCOPED_TRACE(line);
            const Heard heard = hear(line);
            EXPECT_TRUE(heard.handlers.empty());
            EXPECT_EQ(heard.errorLines + (heard.passedOver.empty() ? 0 : 1), 1);
            // The reasons for lines that are no event, as the page words them.
            if (const std::string& why = heard.passedOver; !why.empty() && readHostLine(line).fault.empty()) {
                const std::string offset = "bad JSON at offset ";
                reasons.insert(why.rfind(offset, 0) == 0 ? offset + "N" : why);
            }
        }
    }
    for (const std::string& why : reasons) EXPECT_NE(page.text.find('"' + why), std::string::npos) << why;
    EXPECT_EQ(reasons.size(), 4u) << "every reason the reader gives is shown";
}

}  // namespace
}  // namespace tarnwick
