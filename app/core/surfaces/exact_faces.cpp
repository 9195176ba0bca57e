#include "core/surfaces/exact_faces.h"

#include "core/batch_runner.h"
#include "core/brep/brep_walk.h"
#include "core/kernel_guard.h"
#include "core/surfaces/edge_curves.h"
#include "core/surfaces/exact_surface.h"

#include <Eigen/Eigenvalues>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <ElSLib.hxx>
#include <Geom2dAPI_Interpolate.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomProjLib.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_HArray1OfPnt2d.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <Precision.hxx>
#include <ShapeAnalysis_Edge.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec2d.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace corvane {
namespace {

constexpr double kTwoPi = 2.0 * M_PI;

Vec3 vec(const gp_Pnt& p) { return Vec3(p.X(), p.Y(), p.Z()); }

// Coordinate `dim` (0: u, 1: v) of a point or vector of a surface's
// parameter plane, and the point with that coordinate set to `x`.
double coord(const gp_XY& p, int dim) { return dim == 0 ? p.X() : p.Y(); }
gp_Pnt2d with_coord(const gp_Pnt2d& p, int dim, double x) {
    return dim == 0 ? gp_Pnt2d(x, p.Y()) : gp_Pnt2d(p.X(), x);
}

bool curved(SurfaceKind k) { return k != SurfaceKind::Plane && k != SurfaceKind::Facets; }

struct FaceGeom {
    FittedSurface fs;
    Handle(Geom_Surface) surf;
    bool reversed = false;  // the mesh's normals oppose the surface's
    double tol = 0.0;
    bool uper = false, vper = false;
    bool ok = true;
    // A sphere whose region holds one of its poles: the pole's v (pi/2 or
    // -pi/2); 0 when the region holds neither.
    double pole_v = 0.0;
};

// A vertex of the result. The first entries of verts_ match topo_.corners index for index, which
// is why a chain's start and end can be used as vertex indices directly; split_piece appends its
// new ones after them. The handle v stays null until an edge needs it.
struct Vtx {
    Vec3 p;
    double tol = 0.0;
    TopoDS_Vertex v;
};

// A parameter range of its chain's curve that becomes one edge. The pieces of a chain lie end to
// end in the chain's direction, and start equals end for an uncut closed chain. The edge stays
// null until make_edges, so splitting before that needs no kernel edge to be undone.
struct Piece {
    double first = 0.0, last = 0.0;
    int start = -1, end = -1;  // vertices
    TopoDS_Edge edge;
};

// One curve and two parameter-space curves serve all pieces of a chain. The three share one
// parameter, so a piece's first and last are valid on each of them and a split only has to divide
// the range.
struct ChainGeom {
    EdgeCurve curve;
    bool ok = false;
    std::vector<Piece> pieces;
    Handle(Geom2d_Curve) pc_left, pc_right;
};

// One piece of a chain as a loop travels it.
struct Step {
    int chain = -1, piece = -1;
    bool rev = false;
};

// The parameters of p on an elementary surface (planes, cylinders, cones,
// spheres, tori), in closed form.
gp_Pnt2d surface_parameters(const Handle(Geom_Surface)& s, const gp_Pnt& p) {
    // The closed forms give an angle within a single period, so two neighbouring points on either
    // side of the surface's own seam can come out almost a full period apart. Callers that need
    // continuity have to add whole periods themselves.
    GeomAdaptor_Surface a(s);
    double u = 0, v = 0;
    switch (a.GetType()) {
        case GeomAbs_Plane: ElSLib::Parameters(a.Plane(), p, u, v); break;
        case GeomAbs_Cylinder: ElSLib::Parameters(a.Cylinder(), p, u, v); break;
        case GeomAbs_Cone: ElSLib::Parameters(a.Cone(), p, u, v); break;
        case GeomAbs_Sphere: ElSLib::Parameters(a.Sphere(), p, u, v); break;
        case GeomAbs_Torus: ElSLib::Parameters(a.Torus(), p, u, v); break;
        default: {
            GeomAPI_ProjectPointOnSurf proj(p, s);
            proj.LowerDistanceParameters(u, v);
        }
    }
    return gp_Pnt2d(u, v);
}

// The curve on `s` of the 3-D curve c over [first, last]: the kernel's
// projection where it is continuous and lies on c, else an interpolation of
// the parameters of points sampled along c, unwrapped across the periods.
Handle(Geom2d_Curve) curve_on_surface(const Handle(Geom_Curve)& c, double first, double last,
                                      const Handle(Geom_Surface)& s, int samples, double tol) {
    // The result has the same parameter as c, so the same t gives the same point on both within
    // tol. It may leave the surface's base period, which callers correct with whole-period shifts.
    // A null handle means neither method worked.
    const bool uper = s->IsUPeriodic(), vper = s->IsVPeriodic();
    Handle(Geom2d_Curve) pc;
    // On a torus the kernel's projection approximates at length (tens of
    // milliseconds per edge); the samples below serve as well.
    const bool torus = s->IsKind(STANDARD_TYPE(Geom_ToroidalSurface));
    if (torus || guarded([&] { pc = GeomProjLib::Curve2d(c, first, last, s); })) pc.Nullify();
    if (!pc.IsNull()) {
        bool good = true;
        gp_Pnt2d prev = pc->Value(first);
        // A jump of more than 1.0 between neighbouring samples marks a projection that broke at
        // the period. With at least 32 samples a full circle advances about 0.2 a step, well under
        // that limit. The distance test then catches curves that are continuous but lie in the
        // wrong place.
        for (int i = 0; i <= samples && good; ++i) {
            const double t = first + (last - first) * i / samples;
            const gp_Pnt2d uv = pc->Value(t);
            if ((uper && std::abs(uv.X() - prev.X()) > 1.0) || (vper && std::abs(uv.Y() - prev.Y()) > 1.0)) good = false;
            if (s->Value(uv.X(), uv.Y()).Distance(c->Value(t)) > tol) good = false;
            prev = uv;
        }
        if (good) return pc;
    }
    TColgp_Array1OfPnt2d pts(1, samples + 1);
    Handle(TColStd_HArray1OfReal) params = new TColStd_HArray1OfReal(1, samples + 1);
    Handle(TColgp_HArray1OfPnt2d) hpts = new TColgp_HArray1OfPnt2d(1, samples + 1);
    gp_Pnt2d prev;
    for (int i = 0; i <= samples; ++i) {
        const double t = first + (last - first) * i / samples;
        gp_Pnt2d uv = surface_parameters(s, c->Value(t));
        if (i > 0) {
            // Adds the whole number of periods that brings this sample closest to the previous
            // one. With a period of 6.283, a previous u of 6.2 and a new u of 0.1, the quotient
            // 0.97 rounds to 1 and u becomes 6.383. Without this the interpolation would run
            // backwards round the surface.
            if (uper) uv.SetX(uv.X() + std::nearbyint((prev.X() - uv.X()) / s->UPeriod()) * s->UPeriod());
            if (vper) uv.SetY(uv.Y() + std::nearbyint((prev.Y() - uv.Y()) / s->VPeriod()) * s->VPeriod());
        }
        prev = uv;
        hpts->SetValue(i + 1, uv);
        params->SetValue(i + 1, t);
    }
    // The parameters given are those of the 3-D curve, which keeps both curves in step. The
    // interpolation is not periodic even for a closed chain, because a chain that goes round the
    // surface ends one period away from where it began.
    Geom2dAPI_Interpolate interp(hpts, params, Standard_False, 1e-12);
    interp.Perform();
    if (!interp.IsDone()) return {};
    return Handle(Geom2d_Curve)(interp.Curve());
}

}  // namespace

