// The speak operation and its request mailbox: holds, keying, the settle delay, the beacon flag,
// the speech buttons, the speech settings window and the player's news announcements.

#include <signal.h>

#include "runtime/termination_signals.h"
#include "speech_fixture.h"

namespace tarnwick::test {
namespace {

// Each test here starts from a running speech tool with Timer4 off; the one test that needs the
// transmitter monitor turns it back on itself.
class MailboxTest : public SpeechTest {
protected:
    void SetUp() override {
        start();
        // The 100 ms monitor is not what these tests look at.
        form3.Timer4.setEnabled(false);
    }
};

// One condition that must keep a stored request from being spoken; set(true) turns the condition
// on for the given fixture and set(false) turns it off.
struct Hold {
    const char* name;
    std::function<void(MailboxTest&, bool)> set;
};

// For each hold, a request made while held stays pending (flag2 = 1) and unspoken for 5 s. Once
// the hold ends it is spoken keyed within one second, the host ends unkeyed, flag2 returns to 0,
// and 5 s more bring no second speech.
TEST_F(MailboxTest, HeldRequestIsSpokenWithinASecondAfterTheHoldEnds) {
    // A second host link under the name Form12; keying it through the last hold stands for another
    // tool being on air.
    HostLink seriesLink(hub, "Form12");
    const Hold holds[] = {
        {"carrier", [](MailboxTest& t, bool on) { t.raise("carrier", {on ? "1" : "0"}); }},
        {"disable announcements", [](MailboxTest& t, bool on) { t.form3.Check1.setValue(on ? 1 : 0); }},
        {"news player on air", [](MailboxTest& t, bool on) { t.player.PTT.setCaption(on ? "PTT ON" : "PTT OFF"); }},
        {"another tool keyed", [&seriesLink](MailboxTest&, bool on) { seriesLink.SetPTT(on); }},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        // Cleared on each pass so the checks below only see this hold's speech.
        voice.sync.clear();
        h.set(*this, true);
        form3.requestSpeech(std::string("Held text"));
        // Five seconds is far beyond the one second the released case is given, so an empty log
        // here comes from the hold and not from the delay.
        rt.advance(5000);
        EXPECT_TRUE(voice.sync.empty());
        EXPECT_EQ(form3.flag2, 1);
        h.set(*this, false);
        rt.advance(1000);
        ASSERT_EQ(voice.texts(), std::vector<std::string>{"Held text"});
        EXPECT_TRUE(voice.sync[0].keyed);
        EXPECT_FALSE(host.state().ptt());
        EXPECT_EQ(form3.flag2, 0);
        // A further 5 s with still one entry shows the mailbox was emptied, not just spoken from.
        rt.advance(5000);
        EXPECT_EQ(voice.sync.size(), 1u);
    }
}

// Only the "PTT ON" caption of the news player holds; with "IP TX" the request is spoken within
// the usual second.
TEST_F(MailboxTest, IpModeOfTheNewsPlayerDoesNotHold) {
    player.PTT.setCaption("IP TX");
    form3.requestSpeech(std::string("Over IP"));
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"Over IP"});
}

// A direct SpeakTheText call under a hold speaks nothing, but it has already replaced SayTheText.
// When the hold lifts, the mailbox speaks "Direct" and not "Queued".
TEST_F(MailboxTest, HeldDirectCallIsLostButReplacesThePendingText) {
    form3.Check1.setValue(1);
    form3.requestSpeech(std::string("Queued"));
    form3.SayTheText = std::string("Direct");
    form3.SpeakTheText();
    EXPECT_TRUE(voice.sync.empty());
    form3.Check1.setValue(0);
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"Direct"});
}

// Two requests inside the settle second leave only the second one, so "*1*" is spoken as " 1 ".
// The PTT log shows a single key and release pair for the one speech.
TEST_F(MailboxTest, LastWriterWinsAndStarsBecomeBlanks) {
    form3.requestSpeech(std::string("first"));
    form3.requestSpeech(std::string("*1*"));
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{" 1 "});
    EXPECT_EQ(speechTextOf(form3.SayTheText), " 1 ");
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
}

// The second request is posted from inside the first speech. After one second it is still pending
// (flag2 = 1), and after three more both have been spoken in order.
TEST_F(MailboxTest, RequestStoredWhileSpeakingIsNotLost) {
    voice.onSpeak = [this](const std::string& text) {
        // Runs in the speak operation's yield, after the text has been spoken.
        if (text == "first") rt.post([this] { form3.requestSpeech(std::string("second")); });
    };
    form3.requestSpeech(std::string("first"));
    rt.advance(1000);
    EXPECT_EQ(form3.flag2, 1);
    rt.advance(3000);
    EXPECT_EQ(voice.texts(), (std::vector<std::string>{"first", "second"}));
}

