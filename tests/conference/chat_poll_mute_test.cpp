// Received chat, the listing poll and the auto-mute bot.

#include "conference_fixture.h"

namespace tarnwick::test {
namespace {

// One received chat line and the form state it meets: `filter` goes into FilterText5, `stamps`
// into Check1 and `mode` into PendingReplyMode before the line arrives, and `modeAfter` is the
// reply mode the line must leave behind.
struct ChatCase {
    const char* name;
    std::string line;
    std::string filter;
    int stamps;
    int mode;
    std::string incoming, text1, text2;  // what is appended to IncomingText and Text1, and Text2 as a whole
    int modeAfter;
};
// Lets gtest print a case by its name alone in failure messages, rather than dumping every field.
void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

// Joins `n` copies of `s`; any `n` of zero or less gives an empty string. The UTF-8 cases use it
// to build lines whose length in characters differs from their length in bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

class ReceivedChat : public ConferenceTest, public ::testing::WithParamInterface<ChatCase> {};

// Frame5 starts as "LOADING" only when the reply mode is 3. It must still say so afterwards only
// if the mode stays 3; every other outcome expects "Connected". Text3 must always match Text1.
TEST_P(ReceivedChat, IsFilteredAndPlacedByTheReplyMode) {
    const ChatCase& c = GetParam();
    start();
    form6.FilterText5.setText(c.filter);
    form6.Check1.setValue(c.stamps);
    form6.PendingReplyMode = c.mode;
    form6.Frame5.setCaption(c.mode == 3 ? "LOADING" : "Connected");
    form6.Text2.setText("old listing");
    chatIn(c.line);
    EXPECT_EQ(form6.IncomingText.text(), "Incoming Text\r\n" + c.incoming);
    EXPECT_EQ(form6.Text1.text(), c.text1);
    EXPECT_EQ(form6.Text3.text(), c.text1);
    EXPECT_EQ(form6.Text2.text(), c.text2);
    EXPECT_EQ(form6.PendingReplyMode, c.modeAfter);
    EXPECT_EQ(form6.Frame5.caption(), c.mode == 3 && c.modeAfter == 3 ? "LOADING" : "Connected");
    // When something was appended, the caret must sit at the end of IncomingText, so the pane
    // shows its newest line.
    if (!c.incoming.empty()) {
        EXPECT_EQ(form6.IncomingText.selStart(), static_cast<int>(form6.IncomingText.text().size()));
    }
}

// Worked counts for the 4096-character cut. In LineCutAt4096 the 4000 a's, plus one for the line
// break, plus the 95 b's kept make 4096. In CharactersNotBytes, 2100 repeats, plus one for the
// break, plus 1995 repeats also make 4096, so each repeated unit counts once, whatever its byte
// count.
INSTANTIATE_TEST_SUITE_P(
    , ReceivedChat,
    ::testing::Values(
        ChatCase{"Stamped", "hi all", "", 1, 0, "(09:05) hi all\r\n", "(09:05) hi all\r\n", "old listing", 0},
        ChatCase{"Plain", "hi all", "", 0, 0, "hi all\r\n", "hi all\r\n", "old listing", 0},
        ChatCase{"FilterWordInside", "buy spam now", "spam", 1, 1, "", "", "old listing", 1},
        ChatCase{"FilterWordFirst", "spam is here", "spam", 0, 0, "spam is here\r\n", "spam is here\r\n", "old listing",
                 0},
        ChatCase{"FilterIsCaseSensitive", "buy SPAM now", "spam", 0, 0, "buy SPAM now\r\n", "buy SPAM now\r\n",
                 "old listing", 0},
        ChatCase{"ListInside", "x .list", "", 0, 3, "", "", "old listing", 3},
        ChatCase{"ListFirst", ".list", "", 0, 0, ".list\r\n", ".list\r\n", "old listing", 0},
        ChatCase{"BareCarriageReturns", "a\rb", "", 0, 0, "a\r\nb\r\n", "a\r\nb\r\n", "old listing", 0},
        ChatCase{"ControlCharactersBlank", "a\tb\x07", "", 0, 0, "a b \r\n", "a b \r\n", "old listing", 0},
        ChatCase{"AnswerStampedOff", "3 users", "", 0, 1, "(09:05) \r\n3 users\r\n", "3 users\r\n", "old listing", 0},
        ChatCase{"AnswerStampedOn", "3 users", "", 1, 1, "(09:05) \r\n3 users\r\n", "(09:05) \r\n3 users\r\n",
                 "old listing", 0},
        ChatCase{"Listing", "G4ABC M0XYZ", "", 1, 3, "", "", "Updated 09:05:00\r\nG4ABC M0XYZ\r\n", 0},
        // The server's own answers run long; a pane keeps a line up to 4096 characters, counted as
        // characters, not bytes, with each line break as one.
        ChatCase{"LongListingWhole", std::string(1000, 'u'), "", 0, 3, "", "",
                 "Updated 09:05:00\r\n" + std::string(1000, 'u') + "\r\n", 0},
        ChatCase{"LongAnswerWhole", std::string(1000, 's'), "", 0, 1, "(09:05) \r\n" + std::string(1000, 's') + "\r\n",
                 std::string(1000, 's') + "\r\n", "old listing", 0},
        ChatCase{"LineCutAt4096", std::string(4000, 'a') + "\r" + std::string(200, 'b'), "", 0, 0,
                 std::string(4000, 'a') + "\r\n" + std::string(95, 'b') + "\r\n",
                 std::string(4000, 'a') + "\r\n" + std::string(95, 'b') + "\r\n", "old listing", 0},
        ChatCase{"CharactersNotBytes", repeat("\xc3\xa9", 2100) + "\r" + repeat("\xc3\xa9", 2100), "", 0, 0,
                 repeat("\xc3\xa9", 2100) + "\r\n" + repeat("\xc3\xa9", 1995) + "\r\n",
                 repeat("\xc3\xa9", 2100) + "\r\n" + repeat("\xc3\xa9", 1995) + "\r\n", "old listing", 0},
        ChatCase{"BidiAndC1Blank", "\xe2\x80\xae" "exe.txt\xc2\x85!", "", 0, 0, " exe.txt !\r\n", " exe.txt !\r\n",
                 "old listing", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// FilterText1 "x" drops "ax …". Even so, /ver/ is answered in chat and /Greeting/ ticks Option10,
// while the line is neither spoken nor shown. The filter does not drop "x /ver/" later, because
// its word comes first.
TEST_F(ConferenceTest, VersionAndGreetingActOnADroppedLineWhichIsNotSpoken) {
    start();
    form6.FilterText1.setText("x");
    form10.Option3.setValue(true);
    speech.SayText.setValue(1);
    raise("chat", {"ax /ver/ /Greeting/"});
    EXPECT_EQ(chat(), std::vector<std::string>{"Tarnwick  v7.2"});
    EXPECT_TRUE(form10.Option10.value());
    // flag2 stays 0 when nothing was spoken; on failure the message prints whatever text was
    // queued.
    EXPECT_EQ(speech.flag2, 0) << speechTextOf(speech.SayTheText);
    EXPECT_EQ(form6.IncomingText.text(), "Incoming Text\r\n");
    // The same words from a line the filter lets through are spoken.
    raise("chat", {"x /ver/"});
    EXPECT_EQ(speech.flag2, 1);
    EXPECT_EQ(speechTextOf(speech.SayTheText), "Message from  x /ver/");
}

// Until SayText is set, chat is not spoken at all. Once it is, the bare carriage return becomes a
// space and the text after "Message from  " is cut to 256 characters: "a b" is 3, plus 253 z's.
TEST_F(ConferenceTest, SpokenChatIsCleanedAndCut) {
    start();
    raise("chat", {"not spoken"});
    EXPECT_EQ(speech.flag2, 0);
    speech.SayText.setValue(1);
    chatIn("a\rb" + std::string(400, 'z'));
    EXPECT_EQ(speechTextOf(speech.SayTheText), "Message from  a b" + std::string(253, 'z'));
    // Nothing a stranger sends turns the spoken text around or breaks it.
    chatIn("SPEAK \xe2\x80\xae" "exe.txt\xc2\x85" "done");
    EXPECT_EQ(speechTextOf(speech.SayTheText), "Message from  SPEAK  exe.txt done");
}

// Fixture for the automatic ".users" poll, which is driven by the BeaconSeconds countdown.
class ListingPoll : public ConferenceTest {
public:
    // A linked conference, the only station, with the automatic refresh ticked.
    void linkedAndAlone() {
        start();
        link("CONFERENCIA 1");
        form6.StopClock.setValue(1);
        rt.advance(1000);
        host.state().clearLog();
        form6.BeaconSeconds.setText("35");
    }
    // Collects the sequence number of each SendChatText call whose first argument is ".users".
    std::vector<long long> usersAt(std::int64_t from) {
        std::vector<long long> out;
        for (const auto& e : host.state().calls("SendChatText"))
            if (std::get<std::string>(e.args.at(0)) == ".users") out.push_back(e.seq);
        (void)from;
        return out;
    }
};

// Timeline: the poll fires on the 35th second, not the 34th. It sets reply mode 3 and shows
// "LOADING", leaves the history box untouched and refills the countdown to 35. The next line
// becomes the listing, stamped 09:05:36: the fixture's 09:05:00, plus the setup's second, plus 35.
TEST_F(ListingPoll, SendsUsersEveryPeriodAndTakesTheNextLineAsTheListing) {
    linkedAndAlone();
    rt.advance(34000);
    EXPECT_TRUE(chat().empty());
    rt.advance(1000);
    EXPECT_EQ(chat(), std::vector<std::string>{".users"});
    EXPECT_EQ(form6.PendingReplyMode, 3);
    EXPECT_EQ(form6.Frame5.caption(), "LOADING");
    EXPECT_EQ(form6.ReceivedText.text(), "History Box\r\n");
    EXPECT_EQ(form6.BeaconSeconds.text(), "35");
    raise("chat", {"CONF users: G4ABC"});
    EXPECT_EQ(form6.Text2.text(), "Updated 09:05:36\r\nCONF users: G4ABC\r\n");
    EXPECT_EQ(form6.Frame5.caption(), "Connected");
    rt.advance(35000);
    EXPECT_EQ(chat().size(), 2u);
}

// Editing BeaconPeriod copies the new value straight into BeaconSeconds and restarts the count
// there. Each later 50-second cycle reloads 50, not 35.
TEST_F(ListingPoll, APeriodOtherThanThirtyFiveReloadsItselfAndAnEditRestartsTheCount) {
    linkedAndAlone();
    rt.advance(10000);
    form6.BeaconPeriod.setText("50");
    EXPECT_EQ(form6.BeaconSeconds.text(), "50");
    rt.advance(49000);
    EXPECT_TRUE(chat().empty());
    rt.advance(1000);
    EXPECT_EQ(chat(), std::vector<std::string>{".users"});
    EXPECT_EQ(form6.BeaconSeconds.text(), "50");
    rt.advance(49000);
    EXPECT_EQ(chat().size(), 1u);
    rt.advance(1000);
    EXPECT_EQ(chat().size(), 2u);
}

// Text in TextTX freezes the countdown where it stood. After 10 of the 35 seconds had run, 26
// seconds of clear input are enough for it to send.
TEST_F(ListingPoll, TypingPausesTheCountdownWhichGoesOnFromWhereItStood) {
    linkedAndAlone();
    rt.advance(10000);
    const std::string stood = form6.BeaconSeconds.text();
    form6.TextTX.setText("typing");
    rt.advance(60000);
    EXPECT_EQ(form6.BeaconSeconds.text(), stood);
    EXPECT_TRUE(chat().empty());
    form6.TextTX.setText("");
    rt.advance(26000);
    EXPECT_EQ(chat(), std::vector<std::string>{".users"});
}

// A second linked station holds the poll. With Check2 off, clearing StopClock still holds it, and
// BeaconSeconds stays at 0. Ticking StopClock again sends within a second.
TEST_F(ListingPoll, HoldsWhileAnotherStationIsConnectedOrRefreshIsOff) {
    linkedAndAlone();
    link("G4ABC");
    rt.advance(100000);
    EXPECT_TRUE(chat().empty());
    form6.Check2.setValue(0);
    form6.StopClock.setValue(0);
    form6.BeaconSeconds.setText("0");
    rt.advance(100000);
    EXPECT_TRUE(chat().empty());
    EXPECT_EQ(form6.BeaconSeconds.text(), "0");
    form6.StopClock.setValue(1);
    rt.advance(1000);
    EXPECT_EQ(chat(), std::vector<std::string>{".users"});
}

// Not the number of stations (that hold is off here) but the lost link holds the poll.
TEST_F(ListingPoll, HoldsWhileNoConferenceIsLinked) {
    linkedAndAlone();
    form6.Check2.setValue(0);
    // runPending delivers the queued Disconnected event before time moves on.
    host.raiseEvent({"Disconnected", {std::string("CONFERENCIA 1")}});
    rt.runPending();
    rt.advance(100000);
    EXPECT_TRUE(chat().empty());
}

// With Check4 ticked, Command9 first sends the admin logon and logs it with a timestamp in the
// history box. About a second later it polls ".users" without touching what sits in TextTX. No
// further send follows within the next five seconds. With Check4 clear, Command9 sends only
// ".users".
TEST_F(ListingPoll, ListUsersWithPasswordLogsOnThenPollsAndKeepsWhatTheOperatorTyped) {
    start();
    form6.Check4.setValue(1);
    form6.Command9.click();
    EXPECT_EQ(chat(), std::vector<std::string>{".admin GateWardenKey"});
    EXPECT_EQ(form6.ReceivedText.text(), "History Box\r\n(09:05) N0CALL-L>.admin GateWardenKey\r\n");
    form6.TextTX.setText("half typed");
    rt.advance(1000);
    EXPECT_EQ(chat(), (std::vector<std::string>{".admin GateWardenKey", ".users"}));
    EXPECT_EQ(form6.TextTX.text(), "half typed");
    EXPECT_EQ(form6.PendingReplyMode, 3);
    rt.advance(5000);
    EXPECT_EQ(chat().size(), 2u);
    form6.Check4.setValue(0);
    form6.Command9.click();
    EXPECT_EQ(chat().back(), ".users");
}

// Expected texts of the auto-mute bot. notice() fills in the limit in minutes.
class AutoMute : public ConferenceTest {
public:
    const std::string kWarning = " >> WARNING << 60 seconds to Auto Mute from the Conference ";
    std::string notice(const std::string& minutes) {
        return "** Auto Mute ** Has been sent to the station or stations exceeding the conference key down limit of " +
               minutes + " minutes without a break. Disconnect and reconnect to remove the Mute. << Admin Bot >>";
    }
    // Raises the RX event and runs whatever it queued, so the PTT captions and the countdown see
    // the change at once.
    void receive(bool on) { host.raiseEvent({"RX", {on}}), rt.runPending(); }
};

// With the default period the warning goes out at 540 s and the mute and notice at 600 s. The
// countdown then refills to 600. With Check1 clear, the notice carries no timestamp.
TEST_F(AutoMute, WarnsAtNineMinutesAndMutesAtTenThenStartsAgain) {
    start();
    form6.Check1.setValue(0);
    receive(true);
    EXPECT_EQ(form6.PTT.caption(), "IP TX ON");
    EXPECT_EQ(form6.PTT1.foreColour(), kRed);
    rt.advance(539000);
    EXPECT_TRUE(chat().empty());
    rt.advance(1000);
    EXPECT_EQ(chat(), std::vector<std::string>{kWarning});
    rt.advance(60000);
    EXPECT_EQ(chat(), (std::vector<std::string>{kWarning, ".mute .", notice("10")}));
    EXPECT_EQ(form6.BeaconSeconds2.text(), "600");
    receive(false);
    EXPECT_EQ(form6.PTT2.caption(), "IP TX OFF");
    EXPECT_EQ(form6.PTT2.foreColour(), Colour{0x8000});
}

// With a one-minute period no warning is sent. A break in reception refills the countdown to 60,
// so 30 s before the break do not count towards the mute. With Check1 at its default the notice is
// timestamped, and what the operator typed is kept.
TEST_F(AutoMute, OneMinuteMutesWithoutWarningAndABreakRefills) {
    start();
    form6.BeaconPeriod2.setText("1");
    form6.TextTX.setText("operator typing");
    receive(true);
    rt.advance(30000);
    receive(false);
    rt.advance(10);
    EXPECT_EQ(form6.BeaconSeconds2.text(), "60");
    receive(true);
    rt.advance(59000);
    EXPECT_TRUE(chat().empty());
    rt.advance(1000);
    EXPECT_EQ(chat(), (std::vector<std::string>{".mute .", "(09:06) " + notice("1")}));
    EXPECT_EQ(form6.TextTX.text(), "operator typing");
}

// With Check3 clear, ten minutes of reception neither move BeaconSeconds2 nor send anything.
TEST_F(AutoMute, UntickedItNeitherCountsNorSends) {
    start();
    form6.Check3.setValue(0);
    form6.BeaconPeriod2.setText("1");
    rt.advance(10);
    receive(true);
    rt.advance(700000);
    EXPECT_TRUE(chat().empty());
    EXPECT_EQ(form6.BeaconSeconds2.text(), "60");
}

// "0" is rewritten to "1" within a second and an empty box is rewritten at once. The count then
// stays stopped until the next edit. After the edit to "2", 120 s of reception give three sends:
// warning, mute and notice.
TEST_F(AutoMute, PeriodBoxRefillsZeroAndEmpty) {
    start();
    form6.BeaconPeriod2.setText("0");
    rt.advance(1000);
    EXPECT_EQ(form6.BeaconPeriod2.text(), "1");
    form6.BeaconPeriod2.setText("");
    EXPECT_EQ(form6.BeaconPeriod2.text(), "1");
    receive(true);
    rt.advance(120000);
    // The countdown stays stopped until the box is changed again.
    EXPECT_TRUE(chat().empty());
    form6.BeaconPeriod2.setText("2");
    rt.advance(120000);
    EXPECT_EQ(chat().size(), 3u);
}

// A period of no minutes in any form, typed or stored, is one minute as "0" is: one mute after a
// minute of reception, not one every second.
struct NoMinutes {
    const char* name;
    const char* stored;
    const char* typed;
};

class AutoMutePeriod : public AutoMute, public ::testing::WithParamInterface<NoMinutes> {};

TEST_P(AutoMutePeriod, OfNoMinutesInAnyFormIsOneMinute) {
    // CHECK1=0 keeps the notice unstamped, so it can be compared with notice("1") as it stands.
    writeIni("castrel.ini", std::string("BEACONPERIOD2=") + GetParam().stored + "\nCHECK1=0\n");
    start();
    if (GetParam().typed) {
        form6.BeaconPeriod2.type(GetParam().typed);
        rt.advance(1000);
        EXPECT_EQ(form6.BeaconPeriod2.text(), "1");
    }
    // A stored period meets reception from the start, before the bot's first tick.
    receive(true);
    rt.advance(59000);
    EXPECT_EQ(form6.BeaconPeriod2.text(), "1");
    EXPECT_TRUE(chat().empty()) << ::testing::PrintToString(chat());
    // By 65 s the one-minute mute must have gone out; the extra seconds allow for the bot's tick.
    rt.advance(6000);
    EXPECT_EQ(chat(), (std::vector<std::string>{".mute .", notice("1")}));
}

// Each case is named after its NoMinutes::name.
INSTANTIATE_TEST_SUITE_P(Conference, AutoMutePeriod,
                         ::testing::Values(NoMinutes{"Typed0", "10", "0"}, NoMinutes{"Typed00", "10", "00"},
                                           NoMinutes{"StoredText", "abc", nullptr},
                                           NoMinutes{"StoredNegative", "-5", nullptr},
                                           NoMinutes{"Stored000", "000", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