// What survives from one build to the next. Entries hold curves as first computed, before any
// split: split_piece gives the chain new handles and leaves the entry's own in place. Chains
// forced straight are neither looked up nor stored here.
struct ChainCurveCache::Impl {
    struct Entry {
        EdgeCurve curve;
        Handle(Geom2d_Curve) pc_left, pc_right;
    };
    std::unordered_map<std::string, Entry> entries;
    std::set<std::pair<int, int>> straight;  // mesh edges (lower vertex first) built straight
};

ChainCurveCache::ChainCurveCache() : impl(std::make_unique<Impl>()) {}
ChainCurveCache::~ChainCurveCache() = default;

// The pair is ordered, so (7, 3) and (3, 7) name the same edge. The result is true only when the
// edge was not yet in the set; false tells the caller that asking again changes nothing. It takes
// effect in the next make_curves, and only for chains of exactly two vertices.
bool ChainCurveCache::force_straight(int v, int w) {
    return impl->straight.insert(std::minmax(v, w)).second;
}

namespace {

class Builder {
public:
    Builder(const Mesh& mesh, const RegionTopology& topo, const Segmentation& seg, double scale,
            ChainCurveCache* cache)
        : mesh_(mesh), topo_(topo), seg_(seg), scale_(scale), cache_(cache) {}

    ExactShells run();

private:
    const Mesh& mesh_;
    const RegionTopology& topo_;
    const Segmentation& seg_;
    double scale_;
    ChainCurveCache* cache_;
    std::vector<FaceGeom> faces_;
    std::vector<Vtx> verts_;
    std::vector<ChainGeom> chains_;
    // Failure is kept per region although surfaces are built per face, so one bad face condemns
    // all faces of its region.
    std::vector<char> failed_;  // per region
    std::vector<const char*> reason_;  // per region, the first reason it failed
    BRep_Builder bb_;

    void fail_face(int f, const char* why) {
        const int r = topo_.faces[f].region;
        if (!failed_[r]) reason_[r] = why;
        failed_[r] = 1;
    }
    // A chain without a curve: its curved faces are to blame where only one
    // side is curved, else both; between two planes (two corners drawn onto
    // one point by the curved surfaces they touch), the curved faces at its
    // corners, or the planes themselves when there are none.
    void fail_chain(int c, const char* why) {
        const RegionTopology::Chain& ch = topo_.chains[c];
        const bool cl = curved(faces_[ch.left].fs.kind), cr = curved(faces_[ch.right].fs.kind);
        if (!cl && !cr) {
            bool blamed = false;
            for (int corner : {ch.start, ch.end})
                for (int f : topo_.corners[corner].faces)
                    if (curved(faces_[f].fs.kind)) {
                        fail_face(f, why);
                        blamed = true;
                    }
            if (blamed) return;
        }
        // The two conditions together cover three cases: only the left side curved charges the
        // left, only the right side curved charges the right, and equal sides, both curved or both
        // flat, charge both. Two flat sides get here only when no curved face was found at the
        // corners.
        if (cl || !cr) fail_face(ch.left, why);
        if (cr || !cl) fail_face(ch.right, why);
    }
    Vec3 vertex_pos(int v) const { return mesh_.vertices[v]; }

