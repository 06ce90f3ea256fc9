#pragma once
// Runs the current test once more, alone, in a fresh process of this test program or of a copy of it
// elsewhere. Qt WebEngine starts at most once in a process and never stops, so a test of a browser
// that must not start, or of a program that finds no browser module beside it, needs a process that
// nothing has touched yet. In that process ownProcess() holds and the test does its own checks; the
// test that started it checks how it went and what it wrote.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tarnwick::testing {

inline constexpr const char* kOwnProcessVar = "TARNWICK_OWN_PROCESS_TEST";

inline std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Whether this is the process the current test was started in by runInOwnProcess().
inline bool ownProcess() {
    const char* name = std::getenv(kOwnProcessVar);
    return name && name == currentTestName();
}

// This test program.
inline std::string thisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// This test program in `folder`, alone there: linked where the file system allows, else copied.
inline std::string programCopy(const TempDir& folder) {
    const std::string self = thisProgram();
    const std::string copy = folder.file(std::filesystem::path(self).filename().string());
    std::error_code ec;
    std::filesystem::create_hard_link(self, copy, ec);
    if (ec) std::filesystem::copy_file(self, copy);
    return copy;
}

struct OwnProcessRun {
    bool passed = false;  // the test ran there and passed
    std::string out;      // what the test program wrote: its results
    std::string err;      // what the program under test wrote on stderr (its diagnostics)
};

// Runs the current test in `program` with `env` added; what the test there checks decides `passed`.
inline OwnProcessRun runInOwnProcess(const std::string& program, std::map<std::string, std::string> env = {}) {
    TempDir dir;
    env[kOwnProcessVar] = currentTestName();
    Process p({program, "--gtest_filter=" + currentTestName()}, env, dir.file("err"));
    // A bound for a program that hangs; a cold or busy machine may take its time.
    const int code = p.wait(std::chrono::seconds(240));
    OwnProcessRun run;
    run.out = p.out();
    run.err = p.err();
    run.passed = code == 0 && run.out.find("[  PASSED  ] 1 test.") != std::string::npos;
    return run;
}

}  // namespace tarnwick::testing
