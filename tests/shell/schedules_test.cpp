// Every schedule of the program at once, every tool loaded, on virtual time: the news, the series, the
// nets, the downloads and the speech tool's timed moments follow one rule for a clock set back or
// forward and across the summer-time changes, and a box that nobody answers holds none of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/local_host_transport.h"
#include "runtime/clock_moments.h"
#include "runtime/virtual_runtime.h"
#include "shell/toolset.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace tarnwick {
namespace {

using testing::ScopedEnv;
using testing::ScopedTimeZone;
using testing::TempDir;

// What each schedule does, in the order it did it, as "hh:mm:ss what": the host calls that mark a
// schedule's action, the texts spoken and the transfers started.
using Actions = std::vector<std::string>;

class NotingHost : public HostTransport {
public:
    NotingHost(Runtime& rt, LocalHostTransport& inner, Actions& actions) : rt_(rt), inner_(inner), actions_(actions) {
        inner_.eventSink = [this](HostEvent ev) {
            if (eventSink) eventSink(std::move(ev));
        };
    }
    HostValue call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) override {
        if (op == "SendDTMF" || op == "DisconnectAllStations" || op == "ConnectTo" || op == "SendChatText") {
            std::string line = rt_.localTime().hms() + " " + link + " " + op;
            for (const HostValue& a : args)
                if (auto s = std::get_if<std::string>(&a)) line += " " + *s;
            actions_.push_back(line);
        }
        return inner_.call(link, op, args);
    }

private:
    Runtime& rt_;
    LocalHostTransport& inner_;
    Actions& actions_;
};

class NotingVoice : public SpeechVoice {
public:
    NotingVoice(Runtime& rt, Actions& actions) : rt_(rt), actions_(actions) {}
    void setRate(int) override {}
    void setVolume(int) override {}
    void speakSync(const std::string& text) override { actions_.push_back(rt_.localTime().hms() + " speak " + text); }
    void speakAsync(const std::string&) override {}
    void purge() override {}

private:
    Runtime& rt_;
    Actions& actions_;
};

// Every transfer is refused, a moment after it starts.
class RefusingTransfers : public TransferService {
public:
    RefusingTransfers(Runtime& rt, Actions& actions) : rt_(rt), actions_(actions) {}
    std::unique_ptr<Transfer> start(const TransferRequest& request, TransferEvents events) override {
        actions_.push_back(rt_.localTime().hms() + " fetch " + request.url);
        auto transfer = std::make_unique<Refused>();
        std::weak_ptr<bool> alive = transfer->alive;
        rt_.post([alive, done = std::move(events.done)] {
            if (!alive.expired() && done) done(TransferOutcome{false, TransferFailure::Connect, 0, "refused"});
        });
        return transfer;
    }

private:
    struct Refused : Transfer {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    Runtime& rt_;
    Actions& actions_;
};

// A schedule: the settings that set it to a minute of a weekday, and how its actions are told.
struct Schedule {
    const char* name;
    const char* file;
    std::function<std::string(const std::string& day, const std::string& hh, const std::string& mm)> settings;
    const char* marks;  // what each of its actions notes
};

std::string speechClock(const std::string& mm) {
    return mm == "00" ? "TXTIMEHOUR=1\n" : mm == "30" ? "TXHALFHOUR=1\n" : "TXQUARTERHOUR=1\n";
}

const Schedule kSchedules[] = {
    {"news", "brannock.ini",
     [](auto day, auto hh, auto mm) { return day + "3=1\nHOUR3=" + hh + "\nMINS3=" + mm + "\nCHECK3=1\n"; },
     " Form1 SendDTMF"},
    {"series", "seriesplayer.ini",
     [](auto day, auto hh, auto mm) { return day + "=1\nHOUR=" + hh + "\nMINS=" + mm + "\nDISCONNECTALL=1\nENDNO=9\n"; },
     " Form12 DisconnectAllStations"},
    {"net", "dtmfctrl.ini",
     [](auto day, auto hh, auto mm) { return day + "=1\nHOUR=" + hh + "\nMINS=" + mm + "\nNETCALL1=W1AW\n"; },
     " Form4 ConnectTo"},
    {"download", "brannockd.ini",
     [](auto day, auto hh, auto mm) {
         return day + "=1\nHOUR=" + hh + "\nMINS=" + mm + "\nTXTURL11=http://news.example/news.mp3\nCHECK1=1\n";
     },
     " fetch "},
    {"spoken time", "brightcalltts.ini", [](auto, auto, auto mm) { return speechClock(mm); }, " speak The Time Is"},
    {"silence", "brightcalltts.ini",
     [](auto day, auto hh, auto mm) { return day + "=1\nHOURON1b=" + hh + "\nMINSON1b=" + mm + "\nCHECK2=1\n"; },
     "<Silence Mode Disabled>"},
};

int count(const Actions& actions, const Schedule& s) {
    int n = 0;
    for (const std::string& a : actions) n += a.find(s.marks) != std::string::npos;
    return n;
}

// The whole program on virtual time, with the host in the process.
class Program {
public:
    explicit Program(bool zoned)
        : drives_("TARNWICK_DRIVES", (dir_.path() + "/drives").c_str()), host_(rt), noting_(rt, host_, actions),
          hub_(rt, noting_), ctx_{rt, hub_, registry_, dir_.path()} {
        std::filesystem::create_directories(dir_.path() + "/drives/c");
        if (zoned) rt.followTimeZone();
    }
    // Writes the settings files, then loads every tool.
    void load(const std::map<std::string, std::string>& files) {
        for (const auto& [file, text] : files) dir_.write(file, "[SETTINGS]\r\n" + text);
        Backends backends;
        backends.voice = [this] { return std::make_unique<NotingVoice>(rt, actions); };
        backends.transfers = std::make_shared<RefusingTransfers>(rt, actions);
        tools_ = std::make_unique<Toolset>(ctx_, backends);
        for (Tool* t : registry_.all()) t->load();
    }

