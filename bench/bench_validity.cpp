// Validity check of a reconstructed solid: the kernel's analyzer in the forms
// that give the same verdict, each timed (wall and CPU seconds) on the same
// solid.
//
//   bench_validity [icosphere level, default 5] [mesh file ...]
//
// For every solid: the analyzer as reconstruction runs it, with the parallel
// flag (the same checks on the kernel's thread pool: less wall time on idle
// cores, no less CPU time), and without geometric controls (a weaker check,
// for comparison only).

#include "bench_clock.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/icosphere.h"

#include <BRepCheck_Analyzer.hxx>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace corvane;

namespace {

void row(const char* what, const std::function<bool()>& check) {
    const double w0 = bench::wall_seconds(), c0 = bench::cpu_seconds();
    const bool valid = check();
    std::printf("  %-40s wall %8.3f s  cpu %8.3f s  valid=%d\n", what, bench::wall_seconds() - w0,
                bench::cpu_seconds() - c0, valid);
    std::fflush(stdout);
}

void run(const std::string& name, const Mesh& mesh) {
    const ConvertResult r = mesh_to_solid(mesh);
    std::printf("%s: %zu triangles, %lld faces, reconstruction says valid=%d\n", name.c_str(), mesh.face_count(),
                r.face_count, r.is_valid);
    const TopoDS_Shape& s = r.shape;
    row("analyzer (as reconstruction runs it)", [&] { return BRepCheck_Analyzer(s).IsValid() == Standard_True; });
    row("analyzer, parallel", [&] {
        return BRepCheck_Analyzer(s, Standard_True, Standard_True).IsValid() == Standard_True;
    });
    row("analyzer, no geometric controls", [&] {
        return BRepCheck_Analyzer(s, Standard_False).IsValid() == Standard_True;
    });
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    const int level = argc > 1 ? std::atoi(argv[1]) : 5;
    run("icosphere" + std::to_string(level), icosphere(level, 50.0));
    for (int i = 2; i < argc; ++i) run(argv[i], repair_mesh(load_mesh(argv[i])).mesh);
    return 0;
}
