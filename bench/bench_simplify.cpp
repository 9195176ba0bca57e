// Speed and outcome of simplify_mesh.
//
//   bench_simplify            everything below
//   bench_simplify speed      only the 1M -> 100k decimations
//   bench_simplify shared     only the shared sample meshes
//   bench_simplify counter    only counter.unitsmm.STL
//
// speed:  a closed icosphere of 1,310,720 triangles and a closed flat-sided
//         grid box of about 1,000,000 triangles, each decimated to 100,000.
// shared: every sample mesh, loaded and repaired as a conversion does, then
//         reduced by 50 % and 90 % (target as the command line computes it:
//         max(4, n * (100 - p) / 100) truncated): triangles after against the
//         target, watertightness and body count. For counter.unitsmm.STL also
//         the reconstruction: solid or not, valid or not, and the volume of
//         the solid against the volume of the undecimated mesh.

#include "bench_clock.h"
#include "../tests/mesh_fixtures.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/mesh_io/simplify.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_clean.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"

#include <Standard_Failure.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>


using namespace corvane;
using namespace corvane::bench;

namespace {

void speed(const char* name, const Mesh& m, long long target) {
    const double c0 = cpu_seconds(), t0 = wall_seconds();
    const SimplifyOutput s = simplify_mesh(m, target);
    const double wall = wall_seconds() - t0, cpu = cpu_seconds() - c0;
    std::printf("%-22s %9zu -> target %7lld: %7zu tri  wall %6.3f s  cpu %6.3f s  watertight=%d\n", name, m.face_count(),
                target, s.mesh.face_count(), wall, cpu, is_watertight(s.mesh) ? 1 : 0);
    std::fflush(stdout);
}

void shared(const std::filesystem::path& path, bool reconstruct) {
    const RepairOutput r = repair_mesh(load_mesh(path.string()));
    const long long n = static_cast<long long>(r.mesh.face_count());
    const double volume0 = r.report.watertight ? mesh_volume(r.mesh) : 0.0;
    for (int p : {50, 90}) {
        const long long target = simplify_target_faces(n, p);
        const double t0 = wall_seconds();
        const SimplifyOutput s = simplify_mesh(r.mesh, target);
        const double wall = wall_seconds() - t0;
        const long long after = static_cast<long long>(s.mesh.face_count());
        std::printf("%-24s %3d%%  %7lld -> target %6lld: %6lld tri (%+6.1f %% of target)  %6.3f s  watertight %d -> %d  "
                    "bodies %lld -> %d",
                    path.filename().string().c_str(), p, n, target, after, 100.0 * (after - target) / target, wall,
                    r.report.watertight ? 1 : 0, is_watertight(s.mesh) ? 1 : 0, r.report.bodies, body_count(s.mesh));
        if (reconstruct) {
            try {
                const double t1 = wall_seconds();
                ReconstructionTimings tm;
                const ConvertResult c = mesh_to_solid(s.mesh, "standard", {}, &tm);
                std::printf("\n    mesh_to_solid: closed oriented manifold in=%d  is_solid=%d is_valid=%d solids=%lld "
                            "faces=%lld  %.1f s (faces %.1f, sewing %.1f, solids %.1f, merging %.1f, validity %.1f)  "
                            "solid volume %.6g vs undecimated mesh %.6g: %+.3f %%",
                            is_closed_oriented_manifold(s.mesh) ? 1 : 0, c.is_solid ? 1 : 0, c.is_valid ? 1 : 0,
                            c.solid_count, c.face_count, wall_seconds() - t1, tm.faces, tm.sewing, tm.solids, tm.merging,
                            tm.validity, c.solid_volume, volume0,
                            volume0 > 0 ? 100.0 * (c.solid_volume - volume0) / volume0 : 0.0);
            } catch (const Standard_Failure& e) {
                std::printf("\n    mesh_to_solid failed: %s", e.GetMessageString());
            } catch (const std::exception& e) {
                std::printf("\n    mesh_to_solid failed: %s", e.what());
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "all";
    if (what == "all" || what == "speed") {
        speed("icosphere (closed)", icosphere(8, 50.0), 100000);
        speed("grid box (closed)", merge_vertices(fixtures::checkerboard_cube(289, true)), 100000);
    }
    if (what == "counter") {
        shared(std::filesystem::path(CORVANE_SHARED_MESHES) / "counter.unitsmm.STL", true);
        return 0;
    }
    if (what == "all" || what == "shared") {
        const std::filesystem::path dir(CORVANE_SHARED_MESHES);
        if (!std::filesystem::is_directory(dir)) {
            std::printf("no shared meshes at %s\n", dir.string().c_str());
            return 0;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext == ".stl" || ext == ".obj") files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            try {
                shared(f, f.filename() == "counter.unitsmm.STL");
            } catch (const std::exception& e) {
                std::printf("%-24s failed: %s\n", f.filename().string().c_str(), e.what());
            }
        }
    }
    return 0;
}
