#include "core/brep/shape_volume.h"

#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Line.hxx>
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
#include <mutex>
#include <vector>

namespace corvane {

namespace {

// Twice the signed area an edge sweeps about the origin of its face's
// (u, v) plane, as oriented: the integral of u v' - v u' along its curve on
// the face. A line in closed form; an arc of a circle or ellipse by
// Gauss-Legendre on 16 points (within rounding on such smooth curves).
// False for other curves (a B-spline's knots break the rule) and an edge
// without a curve on the face.
bool add_swept_area(const TopoDS_Edge& edge, const TopoDS_Face& face, double& twice_area) {
    double t0 = 0.0, t1 = 0.0;
    const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, t0, t1);
    if (curve.IsNull()) return false;
    const Handle(Standard_Type)& type = curve->DynamicType();
    double s = 0.0;
    if (type == STANDARD_TYPE(Geom2d_Line)) {
        const gp_Pnt2d a = curve->Value(t0), b = curve->Value(t1);
        s = a.X() * b.Y() - b.X() * a.Y();
    } else if (type == STANDARD_TYPE(Geom2d_Circle) || type == STANDARD_TYPE(Geom2d_Ellipse)) {
        static const double node[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                                       0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                                       0.9445750230732326, 0.9894009349916499};
        static const double weight[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                                         0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                                         0.0622535239386479, 0.0271524594117541};
        const double mid = 0.5 * (t0 + t1), half = 0.5 * (t1 - t0);
        for (int i = 0; i < 8; ++i)
            for (const double sign : {-1.0, 1.0}) {
                gp_Pnt2d p;
                gp_Vec2d d;
                curve->D1(mid + sign * half * node[i], p, d);
                s += weight[i] * half * (p.X() * d.Y() - p.Y() * d.X());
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
    double volume = 0.0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        const TopAbs_Orientation o = face.Orientation();
        if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) continue;
        if (!add_plane_volume(face, gp_Vec(apex.XYZ()), volume)) volume += integrated_volume(face, apex);
    }
    return volume;
}

}  // namespace corvane