// A speak call that arrives while "once" is being spoken is treated like a held call, so the text
// is spoken once and the transmitter is keyed and released once.
TEST_F(MailboxTest, CallWhileSpeakingCountsAsHeld) {
    voice.onSpeak = [this](const std::string& text) {
        if (text == "once") rt.post([this] { form3.SpeakTheText(); });
    };
    form3.requestSpeech(std::string("once"));
    rt.advance(5000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"once"});
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
}

// The speak path asks about the carrier twice while the request is pending. The hook raises
// carrier only on the second ask, so the first check passes and the second finds carrier. The
// speech then goes out unkeyed, the caption stays "PTT OFF", and the only PTT call is a release.
TEST_F(MailboxTest, CarrierBetweenTheTwoTestsSpeaksUnkeyed) {
    int carrierAsks = 0;
    transport.before = [&](const std::string& link, const std::string& op) {
        if (link == "Form3" && op == "IsCarrierDetected" && form3.flag2 == 1 && ++carrierAsks == 2)
            host.raise("carrier", {"1"});
    };
    form3.requestSpeech(std::string("sneaky"));
    form3.SpeakTheText();
    transport.before = nullptr;
    ASSERT_EQ(voice.sync.size(), 1u);
    EXPECT_FALSE(voice.sync[0].keyed);
    EXPECT_EQ(form3.PTT.caption(), "PTT OFF");
    EXPECT_EQ(pttCalls(), std::vector<bool>{false});
}

// A voice that throws still leads to a key and then a release, and flag2 is cleared, so the failed
// text is not retried.
TEST_F(MailboxTest, FailingVoiceStillReleasesTheTransmitter) {
    voice.fail = true;
    form3.requestSpeech(std::string("boom"));
    rt.advance(1000);
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(host.state().ptt());
    EXPECT_EQ(form3.PTT.caption(), "PTT OFF");
    EXPECT_EQ(form3.flag2, 0);
}

