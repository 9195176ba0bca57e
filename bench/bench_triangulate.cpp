// Polygon triangulation (OBJ polygons, hole filling) on large outlines.
//
//   bench_triangulate [corners, default 1000000]
//
// Outlines, each with the given number of corners, in a tilted plane:
//   circle   convex: no corner is ever non-convex
//   star     every other corner non-convex (spikes around a circle)
//   comb     a row of long thin teeth: half the corners non-convex, ears
//            long and narrow
//   spiral   a double spiral strip: all non-convex corners on one side
//   spikes   spikes on spikes: corner i at radius 100 - 4 (trailing zero
//            bits of i), so every round of clipping leaves spikes again
// Ear clipping refuses corners that are straight within its tolerance
// (1e-12 of the squared diagonal), so outlines that are smooth at this many
// corners (circle, star after its spikes) fail, quickly.
// Prints seconds (wall and CPU), triangles made and whether it succeeded.

#include "bench_clock.h"
#include "mesh/polygon_triangulation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// 2-D outline placed in a tilted plane.
std::vector<Vec3> lift(const std::vector<std::pair<double, double>>& pts) {
    const Vec3 u = Vec3(1.0, 0.2, 0.3).normalized();
    const Vec3 v = u.cross(Vec3(0.1, 0.3, 1.0)).normalized().cross(u).normalized();
    std::vector<Vec3> out;
    out.reserve(pts.size());
    for (const auto& [x, y] : pts) out.push_back(Vec3(5.0, -2.0, 1.0) + x * u + y * v);
    return out;
}

std::vector<std::pair<double, double>> circle(int n) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        p.emplace_back(100.0 * std::cos(a), 100.0 * std::sin(a));
    }
    return p;
}

std::vector<std::pair<double, double>> star(int n) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n, r = i % 2 ? 90.0 : 100.0;
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

std::vector<std::pair<double, double>> comb(int n) {
    // n/2 points along the top edge (teeth), back along the base.
    std::vector<std::pair<double, double>> p;
    const int teeth = std::max(1, (n - 2) / 4);
    for (int t = 0; t < teeth; ++t) {
        const double x = 1.0 * t;
        p.emplace_back(x, 0.0);
        p.emplace_back(x + 0.25, 50.0);
        p.emplace_back(x + 0.5, 50.0);
        p.emplace_back(x + 0.75, 0.0);
    }
    p.emplace_back(teeth, -1.0);
    p.emplace_back(0.0, -1.0);
    return p;
}

std::vector<std::pair<double, double>> spiral(int n) {
    // Out along one arm, back along a parallel arm just inside it.
    const int half = n / 2;
    std::vector<std::pair<double, double>> p;
    const double turns = 20.0;
    for (int i = 0; i < half; ++i) {
        const double t = turns * 2.0 * M_PI * i / half, r = 1.0 + t;
        p.emplace_back(r * std::cos(t), r * std::sin(t));
    }
    for (int i = half - 1; i >= 0; --i) {
        const double t = turns * 2.0 * M_PI * i / half, r = 1.0 + t + 2.0;
        p.emplace_back(r * std::cos(t), r * std::sin(t));
    }
    return p;
}

std::vector<std::pair<double, double>> spikes(int n) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        int zeros = 0;
        for (int k = i; k > 0 && k % 2 == 0 && zeros < 20; k /= 2) ++zeros;
        const double r = 100.0 - 4.0 * (i == 0 ? 20 : zeros);
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

void run(const char* name, const std::vector<std::pair<double, double>>& pts) {
    const std::vector<Vec3> v = lift(pts);
    std::vector<int> poly(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) poly[i] = static_cast<int>(i);
    std::vector<Tri> out;
    const double w0 = bench::wall_seconds(), c0 = bench::cpu_seconds();
    const bool ok = triangulate_polygon(v, poly, out);
    const double w1 = bench::wall_seconds(), c1 = bench::cpu_seconds();
    std::printf("  %-8s %9zu corners  wall %8.3f s  cpu %8.3f s  %9zu triangles  %s\n", name, v.size(), w1 - w0,
                c1 - c0, out.size(), ok ? "ok" : "FAILED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    run("circle", circle(n));
    run("star", star(n));
    run("comb", comb(n));
    run("spiral", spiral(n));
    run("spikes", spikes(n));
    std::printf("  peak RSS %ld MiB\n", bench::peak_rss_kib() / 1024);
    return 0;
}
