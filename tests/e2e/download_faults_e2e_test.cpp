// The downloader end to end under strain: a large body on the real disk while a news is due, and the
// faults an operator meets with real servers.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/node.h"
#include "support/wav.h"
#include "transfers/local_servers.h"

namespace tarnwick::testing {
namespace {


double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Seconds since 1970 of a local time.
double localEpoch(int year, int month, int day, int hour, int minute, int second, double fraction = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) + fraction;
}

// Seconds since 1970 of a host log line's "time" (local time to the millisecond).
double lineEpoch(const std::string& line) {
    const auto at = line.find("\"time\":\"");
    if (at == std::string::npos) return -1;
    const std::string t = line.substr(at + 8, 23);  // 2026-12-14T08:05:15.204
    return localEpoch(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)),
                      std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2)),
                      std::stoi(t.substr(20, 3)) / 1000.0);
}

// How long a thread has waited for a core while it could run, by the scheduler's own count, read as
// often as a thread of the test can, so that a pause of the program can be told apart from the time
// a busy machine kept it waiting.
class CoreWaits {
public:
    CoreWaits(pid_t pid, pid_t tid)
        : path_("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat") {
        if (read() >= 0) thread_ = std::thread([this] { sample(); });
    }
    ~CoreWaits() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool available() const { return thread_.joinable(); }
    // Seconds the thread waited for a core between two moments (seconds since 1970), counted from
    // the first reading after the one to the last before the other: never more than it waited.
    double waitedBetween(double from, double to) {
        std::lock_guard<std::mutex> lock(m_);
        const Reading* first = nullptr;
        const Reading* last = nullptr;
        for (const Reading& r : readings_) {
            if (r.at >= from && !first) first = &r;
            if (r.at <= to) last = &r;
        }
        if (!first || !last || last->at <= first->at) return 0;
        return static_cast<double>(last->waitedNs - first->waitedNs) / 1e9;
    }

private:
    struct Reading {
        double at;
        long long waitedNs;
    };
    // The second number of schedstat: nanoseconds spent waiting on a run queue.
    long long read() const {
        std::ifstream in(path_);
        long long onCpu = 0, waited = -1;
        in >> onCpu >> waited;
        return in ? waited : -1;
    }
    void sample() {
        while (!stop_) {
            const long long waited = read();
            if (waited >= 0) {
                std::lock_guard<std::mutex> lock(m_);
                readings_.push_back({nowSeconds(), waited});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string path_;
    std::mutex m_;
    std::vector<Reading> readings_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

// A large body on the machine's own disk must not hold the loop: the tools go on calling the host every
// 100 ms, and a news due in the middle of the transfer sends its start code on its second. The size,
// the server's rate (MiB a second, 0 for as fast as it goes) and the longest pause allowed come from the
// environment; the defaults keep the disk's load light, the news in the middle of the body and a busy
// machine within bounds. scripts/bench_download_pause.sh measures the pauses finely, beside idling.
TEST(DownloadFaultsEndToEnd, ALargeBodyLeavesTheLoopFreeAndTheNewsStartsOnTime) {
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    const long long size = envNumber("TARNWICK_BIG_DOWNLOAD_MB", 240) * 1024 * 1024;
    const long rate = envNumber("TARNWICK_BIG_DOWNLOAD_RATE", 12);
    const double allowedPause = envNumber("TARNWICK_MAX_PAUSE_MS", 1000) / 1000.0;
    Node node;
    std::filesystem::create_directories(node.dir().file("root"));
    LocalServer http("http", node.dir().file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/fill/" + std::to_string(size) + "/" +
                            std::to_string(rate);
    // The weekly URL slot at 08:05:00 on Mondays, the news "Audio File 1" at 08:05:15 with its start code.
    node.writeSettings("brannockd.ini", "[SETTINGS]\nMON=1\nHOUR=08\nMINS=05\nCHECK1=1\nTXTURL11=" + url +
                                            "\nBEACONPERIOD4=600\n");
    writeToneWav(node.drivePath("c", "Tone.wav"), 3, 8000);
    node.writeSettings("brannock.ini",
                       "[SETTINGS]\nTEXT4=C:\\Tone.wav\nMON3=1\nHOUR3=08\nMINS3=05\nCHECK3=1\nTEXT9=1234\nSAYENDOFFILECHECK=0\n");
    // 2026-12-14 is a Monday; the program's clock stands at 08:04:55 until it is up, then runs on, a
    // whole number of seconds ahead of the real one, so a moment of the program maps onto the host's
    // log, which keeps the real time.
    DayClock clock(node.dir().file("faketime.rc"), "2026-12-14 08:04:55");
    Process& app = node.start("ok", clock.env());
    ASSERT_TRUE(node.started()) << app.err();
    clock.run();
    const double offset = static_cast<double>(clock.offset());
    // The tools call the host from the program's main thread, and wait for its answer.
    CoreWaits programWaits(app.pid(), app.pid()), hostWaits(node.hostPid(), node.hostPid());
    // What of a pause between two moments went on waiting for a core, the program's or the host's, at
    // the least (the two may have waited at the same time).
    auto waited = [&](double from, double to) {
        return std::max(programWaits.waitedBetween(from, to), hostWaits.waitedBetween(from, to));
    };

    const std::string target = node.drivePath("c", "News1.mp3");
    auto fileSize = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(target, ec);
        return ec ? -1LL : static_cast<long long>(n);
    };
    ASSERT_TRUE(eventually([&] { return fileSize() == size; }, std::chrono::seconds(60 + size / (20 << 20))))
        << app.err() << http.log();
    const double fetched = nowSeconds();
    const double started = localEpoch(2026, 12, 14, 8, 5, 0) - offset;
    const double newsDue = localEpoch(2026, 12, 14, 8, 5, 15) - offset;
    ASSERT_TRUE(eventually([&] { return !node.lines({R"("link":"Form1","op":"SendDTMF")"}).empty(); },
                           std::chrono::seconds(30)))
        << node.log();
    const double sent = lineEpoch(node.lines({R"("link":"Form1","op":"SendDTMF")"})[0]);

    // The longest time the program made no host call while the body came, leaving out the player's own
    // holds (its start code waits a second and a half on purpose); and the longest such time that the
    // program (or the host it waits for) held itself, less what a busy machine kept it waiting for a core.
    double longest = 0, longestAt = 0, held = 0, heldAt = 0;
    std::string previous;
    for (const std::string& line : node.lines({"\"link\":\"Form", "\"op\":"})) {
        const double t = lineEpoch(line);
        if (!previous.empty() && t >= started && t <= fetched && previous.find("\"link\":\"Form1\"") == std::string::npos) {
            const double gap = t - lineEpoch(previous);
            const double own = gap - waited(lineEpoch(previous), t);
            if (gap > longest) {
                longest = gap;
                longestAt = t - started;
                if (std::getenv("TARNWICK_SHOW_PAUSE")) std::printf("gap %s\n -> %s\n", previous.c_str(), line.c_str());
            }
            if (own > held) {
                held = own;
                heldAt = t - started;
            }
        }
        previous = line;
    }
    const double late = sent - newsDue, lateOwn = late - waited(newsDue, sent);
    std::printf("body %lld MiB in %.1f s (news due %.1f s in); longest time without a host call %.0f ms (%.1f s in), "
                "%.0f ms without the waits for a core (%.1f s in); start code %.0f ms after its second (%.0f ms)\n",
                size >> 20, fetched - started, newsDue - started, longest * 1000, longestAt, held * 1000, heldAt,
                late * 1000, lateOwn * 1000);
    EXPECT_GE(late, -0.05);
    if (programWaits.available() && hostWaits.available()) {
        EXPECT_LE(lateOwn, 1.0);
        EXPECT_LE(held, allowedPause);
    } else {
        EXPECT_LE(late, 1.0);
        EXPECT_LE(longest, allowedPause);
    }

    // The body arrived whole: a few blocks of it compared with what the server sent.
    std::ifstream in(target, std::ios::binary);
    for (long long at : {0LL, size / 3 + 17, size - 4096}) {
        in.seekg(at);
        std::string block(4096, '\0');
        in.read(block.data(), 4096);
        for (long long i = 0; i < 4096; ++i)
            ASSERT_EQ(static_cast<unsigned char>(block[static_cast<std::size_t>(i)]), ((at + i) % (1 << 20)) * 13 % 256)
                << "at " << at + i;
    }
}

// The partial files beside a news file: the transfer's own temporaries.
std::vector<std::string> partials(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().filename());
    return out;
}

// Faults an operator meets, on the real programs: a reply of 2 bytes a second fails after its minute, a
// 404 from an address with a password writes no password, an FTP slot whose remote name is empty fails
// before connecting, and every old file stays. A transfer killed half way leaves its partial file, which
// the next start removes, while the operator's own copies in the settings folder stay. The program's
// clock runs ten times as fast, so its minutes pass in seconds; the slow reply comes ten times as fast
// too, so that the program sees its 2 bytes a second (at a fifth of a byte a second, the connection's
// own limit of a byte a second would race the program's rule).
TEST(DownloadFaultsEndToEnd, FaultsKeepTheOldFilesAndARestartRemovesOnlyItsOwnLeftovers) {
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    Node node;
    std::filesystem::create_directories(node.dir().file("root"));
    LocalServer http("http", node.dir().file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    node.writeSettings("brannockd.ini", "[SETTINGS]\nCHECK5=1\nBEACONPERIOD4=1\nCHECK1=1\nTXTURL11=" + base +
                                            "/trickle/1000000/20\nCHECK2=1\nTXTURL22=http://user:secret@127.0.0.1:" +
                                            std::to_string(http.port()) +
                                            "/status/404\nCHECK55=1\nBEACONPERIOD44=15\nCHECK11=1\n"
                                            "REMOTEADDRESS1=ftp://127.0.0.1\nREMOTEFILENAME1=\nMYFILE1=C:\\News3.mp3\n");
    for (const char* copy : {"brannock.ini.backup", "brannock.ini.2024v1", "castrel.ini.before"})
        node.writeSettings(copy, "[SETTINGS]\nTEXT4=C:\\Mine.wav\n");
    node.writeSettings(".brannock.ini.tmp-a1B2c3", "half a save");
    for (int n : {1, 2, 3}) std::ofstream(node.drivePath("c", "News" + std::to_string(n) + ".mp3")) << "old " << n;
    const std::string drive = node.dir().file("drives/c");
    const std::map<std::string, std::string> fast = {
        {"LD_PRELOAD", SteppedClock::library()}, {"FAKETIME", "+0 x10"}, {"FAKETIME_NO_CACHE", "1"}};

    // The first run: killed while the slow reply is on its way.
    Process& first = node.start("ok", fast);
    ASSERT_TRUE(eventually([&] { return !partials(drive).empty(); }, std::chrono::seconds(40))) << first.err();
    const std::string killed = partials(drive)[0];
    ::kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.wait(std::chrono::seconds(10)), 128 + SIGKILL);
    EXPECT_NE(first.err().find("ERROR Form13 FTP download ftp://127.0.0.1:21/: no remote file name"),
              std::string::npos)
        << first.err();
    EXPECT_TRUE(std::filesystem::exists(drive + "/" + killed));

    // The second run removes what the first left, and nothing of the operator's.
    Process& second = node.start("ok", fast);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(drive + "/" + killed); }))
        << second.err();
    for (const char* copy : {"brannock.ini.backup", "brannock.ini.2024v1", "castrel.ini.before"})
        EXPECT_TRUE(std::filesystem::exists(node.dir().file("cfg/") + copy)) << copy;
    EXPECT_FALSE(std::filesystem::exists(node.dir().file("cfg/.brannock.ini.tmp-a1B2c3")));

    // Its minute of 2 bytes a second ends the slow transfer, and the 404 follows in the same batch.
    ASSERT_TRUE(eventually([&] { return second.err().find("/status/404: HTTP status 404") != std::string::npos; },
                           std::chrono::seconds(60)))
        << second.err();
    const std::string err = second.err();
    EXPECT_NE(err.find("ERROR Form13 download " + base + "/trickle/1000000/20: less than 1 KiB a second moved over 60 "
                       "seconds"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ERROR Form13 download http://user:***@127.0.0.1:"), std::string::npos) << err;
    EXPECT_EQ((first.err() + err).find("secret"), std::string::npos) << err;
    for (int n : {1, 2, 3})
        EXPECT_EQ(Process::slurp(drive + "/News" + std::to_string(n) + ".mp3"), "old " + std::to_string(n));
    EXPECT_EQ(partials(drive), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::testing
