// Speed of repair_mesh on large meshes.
//
//   bench_repair                    all cases, in one process
//   bench_repair closed|tjunction N one case of about N triangles (for a
//                                   clean peak-RSS figure per case, e.g. under
//                                   /usr/bin/time -v)
//
// closed:    an icosphere, every triangle with its own vertices (as an STL is
//            read); welding closes it, the T-junction step does not run.
// tjunction: a cube whose sides are checkerboards of fine and coarse cells;
//            every coarse edge beside a fine cell carries a T-junction, so all
//            passes of the T-junction search run over the whole mesh.

#include "bench_clock.h"
#include "../tests/mesh_fixtures.h"
#include "core/mesh_io/repair.h"
#include "mesh/icosphere.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>


using namespace corvane;
using namespace corvane::bench;

namespace {

Mesh make_case(const std::string& kind, long long triangles) {
    if (kind == "closed") {
        // 20 * 4^level triangles: pick the level closest to the request.
        int level = 0;
        while (20.0 * std::pow(4.0, level + 1) <= triangles * 2.0) ++level;
        return fixtures::soup(icosphere(level, 50.0));
    }
    const int k = std::max(1, static_cast<int>(std::lround(std::sqrt(triangles / 30.0))));
    return fixtures::checkerboard_cube(k);
}

void run(const std::string& kind, long long triangles) {
    const Mesh m = make_case(kind, triangles);
    const long rss_before = peak_rss_kib();
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const RepairOutput r = repair_mesh(m);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    std::printf("%-9s %9zu tri  wall %7.3f s  %6.3f us/tri  cpu %7.3f s  watertight=%d  t_junctions=%lld  "
                "faces_after=%lld  peak_rss: input built %ld MiB, after repair %ld MiB\n",
                kind.c_str(), m.face_count(), s, 1e6 * s / m.face_count(), cpu, r.report.watertight ? 1 : 0,
                r.report.t_junctions_fixed, r.report.faces, rss_before / 1024, peak_rss_kib() / 1024);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        run(argv[1], std::atoll(argv[2]));
        return 0;
    }
    for (const char* kind : {"closed", "tjunction"})
        for (long long n : {100000LL, 1000000LL}) run(kind, n);
    return 0;
}
