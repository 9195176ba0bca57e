// Reconstruction per stage on meshes with large planar regions, where the
// coplanar merge decides the cost: faces built, merging, solids, validity,
// volume, then the STEP export. Wall-clock seconds per stage; the CPU
// seconds of the whole run are steadier on a busy machine.
//
//   bench_merge            everything below
//   bench_merge counter    counter.unitsmm.STL (repaired as a conversion does)
//   bench_merge boxes      a grid box of 76,800 triangles and a grid plate
//                          of about 78,000 triangles (139 x 139 cells)

#include "bench_clock.h"
#include "../tests/mesh_fixtures.h"
#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/mesh_clean.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Flat plate [0, k] x [0, k] x [0, 1] with unit cells on every side, welded.
Mesh grid_plate(int k) {
    Mesh m = merge_vertices(fixtures::checkerboard_cube(k, true));
    for (Vec3& p : m.vertices) p.z() = p.z() > 0 ? 1.0 : 0.0;
    // The sides' inner grid rows now coincide in z: weld them and drop the
    // flattened triangles.
    m = merge_vertices(m);
    return keep_faces(m, nondegenerate_mask(m));
}

void run(const char* name, const Mesh& m) {
    const double c0 = cpu_seconds(), t0 = wall_seconds();
    ReconstructionTimings tm;
    const ConvertResult r = mesh_to_solid(m, "standard", {}, &tm);
    const double t1 = wall_seconds();
    const std::string out = (std::filesystem::temp_directory_path() / "bench_merge.step").string();
    export_step(r.shape, out);
    const double t_export = wall_seconds() - t1;
    std::printf("%-30s %7zu tri -> %6lld faces  faces %.2f  merging %.2f  solids %.2f  validity %.2f  volume %.2f  "
                "export %.2f  | total %.2f s wall, %.2f s cpu  solid=%d valid=%d volume %.8g\n",
                name, m.face_count(), r.face_count, tm.faces, tm.merging, tm.solids, tm.validity, tm.volume, t_export,
                wall_seconds() - t0, cpu_seconds() - c0, r.is_solid ? 1 : 0, r.is_valid ? 1 : 0, r.solid_volume);
    std::fflush(stdout);
    std::filesystem::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "all";
    if (what == "all" || what == "counter") {
        const std::filesystem::path p = std::filesystem::path(CORVANE_SHARED_MESHES) / "counter.unitsmm.STL";
        if (std::filesystem::exists(p))
            run("counter.unitsmm.STL", repair_mesh(load_mesh(p.string())).mesh);
        else
            std::printf("no %s\n", p.string().c_str());
    }
    if (what == "all" || what == "boxes") {
        run("grid box 80 x 80 cells", merge_vertices(fixtures::checkerboard_cube(80, true)));
        run("grid plate 139 x 139 cells", grid_plate(139));
    }
    return 0;
}
