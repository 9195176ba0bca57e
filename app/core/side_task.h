#pragma once
// A piece of work run beside the calling thread: on a thread of its own when
// one can be started, otherwise on the calling thread when it is waited for
// (a process short of memory or threads still gets its work done, only
// later). A process whose address space is limited (RLIMIT_AS) starts no
// thread: there a thread's allocations each cost a system call. Either way
// it has run once `wait` returns, and a task is never left running: the
// destructor waits too.
//
// `wait` rethrows what the work threw (of any kind, kernel errors included);
// the destructor swallows it. Not copyable or movable: the work refers to it.

#include <exception>
#include <functional>
#include <thread>

namespace corvane {

class SideTask {
public:
    explicit SideTask(std::function<void()> work);
    ~SideTask();
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    // Returns once the work has run (running it here if it has no thread);
    // rethrows its failure. Later calls return at once, without rethrowing.
    void wait();

private:
    void run() noexcept;

    std::function<void()> work_;
    std::thread thread_;
    bool done_ = false;
    std::exception_ptr failure_;
};

}  // namespace corvane
