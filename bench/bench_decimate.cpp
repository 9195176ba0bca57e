// Decimation that must keep a closed mesh closed: for each case, the time of
// simplify_mesh, whether its result is still a closed, consistently wound
// 2-manifold (so reconstruction builds it on shared edges without sewing),
// and the time of each reconstruction stage on the result. Wall-clock
// figures per stage, CPU seconds for the totals (steadier on a busy machine).
//
//   bench_decimate            both cases
//   bench_decimate sphere     a 327,680-triangle icosphere reduced to 20,000
//   bench_decimate counter    counter.unitsmm.STL reduced by 50 %

#include "bench_clock.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/mesh_io/simplify.h"
#include "mesh/half_edges.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace corvane;
using namespace corvane::bench;

namespace {

void run(const char* name, const Mesh& m, long long target) {
    const double t0 = wall_seconds(), c0 = cpu_seconds();
    const SimplifyOutput s = simplify_mesh(m, target);
    const double t_simplify = wall_seconds() - t0, c_simplify = cpu_seconds() - c0;
    const std::vector<int> partner = half_edge_partners(s.mesh);
    long long boundary = 0, nonmanifold = 0;
    for (int p : partner) boundary += p == HALF_EDGE_BOUNDARY, nonmanifold += p == HALF_EDGE_NONMANIFOLD;
    std::printf("%-26s %8zu -> target %6lld: %6zu tri  simplify %.3f s (cpu %.3f s)  closed-manifold %d  "
                "(boundary half-edges %lld, non-manifold half-edges %lld)\n",
                name, m.face_count(), target, s.mesh.face_count(), t_simplify, c_simplify,
                is_closed_oriented_manifold(s.mesh) ? 1 : 0, boundary, nonmanifold);
    std::fflush(stdout);
    ReconstructionTimings tm;
    const double t1 = wall_seconds(), c1 = cpu_seconds();
    const ConvertResult c = mesh_to_solid(s.mesh, "standard", {}, &tm);
    std::printf("    mesh_to_solid %.2f s (faces %.2f, sewing %.2f, solids %.2f, merging %.2f, validity %.2f, "
                "volume %.2f), cpu %.2f s  solid=%d valid=%d faces=%lld  simplify + reconstruction %.2f s (cpu %.2f s)\n",
                wall_seconds() - t1, tm.faces, tm.sewing, tm.solids, tm.merging, tm.validity, tm.volume,
                cpu_seconds() - c1, c.is_solid ? 1 : 0, c.is_valid ? 1 : 0, c.face_count, wall_seconds() - t0, cpu_seconds() - c0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "all";
    if (what == "all" || what == "sphere") run("icosphere 327,680", icosphere(7, 50.0), 20000);
    if (what == "all" || what == "counter") {
        const std::filesystem::path p = std::filesystem::path(CORVANE_SHARED_MESHES) / "counter.unitsmm.STL";
        if (!std::filesystem::exists(p)) {
            std::printf("no %s\n", p.string().c_str());
            return 0;
        }
        const Mesh m = repair_mesh(load_mesh(p.string())).mesh;
        run("counter.unitsmm.STL 50 %", m, static_cast<long long>(m.face_count() * 50.0 / 100.0));
    }
    return 0;
}
