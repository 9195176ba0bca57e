#include "core/brep/shape_volume.h"

#include "core/side_task.h"
#include "core/usable_cores.h"

#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Hyperbola.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_Parabola.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_Surface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec.hxx>
#include <gp_Vec2d.hxx>

#include <algorithm>
#include <list>
#include <cmath>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// The integral of u v' - v u' along `curve` over [t0, t1], by Gauss-Legendre
// on 16 points.
double swept_by_gauss(const Handle(Geom2d_Curve)& curve, double t0, double t1) {
    static const double node[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                                   0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                                   0.9445750230732326, 0.9894009349916499};
    static const double weight[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                                     0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                                     0.0622535239386479, 0.0271524594117541};
    const double mid = 0.5 * (t0 + t1), half = 0.5 * (t1 - t0);
    double s = 0.0;
    for (int i = 0; i < 8; ++i)
        for (const double sign : {-1.0, 1.0}) {
            gp_Pnt2d p;
            gp_Vec2d d;
            curve->D1(mid + sign * half * node[i], p, d);
            s += weight[i] * half * (p.X() * d.Y() - p.Y() * d.X());
        }
    return s;
}

// Twice the signed area an edge sweeps about the origin of its face's
// (u, v) plane, as oriented: the integral of u v' - v u' along its curve on
// the face (a trimmed curve as its basis curve). A line in closed form; an arc of a circle or ellipse by
// Gauss-Legendre on 16 points (within rounding on such smooth curves); a
// hyperbola or parabola the same way on pieces at most one parameter unit
// long; a non-periodic B-spline the same way on each of its knot spans (exact
// for polynomial spans up to degree 16, within rounding for rational ones).
// False for other curves and an edge without a curve on the face.
bool add_swept_area(const TopoDS_Edge& edge, const TopoDS_Face& face, double& twice_area) {
    double t0 = 0.0, t1 = 0.0;
    Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, t0, t1);
    if (curve.IsNull()) return false;
    // A trimmed curve keeps its basis curve's parameters.
    while (curve->DynamicType() == STANDARD_TYPE(Geom2d_TrimmedCurve))
        curve = Handle(Geom2d_TrimmedCurve)::DownCast(curve)->BasisCurve();
    const Handle(Standard_Type)& type = curve->DynamicType();
    double s = 0.0;
    if (type == STANDARD_TYPE(Geom2d_Line)) {
        const gp_Pnt2d a = curve->Value(t0), b = curve->Value(t1);
        s = a.X() * b.Y() - b.X() * a.Y();
    } else if (type == STANDARD_TYPE(Geom2d_Circle) || type == STANDARD_TYPE(Geom2d_Ellipse)) {
        s = swept_by_gauss(curve, t0, t1);
    } else if (type == STANDARD_TYPE(Geom2d_Hyperbola) || type == STANDARD_TYPE(Geom2d_Parabola)) {
        if (!(t1 > t0) || !std::isfinite(t1 - t0)) return false;
        const int pieces = static_cast<int>(std::min(1024.0, std::ceil(t1 - t0)));
        for (int k = 0; k < pieces; ++k)
            s += swept_by_gauss(curve, t0 + (t1 - t0) * k / pieces, t0 + (t1 - t0) * (k + 1) / pieces);
    } else if (type == STANDARD_TYPE(Geom2d_BSplineCurve)) {
        const Handle(Geom2d_BSplineCurve) spline = Handle(Geom2d_BSplineCurve)::DownCast(curve);
        if (spline->IsPeriodic() || spline->Degree() > 16 || !(t1 >= t0) || t0 < spline->FirstParameter() ||
            t1 > spline->LastParameter())
            return false;
        double from = t0;
        for (int i = spline->FirstUKnotIndex() + 1; i <= spline->LastUKnotIndex() && from < t1; ++i) {
            const double to = std::min(t1, spline->Knot(i));
            if (to > from) s += swept_by_gauss(curve, from, to);
            from = std::max(from, to);
        }
    } else {
        return false;
    }
    twice_area += edge.Orientation() == TopAbs_REVERSED ? -s : s;
    return true;
}