TEST_F(MailboxTest, FailingHostCallsArePassedOver) {
    struct Case {
        const char* op;
        bool spoken;  // false: the run counts as held and the request stays pending
        const char* caption;  // a refused release leaves the indicator as it was
    } cases[] = {{"SetPTT", true, "PTT ON"}, {"SetDTR", true, "PTT OFF"}, {"IsCarrierDetected", false, "PTT OFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        voice.sync.clear();
        // The SetPTT case leaves "PTT ON", so every pass starts from "PTT OFF".
        form3.PTT.setCaption("PTT OFF");
        host.set("fail", c.op);
        form3.requestSpeech(std::string("on air"));
        rt.advance(1000);
        host.set("fail", "none");
        EXPECT_EQ(voice.texts(), c.spoken ? std::vector<std::string>{"on air"} : std::vector<std::string>{});
        EXPECT_EQ(form3.flag2, c.spoken ? 0 : 1);
        EXPECT_EQ(form3.PTT.caption(), c.caption);
        EXPECT_FALSE(host.state().ptt());
        // With failures off again, one more second lets the request held in the carrier case go
        // out. flag2 ends at 0 in all three cases.
        rt.advance(1000);
        EXPECT_EQ(form3.flag2, 0);
    }
}

// A release that does not reach the host leaves the indicator on: the line may still be keyed. The
// transmitter monitor paints it off once the host, back, has taken the retried release.
TEST_F(MailboxTest, AReleaseThatReachesNoHostLeavesTheIndicatorOnUntilTheLineIsSeenOff) {
    // Once gone is set, every host call throws. onSpeak sets it after keying, so keying reaches
    // the host and the release does not.
    bool gone = false;
    transport.before = [&](const std::string&, const std::string&) {
        if (gone) throw HostUnreachable("no host is running", "no host is running", false);
    };
    voice.onSpeak = [&](const std::string&) { gone = true; };
    form3.requestSpeech(std::string("on air"));
    rt.advance(1000);
    EXPECT_TRUE(host.state().ptt());
    EXPECT_EQ(form3.PTT.caption(), "PTT ON");
    // The monitor runs from here. Over 300 ms it cannot reach the host, so it leaves the caption
    // as it was.
    form3.Timer4.setEnabled(true);
    rt.advance(300);
    EXPECT_EQ(form3.PTT.caption(), "PTT ON");  // the monitor cannot ask a host that is gone
    gone = false;
    // With the host back, within 1.5 s the retried release lands and the monitor sees the line
    // off.
    rt.advance(1500);
    EXPECT_FALSE(host.state().ptt());
    EXPECT_EQ(form3.PTT.caption(), "PTT OFF");
}

// With speechMs = 0, blockedMs counts only the settle wait. A TTSPeriod of 3 blocks 300 ms, and 15
// is rewritten to "9" and blocks 900 ms, so each unit is 100 ms. flagtime = 1 skips the wait once
// and is reset to 0. TTSCTRL = 0 gives no wait and leaves flagtime as it was.
TEST_F(MailboxTest, SettleDelay) {
    voice.speechMs = 0;
    struct Case {
        int ttsCtrl;
        const char* period;
        int flagtime;
        std::int64_t blockedMs;
        const char* periodAfter;
        int flagtimeAfter;
    } cases[] = {
        {1, "15", 0, 900, "9", 0}, {1, "3", 0, 300, "3", 0}, {1, "0", 0, 0, "0", 0},
        {1, "5", 1, 0, "5", 0},    {0, "15", 1, 0, "15", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        form3.TTSCTRL.setValue(c.ttsCtrl);
        form3.TTSPeriod.setText(c.period);
        form3.flagtime = c.flagtime;
        form3.SayTheText = std::string("x");
        // Taking the difference removes time blocked by earlier passes.
        const std::int64_t before = rt.blockedMs();
        form3.SpeakTheText();
        EXPECT_EQ(rt.blockedMs() - before, c.blockedMs);
        EXPECT_EQ(form3.TTSPeriod.text(), c.periodAfter);
        EXPECT_EQ(form3.flagtime, c.flagtimeAfter);
    }
}

// A stop signal while a keyed speech waits out its settle delay: the rest of the wait is skipped, and
// the speech still ends with the transmitter released.
TEST_F(MailboxTest, AStopSignalSkipsTheSettleDelay) {
    voice.speechMs = 0;
    form3.TTSCTRL.setValue(1);
    form3.TTSPeriod.setText("9");
    // Installs signal handling on the runtime with a handler that does nothing, so SIGTERM reaches
    // the speech without ending the test.
    TerminationSignals signals(rt, [](int) {});
    bool raised = false;
    // raised keeps the signal to the first SetPTT only; the release call must pass through
    // untouched.
    transport.before = [&](const std::string& link, const std::string& op) {
        // The stop comes as the speech keys the transmitter, before the delay.
        if (link == "Form3" && op == "SetPTT" && !raised) {
            raised = true;
            ::raise(SIGTERM);
        }
    };
    // Clears start-up calls so pttCalls() sees only this speech.
    host.state().clearLog();
    form3.SayTheText = std::string("x");
    const std::int64_t before = rt.blockedMs();
    form3.SpeakTheText();
    EXPECT_EQ(rt.blockedMs() - before, 0);
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
}

// With BeaconPlay = 1, an ordinary sentence is spoken and the flag stays. The end-of-news sentence
// is dropped without speech or keying, the flag clears, and the mailbox empties.
TEST_F(MailboxTest, BeaconFlagSwallowsOnlyTheEndOfNewsSentence) {
    player.BeaconPlay = 1;
    form3.requestSpeech(std::string("The Time Is3 PM"));
    rt.advance(1000);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"The Time Is3 PM"});
    EXPECT_EQ(player.BeaconPlay, 1);

    form3.requestSpeech(std::string(" End of Local News . Link : On."));
    rt.advance(1000);
    EXPECT_EQ(voice.sync.size(), 1u);
    EXPECT_EQ(player.BeaconPlay, 0);
    EXPECT_EQ(form3.flag2, 0);
    EXPECT_FALSE(host.state().ptt());
}

