#include "core/kernel_guard.h"

#include "core/errors.h"

#include <Standard_Failure.hxx>
#include <Standard_Type.hxx>
#include <boost/core/demangle.hpp>

#include <exception>
#include <new>
#include <typeinfo>

namespace corvane {

FailureInfo describe_current_exception() {
    FailureInfo info;
    try {
        try {
            throw;
        } catch (const ConversionError& e) {
            info.kind = e.kind();
            info.text = e.what();
        } catch (const Standard_Failure& e) {
            info.kind = e.DynamicType()->Name();
            const char* msg = e.GetMessageString();
            info.text = msg ? msg : "";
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
