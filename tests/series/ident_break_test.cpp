// The series player's CW ident countdown, its "Send ID" button and the timed transmit breaks.

#include "series/series_fixture.h"

namespace tarnwick::test {
namespace {

struct IdentCase {
    const char* name;
    bool carrierAtFirst;
    bool announcementsDisabled;
    int sentAtFirst;
};

class IdentCountdown : public SeriesTest, public ::testing::WithParamInterface<IdentCase> {};

// The ident falls due one full period after the start, and BeaconSeconds7 shows that period as 900
// seconds. The two advances land 100 ms before and 100 ms after that moment, so the first count
// shows only whether that one ident was sent.
TEST_P(IdentCountdown, SendsEveryPeriodUnlessACarrierOrTheMuteHoldsItBack) {
    const IdentCase& c = GetParam();
    // No BEACONPERIOD7 is written, so the period is whatever the player uses without it; the check
    // below shows it as 900 seconds.
    writeIni("CWCALLSIGN=N0CALL\nSTOPCLOCK7=1\n");
    // Check1 on the speech window stays ticked for the whole test, so in that case the second
    // period is held back too.
    speech.Check1.setValue(c.announcementsDisabled ? 1 : 0);
    start();
    quietIdle();
    if (c.carrierAtFirst) raise("carrier", {"1"});
    rt.advance(899900);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), 0);
    rt.advance(200);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), c.sentAtFirst);
    // A skipped ident is not made up: the next one comes a full period later.
    EXPECT_EQ(series->BeaconSeconds7.text(), "900");
    // With the carrier dropped, another whole period adds one ident in the Clear and Carrier cases
    // and none while Check1 stays ticked.
    raise("carrier", {"0"});
    rt.advance(900000);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), c.sentAtFirst + (c.announcementsDisabled ? 0 : 1));
}

// Clear sends at the first due moment; Carrier and AnnouncementsDisabled each hold that ident
// back.
INSTANTIATE_TEST_SUITE_P(Series, IdentCountdown,
                         ::testing::Values(IdentCase{"Clear", false, false, 1}, IdentCase{"Carrier", true, false, 0},
                                           IdentCase{"AnnouncementsDisabled", false, true, 0}),
                         [](const ::testing::TestParamInfo<IdentCase>& info) { return std::string(info.param.name); });

// CHECK1=1 with a one-minute period: after 120 s with nothing keyed, the countdown still reads 60.
// It only starts to count once another link on the hub keys PTT, and 60.1 s later one ident has
// gone out.
TEST_F(SeriesTest, OnlyWhenFileTxingCountsTheIdentOnlyWhileOnAir) {
    writeIni("CWCALLSIGN=N0CALL\nSTOPCLOCK7=1\nCHECK1=1\nBEACONPERIOD7=1\n");
    start();
    quietIdle();
    rt.advance(120000);
    EXPECT_EQ(series->BeaconSeconds7.text(), "60");
    HostLink other(hub, "Form1");
    other.SetPTT(true);
    rt.advance(60100);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), 1);
}

// A typed 0 shows 0 seconds at once. Within the next second the player rewrites the period as 1
// and counts a second off its 60, leaving 59.
TEST_F(SeriesTest, IdentPeriodZeroBecomesOneAndAnEmptiedPeriodStopsTheCountdown) {
    writeIni("STOPCLOCK7=1\n");
    start();
    series->BeaconPeriod7.type("0");
    EXPECT_EQ(series->BeaconSeconds7.text(), "0");
    rt.advance(1050);
    EXPECT_EQ(series->BeaconPeriod7.text(), "1");
    EXPECT_EQ(series->BeaconSeconds7.text(), "59");

    // An empty box is read as 0, and it stops Beacon7 rather than being raised to 1. No ident goes
    // out afterwards, with no callsign set in the ini.
    series->BeaconPeriod7.type("");
    EXPECT_EQ(series->BeaconPeriod7.text(), "0");
    EXPECT_EQ(series->BeaconSeconds7.text(), "0");
    EXPECT_FALSE(series->Beacon7.enabled());
    rt.advance(5000);
    EXPECT_EQ(series->BeaconPeriod7.text(), "0");
    EXPECT_EQ(count("SendCWText 0 No Call"), 0);
}

