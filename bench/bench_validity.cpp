// Validity check of a reconstructed solid: the forms that give the kernel
// analyzer's verdict, each timed (wall and CPU seconds, and the peak memory
// it adds) on the same solid.
//
//   bench_validity [icosphere level, default 5] [mesh file ...]
//
// Solids: an icosphere (faces from the coplanar merge), two icospheres
// touching at a vertex (faces built triangle by triangle), and the files.
//
// For every solid: the check by parts as reconstruction runs it, the same
// check with one analyzer per face (as it was before the faces shared their
// edges' own checks), the analyzer on the whole shape, with the parallel flag (the same checks on the kernel's thread pool: less wall time on idle
// cores, no less CPU time), and without geometric controls (a weaker check,
// for comparison only).

#include "bench_clock.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/convert/shape_check.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/icosphere.h"

#include <BRepCheck_Analyzer.hxx>
#include <TopExp_Explorer.hxx>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace corvane;

namespace {

void row(const char* what, const std::function<bool()>& check) {
    bench::reset_peak_rss();
    const long rss = bench::rss_kib();
    const double w0 = bench::wall_seconds(), c0 = bench::cpu_seconds();
    const bool valid = check();
    std::printf("  %-40s wall %8.3f s  cpu %8.3f s  +peak %8.1f MiB  valid=%d\n", what, bench::wall_seconds() - w0,
                bench::cpu_seconds() - c0, static_cast<double>(bench::peak_rss_kib() - rss) / 1024.0, valid);
    std::fflush(stdout);
}

void run(const std::string& name, const Mesh& mesh) {
    const ConvertResult r = mesh_to_solid(mesh);
    std::printf("%s: %zu triangles, %lld faces, reconstruction says valid=%d\n", name.c_str(), mesh.face_count(),
                r.face_count, r.is_valid);
    const TopoDS_Shape& s = r.shape;
    row("by parts (as reconstruction runs it)", [&] { return shape_is_valid(s); });
    row("  of which shells and solids alone", [&] { return shells_and_solids_valid(s); });
    row("by parts, one analyzer per face", [&] {
        for (TopExp_Explorer f(s, TopAbs_FACE); f.More(); f.Next())
            if (!BRepCheck_Analyzer(f.Current()).IsValid()) return false;
        return shells_and_solids_valid(s);
    });
    row("analyzer on the whole shape", [&] { return BRepCheck_Analyzer(s).IsValid() == Standard_True; });
    row("analyzer, parallel", [&] {
        return BRepCheck_Analyzer(s, Standard_True, Standard_True).IsValid() == Standard_True;
    });
    row("analyzer, no geometric controls", [&] {
        return BRepCheck_Analyzer(s, Standard_False).IsValid() == Standard_True;
    });
}

// Two icospheres touching at one vertex: reconstruction builds them triangle
// by triangle on shared edges (no merging of coplanar triangles).
Mesh touching_spheres(int level) {
    Mesh m = icosphere(level, 50.0);
    int top = 0;
    for (std::size_t v = 1; v < m.vertices.size(); ++v)
        if (m.vertices[v].z() > m.vertices[top].z()) top = static_cast<int>(v);
    const double z = m.vertices[top].z();
    const int n = static_cast<int>(m.vertices.size());
    const std::size_t nf = m.faces.size();
    for (int v = 0; v < n; ++v) {
        const Vec3& p = m.vertices[v];
        m.vertices.push_back(Vec3(p.x(), p.y(), 2.0 * z - p.z()));  // mirrored above the top vertex
    }
    for (std::size_t f = 0; f < nf; ++f) {
        Tri t = m.faces[f];
        for (int& v : t) v = v == top ? top : v + n;
        m.faces.push_back({t[0], t[2], t[1]});  // the mirror turns the winding over
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    const int level = argc > 1 ? std::atoi(argv[1]) : 5;
    run("icosphere" + std::to_string(level), icosphere(level, 50.0));
    run("two icospheres" + std::to_string(level) + " touching at a vertex", touching_spheres(level));
    for (int i = 2; i < argc; ++i) run(argv[i], repair_mesh(load_mesh(argv[i])).mesh);
    return 0;
}
