// Reconstruction benchmark: seconds and microseconds per triangle for every
// stage of a conversion, on closed icospheres of about 20k, 80k and 320k
// triangles and on the shared six-body assembly (when present).
//
//   bench_convert [--no-export] [--max-level N]

#include "bench_clock.h"
#include "core/convert/exporters.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/icosphere.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

void row(const char* stage, double seconds, std::size_t tris) {
    std::printf("  %-22s %9.3f s %9.2f us/tri\n", stage, seconds, seconds * 1e6 / static_cast<double>(tris));
}

void run(const std::string& name, const Mesh& mesh, double import_s, double repair_s, bool do_export) {
    const std::size_t n = mesh.face_count();
    std::printf("%s: %zu triangles\n", name.c_str(), n);
    if (import_s >= 0) row("import", import_s, n);
    if (repair_s >= 0) row("repair", repair_s, n);
    ReconstructionTimings tm;
    double t = bench::wall_seconds();
    const ConvertResult r = mesh_to_solid(mesh, "standard", {}, &tm);
    const double recon = bench::wall_seconds() - t;
    row("faces+shell", tm.faces, n);
    row("sewing", tm.sewing, n);
    row("solids", tm.solids, n);
    row("coplanar merge", tm.merging, n);
    row("validity check", tm.validity, n);
    row("volume", tm.volume, n);
    double total = recon + (import_s > 0 ? import_s : 0) + (repair_s > 0 ? repair_s : 0);
    if (do_export) {
        const fs::path out = fs::temp_directory_path() / ("corvane_bench_" + name + ".step");
        t = bench::wall_seconds();
        export_step(r.shape, out.string());
        const double ex = bench::wall_seconds() - t;
        row("STEP export", ex, n);
        total += ex;
        fs::remove(out);
    }
    row("total", total, n);
    std::printf("  solid=%d valid=%d faces=%lld volume_delta=%.4f%%\n\n", r.is_solid, r.is_valid, r.face_count,
                r.volume_delta_pct);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    bool do_export = true;
    int max_level = 7;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-export")) do_export = false;
        if (!std::strcmp(argv[i], "--max-level") && i + 1 < argc) max_level = std::atoi(argv[++i]);
    }
    for (int level = 5; level <= max_level; ++level) {
        const Mesh m = icosphere(level, 50.0);
        run("icosphere" + std::to_string(level), m, -1, -1, do_export);
    }
    const std::string counter = std::string(CORVANE_SHARED_MESHES) + "/counter.unitsmm.STL";
    if (fs::exists(counter)) {
        double t = bench::wall_seconds();
        const Mesh imported = load_mesh(counter);
        const double import_s = bench::wall_seconds() - t;
        t = bench::wall_seconds();
        const RepairOutput rep = repair_mesh(imported);
        const double repair_s = bench::wall_seconds() - t;
        run("counter", rep.mesh, import_s, repair_s, do_export);
    } else {
        std::printf("counter.unitsmm.STL not found; skipped\n");
    }
    return 0;
}