    void make_surfaces();
    void place_corners();
    void make_curves();
    const Handle(Geom2d_Curve)& pcurve(int chain, int face) const {
        return topo_.chains[chain].left == face ? chains_[chain].pc_left : chains_[chain].pc_right;
    }
    std::vector<Step> steps_of(int face, const RegionTopology::Loop& loop) const;
    gp_Pnt2d step_uv(int face, const Step& s, bool at_end) const;
    double piece_param(const Step& s, bool at_end) const {
        const Piece& p = chains_[s.chain].pieces[s.piece];
        return (s.rev != at_end) ? p.last : p.first;
    }
    int step_vertex(const Step& s, bool at_end) const {
        const Piece& p = chains_[s.chain].pieces[s.piece];
        return (s.rev != at_end) ? p.end : p.start;
    }
    gp_Vec2d period_shift(int face, const gp_Pnt2d& from, const gp_Pnt2d& to) const;
    // Shifts per step so that the loop runs continuously from the first
    // step's shift `first`; returns false when consecutive steps do not meet.
    bool unwrap(int face, const std::vector<Step>& steps, const gp_Vec2d& first, std::vector<gp_Vec2d>& shifts,
                gp_Vec2d& delta) const;
    bool split_at(int face, const std::vector<Step>& steps, const std::vector<gp_Vec2d>& shifts, int dim, double u,
                    int& vertex);
    int split_piece(int chain, int piece, double t);
    struct SeamPlan {
        int a = -1, b = -1;  // the two wrapping loops (b = -1: the seam runs from loop a to the pole)
        int dim = 0;         // the parameter they wrap in (0: u; 1: v, round a torus' tube)
        double us = 0.0;     // the seam's value of it
        double pole_v = 0.0;  // b = -1: the v of the pole (a sphere's, or a cone's apex)
        int P = -1, Q = -1;  // its vertices on loops a and b (Q: the pole's)
    };
    std::vector<SeamPlan> seams_;
    std::vector<char> pinned_;  // per chain: its vertices are seam ends, they stay where they are
    struct SeamEdge {
        TopoDS_Edge edge;
        int low = -1, high = -1;  // its vertices
    };
    std::vector<SeamEdge> seam_edges_;
    bool plan_face(int f);
    bool build_face(int f, TopoDS_Face& out);
    void finish_tolerances();
};

void Builder::make_surfaces() {
    const int nf = static_cast<int>(topo_.faces.size());
    faces_.resize(nf);
    // Centroids and area-weighted normal sums per face, over its triangles.
    std::vector<Vec3> centroid(nf, Vec3::Zero());
    std::vector<int> count(nf, 0);
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
        const Tri& tr = mesh_.faces[t];
        const int f = topo_.face_of_triangle[t];
        centroid[f] += (mesh_.vertices[tr[0]] + mesh_.vertices[tr[1]] + mesh_.vertices[tr[2]]) / 3.0;
        ++count[f];
    }
    // A sphere's poles go where its region spreads least: the direction,
    // across the region's own, of least spread of its points about the centre.
    // (`covered`: the same weighted by the triangles' areas, the spread of
    // the surface the region covers whatever its triangles' sizes.)
    std::vector<Eigen::Matrix3d> spread(nf, Eigen::Matrix3d::Zero()), covered(nf, Eigen::Matrix3d::Zero());
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
        const int f = topo_.face_of_triangle[t];
        const RegionTopology::Face& tf = topo_.faces[f];
        if (tf.triangle >= 0 || seg_.regions[tf.region].surface.kind != SurfaceKind::Sphere) continue;
        const Tri& tr = mesh_.faces[t];
        const Vec3 q = ((mesh_.vertices[tr[0]] + mesh_.vertices[tr[1]] + mesh_.vertices[tr[2]]) / 3.0 -
                        seg_.regions[tf.region].surface.origin).normalized();
        spread[f] += q * q.transpose();
        const Vec3 n =
            (mesh_.vertices[tr[1]] - mesh_.vertices[tr[0]]).cross(mesh_.vertices[tr[2]] - mesh_.vertices[tr[0]]);
        covered[f] += n.norm() * q * q.transpose();
    }
    // Both poles on the region's equator lie inside a region that covers
    // more than a hemisphere. Its poles then go on the axis of the least
    // spread of the surface it covers, which runs through its openings: a
    // zone between two rims (a ball bored through) holds neither pole and
    // becomes a band; a region with one rim (a ball on a stem) holds one,
    // where the seam from its rim ends, and the other lies in its opening.
    // Which of the four directions the region holds: the rays from the
    // centre through its triangles.
    std::vector<Vec3> pole(nf, Vec3::Zero()), axis(nf, Vec3::Zero());
    for (int f = 0; f < nf; ++f) {
        const RegionTopology::Face& tf = topo_.faces[f];
        if (tf.triangle >= 0 || seg_.regions[tf.region].surface.kind != SurfaceKind::Sphere) continue;
        const Vec3 d = (centroid[f] / std::max(count[f], 1) - seg_.regions[tf.region].surface.origin).normalized();
        const Eigen::Matrix3d proj = Eigen::Matrix3d::Identity() - d * d.transpose();
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(proj * spread[f] * proj + 1e3 * d * d.transpose());
        pole[f] = es.eigenvectors().col(0);
        axis[f] = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(covered[f]).eigenvectors().col(0);
    }
    std::vector<std::array<char, 4>> held(nf, {0, 0, 0, 0});  // +pole, -pole, +axis, -axis
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
        const int f = topo_.face_of_triangle[t];
        if (axis[f].isZero()) continue;
        const Vec3& c = seg_.regions[topo_.faces[f].region].surface.origin;
        const Tri& tr = mesh_.faces[t];
        const Vec3 a = mesh_.vertices[tr[0]] - c, b = mesh_.vertices[tr[1]] - c, e = mesh_.vertices[tr[2]] - c;
        const Vec3 rays[4] = {pole[f], -pole[f], axis[f], -axis[f]};
        for (int k = 0; k < 4; ++k) {
            const Vec3& w = rays[k];
            const double s0 = w.dot(a.cross(b)), s1 = w.dot(b.cross(e)), s2 = w.dot(e.cross(a));
            const bool through = ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) &&
                                 (s0 != 0 || s1 != 0 || s2 != 0);  // not a sliver seen edge-on
            if (through && w.dot(a + b + e) > 0.0) held[f][k] = 1;
        }
    }
    for (int f = 0; f < nf; ++f) {
        FaceGeom& g = faces_[f];
        const RegionTopology::Face& tf = topo_.faces[f];
        bool on_axis = false;  // the poles go on axis[f] as it stands
        if ((held[f][0] || held[f][1]) && !(held[f][2] && held[f][3])) {
            on_axis = true;
            pole[f] = held[f][3] ? Vec3(-axis[f]) : axis[f];  // a pole held is the north pole
            g.pole_v = held[f][2] || held[f][3] ? M_PI / 2.0 : 0.0;
        }
        if (tf.triangle >= 0) {
            const Tri& tr = mesh_.faces[tf.triangle];
            g.fs = triangle_surface(mesh_.vertices[tr[0]], mesh_.vertices[tr[1]], mesh_.vertices[tr[2]]);
        } else {
            g.fs = seg_.regions[tf.region].surface;
            g.fs.axis.normalize();
        }
        centroid[f] /= std::max(count[f], 1);
        g.tol = std::max(Precision::Confusion(), g.fs.max_residual);
        if (guarded([&] { g.surf = make_surface(g.fs, centroid[f], pole[f], on_axis); }) || g.surf.IsNull()) {
            g.ok = false;
            fail_face(f, "surface");
            continue;
        }
        g.uper = g.surf->IsUPeriodic();
        g.vper = g.surf->IsVPeriodic();
    }
    // Orientation: the mesh's normals against the surface's.
    std::vector<double> agree(nf, 0.0);
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
        const int f = topo_.face_of_triangle[t];
        if (!faces_[f].ok) continue;
        const Tri& tr = mesh_.faces[t];
        const Vec3 &a = mesh_.vertices[tr[0]], &b = mesh_.vertices[tr[1]], &c = mesh_.vertices[tr[2]];
        agree[f] += (b - a).cross(c - a).dot(surface_normal(faces_[f].fs, (a + b + c) / 3.0));
    }
    for (int f = 0; f < nf; ++f) {
        FaceGeom& g = faces_[f];
        if (!g.ok) continue;
        double sign = 1.0;  // the kernel surface's normal against surface_normal
        if (curved(g.fs.kind)) {
            const Vec3 p = closest_point(g.fs, centroid[f]);
            const auto failure = guarded([&] {
                GeomAPI_ProjectPointOnSurf proj(to_pnt(p), g.surf);
                double u = 0, v = 0;
                proj.LowerDistanceParameters(u, v);
                gp_Pnt q;
                gp_Vec du, dv;
                g.surf->D1(u, v, q, du, dv);
                const gp_Vec n = du.Crossed(dv);
                const Vec3 m = surface_normal(g.fs, p);
                sign = n.X() * m.x() + n.Y() * m.y() + n.Z() * m.z() < 0 ? -1.0 : 1.0;
            });
            if (failure) {
                g.ok = false;
                fail_face(f, "orientation");
                continue;
            }
        }
        g.reversed = agree[f] * sign < 0.0;
    }
}

// Finds each corner by projecting it onto its faces' surfaces in turn, over and over, until a full
// round moves it no further than rounding noise. Surfaces that meet at a flat angle converge
// slowly and may use up the 100 rounds; whatever distance remains becomes the vertex's tolerance.
void Builder::place_corners() {
    verts_.resize(topo_.corners.size());
    for (std::size_t c = 0; c < topo_.corners.size(); ++c) {
        const RegionTopology::Corner& corner = topo_.corners[c];
        Vec3 p = vertex_pos(corner.vertex);
        for (int iter = 0; iter < 100; ++iter) {
            const Vec3 before = p;
            for (int f : corner.faces)
                if (faces_[f].ok) p = closest_point(faces_[f].fs, p);
            if ((p - before).norm() <= 1e-15 * scale_) break;
        }
        double tol = 0.0;
        for (int f : corner.faces)
            if (faces_[f].ok) tol = std::max(tol, std::abs(surface_distance(faces_[f].fs, p)));
        verts_[c].p = p;
        verts_[c].tol = tol;
    }
}

