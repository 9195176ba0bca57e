#include "core/surfaces/region_merging.h"

#include "core/surfaces/fit_cylinder.h"
#include "core/surfaces/fit_plane.h"
#include "core/surfaces/refine_fit.h"
#include "mesh/union_find.h"

#include <Eigen/Dense>

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <queue>
#include <tuple>

namespace corvane {

bool planar_points_on_two_lines(const std::vector<Vec3>& points, const FittedSurface& plane, double tolerance) {
    const int n = static_cast<int>(points.size());
    if (n < 5) return true;
    const Vec3 a = plane.axis.normalized();
    const Vec3 helper = std::abs(a.x()) < 0.6 ? Vec3::UnitX() : Vec3::UnitY();
    const Vec3 e1 = a.cross(helper).normalized(), e2 = a.cross(e1);
    double scale = 0.0;
    for (const Vec3& p : points) scale = std::max(scale, (p - plane.origin).norm());
    if (!(scale > 0.0)) return true;
    Eigen::MatrixXd A(n, 6);
    for (int i = 0; i < n; ++i) {
        const Vec3 d = (points[i] - plane.origin) / scale;
        const double u = d.dot(e1), v = d.dot(e2);
        A.row(i) << u * u, u * v, v * v, u, v, 1.0;
    }
    const Eigen::Matrix<double, 6, 6> ata = A.transpose() * A;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eig(ata);
    const Eigen::Matrix<double, 6, 1> c = eig.eigenvectors().col(0);
    // A pair of lines is a conic whose matrix has rank two, its other two
    // eigenvalues of opposite signs: m = p e_p e_p' - n e_n e_n' is the
    // product of the lines sqrt(p) e_p +- sqrt(n) e_n. Each point is measured
    // against the nearer line (the conic's first-order distance fails where
    // the lines cross, at a drill point's tip on a cone's planar strip).
    Eigen::Matrix3d m;
    m << c[0], c[1] / 2, c[3] / 2, c[1] / 2, c[2], c[4] / 2, c[3] / 2, c[4] / 2, c[5];
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> ev(m);
    const Eigen::Vector3d lambda = ev.eigenvalues();  // ascending
    const Eigen::Vector3d l = lambda.cwiseAbs();
    if (!(l.minCoeff() <= 1e-4 * l.maxCoeff())) return false;
    int zero = 0;
    for (int k = 1; k < 3; ++k)
        if (l[k] < l[zero]) zero = k;
    const int pos = zero == 2 ? 1 : 2, neg = zero == 0 ? 1 : 0;  // the largest and the smallest of the others
    if (!(lambda[pos] > 0.0 && lambda[neg] < 0.0)) return false;
    const Eigen::Vector3d ep = std::sqrt(lambda[pos]) * ev.eigenvectors().col(pos);
    const Eigen::Vector3d en = std::sqrt(-lambda[neg]) * ev.eigenvectors().col(neg);
    const Eigen::Vector3d lines[2] = {ep + en, ep - en};
    for (int i = 0; i < n; ++i) {
        double d = std::numeric_limits<double>::infinity();
        for (const Eigen::Vector3d& line : lines) {
            const double g = std::hypot(line[0], line[1]);
            if (g > 0.0) d = std::min(d, std::abs(line[0] * A(i, 3) + line[1] * A(i, 4) + line[2]) / g);
        }
        if (!(d * scale <= tolerance)) return false;
    }
    return true;
}

namespace {

struct Cluster {
    std::vector<int> faces;
    std::vector<int> verts;
    FittedSurface surface;
    bool established = false;
    std::size_t verts_at_fit = 0;
    int version = 0;
    std::vector<int> nbrs;  // may name clusters merged away since
};

struct Entry {
    double cost;
    int a, b;
    int va, vb;
    int candidate;  // index into the stored candidates
    bool operator>(const Entry& o) const { return std::tie(cost, a, b) > std::tie(o.cost, o.a, o.b); }
};

struct Candidate {
    double cost = 0.0;
    FittedSurface surface;
    bool by_check = false;  // measured against an established surface, not refitted
    int established = -1;   // with by_check: the cluster whose surface it is
    double distance = 0.0;  // with by_check: largest distance of the other's vertices
    bool provisional = false;  // too few points to determine the surface
};

// What costing one pair found. Costing only reads the merger's state, so
// the pairs of one batch are costed side by side; the counts and the failure
// to remember are applied afterwards, in the batch's order.
struct Costing {
    std::optional<Candidate> candidate;
    bool remember_failure = false;  // record the pair's sizes in failed_
    KindSet far_misses = 0;         // curved types that missed the union by far (fit_primitive.h)
    long long fits = 0, checks = 0;
};

// Cost of the provisional merges: above every determined one.
constexpr double PROVISIONAL = 10.0;
// Vertices a pair of fewer than 30 that failed must gain between its two
// parts before it is fitted again (one with a cylinder part: one).
constexpr std::size_t SMALL_PAIR_GAIN = 2;

class Merger {
public:
    Merger(const PatchMesh& pm, const std::vector<int>& initial, const FitContext& ctx,
           const std::vector<FittedSurface>* surfaces, BatchRunner* runner)
        : pm_(pm), initial_(initial), ctx_(ctx), uf_(0), runner_(runner) {
        int k = 0;
        for (int c : initial) k = std::max(k, c + 1);
        clusters_.resize(k);
        uf_ = UnionFind(static_cast<std::size_t>(k));
        mark_.assign(pm.mesh->vertex_count(), 0);
        for (std::size_t f = 0; f < initial.size(); ++f) clusters_[initial[f]].faces.push_back(static_cast<int>(f));
        for (int c = 0; c < k; ++c) {
            Cluster& cl = clusters_[c];
            cl.verts = patch_vertices(pm_, cl.faces, mark_, ++stamp_);
            for (int f : cl.faces)
                for (int j = 0; j < 3; ++j) {
                    const int g = pm_.neighbour(3 * f + j);
                    if (g >= 0 && initial_[g] != c) cl.nbrs.push_back(initial_[g]);
                }
            std::sort(cl.nbrs.begin(), cl.nbrs.end());
            cl.nbrs.erase(std::unique(cl.nbrs.begin(), cl.nbrs.end()), cl.nbrs.end());
            const FitSample s = sample_of(c);
            Vec3 outward = Vec3::Zero();
            for (int f : cl.faces) outward += pm_.face_area[f] * pm_.face_normal[f];
            if (surfaces && (*surfaces)[c].kind != SurfaceKind::Facets)
                cl.surface = (*surfaces)[c];
            else
                cl.surface = fit_plane(s.points, outward);
            cl.verts_at_fit = cl.verts.size();
            cl.established = is_established(cl, s);
        }
    }

