#pragma once
// Batches of independent items run on the calling thread and on helper
// threads kept for the runner's lifetime, for many small batches whose items
// each take tens of microseconds or more (starting a thread per batch would
// cost as much as the work).
//
// `run(n, item)` calls item(i) exactly once for each i in [0, n) and returns
// when all have run. Items are handed out in index order to whichever thread
// asks next: item must only read what all items share, and write nothing but
// its own result. A batch of one item, or a runner without helpers, runs on
// the calling thread alone. When items throw (anything, kernel errors
// included), the failure of the lowest such index is rethrown once the batch
// has finished.
//
// A helper done with a batch watches for the next one for a fraction of a
// millisecond before it sleeps, and the caller watches for the helpers to
// finish as long before it sleeps: batches come a few tens of microseconds
// apart while regions merge, about what waking a sleeping thread takes.
//
// Helpers are SideTasks (side_task.h): where none can be started (for
// example under an address-space limit) the caller does all the work. One
// batch at a time: `run` is not reentrant and is called from one thread.

#include "core/side_task.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>

namespace corvane {

class BatchRunner {
public:
    // `helpers` threads besides the caller; default_helpers() fits the machine.
    explicit BatchRunner(unsigned helpers = default_helpers());
    ~BatchRunner();
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    void run(int n, const std::function<void(int)>& item);

    // One less than the machine's hardware threads, at most 7.
    static unsigned default_helpers();

private:
    struct Batch {
        const std::function<void(int)>* item = nullptr;
        int n = 0;
        std::atomic<int> next{0};
        std::mutex failure_mutex;
        int failed_index = -1;
        std::exception_ptr failure;
    };

    static void work(Batch& b);
    void help();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    Batch* batch_ = nullptr;  // the batch being run; null between batches
    unsigned long generation_ = 0;
    std::atomic<unsigned long> posted_{0};  // generation_, read without the lock
    std::atomic<int> active_{0};            // helpers working on batch_
    int sleeping_ = 0;                      // helpers waiting on wake_
    bool waiting_ = false;                  // the caller waits on idle_
    bool stop_ = false;
    unsigned helpers_ = 0;
    std::list<SideTask> threads_;
};

}  // namespace corvane