// The key of a chain in the cache: its two faces' surfaces, its vertices
// and its corners' positions (which depend on all the faces at a corner).
std::string chain_key(const RegionTopology& topo, int c, const Vec3& start, const Vec3& end) {
    // The key is the raw bytes, so positions must agree to the last bit to match. Surfaces enter
    // by region and triangle index and not by their numbers, so a cache can be reused only while
    // an index keeps its surface. The vertex list, the only part of variable length, comes last,
    // so two different chains cannot run together into one key.
    const RegionTopology::Chain& ch = topo.chains[c];
    std::string key;
    const auto put = [&key](const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); };
    for (int f : {ch.left, ch.right}) {
        const int ids[2] = {topo.faces[f].region, topo.faces[f].triangle};
        put(ids, sizeof ids);
    }
    put(start.data(), 3 * sizeof(double));
    put(end.data(), 3 * sizeof(double));
    put(ch.vertices.data(), ch.vertices.size() * sizeof(int));
    return key;
}

// Below this many chains to compute, the curves are computed on the calling
// thread alone.
constexpr std::size_t PARALLEL_CHAINS = 64;

// Gives each chain whose two faces are sound a curve, its two curves on the surfaces and one piece
// spanning the whole range. Corners must be placed first, because their positions are the curve's
// ends and part of the cache key.
void Builder::make_curves() {
    chains_.resize(topo_.chains.size());
    // The cache first; the chains it does not hold are computed side by side
    // (each from its two surfaces and its own vertices alone), then their
    // failures are blamed and the new curves kept, in chain order.
    std::vector<int> todo;
    std::vector<std::string> keys(topo_.chains.size());
    std::vector<char> forced(topo_.chains.size(), 0);
    for (std::size_t c = 0; c < topo_.chains.size(); ++c) {
        const RegionTopology::Chain& ch = topo_.chains[c];
        // A chain next to a failed face stays without a curve. Nothing is charged for it here, as
        // the face's region already has been.
        if (!faces_[ch.left].ok || !faces_[ch.right].ok) continue;
        ChainGeom& g = chains_[c];
        forced[c] = cache_ && ch.vertices.size() == 2 &&
                    cache_->impl->straight.count(std::minmax(ch.vertices[0], ch.vertices[1])) > 0;
        // A forced edge must not be looked up: the cache may still hold the curve computed for it
        // before it was forced.
        if (cache_ && !forced[c]) {
            keys[c] = chain_key(topo_, static_cast<int>(c), verts_[ch.start].p, verts_[ch.end].p);
            const auto hit = cache_->impl->entries.find(keys[c]);
            if (hit != cache_->impl->entries.end()) {
                g.curve = hit->second.curve;
                g.pc_left = hit->second.pc_left;
                g.pc_right = hit->second.pc_right;
                g.ok = true;
                g.pieces.push_back({g.curve.first, g.curve.last, ch.start, ch.end, {}});
                continue;
            }
        }
        todo.push_back(static_cast<int>(c));
    }
    // Each task writes only its own chain's slots here and in chains_, so tasks need no lock.
    // Charging a region touches shared vectors and is left to the loop after all tasks, which also
    // keeps the recorded first reason independent of thread timing.
    std::vector<const char*> failure(topo_.chains.size(), nullptr);
    const std::function<void(int)> compute = [&](int i) {
        const int c = todo[i];
        const RegionTopology::Chain& ch = topo_.chains[c];
        const FaceGeom &a = faces_[ch.left], &b = faces_[ch.right];
        ChainGeom& g = chains_[c];
        std::vector<Vec3> points;
        for (int v : ch.vertices) points.push_back(vertex_pos(v));
        // The fit's own error widens the limit. For a scale of 100 and residuals of 0.0001 and
        // 0.0002 it is the larger of 0.001 and 0.003, hence 0.003.
        const double accept = std::max(1e-5 * scale_, 10.0 * (a.fs.max_residual + b.fs.max_residual));
        g.curve = forced[c] ? straight_edge_curve(a.fs, b.fs, verts_[ch.start].p, verts_[ch.end].p)
                            : edge_curve(a.fs, a.surf, b.fs, b.surf, points, verts_[ch.start].p, verts_[ch.end].p,
                                         ch.closed, accept);
        // The straight line as a last resort: where it stays within 1e-4 of
        // the part's size of both surfaces, or spans one mesh edge (a facet's
        // side: its sag over the surface is bounded by the chords a mesher
        // leaves, and the facet is no exact surface anyway).
        const double line_limit = std::max(1e-4 * scale_, points.size() == 2 ? 0.1 * (points[1] - points[0]).norm() : 0.0);
        // Only straight lines taken as a last resort or by force are held to the limit. For a
        // scale of 100 and a single mesh edge 0.5 long, the limit is the larger of 0.01 and 0.05,
        // so the line may stray 0.05 from a surface.
        if (g.curve.curve.IsNull() ||
            ((g.curve.straight_fallback || forced[c]) && g.curve.surface_deviation > line_limit)) {
            failure[c] = "curve";
            return;
        }
        const int samples = std::max<int>(32, 4 * static_cast<int>(points.size()));
        // The curve on a surface cannot match the 3-D curve better than that curve matches the
        // surface, so its measured deviation and both faces' tolerances are allowed on top of a
        // small floor.
        const double pc_tol = std::max(1e-7 * scale_, 4.0 * g.curve.surface_deviation + a.tol + b.tol);
        const auto failed = guarded([&] {
            g.pc_left = curve_on_surface(g.curve.curve, g.curve.first, g.curve.last, a.surf, samples, pc_tol);
            g.pc_right = curve_on_surface(g.curve.curve, g.curve.first, g.curve.last, b.surf, samples, pc_tol);
        });
        if (failed || g.pc_left.IsNull() || g.pc_right.IsNull()) failure[c] = "pcurve";
    };
    if (todo.size() >= PARALLEL_CHAINS) {
        BatchRunner runner;
        runner.run(static_cast<int>(todo.size()), compute);
    } else {
        for (std::size_t i = 0; i < todo.size(); ++i) compute(static_cast<int>(i));
    }
    // Runs on the calling thread in chain order, after every task has finished. From here on, ok
    // means that the curve, both surface curves and one piece exist.
    for (int c : todo) {
        if (failure[c]) {
            fail_chain(c, failure[c]);
            continue;
        }
        ChainGeom& g = chains_[c];
        const RegionTopology::Chain& ch = topo_.chains[c];
        g.ok = true;
        g.pieces.push_back({g.curve.first, g.curve.last, ch.start, ch.end, {}});
        if (cache_ && !forced[c])
            cache_->impl->entries.emplace(std::move(keys[c]), ChainCurveCache::Impl::Entry{g.curve, g.pc_left, g.pc_right});
    }
}

// A chain travelled backwards yields its pieces last to first. For a reversed face the whole list
// is turned round and each flag flipped, so A, B becomes B backwards, A backwards. The result
// reflects the pieces as they are now, so a list made before a split is out of date.
std::vector<Step> Builder::steps_of(int face, const RegionTopology::Loop& loop) const {
    // In the orientation of the face's surface: the mesh's loop, or the
    // mesh's loop backwards where the face is reversed.
    std::vector<Step> steps;
    for (const auto& [c, rev] : loop.chains) {
        const int n = static_cast<int>(chains_[c].pieces.size());
        if (!rev)
            for (int i = 0; i < n; ++i) steps.push_back({c, i, false});
        else
            for (int i = n - 1; i >= 0; --i) steps.push_back({c, i, true});
    }
    if (faces_[face].reversed) {
        std::reverse(steps.begin(), steps.end());
        for (Step& s : steps) s.rev = !s.rev;
    }
    return steps;
}

