// Courtesy CW letters with the anti-kerchunk test, and the transmitter fan.

#include "speech_fixture.h"

namespace tarnwick::test {
namespace {

class CourtesyTest : public SpeechTest {
protected:
    void SetUp() override {
        start();
        form3.Timer4.setEnabled(false);
        // Let the start-up's own anti-kerchunk tick pass.
        rt.advance(5000);
        host.state().clearLog();
    }
    // CW texts sent since the log was last cleared, i.e. the courtesy letters of the test alone.
    std::vector<std::string> letters() const { return textCalls("SendCWText"); }
};

TEST_F(CourtesyTest, KerchunkEarnsNoLetter) {
    // A one-second carrier is a kerchunk: no letter, and OK2Kerchunk stays "No".
    raise("carrier", {"1"});
    rt.advance(1000);
    raise("carrier", {"0"});
    rt.advance(10000);
    EXPECT_TRUE(letters().empty());
    EXPECT_EQ(form3.OK2Kerchunk.caption(), "No");
}

TEST_F(CourtesyTest, LongOverEarnsTheRfLetterAfterTheCarrierDrops) {
    raise("carrier", {"1"});
    EXPECT_EQ(form3.InUse, 1);
    // OK2Kerchunk turns "Yes" between 2.9 s and 3.1 s of carrier; no letter is sent while the
    // carrier lasts.
    rt.advance(2900);
    EXPECT_EQ(form3.OK2Kerchunk.caption(), "No");
    rt.advance(200);
    EXPECT_EQ(form3.OK2Kerchunk.caption(), "Yes");
    rt.advance(7000);
    EXPECT_TRUE(letters().empty());
    raise("carrier", {"0"});
    EXPECT_EQ(form3.InUse, 0);
    // The RF letter comes within 510 ms of the carrier dropping, resets OK2Kerchunk to "No", and
    // is not repeated in the next 10 s.
    rt.advance(510);
    EXPECT_EQ(letters(), std::vector<std::string>{"K"});
    EXPECT_EQ(form3.OK2Kerchunk.caption(), "No");
    rt.advance(10000);
    EXPECT_EQ(letters().size(), 1u);
}

TEST_F(CourtesyTest, InternetOverEarnsTheInternetLetterUnlessACarrierIsPresent) {
    // The letter is typed in lower case and sent as "S" after an rx over; with a carrier up, the
    // same over earns no letter.
    form3.IPCourtesy.type("s");
    raise("rx", {"1"});
    EXPECT_EQ(form3.InUse, 1);
    raise("rx", {"0"});
    EXPECT_EQ(letters(), std::vector<std::string>{"S"});
    host.state().clearLog();
    raise("carrier", {"1"});
    raise("rx", {"1"});
    raise("rx", {"0"});
    EXPECT_TRUE(letters().empty());
}

TEST_F(CourtesyTest, SilenceModeHoldsLettersButNotTheInUseFlag) {
    // Check1 still lets rx set and clear InUse, but a letter is sent only for an over that is
    // still under way when silence ends.
    form3.Check1.setValue(1);
    raise("rx", {"1"});
    EXPECT_EQ(form3.InUse, 1);
    raise("rx", {"0"});
    EXPECT_EQ(form3.InUse, 0);
    raise("carrier", {"1"});
    rt.advance(10000);
    raise("carrier", {"0"});
    rt.advance(10000);
    EXPECT_TRUE(letters().empty());
    // An over made wholly in silence earns nothing, also once silence has ended.
    form3.Check1.setValue(0);
    rt.advance(10000);
    EXPECT_TRUE(letters().empty());
    form3.Check1.setValue(1);
    // The letter that became due is sent once silence ends.
    raise("carrier", {"1"});
    rt.advance(4000);
    // The carrier has run 4 s, past the 3 s kerchunk limit, before silence ends, so the K goes out
    // within 600 ms of the carrier dropping.
    form3.Check1.setValue(0);
    rt.advance(4000);
    raise("carrier", {"0"});
    rt.advance(600);
    EXPECT_EQ(letters(), std::vector<std::string>{"K"});
}

TEST_F(CourtesyTest, EmptyHangTimeStopsRfLetters) {
    // An empty hang time reads back as "0", with KickBackCheck's interval at 0 and no RF letter
    // after a qualifying over; setting 250 releases the due K within 300 ms.
    form3.HangTime.setText("");
    EXPECT_EQ(form3.HangTime.text(), "0");
    EXPECT_EQ(form3.KickBackCheck.interval(), 0);
    raise("carrier", {"1"});
    rt.advance(5000);
    EXPECT_EQ(form3.OK2Kerchunk.caption(), "Yes");
    raise("carrier", {"0"});
    rt.advance(10000);
    EXPECT_TRUE(letters().empty());
    form3.HangTime.setText("250");
    rt.advance(300);
    EXPECT_EQ(letters(), std::vector<std::string>{"K"});
}

class FanTest : public SpeechTest {
protected:
    void SetUp() override {
        start();
        // Clears the host log so SetDTR and SetRTS checks see only the test's own calls.
        host.state().clearLog();
    }
    HostLink other{hub, "Form1"};
};

TEST_F(FanTest, DefaultsRunTheFanDuringTransmissionAndAMinuteAfter) {
    other.SetPTT(true);
    // The PTT caption and colour follow another tool's keying within 100 ms; the fan line rises
    // within the next second.
    rt.advance(100);
    EXPECT_EQ(form3.PTT.caption(), "PTT ON");
    EXPECT_EQ(form3.PTT.foreColour(), kOnAirRed);
    rt.advance(1000);
    EXPECT_TRUE(host.state().dtr());
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan ON");
    rt.advance(30000);
    EXPECT_TRUE(host.state().dtr());
    other.SetPTT(false);
    rt.advance(200);
    EXPECT_EQ(form3.PTT.caption(), "PTT OFF");
    // The fan line is still up 58.2 s after unkeying and down by 60.2 s, with the count reset to
    // 60 and RTS never touched.
    rt.advance(58000);
    EXPECT_TRUE(host.state().dtr());
    rt.advance(2000);
    EXPECT_FALSE(host.state().dtr());
    EXPECT_EQ(form3.FanSeconds.text(), "60");
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan OFF");
    EXPECT_EQ(form3.FanOnOff.foreColour(), kFanOffMaroon);
    EXPECT_FALSE(form3.Fan.enabled());
    EXPECT_TRUE(host.state().calls("SetRTS").empty());
}

TEST_F(FanTest, StartDelayLeavesShortTransmissionsAlone) {
    // With a start delay, a 5 s transmission never raises DTR; a longer one raises it between 10.5
    // s and 12 s of keying.
    form3.DelayCTRL.setValue(1);
    other.SetPTT(true);
    rt.advance(5000);
    other.SetPTT(false);
    rt.advance(20000);
    EXPECT_TRUE(host.state().calls("SetDTR").empty());

    other.SetPTT(true);
    rt.advance(10500);
    EXPECT_FALSE(host.state().dtr());
    rt.advance(1500);
    EXPECT_TRUE(host.state().dtr());
    other.SetPTT(false);
}

TEST_F(FanTest, FanControlOffHoldsTheCountAndTheLineDown) {
    other.SetPTT(true);
    rt.advance(500);
    other.SetPTT(false);
    rt.advance(10300);
    const std::string count = form3.FanSeconds.text();
    // With fan control off the line drops and the count is frozen; on again, after one second the
    // line is up and the count has fallen by one.
    form3.FanCTRL.setValue(0);
    rt.advance(5000);
    EXPECT_FALSE(host.state().dtr());
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan OFF");
    EXPECT_EQ(form3.FanSeconds.text(), count);
    form3.FanCTRL.setValue(1);
    rt.advance(1000);
    EXPECT_TRUE(host.state().dtr());
    EXPECT_EQ(form3.FanSeconds.text(), std::to_string(std::stoi(count) - 1));
}

TEST_F(FanTest, RtsLineAndLockedChoice) {
    rt.advance(1000);
    // UseDTR is locked while fan control is on; turning control off unlocks UseRTS, and choosing
    // it drives RTS alone for the run-on.
    EXPECT_FALSE(form3.UseDTR.enabled());
    form3.FanCTRL.setValue(0);
    rt.advance(1000);
    EXPECT_TRUE(form3.UseRTS.enabled());
    form3.UseRTS.setValue(true);
    form3.FanCTRL.setValue(1);
    other.SetPTT(true);
    rt.advance(1500);
    other.SetPTT(false);
    EXPECT_TRUE(host.state().rts());
    rt.advance(62000);
    EXPECT_FALSE(host.state().rts());
    EXPECT_TRUE(host.state().calls("SetDTR").empty());

    // With neither line chosen (as a settings file may leave them) the fan drives no line at all.
    form3.FanCTRL.setValue(0);
    form3.UseRTS.setValue(false);
    form3.FanCTRL.setValue(1);
    host.state().clearLog();
    other.SetPTT(true);
    rt.advance(1500);
    other.SetPTT(false);
    rt.advance(62000);
    EXPECT_TRUE(host.state().calls("SetRTS").empty());
    EXPECT_TRUE(host.state().calls("SetDTR").empty());
}

TEST_F(FanTest, EmptyingTheRunOnStopsTheFan) {
    // While the fan is idle, emptying the box touches no line.
    form3.FanPeriod.setText("");
    EXPECT_EQ(form3.FanPeriod.text(), "1");
    EXPECT_FALSE(form3.Fan.enabled());
    EXPECT_TRUE(host.state().calls("SetDTR").empty());

    other.SetPTT(true);
    rt.advance(1500);
    other.SetPTT(false);
    rt.advance(200);
    ASSERT_TRUE(host.state().dtr());
    // During the run-on, emptying the box drops the line at once and resets the count to 60.
    form3.FanPeriod.setText("");
    EXPECT_EQ(form3.FanPeriod.text(), "1");
    EXPECT_FALSE(form3.Fan.enabled());
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan OFF");
    EXPECT_FALSE(host.state().dtr());
    EXPECT_EQ(form3.FanSeconds.text(), "60");
}

TEST_F(FanTest, CountsStartingAtZeroStillEnd) {
    // A run-on of "00" minutes gives the fan a moment and then drops the line for good.
    form3.FanPeriod.setText("00");
    other.SetPTT(true);
    rt.advance(1500);
    other.SetPTT(false);
    rt.advance(3000);
    EXPECT_FALSE(form3.Fan.enabled());
    EXPECT_FALSE(host.state().dtr());
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan OFF");

    // A start delay of "00" seconds ends at its first tick and starts the run-on.
    form3.FanPeriod.setText("1");
    form3.DelayCTRL.setValue(1);
    // A "00" start delay raises DTR and enables Fan within 2.5 s of keying.
    form3.DelayPeriod.setText("00");
    other.SetPTT(true);
    rt.advance(2500);
    EXPECT_TRUE(host.state().dtr());
    EXPECT_TRUE(form3.Fan.enabled());
    other.SetPTT(false);
}

TEST_F(SpeechTest, LoadingTheFanSettingsDoesNotStartTheFan) {
    // Settings give a 2-minute run-on (120 s) and a 5 s delay; after 10 s neither timer runs and
    // every SetDTR made was a lowering.
    writeIni("brightcalltts.ini", "FANPERIOD=2\nFANCTRL=1\nDELAYPERIOD=5\nDELAYCTRL=1\n");
    start();
    EXPECT_EQ(form3.FanSeconds.text(), "120");
    EXPECT_EQ(form3.DelaySeconds.text(), "5");
    rt.advance(10000);
    EXPECT_FALSE(form3.Fan.enabled());
    EXPECT_FALSE(form3.FanDelay.enabled());
    for (const auto& e : host.state().calls("SetDTR")) EXPECT_FALSE(std::get<bool>(e.args.at(0)));
    // Before the fan has ever run, its state reads as it does after every run.
    EXPECT_EQ(form3.FanOnOff.caption(), "Fan OFF");
    EXPECT_EQ(form3.FanOnOff.foreColour(), kFanOffMaroon);
}

TEST_F(FanTest, SpeechKeysTheFanAndDropsTheLineWhenDone) {
    form3.Timer4.setEnabled(false);
    form3.SayTheText = std::string("fan test");
    // Speaking enables Fan at once, but DTR is raised only on a later tick, within a second.
    form3.SpeakTheText();
    EXPECT_TRUE(form3.Fan.enabled());
    EXPECT_FALSE(host.state().dtr());
    rt.advance(1000);
    EXPECT_TRUE(host.state().dtr());
}

}  // namespace
}  // namespace tarnwick::test
