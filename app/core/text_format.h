#pragma once
// Number formatting for user-facing lines.

#include <string>

namespace corvane {

// printf-style formatting of one double, e.g. cformat("%.6g", 0.01).
std::string cformat(const char* fmt, double value);

// Shortest decimal text that reads back as the same double, with at least
// one digit after the point for integral values: 0.0, 12.0, 3.14, 1e-05.
std::string repr_double(double value);

}  // namespace corvane
