#include "core/surfaces/segment_surfaces.h"

#include "core/features/circle_fit.h"
#include "core/surfaces/fit_plane.h"
#include "core/surfaces/exact_surface.h"
#include "core/surfaces/float_rounding.h"
#include "core/surfaces/free_form_pieces.h"
#include "core/surfaces/fit_primitive.h"
#include "core/surfaces/fit_sphere.h"
#include "core/surfaces/grow_planes.h"
#include "core/surfaces/noise_level.h"
#include "core/surfaces/patch_mesh.h"
#include "core/surfaces/refine_fit.h"
#include "core/surfaces/region_merging.h"
#include "mesh/half_edges.h"
#include "mesh/union_find.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane {

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool is_curved(SurfaceKind k) { return k != SurfaceKind::Plane && k != SurfaceKind::Facets; }

// Mean difference, over the triangles, between the angle their normals make
// with the plane perpendicular to `axis` and the angle the surface's normals
// at their centres make with it (radians): how far the triangles lean along
// the meridians unlike the surface.
double meridian_lean(const FittedSurface& f, const Vec3& axis, const FitSample& s) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.face_centres.size(); ++i) {
        const double along = std::asin(std::clamp(std::abs(surface_normal(f, s.face_centres[i]).dot(axis)), 0.0, 1.0));
        sum += std::abs(std::asin(std::clamp(std::abs(s.face_normals[i].dot(axis)), 0.0, 1.0)) - along);
    }
    return s.face_centres.empty() ? 0.0 : sum / static_cast<double>(s.face_centres.size());
}

// Angle the points cover about the axis of `f` (radians, 0 to 2 pi).
double turn_covered(const FittedSurface& f, const std::vector<Vec3>& points) {
    const Vec3 a = f.axis.normalized();
    const Vec3 e1 = a.unitOrthogonal(), e2 = a.cross(e1);
    Points2 flat;
    flat.reserve(points.size());
    for (const Vec3& p : points) flat.emplace_back((p - f.origin).dot(e1), (p - f.origin).dot(e2));
    return flat.size() < 2 ? 0.0 : 2.0 * M_PI - _angular_coverage(flat, Vec2::Zero());
}

// Whether a band between two rings of vertices whose triangles zigzag (no
// edge runs along a ruling, as where the rings were divided apart) is the
// cylinder `f`: the two circles lie on a sphere as well (and on any surface
// of revolution bulging between them), but triangles inscribed in a cylinder
// stand along its axis, while those of a bulging surface lean with its
// meridians.
bool zigzag_band_on_cylinder(const FittedSurface& f, const FitSample& s) {
    if (f.kind != SurfaceKind::Cylinder) return false;
    const std::optional<FittedSurface> sphere = fit_sphere(s.points);
    if (!sphere) return false;
    return meridian_lean(f, f.axis, s) < 0.25 * meridian_lean(*sphere, f.axis, s);
}

class Acceptance {
public:
    // `merged`: the clusters the accepted regions come from, whose surfaces
    // the neighbours of a patch are read on.
    Acceptance(const PatchMesh& pm, const FitContext& ctx, double min_span, const MergeOutcome& merged)
        : pm_(pm), ctx_(ctx), min_span_(min_span), merged_(merged), in_(pm.mesh->face_count(), 0),
          mark_(pm.mesh->vertex_count(), 0) {}

    long long rounding_refusals = 0;
    long long underdetermined_refusals = 0;

