// The enclosed volume in closed form for plane faces bounded by lines,
// conics and B-splines, the kernel's integration for the rest: the same as the kernel's volume of
// the whole shape, on faceted, exact and mixed solids and with orientation.

#include "core/brep/shape_volume.h"
#include "core/convert/mesh_to_solid.h"
#include "core/surfaces/exact_solid.h"
#include "core/surfaces/segment_surfaces.h"
#include "mesh/half_edges.h"
#include "surface_fixtures.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Hyperbola.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_Plane.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// The kernel's adaptive integration to 1e-10 relative: its default one
// leaves 2e-8 on a plane face bounded by the B-spline section of a torus.
double kernel_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props, 1e-10);
    return props.Mass();
}

// Whether a face of `shape` on a plane has an edge whose curve on it is of
// `type` (trimmed or not).
bool has_plane_face_bounded_by(const TopoDS_Shape& shape, const Handle(Standard_Type)& type) {
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
        const TopoDS_Face& face = TopoDS::Face(f.Current());
        if (BRep_Tool::Surface(face)->DynamicType() != STANDARD_TYPE(Geom_Plane)) continue;
        for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
            double t0 = 0.0, t1 = 0.0;
            Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(TopoDS::Edge(e.Current()), face, t0, t1);
            while (!c.IsNull() && c->DynamicType() == STANDARD_TYPE(Geom2d_TrimmedCurve))
                c = Handle(Geom2d_TrimmedCurve)::DownCast(c)->BasisCurve();
            if (!c.IsNull() && c->DynamicType() == type) return true;
        }
    }
    return false;
}

TEST(ShapeVolume, SameAsTheKernelsOnFacetedExactAndMixedSolids) {
    const fixtures::TurnedPart part = fixtures::turned_part(24.0);
    const TopoDS_Shape faceted = mesh_to_solid(part.mesh).shape;
    const std::vector<int> partner = half_edge_partners(part.mesh);
    const TopoDS_Shape exact = build_exact_solid(part.mesh, partner, segment_surfaces(part.mesh, partner)).shape;
    const TopoDS_Shape drilled =
        BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, 0), 10, 10, 4).Shape(),
                        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1, 0, -1), gp_Dir(0, 0, 1)), 2, 6).Shape())
            .Shape();
    // Blind and off the middle: the faces with arcs (top, the hole's floor and
    // wall) do not close up among themselves.
    const TopoDS_Shape blind =
        BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(20, -5, 30), 10, 10, 4).Shape(),
                        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(23, 1, 32), gp_Dir(0, 0, 1)), 1.5, 6).Shape())
            .Shape();
    // A torus across the top (the kernel's section of a plane and a torus is
    // a B-spline) and a cone lying along it (a hyperbola).
    const TopoDS_Shape tor_cut =
        BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-10, -10, 0), 20, 20, 5).Shape(),
                        BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(1, 0.5, 5), gp_Dir(0.2, 0.1, 1)), 6, 2).Shape())
            .Shape();
    const TopoDS_Shape cone_cut =
        BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-10, -10, 0), 20, 20, 5).Shape(),
                        BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(-12, 0, 4), gp_Dir(1, 0, 0)), 0.5, 4, 24).Shape())
            .Shape();
    ASSERT_TRUE(has_plane_face_bounded_by(tor_cut, STANDARD_TYPE(Geom2d_BSplineCurve)));
    ASSERT_TRUE(has_plane_face_bounded_by(cone_cut, STANDARD_TYPE(Geom2d_Hyperbola)));
    TopoDS_Compound both;
    BRep_Builder bb;
    bb.MakeCompound(both);
    bb.Add(both, faceted);
    bb.Add(both, drilled.Moved(TopLoc_Location(gp_Trsf())));
    const std::vector<std::pair<std::string, TopoDS_Shape>> cases = {
        {"faceted", faceted}, {"faceted inside out", faceted.Reversed()}, {"exact", exact},
        {"box with a hole", drilled}, {"box with a blind hole", blind}, {"two solids", both},
        {"box under a torus", tor_cut}, {"box along a cone", cone_cut}};
    for (const auto& [name, shape] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(shape.IsNull());
        const double want = kernel_volume(shape);
        EXPECT_GT(std::abs(want), 1.0);
        EXPECT_NEAR(_shape_volume(shape), want, 1e-9 * std::abs(want));
    }
}

// A volume handed over holds for that very shape only (not its reverse, not
// a copy of its geometry), and only while it is handed over.
TEST(ShapeVolume, KnownVolumeHoldsForThatShapeWhileAlive) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(2, 3, 4).Shape();
    const TopoDS_Shape twin = BRepPrimAPI_MakeBox(2, 3, 4).Shape();
    {
        const KnownVolume known(box, 99.0);
        EXPECT_EQ(_shape_volume(box), 99.0);
        EXPECT_EQ(_shape_volume(TopoDS_Shape(box)), 99.0);
        EXPECT_NEAR(_shape_volume(box.Reversed()), -24.0, 1e-9);
        EXPECT_NEAR(_shape_volume(twin), 24.0, 1e-9);
    }
    EXPECT_NEAR(_shape_volume(box), 24.0, 1e-9);
}

}  // namespace
}  // namespace corvane