// Each button given an empty box writes its placeholder back into the box and speaks it. Keyed
// buttons use the synchronous voice with the transmitter keyed; the NoPTT buttons use the
// asynchronous voice only.
TEST_F(MailboxTest, SpeechButtons) {
    struct Case {
        CommandButton* button;
        TextBox* box;
        const char* placeholder;
        bool keyed;
    } cases[] = {
        {&form3.SayCall, &form3.Callsign, "NoCall", true},
        {&form3.SayCallNoPTT, &form3.Callsign, "No Callsign", false},
        {&form3.Speak3, &form3.TextInput3, "No information at this time.", true},
        {&form3.TextNoPTT3, &form3.TextInput3, "No information at this time.", false},
        {&form3.SpeakInfo, &form3.InfoText, "No information at this time.", true},
        {&form3.InfoNoPTT, &form3.InfoText, "No information at this time.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->caption());
        voice.sync.clear();
        voice.async.clear();
        c.box->setText("");
        c.button->click();
        rt.advance(1000);
        EXPECT_EQ(c.box->text(), c.placeholder);
        if (c.keyed) {
            ASSERT_EQ(voice.texts(), std::vector<std::string>{c.placeholder});
            EXPECT_TRUE(voice.sync[0].keyed);
            EXPECT_TRUE(voice.async.empty());
        } else {
            EXPECT_EQ(voice.async, std::vector<std::string>{c.placeholder});
            EXPECT_TRUE(voice.sync.empty());
        }
    }
    // The unkeyed buttons ignore silence mode.
    form3.Check1.setValue(1);
    // The loop's last case already left one async entry, so 2 shows this click spoke despite
    // Check1.
    form3.InfoNoPTT.click();
    EXPECT_EQ(voice.async.size(), 2u);
}

// Command3 speaks Text1 keyed with the unsaved slider values: rate -5 and volume 0.
TEST_F(MailboxTest, VoiceSettingsApplyAtTheNextKeyedSpeechSavedOrNot) {
    form8.VoiceSpeed.setValue(-5);
    form8.VolLev.setValue(0);
    EXPECT_EQ(form8.Label6.text(), "-5");
    form8.Text1.setText("Testing");
    form8.Command3.click();
    ASSERT_EQ(voice.sync.size(), 1u);
    EXPECT_EQ(voice.sync[0].text, "Testing");
    EXPECT_EQ(voice.sync[0].rate, -5);
    EXPECT_EQ(voice.sync[0].volume, 0);

    // Closing the settings window drops unsaved values; the next keyed speech reloads the file.
    form8.VoiceSpeed.setValue(3);
    // Command2 saves speed 3 and volume 0. Volume 80 is set after saving and is lost when the
    // window closes, so the reloaded file gives rate 3 and volume 0.
    form8.Command2.click();
    form8.VolLev.setValue(80);
    ASSERT_TRUE(form8.onCloseRequest());
    EXPECT_FALSE(form8.loaded());
    form3.SayTheText = std::string("again");
    form3.SpeakTheText();
    EXPECT_EQ(voice.sync.back().rate, 3);
    EXPECT_EQ(voice.sync.back().volume, 0);
    EXPECT_NE(readIni("ttssettings.ini").find("VOLLEV=0"), std::string::npos);
}

// With FanCTRL at 0, a keyed speech makes exactly one call on whichever of DTR or RTS is chosen,
// and none when neither is.
TEST_F(MailboxTest, KeyedSpeechDropsTheFanLine) {
    struct Case {
        bool dtr, rts;
        std::size_t dtrCalls, rtsCalls;
    } cases[] = {{true, false, 1, 0}, {false, true, 0, 1}, {false, false, 0, 0}};
    form3.FanCTRL.setValue(0);
    for (const Case& c : cases) {
        form3.UseDTR.setValue(c.dtr);
        form3.UseRTS.setValue(c.rts);
        host.state().clearLog();
        form3.SayTheText = std::string("x");
        form3.SpeakTheText();
        EXPECT_EQ(host.state().calls("SetDTR").size(), c.dtrCalls);
        EXPECT_EQ(host.state().calls("SetRTS").size(), c.rtsCalls);
    }
}

// SayEndOfFile queues the end-of-news sentence while flag3 is armed. A set BeaconPlay absorbs one
// call and clears itself, so the next call announces. With flag3 = 0, the call announces nothing
// and only re-arms.
TEST_F(MailboxTest, EndOfNewsAnnouncement) {
    // Armed from start-up: the first news is announced too.
    EXPECT_EQ(form3.flag3, 1);
    form3.SayEndOfFile();
    EXPECT_EQ(form3.flag2, 1);
    EXPECT_EQ(speechTextOf(form3.SayTheText), " End of Local News . Link : On.");

    form3.flag2 = 0;
    player.BeaconPlay = 1;
    form3.SayEndOfFile();
    EXPECT_EQ(form3.flag2, 0);
    EXPECT_EQ(player.BeaconPlay, 0);
    form3.SayEndOfFile();
    EXPECT_EQ(form3.flag2, 1);

    form3.flag2 = 0;
    form3.flag3 = 0;  // a File Player play: no announcement, only re-arming
    form3.SayEndOfFile();
    EXPECT_EQ(form3.flag2, 0);
    EXPECT_EQ(form3.flag3, 1);
}

TEST_F(MailboxTest, NewsWarning) {
    // The warn box text is put in front with no space: "5" gives "5Minute, …".
    player.Warn.setText("5");
    form3.kellow();
    EXPECT_EQ(form3.flag2, 1);
    EXPECT_EQ(speechTextOf(form3.SayTheText), "5Minute, Warning Auto Disconnect For Local News.");
}

}  // namespace
}  // namespace tarnwick::test
