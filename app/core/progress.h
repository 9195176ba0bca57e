#pragma once
#include <functional>
#include <string>

namespace corvane {

// Progress callback: whole percentage 0..100 and a message (may be empty).
// An empty std::function means "no callback".
using ProgressCb = std::function<void(int, const std::string&)>;

// Reconstruction's own callback: the percentage only.
using PercentCb = std::function<void(int)>;

}  // namespace corvane
