// Speed of the feature-recognition stage on real parts.
//
//   bench_features                 1002_tray_bottom.STL and featuretype.STL
//   bench_features FILE [REPEAT]   one mesh file (path), REPEAT runs (default 3)
//
// Each file is imported, repaired and reconstructed once (not timed); the
// stage then runs REPEAT times on copies of the reconstruction result. Wall
// and CPU seconds of the stage are printed (best and median), with the
// features rebuilt.

#include "bench_clock.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/feature_stage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


using namespace corvane;
using namespace corvane::bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int bench_file(const std::string& path, int repeat) {
    if (!std::filesystem::exists(path)) {
        std::printf("%-28s missing, skipped\n", std::filesystem::path(path).filename().c_str());
        return 0;
    }
    const Mesh mesh = repair_mesh(load_mesh(path)).mesh;
    const ConvertResult base = mesh_to_solid(mesh);
    if (!base.is_solid) {
        std::printf("%-28s not a solid, skipped\n", std::filesystem::path(path).filename().c_str());
        return 0;
    }
    std::vector<double> wall, cpu;
    ConvertResult last;
    for (int i = 0; i < repeat; ++i) {
        ConvertResult r = base;
        const double w0 = wall_seconds(), c0 = cpu_seconds();
        _apply_feature_recognition(r, mesh, r.sew_tolerance, {});
        wall.push_back(wall_seconds() - w0);
        cpu.push_back(cpu_seconds() - c0);
        last = r;
    }
    std::printf("%-28s %6zu tris %5lld faces  stage wall best %6.2f s median %6.2f s  cpu median %6.2f s  "
                "cylinders %lld\n",
                std::filesystem::path(path).filename().c_str(), mesh.faces.size(), base.face_count,
                *std::min_element(wall.begin(), wall.end()), median(wall), median(cpu), last.cyl_faces);
    for (std::size_t k = base.notes.size(); k < last.notes.size(); ++k) std::printf("    %s\n", last.notes[k].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) return bench_file(argv[1], argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3);
    const std::string dir = CORVANE_SHARED_MESHES;
    for (const char* name : {"1002_tray_bottom.STL", "featuretype.STL"}) bench_file(dir + "/" + name, 3);
    return 0;
}
