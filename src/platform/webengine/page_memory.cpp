#include "platform/webengine/page_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

// What a page may take above the level before it: the browser's processes together 1 GiB, the
// program 512 MiB (a look-up page takes some 100 MiB in its renderer, and a few MiB of the program).
// A page is stopped well before, which leaves room for what grows between two readings and while its
// processes end: at three quarters of the first, at half the second (a second's growth at the rate
// below: what a page hands the browser has no business near that).
constexpr long long kPageProcessesStopKiB = 768LL << 10;
constexpr long long kProgramStopKiB = 256LL << 10;
// The growth a page is taken to be capable of: the next reading comes before memory growing at this
// rate, or at twice the rate seen since the reading before, reaches the stop. Here
// pictures decoded at up to some 900 MiB/s in a page's processes (several at a time, on a quiet
// machine), and IndexedDB and Blobs grew the program at up to some 40 MiB/s.
constexpr long long kPageGrowthKiBPerMs = 1024, kProgramGrowthKiBPerMs = 256;
// A page far below its stop is read once a second, one near it twenty times a second.
constexpr milliseconds kLongestWait{1000}, kShortestWait{50};
// What the pages before kept is given back to the system (see run()) while the next page settles, its
// first minute, until the program is back within 16 MiB of its level before them: their profile is
// freed a second or so after them on a quiet machine, many seconds later on a busy one.
constexpr milliseconds kTrimEvery{1000}, kSettling{60000};
constexpr long long kSettledKiB = 16LL << 10;

