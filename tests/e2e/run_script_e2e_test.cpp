// scripts/run.sh as a newcomer uses it: started in a terminal, ended with Ctrl+C there. The terminal
// sends SIGINT to its whole foreground process group; the host the script started must outlive the
// tool box's way out, which unkeys and drops its lines at the host, and be gone after the script.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/wav.h"

namespace tarnwick::testing {
namespace {

using std::chrono::seconds;

// The program a process runs, by its file name, and its first argument.
std::pair<std::string, std::string> commandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string program, first;
    std::getline(in, program, '\0');
    std::getline(in, first, '\0');
    return {std::filesystem::path(program).filename().string(), first};
}


// `bash scripts/run.sh` as a terminal runs it: a process group of its own (here in a session of its
// own, without a terminal), the signals a terminal sends at their defaults whatever this test inherited,
// stdout and stderr both into one file, what the operator would read.
class Terminal {
public:
    Terminal(const std::map<std::string, std::string>& env, const std::string& screen) : screen_(screen) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            const int fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/scripts/run.sh";
            ::execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Terminal() {
        // A test that failed half-way leaves nothing running: the script's group and the host it
        // started in a session of its own.
        if (code_ == -1) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
        }
        if (host_ > 0 && !ended(host_)) ::kill(host_, SIGKILL);
    }
    pid_t pid() const { return pid_; }
    // The script's own children: the host it started ("serve") and the tool box.
    bool findChildren() {
        return eventually([&] {
            for (const ProcessState& c : childrenOf(pid_)) {
                const auto [program, first] = commandOf(c.pid);
                if (program == "tarnwick-host" && first == "serve") host_ = c.pid;
                if (program == "tarnwick") app_ = c.pid;
            }
            return host_ > 0 && app_ > 0;
        });
    }
    pid_t host() const { return host_; }
    pid_t app() const { return app_; }
    int wait(std::chrono::milliseconds deadline) {
        eventually([&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }, deadline);
        return code_;
    }
    std::string screen() const { return Process::slurp(screen_); }

private:
    std::string screen_;
    pid_t pid_ = -1;
    pid_t host_ = -1;
    pid_t app_ = -1;
    int code_ = -1;
};

// At rest the script runs on freely, as in a terminal, so that it might stop the host too early on
// its own. With a news on air it is held from the signal on until the tool box has ended: the host
// must then still be running, the transmitter released.
struct CtrlC {
    const char* name;
    bool newsOnAir;
    bool holdScript;
};

TEST(RunScriptEndToEnd, CtrlCEndsTheToolBoxQuietlyBeforeTheHostAndLeavesNoHost) {
    for (const CtrlC c : {CtrlC{"at rest", false, false}, CtrlC{"with a news on air", true, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir.file("cfg"));
        std::filesystem::create_directories(dir.file("drives/c"));
        const std::map<std::string, std::string> env = {
            {"TARNWICK_HOST", dir.file("host.sock")},   {"TARNWICK_CONFIG_DIR", dir.file("cfg")},
            {"TARNWICK_DRIVES", dir.file("drives")},    {"XDG_RUNTIME_DIR", dir.path()},
            {"QT_QPA_PLATFORM", "offscreen"},           {"TARNWICK_AUDIO", "null"},
            {"TARNWICK_ANSWER", "ok"},
            {"BUILD_DIR", std::filesystem::canonical(TARNWICK_BIN).parent_path().string()}};
        if (c.newsOnAir) {
            // Audio File 1, long enough to be on air whenever the signal comes.
            writeToneWav(dir.file("drives/c/News1.wav"), 120.0);
            dir.write("cfg/brannock.ini", "[SETTINGS]\r\nTEXT4=C:\\News1.wav\r\n");
        }
        const auto host = [&](const std::vector<std::string>& args) {
            std::vector<std::string> argv{TARNWICK_HOST_BIN};
            argv.insert(argv.end(), args.begin(), args.end());
            Process p(argv, env, dir.file("cli.err"));
            return p.wait(seconds(30)) == 0 ? p.out() : std::string("(no answer)");
        };

        Terminal term(env, dir.file("screen"));
        // Every tool loaded: the last one has introduced itself to the host. The first run may build.
        ASSERT_TRUE(eventually([&] { return host({"log"}).find(R"("link":"Form14")") != std::string::npos; },
                               seconds(180)))
            << term.screen();
        ASSERT_TRUE(term.findChildren()) << term.screen();
        if (c.newsOnAir) {
            ASSERT_NE(host({"dtmf", "AA"}), "(no answer)");
            ASSERT_TRUE(eventually([&] { return host({"state"}).find(R"("ptt":true)") != std::string::npos; }))
                << host({"state"}) << term.screen();
        }
        const std::size_t before = term.screen().size();

        ASSERT_EQ(::kill(-term.pid(), SIGINT), 0);  // Ctrl+C
        if (c.holdScript) {
            // Held, the script can neither reap the tool box nor stop the host.
            ASSERT_EQ(::kill(term.pid(), SIGSTOP), 0);
            EXPECT_TRUE(eventually([&] { return ended(term.app()); })) << term.screen();
            EXPECT_FALSE(ended(term.host())) << "the host ended before the tool box";
            const std::string state = host({"state"});
            EXPECT_NE(state.find(R"("ptt":false)"), std::string::npos) << state;
            ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
        }

        EXPECT_EQ(term.wait(seconds(30)), 0) << term.screen();
        const std::string screen = term.screen();
        EXPECT_EQ(screen.substr(std::min(before, screen.size())), "") << "printed after Ctrl+C";
        EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
        const bool hostGone = ::kill(term.host(), 0) == -1 && errno == ESRCH;
        EXPECT_TRUE(hostGone) << "the host the script started is still running";
    }
}

}  // namespace
}  // namespace tarnwick::testing
