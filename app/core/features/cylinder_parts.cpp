/*
 * Makes a primitive solid cylinder, picks out its curved face, then gathers the circles from that
 * face, so the returned edges are the very ones bounding it.
 */
#include "core/features/cylinder_parts.h"

#include "core/brep/brep_walk.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>

#include <stdexcept>

namespace corvane {

CylinderParts _cylinder_parts(const Vec3& base, const Vec3& direction, double radius, double height) {
    const gp_Ax2 ax(to_pnt(base), to_dir(direction));
    BRepPrimAPI_MakeCylinder maker(ax, radius, height);
    const TopoDS_Shape solid = maker.Shape();

    CylinderParts parts;
    bool found = false;
    for (TopExp_Explorer ex(solid, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face f = TopoDS::Face(ex.Current());
        // The end caps are planes, so the surface type alone tells the side apart.
        if (BRepAdaptor_Surface(f).GetType() == GeomAbs_Cylinder) {
            parts.lateral = f;
            found = true;
        }
    }
    if (!found) throw std::runtime_error("原语圆柱缺少侧面");

    // Walking the face, not the solid, avoids meeting each circle again through its cap; the
    // straight seam fails the circle test.
    for (TopExp_Explorer ex(parts.lateral, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge e = TopoDS::Edge(ex.Current());
        if (BRepAdaptor_Curve(e).GetType() == GeomAbs_Circle) parts.circles.push_back(e);
    }
    if (parts.circles.size() < 2) throw std::runtime_error("圆柱侧面圆边不足");
    return parts;
}

}  // namespace corvane