// The signed volume of the cone from `apex` over a plane face: a third of
// the plane's offset from the apex times the face's signed area, the area
// taken in the plane's own (u, v) coordinates from the edges' curves on the
// face, as the kernel's integration takes it. Returns false (adding nothing)
// for a face on any other surface or with an edge add_swept_area refuses.
bool add_plane_volume(const TopoDS_Face& face, const gp_Vec& apex, double& volume) {
    TopLoc_Location where;
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face, where);
    if (surface.IsNull() || surface->DynamicType() != STANDARD_TYPE(Geom_Plane)) return false;
    double twice_area = 0.0;
    bool any = false;
    for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
        if (BRep_Tool::Degenerated(edge)) continue;
        if (!add_swept_area(edge, face, twice_area)) return false;
        any = true;
    }
    if (!any) return false;
    const gp_Ax3 frame = Handle(Geom_Plane)::DownCast(surface)->Position();
    gp_Pnt origin = frame.Location();
    gp_Vec normal = gp_Vec(frame.XDirection()).Crossed(gp_Vec(frame.YDirection()));
    if (!where.IsIdentity()) {
        origin.Transform(where.Transformation());
        normal.Transform(where.Transformation());
    }
    volume += (gp_Vec(origin.XYZ()) - apex).Dot(normal) * twice_area / 6.0;
    return true;
}

// The same cone's volume for any other face, by the kernel's integration
// over the face's domain (as its global properties take each face).
double integrated_volume(const TopoDS_Face& face, const gp_Pnt& apex) {
    BRepGProp_Face surface;
    surface.Load(face);
    BRepGProp_Domain domain;
    domain.Init(face);
    BRepGProp_Vinert vinert(surface, domain, apex);
    return vinert.Mass();
}

// From this many faces to integrate on, they are shared out between the
// machine's cores (at most 8): a curved face of an exact solid with a few
// hundred edges takes a millisecond.
constexpr std::size_t PARALLEL_INTEGRATIONS = 16;

std::mutex known_mutex;  // guards known_volumes
std::vector<const KnownVolume*> known_volumes;  // those alive

}  // namespace

KnownVolume::KnownVolume(const TopoDS_Shape& shape, double volume) : shape_(shape), volume_(volume) {
    const std::lock_guard<std::mutex> lock(known_mutex);
    known_volumes.push_back(this);
}

KnownVolume::~KnownVolume() {
    const std::lock_guard<std::mutex> lock(known_mutex);
    known_volumes.erase(std::remove(known_volumes.begin(), known_volumes.end(), this), known_volumes.end());
}

double _shape_volume(const TopoDS_Shape& shape) {
    {
        const std::lock_guard<std::mutex> lock(known_mutex);
        for (const KnownVolume* k : known_volumes)
            if (k->shape_.IsEqual(shape)) return k->volume_;
    }
    // Every face against the same apex: the sum is the volume of a closed
    // shell wherever the apex is, and the integration is the more accurate
    // the nearer it is (the mean of the vertices, as the kernel takes one).
    gp_XYZ sum(0, 0, 0);
    int count = 0;
    for (TopExp_Explorer ex(shape, TopAbs_VERTEX); ex.More(); ex.Next()) {
        sum += BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).XYZ();
        ++count;
    }
    const gp_Pnt apex = count > 0 ? gp_Pnt(sum / count) : gp_Pnt(0, 0, 0);
    // Each face's share, summed in the faces' order at the end whatever
    // thread integrated it.
    std::vector<double> share;
    std::vector<TopoDS_Face> integrate;
    std::vector<std::size_t> slot;  // where each of `integrate` goes in `share`
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        const TopAbs_Orientation o = face.Orientation();
        if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) continue;
        double v = 0.0;
        if (!add_plane_volume(face, gp_Vec(apex.XYZ()), v)) {
            slot.push_back(share.size());
            integrate.push_back(face);
        }
        share.push_back(v);
    }
    const std::size_t n = integrate.size();
    const auto integrate_run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) share[slot[i]] = integrated_volume(integrate[i], apex);
    };
    const std::size_t runs = n < PARALLEL_INTEGRATIONS ? 1 : std::min<std::size_t>(std::min(usable_cores(), 8u), n);
    {
        std::list<SideTask> others;
        for (std::size_t k = 1; k < runs; ++k)
            others.emplace_back([&integrate_run, k, n, runs] { integrate_run(k * n / runs, (k + 1) * n / runs); });
        integrate_run(0, n / runs);
        for (SideTask& t : others) t.wait();
    }
    double volume = 0.0;
    for (const double v : share) volume += v;
    return volume;
}

}  // namespace corvane