    MergeOutcome run() {
        const int k = static_cast<int>(clusters_.size());
        std::vector<std::pair<int, int>> pairs;
        for (int c = 0; c < k; ++c)
            for (int d : clusters_[c].nbrs)
                if (d > c) pairs.emplace_back(c, d);
        push_pairs(pairs);
        while (!queue_.empty()) {
            const Entry e = queue_.top();
            queue_.pop();
            if (uf_.find(e.a) != e.a || uf_.find(e.b) != e.b) continue;
            if (clusters_[e.a].version != e.va || clusters_[e.b].version != e.vb) continue;
            const Candidate c = std::move(candidates_[e.candidate]);
            merge(e.a, e.b, c);
        }
        MergeOutcome out;
        out.fits = fits_;
        out.checks = checks_;
        out.cluster_of_face.assign(initial_.size(), -1);
        std::vector<int> index(k, -1);
        for (std::size_t f = 0; f < initial_.size(); ++f) {
            const int r = uf_.find(initial_[f]);
            if (index[r] < 0) {
                index[r] = static_cast<int>(out.clusters.size());
                MergedCluster m;
                m.faces = std::move(clusters_[r].faces);
                m.vertices = std::move(clusters_[r].verts);
                m.surface = clusters_[r].surface;
                m.established = clusters_[r].established;
                out.clusters.push_back(std::move(m));
            }
            out.cluster_of_face[f] = index[r];
        }
        return out;
    }

private:
    // The cluster a triangle belongs to, without shortening the union-find's
    // paths: safe while pairs are costed side by side.
    int root(int x) const {
        while (uf_.parent[x] != x) x = uf_.parent[x];
        return x;
    }
    int root_of_face(int f) const { return root(initial_[f]); }

