// Export benchmark: the STEP export by the kernel's writer (before) and by our
// own streaming writer (after), and the IGES export, on reconstructed closed
// icospheres (one planar face per triangle). Each row gives wall and CPU
// seconds, the peak memory the export added on top of the shape, and the
// file's size; our writer's rows also give how many times faster than the
// kernel's writer it is (CPU) and its peak as a share of the shape's own
// memory.
//
//   bench_export [--kernel-all | --ours-only] [--repeat N] [icosphere level ...]   (default: 5 7)
//   bench_export --meshes FILE ...
//       every file converted (features on) and exported both ways, both
//       files read back with the kernel's reader: solids, shells, faces,
//       edges and vertices of each, the relative difference of the volumes,
//       the largest relative difference of face areas (between the two
//       face by face and sorted, and of each against the exported shape,
//       sorted), and both export times.
//
// Level 5 has 20,480 faces, 6 81,920, 7 327,680. The kernel's writer is
// timed up to 100,000 faces only (at 327,680 it takes minutes and about
// 7 GB); --kernel-all times it at every level, --ours-only at none (and
// leaves out the IGES row and the variants), for profiling our writer.
// --repeat N runs our writer N times and keeps the run of least CPU time:
// on a shared machine the least is the closest to the writer's own cost.

#include "bench_clock.h"
#include "core/convert/exporters.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/features/shape_validity.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/feature_stage.h"
#include "mesh/icosphere.h"

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

struct Figures {
    double wall = 0, cpu = 0, extra_mib = 0, file_mib = 0;
};

Figures measure(const std::function<void(const std::string&)>& write, const std::string& ext) {
    const fs::path out = fs::temp_directory_path() / (std::string("corvane_bench_export") + ext);
    Figures f;
    bench::reset_peak_rss();
    const long before = bench::rss_kib();
    const double t = bench::wall_seconds(), c = bench::cpu_seconds();
    write(out.string());
    f.wall = bench::wall_seconds() - t;
    f.cpu = bench::cpu_seconds() - c;
    f.extra_mib = static_cast<double>(bench::peak_rss_kib() - before) / 1024.0;
    f.file_mib = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    fs::remove(out);
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("  %-36s wall %8.3f s  cpu %8.3f s  +peak %8.1f MiB  file %8.1f MiB\n", what, f.wall, f.cpu,
                f.extra_mib, f.file_mib);
    std::fflush(stdout);
}

void run(int level, bool kernel_all, bool ours_only, int repeat) {
    const long rss0 = bench::rss_kib();
    ConvertResult r = mesh_to_solid(icosphere(level, 50.0));
    const double shape_mib = static_cast<double>(bench::rss_kib() - rss0) / 1024.0;
    const TopoDS_Shape& shape = r.shape;
    std::printf("icosphere%d: %lld faces, the shape holds about %.1f MiB\n", level, r.face_count, shape_mib);

    ExportSettings kernel;
    kernel.kernel_step_writer = true;
    Figures before;
    const bool time_kernel = !ours_only && (kernel_all || r.face_count <= 100000);
    if (time_kernel) {
        before = measure([&](const std::string& p) { export_step(shape, p, kernel); }, ".step");
        print("STEP, kernel writer (before)", before);
    }
    Figures after = measure([&](const std::string& p) { export_step(shape, p); }, ".step");
    for (int k = 1; k < repeat; ++k) {
        const Figures again = measure([&](const std::string& p) { export_step(shape, p); }, ".step");
        if (again.cpu < after.cpu) after = again;
    }
    print(repeat > 1 ? "STEP, our writer (after, best run)" : "STEP, our writer (after)", after);
    if (time_kernel)
        std::printf("  %-36s %.0fx faster (cpu), %.0fx (wall)\n", "our writer against the kernel's",
                    before.cpu / std::max(after.cpu, 1e-6), before.wall / std::max(after.wall, 1e-6));
    std::printf("  %-36s %.1f %% of the shape's memory\n", "our writer's added peak", 100.0 * after.extra_mib / shape_mib);
    if (ours_only) {
        std::printf("\n");
        return;
    }
    print("STEP, our writer, in",
          measure([&](const std::string& p) { export_step(shape, p, {LengthUnit::Inch}); }, ".step"));
    print("STEP, our writer, Chinese name", measure([&](const std::string& p) {
              export_step(shape, p, {LengthUnit::Millimetre, "托盘 底板", "托盘 底板.stl"});
          }, ".step"));
    if (time_kernel) print("IGES, kernel writer", measure([&](const std::string& p) { export_iges(shape, p); }, ".igs"));
    std::printf("\n");
}

