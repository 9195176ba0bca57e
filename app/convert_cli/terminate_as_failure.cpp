/*
 * Installs a terminate handler that reports the exception in flight before ending the process. A
 * terminate handler takes no arguments, so the callback and the memory reserve sit in file-wide
 * pointers; only one object may therefore live at a time.
 */
#include "convert_cli/terminate_as_failure.h"

#include "convert_cli/convert_cli.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace corvane {
namespace {

std::function<void(const std::string&)>* g_report = nullptr;
char* g_reserve = nullptr;

[[noreturn]] void end_as_failure() {
    delete[] g_reserve;
    g_reserve = nullptr;
    if (!std::current_exception()) std::abort();
    try {
        // Rethrown to make it the exception being handled, as describe_current_failure requires.
        std::rethrow_exception(std::current_exception());
    } catch (...) {
        try {
            const std::string message = describe_current_failure();
            std::cerr << message << std::endl;
            if (g_report) (*g_report)(message);
        } catch (...) {
            std::fputs("转换失败: MemoryError\n", stderr);
        }
    }
    std::fflush(stdout);
    std::_Exit(2);
}

}  // namespace

TerminateAsFailure::TerminateAsFailure(std::function<void(const std::string&)> report) {
    g_report = new std::function<void(const std::string&)>(std::move(report));
    g_reserve = new char[std::size_t{4} << 20];
    previous_ = std::set_terminate(end_as_failure);
}

TerminateAsFailure::~TerminateAsFailure() {
    // Restored first, so that the handler cannot run with pointers already freed.
    std::set_terminate(previous_);
    delete g_report;
    g_report = nullptr;
    delete[] g_reserve;
    g_reserve = nullptr;
}

}  // namespace corvane
