// The traces of docs/host-protocol.md, played by the program: every tool loaded on virtual time against
// a host in the process, with the settings the page names beside a trace, and the node's events raised
// where the trace shows them. The calls a trace shows are the program's, in its order. Where the page's
// ids follow each other, one window's calls follow each other in the host's log with nothing between
// them (the page leaves out calls only where its ids leave a gap; how the calls of windows whose timers
// run apart interleave is the phase of one run), and a trace that starts with the subscription's next
// id is the program's first calls exactly. The table of the calls each window makes at start-up is the
// program's too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "hostlink/host_protocol.h"
#include "player/player_fixture.h"
#include "shell/launcher.h"
#include "shell/toolset.h"
#include "speech/speech_fixture.h"
#include "support/protocol_page.h"
#include "support/scoped_env.h"

namespace tarnwick::test {
namespace {

using testing::kRaisedByTheNode;
using testing::PageBlock;

struct NoTray : TrayService {
    bool available() const override { return false; }
    void add(const std::string&) override {}
    void remove() override {}
};

// One program: every tool and the launcher, a media player and a voice that take virtual time.
struct Program {
    explicit Program(const std::string& dir) : ctx{rt, hub, registry, dir} {
        // Monday 14 December 2026, 13:28:01: the chat lines of the traces carry "(13:28)".
        rt.setLocalTime(2026, 12, 14, 13, 28, 1);
        hub.afterClosing = [this] { rt.endProcess(0); };
        Backends backends;
        backends.mediaPlayer = [this] { return std::make_unique<FakeMedia>(rt, mediaEvents, durations); };
        backends.voice = [this] { return std::make_unique<FakeVoice>(voice, rt, host); };
        tools = std::make_unique<Toolset>(ctx, std::move(backends));
        launcher = std::make_unique<Form5>(ctx, tray, [] { return true; });
    }
    ~Program() {
        launcher.reset();
        tools.reset();
    }

    VirtualRuntime rt;
    LocalHostTransport host{rt};
    HostHub hub{rt, host};
    ToolRegistry registry;
    ToolContext ctx;
    Events mediaEvents;
    std::map<std::string, double> durations;
    VoiceLog voice;
    NoTray tray;
    std::unique_ptr<Toolset> tools;
    std::unique_ptr<Form5> launcher;
};

// A call of the program as a trace shows it.
struct Call {
    long long id;
    std::string link, op;
    std::vector<HostValue> args;
    std::string shown;
};

// A trace: runs of one window's calls whose ids follow each other, and the node's events between them;
// and, when it starts with the id after the subscription's, the calls whose ids follow on from there.
struct Trace {
    struct Step {
        std::vector<Call> run;
        std::optional<HostEvent> event;
    };
    std::vector<Step> steps;
    std::vector<Call> first;
};

Trace traceOf(const PageBlock& block) {
    Trace trace;
    long long lastId = -1;
    bool opening = false;
    for (const std::string& line : block.lines) {
        const Json j = parseJson(line);
        if (const Json* cmd = jsonMember(j, "cmd"); cmd && *cmd == "subscribe") {
            lastId = jsonWhole(*jsonMember(j, "id")).value_or(-1);
            opening = trace.steps.empty() && lastId == 1;
            continue;
        }
        if (const Json* op = jsonMember(j, "op")) {
            Call c{jsonWhole(*jsonMember(j, "id")).value_or(-1), jsonMember(j, "link")->get<std::string>(),
                   op->get<std::string>(), hostArgsFromJson(*jsonMember(j, "args")), line};
            const bool follows = c.id == lastId + 1;
            opening = opening && follows;
            if (opening) trace.first.push_back(c);
            if (trace.steps.empty() || trace.steps.back().event || !follows || trace.steps.back().run.back().link != c.link)
                trace.steps.push_back({});
            trace.steps.back().run.push_back(c);
            lastId = c.id;
            continue;
        }
        const HostLine read = readHostLine(line);
        if (read.event && kRaisedByTheNode.count(read.event->name)) {
            trace.steps.push_back({{}, read.event});
            opening = false;
            lastId = -1;
        }
    }
    return trace;
}

// The settings the prose before a trace names ("Settings: `brannock.ini`, `KEY=VALUE`, ..."), as
// the lines of each file; "the settings above" takes those of the trace before.
using Settings = std::map<std::string, std::vector<std::string>>;
Settings settingsOf(std::string prose, const Settings& before) {
    std::replace(prose.begin(), prose.end(), '\n', ' ');
    if (prose.find("settings above") != std::string::npos) return before;
    Settings out;
    const auto at = prose.find("Settings:");
    if (at == std::string::npos) return out;
    std::string file;
    for (const std::string& span : testing::codeSpans(prose.substr(at))) {
        if (span.size() > 4 && span.substr(span.size() - 4) == ".ini")
            file = span;
        else if (!file.empty() && std::regex_match(span, std::regex("[A-Z0-9]+=.*")))
            out[file].push_back(span);
    }
    return out;
}

bool sameCall(const HostLogEntry& e, const Call& c) { return e.link == c.link && e.op == c.op && e.args == c.args; }

// The host's calls so far, in order, read once each.
class CallLog {
public:
    explicit CallLog(const HostState& host) : host_(host) {}
    const std::vector<HostLogEntry>& calls() {
        const auto& log = host_.log();
        for (; read_ < log.size(); ++read_)
            if (!log[read_].isEvent()) calls_.push_back(log[read_]);
        return calls_;
    }
    // Where the run stands whole, at `from` or later; -1 when it does not (yet).
    long find(const std::vector<Call>& run, std::size_t from) {
        const auto& log = calls();
        for (std::size_t i = from; i + run.size() <= log.size(); ++i) {
            std::size_t k = 0;
            while (k < run.size() && sameCall(log[i + k], run[k])) ++k;
            if (k == run.size()) return static_cast<long>(i);
        }
        return -1;
    }
    std::string describe(std::size_t from) {
        std::string out;
        for (std::size_t i = from; i < calls().size() && i < from + 40; ++i) out += "  " + calls_[i].line() + "\n";
        return out;
    }

private:
    const HostState& host_;
    std::size_t read_ = 0;
    std::vector<HostLogEntry> calls_;
};

class ProtocolTraces : public ::testing::Test {
protected:
    ProtocolTraces() {
        std::filesystem::create_directories(tmp.file("drives/c"));
        std::filesystem::create_directories(tmp.file("cfg"));
    }
    // A sound file under drive C: that the media player plays for five seconds.
    void addSound(Program& p, const std::string& name) {
        std::ofstream(tmp.file("drives/c/" + name)) << "audio";
        p.durations[name] = 5;
    }

