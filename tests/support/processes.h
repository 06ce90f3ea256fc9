#pragma once
// What /proc tells of a process: its parent, state, name, resident memory and CPU time, its children,
// the files it has mapped, its data limit. For tests that look at the processes a program starts, ends
// or leaves behind, and at what they take and cost.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct ProcessState {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;    // R, S, Z...
    std::string name;  // as the kernel keeps it: at most 15 characters
    long residentKiB = 0;
    std::chrono::milliseconds cpu{0};  // user and system time of all its threads so far
};

// The process as /proc tells it, or nothing once it is gone (reaped).
inline std::optional<ProcessState> processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and brackets, so it ends at the last ")".
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessState p;
    p.pid = pid;
    p.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    rest >> p.state >> p.parent;
    // Then pgrp, session, tty, tpgid, flags and four counts of faults before utime and stime, in ticks.
    std::string skip;
    for (int field = 0; field < 9; ++field) rest >> skip;
    long long user = 0, system = 0;
    rest >> user >> system;
    p.cpu = std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);)
        if (l.rfind("VmRSS:", 0) == 0) p.residentKiB = std::stol(l.substr(6));
    return p;
}

// Whether the process has ended: gone, or a zombie nobody has waited for yet.
inline bool ended(pid_t pid) {
    const auto p = processState(pid);
    return !p || p->state == 'Z';
}

// The children of a process, whichever of its threads started them: each thread's list, which costs
// a few reads where looking through all of /proc costs hundreds (tests read it while pages run).
inline std::vector<ProcessState> childrenOf(pid_t parent) {
    std::vector<ProcessState> out;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", gone)) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid = 0; children >> pid;)
            if (auto p = processState(pid)) out.push_back(*p);
    }
    return out;
}

// The process's limit on its data (RLIMIT_DATA), soft and hard, as /proc writes them: bytes, or
// "unlimited". Empty texts once it is gone.
struct DataLimit {
    std::string soft, hard;
};
inline DataLimit dataLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    DataLimit limit;
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max data size", 0) == 0) std::istringstream(line.substr(13)) >> limit.soft >> limit.hard;
    return limit;
}

// The files the process has mapped, each once, in the order first mapped.
inline std::vector<std::string> mappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> out;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        bool seen = false;
        for (const auto& f : out) seen = seen || f == file;
        if (!seen) out.push_back(file);
    }
    return out;
}

}  // namespace tarnwick::testing
