/*
 * Tests how HostHub delivers host events to the HostLinks of windows, and how each link sends its
 * operations through a transport. FakeTransport records every call and lets a test push an event
 * in by hand. With this fixture's hub, the event reaches handlers inside that push, with no
 * runtime loop run. With LocalHostTransport, events only come through the VirtualRuntime loop.
 * HubTest declares its members so the runtime and transport are built before the hub, and the
 * links are destroyed before the hub they refer to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlink/host_link.h"
#include "hostlink/local_host_transport.h"
#include "runtime/virtual_runtime.h"

namespace tarnwick {
namespace {

// Records every call; replies with `reply`, or refuses when `refuse` is set.
struct FakeTransport : HostTransport {
    // One recorded call: the owner of the link, the operation name and its arguments.
    struct Call {
        std::string link, op;
        std::vector<HostValue> args;
    };
    std::vector<Call> calls;
    // Returned from every call that is not refused; by default it is an empty HostValue.
    HostValue reply;
    // A refused call is recorded before it throws, so `calls` also lists it.
    bool refuse = false;

    HostValue call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) override {
        calls.push_back({link, op, args});
        if (refuse) throw HostError("refused");
        return reply;
    }
    // Hands the event straight to the base class's eventSink.
    void emit(HostEvent ev) { eventSink(std::move(ev)); }
};

HostEvent dtmf(const std::string& digits) { return {"DTMFString", {digits}}; }

class HubTest : public ::testing::Test {
protected:
    // Opens a link whose DTMF handler writes "<owner>:<digits>" into `seen`, then runs `extra`.
    HostLink& open(const std::string& owner, std::function<void(const std::string&)> extra = {}) {
        // Each link is held by a unique_ptr, so a test can close a window with reset() while the
        // other links keep their addresses as the vector grows.
        links.push_back(std::make_unique<HostLink>(hub, owner));
        HostLink* l = links.back().get();
        // `owner` and `extra` are copied into the handler, so it does not depend on the caller's
        // arguments outliving open().
        l->DTMFString = [this, owner, extra](const std::string& d) {
            seen.push_back(owner + ":" + d);
            if (extra) extra(d);
        };
        return *l;
    }

    VirtualRuntime rt;
    FakeTransport host;
    HostHub hub{rt, host};
    std::vector<std::unique_ptr<HostLink>> links;
    std::vector<std::string> seen;
};

// A nested emit is queued: the digit 2 reaches no link until the digit 1 has reached all three.
TEST_F(HubTest, EachEventReachesEveryLinkInCreationOrderBeforeTheNext) {
    open("Form1", [&](const std::string& d) {
        if (d == "1") host.emit(dtmf("2"));  // arrives while the first event is still being delivered
    });
    open("Form3");
    open("Form4");
    host.emit(dtmf("1"));
    EXPECT_EQ(seen, (std::vector<std::string>{"Form1:1", "Form3:1", "Form4:1", "Form1:2", "Form3:2", "Form4:2"}));
}

// With LocalHostTransport, raise only queues; runPending delivers. The order shows the event
// queued during the yield is not delivered inside it: delivery of the digit 1 resumes with Form3,
// and the digit 2 comes after.
TEST_F(HubTest, EventsArrivingWhileAHandlerYieldsWaitInTheQueue) {
    LocalHostTransport local(rt);
    HostHub localHub(rt, local);
    HostLink a(localHub, "Form1"), b(localHub, "Form3");
    std::vector<std::string> order;
    a.DTMFString = [&](const std::string& d) {
        order.push_back("Form1:" + d);
        if (d == "1") {
            local.raise("dtmf", {"2"});
            rt.yield();  // the host's next event comes in here
            order.push_back("Form1 yielded");
        }
    };
    b.DTMFString = [&](const std::string& d) { order.push_back("Form3:" + d); };
    local.raise("dtmf", {"1"});
    EXPECT_TRUE(order.empty()) << "events come from the loop, not from inside raise";
    rt.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"Form1:1", "Form1 yielded", "Form3:1", "Form1:2", "Form3:2"}));
}

TEST_F(HubTest, AThrowingHandlerIsReportedAndDeliveryGoesOn) {
    open("Form1");
    // The exception is caught per handler and reported on stderr as "ERROR <owner> <event>:
    // <message>"; Form4 and the next event are still served.
    open("Form3", [](const std::string&) { throw std::runtime_error("boom"); });
    open("Form4");
    ::testing::internal::CaptureStderr();
    host.emit(dtmf("1"));
    host.emit(dtmf("2"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, (std::vector<std::string>{"Form1:1", "Form3:1", "Form4:1", "Form1:2", "Form3:2", "Form4:2"}));
    EXPECT_NE(err.find("ERROR Form3 DTMFString: boom\n"), std::string::npos) << err;
}

TEST_F(HubTest, ClosingReachesEveryLinkThenEndsOnceAndLaterEventsAreDropped) {
    std::vector<std::string> closed;
    int ended = 0;
    HostLink& a = open("Form1");
    HostLink& b = open("Form3");
    // The nested Closing is not delivered a second time, and afterClosing runs once, only after
    // every link's Closing handler has returned.
    a.Closing = [&] {
        closed.push_back("Form1");
        host.emit({"Closing", {}});  // a second Closing while the first is delivered
    };
    b.Closing = [&] { closed.push_back("Form3"); };
    hub.afterClosing = [&] {
        ++ended;
        EXPECT_EQ(closed.size(), 2u) << "the process ends only after every link has cleaned up";
    };
    host.emit({"Closing", {}});
    // After Closing, events are dropped, so no DTMF handler runs.
    host.emit(dtmf("1"));
    EXPECT_EQ(closed, (std::vector<std::string>{"Form1", "Form3"}));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(rt.processEnded()) << "afterClosing replaces the default end";
}

TEST_F(HubTest, ClosingWithoutAfterClosingEndsTheProcessThroughTheRuntime) {
    open("Form1");
    host.emit({"Closing", {}});
    // The second Closing must not end the process again: endCount stays at 1.
    host.emit({"Closing", {}});
    EXPECT_TRUE(rt.processEnded());
    EXPECT_EQ(rt.endCount(), 1);
}

TEST_F(HubTest, LinksClosedOrOpenedDuringDeliveryAreRespected) {
    // Form3, closed while the digit 1 is delivered, never gets it. Form9, opened then, first gets
    // the digit 2, last of all, since it was created last.
    open("Form1", [&](const std::string& d) {
        if (d != "1") return;
        links[1].reset();  // Form3's window closes
        open("Form9");     // a window loads
    });
    open("Form3");
    open("Form4");
    host.emit(dtmf("1"));
    host.emit(dtmf("2"));
    EXPECT_EQ(seen, (std::vector<std::string>{"Form1:1", "Form4:1", "Form1:2", "Form4:2", "Form9:2"}));
}

TEST_F(HubTest, EventArgumentsReachTheMatchingHandler) {
    HostLink& l = open("Form3");
    std::vector<std::string> got;
    l.RX = [&](bool on) { got.push_back(std::string("RX ") + (on ? "1" : "0")); };
    l.CarrierDetect = [&](bool on) { got.push_back(std::string("CD ") + (on ? "1" : "0")); };
    l.connected = [&](const std::string& c, const std::string& n, const std::string& a) {
        got.push_back("connected " + c + "|" + n + "|" + a);
    };
    l.Disconnected = [&](const std::string& c) { got.push_back("Disconnected " + c); };
    l.ChatTextReceived = [&](const std::string& t) { got.push_back("chat " + t); };
    host.emit({"RX", {true}});
    host.emit({"CarrierDetect", {false}});
    host.emit({"connected", {std::string("W1AW"), std::string("Ann"), std::string("1.2.3.4")}});
    // Missing trailing arguments, or a null one, reach the handler as empty strings.
    host.emit({"connected", {std::string("K1ABC"), std::string(), std::string()}});  // a name is not a must
    // A name or address the host leaves out, or sends as null, is empty.
    host.emit({"connected", {std::string("K1ABC")}});
    host.emit({"connected", {std::string("K1ABC"), std::string("Bob")}});
    host.emit({"connected", {std::string("K1ABC"), HostValue{}, std::string("1.2.3.4")}});
    host.emit({"Disconnected", {std::string("W1AW")}});
    host.emit({"ChatTextReceived", {std::string("/ver/")}});
    // An event name with no handler reaches none.
    host.emit({"NoSuchEvent", {}});
    EXPECT_EQ(got, (std::vector<std::string>{"RX 1", "CD 0", "connected W1AW|Ann|1.2.3.4", "connected K1ABC||",
                                             "connected K1ABC||", "connected K1ABC|Bob|",
                                             "connected K1ABC||1.2.3.4", "Disconnected W1AW", "chat /ver/"}));
}

// A faulty host's event that lacks what it must carry is one error line, never handled with blanks in
// place of what is missing (" , Connected" spoken on air for a station without a callsign).
TEST_F(HubTest, AnEventWithoutWhatItMustCarryIsAnErrorLineAndReachesNoHandler) {
    // An empty callsign and one that is only whitespace both count as no callsign. A name or
    // address that is present must still be text, even though it may be left out.
    const std::string text, blank = " \t";
    struct Case {
        HostEvent ev;
        std::string line;
    } cases[] = {
        {{"connected", {}}, "connected: passed over (no callsign)"},
        {{"connected", {text, std::string("Ann"), std::string("1.2.3.4")}}, "connected: passed over (no callsign)"},
        {{"connected", {blank, std::string("Ann"), std::string("1.2.3.4")}}, "connected: passed over (no callsign)"},
        {{"connected", {42LL, std::string("Ann"), std::string("1.2.3.4")}},
         "connected: passed over (the callsign is no text)"},
        {{"connected", {std::string("W1AW"), 42LL}}, "connected: passed over (the name is no text)"},
        {{"connected", {std::string("W1AW"), std::string("Ann"), true}},
         "connected: passed over (the address is no text)"},
        {{"Disconnected", {}}, "Disconnected: passed over (no callsign)"},
        {{"Disconnected", {text}}, "Disconnected: passed over (no callsign)"},
        {{"DTMFString", {}}, "DTMFString: passed over (no digits)"},
        {{"DTMFString", {text}}, "DTMFString: passed over (no digits)"},
        {{"RX", {}}, "RX: passed over (no receive state)"},
        {{"RX", {std::string("1")}}, "RX: passed over (the receive state is not true or false)"},
        {{"CarrierDetect", {HostValue{}}}, "CarrierDetect: passed over (the carrier state is not true or false)"},
        {{"ChatTextReceived", {}}, "ChatTextReceived: passed over (no chat line)"},
        {{"ChatTextReceived", {true}}, "ChatTextReceived: passed over (the chat line is no text)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A hub of its own, so a line the case before wrote is not held back as a repeat.
        VirtualRuntime caseRt;
        FakeTransport caseHost;
        HostHub caseHub(caseRt, caseHost);
        HostLink l(caseHub, "Form3");
        int handled = 0;
        l.DTMFString = [&](const std::string&) { ++handled; };
        // The chained assignment gives RX and CarrierDetect the same counting handler; the same is
        // done for Disconnected and ChatTextReceived below.
        l.RX = l.CarrierDetect = [&](bool) { ++handled; };
        l.connected = [&](const std::string&, const std::string&, const std::string&) { ++handled; };
        l.Disconnected = l.ChatTextReceived = [&](const std::string&) { ++handled; };
        ::testing::internal::CaptureStderr();
        caseHost.emit(c.ev);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The hub writes the reason prefixed with "ERROR HostLink ", exactly once per bad event.
        EXPECT_EQ(err, "ERROR HostLink " + c.line + "\n");
        EXPECT_EQ(handled, 0);
        // The events after it are delivered as ever.
        caseHost.emit({"Disconnected", {std::string("W1AW")}});
        EXPECT_EQ(handled, 1);
    }
}

TEST_F(HubTest, ALinkIntroducesItselfAndEachOperationCarriesItsOwnerAndArguments) {
    HostLink& l = open("Form4");
    // Constructing a link sends Hello at once, with the owner both as the link and as its only
    // argument.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].link, "Form4");
    EXPECT_EQ(host.calls[0].op, "Hello");
    EXPECT_EQ(host.calls[0].args, (std::vector<HostValue>{std::string("Form4")}));

    struct Case {
        std::function<void()> run;
        std::string op;
        std::vector<HostValue> args;
    };
    const std::string w = "W1AW";
    // ConnectTo adds a second argument, true. SendCWText's 0 travels as a whole number (0LL).
    std::vector<Case> cases = {
        {[&] { l.ConnectTo(w); }, "ConnectTo", {w, true}},
        {[&] { l.DisconnectFrom(w); }, "DisconnectFrom", {w}},
        {[&] { l.DisconnectAllStations(); }, "DisconnectAllStations", {}},
        {[&] { l.SetPTT(true); }, "SetPTT", {true}},
        {[&] { l.SendCWText(0, "DE N0CALL"); }, "SendCWText", {0LL, std::string("DE N0CALL")}},
        {[&] { l.SendDTMF("*12"); }, "SendDTMF", {std::string("*12")}},
        {[&] { l.SetBusy(false); }, "SetBusy", {false}},
        {[&] { l.SetRTS(true); }, "SetRTS", {true}},
        {[&] { l.SetDTR(false); }, "SetDTR", {false}},
        {[&] { l.SendChatText("hi"); }, "SendChatText", {std::string("hi")}},
    };
    for (const auto& c : cases) {
        c.run();
        EXPECT_EQ(host.calls.back().link, "Form4");
        EXPECT_EQ(host.calls.back().op, c.op);
        EXPECT_EQ(host.calls.back().args, c.args) << c.op;
    }
    // Each getter turns the reply into its own type: text for GetCallsign, a whole number for
    // GetConnectedCount, a boolean for IsConnectedTo.
    host.reply = std::string("N0CALL-L");
    EXPECT_EQ(l.GetCallsign(), "N0CALL-L");
    EXPECT_EQ(host.calls.back().op, "GetCallsign");
    host.reply = 3LL;
    EXPECT_EQ(l.GetConnectedCount(), 3);
    host.reply = true;
    EXPECT_TRUE(l.IsConnectedTo(w));
    EXPECT_EQ(host.calls.back().args, (std::vector<HostValue>{w}));
}

TEST_F(HubTest, RefusedCallsAndOddRepliesThrowHostError) {
    ::testing::internal::CaptureStderr();
    host.refuse = true;
    // A refused Hello is written as an ERROR line, not thrown from the constructor; later
    // operations on the link do throw.
    HostLink& l = open("Form1");  // an unreachable host does not stop the window from loading
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Form1 HostLink: refused"), std::string::npos) << err;
    EXPECT_THROW(l.SetPTT(true), HostError);
    host.refuse = false;
    host.reply = std::string("yes");
    // A text reply where a boolean is due, or an empty reply where text is due, is a HostError.
    EXPECT_THROW(l.IsTransmitting(), HostError);
    host.reply = {};
    EXPECT_THROW(l.GetCallsign(), HostError);
}

}  // namespace
}  // namespace tarnwick
