#pragma once
// Small meshes and files made by the tests of the conversion spine.

#include "mesh/mesh.h"
#include "mesh_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace corvane::testing {

// Axis-aligned box from `lo` to `hi`, welded, wound outwards (12 triangles).
inline Mesh box_mesh(const Vec3& lo = Vec3(0, 0, 0), const Vec3& hi = Vec3(10, 20, 30)) {
    return fixtures::box(lo, hi - lo);
}

// Every triangle with its own three vertices, as an STL file stores them.
inline Mesh unwelded(const Mesh& m) { return fixtures::soup(m); }

inline std::string ascii_stl(const Mesh& m, const std::string& name = "part") {
    std::string s = "solid " + name + "\n";
    char buf[160];
    for (const Tri& f : m.faces) {
        s += "  facet normal 0 0 0\n    outer loop\n";
        for (int v : f) {
            std::snprintf(buf, sizeof buf, "      vertex %.17g %.17g %.17g\n", m.vertices[v].x(), m.vertices[v].y(),
                          m.vertices[v].z());
            s += buf;
        }
        s += "    endloop\n  endfacet\n";
    }
    return s + "endsolid " + name + "\n";
}

// Binary STL with a chosen 80-byte header text and, optionally, a wrong count.
inline std::string binary_stl(const Mesh& m, const std::string& header, long long count = -1) {
    std::string s(80, ' ');
    s.replace(0, std::min<std::size_t>(header.size(), 80), header.substr(0, 80));
    const std::uint32_t n = count < 0 ? static_cast<std::uint32_t>(m.faces.size()) : static_cast<std::uint32_t>(count);
    s.append(reinterpret_cast<const char*>(&n), 4);
    for (const Tri& f : m.faces) {
        float rec[12] = {0, 0, 0};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) rec[3 + 3 * c + k] = static_cast<float>(m.vertices[f[c]][k]);
        s.append(reinterpret_cast<const char*>(rec), sizeof rec);
        s.append(2, '\0');
    }
    return s;
}

// A fresh directory for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("corvane_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string shared_mesh(const std::string& name) { return std::string(CORVANE_SHARED_MESHES) + "/" + name; }
inline bool have_shared_meshes() { return std::filesystem::is_directory(CORVANE_SHARED_MESHES); }

}  // namespace corvane::testing