gp_Pnt2d Builder::step_uv(int face, const Step& s, bool at_end) const {
    return pcurve(s.chain, face)->Value(piece_param(s, at_end));
}

// Gives the whole periods to add to from so that it lands within half a period of to. With a
// period of 6.283, from 0.2 and to 6.2 give a shift of 6.283, which puts the point at 6.483, only
// 0.283 away. A direction without a period gets no shift.
gp_Vec2d Builder::period_shift(int face, const gp_Pnt2d& from, const gp_Pnt2d& to) const {
    const FaceGeom& g = faces_[face];
    double du = 0, dv = 0;
    if (g.uper) {
        const double T = g.surf->UPeriod();
        du = std::nearbyint((to.X() - from.X()) / T) * T;
    }
    if (g.vper) {
        const double T = g.surf->VPeriod();
        dv = std::nearbyint((to.Y() - from.Y()) / T) * T;
    }
    return gp_Vec2d(du, dv);
}

// Chains the steps end to start, adding whole periods to each so that it begins where the last one
// stopped. The shift given as first must itself be made of whole periods, or the points would
// leave the surface curve.
bool Builder::unwrap(int face, const std::vector<Step>& steps, const gp_Vec2d& first, std::vector<gp_Vec2d>& shifts,
                     gp_Vec2d& delta) const {
    shifts.assign(steps.size(), gp_Vec2d(0, 0));
    if (steps.empty()) return false;
    shifts[0] = first;
    gp_Pnt2d end = step_uv(face, steps[0], true).Translated(first);
    const gp_Pnt2d start = step_uv(face, steps[0], false).Translated(first);
    const bool periodic = faces_[face].uper || faces_[face].vper;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const gp_Pnt2d s = step_uv(face, steps[i], false);
        shifts[i] = period_shift(face, s, end);
        const gp_Pnt2d moved = s.Translated(shifts[i]);
        // The gap is measured in the surface's parameters after the periods are removed, so what
        // is left means the steps really do not join. Faces without a period skip the test.
        if (periodic && moved.Distance(end) > 0.1) return false;
        end = step_uv(face, steps[i], true).Translated(shifts[i]);
    }
    // The net travel of the loop tells its kind: about zero for a loop that closes on itself,
    // about plus or minus one period for a loop that goes round the surface.
    delta = gp_Vec2d(start, end);
    return !periodic || gp_Pnt2d(start.XY() + period_shift(face, start, end).XY()).Distance(end) <= 0.1;
}

// Cuts a piece at t and returns the index of the new vertex. Inserting a piece moves the later
// ones of that chain up by one, and verts_ may be reallocated, so steps, references to pieces and
// references to vertices taken earlier must not be used afterwards.
int Builder::split_piece(int chain, int piece, double t) {
    ChainGeom& g = chains_[chain];
    Piece p = g.pieces[piece];
    const Vec3 at = vec(g.curve.curve->Value(t));
    const int v = static_cast<int>(verts_.size());
    verts_.push_back({at, 0.0, {}});
    const bool whole_loop = g.pieces.size() == 1 && p.start == p.end && topo_.chains[chain].closed;
    // A range of [0, 6.283] cut at 2 becomes the single piece [2, 8.283] instead of two, so the
    // closed edge keeps one vertex. This relies on the curve being periodic, since it is evaluated
    // past its old end. The former vertex may be left in verts_ with no piece using it, and then
    // gets no kernel vertex.
    if (whole_loop && !pinned_[chain]) {
        // A closed edge nobody relies on yet: its one vertex moves to t, and
        // its curves on the faces are computed again for the new range.
        const double T = p.last - p.first;
        const RegionTopology::Chain& ch = topo_.chains[chain];
        const int samples = std::max<int>(32, 4 * static_cast<int>(ch.vertices.size()));
        const double pc_tol =
            std::max(1e-7 * scale_, 4.0 * g.curve.surface_deviation + faces_[ch.left].tol + faces_[ch.right].tol);
        g.pc_left = curve_on_surface(g.curve.curve, t, t + T, faces_[ch.left].surf, samples, pc_tol);
        g.pc_right = curve_on_surface(g.curve.curve, t, t + T, faces_[ch.right].surf, samples, pc_tol);
        if (g.pc_left.IsNull() || g.pc_right.IsNull()) throw std::runtime_error("curve on surface");
        g.pieces[0] = {t, t + T, v, v, {}};
        pinned_[chain] = 1;
        return v;
    }
    // The copy p supplies the old end, because the first assignment has already overwritten the
    // piece it came from.
    g.pieces[piece] = {p.first, t, p.start, v, {}};
    g.pieces.insert(g.pieces.begin() + piece + 1, Piece{t, p.last, v, p.end, {}});
    return v;
}

bool Builder::split_at(int face, const std::vector<Step>& steps, const std::vector<gp_Vec2d>& shifts, int dim,
                       double u, int& vertex) {
    const double T = dim == 0 ? faces_[face].surf->UPeriod() : faces_[face].surf->VPeriod();
    // A split closer than this to a vertex would leave a sliver of an edge,
    // shorter than the tolerances, that a reader computing the curves on the
    // surface anew puts on the wrong side of the seam: the vertex is taken.
    const auto snap = [&](int vertex) { return std::max(1e-7 * scale_, verts_[vertex].tol); };
    // An existing vertex at u first.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const gp_Pnt2d uv = step_uv(face, steps[i], false);
        const double su = coord(uv.XY(), dim) + coord(shifts[i].XY(), dim);
        const double d = su - u - std::nearbyint((su - u) / T) * T;
        const int v = step_vertex(steps[i], false);
        const gp_Pnt2d moved = with_coord(uv, dim, coord(uv.XY(), dim) - d);
        if (std::abs(d) <= 1e-9 ||
            faces_[face].surf->Value(uv.X(), uv.Y()).Distance(faces_[face].surf->Value(moved.X(), moved.Y())) <=
                snap(v)) {
            vertex = step_vertex(steps[i], false);
            pinned_[steps[i].chain] = 1;
            return true;
        }
    }
    constexpr int samples = 32;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const Piece& p = chains_[s.chain].pieces[s.piece];
        const Handle(Geom2d_Curve)& pc = pcurve(s.chain, face);
        const double su = coord(shifts[i].XY(), dim);
        auto g = [&](double t) { return coord(pc->Value(t).XY(), dim) + su - u; };
        double t_prev = p.first, g_prev = g(t_prev);
        for (int k = 1; k <= samples; ++k) {
            const double t = p.first + (p.last - p.first) * k / samples;
            const double gt = g(t);
            const double kp = std::floor(g_prev / T), kn = std::floor(gt / T);
            if (kp != kn) {
                const double level = std::max(kp, kn) * T;
                double lo = t_prev, hi = t;
                const bool rising = gt > g_prev;
                for (int it = 0; it < 80; ++it) {
                    const double mid = 0.5 * (lo + hi);
                    ((g(mid) < level) == rising ? lo : hi) = mid;
                }
                const double ts = 0.5 * (lo + hi);
                const double span = p.last - p.first;
                const Handle(Geom_Curve)& c3 = chains_[s.chain].curve.curve;
                const gp_Pnt at = c3->Value(ts);
                const bool near_first = ts - p.first <= 1e-9 * span || at.Distance(c3->Value(p.first)) <= snap(p.start);
                const bool near_last = p.last - ts <= 1e-9 * span || at.Distance(c3->Value(p.last)) <= snap(p.end);
                if (near_first || near_last) {
                    vertex = near_first ? p.start : p.end;
                    pinned_[s.chain] = 1;
                    return true;
                }
                vertex = split_piece(s.chain, s.piece, ts);
                return true;
            }
            t_prev = t;
            g_prev = gt;
        }
    }
    return false;
}

