/*
 * Stateless helpers that read OpenCASCADE shapes into plain vectors and build or repair the pieces
 * for hole reconstruction. The walkers collect sub-shapes in explorer order, the point helpers
 * turn vertices into coordinates, and the fitting and axis helpers work on those coordinates
 * alone. _cylinder_parts supplies the replacement wall, while _shape_volume feeds the volume test
 * with which _rescue_valid judges its repaired candidates.
 */
#include "core/features/toolkit.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <ShapeFix_Shape.hxx>
#include <ShapeFix_Solid.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Ax2.hxx>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {

Vec3 _np_dir(const gp_Dir& d) { return Vec3(d.X(), d.Y(), d.Z()); }

Vec3 _np_pnt(const gp_Pnt& p) { return Vec3(p.X(), p.Y(), p.Z()); }

std::vector<TopoDS_Face> iter_faces(const TopoDS_Shape& shape) {
    std::vector<TopoDS_Face> out;
    // The explorer does not filter repeats: a face reached by two paths is listed twice, and each
    // occurrence takes an index of its own.
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) out.push_back(TopoDS::Face(ex.Current()));
    return out;
}

std::vector<TopoDS_Wire> iter_wires(const TopoDS_Face& face) {
    std::vector<TopoDS_Wire> out;
    for (TopExp_Explorer ex(face, TopAbs_WIRE); ex.More(); ex.Next()) out.push_back(TopoDS::Wire(ex.Current()));
    return out;
}

std::vector<TopoDS_Shape> _explore_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    std::vector<TopoDS_Shape> out;
    for (TopExp_Explorer ex(shape, kind); ex.More(); ex.Next()) out.push_back(ex.Current());
    return out;
}

std::vector<TopoDS_Edge> _ordered_wire_edges(const TopoDS_Wire& wire) {
    std::vector<TopoDS_Edge> out;
    for (BRepTools_WireExplorer wex(wire); wex.More(); wex.Next()) out.push_back(wex.Current());
    // The wire explorer follows connected edges and may yield nothing; only then does the plain
    // explorer step in, whose order need not follow the loop.
    if (!out.empty()) return out;
    for (const TopoDS_Shape& e : _explore_kind(wire, TopAbs_EDGE)) out.push_back(TopoDS::Edge(e));
    return out;
}

std::pair<Vec3, Vec3> _edge_endpoints(const TopoDS_Edge& edge) {
    bool any = false;
    Vec3 first = Vec3::Zero();
    Vec3 last = Vec3::Zero();
    for (TopExp_Explorer ex(edge, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = _np_pnt(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        // With a single vertex, first and last both end up on it.
        if (!any) first = p;
        last = p;
        any = true;
    }
    return {first, last};
}

Points3 _wire_points(const TopoDS_Wire& wire) {
    Points3 kept;
    for (TopExp_Explorer ex(wire, TopAbs_VERTEX); ex.More(); ex.Next()) {
        const Vec3 p = _np_pnt(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())));
        // Neighbouring edges each bring their shared vertex, so a square visited as A B B C C D D
        // A is reduced to A B C D A here.
        if (kept.empty() || (p - kept.back()).norm() > 1e-9) kept.push_back(p);
    }
    // Removes the closing A of A B C D A. The size test keeps a two-point result from shrinking to
    // one.
    if (kept.size() > 2 && (kept.back() - kept.front()).norm() < 1e-9) kept.pop_back();
    return kept;
}

std::optional<FaceInfo> _face_info(const TopoDS_Face& face) {
    BRepAdaptor_Surface surf(face);
    if (surf.GetType() != GeomAbs_Plane) return std::nullopt;
    FaceInfo info{surf.Plane(), Vec3::Zero()};
    info.n_eff = _np_dir(info.plane.Axis().Direction());
    // The plane knows nothing of the face's orientation, so a reversed face needs its normal
    // flipped to point out of the material.
    if (face.Orientation() == TopAbs_REVERSED) info.n_eff = -info.n_eff;
    return info;
}

CircleFit _fit_circle(const Points2& pts2d) {
    CircleFit fit;
    const Eigen::Index n = static_cast<Eigen::Index>(pts2d.size());
    if (n == 0) {
        // An infinite deviation makes the fit fail any finite limit, so callers need no separate
        // test for an empty set.
        fit.deviation = std::numeric_limits<double>::infinity();
        return fit;
    }
    // x^2 + y^2 + D x + E y + F = 0 in the least-squares sense.
    Eigen::MatrixXd a(n, 3);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vec2& p = pts2d[static_cast<std::size_t>(i)];
        a(i, 0) = p.x();
        a(i, 1) = p.y();
        a(i, 2) = 1.0;
        b(i) = -(p.x() * p.x() + p.y() * p.y());
    }
    // Complete orthogonal decomposition: the minimum-norm solution when the
    // points do not determine a circle.
    const Eigen::Vector3d sol = a.completeOrthogonalDecomposition().solve(b);
    // Completing the squares gives the centre (-D/2, -E/2) and r^2 = |centre|^2 - F. For x^2 + y^2
    // - 4x + 3 = 0 this is centre (2, 0) and r^2 = 4 - 3 = 1.
    fit.center = Vec2(-sol(0) / 2.0, -sol(1) / 2.0);
    const double r2 = fit.center.squaredNorm() - sol(2);
    // Written as a negated comparison so that a NaN from bad input is rejected along with zero and
    // negative values.
    if (!(r2 > 0.0)) {
        fit.radius = 0.0;
        fit.deviation = std::numeric_limits<double>::infinity();
        return fit;
    }
    fit.radius = std::sqrt(r2);
    double dev = 0.0;
    // The worst point counts, not the average, so one stray vertex is enough to raise the
    // deviation.
    for (const Vec2& p : pts2d) dev = std::max(dev, std::abs((p - fit.center).norm() - fit.radius));
    fit.deviation = dev;
    return fit;
}

