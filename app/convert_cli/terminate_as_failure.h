#pragma once
// Last resort for the command-line conversion: an exception that escapes
// where no handler can take it (for instance a kernel destructor that fails
// to allocate while an earlier out-of-memory failure unwinds the stack)
// would end the process with an abort. While an object of this class lives,
// such an end prints the failure message ("转换失败: <kind>: <text>") to the
// error stream, hands it to `report` (the progress file's failure line) and
// ends the process with status 2 at once, without running destructors.
// A termination without an exception in flight still aborts.
//
// A block of memory is set aside on construction and released first, so
// that the message can be built even when memory ran out.

#include <exception>
#include <functional>
#include <string>

namespace corvane {

class TerminateAsFailure {
public:
    explicit TerminateAsFailure(std::function<void(const std::string&)> report);
    ~TerminateAsFailure();
    TerminateAsFailure(const TerminateAsFailure&) = delete;
    TerminateAsFailure& operator=(const TerminateAsFailure&) = delete;

private:
    std::terminate_handler previous_;
};

}  // namespace corvane