    testing::TempDir tmp;
    testing::ScopedEnv drives{"TARNWICK_DRIVES", tmp.file("drives").c_str()};
    testing::ProtocolPage page = testing::readProtocolPage();
};

TEST_F(ProtocolTraces, EveryTraceIsWhatTheProgramSends) {
    Settings settings;
    int traces = 0;
    for (const PageBlock& block : page.blocks) {
        if (block.kind != "session" || std::find(block.tags.begin(), block.tags.end(), "trace") == block.tags.end())
            continue;
        ++traces;
        SCOPED_TRACE("the trace at line " + std::to_string(block.firstLine));
        settings = settingsOf(block.before, settings);
        std::filesystem::remove_all(tmp.file("cfg"));
        std::filesystem::create_directories(tmp.file("cfg"));
        Program p(tmp.file("cfg"));
        addSound(p, "News1.mp3");
        for (const auto& [file, lines] : settings) {
            std::ofstream out(tmp.file("cfg/" + file));
            out << "[SETTINGS]\r\n";
            for (const std::string& l : lines) {
                out << l << "\r\n";
                // A sound file a setting names is there.
                static const std::regex kSound(R"([A-Z0-9]+=[A-Za-z]:\\([^\\]+\.(wav|mp3)))");
                if (std::smatch m; std::regex_match(l, m, kSound)) addSound(p, m[1]);
            }
        }
        ASSERT_TRUE(p.launcher->start());
        p.rt.runPending();

        const Trace trace = traceOf(block);
        CallLog log(p.host.state());
        EXPECT_EQ(log.find(trace.first, 0), 0) << "the program's first calls are not the trace's:\n" << log.describe(0);
        std::size_t cursor = 0;
        for (const Trace::Step& step : trace.steps) {
            if (step.event) {
                // The node's events come at a person's pace: an over, a code keyed on the radio.
                p.rt.advance(5000);
                // The program's answer is looked for among the calls after the event only.
                cursor = log.calls().size();
                p.host.raiseEvent(*step.event);
                p.rt.runPending();
                continue;
            }
            long at = log.find(step.run, cursor);
            for (int waited = 0; at < 0 && waited < 120000 && !p.rt.processEnded(); waited += 100) {
                p.rt.advance(100);
                at = log.find(step.run, cursor);
            }
            std::string shown;
            for (const Call& c : step.run) shown += "  " + c.shown + "\n";
            ASSERT_GE(at, 0) << "the program did not send, in this order and nothing between:\n"
                             << shown << "its calls from there:\n"
                             << log.describe(cursor);
            cursor = static_cast<std::size_t>(at) + step.run.size();
        }
    }
    EXPECT_EQ(traces, 8) << "the page's traces are marked \"json session trace\"";
}

// The table of the calls each window makes after its Hello at start-up: "`Op`" for a call,
// "`Op(false)`" for one with that argument, "... for each of its three conferences" three times.
TEST_F(ProtocolTraces, TheStartUpTableIsWhatEachWindowCalls) {
    Program p(tmp.file("cfg"));
    ASSERT_TRUE(p.launcher->start());
    p.rt.runPending();
    std::map<std::string, std::vector<std::string>> made;
    std::string current;
    for (const HostLogEntry& e : p.host.state().calls()) {
        if (e.op == "Hello") {
            current = e.link;
            continue;
        }
        if (e.link != current) continue;
        std::string shown = e.op;
        if (e.args.size() == 1 && std::holds_alternative<bool>(e.args[0]))
            shown += std::get<bool>(e.args[0]) ? "(true)" : "(false)";
        made[current].push_back(shown);
    }
    const testing::PageTable* table = page.table({"window", "its calls after `Hello` at start-up"});
    ASSERT_NE(table, nullptr);
    std::set<std::string> windows;
    for (const auto& row : table->rows) {
        const std::string link = testing::firstCodeSpan(row.at(0));
        windows.insert(link);
        std::vector<std::string> listed;
        std::string cell = row.at(1);
        for (std::size_t at = 0; at < cell.size();) {
            const std::size_t comma = std::min(cell.find(", ", at), cell.size());
            const std::string item = cell.substr(at, comma - at);
            const int times = item.find("for each of its three") != std::string::npos ? 3 : 1;
            for (int i = 0; i < times; ++i) listed.push_back(testing::firstCodeSpan(item));
            at = comma + 2;
        }
        EXPECT_EQ(listed, made[link]) << link;
    }
    std::set<std::string> linked;
    for (const auto& [link, calls] : made) linked.insert(link);
    EXPECT_EQ(windows, linked);
}

}  // namespace
}  // namespace tarnwick::test