    // Accepts a curved cluster, trimming it where it must. Returns the
    // accepted region (empty faces when none) and appends the triangles left
    // out to `left`. `trimmed` is set when triangles were dropped.
    SurfaceRegion accept(std::vector<int> faces, FittedSurface hint, std::vector<int>& left, bool& trimmed) {
        trimmed = false;
        for (int attempt = 0; attempt < 4 && !faces.empty(); ++attempt) {
            for (int f : faces) in_[f] = 1;
            const std::vector<int> verts = patch_vertices(pm_, faces, mark_, ++stamp_);
            const FitSample s = patch_sample(pm_, faces, verts, [&](int f) { return in_[f] != 0; });
            const std::optional<FittedSurface> f = fit_simplest(s, ctx_, &hint);
            if (f && final_ok(*f, s, faces, verts)) {
                for (int x : faces) in_[x] = 0;
                // Triangles with a deep chord that lie on one plane are a
                // flat face whose rim lies on this surface (the top a dome
                // touches along a circle): they are left out and the rest
                // refitted. Other deep chords stay, for the exact build to
                // take the whole region as facets.
                std::vector<int> keep, drop;
                for (int x : faces) (has_deep_chord(*f, x) ? drop : keep).push_back(x);
                if (!keep.empty() && attempt < 3 && flat_face(drop)) {
                    trimmed = true;
                    left.insert(left.end(), drop.begin(), drop.end());
                    faces = largest_component(keep, left);
                    hint = *f;
                    continue;
                }
                SurfaceRegion r;
                r.surface = *f;
                r.faces = std::move(faces);
                return r;
            }
            // Trim the triangles at the vertices the refitted surface misses.
            FittedSurface g = hint;
            if (is_curved(g.kind)) refine_fit(g, s.points);
            if (f && is_curved(f->kind)) g = *f;
            const double tol = surface_tolerance(g, s, ctx_);
            std::vector<int> keep, drop;
            for (int x : faces) {
                bool bad = false;
                for (int v : pm_.mesh->faces[x])
                    if (!(std::abs(surface_distance(g, pm_.mesh->vertices[v])) <= tol)) bad = true;
                (bad ? drop : keep).push_back(x);
            }
            for (int x : faces) in_[x] = 0;
            if (drop.empty() || keep.empty() || attempt == 3) break;
            trimmed = true;
            left.insert(left.end(), drop.begin(), drop.end());
            faces = largest_component(keep, left);
            hint = g;
        }
        left.insert(left.end(), faces.begin(), faces.end());
        return SurfaceRegion();
    }

    // Whether two or more triangles lie on one plane within the tolerance.
    bool flat_face(const std::vector<int>& faces) {
        if (faces.size() < 2) return false;
        const std::vector<int> verts = patch_vertices(pm_, faces, mark_, ++stamp_);
        std::vector<Vec3> points;
        points.reserve(verts.size());
        for (int v : verts) points.push_back(pm_.mesh->vertices[v]);
        return fit_plane(points).max_residual <= fit_tolerance(ctx_);
    }

private:
    bool final_ok(const FittedSurface& f, const FitSample& s, const std::vector<int>& faces,
                  const std::vector<int>& verts) {
        if (!is_curved(f.kind)) return false;
        // Twice the parameters and two more: a patch of a free-form surface
        // fits a torus through a handful of points.
        if (static_cast<int>(s.points.size()) < 2 * parameter_count(f.kind) + 2) return false;
        if (normal_span(f, s.points) < min_span_) return false;
        // A band between two rings of vertices lies on a cylinder or cone
        // whatever it was meshed from; its straight rulings among the mesh's
        // edges say it is one (a decimated band has lost them), or, for a
        // cylinder, the tube of a torus beside it that it continues.
        if ((f.kind == SurfaceKind::Cylinder || f.kind == SurfaceKind::Cone) && axial_places(f, s.points, ctx_) <= 2) {
            const int edges = static_cast<int>(s.edge_midpoints.size());
            if (midpoints_on(f, s, ctx_) < std::max(3, edges / 5) && !zigzag_band_on_cylinder(f, s) &&
                !continues_a_tube(f, faces))
                return false;
        }
        const FittedSurface plane = fit_plane(s.points);
        if (!(plane.max_residual > 10.0 * surface_tolerance(f, s, ctx_))) return false;
        const std::vector<Vec3> inside = inside_vertices(verts);
        if (!held_inside(f, s, inside) || !fixed_by_vertices(f, s)) {
            ++underdetermined_refusals;
            return false;
        }
        if (!exact_inside(f, s, inside)) {
            ++rounding_refusals;
            return false;
        }
        return true;
    }

