// Silence mode on weekly schedules, and the speech tool's DTMF commands.

#include "speech_fixture.h"

namespace tarnwick::test {
namespace {

// Day values for jumpTo and localTime().day; adding 7 gives the same weekday a week later.
constexpr int kMonday = 14, kTuesday = 15;

// Silence tests run with the monitor off and UseCT at 0.
class SilenceTest : public SpeechTest {
protected:
    void SetUp() override {
        start();
        form3.Timer4.setEnabled(false);
        form3.UseCT.setValue(0);
    }
};

// Starting at 22:30:10, nothing happens by :14, silence comes on at :15, and it goes off again at
// 22:31:15. Check2 is clear, so nothing is spoken. Check1 then stays off on the unticked Tuesday
// and comes on again the next Monday, with no chat sent.
TEST_F(SilenceTest, ScheduleFiresAtSecond15OnTickedDaysOnly) {
    form3.Mon.setValue(1);
    form3.HourOFF1.setText("22");
    form3.MinsOFF1.setText("30");
    form3.HourON1b.setText("22");  // and on again at 22:31, silently too: the warnings are not ticked
    form3.MinsON1b.setText("31");
    jumpTo(kMonday, 22, 30, 10);
    rt.advance(4000);
    EXPECT_EQ(form3.Check1.value(), 0);
    rt.advance(1000);
    EXPECT_EQ(form3.Check1.value(), 1);
    rt.advance(60000);
    EXPECT_EQ(form3.Check1.value(), 0);
    EXPECT_TRUE(voice.texts().empty());
    form3.HourON1b.setText("24");
    // Nothing switches it off by schedule now ("24" is no time); Tuesday is not ticked.
    jumpTo(kTuesday, 22, 30, 10);
    rt.advance(10000);
    EXPECT_EQ(form3.Check1.value(), 0);
    jumpTo(kMonday + 7, 22, 30, 10);
    rt.advance(10000);
    EXPECT_EQ(form3.Check1.value(), 1);
    EXPECT_TRUE(textCalls("SendChatText").empty());
}

// The hour is matched as two-digit text, so "7" never equals the clock's "07".
TEST_F(SilenceTest, OneDigitHourNeverMatches) {
    form3.Mon.setValue(1);
    form3.HourOFF1.setText("7");
    form3.MinsOFF1.setText("30");
    jumpTo(kMonday, 7, 30, 0);
    rt.advance(30000);
    EXPECT_EQ(form3.Check1.value(), 0);
}

// With Check2 ticked, each switch is spoken keyed and sent as a chat line stamped with the firing
// second, 11:00:15 and 11:05:15.
TEST_F(SilenceTest, WarningsAreSpokenAndSentAsChat) {
    form3.Check2.setValue(1);
    form3.Mon.setValue(1);
    form3.HourOFF1.setText("11");
    form3.MinsOFF1.setText("00");
    form3.HourON1b.setText("11");
    form3.MinsON1b.setText("05");
    jumpTo(kMonday, 11, 0, 10);
    rt.advance(10000);
    EXPECT_EQ(form3.Check1.value(), 1);
    ASSERT_EQ(voice.texts(), std::vector<std::string>{"Silence Mode Enabled"});
    EXPECT_TRUE(voice.sync[0].keyed);
    EXPECT_EQ(textCalls("SendChatText"), std::vector<std::string>{"11:00:15  <Silence Mode Enabled>"});
    jumpTo(kMonday, 11, 5, 10);
    rt.advance(10000);
    EXPECT_EQ(form3.Check1.value(), 0);
    EXPECT_EQ(voice.texts(), (std::vector<std::string>{"Silence Mode Enabled", "Silence Mode Disabled"}));
    EXPECT_EQ(textCalls("SendChatText").back(), "11:05:15  <Silence Mode Disabled>");
}

// Schedule 1 switches silence off at 09:00 and schedule 2 switches it on at the same second.
// Schedule 2 acts last, so silence ends on.
TEST_F(SilenceTest, SchedulesActInOrderAndTheLastDecides) {
    form3.Mon.setValue(1);
    form3.Mon2.setValue(1);
    form3.HourON1b.setText("09");
    form3.MinsON1b.setText("00");
    form3.HourOFF2.setText("09");
    form3.MinsOFF2.setText("00");
    jumpTo(kMonday + 7, 9, 0, 10);
    rt.advance(10000);
    EXPECT_EQ(form3.Check1.value(), 1);
}

// A speech that holds the thread over the start second: the schedule fires at the next tick, also
// when the speech ends after midnight (Monday's 23:59:15 is caught on Tuesday, which is not ticked).
TEST_F(SilenceTest, ScheduleSecondSkippedByALongSpeechStillFires) {
    // First case: speech starts at :12 and blocks 4 s across :15. Second case: 50 s from 23:59:12
    // runs past midnight. In both, silence comes on at the next tick.
    const struct {
        const char* hour;
        const char* mins;
        int speechMs;
    } cases[] = {{"10", "20", 4000}, {"23", "59", 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hour) + ":" + c.mins);
        form3.Check1.setValue(0);
        voice.sync.clear();
        form3.Mon.setValue(1);
        form3.HourOFF1.setText(c.hour);
        form3.MinsOFF1.setText(c.mins);
        voice.speechMs = c.speechMs;
        jumpTo(kMonday, std::stoi(c.hour), std::stoi(c.mins), 10);
        rt.advance(2000);
        form3.requestSpeech(std::string("long"));
        rt.advance(c.speechMs + 4000);
        EXPECT_EQ(voice.texts(), std::vector<std::string>{"long"});
        EXPECT_EQ(form3.Check1.value(), 1);
    }
    // The second case's speech moved the clock into Tuesday.
    EXPECT_EQ(rt.localTime().day, kTuesday);
}

class DtmfCommandTest : public SilenceTest {
protected:
    // Delivers digits through the host's dtmf event, the same way a received tone string arrives.
    void dtmfString(const std::string& digits) {
        raise("dtmf", {digits});
    }
};

// *1* sets both StayCon boxes at once, and the reply is spoken keyed with one key and release. *0*
// clears both.
TEST_F(DtmfCommandTest, AutoConnectCodesAnswerKeyedAndRelease) {
    dtmfString("*1*");
    EXPECT_EQ(form3.StayCon1.value(), 1);
    EXPECT_EQ(form3.StayCon2.value(), 1);
    rt.advance(1000);
    ASSERT_EQ(voice.texts(), std::vector<std::string>{"Auto Connects Enabled."});
    EXPECT_TRUE(voice.sync[0].keyed);
    EXPECT_EQ(pttCalls(), (std::vector<bool>{true, false}));
    dtmfString("*0*");
    EXPECT_EQ(form3.StayCon1.value(), 0);
    EXPECT_EQ(form3.StayCon2.value(), 0);
    rt.advance(1000);
    EXPECT_EQ(voice.texts().back(), "Auto Connects Disabled.");
}

// 71 toggles SayText and says which way it went. 72 and 73 switch silence without a reply while
// Check2 is clear. With Check2 ticked, 73 replies and sends one chat line. An unknown code changes
// nothing.
TEST_F(DtmfCommandTest, Commands) {
    form3.ToggleText.setText("71");
    form3.AnnounceOff.setText("72");
    form3.AnnounceOn.setText("73");
    struct Case {
        const char* digits;
        int check2;
        int sayTextAfter, check1After;
        const char* reply;  // nullptr: no request
        std::size_t chatLines;
    } cases[] = {
        {"71", 0, 1, 0, "Text Message Enabled", 0},
        {"71", 0, 0, 0, "Text Message Disabled", 0},
        {"72", 0, 0, 1, nullptr, 0},
        {"73", 0, 0, 0, nullptr, 0},
        {"73", 1, 0, 0, "Silence Mode Disabled", 1},
        {"999", 1, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        form3.Check2.setValue(c.check2);
        // Each case starts with an empty mailbox and an empty host log, so replies and chat counts
        // are per code.
        form3.flag2 = 0;
        form3.SayTheText = std::string();
        host.state().clearLog();
        dtmfString(c.digits);
        EXPECT_EQ(form3.SayText.value(), c.sayTextAfter);
        EXPECT_EQ(form3.Check1.value(), c.check1After);
        EXPECT_EQ(form3.flag2, c.reply ? 1 : 0);
        if (c.reply) {
            EXPECT_EQ(speechTextOf(form3.SayTheText), c.reply);
        }
        EXPECT_EQ(textCalls("SendChatText").size(), c.chatLines);
    }
    // An empty code box matches nothing, not even an empty string.
    form3.ToggleText.setText("");
    // Called directly on the host link so that the empty string reaches the code compare.
    form3.hostLink()->DTMFString("");
    EXPECT_EQ(form3.flag2, 0);
}

// The silence-on code warns even when silence is already on. Under carrier the warning is stored
// (flag2 = 1) but not spoken.
TEST_F(DtmfCommandTest, SilenceOnCodeWarnsEvenWhenSilenceIsAlreadyOn) {
    form3.AnnounceOff.setText("72");
    form3.Check2.setValue(1);
    form3.Check1.setValue(1);
    dtmfString("72");
    EXPECT_EQ(form3.Check1.value(), 1);
    EXPECT_EQ(voice.texts(), std::vector<std::string>{"Silence Mode Enabled"});
    EXPECT_EQ(textCalls("SendChatText").size(), 1u);
    // Behind a carrier the warning waits in the mailbox, held by the switch as well.
    voice.sync.clear();
    raise("carrier", {"1"});
    dtmfString("72");
    EXPECT_EQ(form3.flag2, 1);
    EXPECT_TRUE(voice.sync.empty());
}

// The time code still answers with dtmf.Check1 off: 15:05 gives "The Time Is3 05 PM". It stops
// answering once UseDTMF is off.
TEST_F(DtmfCommandTest, LocalTimeFollowsItsUseBoxNotEnableDtmfUse) {
    jumpTo(kMonday, 15, 5, 0);
    dtmf.Check1.setValue(0);
    dtmfString("123");
    EXPECT_EQ(speechTextOf(form3.SayTheText), "The Time Is3 05 PM");
    form3.flag2 = 0;
    dtmf.UseDTMF.setValue(0);
    dtmfString("123");
    EXPECT_EQ(form3.flag2, 0);
}

// Both commands act on the shared code: SayText turns on and silence turns off. The silence reply
// is stored last and replaces the toggle's reply.
TEST_F(DtmfCommandTest, SharedCodeActsTwiceAndTheLastReplyWins) {
    form3.ToggleText.setText("55");
    form3.AnnounceOn.setText("55");
    form3.Check2.setValue(1);
    dtmfString("55");
    EXPECT_EQ(form3.SayText.value(), 1);
    EXPECT_EQ(speechTextOf(form3.SayTheText), "Silence Mode Disabled");
}

}  // namespace
}  // namespace tarnwick::test
