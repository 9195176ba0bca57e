/*
 * Sorts paths into readable meshes and writable outputs by their ending. Paths are lower-cased
 * before they are compared, so the two fixed lists must stay in lower case with their dot.
 * output_format spells out its endings itself instead of reading output_extensions, so a new
 * output ending has to be added in both.
 */
#include "core/file_kinds.h"

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

std::string ascii_lower(std::string s) {
    // tolower is undefined for negative values, hence the pass through unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

const std::vector<std::string>& mesh_extensions() {
    static const std::vector<std::string> exts = {".stl", ".obj"};
    return exts;
}

const std::vector<std::string>& output_extensions() {
    static const std::vector<std::string> exts = {".step", ".stp", ".iges", ".igs"};
    return exts;
}

std::string lower_extension(const std::string& path) {
    return ascii_lower(std::filesystem::path(path).extension().string());
}

bool is_mesh_path(const std::string& path) {
    const std::string lower = ascii_lower(path);
    return std::any_of(mesh_extensions().begin(), mesh_extensions().end(), [&](const std::string& e) {
        // The length test comes first because a shorter path would wrap the subtraction round.
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    });
}

std::string output_format(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == ".step" || ext == ".stp") return "step";
    if (ext == ".iges" || ext == ".igs") return "iges";
    return "";
}

std::string joined_extensions(const std::vector<std::string>& extensions) {
    std::string out;
    for (const std::string& e : extensions) out += (out.empty() ? "" : "/") + e;
    return out;
}

}  // namespace corvane