// An empty CWCALLSIGN becomes a single space, and the button sends that space even though a
// carrier is up and Check1 is ticked.
TEST_F(SeriesTest, SendIdSendsAtOnceWhateverTheCarrierAndTheMute) {
    writeIni("CWCALLSIGN=\n");
    start();
    raise("carrier", {"1"});
    speech.Check1.setValue(1);
    events.clear();
    series->SendCW.click();
    EXPECT_EQ(series->CWCallsign.text(), " ");
    EXPECT_EQ(events, Events{"SendCWText 0  "});
}

// ---- Transmit breaks ----

const char* const kBreaks = "TXTFILE=C:\\Long.mp3\nSTOPCLOCK8=1\nBEACONPERIOD8=0.5\nTEXT6=100\n";

// The break period is 0.5 minutes, so the count runs 30 s; TEXT6=100 is the number of Timer3 ticks
// a break lasts. The file is 70 s long, long enough for two breaks.
TEST_F(SeriesTest, BreaksUnkeyAndPauseAfterEachPeriodOfTransmissionThenCarryOn) {
    addFile("Long.mp3", 70);
    writeIni(kBreaks);
    start();
    series->Command3.click();
    rt.advance(29900);
    EXPECT_TRUE(only({"stop"}).empty());
    rt.advance(200);
    // At 30.1 s the player stops the file before it unkeys, and it reloads the countdown to 30 for
    // the next period.
    EXPECT_EQ(only({"stop", "run", "SetPTT"}), (Events{"SetPTT true", "run", "stop", "SetPTT false"}));
    EXPECT_EQ(series->PTT.caption(), "PTT OFF");
    EXPECT_EQ(series->BeaconSeconds8.text(), "30");
    EXPECT_TRUE(series->Timer3.enabled());
    // A hundred ticks of the break timer, a second on this platform.
    rt.advance(800);
    // 800 ms into the break it has not ended yet; by 1100 ms the file runs again and PTT is keyed.
    EXPECT_EQ(count("SetPTT true"), 1);
    rt.advance(300);
    EXPECT_EQ(only({"stop", "run", "SetPTT"}),
              (Events{"SetPTT true", "run", "stop", "SetPTT false", "run", "SetPTT true"}));
    EXPECT_EQ(series->PTT.caption(), "PTT ON");
    EXPECT_EQ(series->Label18.text(), "100");
    // The play position stood still during the break.
    EXPECT_EQ(series->Text2.text(), "00:00:30");
    // A second break, then the end of the file stops the countdown and reloads it.
    rt.advance(45000);
    // Breaks at 30 s and 60 s of play make two stops. The file then ends at 70 s, and the
    // countdown is left stopped and reloaded.
    EXPECT_EQ(count("stop"), 2);
    EXPECT_FALSE(host.state().ptt());
    EXPECT_FALSE(series->Beacon8.enabled());
    EXPECT_EQ(series->BeaconSeconds8.text(), "30");
}

// A break that starts as the file's whole seconds run out: the file has ended during the break, and
// the break's end keys nothing again.
TEST_F(SeriesTest, AFileThatEndsDuringABreakIsNotKeyedAgain) {
    addFile("Edge.mp3", 30.5);
    writeIni("TXTFILE=C:\\Edge.mp3\nSTOPCLOCK8=1\nBEACONPERIOD8=0.5\nTEXT6=100\n");
    start();
    series->Command3.click();
    rt.advance(30100);
    ASSERT_TRUE(series->Timer3.enabled()) << "the break has started";
    // Three seconds is well past the end of a 100-tick break, yet PTT was keyed only the once.
    rt.advance(3000);
    EXPECT_EQ(count("SetPTT true"), 1);
    EXPECT_FALSE(host.state().ptt());
    EXPECT_EQ(series->PTT.caption(), "PTT OFF");
}

// Command2 during a break stops both timers and reloads both counts, 30 seconds and 100 ticks,
// without keying again.
TEST_F(SeriesTest, StopDuringABreakKeepsTheFileOffAir) {
    addFile("Long.mp3", 70);
    writeIni(kBreaks);
    start();
    series->Command3.click();
    rt.advance(30200);
    ASSERT_TRUE(series->Timer3.enabled());
    series->Command2.click();
    events.clear();
    rt.advance(5000);
    EXPECT_EQ(count("SetPTT true"), 0);
    EXPECT_EQ(count("run"), 0);
    EXPECT_FALSE(series->Beacon8.enabled());
    EXPECT_FALSE(series->Timer3.enabled());
    EXPECT_EQ(series->BeaconSeconds8.text(), "30");
    EXPECT_EQ(series->Label18.text(), "100");
}

