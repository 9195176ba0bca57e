// Conversion benchmark.
//
//   bench_convert [--no-export] [--min-level N] [--max-level N] [--before-all]
//       reconstruction stages (seconds and microseconds per triangle) on
//       closed icospheres of about 20k, 80k and 320k triangles (levels 5 to
//       7) and on counter.unitsmm.STL (when present); then the validity
//       check and the STEP export as they were (the kernel's whole-shape
//       analyzer, the kernel's writer: up to 100,000 triangles unless
//       --before-all; the analyzer run on one face at a time, at every size)
//       and as they are, each with the peak memory it added.
//   bench_convert --whole INPUT [--no-features] [--simplify-faces N]
//       one whole conversion to STEP through the pipeline (decimated to
//       about N triangles first when asked), timed per stage
//       from its progress messages, with the peak resident memory. INPUT is
//       a mesh file, or "icosphereN" for a closed icosphere of level N
//       (level 5: 20,480 triangles, level 7: 327,680). Run one case per
//       process for a clean peak-memory figure.

#include "bench_clock.h"
#include "core/convert/exporters.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/convert/shape_check.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/pipeline.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <BRepCheck_Analyzer.hxx>
#include <TopExp_Explorer.hxx>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

void row(const char* stage, double seconds, std::size_t tris) {
    std::printf("  %-22s %9.3f s %9.2f us/tri\n", stage, seconds, seconds * 1e6 / static_cast<double>(tris));
}

// A stage timed on its own, with the peak memory it added; returns its
// wall seconds.
double stage_with_memory(const char* stage, std::size_t tris, const std::function<void()>& work) {
    bench::reset_peak_rss();
    const long rss = bench::rss_kib();
    const double t = bench::wall_seconds(), c = bench::cpu_seconds();
    work();
    const double wall = bench::wall_seconds() - t, cpu = bench::cpu_seconds() - c;
    std::printf("  %-34s %9.3f s %9.2f us/tri  cpu %9.3f s  +peak %8.1f MiB\n", stage, wall,
                wall * 1e6 / static_cast<double>(tris), cpu, static_cast<double>(bench::peak_rss_kib() - rss) / 1024.0);
    std::fflush(stdout);
    return wall;
}

bool before_all = false;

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
    row("validity check", tm.validity, n);  // the check by parts
    row("volume", tm.volume, n);
    double total = recon + (import_s > 0 ? import_s : 0) + (repair_s > 0 ? repair_s : 0);
    // The validity check and the export as they were (the kernel's analyzer
    // on the whole shape, the kernel's writer) and as they are, each with
    // the peak memory it added.
    const bool before = before_all || n <= 100000;
    if (before)
        stage_with_memory("validity, whole analyzer (before)", n, [&] { BRepCheck_Analyzer(r.shape).IsValid(); });
    stage_with_memory("validity, analyzer per face (before)", n, [&] {
        for (TopExp_Explorer f(r.shape, TopAbs_FACE); f.More(); f.Next())
            if (!BRepCheck_Analyzer(f.Current()).IsValid()) return;
        shells_and_solids_valid(r.shape);
    });
    stage_with_memory("validity, by parts (after)", n, [&] { shape_is_valid(r.shape); });
    if (do_export) {
        const fs::path out = fs::temp_directory_path() / ("corvane_bench_" + name + ".step");
        if (before) {
            ExportSettings kernel;
            kernel.kernel_step_writer = true;
            stage_with_memory("STEP export, kernel (before)", n, [&] { export_step(r.shape, out.string(), kernel); });
        }
        const double ex = stage_with_memory("STEP export (after)", n, [&] { export_step(r.shape, out.string()); });
        total += ex;
        fs::remove(out);
    }
    row("total", total, n);
    std::printf("  solid=%d valid=%d faces=%lld volume_delta=%.4f%%\n\n", r.is_solid, r.is_valid, r.face_count,
                r.volume_delta_pct);
    std::fflush(stdout);
}

