#pragma once
// Keeps what a page of the embedded browser takes within bounds, whatever kind of memory it takes.
// The data limit of each browser process (tarnwick-pages-helper) bounds a script's heap only: the
// pictures a page decodes live in shared memory, which that limit does not count, and what a page
// stores (IndexedDB) or hands over (Blobs) is kept by the browser process, which is the program
// itself. So while a page runs, a thread of its own reads what the browser's processes and the
// program hold, and ends the page's processes once they pass a bound; the engine then drops the page
// and what it kept.
//
// What is counted, for every process: its private memory and the shared memory resident in it
// (RssAnon and RssShmem of /proc/PID/status). Not its file pages (RssFile): those are the libraries
// and fonts every process of the browser maps, resident once whatever the page, and no page can make
// them grow. The proportional share (PSS) would count them once, but it costs a walk over every page
// of the process at each reading, and a sandboxed renderer does not let the program read it.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnwick {

// The program's children, whichever of its threads started them.
std::vector<pid_t> childrenOfProgram();
// The processes and all their descendants.
std::vector<pid_t> withDescendants(std::vector<pid_t> roots);

class PageMemoryWatch {
public:
    // `standing`: the browser's processes that are there before any page and stay while pages come
    // and go (its zygotes: Chromium forks every page's renderer from them), whose other descendants
    // are the pages' processes. `overBound` is called on the watch's own thread, once it has ended
    // the page's processes; it must only pass the news on.
    PageMemoryWatch(std::vector<pid_t> standing, std::function<void()> overBound);
    ~PageMemoryWatch();
    PageMemoryWatch(const PageMemoryWatch&) = delete;
    PageMemoryWatch& operator=(const PageMemoryWatch&) = delete;

    // A new page is about to be made, the page before it to be dropped: what runs now belongs to the
    // pages before, and the level the new page is measured from is taken again. It is not read until
    // watch(); what the pages before kept goes back to the system meanwhile.
    void newPage();
    // The page runs, its main renderer being `renderer` (as the browser tells it). It is read at
    // once, then as often as the room left under the bounds asks.
    void watch(pid_t renderer);
    // Nothing of the page runs (its renderer ended, it is frozen, or it is dropped): no reading.
    void rest();
    // Whether the page was ended for its memory since newPage().
    bool tripped() const { return tripped_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Use;
    Use measure(const std::set<pid_t>& excluded, pid_t renderer, std::vector<pid_t>* pageProcesses) const;
    void run();

    const std::vector<pid_t> standing_;
    const std::function<void()> overBound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    bool live_ = false;
    unsigned long generation_ = 0;  // one for each page
    pid_t renderer_ = 0;
    std::set<pid_t> excluded_;  // the processes of the pages before
    long long standingLevelKiB_ = 0, programLevelKiB_ = 0;
    long long keptLevelKiB_ = 0;  // the program's level before the pages now dropped
    Clock::time_point settledBy_, nextTrim_;  // while the page settles: see run()
    std::atomic<bool> tripped_{false};
};

}  // namespace tarnwick
