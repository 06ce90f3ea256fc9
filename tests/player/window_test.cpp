// Remote play by DTMF, the chat reply, EchoLink closing, the window's buttons, start-up and settings.

#include "player_fixture.h"

namespace tarnwick::test {
namespace {

// A code raised by DTMF plays its slot as a remote play: even with CHECK3 and CHECK4 ticked, no
// start digits go out before the file and no end digits after it, so the only keying events are
// the PTT going on and, once the 125.7 s file ends, off again.
TEST_F(PlayerTest, DtmfCodePlaysItsSlotWithoutStartOrEndDigits) {
    writeIni("CHECK3=1\nCHECK4=1\n");
    start();
    raise("dtmf", {"AA"});
    EXPECT_EQ(player->PlayBox, 3);
    EXPECT_EQ(only({"SendDTMF", "render", "SetPTT"}), (Events{"render News1.mp3", "SetPTT true"}));
    rt.advance(127'000);
    EXPECT_EQ(only({"SendDTMF", "SetPTT"}), (Events{"SetPTT true", "SetPTT false"}));
}

// box is the code typed into DTMFInfo2, reported is the string the host reports, and plays says
// whether Audio File 2 should go on air.
struct CodeCase {
    const char* box;
    const char* reported;
    bool plays;
};

class DtmfMatchTest : public PlayerTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(DtmfMatchTest, WholeStringExactMatchOnly) {
    start();
    player->DTMFInfo2.setText(GetParam().box);
    // The event goes straight through the hub, so the play it starts only reaches the log once
    // runPending drains the loop.
    hub.raise(HostEvent{"DTMFString", {std::string(GetParam().reported)}});
    rt.runPending();  // the file goes on air from the loop
    EXPECT_EQ(count("render News2.mp3"), GetParam().plays ? 1 : 0);
}

// The cases show that a match is case-sensitive, that a trailing blank in the box is not trimmed,
// that a prefix is not enough, and that an empty box never matches, not even an empty report.
INSTANTIATE_TEST_SUITE_P(Codes, DtmfMatchTest,
                         ::testing::Values(CodeCase{"BB", "BB", true}, CodeCase{"bb", "BB", false},
                                           CodeCase{"BB ", "BB", false}, CodeCase{"B", "BB", false},
                                           CodeCase{"", "", false}));

// Settings written by hand on Windows: blanks and quotes around a stored value are not part of it.
TEST_F(PlayerTest, CodesAndPathsStoredWithBlanksAndQuotesAreUsedAsWindowsReadsThem) {
    // A folder name with a space checks that the quoted path is kept whole once its quotes are
    // removed.
    std::filesystem::create_directories(dir + "/drives/c/My News");
    std::ofstream(dir + "/drives/c/My News/Late.mp3") << "audio";
    durations["Late.mp3"] = 10;
    // Mixed-case key names, blanks around '=', single quotes, a tab, double quotes and trailing
    // blanks all appear, so DTMFInfo3 reads as 77 and selects Audio File 1, whose path becomes
    // Late.mp3.
    writeIni("DTMFInfo3 = '77' \nTEXT4 =\t\"C:\\My News\\Late.mp3\"\nDTMFINFO2=BB  \n");
    start();
    EXPECT_EQ(player->Text4.text(), "C:\\My News\\Late.mp3");
    raise("dtmf", {"77"});
    raise("dtmf", {"BB"});
    // The renders follow the order in which the codes arrived.
    EXPECT_EQ(only({"render"}), (Events{"render Late.mp3", "render News2.mp3"}));
}

// With the DTMF tool's Check1 cleared, a matching code produces no event of any kind.
TEST_F(PlayerTest, DtmfIgnoredWhileDtmfUseIsOff) {
    start();
    dtmf.Check1.setValue(0);
    raise("dtmf", {"AA"});
    EXPECT_EQ(events, Events{});
}

// File-player rows 41 and 60 both carry code 7; each acts in row order, PlayBox is left at the
// last row, and speech.flag3 is cleared.
TEST_F(PlayerTest, FilePlayerCodeDisarmsTheEndOfNewsAndEveryMatchingRowActs) {
    writeIni("TEXT21=7\nTEXT41=C:\\Beacon.wav\nTEXT40=7\nTEXT20=C:\\News2.mp3\n");
    start();
    speech.flag3 = 1;
    raise("dtmf", {"7"});
    EXPECT_EQ(speech.flag3, 0);
    EXPECT_EQ(only({"render"}), (Events{"render Beacon.wav", "render News2.mp3"}));
    EXPECT_EQ(player->PlayBox, 60);
}

TEST_F(PlayerTest, VersionReplyToChat) {
    start();
    // Only a message that contains "/ver/" in lower case gets the reply, so exactly one
    // SendChatText follows, and its text holds two blanks before the version.
    raise("chat", {"hello /ver/ there"});
    raise("chat", {"/VER/"});
    raise("chat", {"/ver"});
    EXPECT_EQ(only({"SendChatText"}), Events{"SendChatText Tarnwick  v7.2"});
}

// The CW identity is held back while a carrier is reported and while the speech tool's Check1 is
// ticked; it goes out only once both are clear.
TEST_F(PlayerTest, SendIdSendsNothingUnderACarrierOrWithAnnouncementsDisabled) {
    writeIni("CWCALLSIGN=N0CALL\n");
    start();
    raise("carrier", {"1"});
    player->SendCW.click();
    raise("carrier", {"0"});
    speech.Check1.setValue(1);
    player->SendCW.click();
    EXPECT_EQ(only({"SendCWText"}), Events{});
    speech.Check1.setValue(0);
    player->SendCW.click();
    EXPECT_EQ(only({"SendCWText"}), Events{"SendCWText 0 N0CALL"});
}

TEST_F(PlayerTest, ClosingUnkeysAndDropsDtrBeforeTheProcessEnds) {
    start();
    player->Command1.click();
    events.clear();
    // A host close unkeys and drops DTR even while a file is on air, then ends the process.
    raise("closing");
    EXPECT_EQ(only({"SetPTT", "SetDTR"}), (Events{"SetPTT false", "SetDTR false"}));
    EXPECT_TRUE(rt.processEnded());
}

TEST_F(PlayerTest, QuitPromptNoKeepsEverythingYesUnkeysAndEnds) {
    start();
    player->Command1.click();
    events.clear();
    rt.answers = {MsgAnswer::No};
    // onCloseRequest returns false on No and leaves the transmission keyed.
    EXPECT_FALSE(player->onCloseRequest());
    ASSERT_EQ(rt.boxes.size(), 1u);
    EXPECT_EQ(rt.boxes[0].title, "Exit Program");
    EXPECT_EQ(rt.boxes[0].text, "Quit - Remember to save your settings - Are You Sure ? ");
    EXPECT_EQ(rt.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(rt.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(events, Events{});
    EXPECT_FALSE(rt.processEnded());

    // On Yes the file on air is unkeyed, busy is cleared and the player is released, in that
    // order.
    rt.answers = {MsgAnswer::Yes};
    player->onCloseRequest();
    // The program's exit path stops the file on air too.
    EXPECT_EQ(events, (Events{"SetPTT false", "SetBusy false", "release"}));
    EXPECT_EQ(player->PTT.caption(), "PTT OFF");
    EXPECT_TRUE(rt.processEnded());
}

TEST_F(PlayerTest, StartUpCaptionUnkeysAndFillsDefaults) {
    start();
    EXPECT_EQ(player->windowCaption(), "Tarnwick    N0CALL-L   v7.2.1     News & Beacon Audio File Player");
    std::vector<std::string> ops;
    // Only this link's named operations are kept, so start-up must greet the host, ask for the
    // callsign, then unkey and drop DTR.
    for (const auto& e : host.state().log())
        if (e.link == "Form1" && !e.op.empty()) ops.push_back(e.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"Hello", "GetCallsign", "SetPTT", "SetDTR"}));
    EXPECT_EQ(player->Text4.text(), "C:\\News1.mp3");
    EXPECT_EQ(player->Text8.text(), "C:\\News4.mp3");
    EXPECT_EQ(player->DTMFInfo.text(), "CC");
    EXPECT_EQ(player->Hour3.text(), "24");
    EXPECT_EQ(player->CWCallsign.text(), " ");
    EXPECT_EQ(player->SayEndOfFileCheck.value(), 1);
    EXPECT_EQ(player->BeaconSeconds1.text(), "900");
    EXPECT_EQ(player->BeaconSeconds8.text(), "3000");
    EXPECT_EQ(player->Label18.text(), "50");
    EXPECT_EQ(player->V1.value(), 0);
    EXPECT_EQ(player->VolSet.text(), "0");
    EXPECT_EQ(player->left(), 300);
    // Filling the break boxes starts neither the supervisor nor the break timer: nothing is keyed.
    EXPECT_FALSE(player->Beacon8.enabled());
    EXPECT_FALSE(player->Timer3.enabled());
    // Three seconds with no events show that no timer was started during start-up.
    rt.advance(3'000);
    EXPECT_EQ(events, Events{});
}

TEST_F(PlayerTest, SaveWritesAll123KeysAndLoadsThemBack) {
    // GROUPCALL1 is lower case here to show it is stored in upper case but displayed as read until
    // the next start.
    writeIni("GROUPCALL1=w1aw\nTEXT4=C:\\Other.mp3\nSUN2=1\nHOUR2b=07\nVOLSET4=-1404\nTEXT57=C:\\x.wav\n"
             "TEXT18=C:\\y.wav\nTEXT40=99\nLEFT=1200\n");
    start();
    EXPECT_EQ(player->GroupCall1.text(), "w1aw");  // shown as stored
    EXPECT_EQ(player->V4.value(), -1404);
    ASSERT_TRUE(player->SaveData());
    std::string ini = readIni();
    int keys = 0;
    // Each written key has one '=', which gives a count of 123 because none of the values written
    // here contains '='.
    for (char c : ini) keys += c == '=';
    EXPECT_EQ(keys, 123);
    // HOUR2b keeps its mixed-case key name, and CWCALLSIGN keeps its single blank.
    for (const char* line : {"GROUPCALL1=W1AW\n", "DTMFINFO3=AA\n", "DTMFINFO=CC\n", "HOUR2b=07\n", "SUN2=1\n",
                             "VOLSET4=-1404\n", "TEXT18=C:\\y.wav\n", "TEXT40=99\n", "LEFT=1200\n", "TOP=300\n",
                             "SAYENDOFFILECHECK=1\n", "CWCALLSIGN= \n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    // These checks fix the key order: SAYENDOFFILECHECK before CHECK5, and TEXT20 before TOP.
    EXPECT_LT(ini.find("\nSAYENDOFFILECHECK="), ini.find("\nCHECK5="));
    EXPECT_LT(ini.find("\nTEXT20="), ini.find("\nTOP="));

    // Dropping the player and starting again reads back the file that SaveData just wrote.
    player.reset();
    events.clear();
    start();
    EXPECT_EQ(player->GroupCall1.text(), "W1AW");
    EXPECT_EQ(player->Text4.text(), "C:\\Other.mp3");
    EXPECT_EQ(player->Sun2.value(), 1);
    EXPECT_EQ(player->filePlayerPath(57).text(), "C:\\x.wav");
    EXPECT_EQ(player->filePlayerPath(58).text(), "C:\\y.wav");
    EXPECT_EQ(player->filePlayerCode(60).text(), "99");
}

// Play buttons run backwards against their slots (41 is Command40, 50 is Command31, 51 is
// Command50, 60 is Command41), while file buttons run forwards from Command51; slot 58 takes its
// path from Text18 and slot 41 takes its code from Text21.
TEST_F(PlayerTest, FilePlayerButtonsAreNumberedAgainstTheSlots) {
    start();
    EXPECT_EQ(player->filePlayerPlay(50).name(), "Command31");
    EXPECT_EQ(player->filePlayerPlay(41).name(), "Command40");
    EXPECT_EQ(player->filePlayerPlay(60).name(), "Command41");
    EXPECT_EQ(player->filePlayerPlay(51).name(), "Command50");
    EXPECT_EQ(player->filePlayerFile(41).name(), "Command51");
    EXPECT_EQ(player->filePlayerFile(58).name(), "Command68");
    EXPECT_EQ(player->filePlayerPath(58).name(), "Text18");
    EXPECT_EQ(player->filePlayerCode(41).name(), "Text21");
}

// A file-player play sends the start digits when CHECK3 is ticked, owes end digits (EndDTMF 1) and
// clears speech.flag3.
TEST_F(PlayerTest, FilePlayerPlaySendsStartDigitsAndDisarmsTheEndOfNews) {
    writeIni("CHECK3=1\nTEXT45=C:\\Beacon.wav\n");
    start();
    speech.flag3 = 1;
    player->filePlayerPlay(45).click();
    EXPECT_EQ(speech.flag3, 0);
    EXPECT_EQ(player->EndDTMF, 1);
    EXPECT_EQ(only({"SendDTMF", "render"}), (Events{"SendDTMF 1234", "render Beacon.wav"}));
}

// A chosen file is loaded and its 30 s length shown, but nothing is keyed; a cancelled dialog
// keeps the old path and shows the error box.
TEST_F(PlayerTest, FileButtonLoadsTheChosenFileOrKeepsThePathOnCancel) {
    start();
    dialogAnswer = dir + "/drives/c/News3.mp3";
    player->Command3.click();
    EXPECT_EQ(player->Text4.text(), dialogAnswer);
    EXPECT_EQ(player->Text3.text(), "00:00:30");
    EXPECT_EQ(only({"render", "SetPTT"}), Events{"render News3.mp3"});

    dialogAnswer.clear();
    player->Command6.click();
    EXPECT_EQ(player->Text5.text(), "C:\\News2.mp3");
    ASSERT_EQ(rt.boxes.size(), 1u);
    EXPECT_EQ(rt.boxes[0].text, "Please select a file");
}

// After the 125.7 s file the bar sits at 125; loading a 20 s file lowers the maximum to 20 and
// resets the bar to 0, and that clamp must not send a seek.
TEST_F(PlayerTest, LoadingAShorterFileAfterALongerOneDoesNotSeekIt) {
    start();
    player->Command1.click();  // 125.7 s; the seek bar follows it to the end
    rt.advance(127'000);
    ASSERT_EQ(player->H1.value(), 125);  // where the end was seen
    events.clear();
    dialogAnswer = dir + "/drives/c/News4.mp3";  // 20 s: its new maximum pulls the bar down
    player->Command6.click();
    EXPECT_EQ(only({"render", "position"}), Events{"render News4.mp3"});
    EXPECT_EQ(player->Text3.text(), "00:00:20");
    EXPECT_EQ(player->Text2.text(), "00:00:00");
    EXPECT_EQ(player->H1.max(), 20);
    EXPECT_EQ(player->H1.value(), 0);
}

// setValue stands for an arrow or a track click, and scroll stands for a thumb drag; only the drag
// issues a position.
TEST_F(PlayerTest, OnlyDraggingTheSeekBarSeeks) {
    start();
    player->Command1.click();  // 125.7 s, playing
    rt.advance(2'000);
    events.clear();
    player->H1.setValue(60);  // an arrow or a track click: the bar moves, the file does not
    EXPECT_EQ(only({"position"}), Events{});
    // Within 20 ms the display update puts the bar back to the playing time, which is 2 s.
    rt.advance(20);
    EXPECT_EQ(player->H1.value(), 2) << "the next display update puts the bar back";
    player->H1.scroll(90);  // the thumb dragged
    EXPECT_EQ(only({"position"}), Events{"position 90"});
    rt.advance(20);
    EXPECT_EQ(player->H1.value(), 90);
}

TEST_F(PlayerTest, ADraggedVolumeThumbIsAChangeWhenReleased) {
    start();
    player->Command1.click();  // Audio File 1 playing
    events.clear();
    // While the thumb is dragged, neither the preset box nor the volume changes; the release
    // commits both at once.
    player->V4.scroll(-1200);  // dragging: the bar follows, nothing else yet
    EXPECT_EQ(player->VolSet4.text(), "0");
    EXPECT_EQ(only({"volume"}), Events{});
    player->V4.endScroll();  // released: the preset box and the playing file take the level
    EXPECT_EQ(player->VolSet4.text(), "-1200");
    EXPECT_EQ(only({"volume"}), Events{"volume -1200"});
    // V1 and V2 move by 50 and 500, while V3 and V4 move by 50 and 1.
    const int steps[4][2] = {{50, 500}, {50, 500}, {50, 1}, {50, 1}};
    const ScrollBar* bars[4] = {&player->V1, &player->V2, &player->V3, &player->V4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bars[i]->smallChange(), steps[i][0]) << bars[i]->name();
        EXPECT_EQ(bars[i]->largeChange(), steps[i][1]) << bars[i]->name();
    }
}

// Choosing a file while one is on air only writes the new path; the length shown stays the 60 s of
// the file that is playing.
TEST_F(PlayerTest, FileButtonDuringATransmissionOnlyWritesThePath) {
    start();
    player->Command7.click();
    dialogAnswer = dir + "/drives/c/News3.mp3";
    player->Command3.click();
    EXPECT_EQ(player->Text4.text(), dialogAnswer);
    EXPECT_EQ(only({"render"}), Events{"render News2.mp3"});
    EXPECT_EQ(player->Text3.text(), "00:01:00");
}

// An empty path opens the dialog once, then plays the chosen file and keys.
TEST_F(PlayerTest, PlayWithAnEmptyPathAsksForAFile) {
    writeIni("TEXT5=\n");
    start();
    dialogAnswer = dir + "/drives/c/News3.mp3";
    player->Command7.click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(player->Text5.text(), dialogAnswer);
    EXPECT_EQ(count("SetPTT true"), 1);
}

// Command20 refills an empty Text8 with its default path, Command29 logs "kellow", Command16 shows
// the downloader and Command5 hides the player.
TEST_F(PlayerTest, SmallButtons) {
    start();
    player->Text8.setText("");
    player->Command20.click();
    EXPECT_EQ(player->Text8.text(), "C:\\News4.mp3");
    player->Command29.click();
    EXPECT_EQ(events, Events{"kellow"});
    player->Command16.click();
    EXPECT_TRUE(downloader.isVisible());
    player->show();
    player->Command5.click();
    EXPECT_FALSE(player->isVisible());
}

// FormatTime drops fractions and treats negative times as zero; 86400 s shows as 24:00:00, and
// anything past 24:59:59, such as 90000 s, which would be 25:00:00, is held at 24:59:59.
TEST(FormatTime, Texts) {
    const std::pair<double, const char*> cases[] = {
        {-5, "00:00:00"},      {0, "00:00:00"},      {0.999, "00:00:00"},   {1, "00:00:01"},
        {59.999, "00:00:59"},  {61.5, "00:01:01"},   {125.7, "00:02:05"},   {3599, "00:59:59"},
        {3600, "01:00:00"},    {3725, "01:02:05"},   {86399, "23:59:59"},   {86400, "24:00:00"},
        {90000, "24:59:59"},   {1e6, "24:59:59"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(FormatTime(seconds), text) << seconds;
}

}  // namespace
}  // namespace tarnwick::test
