/*
 * Runs a test runtime on a virtual clock: monotonic time is now_, and the local clock reads
 * epochMsAtZero_ + now_, either as a plain reading with no zone or, after followTimeZone, as UTC
 * shown through the system zone. advance and runUntil step now_ to each due timer in turn,
 * draining posted work and watches between steps, while blockingDelay moves time on without firing
 * anything. Message boxes and URL opens are recorded, and their answers come from queues a test
 * fills.
 */
#include "runtime/virtual_runtime.h"

#include "runtime/clock_moments.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace tarnwick {

// now_ is still 0 here, so epochMsAtZero_ becomes this fixed start reading.
VirtualRuntime::VirtualRuntime() { setLocalTime(2026, 12, 7, 9, 0, 0); }

namespace {

LocalTime zonedTime(std::int64_t utcMs) {
    return localTimeAt(std::chrono::system_clock::time_point(std::chrono::milliseconds(utcMs)));
}

std::int64_t localMsOf(const LocalTime& t) { return localEpochSeconds(t) * 1000 + t.millisecond; }

}  // namespace

LocalTime VirtualRuntime::localTime() const {
    const std::int64_t at = epochMsAtZero_ + now_;
    return zoned_ ? zonedTime(at) : localTimeFromEpochMs(at);
}

void VirtualRuntime::followTimeZone() {
    if (zoned_) return;
    const std::int64_t local = epochMsAtZero_ + now_;
    zoned_ = true;
    // The current plain reading is taken as a wall reading in the zone, so the shown time stays
    // the same; front() picks the earliest instant when the reading is ambiguous.
    epochMsAtZero_ = instantsOf(local).front() - now_;
    rearm();
}

std::vector<std::int64_t> VirtualRuntime::instantsOf(std::int64_t localMs) const {
    if (!zoned_) return {localMs};
    // A day either side of a reading lies each offset it may have.
    std::vector<std::int64_t> out;
    // Worked case, a reading L in an autumn overlap: a summer offset of +7200 gives L-7200000 and
    // +3600 gives L-3600000; both read back as L, so both are kept, earliest first.
    const int before = zonedTime(localMs - 86400000).utcOffset, after = zonedTime(localMs + 86400000).utcOffset;
    for (int offset : {before, after}) {
        const std::int64_t at = localMs - offset * 1000LL;
        // When both offsets are equal they give the same instant, and it is added only once.
        if (localMsOf(zonedTime(at)) == localMs && (out.empty() || out.front() != at)) out.push_back(at);
    }
    std::sort(out.begin(), out.end());
    // Skipped case: the winter offset of +3600 gives L-3600000, which reads L+1h under summer
    // time.
    if (out.empty()) out.push_back(localMs - before * 1000LL);  // skipped: read with the offset before
    return out;
}

void VirtualRuntime::setLocalTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::int64_t wall = daysFromCivil(year, month, day) * 86400000 + hour * 3600000LL + minute * 60000LL +
                        second * 1000LL + ms;
    epochMsAtZero_ = instantsOf(wall).front() - now_;
    // Aligned clocks follow the new wall clock from their next tick on.
    rearm();
}

void VirtualRuntime::runPending() {
    pollWatches();
    // Work posted by a running function is drained in this same loop; watches are polled only
    // once, at the start.
    while (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        fn();
    }
}

void VirtualRuntime::yield() {
    runPending();
    fireDueTimers();
}

void VirtualRuntime::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    runPending();
    for (;;) {
        std::int64_t due = nextTimerDue();
        if (due < 0 || due > target) break;
        // A blocking delay may already have carried now_ past due; time is never moved back.
        if (due > now_) now_ = due;
        fireDueTimers();
        runPending();
    }
    // A blocking delay inside a handler may already have carried time past the target.
    if (now_ < target) now_ = target;
    runPending();
}

bool VirtualRuntime::runUntil(int hour, int minute, int second, int weekday) {
    const LocalTime t = localTime();
    const std::int64_t at = epochMsAtZero_ + now_;
    const std::int64_t today = daysFromCivil(t.year, t.month, t.day);
    const std::int64_t goal = (hour * 3600LL + minute * 60LL + second) * 1000LL;
    for (int shift = 0; shift <= 7; ++shift) {
        if (weekday >= 1 && weekday <= 7 && weekdayOfDay(today + shift) != weekday) continue;
        for (std::int64_t when : instantsOf((today + shift) * 86400000 + goal)) {
            // A goal earlier today is already past, so the next day or matching weekday is tried
            // instead.
            if (when < at) continue;
            if (when - at > 7 * 86400000LL) return false;
            advance(when - at);
            return true;
        }
    }
    return false;
}

void VirtualRuntime::blockingDelay(int ms) {
    if (ms <= 0) return;
    // No timers fire here; blocked_ totals the held time for blockedMs().
    now_ += ms;
    blocked_ += ms;
}

int VirtualRuntime::addReadWatch(int fd, std::function<void()> fn) {
    int id = nextWatch_++;
    watches_[id] = {fd, POLLIN, std::move(fn)};
    return id;
}

int VirtualRuntime::addWriteWatch(int fd, std::function<void()> fn) {
    int id = nextWatch_++;
    watches_[id] = {fd, POLLOUT, std::move(fn)};
    return id;
}

void VirtualRuntime::pollWatches() {
    // Real descriptors (a socket to a test host) are polled without waiting.
    std::vector<int> ids;
    // Ids are copied first because a callback may add or remove watches; removed ones are skipped
    // by the find.
    for (auto& [id, w] : watches_) ids.push_back(id);
    for (int id : ids) {
        auto it = watches_.find(id);
        if (it == watches_.end()) continue;
        pollfd p{it->second.fd, it->second.events, 0};
        // Hang-up and error also wake the watch, so a closed peer is seen.
        if (::poll(&p, 1, 0) > 0 && (p.revents & (it->second.events | POLLHUP | POLLERR))) {
            auto fn = it->second.fn;
            fn();
        }
    }
}

void VirtualRuntime::endProcess(int code) {
    // Every call is counted, but exit work runs only once and the first code is the one kept.
    ++endCount_;
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    runExitWork();
}

MsgAnswer VirtualRuntime::showMessageBox(const std::string& title, const std::string& text, MsgButtons buttons,
                                         MsgIcon icon) {
    boxes.push_back({title, text, buttons, icon});
    if (auto open = whileBoxOpen) {
        // This is a copy because a nested box's push_back may reallocate boxes. Deeper raises
        // depth_ for loopDepth() only while open runs.
        const RecordedBox shown = boxes.back();  // a box opened meanwhile may move the list
        struct Deeper {
            int& depth;
            explicit Deeper(int& d) : depth(d) { ++depth; }
            ~Deeper() { --depth; }
        } deeper(depth_);
        open(shown);
    }
    if (!answers.empty()) {
        MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // With no queued answer, yes/no boxes get Yes and all others get Ok.
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes : MsgAnswer::Ok;
}

int VirtualRuntime::launchUrl(const std::string& url) {
    urls.push_back(url);
    return openResult;
}

}  // namespace tarnwick