    Vec3 mean_normal(const Cluster& c) const {
        Vec3 n = Vec3::Zero();
        for (int f : c.faces) n += pm_.face_area[f] * pm_.face_normal[f];
        const double len = n.norm();
        return len > 0.0 ? Vec3(n / len) : Vec3::Zero();
    }

    FitSample sample_of(int c) const {
        return patch_sample(pm_, clusters_[c].faces, clusters_[c].verts,
                            [&](int f) { return root_of_face(f) == c; });
    }

    bool is_established(const Cluster& cl, const FitSample& s) const {
        if (cl.surface.kind == SurfaceKind::Plane) {
            if (cl.verts.size() < 5) return false;
            return !planar_points_on_two_lines(s.points, cl.surface, surface_tolerance(cl.surface, s, ctx_));
        }
        const std::size_t need = 3 * static_cast<std::size_t>(parameter_count(cl.surface.kind));
        return cl.verts.size() >= need && normal_span(cl.surface, s.points) >= 10.0 * M_PI / 180.0;
    }

    // Vertices of a and b together, each once (a's first, then b's others in
    // b's order). Only b's are sorted: a merge passes the larger cluster as
    // a, and the work stays about linear in it.
    std::vector<int> union_vertices(int a, int b) const {
        const std::vector<int>& bv = clusters_[b].verts;
        std::vector<int> sorted = bv;
        std::sort(sorted.begin(), sorted.end());
        std::vector<char> shared(sorted.size(), 0);
        for (int x : clusters_[a].verts) {
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
            if (it != sorted.end() && *it == x) shared[it - sorted.begin()] = 1;
        }
        std::vector<int> v = clusters_[a].verts;
        for (int x : bv) {
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
            if (!shared[it - sorted.begin()]) v.push_back(x);
        }
        return v;
    }

    std::optional<Candidate> evaluate(int a, int b, Costing& out) const {
        const Cluster& A = clusters_[a];
        const Cluster& B = clusters_[b];
        if (A.surface.kind == SurfaceKind::Plane && B.surface.kind == SurfaceKind::Plane &&
            A.surface.axis.dot(B.surface.axis) < std::cos(70.0 * M_PI / 180.0))
            return std::nullopt;
        // An established surface decides: the other cluster must lie on it.
        int est = -1;
        if (A.established && (!B.established || A.verts.size() >= B.verts.size())) est = a;
        else if (B.established) est = b;
        if (est >= 0) {
            const int other = est == a ? b : a;
            const Cluster& E = clusters_[est];
            const FitSample s = sample_of(other);
            ++out.checks;
            const double tol = surface_tolerance(E.surface, s, ctx_);
            const double d = distance_if_held(E.surface, s, ctx_);
            const Cluster& O = clusters_[other];
            const bool comparable = E.surface.kind != SurfaceKind::Plane && O.surface.kind != SurfaceKind::Plane &&
                                    4 * O.verts.size() >= E.verts.size();
            if (d < 0.0 && !comparable) return std::nullopt;
            if (d < 0.0) {
                // A full fit of two large parts is tried again only once
                // either has doubled since it last failed.
                const auto it = failed_.find(std::make_pair(a, b));
                if (it != failed_.end() && A.verts.size() < 2 * it->second.first &&
                    B.verts.size() < 2 * it->second.second)
                    return std::nullopt;
                std::optional<Candidate> c = fit_union(a, b, out);
                out.remember_failure = !c;
                return c;
            }
            Candidate c;
            c.surface = E.surface;
            c.by_check = true;
            c.established = est;
            c.distance = d;
            c.cost = kind_rank(E.surface.kind) + 0.01 * std::min(0.999, std::max(E.surface.max_residual, d) / tol);
            return c;
        }
        // A pair that failed is fitted again only once either part has
        // doubled; a small pair once the two have gained two vertices
        // between them (a few more points can settle it, but one more
        // vertex, one more condition on the surface, seldom does: on the
        // cast truth parts the rule took 7 % of the fits and 7 of 78 stray
        // surfaces away, and no true one). A pair with a cylinder
        // part is fitted again on any vertex more: a strip one triangle
        // wide grows by one vertex a merge, and where its rims sit a little
        // off (on an approximated edge) each of its unions can fail once.
        const bool large = A.verts.size() + B.verts.size() >= 30;
        if (const auto it = failed_.find(std::make_pair(a, b)); it != failed_.end()) {
            const auto [was_a, was_b] = it->second;
            const bool strip = A.surface.kind == SurfaceKind::Cylinder || B.surface.kind == SurfaceKind::Cylinder;
            const std::size_t gain = strip ? 1 : SMALL_PAIR_GAIN;
            if (large ? A.verts.size() < 2 * was_a && B.verts.size() < 2 * was_b
                      : A.verts.size() + B.verts.size() < was_a + was_b + gain)
                return std::nullopt;
        }
        std::optional<Candidate> c = fit_union(a, b, out);
        out.remember_failure = !c;
        return c;
    }

