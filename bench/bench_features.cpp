// Speed of the feature-recognition stage, step by step.
//
//   bench_features                 counter.unitsmm.STL, truth/Top_a15.stl and a
//                                  generated plate with 150 through holes
//   bench_features FILE [REPEAT]   one mesh file (path), REPEAT runs (default 1)
//   bench_features plate [REPEAT [COLS]]  the generated plate only; COLS
//                                  columns of 10 rows (default 15: 150 holes)
//
// Each mesh is imported, repaired and reconstructed once (reconstruction time
// printed for scale); the stage then runs REPEAT times on copies of the
// reconstruction result. Per run: CPU seconds of each step (through holes,
// blind holes, region detection, outer cylinders) and of the whole stage, and
// wall seconds of the stage; the figures printed are those of the run with
// the least stage CPU time. The features rebuilt and the notes follow.

#include "bench_clock.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/feature_stage.h"

#include "../tests/test_features_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

struct StepTimes {
    double through = 0, blind = 0, regions = 0, outer = 0;
};

// The real steps, each timed into `t` (CPU seconds, summed over solids).
FeatureSteps timed_steps(StepTimes& t) {
    const FeatureSteps real = default_feature_steps();
    FeatureSteps s;
    auto clocked = [](double& acc, auto&& work) {
        const double c0 = cpu_seconds();
        struct Add {
            double& acc;
            double c0;
            ~Add() { acc += cpu_seconds() - c0; }
        } add{acc, c0};
        return work();
    };
    s.through_holes = [&t, real, clocked](const TopoDS_Shape& sh, double diag, double tol, const FeatureProgressCb& p) {
        return clocked(t.through, [&] { return real.through_holes(sh, diag, tol, p); });
    };
    s.blind_holes = [&t, real, clocked](const TopoDS_Shape& sh, double diag, double tol, const FeatureProgressCb& p) {
        return clocked(t.blind, [&] { return real.blind_holes(sh, diag, tol, p); });
    };
    s.cylinder_regions = [&t, real, clocked](const Mesh& m) {
        return clocked(t.regions, [&] { return real.cylinder_regions(m); });
    };
    s.outer_cylinders = [&t, real, clocked](const TopoDS_Shape& sh, const std::vector<CylinderRegion>& regions,
                                            double tol, const FeatureProgressCb& p) {
        return clocked(t.outer, [&] { return real.outer_cylinders(sh, regions, tol, p); });
    };
    return s;
}

// cols x 10 cells of 10 mm, 3 mm thick, each with a 32-gon through hole of r 3.
Mesh hole_plate(int cols) {
    using namespace testfx;
    std::vector<CellSpec> cells(static_cast<std::size_t>(cols) * 10, CellSpec{Cell::Through, 3.0, 32});
    return plate_mesh(cols, 10, 10.0, 3.0, cells);
}

int bench_mesh(const std::string& name, const Mesh& input, int repeat) {
    const double r0 = cpu_seconds();
    const Mesh mesh = repair_mesh(input).mesh;
    const ConvertResult base = mesh_to_solid(mesh);
    const double recon = cpu_seconds() - r0;
    if (!base.is_solid) {
        std::printf("%-24s not a solid, skipped\n", name.c_str());
        return 0;
    }
    StepTimes best;
    double best_cpu = 1e300, best_wall = 0;
    ConvertResult last;
    for (int i = 0; i < repeat; ++i) {
        ConvertResult r = base;
        StepTimes t;
        const double w0 = wall_seconds(), c0 = cpu_seconds();
        _apply_feature_recognition(r, mesh, r.sew_tolerance, {}, timed_steps(t));
        const double cpu = cpu_seconds() - c0, wall = wall_seconds() - w0;
        if (cpu < best_cpu) {
            best_cpu = cpu;
            best_wall = wall;
            best = t;
        }
        last = r;
    }
    std::printf("%-24s %6zu tris %6lld faces  recon cpu %7.2f s | stage cpu %7.2f s (wall %7.2f s): "
                "through %7.2f  blind %7.2f  regions %6.2f  outer %7.2f | cylinders %lld\n",
                name.c_str(), mesh.faces.size(), base.face_count, recon, best_cpu, best_wall, best.through,
                best.blind, best.regions, best.outer, last.cyl_faces);
    for (std::size_t k = base.notes.size(); k < last.notes.size(); ++k) std::printf("    %s\n", last.notes[k].c_str());
    std::fflush(stdout);
    return 0;
}

int bench_file(const std::string& path, int repeat) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (!std::filesystem::exists(path)) {
        std::printf("%-24s missing, skipped\n", name.c_str());
        return 0;
    }
    return bench_mesh(name, load_mesh(path), repeat);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeat = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
    if (argc >= 2 && std::string(argv[1]) == "plate") {
        const int cols = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 15;
        return bench_mesh("plate_" + std::to_string(cols * 10) + "_holes", hole_plate(cols), repeat);
    }
    if (argc >= 2) return bench_file(argv[1], repeat);
    const std::string dir = CORVANE_SHARED_MESHES;
    bench_mesh("plate_150_holes", hole_plate(15), 1);
    bench_file(dir + "/counter.unitsmm.STL", 1);
    bench_file(dir + "/truth/Top_a15.stl", 1);
    return 0;
}
