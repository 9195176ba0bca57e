// Segmentation of the truth meshes into regions on exact surfaces: how many
// of the model's cylinders, cones, spheres and tori come back.
//
//   bench_segment [--filter TEXT] [--dir DIR] [FILE...]
//
// Without FILE arguments: every *.stl of DIR (default ../shared/meshes/truth)
// with a NAME.truth.json beside it. Skips cleanly when the folder is absent.
//
// Each mesh is loaded and repaired as the pipeline does (load_mesh,
// repair_mesh), paired (oriented_partners, so bodies touching along an edge
// keep their own faces) and segmented. Each curved region is matched to the
// true surfaces of its type by the rules of truth_set.h. A true cylinder
// takes at most one region (the truth lists cylinders per face); a region on
// an already matched surface (of any type) is counted as a repeat: it is
// exact, only one region too many. A curved region matching no true surface
// is spurious.
//
// Printed per file: triangles, the model's faces, regions (planes / curved /
// facets regions with their triangles), matched / true per type, spurious
// curved regions against all curved ones, the measured noise and wall
// seconds per stage (repair with pairing, noise, planar growth, merging,
// acceptance). Then, per file, the true surfaces missed.

#include "bench_clock.h"
#include "truth_set.h"

#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/surfaces/segment_surfaces.h"
#include "mesh/half_edges.h"
#include "mesh/radial_pairing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