    // How many neighbours of a or b (other than a and b) lie on `s`.
    int neighbours_held(int a, int b, const FittedSurface& s) const {
        int held = 0;
        for (int c : {a, b})
            for (int x : clusters_[c].nbrs) {
                const int y = root(x);
                if (y == a || y == b) continue;
                const Cluster& Y = clusters_[y];
                // Established planes hold no curved surface; large
                // neighbours are not worth measuring for an order.
                if ((Y.surface.kind == SurfaceKind::Plane && Y.established) ||
                    Y.verts.size() > 2 * (clusters_[a].verts.size() + clusters_[b].verts.size()) + 8)
                    continue;
                if (distance_if_held(s, sample_of(y), ctx_) >= 0.0) ++held;
            }
        return held;
    }

    std::optional<Candidate> fit_union(int a, int b, Costing& out) const {
        // The provisional fit below repeats refits of the first one.
        RefitMemo memo;
        // Types that missed an earlier union of the two by far miss this
        // one too: clusters only grow.
        const auto known = far_misses_.find(std::make_pair(a, b));
        KindSet& missed = out.far_misses;
        missed = known != far_misses_.end() ? known->second : 0;
        const Cluster& A = clusters_[a];
        const Cluster& B = clusters_[b];
        const std::vector<int> verts = union_vertices(a, b);
        std::vector<int> faces = A.faces;
        faces.insert(faces.end(), B.faces.begin(), B.faces.end());
        const FitSample s = patch_sample(pm_, faces, verts, [&](int f) {
            const int r = root_of_face(f);
            return r == a || r == b;
        });
        ++out.fits;
        const FittedSurface* hint = nullptr;
        if (A.surface.kind != SurfaceKind::Plane) hint = &A.surface;
        else if (B.surface.kind != SurfaceKind::Plane) hint = &B.surface;
        const bool curved_part = A.surface.kind != SurfaceKind::Plane || B.surface.kind != SurfaceKind::Plane;
        std::optional<FittedSurface> relaxed;
        // Two strips of a torus between meridians are two spheres.
        const FittedSurface* other =
            A.surface.kind == SurfaceKind::Sphere && B.surface.kind == SurfaceKind::Sphere ? &B.surface : nullptr;
        std::optional<FittedSurface> f =
            fit_simplest(s, ctx_, hint, SurfaceKind::Torus, true, curved_part ? &relaxed : nullptr, other, &missed);
        if (f) {
            Candidate c;
            c.surface = *f;
            const double ratio = std::min(0.999, f->max_residual / surface_tolerance(*f, s, ctx_));
            const int held = f->kind == SurfaceKind::Plane ? 0 : std::min(9, neighbours_held(a, b, *f));
            c.cost = kind_rank(f->kind) + 0.1 * (9 - held) + 0.01 * ratio;
            return c;
        }
        // Two rings of a torus (three rings of vertices) lie on a torus, but
        // so do a cone band and the cylinder band next to it: the torus is
        // taken when a neighbour lies on it too.
        if (curved_part) {
            f = relaxed;
            if (f && neighbours_held(a, b, *f) > 0) {
                Candidate c;
                c.surface = *f;
                c.cost = kind_rank(f->kind) + 0.95;
                return c;
            }
            f.reset();
        }
        // Too few points to tell a surface yet: a provisional merge, after
        // every determined one, the smoothest first. It starts a region that
        // the determined merges then grow (or that stays too small to keep).
        // A seed is at most a cone: a torus through eight or nine points has
        // one or two to spare for its seven parameters; such seeds found no
        // true surface on the truth meshes that the others miss, and grew
        // some twenty stray ones. A fillet's torus forms from its cone and
        // cylinder bands instead, whose union it holds.
        if (static_cast<int>(verts.size()) >= parameter_count(SurfaceKind::Torus) + 3) return std::nullopt;
        f = fit_simplest(s, ctx_, hint, SurfaceKind::Cone, false, nullptr, nullptr, &missed);
        int held = f ? std::min(9, neighbours_held(a, b, *f)) : 0;
        // Two triangles of a band between two rings whose vertices zigzag
        // lie on a sphere as any four points do; the cylinder through their
        // two ring chords is the seed the band's next triangles confirm.
        if (A.faces.size() == 1 && B.faces.size() == 1 && verts.size() == 4) {
            if (std::optional<FittedSurface> band = band_cylinder(A.faces[0], B.faces[0], s)) {
                const int band_held = std::min(9, neighbours_held(a, b, *band));
                if (!f || band_held >= held) {
                    f = band;
                    held = band_held;
                }
            }
        }
        if (!f) return std::nullopt;
        Candidate c;
        c.surface = *f;
        // Seeds whose surface the next neighbours confirm first, then the
        // smoothest.
        const double cosine = std::clamp(mean_normal(A).dot(mean_normal(B)), -1.0, 1.0);
        c.cost = PROVISIONAL + 0.1 * (9 - held) + 0.01 * std::acos(cosine) / M_PI;
        c.provisional = true;
        return c;
    }

