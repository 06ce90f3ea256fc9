// The memory watch of the embedded browser's pages, on this process alone.

#include "platform/webengine/page_memory.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace tarnwick {
namespace {

// Where Chromium runs a page inside the program (told --single-process), the renderer it names is the
// program itself. A page that takes more than the program's bound is then stopped, and the program
// lives on: the watch ends page processes, never the program. Run as root, the program is also made a
// member of a thousand groups first, which its status lists before its memory (as for a user of a
// directory service): the watch reads the memory all the same.
TEST(PageMemoryWatchTest, APageInsideTheProgramIsStoppedAndTheProgramLivesOn) {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    ASSERT_EQ(::getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
    bool manyGroups = false;
    if (::geteuid() == 0) {
        std::vector<gid_t> many;
        for (gid_t g = 1000000; g < 1001000; ++g) many.push_back(g);
        manyGroups = ::setgroups(many.size(), many.data()) == 0;
    }

    std::atomic<bool> over{false};
    {
        PageMemoryWatch watch({}, [&] { over = true; });
        watch.newPage();
        watch.watch(::getpid());
        // 384 MiB, every page of it touched, beyond the program's 256 MiB stop.
        const std::size_t size = std::size_t{384} << 20;
        std::unique_ptr<char[]> taken(new char[size]);
        std::memset(taken.get(), 1, size);
        EXPECT_TRUE(testing::eventually([&] { return over.load(); }, std::chrono::seconds(60)))
            << "the page was not stopped" << (manyGroups ? " (a member of a thousand groups)" : "");
        EXPECT_TRUE(watch.tripped());
    }
    if (manyGroups) {
        EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
    }
}

// What this process holds, private and shared, in KiB.
long heldKiB() {
    std::ifstream status("/proc/self/status");
    long kib = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssShmem:", 0) == 0) kib += std::stol(line.substr(9));
    return kib;
}

// Small blocks, each touched: as a page's stored records are held.
std::vector<std::unique_ptr<char[]>> blocks(std::size_t mib) {
    std::vector<std::unique_ptr<char[]>> out(mib * 256);
    for (auto& block : out) {
        block.reset(new char[4096]);
        std::memset(block.get(), 1, 4096);
    }
    return out;
}

// A page stopped for its memory is followed by an empty page, then by the next one. What the stopped
// page kept may be freed only after the next page's first trims (a busy machine frees a dropped
// profile late): it still goes back to the system, as the program had not come back to its level
// before that page. The allocator keeps freed small blocks below one in use until it is trimmed.
TEST(PageMemoryWatchTest, WhatAStoppedPageKeptGoesBackWhenFreedLate) {
    PageMemoryWatch watch({}, [] {});
    watch.newPage();
    const long level = heldKiB();
    auto kept = blocks(256);
    auto first = blocks(32);  // freed first, to see the next page's trims begin
    // A block in use above them all, which holds the heap's top where it is.
    std::vector<std::unique_ptr<char[]>> pins;
    const char* highest = nullptr;
    for (const auto* all : {&kept, &first})
        for (const auto& block : *all) highest = std::max<const char*>(highest, block.get());
    do pins.emplace_back(new char[4096]);
    while (pins.back().get() < highest);
    watch.newPage();  // the empty page in place of the stopped one
    watch.newPage();  // the next page
    const long before = heldKiB();
    first.clear();
    ASSERT_TRUE(testing::eventually([&] { return heldKiB() < before - (24 << 10); }))
        << "no trim came: " << heldKiB() - level << " KiB above the level";
    kept.clear();
    EXPECT_TRUE(testing::eventually([&] { return heldKiB() <= level + (64 << 10); }))
        << "the program still holds " << heldKiB() - level << " KiB above its level";
}

}  // namespace
}  // namespace tarnwick