// One whole conversion; a stage lasts from its first progress message to
// the next different message.
int run_whole(const std::string& input, bool features, std::optional<long long> simplify_faces) {
    std::string path = input;
    fs::path scratch;
    if (input.rfind("icosphere", 0) == 0) {
        scratch = fs::temp_directory_path() / ("corvane_bench_" + input + ".stl");
        export_stl(icosphere(std::atoi(input.c_str() + 9), 50.0), scratch.string());
        path = scratch.string();
    }
    const fs::path out = fs::temp_directory_path() / "corvane_bench_whole.step";
    struct Stage {
        std::string message;
        double wall, cpu;
    };
    std::vector<Stage> stages;
    const double t0 = bench::wall_seconds(), c0 = bench::cpu_seconds();
    const JsonMap rep = run_conversion(path, out.string(), "standard", simplify_faces, features,
                                       [&](int, const std::string& msg) {
                                           if (stages.empty() || stages.back().message != msg)
                                               stages.push_back({msg, bench::wall_seconds(), bench::cpu_seconds()});
                                       });
    const double t1 = bench::wall_seconds(), c1 = bench::cpu_seconds();
    const long long tris = rep["input"].value("faces", 0LL);
    std::printf("%s (%lld triangles, features %s)\n", fs::path(input).filename().c_str(), tris, features ? "on" : "off");
    // CPU seconds beside wall seconds: on a shared machine the wall clock
    // mostly measures the others.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const double wall_end = i + 1 < stages.size() ? stages[i + 1].wall : t1;
        const double cpu_end = i + 1 < stages.size() ? stages[i + 1].cpu : c1;
        if (stages[i].message.empty()) continue;
        std::printf("  %-44s wall %8.3f s  cpu %8.3f s\n", stages[i].message.c_str(), wall_end - stages[i].wall,
                    cpu_end - stages[i].cpu);
    }
    const JsonMap& c = rep["convert"];
    const double per_tri = 1e6 * (c1 - c0) / static_cast<double>(tris > 0 ? tris : 1);
    std::printf("  %-44s wall %8.3f s  cpu %8.3f s  %.2f cpu-us/tri  peak RSS %ld MiB\n", "total", t1 - t0, c1 - c0,
                per_tri, bench::peak_rss_kib() / 1024);
    std::printf("  solid=%d closed=%d valid=%d faces=%lld free=%lld multiple=%lld sew_tol=%.6g\n",
                c.value("is_solid", false), c.value("closed", false), c.value("is_valid", false),
                c.value("face_count", 0LL), c.value("free_edges", 0LL), c.value("multiple_edges", 0LL),
                c.value("sew_tolerance", 0.0));
    for (const auto& line : rep["summary_lines"]) std::printf("    %s\n", line.get<std::string>().c_str());
    std::fflush(stdout);
    fs::remove(out);
    if (!scratch.empty()) fs::remove(scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    bool do_export = true, features = true;
    int min_level = 5, max_level = 7;
    std::string whole;
    std::optional<long long> simplify_faces;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-export")) do_export = false;
        if (!std::strcmp(argv[i], "--before-all")) before_all = true;
        if (!std::strcmp(argv[i], "--no-features")) features = false;
        if (!std::strcmp(argv[i], "--min-level") && i + 1 < argc) min_level = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--max-level") && i + 1 < argc) max_level = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--whole") && i + 1 < argc) whole = argv[++i];
        if (!std::strcmp(argv[i], "--simplify-faces") && i + 1 < argc) simplify_faces = std::atoll(argv[++i]);
    }
    if (!whole.empty()) {
        // A file that does not convert (a mistyped path, an option where the
        // input belongs) is reported, not left to abort the program.
        int status = 0;
        if (const auto failure = guarded([&] { status = run_whole(whole, features, simplify_faces); })) {
            std::fprintf(stderr, "%s: %s: %s\n", whole.c_str(), failure->kind.c_str(), failure->text.c_str());
            return 2;
        }
        return status;
    }
    for (int level = min_level; level <= max_level; ++level) {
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