    // The cylinder of cylinder_through_chords for triangles f and g that
    // share an edge, taking as ring chords either pair of their other edges
    // that have no vertex in common; the one holding `s` with the smaller
    // residual.
    std::optional<FittedSurface> band_cylinder(int f, int g, const FitSample& s) const {
        const Tri& tf = pm_.mesh->faces[f];
        const Tri& tg = pm_.mesh->faces[g];
        int k = 0;
        while (k < 3 && std::find(tg.begin(), tg.end(), tf[(k + 2) % 3]) != tg.end()) ++k;
        if (k == 3) return std::nullopt;
        // tf = (u, v, a) with the edge u-v shared and apex a; b is g's apex.
        const int u = tf[k], v = tf[(k + 1) % 3], apex = tf[(k + 2) % 3];
        int b = -1;
        for (int x : tg)
            if (x != u && x != v) b = x;
        if (b < 0) return std::nullopt;
        const std::vector<Vec3>& P = pm_.mesh->vertices;
        std::optional<FittedSurface> best;
        for (const auto& [c0, c1] : {std::make_pair(u, v), std::make_pair(v, u)}) {
            std::optional<FittedSurface> cyl = cylinder_through_chords(P[c0], P[apex], P[c1], P[b]);
            if (!cyl) continue;
            // The chords fix the axis only as well as their angle allows: an
            // error e in a point tilts it by about e / (c sin phi), c the
            // shorter chord and phi the angle between them, and the tilt
            // moves the far ring by the band's length times that. Where the
            // two rings were divided apart (a long, thin hole) the chords
            // run a few degrees apart and the seed misses its own points by
            // hundreds of times the fit tolerance; it is held to the
            // tolerance so magnified (a context's tolerance is four times
            // its noise). The merges that grow it refit it.
            const Vec3 du = P[apex] - P[c0], dv = P[b] - P[c1];
            const double sine = du.normalized().cross(dv.normalized()).norm();
            const double length = (0.5 * (P[c0] + P[apex] - P[c1] - P[b])).norm();
            const double gain = 1.0 + length / (std::min(du.norm(), dv.norm()) * sine);
            FitContext seed = ctx_;
            seed.noise = std::max(ctx_.noise, 0.25 * gain * surface_tolerance(*cyl, s, ctx_));
            if (distance_if_held(*cyl, s, seed) < 0.0) continue;
            if (!best || cyl->max_residual < best->max_residual) best = cyl;
        }
        return best;
    }