    // Whether the cylinder `f` of the patch `faces` (marked in in_) goes on
    // from the tube of a torus it meets: a fillet that runs straight for a
    // short way between two bends, meshed as one band between its two rims
    // (whose division apart leaves no edge along a ruling), where the points
    // alone cannot tell the cylinder from a sphere or barrel through the
    // rims. The torus' tube has the cylinder's radius, its axis stands
    // square to the cylinder's, and the centre of the rim they share lies
    // on the torus' centre circle.
    bool continues_a_tube(const FittedSurface& f, const std::vector<int>& faces) const {
        if (f.kind != SurfaceKind::Cylinder) return false;
        const Vec3 a = f.axis.normalized();
        const double r = f.radius, near = 1e-3 * r;
        const std::vector<Vec3>& P = pm_.mesh->vertices;
        for (int x : faces)
            for (int k = 0; k < 3; ++k) {
                const int g = pm_.neighbour(3 * x + k);
                if (g < 0 || in_[g]) continue;
                const FittedSurface& t = merged_.clusters[merged_.cluster_of_face[g]].surface;
                if (t.kind != SurfaceKind::Torus || !(std::abs(t.minor_radius - r) <= 1e-4 * r)) continue;
                const Vec3 b = t.axis.normalized();
                if (!(std::abs(a.dot(b)) <= 1e-3)) continue;
                const Tri& tri = pm_.mesh->faces[x];
                const Vec3 mid = 0.5 * (P[tri[k]] + P[tri[(k + 1) % 3]]);
                const Vec3 centre = f.origin + (mid - f.origin).dot(a) * a;
                const Vec3 w = centre - t.origin;
                const double h = w.dot(b);
                if (std::abs(h) <= near && std::abs((w - h * b).norm() - std::abs(t.radius)) <= near) return true;
            }
        return false;
    }

    // The vertices of `verts` all of whose triangles are in the patch.
    std::vector<Vec3> inside_vertices(const std::vector<int>& verts) const {
        std::vector<Vec3> inside;
        for (int v : verts) {
            bool all = true;
            for (int i = pm_.vertex_face_start[v]; i < pm_.vertex_face_start[v + 1] && all; ++i)
                all = in_[pm_.vertex_faces[i]] != 0;
            if (all) inside.push_back(pm_.mesh->vertices[v]);
        }
        return inside;
    }

    // Whether a cone, sphere or torus has vertices of its own to stand on:
    // three or more inside the patch. A strip one triangle wide has all its
    // vertices on two rows shared with its neighbours, and on a free-form
    // face (a variable blend, a swept pipe) such a strip fits a torus, a
    // cone or a sphere to float precision that leaves the face between the
    // rows by up to a tenth of its radius. Two circles on one axis do not
    // even fix a torus (one of its radii stays free). Cylinders are not
    // asked: a hole's wall one triangle wide is the usual case, and its two
    // rings fix it (the leverage below catches those the rows leave free).
    // A cone band between two rims that goes at
    // least a third of the way round its axis (a countersink, a chamfer
    // round a hole, half a drill point cut through its axis) is one: the
    // strips of a free-form face cover a few tens of degrees (at most 71 on
    // the cast truth parts) about the axes their cones are fitted with.
    static bool held_inside(const FittedSurface& f, const FitSample& s, const std::vector<Vec3>& inside) {
        if (f.kind == SurfaceKind::Cylinder || inside.size() >= 3) return true;
        return f.kind == SurfaceKind::Cone && turn_covered(f, s.points) >= 2.0 * M_PI / 3.0;
    }