bool Builder::plan_face(int f) {
    const FaceGeom& g = faces_[f];
    const RegionTopology::Face& tf = topo_.faces[f];
    // A region without a rim is a body of one closed surface (a ball, a
    // ring): its face is the whole surface, bounded by its seams and poles.
    if (tf.loops.empty()) return g.fs.kind == SurfaceKind::Sphere || g.fs.kind == SurfaceKind::Torus;
    for (const auto& loop : tf.loops) {
        if (loop.chains.empty()) return false;
        for (const auto& cr : loop.chains)
            if (!chains_[cr.first].ok) return false;
    }
    if (!g.uper && !g.vper) return true;

    struct LoopState {
        std::vector<Step> steps;
        std::vector<gp_Vec2d> shifts;
        gp_Vec2d delta;
        int wraps = 0;
    };
    std::vector<LoopState> loops(tf.loops.size());
    // The loops wrap round the axis (in u) or, on a torus, round the tube
    // (in v: a bent tube between two ends), never both.
    std::vector<std::array<int, 2>> wraps(loops.size(), {0, 0});
    bool in_u = false, in_v = false;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        LoopState& L = loops[i];
        L.steps = steps_of(f, tf.loops[i]);
        if (!unwrap(f, L.steps, gp_Vec2d(0, 0), L.shifts, L.delta)) return false;
        if (g.uper) wraps[i][0] = static_cast<int>(std::nearbyint(L.delta.X() / g.surf->UPeriod()));
        if (g.vper) wraps[i][1] = static_cast<int>(std::nearbyint(L.delta.Y() / g.surf->VPeriod()));
        in_u = in_u || wraps[i][0] != 0;
        in_v = in_v || wraps[i][1] != 0;
    }
    if (in_u && in_v) return false;
    const int dim = in_v ? 1 : 0;
    const double uT = dim == 0 ? (g.uper ? g.surf->UPeriod() : 0.0) : g.surf->VPeriod();
    for (std::size_t i = 0; i < loops.size(); ++i) loops[i].wraps = wraps[i][dim];
    std::vector<int> wrapping;
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (loops[i].wraps != 0) wrapping.push_back(static_cast<int>(i));
    // A sphere holding a pole, or a cone holding its apex (a drill's point):
    // one loop goes round it once, and the seam runs from that loop to the
    // pole, where the surface's parameters meet in one point.
    const bool one_round = dim == 0 && wrapping.size() == 1 && std::abs(loops[wrapping[0]].wraps) == 1;
    double pole_v = g.pole_v;
    if (pole_v == 0.0 && one_round && g.fs.kind == SurfaceKind::Cone) {
        const Handle(Geom_ConicalSurface) cone = Handle(Geom_ConicalSurface)::DownCast(g.surf);
        if (cone.IsNull()) return false;
        pole_v = -cone->RefRadius() / std::sin(cone->SemiAngle());
    }
    const bool to_pole = pole_v != 0.0;
    if (to_pole && !one_round) return false;
    if (wrapping.empty()) return true;
    if (!to_pole && (wrapping.size() != 2 || loops[wrapping[0]].wraps + loops[wrapping[1]].wraps != 0 ||
                     std::abs(loops[wrapping[0]].wraps) != 1))
        return false;

    // The seam: at a value of that parameter (call it u) no other loop
    // reaches, through a vertex of each wrapping loop (split there when it
    // has none).
    std::vector<std::pair<double, double>> taken;  // u intervals, modulo the period
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].wraps != 0) continue;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t k = 0; k < loops[i].steps.size(); ++k) {
            const Step& s = loops[i].steps[k];
            const Piece& p = chains_[s.chain].pieces[s.piece];
            for (int j = 0; j <= 8; ++j) {
                const double u = coord(pcurve(s.chain, f)->Value(p.first + (p.last - p.first) * j / 8).XY(), dim) +
                                 coord(loops[i].shifts[k].XY(), dim);
                lo = std::min(lo, u);
                hi = std::max(hi, u);
            }
        }
        taken.push_back({lo, hi});
    }
    const LoopState& A = loops[wrapping[0]];
    double us = coord(step_uv(f, A.steps[0], false).XY(), dim) + coord(A.shifts[0].XY(), dim);
    const auto is_free = [&](double u) {
        for (const auto& [lo, hi] : taken) {
            const double base = u - std::floor((u - lo) / uT) * uT;  // u moved into [lo, lo + T)
            if (base <= hi + 1e-6) return false;
        }
        return true;
    };
    if (!is_free(us)) {
        bool found = false;
        for (int k = 1; k < 64 && !found; ++k) {
            const double u = us + uT * k / 64.0;
            if (is_free(u)) {
                us = u;
                found = true;
            }
        }
        if (!found) return false;
    }
    SeamPlan plan;
    plan.a = wrapping[0];
    plan.dim = dim;
    plan.us = us;
    if (!split_at(f, A.steps, A.shifts, dim, us, plan.P)) return false;
    if (to_pole) {
        plan.pole_v = pole_v;
        plan.Q = static_cast<int>(verts_.size());
        verts_.push_back({vec(g.surf->Value(us, pole_v)), g.tol, {}});
        seams_[f] = plan;
        return true;
    }
    plan.b = wrapping[1];
    // Splitting A may have split a chain B uses too: B's steps again.
    const std::vector<Step> b_steps = steps_of(f, tf.loops[plan.b]);
    std::vector<gp_Vec2d> b_shifts;
    gp_Vec2d b_delta;
    if (!unwrap(f, b_steps, gp_Vec2d(0, 0), b_shifts, b_delta)) return false;
    if (!split_at(f, b_steps, b_shifts, dim, us, plan.Q)) return false;
    seams_[f] = plan;
    return true;
}

