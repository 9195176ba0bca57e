#include "core/side_task.h"

#include "core/kernel_guard.h"

#include <sys/resource.h>

#include <system_error>
#include <utility>

namespace corvane {

namespace {

// Under a limit on the address space a new thread cannot reserve a heap of
// its own, and every allocation it makes becomes a system call (a check of a
// few thousand faces then took 20 s instead of half a second): the work
// stays on the calling thread.
bool address_space_limited() {
    rlimit lim{};
    return ::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY;
}

}  // namespace

SideTask::SideTask(std::function<void()> work) : work_(std::move(work)) {
    if (address_space_limited()) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the work runs in wait().
    }
}

// A failure nobody waited for is dropped with the task.
SideTask::~SideTask() { guarded([this] { wait(); }); }

void SideTask::run() noexcept {
    try {
        work_();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void SideTask::wait() {
    if (done_) return;
    done_ = true;
    if (thread_.joinable())
        thread_.join();
    else
        run();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace corvane
