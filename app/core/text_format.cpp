/*
 * Formats doubles as text, finding the shortest form by trying growing precisions until strtod
 * returns the same value.
 */
#include "core/text_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane {

// `fmt` must consume exactly one double; text beyond 63 characters is cut off.
std::string cformat(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

std::string repr_double(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[40];
    // Seventeen significant digits always identify a double, so the loop ends with an exact text.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    std::string s = buf;
    // Plain decimal form below 1e16, as a person would write it.
    const double mag = std::fabs(value);
    // 100000 first comes out as "1e+05", is rewritten here as "100000", and gains ".0" below.
    if (s.find('e') != std::string::npos && mag >= 1e-4 && mag < 1e16) {
        for (int decimals = 0; decimals <= 20; ++decimals) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
            if (std::strtod(buf, nullptr) == value) break;
        }
        s = buf;
    }
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

}  // namespace corvane