    // Whether the vertices fix the surface over the whole patch: at the foot
    // of every triangle's centre its position varies at most twice as much
    // as one vertex's (position_leverage). Exact patches of the truth parts
    // stay below 0.3; a few triangles of a free-form face on which a
    // cylinder of any of a range of radii or axes fits reach 8 to 300.
    static bool fixed_by_vertices(const FittedSurface& f, const FitSample& s) {
        std::vector<Vec3> feet;
        feet.reserve(s.face_centres.size());
        for (const Vec3& c : s.face_centres) feet.push_back(closest_point(f, c));
        return position_leverage(f, s.points, feet) <= 2.0;
    }

    // Whether the vertices inside the patch (all their triangles in it) lie
    // on `f` as an exact export's do: their root mean square distance at most
    // 1.5 times the spread of their rounding and of a kernel that places
    // vertices within 1e-6 of the radius (float_rounding.h; the tolerance's
    // relative term). A surface that only approximates a free-form face
    // within the tolerance leaves its differences on every vertex. Vertices
    // on the patch's rim are not measured: where the next face is a
    // free-form blend, they lie on the kernel's approximation of the edge.
    // Noisy meshes pass. A patch with fewer than three inside vertices (a
    // strip one triangle wide) has only rim vertices to go by: it passes
    // unless it is a cylinder strip covering less than 50 degrees of its
    // axis whose vertices lie off it by over twice what rounding explains.
    // Such strips run along variable blends (on the cast truth parts, 17 of
    // them leaving the model by 2e-4 to 0.02, 6 on B-spline faces, and one
    // cylinder of a radius 4e-4 off the model's), while the true fillet
    // strips whose rims lie on a kernel's approximated edge go 64 to 90
    // degrees round (a quarter turn between square faces).
    bool exact_inside(const FittedSurface& f, const FitSample& s, const std::vector<Vec3>& inside) const {
        if (ctx_.noise > 0.0) return true;
        const double kernel = 1e-6 * characteristic_radius(f, s.points);
        if (inside.size() < 3)
            return f.kind != SurfaceKind::Cylinder || turn_covered(f, s.points) >= 50.0 * M_PI / 180.0 ||
                   rounding_ratio(f, s.points, ctx_.decimal_digits, kernel) <= 2.0;
        return rounding_ratio(f, inside, ctx_.decimal_digits, kernel) <= 1.5;
    }

    bool has_deep_chord(const FittedSurface& f, int face) const {
        const Tri& t = pm_.mesh->faces[face];
        for (int k = 0; k < 3; ++k)
            if (deep_chord(f, pm_.mesh->vertices[t[k]], pm_.mesh->vertices[t[(k + 1) % 3]])) return true;
        return false;
    }

