// Writes small seed files for the fuzz targets, cut from the sample meshes:
//   make_seeds MESH_DIR OUT_DIR
// For every mesh: its first few triangles, and a decimated copy of a few
// dozen triangles (closed parts stay closed), each as binary STL, ASCII STL
// and OBJ into OUT_DIR/stl and OUT_DIR/obj, and with the conversion target's
// leading format byte into OUT_DIR/convert. Also writes a few hand-made
// shapes (a box, an icosphere) so the corpus is never empty.

#include "core/kernel_guard.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/mesh_io/simplify.h"
#include "mesh/icosphere.h"
#include "spine_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;
using corvane::testing::ascii_stl;
using corvane::testing::binary_stl;

namespace {

Mesh first_triangles(const Mesh& m, std::size_t n) {
    Mesh out;
    for (std::size_t i = 0; i < std::min(n, m.faces.size()); ++i) {
        Tri t;
        for (int c = 0; c < 3; ++c) {
            out.vertices.push_back(m.vertices[m.faces[i][c]]);
            t[c] = static_cast<int>(out.vertices.size()) - 1;
        }
        out.faces.push_back(t);
    }
    return out;
}

std::string obj(const Mesh& m) {
    std::string s;
    char buf[128];
    for (const Vec3& v : m.vertices) {
        std::snprintf(buf, sizeof buf, "v %.6g %.6g %.6g\n", v.x(), v.y(), v.z());
        s += buf;
    }
    for (const Tri& f : m.faces) s += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
    return s;
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void write_seeds(const fs::path& out, const std::string& name, const Mesh& m) {
    put(out / "stl" / (name + ".bin.stl"), binary_stl(m, "fuzz seed"));
    put(out / "stl" / (name + ".ascii.stl"), ascii_stl(m));
    put(out / "obj" / (name + ".obj"), obj(m));
    // Leading byte of the conversion target: bit 0 picks OBJ, bit 1 IGES.
    put(out / "convert" / (name + ".bin"), std::string(1, '\0') + binary_stl(m, "fuzz seed"));
    put(out / "convert" / (name + ".obj"), std::string(1, '\1') + obj(m));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_seeds MESH_DIR OUT_DIR\n";
        return 2;
    }
    const fs::path meshes = argv[1], out = argv[2];
    for (const char* sub : {"stl", "obj", "convert"}) fs::create_directories(out / sub);
    write_seeds(out, "icosphere0", icosphere(0, 1.0));
    int written = 1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(meshes, ec)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".stl" && ext != ".STL" && ext != ".obj") continue;
        const std::string stem = entry.path().stem().string();
        const auto failure = guarded([&] {
            const Mesh m = load_mesh(entry.path().string());
            write_seeds(out, stem + ".first12", first_triangles(m, 12));
            const SimplifyOutput s = simplify_mesh(repair_mesh(m).mesh, 40);
            write_seeds(out, stem + ".dec40", s.mesh);
            written += 2;
        });
        if (failure) std::cerr << entry.path() << ": " << failure->kind << ": " << failure->text << "\n";
    }
    std::cout << written << " seed meshes written to " << out << "\n";
    return 0;
}
