// Work run beside the calling thread: it runs once, its failure reaches the
// one who waits for it, and a process that cannot start a thread (short of
// address space) still gets the work done instead of failing or aborting.

#include "core/side_task.h"

#include "child_process.h"

#include <Standard_Failure.hxx>

#include <gtest/gtest.h>


#include <functional>
#include <future>
#include <system_error>
#include <vector>
#include <stdexcept>
#include <thread>

using namespace corvane;

TEST(SideTask, RunsItsWorkOnceAndHandsOnItsFailure) {
    const struct {
        const char* name;
        std::function<void()> work;
        bool throws;
    } cases[] = {
        {"work that completes", [] {}, false},
        {"work that throws a standard exception", [] { throw std::runtime_error("no"); }, true},
        {"work that raises a kernel failure", [] { throw Standard_Failure("no"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        SideTask task([&] {
            ++runs;
            c.work();
        });
        bool threw = false;
        try {
            task.wait();
        } catch (...) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(runs, 1);
        EXPECT_NO_THROW(task.wait());
        EXPECT_EQ(runs, 1);
    }
    // Never waited for: the destructor waits, and drops the failure.
    int runs = 0;
    EXPECT_NO_THROW({
        SideTask task([&] {
            ++runs;
            throw std::runtime_error("dropped");
        });
    });
    EXPECT_EQ(runs, 1);
}

TEST(SideTask, WithoutAThreadTheWorkRunsWhenWaitedFor) {
#ifdef CORVANE_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than these limits allow";
#endif
    // A megabyte more address space than the child holds: no room for a
    // thread's stack.
    const corvane::testing::ChildEnd end = corvane::testing::in_limited_child(1LL << 20, 60, [] {
        // Stacks of threads that have ended are kept for reuse: threads that
        // wait take them all up first.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::vector<std::thread> holders;
        for (int i = 0; i < 1000; ++i) {
            try {
                holders.emplace_back([released] { released.wait(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        std::thread::id ran_on;
        {
            SideTask task([&] { ran_on = std::this_thread::get_id(); });
            task.wait();
        }
        release.set_value();
        for (std::thread& t : holders) t.join();
        return holders.size() < 1000 && ran_on == std::this_thread::get_id() ? 0 : 1;
    });
    ASSERT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "the work ran on a thread of its own after all, or not at all";
}
