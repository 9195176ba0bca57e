// Speed of repair_mesh on large meshes.
//
//   bench_repair                    all cases, in one process
//   bench_repair closed|tjunction N one case of about N triangles (for a
//                                   clean peak-RSS figure per case, e.g. under
//                                   /usr/bin/time -v)
//
// closed:    an icosphere, every triangle with its own vertices (as an STL is
//            read); welding closes it, the T-junction step does not run.
//   bench_repair edges FILE         edge-use histogram (faces per edge) of a
//                                   mesh file after welding and after repair,
//                                   with what the pairing left unresolved
//
// tjunction: a cube whose sides are checkerboards of fine and coarse cells;
//            every coarse edge beside a fine cell carries a T-junction, so all
//            passes of the T-junction search run over the whole mesh.

#include "bench_clock.h"
#include "../tests/mesh_fixtures.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/half_edges.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "mesh/radial_pairing.h"
#include "mesh/vertex_snap.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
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

// Faces per edge and half-edges the pairing left alone, by edge size.
void edge_histogram(const char* label, const Mesh& m) {
    const EdgeGroups g = group_half_edges(m);
    const OrientedPairing p = oriented_partners(m, g);
    std::map<int, std::pair<long long, long long>> by_size;  // faces per edge -> (edges, unpaired half-edges)
    for (std::size_t e = 0; e < g.edge_count(); ++e) {
        const int k = g.start[e + 1] - g.start[e];
        auto& slot = by_size[k];
        ++slot.first;
        for (int i = g.start[e]; i < g.start[e + 1]; ++i)
            if (p.partner[g.half_edges[i]] < 0) ++slot.second;
    }
    std::printf("%s: %zu vertices, %zu triangles, %zu edges, %lld unpaired half-edges, %lld radial edges resolved\n",
                label, m.vertex_count(), m.face_count(), g.edge_count(), p.unpaired, p.radial_edges);
    for (const auto& [k, v] : by_size)
        std::printf("  %2d faces: %8lld edges  %8lld half-edges unpaired\n", k, v.first, v.second);
}

void edges(const std::string& path) {
    const Mesh raw = load_mesh(path);
    edge_histogram("welded", merge_vertices(raw, true));
    const RepairOutput r = repair_mesh(raw);
    std::printf("repair: t_junctions=%lld normals=%lld boundary_edges=%lld\n", r.report.t_junctions_fixed,
                r.report.normal_faces_fixed, r.report.boundary_edges);
    for (const std::string& n : r.report.notes) std::printf("  %s\n", n.c_str());
    edge_histogram("repaired", r.mesh);
    // What reconstruction pairs: vertices of unpaired half-edges snapped at
    // the T-junction tolerance.
    const EdgeGroups g = group_half_edges(r.mesh);
    const OrientedPairing p = oriented_partners(r.mesh, g);
    std::vector<char> movable(r.mesh.vertex_count(), 0);
    for (std::size_t h = 0; h < p.partner.size(); ++h)
        if (p.partner[h] < 0) {
            const Tri& t = r.mesh.faces[h / 3];
            movable[t[h % 3]] = movable[t[(h % 3 + 1) % 3]] = 1;
        }
    const double tol = mesh_diagonal(r.mesh) * T_JUNCTION_REL_TOL;
    edge_histogram("snapped", snap_vertices(r.mesh, close_vertex_groups(r.mesh.vertices, tol, movable)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "edges") {
        edges(argv[2]);
        return 0;
    }
    if (argc == 3) {
        run(argv[1], std::atoll(argv[2]));
        return 0;
    }
    for (const char* kind : {"closed", "tjunction"})
        for (long long n : {100000LL, 1000000LL}) run(kind, n);
    return 0;
}
