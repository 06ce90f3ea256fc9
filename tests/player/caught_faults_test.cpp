// Faults that once slipped past the other tests: the wrap-up's steps and their conditions, the
// scheduler's preset volume and warnings, the length limit, the CW ident's carrier check, beacon Play
// on air, the save's key order, and a refused release at the wrap-up.

#include "player_fixture.h"

namespace tarnwick::test {
namespace {

// The group reconnect after the news: only with "Disconnect All" and "Connect Group" both ticked,
// in capitals, with True as the second argument, skipping a station still connected.
struct GroupCase {
    const char* name;
    const char* settings;
    Events connects;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupReconnect : public PlayerTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupReconnect, AfterTheNews) {
    writeIni(std::string("GROUPCALL1=w1aw\nGROUPCALL2=gb3xx-r\nGROUPCALL3=\n") + GetParam().settings);
    start();
    player->Command1.click();
    raise("connected", {"GB3XX-R"});  // came back by itself during the news
    rt.advance(130'000);
    EXPECT_EQ(only({"ConnectTo"}), GetParam().connects);
}

INSTANTIATE_TEST_SUITE_P(
    PlayerTest, GroupReconnect,
    ::testing::Values(GroupCase{"both", "DISCONNECTALL=1\nCONNECTGROUP=1\n", Events{"ConnectTo W1AW true"}},
                      GroupCase{"connectGroupAlone", "DISCONNECTALL=0\nCONNECTGROUP=1\n", Events{}},
                      GroupCase{"disconnectAllAlone", "DISCONNECTALL=1\nCONNECTGROUP=0\n", Events{}}));

TEST_F(PlayerTest, TheWrapUpAndABreakDelayOnceBeforeUnkeyingOnlyWithCheck5) {
    for (const char* check5 : {"0", "1"}) {
        SCOPED_TRACE(check5);
        player.reset();
        writeIni(std::string("STOPCLOCK8=1\nBEACONPERIOD8=2\nCHECK5=") + check5 + "\n");
        start();
        player->Command1.click();  // Audio File 1, 125.7 s: a break after 120 s on air, then the end
        const int delay = std::string(check5) == "1" ? 500 : 0;
        rt.advance(119'500);
        std::int64_t blocked = rt.blockedMs();
        rt.advance(1'000);
        EXPECT_EQ(count("SetPTT false"), 1);  // the break
        EXPECT_EQ(rt.blockedMs() - blocked, delay);
        rt.advance(1'000);
        blocked = rt.blockedMs();
        rt.advance(6'000);
        EXPECT_EQ(count("SetPTT false"), 2);  // the wrap-up
        EXPECT_EQ(rt.blockedMs() - blocked, delay);
    }
}

TEST_F(PlayerTest, AScheduledStartSetsItsPresetVolumeOnlyWhenAsked) {
    for (const char* use : {"1", "0"}) {
        SCOPED_TRACE(use);
        player.reset();
        events.clear();
        writeIni(std::string("MON3=1\nHOUR3=09\nMINS3=01\nUSESETVOL4=") + use + "\nVOLSET4=-700\n");
        start();
        runTo(9, 1, 20);
        EXPECT_EQ(only({"render", "volume"}), std::string(use) == "1"
                                                  ? (Events{"render News1.mp3", "volume -700"})
                                                  : (Events{"render News1.mp3"}));
        rt.setLocalTime(2026, 12, 7, 9, 0, 0);
        rt.advance(0);
    }
}

TEST_F(PlayerTest, NoWarningWithoutWarnCheck) {
    writeIni("MON3=1\nHOUR3=10\nMINS3=00\nWARNCHECK=0\nDISCONNECTALL=1\nWARN=1\n");
    start();
    runTo(9, 59, 30);
    EXPECT_EQ(only({"SendChatText", "kellow"}), Events{});
}

TEST_F(PlayerTest, FilesOfNineHoursPlayAndOfTenHoursAreRefused) {
    struct Case {
        double seconds;
        bool plays;
    } cases[] = {{32767, true}, {32768, false}, {36000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        player.reset();
        addFile("Long.mp3", c.seconds);
        writeIni("TEXT4=C:\\Long.mp3\n");
        start();
        player->Command1.click();
        EXPECT_EQ(count("SetPTT true"), c.plays ? 1 : 0);
        EXPECT_EQ(rt.boxes.size(), c.plays ? 0u : 1u);
        if (!c.plays && !rt.boxes.empty()) {
            EXPECT_EQ(rt.boxes[0].text, "Render error no rendering device found");
        }
        if (c.plays) {
            EXPECT_EQ(player->Text3.text(), "09:06:07");
        }
        player->Command2.click();  // STOP
    }
}

TEST_F(PlayerTest, CwIdentHeldBackByACarrier) {
    writeIni("BEACONPERIOD7=1\nSTOPCLOCK7=1\nCWCALLSIGN=N0CALL\n");
    start();
    raise("carrier", {"1"});
    rt.advance(60'500);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), 0);
    EXPECT_EQ(player->BeaconSeconds7.text(), "60");  // dropped, the next one a full period later
    raise("carrier", {"0"});
    rt.advance(60'000);
    EXPECT_EQ(count("SendCWText 0 N0CALL"), 1);
}

TEST_F(PlayerTest, BeaconPlayWhileOnAirSendsItsDigitsButTransmitsNothing) {
    writeIni("TEXT14=C:\\Beacon.wav\nCHECK3=1\nCHECK4=1\n");
    start();
    player->Command7.click();  // Audio File 2 on air
    ASSERT_EQ(player->PTT.caption(), "PTT ON");
    events.clear();
    player->Command25.click();  // Beacon 1's Play
    EXPECT_EQ(only({"render", "SendDTMF", "SetPTT"}), Events{"SendDTMF 1234"});
    EXPECT_EQ(player->PlayBox, 14);
    EXPECT_EQ(player->BeaconPlay, 0);
    rt.advance(61'000);  // the news ends with the end digits the beacon asked for
    EXPECT_EQ(only({"render", "SendDTMF", "SetPTT"}), (Events{"SendDTMF 1234", "SendDTMF 4321", "SetPTT false"}));
}

TEST_F(PlayerTest, SaveWritesTheKeysInItsOwnOrder) {
    start();
    ASSERT_TRUE(player->SaveData());
    std::istringstream in(readIni());
    std::string order;
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) order += line.substr(0, eq) + " ";
    std::string filePlayer;
    for (int n = 21; n <= 57; ++n) filePlayer += "TEXT" + std::to_string(n) + " ";
    EXPECT_EQ(order,
              "SAYENDOFFILECHECK CHECK5 TEXT14 TEXT15 TEXT16 WARNCHECK WARN WARNTEXT GROUPCALL1 GROUPCALL2 GROUPCALL3 "
              "CONNECTGROUP BEACONPERIOD1 BEACONPERIOD2 BEACONPERIOD3 STOPCLOCK1 STOPCLOCK2 STOPCLOCK3 IPMODE "
              "USESETVOL VOLSET USESETVOL2 VOLSET2 USESETVOL3 VOLSET3 USESETVOL4 VOLSET4 DISCONNECTALL CHECK2 CHECK3 "
              "CHECK4 TEXT8 TEXT9 TEXT10 TEXT6 BEACONPERIOD8 STOPCLOCK8 LISTASBUSYCHECK STOPCLOCK7 CHECK1 "
              "BEACONPERIOD7 CWCALLSIGN TEXT4 "
              "SUN3 MON3 TUE3 WED3 THUR3 FRI3 SAT3 HOUR3 MINS3 HOUR3b MINS3b DTMFINFO3 TEXT5 "
              "SUN2 MON2 TUE2 WED2 THUR2 FRI2 SAT2 HOUR2 MINS2 HOUR2b MINS2b DTMFINFO2 TEXT7 "
              "SUN MON TUE WED THUR FRI SAT HOUR MINS TEXT11 TEXT12 DTMFINFO " +
                  filePlayer + "TEXT18 TEXT19 TEXT20 LEFT TOP ");
}

TEST_F(PlayerTest, ARefusedReleaseAtTheWrapUpIsReportedAndTheWrapUpGoesOn) {
    writeIni("LISTASBUSYCHECK=1\nDISCONNECTALL=1\nCONNECTGROUP=1\nGROUPCALL1=W1AW\n");
    start();
    player->Command7.click();  // Audio File 2, 60 s
    rt.advance(59'000);
    events.clear();
    host.state().set("fail", "SetPTT");
    ::testing::internal::CaptureStderr();
    rt.advance(2'000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    host.state().set("fail", "none");
    EXPECT_NE(err.find("ERROR Form1 SetPTT"), std::string::npos) << err;
    // Every later step of the wrap-up still ran.
    EXPECT_EQ(only({"SetBusy", "ConnectTo", "SayEndOfFile"}),
              (Events{"SetBusy false", "ConnectTo W1AW true", "SayEndOfFile"}));
    EXPECT_FALSE(player->transmissionUnderWay());
    EXPECT_TRUE(speech.Beacon3.enabled());
    EXPECT_TRUE(downloader.Beacon4.enabled());
}

}  // namespace
}  // namespace tarnwick::test
