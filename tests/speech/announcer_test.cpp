// Stations connecting and leaving.

#include "speech_fixture.h"

namespace tarnwick::test {
namespace {

// A callsign as the announcer spells it: every character followed by a blank.
std::string spelled(const std::string& call) {
    std::string out;
    for (char c : call) out += std::string(1, c) + " ";
    return out;
}

class AnnouncerTest : public SpeechTest {
protected:
    void SetUp() override {
        start();
        form3.Timer4.setEnabled(false);
        form3.AddTime.setValue(0);
        greet.Option1.setValue(true);
    }
    std::string selectedGreeting() const {
        for (OptionButton* o : greet.messageChoice.buttons())
            if (o->value()) return o->name();
        return "none";
    }
};

TEST_F(AnnouncerTest, ConnectAnnouncements) {
    struct Case {
        const char* call;
        const char* spoken;  // as the voice hears it: stars are blanks
        const char* greeting;
        const char* page;  // nullptr: none opened
    } cases[] = {
        {"G4ABC", "G 4 A B C  , Connected", "Option1", "https://www.qrz.com/db/G4ABC"},
        {"GB3XX-L", "G B 3 X X -  : Link Connected.", "Option4", "https://www.qrz.com/db/GB3XX-"},
        {"GB3YY-R", "G B 3 Y Y -  : Repeater Connected.", "Option4", "https://www.qrz.com/db/GB3YY-"},
        {"*IRELAND*", "The Ireland  conference has connected.", "Option10", nullptr},
        {"*AUSSIE*", "The Australian  Conference Has Connected. GuDay from Down Under", "Option10", nullptr},
        {"*JOTA-E*", "The Jamboree on the air : English  Conference Has Connected.", "Option10", nullptr},
        {"*ireland*", "The   i r e l a n d     conference has connected.", "Option4", nullptr},
        {"G4ABC-P", nullptr, "Option1", nullptr},
        // A callsign longer than what is spoken and shown is told apart and looked up whole.
        {"Q0VERYLONGCALLSIGN-L", "Q 0 V E R Y L O N G C A L L S I  : Link Connected.", "Option4",
         "https://www.qrz.com/db/Q0VERYLONGCALLSIGN-"},
        {"*VERYLONGCONFERENCE*", "The   V E R Y L O N G C O N F E R E   conference has connected.", "Option4", nullptr},
        {"Q0VERYLONGCALLSIGN", "Q 0 V E R Y L O N G C A L L S I  , Connected", "Option1",
         "https://www.qrz.com/db/Q0VERYLONGCALLSIGN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        voice.sync.clear();
        info.pages.clear();
        greet.Option1.setValue(true);
        raise("connected", {c.call, "Ann", "10.0.0.7"});
        if (c.spoken) {
            ASSERT_EQ(voice.texts(), std::vector<std::string>{c.spoken});
            EXPECT_TRUE(voice.sync[0].keyed);
        } else {
            EXPECT_TRUE(voice.sync.empty());
        }
        EXPECT_EQ(selectedGreeting(), c.greeting);
        EXPECT_EQ(info.pages, c.page ? std::vector<std::string>{c.page} : std::vector<std::string>{});
        EXPECT_EQ(info.Label2.caption(), std::string(c.call).substr(0, 16) + " Ann");
    }
}

TEST_F(AnnouncerTest, DisconnectAnnouncements) {
    struct Case {
        const char* call;
        const char* spoken;
    } cases[] = {
        {"G4ABC", "G 4 A B C  , Disconnected"},
        {"GB3XX-L", "G B 3 X X -  : Link Disconnected."},
        {"GB3YY-R", "G B 3 Y Y -  : Repeater Disconnected."},
        {"*UKLOTA*", "The U Kay Ladies On The Air  Conference Has disconnected."},
        {"*AUSSIE*", "The Australian  Conference Has disconnected."},
        {"*SOMEWHERE*", "The   S O M E W H E R E     conference has disconnected."},
        {"G4ABC-P", nullptr},
        {"Q0VERYLONGCALLSIGN-L", "Q 0 V E R Y L O N G C A L L S I  : Link Disconnected."},
        {"*VERYLONGCONFERENCE*", "The   V E R Y L O N G C O N F E R E   conference has disconnected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        voice.sync.clear();
        greet.Option1.setValue(true);
        info.Label2.setCaption("None");
        form3.hostLink()->Disconnected(c.call);
        rt.runPending();
        EXPECT_EQ(voice.texts(), c.spoken ? std::vector<std::string>{c.spoken} : std::vector<std::string>{});
        EXPECT_EQ(selectedGreeting(), "Option1");
        EXPECT_EQ(info.Label2.caption(), "None");
    }
    EXPECT_TRUE(form3.CallHistory.text().empty());
}

TEST_F(AnnouncerTest, HistoryAndStationInfoWhateverTheSwitchSays) {
    form3.ConDisc.setValue(0);
    jumpTo(14, 13, 7, 0);
    raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
    raise("disconnected", {"G4ABC"});
    EXPECT_EQ(form3.CallHistory.text(), " 1:07 PM -- G4ABC -- Ann -- 10.0.0.7\r\n");
    EXPECT_EQ(form3.CallHistory.selStart(), static_cast<int>(form3.CallHistory.text().size())) << "the newest line";
    EXPECT_EQ(info.Label2.caption(), "G4ABC Ann");
    EXPECT_TRUE(voice.sync.empty());
    EXPECT_TRUE(info.pages.empty());
    EXPECT_EQ(selectedGreeting(), "Option1");

    // A history longer than the caret's place keeps the caret there.
    form3.CallHistory.setText(std::string(25000, 'x'));
    raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
    EXPECT_EQ(form3.CallHistory.selStart(), 20000);
}

TEST_F(AnnouncerTest, TimeFollowsThroughTheMailboxEvenWhenTheAnnouncementIsHeld) {
    form3.AddTime.setValue(1);
    form3.Check1.setValue(1);
    jumpTo(14, 15, 5, 0);
    raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
    EXPECT_TRUE(voice.sync.empty());
    EXPECT_EQ(info.pages.size(), 1u);
    form3.Check1.setValue(0);
    form3.TTSCTRL.setValue(1);
    form3.TTSPeriod.setText("5");
    const auto blocked = rt.blockedMs();
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"at3 05  PM"});
    // The time sentence skips the settle delay once.
    EXPECT_EQ(rt.blockedMs() - blocked, voice.speechMs);
}

TEST_F(AnnouncerTest, AStrangersCallsignAndNameAreCleanedAndCutBeforeTheyAreSpokenOrShown) {
    // A 10 kB callsign once held the transmitter for minutes; control characters reach the voice and
    // the windows as blanks.
    const std::string longCall = "G4ABC" + std::string(10'000, 'X');
    const std::string longName = "Ann\x1b[2J" + std::string(10'000, 'n');
    jumpTo(14, 13, 7, 0);
    // The simulated host refuses control characters; a real one passes on what the station sent.
    form3.hostLink()->connected(longCall, longName, "10.0.0.7\n");
    rt.runPending();
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"G 4 A B C X X X X X X X X X X X  , Connected"});
    const std::string name = "Ann [2J" + std::string(32 - 7, 'n');
    EXPECT_EQ(info.Label2.caption(), "G4ABCXXXXXXXXXXX " + name);
    EXPECT_EQ(form3.CallHistory.text(), " 1:07 PM -- G4ABCXXXXXXXXXXX -- " + name + " -- 10.0.0.7 \r\n");
    // Looked up as the program keeps a callsign: whole, up to what a settings value holds.
    EXPECT_EQ(info.pages, std::vector<std::string>{"https://www.qrz.com/db/G4ABC" + std::string(250, 'X')});

    voice.sync.clear();
    form3.hostLink()->Disconnected("GB3\tXX" + std::string(10'000, 'Y'));
    rt.runPending();
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"G B 3   X X Y Y Y Y Y Y Y Y Y Y  , Disconnected"});
}

// Stations coming and going by the hundred a second for a minute, with the default settings (the
// time after each announcement): a DTMF command sent at the end is acted on at once and the node is
// quiet soon after; each station that stays is announced; a station that came and went is announced
// both ways or neither, never leaving on air without having arrived there.
TEST_F(AnnouncerTest, AConnectFloodHoldsNoCommandBackAndDropsOnlyWholeVisits) {
    form3.Timer4.setEnabled(true);
    form3.AddTime.setValue(1);
    std::vector<std::pair<std::string, std::int64_t>> spoken;  // sentence, when its speech began
    voice.onSpeak = [&](const std::string& text) { spoken.push_back({text, rt.monotonicMs()}); };
    std::int64_t actedAt = -1;
    HostLink probe(hub, "Probe");  // made last: it hears an event after every tool has acted on it
    probe.DTMFString = [&](const std::string&) { actedAt = rt.monotonicMs(); };

    // One event every 5 ms: a station connects, and leaves 5 ms later; every ten seconds another one
    // connects and stays. What the host sent meanwhile reaches the program at once whenever its loop
    // comes round, as from its socket.
    const std::int64_t start = rt.monotonicMs(), end = start + 60'000;
    std::int64_t next = start;
    std::vector<std::string> visitors, stayers;
    Timer flood(rt, 5);
    flood.onTick = [&] {
        for (; next <= rt.monotonicMs() && next < end; next += 5) {
            const long long n = (next - start) / 5;
            const std::string call = "Q" + std::to_string(10000 + n / 2);
            if (n % 2 == 0) {
                visitors.push_back(call);
                host.raise("connected", {call, "Op", "10.0.0.1"});
            } else {
                host.raise("disconnected", {call});
            }
            if (n % 2000 == 1000) {
                stayers.push_back("M0S" + std::string(1, static_cast<char>('A' + stayers.size())));
                host.raise("connected", {stayers.back(), "Stays", "10.0.0.2"});
            }
        }
        if (next >= end) {
            flood.setEnabled(false);
            host.raise("dtmf", {"*9*"});
        }
    };
    flood.setEnabled(true);
    for (int step = 0; actedAt < 0 && step < 200'000; ++step) rt.advance(100);
    ASSERT_GE(actedAt, 0);
    RecordProperty("dtmf_acted_on_after_ms", static_cast<int>(actedAt - end));
    EXPECT_LE(actedAt - end, 5000) << "ms from the end of the flood to the command";
    // What waited when the flood ended is a handful: a minute later the node has long been quiet.
    rt.advance(60'000);
    ASSERT_FALSE(spoken.empty());
    EXPECT_LE(spoken.back().second, actedAt + 30'000) << spoken.back().first;

    auto count = [&](const std::string& sentence) {
        return std::count_if(spoken.begin(), spoken.end(), [&](const auto& s) { return s.first == sentence; });
    };
    ASSERT_EQ(stayers.size(), 6u);
    for (const std::string& call : stayers) EXPECT_EQ(count(spelled(call) + " , Connected"), 1) << call;
    ASSERT_EQ(visitors.size(), 6000u);
    int heard = 0;
    for (const std::string& call : visitors) {
        const std::string in = spelled(call) + " , Connected", out = spelled(call) + " , Disconnected";
        const auto arrived = count(in), left = count(out);
        EXPECT_EQ(arrived, left) << call << " announced arriving " << arrived << " and leaving " << left << " times";
        ASSERT_LE(arrived, 1) << call;
        if (arrived == 0) continue;
        ++heard;
        auto at = [&](const std::string& t) {
            return std::find_if(spoken.begin(), spoken.end(), [&](const auto& s) { return s.first == t; });
        };
        EXPECT_LT(at(in), at(out)) << call;
    }
    RecordProperty("visits_heard", heard);
    // The stations that came before the queue filled were heard, and only a few after it had.
    EXPECT_GE(heard, 1);
    EXPECT_EQ(count(spelled(visitors.front()) + " , Disconnected"), 1);
    EXPECT_LT(heard, 200);
}

// However short a visit, and whatever holds the air meanwhile, it is heard both ways once the speech
// under way has ended, in the order of the events.
TEST_F(AnnouncerTest, AVisitIsAnnouncedBothWaysAfterTheSpeechUnderWay) {
    dtmf.Check1.setValue(1);
    form7.code(1).setText("11");
    form7.help(1).setText("Help text");
    const std::vector<std::string> visit{"G 4 A B C  , Connected", "G 4 A B C  , Disconnected"};
    std::int64_t began = -1;  // when the help text began
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> spoken;
    };
    const std::vector<Case> cases = {
        // A 6.7 s help text asked for by DTMF: the station connects 0.5 s into it and leaves 1.3 s
        // into it. The host's events are read while the text is spoken and handled at its end.
        {"during a help text",
         [&] {
             voice.onSpeak = [&](const std::string& text) {
                 voice.speechMs = text == "Help text" ? 6700 : 1500;
                 if (text == "Help text") began = rt.monotonicMs();
             };
             transport.onKeepUp = [&] {
                 if (began < 0) return;
                 const std::int64_t into = rt.monotonicMs() - began;
                 if (into == 500) host.raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
                 if (into == 1300) host.raise("disconnected", {"G4ABC"});
             };
             raise("dtmf", {"11"});
             rt.advance(1000);
         },
         {"Help text", visit[0], visit[1]}},
        // Both events read from the host in one go.
        {"in one batch",
         [&] {
             host.raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
             host.raise("disconnected", {"G4ABC"});
             rt.runPending();
         },
         visit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voice.sync.clear();
        host.state().clearLog();
        c.run();
        rt.advance(10'000);
        voice.onSpeak = nullptr;
        transport.onKeepUp = nullptr;
        EXPECT_EQ(voice.texts(), c.spoken);
        for (const auto& s : voice.sync) EXPECT_TRUE(s.keyed) << s.text;
        EXPECT_EQ(pttCalls().size(), 2 * c.spoken.size());
    }
}

// More than a handful of announcements waiting is a flood: a station that leaves before its arrival's
// turn is then heard neither way, its arrival taken out with its departure; below that line, and for
// a station whose arrival was heard, the departure is announced.
TEST_F(AnnouncerTest, InAFloodAStationGoneBeforeItsTurnIsHeardNeitherWay) {
    auto in = [](const std::string& call) { return spelled(call) + " , Connected"; };
    auto out = [](const std::string& call) { return spelled(call) + " , Disconnected"; };
    voice.onSpeak = [this](const std::string& text) {
        if (text != "Operator text") return;
        auto come = [this](const char* call) { host.raise("connected", {call, "Op", "10.0.0.1"}); };
        auto go = [this](const char* call) { host.raise("disconnected", {call}); };
        for (const char* call : {"G4AA", "G4BB", "G4CC", "G4DD", "G4EE", "G4FF"}) come(call);
        go("G4FF");  // six waiting: a flood
        go("G4AA");  // five waiting
        come("G4GG");
        go("G4GG");  // seven waiting
        go("G4BB");  // six waiting: its arrival is taken out from among the others
        go("G4CC");  // five waiting
        come("G4CC");
        go("G4CC");  // seven waiting: its second arrival goes, its first leave stays
    };
    form3.TextInput3.setText("Operator text");
    form3.Speak3.click();
    rt.advance(20'000);
    EXPECT_EQ(voice.texts(), (std::vector<std::string>{"Operator text", in("G4AA"), in("G4CC"), in("G4DD"), in("G4EE"),
                                                       out("G4AA"), out("G4CC")}));
}

// A switch turned off while announcements wait for the air (a flood of connects behind the operator's
// text) keeps the waiting ones off the air, and they stay gone when it is turned on again: only a
// station that arrives afterwards is heard.
TEST_F(AnnouncerTest, AnnouncementsWaitingWhenTheirSwitchGoesOffAreNeverSpoken) {
    auto in = [](const std::string& call) { return spelled(call) + " , Connected"; };
    struct Case {
        const char* name;
        CheckBox& box;
        int off;
    } cases[] = {{"Station Con/Dis cleared", form3.ConDisc, 0}, {"Disable Announcements ticked", form3.Check1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voice.sync.clear();
        voice.onSpeak = [&](const std::string& text) {
            if (text == "Operator text")
                for (const char* call : {"G4AA", "G4BB", "G4CC", "G4DD", "G4EE", "G4FF", "G4GG"})
                    host.raise("connected", {call, "Op", "10.0.0.1"});
            if (text == in("G4AA")) c.box.setValue(c.off);
        };
        form3.TextInput3.setText("Operator text");
        form3.Speak3.click();
        rt.advance(20'000);
        EXPECT_EQ(voice.texts(), (std::vector<std::string>{"Operator text", in("G4AA")}));

        voice.onSpeak = nullptr;
        c.box.setValue(1 - c.off);
        raise("connected", {"G4HH", "Op", "10.0.0.1"});
        rt.advance(20'000);
        EXPECT_EQ(voice.texts(), (std::vector<std::string>{"Operator text", in("G4AA"), in("G4HH")}));
        EXPECT_EQ(pttCalls().back(), false);
    }
}

TEST_F(AnnouncerTest, AStationArrivingWhileTheToolSpeaksIsAnnouncedOnceThatSpeechHasEnded) {
    // The station connects while the operator's text is on air; its event comes in at the speech's end.
    voice.onSpeak = [this](const std::string& text) {
        if (text == "Operator text") host.raise("connected", {"G4ABC", "Ann", "10.0.0.7"});
    };
    form3.TextInput3.setText("Operator text");
    form3.Speak3.click();
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"Operator text"});
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), (std::vector<std::string>{"Operator text", "G 4 A B C  , Connected"}));
    EXPECT_TRUE(voice.sync.back().keyed);
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false, true, false}));
}

// A host that leaves out a station's name, or its name and address, still has it announced; the
// blanks show in the history and the station-info window.
TEST_F(AnnouncerTest, AConnectWithItsCallsignAloneIsAnnounced) {
    jumpTo(14, 13, 7, 0);
    struct Case {
        std::vector<HostValue> args;
        const char* history;
        const char* label;
    } cases[] = {
        {{std::string("G4ABC")}, " 1:07 PM -- G4ABC --  -- \r\n", "G4ABC "},
        {{std::string("G4ABC"), std::string("Ann")}, " 1:07 PM -- G4ABC -- Ann -- \r\n", "G4ABC Ann"},
        {{std::string("G4ABC"), HostValue{}, std::string("10.0.0.7")}, " 1:07 PM -- G4ABC --  -- 10.0.0.7\r\n",
         "G4ABC "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        voice.sync.clear();
        info.pages.clear();
        form3.CallHistory.setText("");
        ::testing::internal::CaptureStderr();
        transport.eventSink({"connected", c.args});
        rt.runPending();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SPEAK G 4 A B C  , Connected\n");
        EXPECT_EQ(voice.texts(), std::vector<std::string>{"G 4 A B C  , Connected"});
        EXPECT_EQ(form3.CallHistory.text(), c.history);
        EXPECT_EQ(info.Label2.caption(), c.label);
        EXPECT_EQ(info.pages, std::vector<std::string>{"https://www.qrz.com/db/G4ABC"});
    }
}

TEST_F(AnnouncerTest, AConnectWithoutACallsignIsOneErrorLineNeverSpeech) {
    ::testing::internal::CaptureStderr();
    // A faulty host's events: the simulated host raises no such thing.
    for (int i = 0; i < 24; ++i)
        transport.eventSink({"connected", {std::string(), std::string("Ann"), std::string("10.0.0.7")}});
    rt.runPending();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(voice.sync.empty());
    EXPECT_TRUE(form3.CallHistory.text().empty());
    EXPECT_EQ(err, "ERROR HostLink connected: passed over (no callsign)\n");
}

TEST_F(AnnouncerTest, LookUpAddressIsPercentEncoded) {
    raise("connected", {"G4A/P?x=1", "Ann", "x"});
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0], "https://www.qrz.com/db/G4A%2FP%3Fx%3D1");
}

TEST_F(AnnouncerTest, SplitCall) {
    form3.TempCall = "AB-";
    form3.SplitCall();
    EXPECT_EQ(form3.TempCall, "A B - ");
    form3.TempCall = "";
    form3.SplitCall();
    EXPECT_EQ(form3.TempCall, "");
}

}  // namespace
}  // namespace tarnwick::test