    VirtualRuntime rt;
    Actions actions;

private:
    TempDir dir_;
    ScopedEnv drives_;
    LocalHostTransport host_;
    NotingHost noting_;
    HostHub hub_;
    ToolRegistry registry_;
    ToolContext ctx_;
    std::unique_ptr<Toolset> tools_;
};

std::string dump(const Actions& actions) {
    std::string out;
    for (const std::string& a : actions) out += "\n  " + a;
    return out;
}

// ---- One rule for a clock set back or forward ----

struct Date {
    int y, m, d;
    const char* day;  // its weekday as the settings name it
};
constexpr Date kMonday{2026, 12, 14, "MON"};
// London's changes: the clocks go back from 02:00 to 01:00, and on from 01:00 to 02:00.
constexpr Date kAutumnChange{2026, 10, 25, "SUN"}, kSpringChange{2026, 3, 29, "SUN"};

// Sets the clock by `seconds`, as the operator or a time service does.
void setBy(VirtualRuntime& rt, int seconds) {
    const LocalTime t = rt.localTime();
    const LocalTime to = localTimeFromEpochMs((localEpochSeconds(t) + seconds) * 1000 + t.millisecond);
    rt.setLocalTime(to.year, to.month, to.day, to.hour, to.minute, to.second, to.millisecond);
}

struct ClockCase {
    const char* name;
    Date date;
    int fromHour, fromMinute;  // the load
    const char* hh;            // the minute every schedule is set to
    const char* mm;
    // What the clock and the thread do from the load on, to the end.
    std::function<void(VirtualRuntime&)> run;
    int times;  // how often each schedule acts
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class OneClockRule : public ::testing::TestWithParam<ClockCase> {};

TEST_P(OneClockRule, EveryScheduleActsAsTheRuleSays) {
    const ClockCase& c = GetParam();
    ScopedTimeZone london("Europe/London");
    ASSERT_TRUE(ScopedTimeZone::hasSummerTime()) << "the time-zone data (tzdata) is missing";
    Program p(true);
    p.rt.setLocalTime(c.date.y, c.date.m, c.date.d, c.fromHour, c.fromMinute, 0);
    std::map<std::string, std::string> files;
    for (const Schedule& s : kSchedules) files[s.file] += s.settings(c.date.day, c.hh, c.mm);
    p.load(files);
    c.run(p.rt);
    for (const Schedule& s : kSchedules) EXPECT_EQ(count(p.actions, s), c.times) << s.name << dump(p.actions);
}

// After the moments of 20:30 (second 0 and second 15) went by, at 20:30:16.
void setBackAfter(VirtualRuntime& rt, int seconds) {
    ASSERT_TRUE(rt.runUntil(20, 30, 16));
    setBy(rt, -seconds);
    rt.advance(8 * 60'000);
}

// At 20:29:50, before the minute's moments; the last tick read 20:29:49.
void setForwardBefore(VirtualRuntime& rt, int seconds) {
    ASSERT_TRUE(rt.runUntil(20, 29, 50));
    setBy(rt, seconds);
    rt.advance(8 * 60'000);
}

const ClockCase kClockCases[] = {
    {"SetBackThirtySeconds", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setBackAfter(rt, 30); }, 1},
    {"SetBackHundredFiftySeconds", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setBackAfter(rt, 150); }, 1},
    {"SetBackFiveMinutes", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setBackAfter(rt, 300); }, 1},
    // Beyond five minutes the clock is set anew: the schedules follow it.
    {"SetBackSixMinutes", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setBackAfter(rt, 360); }, 2},
    {"SetForwardAMinute", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setForwardBefore(rt, 60); }, 1},
    {"SetForwardFiveMinutes", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setForwardBefore(rt, 300); }, 1},
    {"SetForwardSixMinutes", kMonday, 20, 29, "20", "30", [](VirtualRuntime& rt) { setForwardBefore(rt, 360); }, 0},
    // A keyed speech holds the thread for exactly a minute, from just before the tick of 20:29:50.
    {"ThreadHeldExactlyAMinute", kMonday, 20, 29, "20", "30",
     [](VirtualRuntime& rt) {
         ASSERT_TRUE(rt.runUntil(20, 29, 50));
         rt.blockingDelay(60'000);
         rt.advance(8 * 60'000);
     },
     1},
    // From 01:29 summer time through the repeated hour to 01:45 winter time.
    {"AutumnChange", kAutumnChange, 1, 29, "01", "30", [](VirtualRuntime& rt) { rt.advance((31 + 45) * 60'000); }, 1},
    // From 00:58 winter time, across the hour the clock skips, to 02:10 summer time.
    {"SpringChange", kSpringChange, 0, 58, "01", "30",
     [](VirtualRuntime& rt) {
         rt.advance(12 * 60'000);
         EXPECT_EQ(rt.localTime().hms(), "02:10:00");
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Schedules, OneClockRule, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A box left open ----

// The news of Monday 20:00 finds no file, and nobody answers its box for 46 minutes. Meanwhile every
// schedule acts at 20:15, 20:30 and 20:45 as if no box were open, the news of those times too (the
// downloader's two roads at 20:15 and 20:30).
TEST(ABoxLeftOpen, HoldsNoSchedule) {
    Program p(false);
    p.rt.setLocalTime(2026, 12, 14, 19, 59, 0);
    p.load({
        {"brannock.ini", "CHECK3=1\nMON=1\nHOUR=20\nMINS=00\nMON3=1\nHOUR3=20\nMINS3=15\nHOUR3b=20\nMINS3b=30\n"
                         "MON2=1\nHOUR2=20\nMINS2=45\n"},
        {"seriesplayer.ini", "INFOQUARTER=1\nINFOHALF=1\nDISCONNECTALL=1\nENDNO=9\n"},
        {"dtmfctrl.ini", "MON=1\nHOUR=20\nMINS=15\nNETCALL1=N1\nMON2=1\nHOUR2=20\nMINS2=30\nNETCALL2=N2\n"
                         "MON3=1\nHOUR3=20\nMINS3=45\nNETCALL3=N3\n"},
        {"brannockd.ini", "MON=1\nHOUR=20\nMINS=15\nTXTURL11=http://news.example/news.mp3\nCHECK1=1\n"
                          "MONx=1\nHOURx=20\nMINSx=30\nCHECK11=1\nREMOTEADDRESS1=ftp.example.org\n"},
        {"brightcalltts.ini", "TXQUARTERHOUR=1\nTXHALFHOUR=1\nCHECK2=1\nMON=1\nHOURON1b=20\nMINSON1b=15\n"
                              "MON2=1\nHOURON2b=20\nMINSON2b=30\nMON3=1\nHOURON3b=20\nMINSON3b=45\n"},
    });
    std::map<std::string, int> whileOpen;
    p.rt.whileBoxOpen = [&](const RecordedBox& box) {
        if (p.rt.boxes.size() > 1) return;  // later boxes are answered at once
        EXPECT_EQ(box.text, "Please select a file");
        EXPECT_EQ(p.rt.localTime().hms().substr(0, 5), "20:00");
        std::map<std::string, int> before;
        for (const Schedule& s : kSchedules) before[s.name] = count(p.actions, s);
        p.rt.advance(46 * 60'000);
        for (const Schedule& s : kSchedules) whileOpen[s.name] = count(p.actions, s) - before[s.name];
    };
    ASSERT_TRUE(p.rt.runUntil(20, 1, 0));
    ASSERT_FALSE(p.rt.boxes.empty());
    const std::map<std::string, int> expected = {{"news", 3},     {"series", 3},      {"net", 3},
                                                 {"download", 2}, {"spoken time", 3}, {"silence", 3}};
    EXPECT_EQ(whileOpen, expected) << dump(p.actions);
}

}  // namespace
}  // namespace tarnwick