bool Builder::build_face(int f, TopoDS_Face& out) {
    const FaceGeom& g = faces_[f];
    const RegionTopology::Face& tf = topo_.faces[f];
    struct LoopState {
        std::vector<Step> steps;
        std::vector<gp_Vec2d> shifts;
        gp_Vec2d delta;
    };
    std::vector<LoopState> loops(tf.loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) loops[i].steps = steps_of(f, tf.loops[i]);
    if (loops.empty()) {
        // The whole closed surface (plan_face).
        const BRepBuilderAPI_MakeFace whole(g.surf, Precision::Confusion());
        if (!whole.IsDone()) return false;
        out = whole.Face();
        bb_.UpdateFace(out, g.tol);
        if (g.reversed) out.Orientation(TopAbs_REVERSED);
        return true;
    }

    bb_.MakeFace(out, g.surf, g.tol);
    std::vector<std::pair<TopoDS_Edge, std::vector<Handle(Geom2d_Curve)>>> pcurves;  // set after the wires
    const auto add_steps = [&](TopoDS_Wire& w, const LoopState& L) {
        for (std::size_t i = 0; i < L.steps.size(); ++i) {
            const Step& s = L.steps[i];
            const TopoDS_Edge& e = chains_[s.chain].pieces[s.piece].edge;
            bb_.Add(w, s.rev ? TopoDS::Edge(e.Reversed()) : e);
            Handle(Geom2d_Curve) pc = pcurve(s.chain, f);
            if (L.shifts[i].Magnitude() > 0.0) pc = Handle(Geom2d_Curve)::DownCast(pc->Translated(L.shifts[i]));
            pcurves.push_back({e, {pc}});
        }
    };

    const SeamPlan& plan = seams_[f];
    gp_Pnt2d ref = step_uv(f, loops[0].steps[0], false);
    const auto start_at = [&](LoopState& L, int vertex) -> int {
        for (std::size_t i = 0; i < L.steps.size(); ++i)
            if (step_vertex(L.steps[i], false) == vertex) return static_cast<int>(i);
        return -1;
    };
    if (plan.a >= 0) {
        // In the parameter the loops wrap in (call it u; v the other), the
        // seam runs along the u iso-line from loop a's vertex P to Q: loop
        // b's vertex, or the pole. The wire: loop a, the seam up to Q at the
        // loop's end, loop b (or the pole's degenerate edge back to the
        // seam's start), and the seam down to P again.
        const bool to_pole = plan.b < 0;
        const int du = plan.dim, dv = 1 - plan.dim;
        LoopState& A = loops[plan.a];
        const int ia = start_at(A, plan.P);
        if (ia < 0) return false;
        std::rotate(A.steps.begin(), A.steps.begin() + ia, A.steps.end());
        const gp_Pnt2d a0 = step_uv(f, A.steps[0], false);
        if (!unwrap(f, A.steps, period_shift(f, a0, with_coord(a0, du, plan.us)), A.shifts, A.delta)) return false;
        const gp_Pnt2d a_end = step_uv(f, A.steps.back(), true).Translated(A.shifts.back());
        const double u_end = plan.us + coord(A.delta.XY(), du);
        const double vP = coord(a_end.XY(), dv);
        double vQ = plan.pole_v;
        if (to_pole) {
            Vtx& pole = verts_[plan.Q];
            if (pole.v.IsNull()) bb_.MakeVertex(pole.v, to_pnt(pole.p), std::max(pole.tol, Precision::Confusion()));
        } else {
            LoopState& B = loops[plan.b];
            const int ib = start_at(B, plan.Q);
            if (ib < 0) return false;
            std::rotate(B.steps.begin(), B.steps.begin() + ib, B.steps.end());
            const gp_Pnt2d b0 = step_uv(f, B.steps[0], false);
            if (!unwrap(f, B.steps, period_shift(f, b0, a_end), B.shifts, B.delta)) return false;
            vQ = coord(b0.Translated(B.shifts[0]).XY(), dv);
        }
        if (std::abs(vQ - vP) <= Precision::PConfusion()) return false;
        // The seam edge, along the iso-line, from the lower v to the higher.
        TopoDS_Edge seam;
        const bool p_low = vP < vQ;
        const int lowv = p_low ? plan.P : plan.Q, highv = p_low ? plan.Q : plan.P;
        bb_.MakeEdge(seam, du == 0 ? g.surf->UIso(plan.us) : g.surf->VIso(plan.us), g.tol);
        bb_.Add(seam, verts_[lowv].v.Oriented(TopAbs_FORWARD));
        bb_.Add(seam, verts_[highv].v.Oriented(TopAbs_REVERSED));
        bb_.Range(seam, std::min(vP, vQ), std::max(vP, vQ));
        seam_edges_.push_back({seam, lowv, highv});
        TopoDS_Edge at_pole;
        if (to_pole) {
            bb_.MakeEdge(at_pole);
            bb_.Add(at_pole, verts_[plan.Q].v.Oriented(TopAbs_FORWARD));
            bb_.Add(at_pole, verts_[plan.Q].v.Oriented(TopAbs_REVERSED));
            bb_.Degenerated(at_pole, Standard_True);
        }
        TopoDS_Wire w;
        bb_.MakeWire(w);
        add_steps(w, A);
        // P -> Q at u_end, Q -> P at us.
        bb_.Add(w, p_low ? seam : TopoDS::Edge(seam.Reversed()));
        if (to_pole)
            bb_.Add(w, at_pole);
        else
            add_steps(w, loops[plan.b]);
        bb_.Add(w, p_low ? TopoDS::Edge(seam.Reversed()) : seam);
        w.Closed(Standard_True);
        bb_.Add(out, w);
        const gp_Dir2d along = du == 0 ? gp_Dir2d(0.0, 1.0) : gp_Dir2d(1.0, 0.0);
        Handle(Geom2d_Curve) at_end = new Geom2d_Line(with_coord(gp_Pnt2d(0.0, 0.0), du, u_end), along);
        Handle(Geom2d_Curve) at_start = new Geom2d_Line(with_coord(gp_Pnt2d(0.0, 0.0), du, plan.us), along);
        // The first curve belongs to the edge used forward in the face.
        pcurves.push_back({seam, p_low ? std::vector<Handle(Geom2d_Curve)>{at_end, at_start}
                                       : std::vector<Handle(Geom2d_Curve)>{at_start, at_end}});
        if (to_pole) {
            // Along the pole from u_end back to the seam's start.
            const double back = plan.us < u_end ? -1.0 : 1.0;
            const Handle(Geom2d_Curve) line =
                new Geom2d_Line(with_coord(with_coord(gp_Pnt2d(0.0, 0.0), du, u_end), dv, vQ),
                                du == 0 ? gp_Dir2d(back, 0.0) : gp_Dir2d(0.0, back));
            bb_.UpdateEdge(at_pole, line, out, g.tol);
            bb_.Range(at_pole, 0.0, std::abs(coord(A.delta.XY(), du)));
            ref = a0.Translated(A.shifts[0]);
        } else {
            ref = with_coord(a0.Translated(A.shifts[0]), du, plan.us + 0.5 * coord(A.delta.XY(), du));
        }
    }
    // Other loops: moved next to the first loop (or the band's middle).
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (static_cast<int>(i) == plan.a || (plan.b >= 0 && static_cast<int>(i) == plan.b)) continue;
        LoopState& L = loops[i];
        const gp_Pnt2d s0 = step_uv(f, L.steps[0], false);
        if (!unwrap(f, L.steps, period_shift(f, s0, ref), L.shifts, L.delta)) return false;
        TopoDS_Wire w;
        bb_.MakeWire(w);
        add_steps(w, L);
        w.Closed(Standard_True);
        bb_.Add(out, w);
    }
    for (const auto& [e, pcs] : pcurves) {
        if (pcs.size() == 2)
            bb_.UpdateEdge(e, pcs[0], pcs[1], out, BRep_Tool::Tolerance(e));
        else
            bb_.UpdateEdge(e, pcs[0], out, BRep_Tool::Tolerance(e));
    }
    if (g.reversed) out.Orientation(TopAbs_REVERSED);
    return true;
}

