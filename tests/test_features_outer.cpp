// Outer cylinders: arcs and wires, and the region-by-region rebuild of
// bosses, discs, rounded ends and D-shaped bosses.

#include "core/features/arc_wire.h"
#include "core/features/outer_cylinders.h"
#include "core/features/survey_count.h"
#include "test_features_fixtures.h"

#include <BRepCheck_Analyzer.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck_Shell.hxx>
#include <ShapeAnalysis_FreeBounds.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace testfx;

struct Solid {
    TopoDS_Shape shape;
    double tol = 0.0;
};

Solid reconstruct(const Mesh& mesh) {
    const ConvertResult cr = mesh_to_solid(mesh);
    return {cr.shape, cr.sew_tolerance};
}

CylinderRegion region_z(double cx, double cy, double r, double z0, double z1) {
    return CylinderRegion{{}, Vec3(0, 0, 1), Vec3(cx, cy, (z0 + z1) / 2), r, 360.0, z1 - z0};
}

TEST(OuterExplore, Shapes) {
    struct Case {
        const char* name;
        Mesh mesh;
        CylinderRegion region;
    } cases[] = {
        {"boss", boss_on_block_mesh(40, 5, ngon(20, 20, 8, 32), 6), region_z(20, 20, 8, 5, 11)},
        {"disc", prism_mesh(ngon(0, 0, 10, 32), 0, 4), region_z(0, 0, 10, 0, 4)},
        {"dboss", boss_on_block_mesh(40, 5, cut_ngon(20, 20, 8, 32, index_range(0, 24)), 6), region_z(20, 20, 8, 5, 11)},
        {"flats", prism_mesh(cut_ngon(0, 0, 10, 32, [] { auto a = index_range(0, 12); auto b = index_range(16, 28); a.insert(a.end(), b.begin(), b.end()); return a; }()), 0, 20), region_z(0, 0, 10, 0, 20)},
        {"coarse", prism_mesh(ngon(0, 0, 10, 12), 0, 4), region_z(0, 0, 10, 0, 4)},
    };
    for (const Case& c : cases) {
        const Solid s = reconstruct(c.mesh);
        const ReplacerResult r = replace_outer_cylinders(s.shape, {c.region}, s.tol);
        const RegionRebuild one = _apply_one_region(s.shape, c.region, s.tol);
        printf("%s: faces %zu count %d cyl %d valid %d v0 %g v %g notes %zu one:%d valid %d\n", c.name,
               iter_faces(s.shape).size(), r.count, count_cylindrical_faces(r.shape),
               (int)BRepCheck_Analyzer(r.shape).IsValid(), _shape_volume(s.shape), _shape_volume(r.shape),
               r.notes.size(), (int)!one.solid.IsNull(), one.solid.IsNull() ? -1 : (int)BRepCheck_Analyzer(one.solid).IsValid());
        for (auto& n : r.notes) printf("  %s\n", n.c_str());
        if (!one.solid.IsNull())
            for (const TopoDS_Face& f : iter_faces(one.solid))
                if (!BRepCheck_Analyzer(f).IsValid()) printf("  invalid face type %d\n", (int)BRepAdaptor_Surface(f).GetType());
        if (!one.solid.IsNull())
            for (TopExp_Explorer ex(one.solid, TopAbs_SHELL); ex.More(); ex.Next()) {
                BRepCheck_Shell sh(TopoDS::Shell(ex.Current()));
                printf("  shell closed %d orient %d\n", (int)sh.Closed(), (int)sh.Orientation());
                ShapeAnalysis_FreeBounds fb(ex.Current());
                printf("  free edges: %d\n", (int)fb.GetClosedWires().IsNull() ? -1 : TopExp_Explorer(fb.GetClosedWires(), TopAbs_EDGE).More());
            }
    }
}

}  // namespace
}  // namespace corvane
