// The player's unkeys when the host refuses them: the indicator keeps "PTT ON" until a retry goes
// through, and the node ends up unkeyed.

#include <signal.h>

#include "player_fixture.h"
#include "runtime/termination_signals.h"

namespace tarnwick::test {
namespace {

struct UnkeyCase {
    const char* name;
    const char* ini;
    // Brings a playing transmission to the unkey.
    std::function<void(PlayerTest&, Form1&, VirtualRuntime&)> unkey;
};

void PrintTo(const UnkeyCase& c, std::ostream* os) { *os << c.name; }

class RefusedUnkeyTest : public PlayerTest, public ::testing::WithParamInterface<UnkeyCase> {};

TEST_P(RefusedUnkeyTest, TheIndicatorWaitsForTheRetryThatUnkeys) {
    writeIni(GetParam().ini);
    start();
    player->Command1.click();  // Audio File 1, 125.7 s
    rt.advance(10'000);
    ASSERT_TRUE(host.state().ptt());
    host.set("fail", "SetPTT");
    ::testing::internal::CaptureStderr();
    GetParam().unkey(*this, *player, rt);
    EXPECT_TRUE(host.state().ptt());
    EXPECT_EQ(player->PTT.caption(), "PTT ON") << "the node is still keyed";
    EXPECT_EQ(player->PTT.foreColour(), kRed);

    rt.advance(3'000);
    EXPECT_TRUE(host.state().ptt());
    EXPECT_EQ(player->PTT.caption(), "PTT ON");
    host.set("fail", "none");
    rt.advance(1'000);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(host.state().ptt()) << "the refused unkey was tried again";
    EXPECT_EQ(player->PTT.caption(), "PTT OFF");
    EXPECT_EQ(player->PTT.foreColour(), kGreen);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedUnkeyTest,
    ::testing::Values(UnkeyCase{"WrapUp", "",
                                [](PlayerTest&, Form1&, VirtualRuntime& rt) { rt.advance(117'000); }},
                      UnkeyCase{"BreakStart", "STOPCLOCK8=1\nBEACONPERIOD8=1\nTEXT6=100000\n",
                                [](PlayerTest&, Form1&, VirtualRuntime& rt) { rt.advance(51'000); }},
                      UnkeyCase{"Stop", "", [](PlayerTest&, Form1& p, VirtualRuntime&) { p.Command2.click(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// After a stop signal, on the way out, the indicator says off only when the unkey went through: one
// that reached no host leaves "PTT ON", as the end's own report of the line will, and the player
// writes nothing of it itself.
class WayOutIndicatorTest : public PlayerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WayOutIndicatorTest, SaysOffOnlyWhenTheUnkeyWentThrough) {
    const bool gone = GetParam();
    start();
    player->Command1.click();
    rt.advance(1'000);
    ASSERT_EQ(player->PTT.caption(), "PTT ON");
    TerminationSignals signals(rt, [](int) {});
    ASSERT_EQ(::raise(SIGTERM), 0);
    transport.gone = gone;
    ::testing::internal::CaptureStderr();
    player->Command2.click();  // STOP
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(player->PTT.caption(), gone ? "PTT ON" : "PTT OFF");
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    EXPECT_EQ(host.state().ptt(), gone);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WayOutIndicatorTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoHost" : "HostAnswers"; });

TEST_F(PlayerTest, ItsWrapUpLeavesAnotherToolOnAirAndItsStopEndsEveryTransmission) {
    start();
    HostLink other(hub, "Form3");  // a speech keyed while the file plays
    player->Command1.click();
    other.SetPTT(true);
    rt.advance(127'000);  // Audio File 1 ends and wraps up
    EXPECT_TRUE(host.state().ptt()) << "the player's routine unkey cut the speech";
    EXPECT_EQ(player->PTT.caption(), "PTT OFF") << "the player itself is off the air";

    player->Command1.click();
    rt.advance(1'000);
    player->Command2.click();  // STOP: the operator wants the transmitter off
    EXPECT_FALSE(host.state().ptt());
}

// STOP's unkey and busy release both fail; on the retry the host takes the busy flag's but still
// refuses the unkey: the indicator waits for the unkey itself.
TEST_F(PlayerTest, TheIndicatorSaysOffForTheUnkeyNotForAnotherLinesRelease) {
    start();
    player->Command1.click();
    rt.advance(1'000);
    ::testing::internal::CaptureStderr();
    transport.gone = true;
    player->Command2.click();  // STOP reaches no host
    transport.gone = false;
    host.set("fail", "SetPTT");
    rt.advance(1'500);
    EXPECT_FALSE(host.state().busy());
    EXPECT_TRUE(host.state().ptt());
    EXPECT_EQ(player->PTT.caption(), "PTT ON");
    host.set("fail", "none");
    rt.advance(1'500);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(host.state().ptt());
    EXPECT_EQ(player->PTT.caption(), "PTT OFF");
}

// Every line the news player lets go of is refused at first: the fan line (DTR) from start-up, the
// unkey and the busy flag at STOP. Then the host takes one of them and still refuses the others: the
// indicator says "PTT OFF" only when that one is the unkey.
struct HeldLine {
    const char* op;
    bool (HostState::*on)() const;
};
const HeldLine kHeldLines[] = {{"SetPTT", &HostState::ptt}, {"SetBusy", &HostState::busy}, {"SetDTR", &HostState::dtr}};

void PrintTo(const HeldLine& l, std::ostream* os) { *os << l.op; }

class OneReleaseThroughTest : public PlayerTest, public ::testing::WithParamInterface<HeldLine> {};

TEST_P(OneReleaseThroughTest, OnlyTheUnkeyTurnsTheIndicatorOff) {
    const std::string through = GetParam().op;
    writeIni("LISTASBUSYCHECK=1\n");
    host.state().call("EchoLink", "SetDTR", {true});  // the fan ran before the program started
    transport.refused = {"SetDTR"};
    ::testing::internal::CaptureStderr();
    start();
    player->Command1.click();  // Audio File 1, keyed and listed busy
    rt.advance(1'000);
    ASSERT_TRUE(host.state().ptt() && host.state().busy() && host.state().dtr());
    transport.refused = {"SetPTT", "SetBusy", "SetDTR"};
    player->Command2.click();  // STOP
    rt.advance(1'500);
    EXPECT_EQ(player->PTT.caption(), "PTT ON");

    transport.refused.erase(through);
    rt.advance(1'500);
    for (const HeldLine& line : kHeldLines)
        EXPECT_EQ((host.state().*line.on)(), line.op != through) << line.op;
    EXPECT_EQ(player->PTT.caption(), through == "SetPTT" ? "PTT OFF" : "PTT ON");
    EXPECT_EQ(player->PTT.foreColour(), through == "SetPTT" ? kGreen : kRed);

    transport.refused.clear();
    rt.advance(1'500);
    ::testing::internal::GetCapturedStderr();
    for (const HeldLine& line : kHeldLines) EXPECT_FALSE((host.state().*line.on)()) << line.op;
    EXPECT_EQ(player->PTT.caption(), "PTT OFF");
    EXPECT_EQ(player->PTT.foreColour(), kGreen);
}

INSTANTIATE_TEST_SUITE_P(Lines, OneReleaseThroughTest, ::testing::ValuesIn(kHeldLines),
                         [](const auto& info) { return std::string(info.param.op); });

TEST_F(PlayerTest, ARefusedUnkeyThatANewPlaySupersedesLeavesTheIndicatorOnAir) {
    start();
    player->Command1.click();
    host.set("fail", "SetPTT");
    ::testing::internal::CaptureStderr();
    player->Command2.click();  // STOP refused
    ::testing::internal::GetCapturedStderr();
    host.set("fail", "none");
    player->Command1.click();  // played again before the retry
    rt.advance(3'000);
    EXPECT_TRUE(host.state().ptt());
    EXPECT_EQ(player->PTT.caption(), "PTT ON");
}

TEST_F(PlayerTest, TheWrapUpGoesOnWhileTheChainedFilesBoxWaitsForTheOperator) {
    writeIni("MON=1\nHOUR=10\nMINS=00\nCHECK2=1\nTEXT8=C:\\Missing.mp3\n");
    start();
    bool keyedWhileOpen = true;
    std::string captionWhileOpen;
    rt.whileBoxOpen = [&](const RecordedBox& box) {
        if (box.text != "Please select a file") return;
        rt.advance(3'000);  // nobody presses OK for a while
        keyedWhileOpen = host.state().ptt();
        captionWhileOpen = player->PTT.caption();
    };
    runTo(10, 0, 16);
    ASSERT_TRUE(host.state().ptt());
    rt.advance(31'000);  // Audio File 3 (30 s) ends; its 2nd File cannot be loaded
    ASSERT_EQ(rt.boxes.size(), 1u) << "one box, however long it stays open";
    EXPECT_FALSE(keyedWhileOpen) << "the transmitter stayed keyed with nothing to play";
    EXPECT_EQ(captionWhileOpen, "PTT OFF");
    EXPECT_FALSE(player->transmissionUnderWay());
}

// A box that one of the player's clocks opens and nobody answers for ten minutes holds none of them:
// the clock that opened it opens it again meanwhile, and Audio File 1 goes on air at 10:05 and is
// released at its end while the first box is still open.
struct OpenerCase {
    const char* name;
    const char* settings;
};

void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }

class BoxLeftOpen : public PlayerTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(BoxLeftOpen, HoldsNoClockOfThePlayer) {
    rt.setLocalTime(2026, 12, 7, 9, 59, 0);
    writeIni(std::string(GetParam().settings) + "MON3=1\nHOUR3=10\nMINS3=05\n");
    start();
    int againWhileOpen = 0;
    Events whileOpen;
    rt.whileBoxOpen = [&](const RecordedBox& box) {
        ASSERT_EQ(box.text, "Please select a file");
        if (rt.boxes.size() > 1) {
            ++againWhileOpen;
            return;
        }
        const std::size_t before = events.size();
        rt.advance(10 * 60'000);
        whileOpen.assign(events.begin() + static_cast<std::ptrdiff_t>(before), events.end());
    };
    runTo(10, 11, 0);
    ASSERT_FALSE(rt.boxes.empty());
    EXPECT_GE(againWhileOpen, 1);
    Events onAir;
    for (auto e = std::find(whileOpen.begin(), whileOpen.end(), "render News1.mp3"); e != whileOpen.end(); ++e)
        if (e->rfind("render", 0) == 0 || e->rfind("SetPTT", 0) == 0) onAir.push_back(*e);
    EXPECT_EQ(onAir, (Events{"render News1.mp3", "SetPTT true", "SetPTT false"}));
}

INSTANTIATE_TEST_SUITE_P(
    Openers, BoxLeftOpen,
    ::testing::Values(
        // Audio File 3 at 10:00 and 10:02, its file missing.
        OpenerCase{"ScheduledNews", "MON=1\nHOUR=10\nMINS=00\nTEXT11=10\nTEXT12=02\nTEXT7=C:\\Missing.mp3\n"},
        // Beacon 1 every minute, its file missing.
        OpenerCase{"BeaconCountdown", "STOPCLOCK1=1\nBEACONPERIOD1=1\nTEXT14=C:\\Missing.mp3\n"},
        // Audio File 3 (30 s) at 10:00 and 10:02, its 2nd File missing.
        OpenerCase{"ChainedSecondFile", "MON=1\nHOUR=10\nMINS=00\nTEXT11=10\nTEXT12=02\nCHECK2=1\nTEXT8=C:\\Missing.mp3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
