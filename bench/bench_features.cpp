// Speed of the feature-recognition stage, step by step.
//
//   bench_features [LIMIT_S]       the standard set: generated plates with 50,
//                                  100 and 150 through holes and with 50 blind
//                                  holes, counter.unitsmm.STL, truth/Top_a15.stl,
//                                  truth/Bottom_a30.stl and truth/Bottom_a15.stl;
//                                  each case in a child process stopped after
//                                  LIMIT_S CPU seconds (default 300)
//   bench_features FILE [REPEAT]   one mesh file (path), REPEAT runs (default 1)
//   bench_features plate [REPEAT [COLS]]  the generated plate only; COLS
//                                  columns of 10 rows (default 15: 150 holes)
//   bench_features blind [REPEAT [COLS]]  the same with flat-bottomed blind holes
//
// Each mesh is imported, repaired and reconstructed once (reconstruction time
// printed for scale); the stage then runs REPEAT times on copies of the
// reconstruction result. Per run: CPU seconds of each step (through holes,
// blind holes, region detection, outer cylinders) and of the whole stage, and
// wall seconds of the stage; the figures printed are those of the run with
// the least stage CPU time. Then the candidates that cost the most, by the
// time from one progress report of their step to the next ("outer #12": the
// outer-cylinder step after its 13th report), the features rebuilt and the
// notes.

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
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::bench;

namespace {

struct StepTimes {
    double through = 0, blind = 0, regions = 0, outer = 0;
};

// CPU seconds between one progress report of a step and the next (or the
// step's end). A step reports once per candidate it tries (the hole steps
// also once before their first, while they look for holes), so a gap is the
// cost of one candidate, whatever became of it; a second pass with full
// checks, when a step needs one, reports nothing and counts into its last gap.
struct CandidateTimes {
    struct Gap {
        std::string step;
        int call;  // 0-based index of the report that opened the gap
        double cpu;
    };
    std::vector<Gap> gaps;
    std::string step;
    int calls = 0;
    double last = 0;

    void begin(const char* name) {
        step = name;
        calls = 0;
        last = cpu_seconds();
    }
    void report() {
        const double now = cpu_seconds();
        if (calls > 0) gaps.push_back({step, calls - 1, now - last});
        ++calls;
        last = now;
    }
    void end() {
        if (calls > 0) gaps.push_back({step, calls - 1, cpu_seconds() - last});
        calls = 0;
    }
};

// The real steps, each timed into `t` (CPU seconds, summed over solids),
// their candidates into `c`.
FeatureSteps timed_steps(StepTimes& t, CandidateTimes& c) {
    const FeatureSteps real = default_feature_steps();
    FeatureSteps s;
    auto clocked = [&c](const char* step, double& acc, auto&& work) {
        const double c0 = cpu_seconds();
        c.begin(step);
        struct Add {
            CandidateTimes& c;
            double& acc;
            double c0;
            ~Add() {
                c.end();
                acc += cpu_seconds() - c0;
            }
        } add{c, acc, c0};
        return work();
    };
    auto counted = [&c](const ProgressCb& p) {
        return [&c, p](int pct, const std::string& message) {
            c.report();
            if (p) p(pct, message);
        };
    };
    s.through_holes = [&t, real, clocked, counted](const TopoDS_Shape& sh, double diag, double tol,
                                                   const ProgressCb& p) {
        return clocked("through", t.through, [&] { return real.through_holes(sh, diag, tol, counted(p)); });
    };
    s.blind_holes = [&t, real, clocked, counted](const TopoDS_Shape& sh, double diag, double tol,
                                                 const ProgressCb& p) {
        return clocked("blind", t.blind, [&] { return real.blind_holes(sh, diag, tol, counted(p)); });
    };
    s.cylinder_regions = [&t, real, clocked](const Mesh& m) {
        return clocked("regions", t.regions, [&] { return real.cylinder_regions(m); });
    };
    s.outer_cylinders = [&t, real, clocked, counted](const TopoDS_Shape& sh, const std::vector<CylinderRegion>& regions,
                                                     double tol, const ProgressCb& p) {
        return clocked("outer", t.outer, [&] { return real.outer_cylinders(sh, regions, tol, counted(p)); });
    };
    return s;
}

// The candidates that cost the most: at most `n`, each of at least 1 s.
void print_slowest(const CandidateTimes& c, double stage_cpu, std::size_t n = 8) {
    std::vector<CandidateTimes::Gap> gaps = c.gaps;
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.cpu > b.cpu; });
    double sum = 0;
    std::size_t shown = 0;
    for (const auto& g : gaps) {
        if (shown == n || g.cpu < 1.0) break;
        sum += g.cpu;
        ++shown;
    }
    if (shown == 0) return;
    std::printf("    slowest candidates (%zu of %zu, %.0f %% of the stage):", shown, gaps.size(),
                100.0 * sum / std::max(stage_cpu, 1e-9));
    for (std::size_t i = 0; i < shown; ++i)
        std::printf(" %s #%d %.1f s%s", gaps[i].step.c_str(), gaps[i].call, gaps[i].cpu, i + 1 < shown ? "," : "\n");
}

