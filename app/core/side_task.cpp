#include "core/side_task.h"

#include <system_error>
#include <utility>

namespace corvane {

SideTask::SideTask(std::function<void()> work) : work_(std::move(work)) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the work runs in wait().
    }
}

SideTask::~SideTask() {
    try {
        wait();
    } catch (...) {
        // A failure nobody waited for is dropped with the task.
    }
}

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