namespace {

struct Tally {
    int matched = 0, total = 0;
};

void run(const fs::path& stl, const Truth& truth) {
    double t0 = wall_seconds();
    const Mesh mesh = repair_mesh(load_mesh(stl.string())).mesh;
    const std::vector<int> partner = oriented_partners(mesh, group_half_edges(mesh)).partner;
    const double t_repair = wall_seconds() - t0;

    SegmentStats st;
    SegmentOptions opt;
    opt.stats = &st;
    const Segmentation seg = segment_surfaces(mesh, partner, opt);

    int planes = 0, curved = 0, facet_regions = 0, facet_tris = 0, spurious = 0, repeats = 0;
    Tally cyl{0, static_cast<int>(truth.cylinders.size())}, cone{0, static_cast<int>(truth.cones.size())},
        sph{0, static_cast<int>(truth.spheres.size())}, tor{0, static_cast<int>(truth.tori.size())};
    std::vector<char> cyl_taken(truth.cylinders.size()), cone_taken(truth.cones.size()),
        sph_taken(truth.spheres.size()), tor_taken(truth.tori.size());
    std::vector<std::string> spurious_text;
    std::vector<double> matched_residuals;
    // Curved regions by size (triangles up to 12, 20, 30, 50, more),
    // matched and spurious: how far a least size would separate them.
    const int size_limits[] = {12, 20, 30, 50};
    int matched_sizes[5] = {}, spurious_sizes[5] = {};
    const auto size_bucket = [&](std::size_t n) {
        int b = 0;
        while (b < 4 && static_cast<int>(n) > size_limits[b]) ++b;
        return b;
    };
    for (const SurfaceRegion& r : seg.regions) {
        const FittedSurface& s = r.surface;
        if (s.kind == SurfaceKind::Plane) {
            ++planes;
            continue;
        }
        if (s.kind == SurfaceKind::Facets) {
            ++facet_regions;
            facet_tris += static_cast<int>(r.faces.size());
            continue;
        }
        ++curved;
        bool hit = false, repeat = false;
        char text[200];
        switch (s.kind) {
            case SurfaceKind::Cylinder:
                for (std::size_t i = 0; i < truth.cylinders.size() && !hit; ++i)
                    if (!cyl_taken[i] && cylinder_matches(s.radius, s.axis, s.origin, truth.cylinders[i])) {
                        cyl_taken[i] = 1;
                        hit = true;
                        ++cyl.matched;
                    }
                // A second region on a matched cylinder: exact, but one too many.
                for (std::size_t i = 0; i < truth.cylinders.size() && !hit; ++i)
                    if (cylinder_matches(s.radius, s.axis, s.origin, truth.cylinders[i])) hit = repeat = true;
                std::snprintf(text, sizeof text, "cylinder r %.6g axis (%.4f %.4f %.4f) at (%.4g %.4g %.4g), %zu tris",
                              s.radius, s.axis.x(), s.axis.y(), s.axis.z(), s.origin.x(), s.origin.y(), s.origin.z(),
                              r.faces.size());
                break;
            case SurfaceKind::Cone:
                for (std::size_t i = 0; i < truth.cones.size() && !hit; ++i)
                    if (cone_matches(s.origin, s.axis, s.half_angle, truth.cones[i])) {
                        hit = true;
                        repeat = cone_taken[i];
                        if (!cone_taken[i]) ++cone.matched;
                        cone_taken[i] = 1;
                    }
                std::snprintf(text, sizeof text, "cone apex (%.4g %.4g %.4g) axis (%.4f %.4f %.4f) angle %.6f, %zu tris",
                              s.origin.x(), s.origin.y(), s.origin.z(), s.axis.x(), s.axis.y(), s.axis.z(), s.half_angle,
                              r.faces.size());
                break;
            case SurfaceKind::Sphere:
                for (std::size_t i = 0; i < truth.spheres.size() && !hit; ++i)
                    if (sphere_matches(s.origin, s.radius, truth.spheres[i])) {
                        hit = true;
                        repeat = sph_taken[i];
                        if (!sph_taken[i]) ++sph.matched;
                        sph_taken[i] = 1;
                    }
                std::snprintf(text, sizeof text, "sphere r %.6g at (%.4g %.4g %.4g), %zu tris", s.radius, s.origin.x(),
                              s.origin.y(), s.origin.z(), r.faces.size());
                break;
            case SurfaceKind::Torus:
                for (std::size_t i = 0; i < truth.tori.size() && !hit; ++i)
                    if (torus_matches(s.origin, s.axis, s.radius, s.minor_radius, truth.tori[i])) {
                        hit = true;
                        repeat = tor_taken[i];
                        if (!tor_taken[i]) ++tor.matched;
                        tor_taken[i] = 1;
                    }
                std::snprintf(text, sizeof text, "torus R %.6g r %.6g axis (%.4f %.4f %.4f) at (%.4g %.4g %.4g), %zu tris",
                              s.radius, s.minor_radius, s.axis.x(), s.axis.y(), s.axis.z(), s.origin.x(), s.origin.y(),
                              s.origin.z(), r.faces.size());
                break;
            default:
                break;
        }
        repeats += repeat ? 1 : 0;
        ++(hit ? matched_sizes : spurious_sizes)[size_bucket(r.faces.size())];
        if (!hit) {
            ++spurious;
            char more[96];
            std::snprintf(more, sizeof more, ", max residual %.2g, rms %.2g", s.max_residual, s.rms_residual);
            spurious_text.push_back(std::string(text) + more);
        } else {
            matched_residuals.push_back(s.max_residual);
        }
    }
    auto cell = [](const Tally& t) {
        char b[24];
        std::snprintf(b, sizeof b, "%d/%d", t.matched, t.total);
        return std::string(b);
    };
    const double total = st.noise_seconds + st.planes_seconds + st.merge_seconds + st.accept_seconds;
    std::printf("| %-22s | %6zu | %4s | %5zu (%d/%d/%d:%d) | %7s | %5s | %5s | %5s | %3d/%-3d (rep %d) | %.2g | %5.2f | "
                "%5.3f | %5.3f | %6.2f | %5.2f | %6.2f |\n",
                stl.filename().c_str(), mesh.faces.size(), truth.faces ? std::to_string(*truth.faces).c_str() : "-",
                seg.regions.size(), planes, curved, facet_regions, facet_tris, cell(cyl).c_str(), cell(cone).c_str(),
                cell(sph).c_str(), cell(tor).c_str(), spurious, curved, repeats, seg.noise, t_repair,
                st.noise_seconds, st.planes_seconds, st.merge_seconds, st.accept_seconds, total);
    std::sort(matched_residuals.begin(), matched_residuals.end());
    std::printf("    fits %lld, checks %lld, planar regions %lld, clusters %lld, trimmed %lld, free-form pieces %lld, "
                "refused off their rounding %lld (coordinates of %d digits, 0: float), refused as not fixed by their "
                "vertices %lld; "
                "matched max residual median %.2g, worst %.2g\n",
                st.fits, st.checks, st.planar_regions, st.clusters, st.trimmed, st.free_form_pieces,
                st.rounding_refusals, st.decimal_digits, st.underdetermined_refusals,
                matched_residuals.empty() ? 0.0 : matched_residuals[matched_residuals.size() / 2],
                matched_residuals.empty() ? 0.0 : matched_residuals.back());
    for (std::size_t i = 0; i < truth.cylinders.size(); ++i)
        if (!cyl_taken[i])
            std::printf("    missed cylinder r %.4g axis (%.3f %.3f %.3f) loc (%.4g %.4g %.4g)%s\n", truth.cylinders[i].r,
                        truth.cylinders[i].axis.x(), truth.cylinders[i].axis.y(), truth.cylinders[i].axis.z(),
                        truth.cylinders[i].loc.x(), truth.cylinders[i].loc.y(), truth.cylinders[i].loc.z(),
                        truth.cylinders[i].hole ? " hole" : "");
    for (std::size_t i = 0; i < truth.cones.size(); ++i)
        if (!cone_taken[i])
            std::printf("    missed cone apex (%.4g %.4g %.4g) angle %.5f\n", truth.cones[i].apex.x(),
                        truth.cones[i].apex.y(), truth.cones[i].apex.z(), truth.cones[i].angle);
    for (std::size_t i = 0; i < truth.spheres.size(); ++i)
        if (!sph_taken[i])
            std::printf("    missed sphere r %.4g c (%.4g %.4g %.4g)\n", truth.spheres[i].r, truth.spheres[i].c.x(),
                        truth.spheres[i].c.y(), truth.spheres[i].c.z());
    for (std::size_t i = 0; i < truth.tori.size(); ++i)
        if (!tor_taken[i])
            std::printf("    missed torus R %.4g r %.4g loc (%.4g %.4g %.4g)\n", truth.tori[i].R, truth.tori[i].r,
                        truth.tori[i].loc.x(), truth.tori[i].loc.y(), truth.tori[i].loc.z());
    std::printf("    curved regions by triangles (<=12 / <=20 / <=30 / <=50 / more): matched %d/%d/%d/%d/%d, spurious "
                "%d/%d/%d/%d/%d\n",
                matched_sizes[0], matched_sizes[1], matched_sizes[2], matched_sizes[3], matched_sizes[4],
                spurious_sizes[0], spurious_sizes[1], spurious_sizes[2], spurious_sizes[3], spurious_sizes[4]);
    for (const std::string& s : spurious_text) std::printf("    spurious %s\n", s.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    fs::path dir = fs::path(CORVANE_SHARED_MESHES) / "truth";
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--filter" && i + 1 < argc)
            filter = argv[++i];
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "-h" || a == "--help") {
            std::printf("bench_segment [--filter TEXT] [--dir DIR] [FILE...]\n");
            return 0;
        } else
            files.emplace_back(a);
    }
    if (files.empty()) {
        if (!fs::is_directory(dir)) {
            std::printf("%s absent, skipped\n", dir.string().c_str());
            return 0;
        }
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".stl" && fs::exists(e.path().string() + ".truth.json")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
    }
    std::printf("| file | tris | model faces | regions (planes/curved/facets:tris) | cylinders | cones | spheres | tori | "
                "spurious/curved | noise | repair s | noise s | planes s | merge s | accept s | segment s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const fs::path& p : files) {
        if (!filter.empty() && p.filename().string().find(filter) == std::string::npos) continue;
        const std::optional<Truth> truth = read_truth_json(p.string() + ".truth.json");
        run(p, truth ? *truth : Truth());
    }
    return 0;
}