RadialAxial _radial_axis(const Points3& pts, const Vec3& c0, const Vec3& d0) {
    RadialAxial out;
    out.radial.reserve(pts.size());
    out.axial.reserve(pts.size());
    for (const Vec3& p : pts) {
        const Vec3 rel = p - c0;
        const double ax = rel.dot(d0);
        out.axial.push_back(ax);
        // Subtracting the axial part leaves the perpendicular offset, which holds only for a unit
        // d0. About the z axis, (3, 4, 7) gives axial 7 and radial 5.
        out.radial.push_back((rel - ax * d0).norm());
    }
    return out;
}

CylinderParts _cylinder_parts(const Vec3& base, const Vec3& direction, double radius, double height) {
    // gp_Dir normalises the direction, so its length does not stretch the cylinder, but a zero
    // vector makes the kernel raise an error.
    const gp_Ax2 ax(gp_Pnt(base.x(), base.y(), base.z()), gp_Dir(direction.x(), direction.y(), direction.z()));
    BRepPrimAPI_MakeCylinder maker(ax, radius, height);
    const TopoDS_Shape solid = maker.Shape();

    CylinderParts parts;
    bool found = false;
    for (TopExp_Explorer ex(solid, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face f = TopoDS::Face(ex.Current());
        if (BRepAdaptor_Surface(f).GetType() == GeomAbs_Cylinder) {
            parts.lateral = f;
            found = true;
        }
    }
    if (!found) throw std::runtime_error("原语圆柱缺少侧面");

    // Circles are taken from the lateral face and not from the caps, so a wire built on them
    // shares its edges with the wall. The straight seam edge is skipped by the curve type test.
    for (TopExp_Explorer ex(parts.lateral, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge e = TopoDS::Edge(ex.Current());
        if (BRepAdaptor_Curve(e).GetType() == GeomAbs_Circle) parts.circles.push_back(e);
    }
    if (parts.circles.size() < 2) throw std::runtime_error("圆柱侧面圆边不足");
    return parts;
}

double _shape_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

bool _is_valid_shape(const TopoDS_Shape& shape) {
    try {
        return BRepCheck_Analyzer(shape).IsValid();
    } catch (const Standard_Failure&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

TopoDS_Shape _rescue_valid(const TopoDS_Shape& shape, double tol, double base_vol,
                           const std::function<bool(const TopoDS_Shape&)>& is_valid) {
    // The floor of 1.0 governs small solids: a volume of 50 would allow only 0.4 and gets 1.0,
    // while a volume of 1000 allows 8.
    const double allowance = std::max(0.008 * std::abs(base_vol), 1.0);
    // A candidate qualifies when it is valid and its volume lies within the
    // allowance; the volume is the cheaper test and goes first.
    auto qualifies = [&](const TopoDS_Shape& cand) {
        try {
            // Volumes are compared with their sign, so an inside-out candidate of -1000 fails
            // against a base of 1000.
            if (std::abs(_shape_volume(cand) - base_vol) > allowance) return false;
            return is_valid ? is_valid(cand) : BRepCheck_Analyzer(cand).IsValid();
        } catch (const Standard_Failure&) {
            return false;
        } catch (const std::exception&) {
            return false;
        }
    };

    // 1. Healing of the whole shape. Candidates are judged in the order they
    // are gathered, so a qualifying one ends the search at once.
    try {
        ShapeFix_Shape fixer;
        fixer.Init(shape);
        // The precision never falls below 0.05: tol = 0.001 gives 0.05, tol = 0.02 gives 0.08.
        fixer.SetPrecision(std::max(4.0 * tol, 0.05));
        fixer.Perform();
        const TopoDS_Shape healed = fixer.Shape();
        // An error in this step is swallowed, so the search still goes on to the shells.
        if (!healed.IsNull() && qualifies(healed)) return healed;
    } catch (const Standard_Failure&) {
    } catch (const std::exception&) {
    }

    // 2. One solid per shell; an error ends this step.
    try {
        // Each shell is judged alone against the whole base volume, so this step succeeds only
        // when a single shell accounts for nearly all of it.
        for (TopExp_Explorer ex(shape, TopAbs_SHELL); ex.More(); ex.Next()) {
            const TopoDS_Solid solid = BRepBuilderAPI_MakeSolid(TopoDS::Shell(ex.Current())).Solid();
            ShapeFix_Solid sfs;
            sfs.Init(solid);
            sfs.Perform();
            const TopoDS_Shape fixed = sfs.Solid();
            if (!fixed.IsNull() && qualifies(fixed)) return fixed;
        }
    } catch (const Standard_Failure&) {
    } catch (const std::exception&) {
    }
    // The null shape means that no candidate qualified; callers must test IsNull before using the
    // result.
    return TopoDS_Shape();
}

}  // namespace corvane