TopoDS_Shape read_step(const std::string& path) {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
    reader.TransferRoots();
    return reader.OneShape();
}

std::vector<double> face_areas(const TopoDS_Shape& s) {
    std::vector<double> areas;
    for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) {
        GProp_GProps p;
        BRepGProp::SurfaceProperties(e.Current(), p);
        areas.push_back(p.Mass());
    }
    return areas;
}

std::string counts(const TopoDS_Shape& s) {
    std::string out;
    for (const TopAbs_ShapeEnum k : {TopAbs_SOLID, TopAbs_SHELL, TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX}) {
        TopTools_IndexedMapOfShape m;
        TopExp::MapShapes(s, k, m);
        out += (out.empty() ? "" : "/") + std::to_string(m.Extent());
    }
    return out;
}

void sweep(const std::string& file) {
    const Mesh mesh = repair_mesh(load_mesh(file)).mesh;
    ConvertResult r = mesh_to_solid(mesh);
    if (r.is_solid) _apply_feature_recognition(r, mesh, r.sew_tolerance, nullptr);
    const fs::path dir = fs::temp_directory_path() / ("corvane_bench_sweep_" + std::to_string(::getpid()));
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "kernel");
    const std::string ours = (dir / "ours" / "part.step").string(), theirs = (dir / "kernel" / "part.step").string();
    ExportSettings kernel;
    kernel.kernel_step_writer = true;
    double t = bench::cpu_seconds();
    export_step(r.shape, ours);
    const double ours_s = bench::cpu_seconds() - t;
    t = bench::cpu_seconds();
    export_step(r.shape, theirs, kernel);
    const double theirs_s = bench::cpu_seconds() - t;
    const TopoDS_Shape a = read_step(ours), b = read_step(theirs);
    const double va = _shape_volume(a), vb = _shape_volume(b);
    // The largest relative difference of face areas, face by face.
    const auto worst = [](const std::vector<double>& x, const std::vector<double>& y) {
        double w = x.size() == y.size() ? 0.0 : 1.0;
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
            w = std::max(w, std::abs(x[i] - y[i]) / std::max(1e-300, std::max(std::abs(x[i]), std::abs(y[i]))));
        return w;
    };
    std::vector<double> fa = face_areas(a), fb = face_areas(b), f0 = face_areas(r.shape);
    const double in_order = worst(fa, fb);
    // Bodies of several may come back in another order: the areas sorted.
    for (auto* v : {&fa, &fb, &f0}) {
        for (double& x : *v) x = std::abs(x);
        std::sort(v->begin(), v->end());
    }
    const std::string ca = counts(a), cb = counts(b);
    std::printf("%-28s %-26s %s  volume %.1e  face area %.1e, sorted %.1e (sorted, ours/kernel against the shape: "
                "%.1e/%.1e)  export cpu %.3f s / kernel %.3f s\n",
                fs::path(file).filename().c_str(), ca.c_str(), ca == cb ? "same" : ("DIFFERENT " + cb).c_str(),
                std::abs(va - vb) / std::max(1e-300, std::abs(vb)), in_order, worst(fa, fb), worst(fa, f0),
                worst(fb, f0), ours_s, theirs_s);
    std::fflush(stdout);
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    bool kernel_all = false, ours_only = false;
    int repeat = 1;
    std::vector<int> levels;
    if (argc > 1 && !std::strcmp(argv[1], "--meshes")) {
        std::printf("%-28s %-26s solids/shells/faces/edges/vertices read back, ours against the kernel's\n", "mesh", "");
        for (int i = 2; i < argc; ++i) sweep(argv[i]);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--kernel-all"))
            kernel_all = true;
        else if (!std::strcmp(argv[i], "--ours-only"))
            ours_only = true;
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            levels.push_back(std::atoi(argv[i]));
    }
    if (levels.empty()) levels = {5, 7};
    if (!bench::reset_peak_rss()) std::printf("(peak memory cannot be reset here: +peak figures are upper bounds)\n");
    for (int level : levels) run(level, kernel_all, ours_only, repeat);
    return 0;
}
