#pragma once
// The one key of a mesh edge: two vertex indices packed into 64 bits.

#include <algorithm>
#include <cstdint>

namespace corvane {

// Key of the undirected edge {a, b}: the smaller index in the high half, so
// both directions of an edge give the same key. Indices must be >= 0.
inline std::uint64_t edge_key(int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo)) << 32) | static_cast<std::uint32_t>(hi);
}

}  // namespace corvane