    // Costs the pairs (each a != b, a < b, each pair once) side by side,
    // then queues their candidates in the pairs' order.
    void push_pairs(const std::vector<std::pair<int, int>>& pairs) {
        std::vector<Costing> costed(pairs.size());
        const std::function<void(int)> cost = [&](int i) {
            costed[i].candidate = evaluate(pairs[i].first, pairs[i].second, costed[i]);
        };
        if (runner_)
            runner_->run(static_cast<int>(pairs.size()), cost);
        else
            for (std::size_t i = 0; i < pairs.size(); ++i) cost(static_cast<int>(i));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [a, b] = pairs[i];
            Costing& c = costed[i];
            fits_ += c.fits;
            checks_ += c.checks;
            if (c.far_misses) far_misses_[pairs[i]] = c.far_misses;
            if (c.remember_failure) failed_[pairs[i]] = {clusters_[a].verts.size(), clusters_[b].verts.size()};
            if (!c.candidate) continue;
            queue_.push({c.candidate->cost, a, b, clusters_[a].version, clusters_[b].version,
                         static_cast<int>(candidates_.size())});
            candidates_.push_back(std::move(*c.candidate));
        }
    }

    // The pairs of r with each of its neighbours.
    void push_neighbours(int r) {
        std::vector<std::pair<int, int>> pairs;
        for (int x : clusters_[r].nbrs)
            if (x != r) pairs.emplace_back(std::min(r, x), std::max(r, x));
        push_pairs(pairs);
    }

    void merge(int a, int b, const Candidate& cand) {
        // The larger cluster's lists take the smaller's; the data then moves
        // to whichever index the union-find keeps.
        int big = a, small = b;
        if (clusters_[b].faces.size() > clusters_[a].faces.size()) std::swap(big, small);
        Cluster& B = clusters_[big];
        Cluster& S = clusters_[small];
        B.verts = union_vertices(big, small);
        B.faces.insert(B.faces.end(), S.faces.begin(), S.faces.end());
        B.nbrs.insert(B.nbrs.end(), S.nbrs.begin(), S.nbrs.end());
        S.faces.clear();
        S.verts.clear();
        S.nbrs.clear();
        uf_.unite(a, b);
        const int r = uf_.find(a);
        if (r != big) std::swap(clusters_[r], clusters_[big]);
        Cluster& R = clusters_[r];
        R.version = std::max(clusters_[a].version, clusters_[b].version) + 1;
        // Neighbours, resolved and without the cluster itself.
        for (int& x : R.nbrs) x = uf_.find(x);
        std::sort(R.nbrs.begin(), R.nbrs.end());
        R.nbrs.erase(std::unique(R.nbrs.begin(), R.nbrs.end()), R.nbrs.end());
        R.nbrs.erase(std::remove(R.nbrs.begin(), R.nbrs.end(), r), R.nbrs.end());

        const bool kept = cand.by_check && cand.established == big;
        if (kept && R.verts.size() < 2 * R.verts_at_fit) {
            // The established surface of the larger part holds the smaller:
            // nothing to refit yet.
            R.surface.max_residual = std::max(R.surface.max_residual, cand.distance);
            push_neighbours(r);
            return;
        }
        const FitSample s = sample_of(r);
        if (!cand.by_check) {
            R.surface = cand.surface;
            R.verts_at_fit = R.verts.size();
        } else {
            R.surface = cand.surface;
            if (R.verts.size() >= 2 * R.verts_at_fit) {
                FittedSurface f = R.surface;
                if (f.kind == SurfaceKind::Plane) {
                    Vec3 outward = Vec3::Zero();
                    for (const Vec3& n : s.face_normals) outward += n;
                    f = fit_plane(s.points, outward);
                } else {
                    refine_fit(f, s.points);
                }
                if (holds_patch(f, s, ctx_)) R.surface = f;
                R.verts_at_fit = R.verts.size();
            }
            measure_residuals(R.surface, s.points);
        }
        R.established = is_established(R, s);
        push_neighbours(r);
    }

    const PatchMesh& pm_;
    const std::vector<int>& initial_;
    FitContext ctx_;
    UnionFind uf_;
    std::vector<Cluster> clusters_;
    std::vector<int> mark_;
    int stamp_ = 0;
    long long fits_ = 0, checks_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
    std::vector<Candidate> candidates_;
    std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> failed_;  // (a, b) -> their sizes
    std::map<std::pair<int, int>, KindSet> far_misses_;  // (a, b) -> types that missed a union of theirs by far
    BatchRunner* runner_ = nullptr;
};

}  // namespace

MergeOutcome merge_clusters(const PatchMesh& pm, const std::vector<int>& initial, const FitContext& ctx,
                            const std::vector<FittedSurface>* surfaces, BatchRunner* runner) {
    Merger m(pm, initial, ctx, surfaces, runner);
    return m.run();
}

}  // namespace corvane
