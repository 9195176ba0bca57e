#pragma once
// The files a conversion reads and writes, told by their extension: the one
// list of the pipeline, the command line and the window. Extensions are
// compared without regard to case and listed in lower case with their dot.

#include <string>
#include <vector>

namespace corvane {

// Meshes read: ".stl", ".obj".
const std::vector<std::string>& mesh_extensions();

// Outputs written: ".step", ".stp" (STEP), ".iges", ".igs" (IGES).
const std::vector<std::string>& output_extensions();

// The extension of `path` as std::filesystem gives it, in lower case (ASCII
// letters only): ".stl" for "Part.STL", "" when there is none.
std::string lower_extension(const std::string& path);

// The text of `path` ends in one of mesh_extensions() (so does ".stl"
// itself, which has no extension to std::filesystem).
bool is_mesh_path(const std::string& path);

// "step" or "iges" for a path ending in one of output_extensions(), else "".
std::string output_format(const std::string& path);

// The extensions joined by "/": ".step/.stp/.iges/.igs".
std::string joined_extensions(const std::vector<std::string>& extensions);

}  // namespace corvane
