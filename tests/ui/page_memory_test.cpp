// The memory watch of the embedded browser's pages, on this process alone.

#include "platform/webengine/page_memory.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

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
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!over && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(over) << "the page was not stopped" << (manyGroups ? " (a member of a thousand groups)" : "");
        EXPECT_TRUE(watch.tripped());
    }
    if (manyGroups) {
        EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
    }
}

}  // namespace
}  // namespace tarnwick