    // The largest edge-connected part of `faces` (ties: the one with the
    // smallest triangle); the rest goes to `left`.
    std::vector<int> largest_component(const std::vector<int>& faces, std::vector<int>& left) {
        for (int f : faces) in_[f] = 1;
        std::vector<std::vector<int>> comps;
        // Local index by a sorted copy.
        std::vector<int> sorted = faces;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> label(sorted.size(), -1);
        auto local = [&](int f) {
            return static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), f) - sorted.begin());
        };
        std::vector<int> stack;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (label[i] >= 0) continue;
            const int id = static_cast<int>(comps.size());
            comps.emplace_back();
            label[i] = id;
            stack.assign(1, sorted[i]);
            while (!stack.empty()) {
                const int f = stack.back();
                stack.pop_back();
                comps[id].push_back(f);
                for (int k = 0; k < 3; ++k) {
                    const int g = pm_.neighbour(3 * f + k);
                    if (g < 0 || !in_[g]) continue;
                    const int j = local(g);
                    if (label[j] >= 0) continue;
                    label[j] = id;
                    stack.push_back(g);
                }
            }
        }
        for (int f : faces) in_[f] = 0;
        std::size_t best = 0;
        for (std::size_t c = 1; c < comps.size(); ++c)
            if (comps[c].size() > comps[best].size()) best = c;
        for (std::size_t c = 0; c < comps.size(); ++c)
            if (c != best) left.insert(left.end(), comps[c].begin(), comps[c].end());
        return comps.empty() ? std::vector<int>() : comps[best];
    }

    const PatchMesh& pm_;
    FitContext ctx_;
    double min_span_;
    const MergeOutcome& merged_;
    std::vector<char> in_;
    std::vector<int> mark_;
    int stamp_ = 0;
};

}  // namespace

Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner) {
    return segment_surfaces(mesh, partner, SegmentOptions());
}

Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner, const SegmentOptions& options) {
    check_pairing_shape(mesh, partner, "segment_surfaces");
    SegmentStats local_stats;
    SegmentStats& stats = options.stats ? *options.stats : local_stats;
    Segmentation seg;
    const int nf = static_cast<int>(mesh.face_count());
    seg.region_of_face.assign(nf, -1);
    if (nf == 0) return seg;

    double t0 = now_seconds();
    const PatchMesh pm = build_patch_mesh(mesh, partner);
    FitContext ctx;
    ctx.max_coordinate = pm.max_coordinate;
    ctx.noise = options.noise ? *options.noise : measure_noise(mesh, partner).noise;
    seg.noise = ctx.noise;
    ctx.decimal_digits = stats.decimal_digits = decimal_digits(mesh);
    stats.noise_seconds = now_seconds() - t0;

    t0 = now_seconds();
    const std::vector<int> planar = grow_planar_regions(pm, fit_tolerance(ctx));
    stats.planar_regions = planar.empty() ? 0 : *std::max_element(planar.begin(), planar.end()) + 1;
    stats.planes_seconds = now_seconds() - t0;

    t0 = now_seconds();
    BatchRunner runner(options.helpers ? *options.helpers : BatchRunner::default_helpers());
    MergeOutcome merged = merge_clusters(pm, planar, ctx, nullptr, &runner);
    {
        // Seeds merged provisionally that no neighbour confirmed (too small
        // to keep) can hold one triangle of a hole's wall with a sliver
        // beside it and cut the wall apart. They are split back into their
        // triangles and merged again beside the clusters that stay.
        std::vector<int> label(nf, -1);
        std::vector<int> planar_label(stats.planar_regions, -1);
        std::vector<FittedSurface> surfaces;
        long long fits = merged.fits, checks = merged.checks;
        for (const MergedCluster& c : merged.clusters) {
            const bool keep = c.established || c.faces.size() >= 3;
            if (keep) {
                for (int f : c.faces) label[f] = static_cast<int>(surfaces.size());
                surfaces.push_back(c.surface);
            } else {
                // Back to its planar regions (each starts on its plane).
                for (int f : c.faces) {
                    int& l = planar_label[planar[f]];
                    if (l < 0) {
                        l = static_cast<int>(surfaces.size());
                        surfaces.emplace_back();
                    }
                    label[f] = l;
                }
            }
        }
        if (surfaces.size() > merged.clusters.size()) {
            merged = merge_clusters(pm, label, ctx, &surfaces, &runner);
            merged.fits += fits;
            merged.checks += checks;
        }
    }
    stats.clusters = static_cast<long long>(merged.clusters.size());
    stats.fits = merged.fits;
    stats.checks = merged.checks;
    stats.merge_seconds = now_seconds() - t0;

    t0 = now_seconds();
    Acceptance acceptance(pm, ctx, options.min_span, merged);
    std::vector<SurfaceRegion> regions;
    std::vector<std::vector<int>> pieces;  // small planar pieces left over
    std::vector<int> left;
    for (MergedCluster& c : merged.clusters) {
        if (is_curved(c.surface.kind)) {
            left.clear();
            bool trimmed = false;
            SurfaceRegion r = acceptance.accept(c.faces, c.surface, left, trimmed);
            stats.trimmed += trimmed ? 1 : 0;
            if (!r.faces.empty()) regions.push_back(std::move(r));
            for (int f : left) pieces.push_back({f});
        } else if (c.established || c.faces.size() >= 3) {
            SurfaceRegion r;
            r.surface.kind = SurfaceKind::Plane;
            r.faces = std::move(c.faces);
            regions.push_back(std::move(r));
        } else {
            pieces.push_back(std::move(c.faces));
        }
    }

    {
        // Pieces of a free-form face (free_form_pieces.h) go back to facets.
        const std::vector<char> piece = free_form_pieces(pm, regions);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            if (piece[i]) {
                for (int f : regions[i].faces) pieces.push_back({f});
                ++stats.free_form_pieces;
            } else {
                if (kept != i) regions[kept] = std::move(regions[i]);
                ++kept;
            }
        }
        regions.resize(kept);
    }

    // Pieces next to pieces across soft edges pool into Facets regions (a
    // pool on one plane is a plane).
    std::vector<int> pools;
    {
        std::vector<int> piece_of(nf, -1);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            for (int f : pieces[i]) piece_of[f] = static_cast<int>(i);
        UnionFind uf(pieces.size());
        const double soft = std::cos(40.0 * M_PI / 180.0);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            for (int f : pieces[i])
                for (int k = 0; k < 3; ++k) {
                    const int g = pm.neighbour(3 * f + k);
                    if (g < 0 || piece_of[g] < 0 || piece_of[g] == static_cast<int>(i)) continue;
                    if (pm.face_normal[f].dot(pm.face_normal[g]) >= soft) uf.unite(static_cast<int>(i), piece_of[g]);
                }
        std::vector<int> group_region(pieces.size(), -1);
        std::vector<int> group_size(pieces.size(), 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) ++group_size[uf.find(static_cast<int>(i))];
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const int g = uf.find(static_cast<int>(i));
            if (group_size[g] == 1) {
                SurfaceRegion r;
                r.surface.kind = SurfaceKind::Plane;
                r.faces = pieces[i];
                regions.push_back(std::move(r));
                continue;
            }
            if (group_region[g] < 0) {
                group_region[g] = static_cast<int>(regions.size());
                regions.emplace_back();
                regions.back().surface.kind = SurfaceKind::Facets;
                pools.push_back(group_region[g]);
            }
            std::vector<int>& dst = regions[group_region[g]].faces;
            dst.insert(dst.end(), pieces[i].begin(), pieces[i].end());
        }
    }

    for (int g : pools)
        if (acceptance.flat_face(regions[g].faces)) regions[g].surface.kind = SurfaceKind::Plane;

    // Planes fitted to all their vertices; order and labels.
    std::vector<int> mark(mesh.vertex_count(), 0);
    int stamp = 0;
    for (SurfaceRegion& r : regions) {
        std::sort(r.faces.begin(), r.faces.end());
        if (r.surface.kind != SurfaceKind::Plane) continue;
        const std::vector<int> verts = patch_vertices(pm, r.faces, mark, ++stamp);
        std::vector<Vec3> points;
        points.reserve(verts.size());
        for (int v : verts) points.push_back(mesh.vertices[v]);
        Vec3 outward = Vec3::Zero();
        for (int f : r.faces) outward += pm.face_area[f] * pm.face_normal[f];
        r.surface = fit_plane(points, outward);
    }
    std::sort(regions.begin(), regions.end(),
              [](const SurfaceRegion& a, const SurfaceRegion& b) { return a.faces.front() < b.faces.front(); });
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (int f : regions[i].faces) seg.region_of_face[f] = static_cast<int>(i);
    seg.regions = std::move(regions);
    stats.rounding_refusals = acceptance.rounding_refusals;
    stats.underdetermined_refusals = acceptance.underdetermined_refusals;
    stats.accept_seconds = now_seconds() - t0;
    return seg;
}

}  // namespace corvane
