// The weekly news scheduler, the beacon countdowns and the CW ident.

#include "player_fixture.h"

namespace tarnwick::test {
namespace {

TEST_F(PlayerTest, ScheduledNewsWarnsAtSecondZeroAndStartsAtSecond15) {
    writeIni("MON3=1\nHOUR3=10\nMINS3=00\nWARNCHECK=1\nDISCONNECTALL=1\nWARN=1\nCHECK3=1\nCHECK4=1\n");
    start();
    runTo(9, 58, 59);
    EXPECT_EQ(events, Events{});
    runTo(9, 59, 0);
    rt.advance(100);
    EXPECT_EQ(events, (Events{"SendChatText 09:59:00  <1> Minute Warning Auto Disconnect For Local News.", "kellow"}));
    events.clear();
    runTo(10, 0, 15);
    rt.advance(100);
    EXPECT_EQ(only({"SendDTMF", "SetPTT"}), (Events{"SendDTMF 1234", "SetPTT true"}));
    EXPECT_EQ(host.state().calls("SetPTT").back().time.substr(11, 8), "10:00:16");  // after the digits' 1.5 s
    rt.advance(130'000);
    EXPECT_EQ(only({"SendDTMF", "SetPTT"}), (Events{"SendDTMF 1234", "SetPTT true", "SendDTMF 4321", "SetPTT false"}));
}

TEST_F(PlayerTest, AWeekOfSchedulesFiresEachTickedDayOnceAtBothTimes) {
    // Audio File 1 on Monday and Wednesday at 10:00 and 18:30; Audio File 2 on Sunday at 07:05.
    writeIni("MON3=1\nWED3=1\nHOUR3=10\nMINS3=00\nHOUR3b=18\nMINS3b=30\nSUN2=1\nHOUR2=07\nMINS2=05\n"
             "HOUR=9\nMINS=30\nSUN=1\nMON=1\nTUE=1\nWED=1\nTHUR=1\nFRI=1\nSAT=1\n");
    start();
    rt.advance(7LL * 86'400'000);
    std::vector<std::string> starts;
    for (const auto& e : host.state().calls("SetPTT"))
        if (e.link == "Form1" && std::get<bool>(e.args.at(0))) starts.push_back(e.time.substr(0, 16));
    // Audio File 3's hour "9" never matches the clock's "09"; Monday's 10:00 had not passed at 09:00.
    EXPECT_EQ(starts, (std::vector<std::string>{"2026-12-07T10:00", "2026-12-07T18:30", "2026-12-09T10:00",
                                                "2026-12-09T18:30", "2026-12-13T07:05"}));
    EXPECT_EQ(count("render News3.mp3"), 0);
}

struct HourCase {
    const char* hour;
    bool starts;
};

class HourBoxTest : public PlayerTest, public ::testing::WithParamInterface<HourCase> {};

// The start compares the boxes as typed with the clock's "hh:mm": only two digits match.
TEST_P(HourBoxTest, StartMatchesTheHourOnlyAsTheClockWritesIt) {
    writeIni("MON3=1\nMINS3=30\n");
    start();
    player->Hour3.setText(GetParam().hour);
    runTo(9, 30, 20);
    EXPECT_EQ(count("SetPTT true"), GetParam().starts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Hours, HourBoxTest,
                         ::testing::Values(HourCase{"09", true}, HourCase{"9", false}, HourCase{" 9", false},
                                           HourCase{"9 ", false}, HourCase{"24", false}));

// Times no clock shows start nothing: a minute of 60, and an hour of 24 (no time set), which warns
// neither (its warning would fall at 23:59).
TEST_F(PlayerTest, AMinuteOf60NeverStartsAndAnHourOf24NeitherStartsNorWarns) {
    for (const char* ini : {"MON3=1\nHOUR3=09\nMINS3=60\n", "MON2=1\nHOUR2=24\nMINS2=00\nWARNCHECK=1\nDISCONNECTALL=1\n"}) {
        SCOPED_TRACE(ini);
        player.reset();
        rt.setLocalTime(2026, 12, 7, 9, 0, 0);
        writeIni(ini);
        start();
        runTo(23, 59, 59);
        EXPECT_EQ(only({"render", "SendChatText"}), Events{});
    }
}

TEST_F(PlayerTest, HourAndMinuteBoxesTakeTwoTypedDigits) {
    start();
    for (TextBox* b : {&player->Hour3, &player->Mins2b, &player->Text11, &player->Text12}) {
        b->type("1a23");
        EXPECT_EQ(b->text(), "12") << b->name();
    }
}

// Where the thread is held: after the scheduler has ticked, from the window's load on (the rest of the
// start-up), or inside the load by a host slow to tell the callsign.
enum class Hold { AfterTicks, AfterLoad, HostSlowAtLoad };

const char* holdName(Hold h) {
    return h == Hold::AfterLoad ? "FromTheLoad" : h == Hold::HostSlowAtLoad ? "InsideTheLoad" : "";
}

struct HeldCase {
    const char* hour;
    const char* mins;
    int heldMs;  // from second 10 of the start's minute, across its second 15
    Hold hold = Hold::AfterTicks;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.hour << ":" << c.mins; }

class HeldStartTest : public PlayerTest, public ::testing::WithParamInterface<HeldCase> {};

// A start whose second a held thread let pass goes out at the next tick, once, also when the hold
// ends after midnight (Monday's 23:59:15 is caught on Tuesday, which is not ticked).
TEST_P(HeldStartTest, AStartSkippedByAHeldThreadIsCaughtOnceWithinAMinute) {
    const HeldCase& c = GetParam();
    writeIni(std::string("MON3=1\nHOUR3=") + c.hour + "\nMINS3=" + c.mins + "\n");
    if (c.hold != Hold::AfterTicks) rt.setLocalTime(2026, 12, 7, std::stoi(c.hour), std::stoi(c.mins), 10);
    if (c.hold == Hold::HostSlowAtLoad)
        transport.onCall = [&](const std::string& link, const std::string& op) {
            if (link == "Form1" && op == "GetCallsign") rt.blockingDelay(c.heldMs);
        };
    start();
    transport.onCall = nullptr;
    if (c.hold == Hold::AfterTicks) runTo(std::stoi(c.hour), std::stoi(c.mins), 10, 2);
    if (c.hold != Hold::HostSlowAtLoad) rt.blockingDelay(c.heldMs);
    rt.advance(1'100);
    EXPECT_EQ(count("SetPTT true"), 1);
    rt.advance(3'000);
    EXPECT_EQ(count("SetPTT true"), 1);
    EXPECT_EQ(count("render News1.mp3"), 1);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldStartTest,
                         ::testing::Values(HeldCase{"10", "00", 20'000}, HeldCase{"23", "59", 55'000},
                                           HeldCase{"10", "00", 20'000, Hold::AfterLoad},
                                           HeldCase{"10", "00", 20'000, Hold::HostSlowAtLoad}),
                         [](const auto& info) {
                             return std::string("At") + info.param.hour + info.param.mins + holdName(info.param.hold);
                         });

TEST_F(PlayerTest, AWarningForAStartJustAfterMidnightFallsTheEveningBefore) {
    // Tuesday 00:00, warned 2 minutes before: Monday 23:58:00.
    writeIni("TUE3=1\nHOUR3=00\nMINS3=00\nWARN=2\nWARNCHECK=1\nDISCONNECTALL=1\n");
    start();
    runTo(23, 58, 1);
    EXPECT_EQ(only({"SendChatText"}),
              Events{"SendChatText 23:58:00  <2> Minute Warning Auto Disconnect For Local News."});
}

TEST_F(PlayerTest, NoWarningWithoutDisconnectAll) {
    writeIni("MON3=1\nHOUR3=10\nMINS3=00\nWARNCHECK=1\nDISCONNECTALL=0\nWARN=3\n");
    start();
    runTo(10, 0, 20);
    EXPECT_EQ(player->Label6.caption(), "3");  // the warning's minutes are shown all the same
    EXPECT_EQ(only({"SendChatText", "kellow"}), Events{});
    EXPECT_EQ(count("SetPTT true"), 1);
}

// Only a scheduled Audio File 3 is followed by the 2nd File, and only while "Check2" is ticked: here
// Audio File 1 with it ticked, and Audio File 3 with it cleared while it plays.
struct NoChainCase {
    const char* ini;
    bool clearCheck2;
    const char* plays;
};

class NoChain : public PlayerTest, public ::testing::WithParamInterface<NoChainCase> {};

TEST_P(NoChain, FollowsOtherFilesOrAClearedBox) {
    writeIni(GetParam().ini);
    start();
    runTo(10, 0, 20);
    if (GetParam().clearCheck2) player->Check2.setValue(0);
    runTo(10, 2, 30);
    EXPECT_EQ(only({"render"}), Events{std::string("render ") + GetParam().plays});
    EXPECT_FALSE(host.state().ptt());
}

INSTANTIATE_TEST_SUITE_P(
    PlayerTest, NoChain,
    ::testing::Values(NoChainCase{"MON3=1\nHOUR3=10\nMINS3=00\nCHECK2=1\nTEXT4=C:\\News3.mp3\n", false, "News3.mp3"},
                      NoChainCase{"MON=1\nHOUR=10\nMINS=00\nCHECK2=1\n", true, "News3.mp3"}));

TEST_F(PlayerTest, BeaconCountdownFiresEveryPeriodWhileUsed) {
    writeIni("TEXT14=C:\\Beacon.wav\nBEACONPERIOD1=1\nSTOPCLOCK1=1\nCHECK4=1\n");
    start();
    EXPECT_EQ(player->BeaconSeconds1.text(), "60");
    rt.advance(59'500);
    EXPECT_EQ(count("SetPTT true"), 0);
    rt.advance(1'000);
    EXPECT_EQ(count("SetPTT true"), 1);
    EXPECT_EQ(player->BeaconPlay, 1);
    EXPECT_EQ(player->BeaconSeconds1.text(), "60");
    rt.advance(7'000);  // the 5 s beacon ends with its end digits and the wrap-up
    EXPECT_EQ(only({"SendDTMF", "SetPTT"}), (Events{"SetPTT true", "SendDTMF 4321", "SetPTT false"}));
    rt.advance(60'000);
    EXPECT_EQ(count("SetPTT true"), 2);
}

TEST_F(PlayerTest, BeaconHeldBackByCarrierOrByTheNewsOnAir) {
    writeIni("TEXT14=C:\\Beacon.wav\nBEACONPERIOD1=1\nSTOPCLOCK1=1\nIPMODE=1\nCHECK3=1\n");
    start();
    raise("carrier", {"1"});
    rt.advance(60'500);
    EXPECT_EQ(count("render Beacon.wav"), 0);
    EXPECT_EQ(player->BeaconSeconds1.text(), "60");  // dropped, the next try a full period later
    raise("carrier", {"0"});
    player->Command1.click();  // news on air in IP mode: the indicator never reads "PTT ON"
    rt.advance(60'000);
    EXPECT_EQ(count("render Beacon.wav"), 0);
    EXPECT_EQ(count("SendDTMF 1234"), 1);  // the news's own start digits only
    EXPECT_EQ(player->PlayBox, 3);
    EXPECT_EQ(player->PTT.caption(), "IP TX");
    EXPECT_EQ(player->Text3.text(), "00:02:05");
}

TEST_F(PlayerTest, BeaconsDueDuringATransmissionGoOnAirAfterItInBeaconOrder) {
    addFile("Beacon2.wav", 5);
    addFile("Beacon3.wav", 5);
    writeIni("TEXT14=C:\\Beacon.wav\nBEACONPERIOD1=1\nSTOPCLOCK1=1\n"
             "TEXT15=C:\\Beacon2.wav\nBEACONPERIOD2=1\nSTOPCLOCK2=1\n"
             "TEXT16=C:\\Beacon3.wav\nBEACONPERIOD3=2\nSTOPCLOCK3=1\n");
    start();
    player->Command1.click();  // 125.7 s of news: every beacon falls due while it plays
    rt.advance(140'000);
    // Each beacon that fell due goes once, after the news, one after the other.
    EXPECT_EQ(only({"render"}), (Events{"render News1.mp3", "render Beacon.wav", "render Beacon2.wav",
                                        "render Beacon3.wav"}));
    // Beacons due together with equal periods: both go on air, Beacon 1 first, every period.
    events.clear();
    rt.advance(60'000);
    EXPECT_EQ(only({"render"}), (Events{"render Beacon.wav", "render Beacon2.wav"}));
    EXPECT_FALSE(host.state().ptt());
    // A beacon whose "Use" box was cleared at its last second stands still there, and holds no other.
    player->StopClock1.setValue(0);
    player->BeaconSeconds1.setText("1");
    events.clear();
    rt.advance(65'000);
    EXPECT_EQ(only({"render"}), (Events{"render Beacon2.wav", "render Beacon3.wav"}));
    EXPECT_EQ(player->BeaconSeconds1.text(), "1");
}

struct PeriodCase {
    const char* typed;
    const char* box;
    const char* seconds;
    bool running;
};

class PeriodTest : public PlayerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodTest, PeriodBoxRule) {
    start();
    player->BeaconPeriod2.setText(GetParam().typed);
    EXPECT_EQ(player->BeaconPeriod2.text(), GetParam().box);
    EXPECT_EQ(player->BeaconSeconds2.text(), GetParam().seconds);
    EXPECT_EQ(player->Beacon2.enabled(), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(Periods, PeriodTest,
                         ::testing::Values(PeriodCase{"5", "5", "300", true}, PeriodCase{"", "0", "0", false},
                                           PeriodCase{"0", "0", "0", false}, PeriodCase{"00", "0", "0", false},
                                           PeriodCase{"x1", "0", "0", false},
                                           // The longest period taken, and one digit more (no number).
                                           PeriodCase{"999999999999999", "999999999999999", "59999999999999940", true},
                                           PeriodCase{"1234567890123456", "0", "0", false}));

TEST_F(PlayerTest, StoredZeroPeriodComesBackStoppedAndUnusedCountsStandStill) {
    writeIni("BEACONPERIOD3=0\nBEACONPERIOD2=2\nSTOPCLOCK2=0\n");
    start();
    EXPECT_FALSE(player->Beacon3.enabled());
    EXPECT_EQ(player->BeaconSeconds3.text(), "0");
    rt.advance(10'000);
    EXPECT_EQ(player->BeaconSeconds2.text(), "120");
    player->StopClock2.setValue(1);
    rt.advance(3'000);
    EXPECT_EQ(player->BeaconSeconds2.text(), "117");
}

TEST_F(PlayerTest, CwIdentCountsOnlyWhileAFileIsOnAirWhenAsked) {
    writeIni("BEACONPERIOD7=1\nSTOPCLOCK7=1\nCHECK1=1\nCWCALLSIGN=N0CALL\n");
    start();
    rt.advance(30'000);
    EXPECT_EQ(player->BeaconSeconds7.text(), "60");
    player->Command1.click();
    rt.advance(60'500);
    EXPECT_EQ(only({"SendCWText"}), Events{"SendCWText 0 N0CALL"});
    speech.Check1.setValue(1);  // "Disable Announcements" drops the next one
    rt.advance(60'000);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), 1);
    EXPECT_EQ(player->BeaconSeconds7.text(), "60");
}

TEST_F(PlayerTest, SendIdWritesABlankForAnEmptyCallsign) {
    start();
    player->CWCallsign.setText("");
    player->SendCW.click();
    EXPECT_EQ(player->CWCallsign.text(), " ");
    EXPECT_EQ(only({"SendCWText"}), Events{"SendCWText 0  "});
}

}  // namespace
}  // namespace tarnwick::test
