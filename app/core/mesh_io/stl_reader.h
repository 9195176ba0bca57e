#pragma once
// STL reader: binary or ASCII, told apart by the content (a binary file may
// start with "solid"; a header such as "FileType: Binary" means nothing).
// Three vertices per triangle, exactly as stored: nothing merged or dropped.
//
// A binary file whose size holds a whole number of 50-byte records after the
// 84-byte header is read by its size, even when the count in the header
// disagrees (some exporters write a wrong count). A size that does not hold
// whole records, or an ASCII file that ends inside a facet, is truncated:
// MeshReadError naming the file and the problem. The limits of read_limits.h
// (line length, corners per facet, vertex count) are failures of the same kind.

#include "mesh/mesh.h"

#include <string>
#include <string_view>

namespace corvane {

// `data` is the whole file; `path` is used in messages only.
Mesh read_stl(std::string_view data, const std::string& path);

}  // namespace corvane