ExactShells Builder::run() {
    ExactShells result;
    failed_.assign(seg_.regions.size(), 0);
    reason_.assign(seg_.regions.size(), nullptr);
    make_surfaces();
    place_corners();
    make_curves();
    // Appends to the result, so it must not be called again once it has found a failure; each
    // caller returns straight away when it does.
    const auto collect_failures = [&] {
        for (std::size_t r = 0; r < failed_.size(); ++r)
            if (failed_[r]) {
                result.failed_regions.push_back(static_cast<int>(r));
                result.failure_reasons.push_back(reason_[r]);
            }
        return !result.failed_regions.empty();
    };
    if (collect_failures()) return result;

    // Makes the kernel vertex on first use and keeps it, so all edges that end there share one
    // vertex.
    const auto make_vertex = [&](int v) {
        if (verts_[v].v.IsNull()) bb_.MakeVertex(verts_[v].v, to_pnt(verts_[v].p), std::max(verts_[v].tol, Precision::Confusion()));
    };
    const auto make_edges = [&] {
        for (std::size_t c = 0; c < chains_.size(); ++c) {
            ChainGeom& g = chains_[c];
            const RegionTopology::Chain& ch = topo_.chains[c];
            // An edge has to cover both of its faces' errors. The curve's deviation was only
            // sampled, so half as much again is allowed for peaks between the samples.
            const double tol = std::max({Precision::Confusion(), faces_[ch.left].tol, faces_[ch.right].tol,
                                         1.5 * g.curve.surface_deviation});
            for (Piece& p : g.pieces) {
                if (!p.edge.IsNull()) continue;
                make_vertex(p.start);
                make_vertex(p.end);
                bb_.MakeEdge(p.edge, g.curve.curve, tol);
                bb_.Add(p.edge, verts_[p.start].v.Oriented(TopAbs_FORWARD));
                bb_.Add(p.edge, verts_[p.end].v.Oriented(TopAbs_REVERSED));
                bb_.Range(p.edge, p.first, p.last);
            }
        }
    };
    // Every face's loops checked and the seams placed first (splitting
    // chains), then the edges of all pieces, then the faces.
    const int nf = static_cast<int>(topo_.faces.size());
    seams_.assign(nf, SeamPlan{});
    pinned_.assign(chains_.size(), 0);
    for (int f = 0; f < nf; ++f) {
        bool ok = false;
        // The kernel's own failure and a plan turned down are told apart in the reason given for
        // the region.
        if (guarded([&] { ok = plan_face(f); })) fail_face(f, "kernel");
        else if (!ok) fail_face(f, "loops");
    }
    if (collect_failures()) return result;
    make_edges();
    std::vector<TopoDS_Face> faces(nf);
    for (int f = 0; f < nf; ++f) {
        bool ok = false;
        if (guarded([&] { ok = build_face(f, faces[f]); })) fail_face(f, "kernel");
        else if (!ok) fail_face(f, "face");
    }
    if (collect_failures()) return result;
    // Must come before the loop that takes the maximum below, since it can still widen edges.
    finish_tolerances();

    std::vector<TopoDS_Shell> shells(topo_.body_count);
    for (auto& s : shells) bb_.MakeShell(s);
    for (int f = 0; f < nf; ++f) bb_.Add(shells[topo_.faces[f].body], faces[f]);
    for (auto& s : shells) {
        s.Closed(Standard_True);
        result.shells.push_back(s);
    }
    result.faces = std::move(faces);
    // Takes only the edges along chains into account; the seam edges do not enter this figure.
    for (const ChainGeom& g : chains_)
        for (const Piece& p : g.pieces)
            result.max_edge_tolerance = std::max(result.max_edge_tolerance, BRep_Tool::Tolerance(p.edge));
    return result;
}

// Widens tolerances until each edge covers the gap between its curves and each vertex covers the
// ends of its edges. Edges go first, because a vertex must be at least as tolerant as the edges
// that meet in it.
void Builder::finish_tolerances() {
    ShapeAnalysis_Edge sae;
    std::vector<double> vtol(verts_.size(), 0.0);
    for (std::size_t v = 0; v < verts_.size(); ++v) vtol[v] = verts_[v].tol;
    for (std::size_t c = 0; c < chains_.size(); ++c) {
        ChainGeom& g = chains_[c];
        for (Piece& p : g.pieces) {
            double dev = 0.0;
            if (sae.CheckSameParameter(p.edge, dev) || dev > BRep_Tool::Tolerance(p.edge))
                bb_.UpdateEdge(p.edge, std::max(BRep_Tool::Tolerance(p.edge), 1.05 * dev));
            const double etol = BRep_Tool::Tolerance(p.edge);
            for (const auto& [v, t] : {std::pair<int, double>{p.start, p.first}, {p.end, p.last}}) {
                const gp_Pnt at = g.curve.curve->Value(t);
                double d = at.Distance(to_pnt(verts_[v].p));
                const RegionTopology::Chain& ch = topo_.chains[c];
                for (const auto& [pc, face] : {std::pair{g.pc_left, ch.left}, {g.pc_right, ch.right}}) {
                    // The curve is used without a period shift here, which makes no difference:
                    // whole periods lead to the same point of the surface.
                    const gp_Pnt2d uv = pc->Value(t);
                    d = std::max(d, faces_[face].surf->Value(uv.X(), uv.Y()).Distance(to_pnt(verts_[v].p)));
                }
                // Takes the worst over all edges at the vertex. With an edge tolerance of 0.002
                // and an end 0.003 away, the vertex gets 0.003, and a final margin of five per
                // cent makes it 0.00315.
                vtol[v] = std::max({vtol[v], etol, d});
            }
        }
    }
    for (const SeamEdge& s : seam_edges_) {
        double dev = 0.0;
        if (sae.CheckSameParameter(s.edge, dev) || dev > BRep_Tool::Tolerance(s.edge))
            bb_.UpdateEdge(s.edge, std::max(BRep_Tool::Tolerance(s.edge), 1.05 * dev));
        for (int v : {s.low, s.high}) vtol[v] = std::max(vtol[v], BRep_Tool::Tolerance(s.edge));
    }
    // Vertices that no edge uses have no kernel vertex and are passed over.
    for (std::size_t v = 0; v < verts_.size(); ++v)
        if (!verts_[v].v.IsNull()) bb_.UpdateVertex(verts_[v].v, std::max(1.05 * vtol[v], Precision::Confusion()));
}

}  // namespace

ExactShells build_exact_shells(const Mesh& mesh, const RegionTopology& topo, const Segmentation& seg, double scale,
                               ChainCurveCache* cache) {
    return Builder(mesh, topo, seg, scale, cache).run();
}

}  // namespace corvane
