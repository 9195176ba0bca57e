#include "core/kernel_guard.h"

#include "core/errors.h"

#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <Standard_Type.hxx>
#include <boost/core/demangle.hpp>

#include <exception>
#include <new>
#include <typeinfo>

namespace corvane {
namespace {

// Allocation failures of the C++ library and of the kernel read the same.
FailureInfo out_of_memory() {
    return {"MemoryError", "内存不足，无法完成转换（输入可能过大或已损坏）"};
}

}  // namespace

FailureInfo describe_current_exception() {
    FailureInfo info;
    try {
        try {
            throw;
        } catch (const ConversionError& e) {
            info.kind = e.kind();
            info.text = e.what();
        } catch (const Standard_OutOfMemory&) {
            info = out_of_memory();
        } catch (const Standard_Failure& e) {
            info.kind = e.DynamicType()->Name();
            const char* msg = e.GetMessageString();
            info.text = msg ? msg : "";
        } catch (const std::bad_alloc&) {
            info = out_of_memory();
        } catch (const std::exception& e) {
            info.kind = boost::core::demangle(typeid(e).name());
            info.text = e.what();
        } catch (...) {
            info.kind = "UnknownError";  // no message text to give
        }
    } catch (...) {
        // Building the strings themselves failed (out of memory).
        info = FailureInfo{};
    }
    return info;
}

}  // namespace corvane
