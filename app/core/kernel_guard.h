#pragma once
// The one place where failures of a piece of work are caught and named.
//
// OpenCASCADE raises Standard_Failure, which is not a std::exception, so a
// plain catch of std::exception lets kernel errors through. Code that must
// turn any failure into a note, a rejection or a failure line runs the work
// through `guarded` (or asks `describe_current_exception` inside its own
// catch-all) instead of writing its own catch blocks.

#include <optional>
#include <string>
#include <utility>

namespace corvane {

struct FailureInfo {
    std::string kind;  // ConversionError kind, kernel exception type name, or C++ type name
    std::string text;  // the error's message; may be empty (a kernel error without message)
};

// Names the exception currently being handled. Call only inside a catch block.
// ConversionError, Standard_Failure and std::exception are caught by name;
// an allocation failure (std::bad_alloc, Standard_OutOfMemory) gives kind
// "MemoryError" with a fixed text; anything else gives kind "UnknownError"
// and an empty text.
FailureInfo describe_current_exception();

// Runs `work()`. Returns nothing when it completed, otherwise the failure it
// raised (of any kind). Never throws.
template <class F>
std::optional<FailureInfo> guarded(F&& work) noexcept {
    try {
        std::forward<F>(work)();
        return std::nullopt;
    } catch (...) {
        return describe_current_exception();
    }
}

// Runs a yes/no check whose failure means "no" (e.g. a validity check that
// may raise). Never throws.
template <class F>
bool holds_or_false(F&& check) noexcept {
    bool ok = false;
    if (guarded([&] { ok = std::forward<F>(check)(); })) return false;
    return ok;
}

}  // namespace corvane