// cols x 10 cells of 10 mm, 3 mm thick, each with a 32-gon hole of r 3:
// through the plate, or 2 mm deep with a flat bottom.
Mesh hole_plate(int cols, bool blind = false) {
    using namespace testfx;
    const CellSpec cell = blind ? CellSpec{Cell::BlindFlat, 3.0, 32, 2.0} : CellSpec{Cell::Through, 3.0, 32};
    std::vector<CellSpec> cells(static_cast<std::size_t>(cols) * 10, cell);
    return plate_mesh(cols, 10, 10.0, 3.0, cells);
}

std::string plate_name(int cols, bool blind) {
    return "plate_" + std::to_string(cols * 10) + (blind ? "_blind" : "_holes");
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
    CandidateTimes best_candidates;
    double best_cpu = 1e300, best_wall = 0;
    ConvertResult last;
    for (int i = 0; i < repeat; ++i) {
        ConvertResult r = base;
        StepTimes t;
        CandidateTimes c;
        const double w0 = wall_seconds(), c0 = cpu_seconds();
        _apply_feature_recognition(r, mesh, r.sew_tolerance, {}, timed_steps(t, c));
        const double cpu = cpu_seconds() - c0, wall = wall_seconds() - w0;
        if (cpu < best_cpu) {
            best_cpu = cpu;
            best_wall = wall;
            best = t;
            best_candidates = std::move(c);
        }
        last = r;
    }
    std::printf("%-24s %6zu tris %6lld faces  recon cpu %7.2f s | stage cpu %7.2f s (wall %7.2f s): "
                "through %7.2f  blind %7.2f  regions %6.2f  outer %7.2f | cylinders %lld\n",
                name.c_str(), mesh.faces.size(), base.face_count, recon, best_cpu, best_wall, best.through,
                best.blind, best.regions, best.outer, last.cyl_faces);
    print_slowest(best_candidates, best_cpu);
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

// Runs `work` in a child process limited to `limit_s` CPU seconds; reports
// a case that ran out of time or failed instead of waiting for it.
void limited(const std::string& name, int limit_s, const std::function<int()>& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::printf("%-24s fork failed, skipped\n", name.c_str());
        return;
    }
    if (pid == 0) {
        const rlimit cpu{static_cast<rlim_t>(limit_s), static_cast<rlim_t>(limit_s) + 5};
        setrlimit(RLIMIT_CPU, &cpu);
        const int rc = work();
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        std::printf("%-24s stopped: over %d CPU seconds (signal %d)\n", name.c_str(), limit_s, WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        std::printf("%-24s failed (exit status %d)\n", name.c_str(), WEXITSTATUS(status));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc >= 2 ? argv[1] : "";
    const int repeat = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
    if (first == "plate" || first == "blind") {
        const int cols = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 15;
        const bool blind = first == "blind";
        return bench_mesh(plate_name(cols, blind), hole_plate(cols, blind), repeat);
    }
    const bool limit_given = !first.empty() && first.find_first_not_of("0123456789") == std::string::npos;
    if (!first.empty() && !limit_given) return bench_file(first, repeat);

    const int limit = limit_given ? std::max(1, std::atoi(first.c_str())) : 300;
    const std::string dir = CORVANE_SHARED_MESHES;
    for (const auto& [cols, blind] : std::vector<std::pair<int, bool>>{{5, false}, {10, false}, {15, false}, {5, true}})
        limited(plate_name(cols, blind), limit, [cols = cols, blind = blind] {
            return bench_mesh(plate_name(cols, blind), hole_plate(cols, blind), 1);
        });
    for (const char* file : {"counter.unitsmm.STL", "truth/Top_a15.stl", "truth/Bottom_a30.stl", "truth/Bottom_a15.stl"})
        limited(std::filesystem::path(file).filename().string(), limit,
                [&dir, file] { return bench_file(dir + "/" + file, 1); });
    return 0;
}