// Each row gives the period and the length as typed into the ini. msToBreak is the time from the
// start of play until the first stop, and msOfBreak is how long the break takes before PTT is
// keyed again.
struct BreakCountCase {
    const char* name;
    const char* period;
    const char* length;
    int msToBreak;  // after the key-up
    int msOfBreak;
};

class BreakCounts : public SeriesTest, public ::testing::WithParamInterface<BreakCountCase> {};

// Every count ends: fractional periods still start their break, a length of 0 ends at once.
TEST_P(BreakCounts, StartAndEndTheirBreak) {
    const BreakCountCase& c = GetParam();
    addFile("Long.mp3", 600);
    writeIni(std::string("TXTFILE=C:\\Long.mp3\nSTOPCLOCK8=1\nBEACONPERIOD8=") + c.period + "\nTEXT6=" + c.length + "\n");
    start();
    series->Command3.click();
    // Fifty milliseconds of margin past the expected first break.
    rt.advance(c.msToBreak + 50);
    ASSERT_EQ(count("stop"), 1);
    rt.advance(c.msOfBreak);
    EXPECT_EQ(count("SetPTT true"), 2);
}

// A period of 0.01 still breaks within a second, and 2.5 minutes breaks at 150000 ms. A period of
// 0 counts a full minute, and a length of 0 or an empty length ends the break within 10 ms.
INSTANTIATE_TEST_SUITE_P(Series, BreakCounts,
                         ::testing::Values(BreakCountCase{"FractionalSeconds", "0.01", "100", 1000, 1000},
                                           BreakCountCase{"DefaultPeriod", "2.5", "100", 150000, 1000},
                                           BreakCountCase{"ZeroLength", "1", "0", 60000, 10},
                                           BreakCountCase{"ZeroPeriodIsOneMinute", "0", "100", 60000, 1000},
                                           BreakCountCase{"EmptiedLength", "1", "", 60000, 10}),
                         [](const ::testing::TestParamInfo<BreakCountCase>& info) {
                             return std::string(info.param.name);
                         });

// Unticking StopClock8 leaves Timer3 enabled but keeps the break from ending. Once it is ticked
// again, the break finishes within 1.1 s.
TEST_F(SeriesTest, UseUntickedDuringABreakHoldsTheBreakUntilTickedAgain) {
    addFile("Long.mp3", 600);
    writeIni(kBreaks);
    start();
    series->Command3.click();
    rt.advance(30200);
    series->StopClock8.setValue(0);
    rt.advance(5000);
    EXPECT_EQ(count("SetPTT true"), 1);
    EXPECT_TRUE(series->Timer3.enabled());
    series->StopClock8.setValue(1);
    rt.advance(1100);
    EXPECT_EQ(count("SetPTT true"), 2);
}

// While nothing plays, an edit only updates what is shown: 3 minutes appears as 180 seconds.
// Typing during play restarts a one-minute count from the moment of the edit, not from the start
// of play.
TEST_F(SeriesTest, EditingTheBreakBoxesStartsNothingButRestartsARunningCountdown) {
    addFile("Long.mp3", 600);
    writeIni(kBreaks);
    start();
    series->BeaconPeriod8.type("3");
    series->Text6.type("50");
    EXPECT_FALSE(series->Beacon8.enabled());
    EXPECT_FALSE(series->Timer3.enabled());
    EXPECT_EQ(series->BeaconSeconds8.text(), "180");
    EXPECT_EQ(series->Label18.text(), "50");

    series->Command3.click();
    rt.advance(100000);
    series->BeaconPeriod8.type("1");
    rt.advance(59900);
    EXPECT_EQ(count("stop"), 0);
    rt.advance(200);
    EXPECT_EQ(count("stop"), 1);
}

// Whether breaks apply is settled when Command3 starts the file, so ticking Use afterwards adds
// none. Starting the file again brings in the 30 s break.
TEST_F(SeriesTest, AFileStartedWithoutBreaksGetsNoneWhenUseIsTickedLater) {
    addFile("Long.mp3", 600);
    writeIni("TXTFILE=C:\\Long.mp3\nBEACONPERIOD8=0.5\n");
    start();
    series->Command3.click();
    series->StopClock8.setValue(1);
    rt.advance(120000);
    EXPECT_EQ(count("stop"), 0);
    series->Command3.click();
    rt.advance(30100);
    EXPECT_EQ(count("stop"), 1);
}

}  // namespace
}  // namespace tarnwick::test