// The text of a small file of /proc, whole (a process's status lists all its groups before its
// memory: hundreds of them for a user of a directory service), up to 1 MiB; empty once the process
// is gone.
std::string readSmall(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    for (ssize_t n; text.size() < (1u << 20) && (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Private and shared memory resident in the process, in KiB; 0 for one that is gone or a zombie.
long long heldKiB(pid_t pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const std::string status = readSmall(path);
    long long kib = 0;
    for (const char* field : {"\nRssAnon:", "\nRssShmem:"})
        if (const auto at = status.find(field); at != std::string::npos)
            kib += std::strtoll(status.c_str() + at + std::strlen(field), nullptr, 10);
    return kib;
}

// The children of one thread of a process.
void addChildren(const char* path, std::vector<pid_t>* out) {
    const std::string list = readSmall(path);
    const char* p = list.c_str();
    for (char* end = nullptr;; p = end) {
        const long pid = std::strtol(p, &end, 10);
        if (end == p) break;
        out->push_back(static_cast<pid_t>(pid));
    }
}

// The children of a browser process: its main thread starts them (a zygote forks on that thread).
std::vector<pid_t> childrenOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
    std::vector<pid_t> out;
    addChildren(path, &out);
    return out;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

std::vector<pid_t> childrenOfProgram() {
    std::vector<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return out;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/children";
        addChildren(path.c_str(), &out);
    }
    ::closedir(tasks);
    return out;
}

std::vector<pid_t> withDescendants(std::vector<pid_t> roots) {
    for (std::size_t i = 0; i < roots.size(); ++i)
        for (const pid_t child : childrenOf(roots[i])) roots.push_back(child);
    return roots;
}

struct PageMemoryWatch::Use {
    long long standingKiB = 0;  // the browser's standing processes
    long long pageKiB = 0;      // the page's processes
    long long programKiB = 0;
    long long browserKiB() const { return standingKiB + pageKiB; }
};

PageMemoryWatch::PageMemoryWatch(std::vector<pid_t> standing, std::function<void()> overBound)
    : standing_(std::move(standing)), overBound_(std::move(overBound)) {
    thread_ = std::thread([this] { run(); });
    ::pthread_setname_np(thread_.native_handle(), "page memory");
}

PageMemoryWatch::~PageMemoryWatch() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// The page's processes are the descendants of the standing ones (Chromium's zygotes fork its
// renderers), and the page's own renderer wherever it runs; not those of the pages before.
PageMemoryWatch::Use PageMemoryWatch::measure(const std::set<pid_t>& excluded, pid_t renderer,
                                              std::vector<pid_t>* pageProcesses) const {
    Use use;
    use.programKiB = heldKiB(::getpid());
    std::vector<pid_t> walk = standing_;
    for (const pid_t p : standing_) use.standingKiB += heldKiB(p);
    // Never the program itself: where Chromium is told to run pages inside it (--single-process),
    // the renderer it names is the program, which the watch must not end; the page is then dropped.
    auto add = [&](pid_t p) {
        if (p <= 0 || p == ::getpid() || contains(standing_, p) || excluded.count(p) || contains(*pageProcesses, p))
            return;
        pageProcesses->push_back(p);
        walk.push_back(p);
    };
    add(renderer);
    for (std::size_t i = 0; i < walk.size(); ++i)
        for (const pid_t child : childrenOf(walk[i])) add(child);
    for (const pid_t p : *pageProcesses) use.pageKiB += heldKiB(p);
    return use;
}

void PageMemoryWatch::newPage() {
    std::vector<pid_t> before;
    const Use use = measure({}, 0, &before);
    {
        const std::lock_guard lock(mutex_);
        ++generation_;
        live_ = false;
        renderer_ = 0;
        excluded_ = std::set<pid_t>(before.begin(), before.end());
        standingLevelKiB_ = use.standingKiB;
        // The program's level before the pages now dropped came: the least seen while the last of
        // them ran, or the level before those before it where the program had not settled since (a
        // page stopped for its memory is followed by an empty one, which never runs).
        if (generation_ == 1)
            keptLevelKiB_ = use.programKiB;
        else if (Clock::now() < settledBy_)
            keptLevelKiB_ = std::min(keptLevelKiB_, programLevelKiB_);
        else
            keptLevelKiB_ = programLevelKiB_;
        programLevelKiB_ = use.programKiB;
        tripped_ = false;
        settledBy_ = Clock::now() + kSettling;
        nextTrim_ = Clock::now() + kTrimEvery;
    }
    wake_.notify_all();
}

void PageMemoryWatch::watch(pid_t renderer) {
    {
        const std::lock_guard lock(mutex_);
        if (tripped_) return;
        renderer_ = renderer;
        live_ = true;
    }
    wake_.notify_all();
}

void PageMemoryWatch::rest() {
    {
        const std::lock_guard lock(mutex_);
        live_ = false;
    }
    wake_.notify_all();
}

void PageMemoryWatch::run() {
    Use before;  // the reading before, of the page `seen` at `at`
    unsigned long seen = 0;
    Clock::time_point at;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const Clock::time_point now = Clock::now();
        const bool settling = now < settledBy_;
        if (!live_ && !settling) {
            wake_.wait(lock);
            continue;
        }
        const unsigned long generation = generation_;
        const bool live = live_;
        const std::set<pid_t> excluded = excluded_;
        const pid_t renderer = renderer_;
        // What the pages before kept (their IndexedDB records and Blobs: many small blocks) is freed
        // within a second or two of their profile, but the allocator keeps much of it, among blocks
        // still in use, resident, where the next page would be measured against it (and an operator
        // would see it). While the next page settles it goes back to the system, until the program is
        // back near its level before them; not at every reading, where a page's own churn would pay
        // for it.
        const bool trim = settling && now >= nextTrim_;
        const long long keptLevel = keptLevelKiB_;
        lock.unlock();
        milliseconds trimTook{0};
        if (trim) {
            ::malloc_trim(0);
            trimTook = std::chrono::duration_cast<milliseconds>(Clock::now() - now);
        }
        std::vector<pid_t> pageProcesses;
        const Use use = live ? measure(excluded, renderer, &pageProcesses) : Use{};
        // What the program holds after the trim, read with the page where the page is read.
        const long long held = !trim ? 0 : live ? use.programKiB : heldKiB(::getpid());
        lock.lock();
        if (trim && generation == generation_) {
            // A trim walks every free block, whether it gives anything back or not: over a heap an
            // IndexedDB page churned it takes 40 to 320 ms on a quiet machine, up to a second on a
            // busy one. The next one waits ten times as long at least: at most 10 % of a core, and
            // only while much is kept.
            if (held <= keptLevel + kSettledKiB)
                settledBy_ = Clock::now();
            else
                nextTrim_ = Clock::now() + std::max(kTrimEvery, 10 * trimTook);
        }
        milliseconds wait = kTrimEvery;
        if (live && live_ && generation == generation_) {
            // The level is the least seen since the page came: what the pages before it kept goes
            // as they are dropped, and the page is not given that room besides its own.
            standingLevelKiB_ = std::min(standingLevelKiB_, use.standingKiB);
            programLevelKiB_ = std::min(programLevelKiB_, use.programKiB);
            const long long pageRoom = kPageProcessesStopKiB - (use.browserKiB() - standingLevelKiB_);
            const long long programRoom = kProgramStopKiB - (use.programKiB - programLevelKiB_);
            if (pageRoom < 0 || programRoom < 0) {
                tripped_ = true;
                live_ = false;
                // Ended at once, from here: the program's own thread may be held by a blocking call,
                // while the page's processes go on growing.
                for (const pid_t p : pageProcesses) ::kill(p, SIGKILL);
                lock.unlock();
                overBound_();
                lock.lock();
                continue;
            }
            long long pageRate = kPageGrowthKiBPerMs, programRate = kProgramGrowthKiBPerMs;
            if (seen == generation) {
                const long long ms = std::max<long long>(std::chrono::duration_cast<milliseconds>(now - at).count(), 1);
                pageRate = std::max(pageRate, 2 * (use.browserKiB() - before.browserKiB()) / ms);
                programRate = std::max(programRate, 2 * (use.programKiB - before.programKiB) / ms);
            }
            before = use;
            seen = generation;
            at = now;
            wait = std::clamp(milliseconds{std::min(pageRoom / pageRate, programRoom / programRate)}, kShortestWait,
                              kLongestWait);
        }
        Clock::time_point next = now + wait;
        if (settling) next = std::min(next, std::max(nextTrim_, now));
        wake_.wait_until(lock, next, [&] { return quit_ || generation != generation_ || live != live_; });
    }
}

}  // namespace tarnwick
