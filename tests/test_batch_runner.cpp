// Batches of items run on the caller and on helper threads kept between
// batches: every item runs once per batch, a failure reaches the caller after
// the batch, and a process that cannot start threads still gets every batch
// done on the calling thread.

#include "core/batch_runner.h"
#include "core/usable_cores.h"

#include "child_process.h"

#include <Standard_Failure.hxx>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace corvane;

TEST(BatchRunner, RunsEveryItemOnceInEachOfManyBatches) {
    // Many short batches in a row: a helper that wakes late must never run
    // an item of a batch that is over, nor miss one of the next.
    for (unsigned helpers : {0u, 1u, 3u}) {
        SCOPED_TRACE(helpers);
        BatchRunner runner(helpers);
        for (int round = 0; round < 3000; ++round) {
            const int n = round % 7;  // 0 to 6 items, 1 runs on the caller alone
            std::vector<std::atomic<int>> runs(n);
            for (auto& r : runs) r = 0;
            runner.run(n, [&](int i) { ++runs[i]; });
            for (int i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << "round " << round << " item " << i;
        }
        std::vector<std::atomic<int>> runs(5000);
        for (auto& r : runs) r = 0;
        runner.run(5000, [&](int i) { ++runs[i]; });
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    }
}

TEST(BatchRunner, HandsOnTheFailureOfTheLowestItemAfterTheBatch) {
    const struct {
        const char* name;
        void (*raise)(int);
    } cases[] = {
        {"standard exception", [](int i) { throw std::runtime_error(std::to_string(i)); }},
        {"kernel failure", [](int i) { throw Standard_Failure(std::to_string(i).c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchRunner runner(2);
        std::vector<std::atomic<int>> runs(200);
        for (auto& r : runs) r = 0;
        std::string which;
        try {
            runner.run(200, [&](int i) {
                ++runs[i];
                if (i % 50 == 7) c.raise(i);
            });
        } catch (const std::exception& e) {
            which = e.what();
        } catch (const Standard_Failure& e) {
            which = e.GetMessageString();
        }
        EXPECT_EQ(which, "7");
        for (int i = 0; i < 200; ++i) EXPECT_EQ(runs[i].load(), 1) << "item " << i;
        // The runner goes on after a failure.
        int ran = 0;
        runner.run(1, [&](int) { ++ran; });
        EXPECT_EQ(ran, 1);
    }
}

TEST(BatchRunner, WithoutThreadsTheCallerRunsEveryBatch) {
#ifdef CORVANE_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than these limits allow";
#endif
    // Any limit on the address space: no helper thread is started. The
    // alarm ends a batch that waits for helpers that never come.
    const corvane::testing::ChildEnd end = corvane::testing::in_limited_child(256LL << 20, 60, [] {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> all_here{true};
        std::atomic<int> ran{0};
        {
            BatchRunner runner(3);
            for (int round = 0; round < 100; ++round)
                runner.run(10, [&](int) {
                    ++ran;
                    if (std::this_thread::get_id() != caller) all_here = false;
                });
        }
        return ran == 1000 && all_here ? 0 : 1;
    });
    ASSERT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "an item ran off the calling thread, or not at all";
}

// On a process confined to fewer processors than the machine has (taskset,
// a container's cpuset) the runner once started a helper per machine
// processor: seven helpers and the caller on two processors.
TEST(BatchRunner, HelpersFitTheProcessorsThisProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor only";
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cores = usable_cores(), helpers = BatchRunner::default_helpers();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1u);
    EXPECT_EQ(helpers, 0u);
    EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&before)));
}
