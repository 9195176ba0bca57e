#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/icosphere.h"
#include "mesh/mesh_holes.h"
#include "mesh/mesh_measure.h"
#include "mesh/mesh_normals.h"
#include "mesh/mesh_topology.h"
#include "mesh/radial_pairing.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using fixtures::box;
using fixtures::checkerboard_cube;
using fixtures::flip;
using fixtures::join;
using fixtures::soup;
using Notes = std::vector<std::string>;

const std::string REMOVED_1 = "移除了 1 个退化/重复三角面";
const std::string TJ_1 = "修复了 1 处 T 型接头（角落细缝的根源）";
const std::string FILLED = "自动补上了简单边界孔洞";
const std::string COMPLEX = "存在复杂破洞，无法自动补齐";

std::string open_note(long long boundary_edges) {
    return "网格不封闭（" + std::to_string(boundary_edges) +
           " 条边界边），缝合阶段将尝试用更大容差闭合；建议先在网格工具里修复破面";
}

bool same_mesh(const Mesh& a, const Mesh& b) { return a.vertices == b.vertices && a.faces == b.faces; }

// Box of edge 2 whose top face is fanned from (1, 0, 2), the midpoint of its
// front top edge; the front face keeps that edge whole: one T-junction.
Mesh box_with_t_junction() {
    Mesh m = box(Vec3::Zero(), Vec3::Constant(2.0));
    m.vertices.push_back(Vec3(1, 0, 2));  // index 8
    m.faces.erase(m.faces.begin() + 2, m.faces.begin() + 4);  // old top
    m.faces.push_back({8, 5, 7});
    m.faces.push_back({8, 7, 6});
    m.faces.push_back({8, 6, 4});
    return m;
}

// Three triangles hinged on the edge (0,0,0)-(0,0,1): a non-manifold edge.
Mesh three_fins(const Vec3& at = Vec3::Zero()) {
    Mesh m;
    m.vertices = {at, at + Vec3(0, 0, 1), at + Vec3(1, 0, 0.5), at + Vec3(-1, 1, 0.5), at + Vec3(-1, -1, 0.5)};
    m.faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    return m;
}

Mesh without_faces(const Mesh& m, const std::vector<int>& drop) {
    Mesh out = m;
    out.faces.clear();
    for (int i = 0; i < static_cast<int>(m.faces.size()); ++i)
        if (std::find(drop.begin(), drop.end(), i) == drop.end()) out.faces.push_back(m.faces[i]);
    return out;
}

// ---------------------------------------------------------------------------
// repair_mesh: welding, counters, the step order and the notes

TEST(MergeVertices, FarCoordinatesWeldOnlyCoincidentVertices) {
    // Beyond about 4.6e10 the grid's cell numbers leave the 64-bit range:
    // converting them was undefined and, on x86, put every far vertex of an
    // axis into one cell.
    Mesh m;
    m.vertices = {{1e12, 0, 0}, {0, 1e12, 0}, {1e12, 0, 0}, {-1e25, 3e29, 0}, {-1e25, 3e29, 0},
                  {-1e25, 3e29 * (1 + 1e-15), 0}, {-0.0, 0, 0}, {0, 0, 0}, {4e-9, 0, 0}};
    m.faces = {{0, 1, 3}, {2, 4, 5}, {6, 7, 8}};
    const Mesh w = merge_vertices(m);
    // 0 = 2, 3 = 4, 6 = 7 = 8 (within the grid); 1 and 5 stay apart.
    ASSERT_EQ(w.vertices.size(), 5u);
    EXPECT_EQ(w.faces[0], (Tri{0, 1, 2}));
    EXPECT_EQ(w.faces[1], (Tri{0, 2, 3}));
    EXPECT_EQ(w.faces[2], (Tri{4, 4, 4}));
}

// Repair hands the stages after it the groups and pairing of the mesh it
// returns, whichever steps changed the faces on the way: none, T-junction
// splitting, hole filling, normal flips, or all of them with a fin.
TEST(RepairMesh, HandsOverTheTopologyOfTheMeshItReturns) {
    Mesh flipped = checkerboard_cube(2);
    flipped.faces[0] = {flipped.faces[0][0], flipped.faces[0][2], flipped.faces[0][1]};
    const struct {
        const char* name;
        Mesh mesh;
    } cases[] = {
        {"closed box", box()},
        {"T-junction", soup(box_with_t_junction())},
        {"hole", without_faces(box(), {0})},
        {"flipped face", flipped},
        {"T-junction, hole and fins", join(without_faces(box_with_t_junction(), {0}), three_fins(Vec3(10, 0, 0)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RepairOutput r = repair_mesh(c.mesh);
        const EdgeGroups g = group_half_edges(r.mesh);
        EXPECT_EQ(r.groups.start, g.start);
        EXPECT_EQ(r.groups.half_edges, g.half_edges);
        EXPECT_EQ(r.partner, half_edge_partners(g));
    }
}

// The clean-up steps work in place and return what they removed; the
// copying forms give the same mesh.
TEST(MeshClean, InPlaceStepsReturnWhatTheyRemoved) {
    Mesh m = box();
    const int n = static_cast<int>(m.vertex_count());
    m.vertices.push_back({5, 5, 5});          // unreferenced
    m.faces.push_back(m.faces[0]);            // duplicate
    m.faces.push_back({m.faces[0][2], m.faces[0][1], m.faces[0][0]});  // the first face, other order
    m.faces.push_back({0, 0, 1});             // repeated index
    m.faces.push_back({0, 1, n + 3});         // index out of range
    const Mesh validated = process_validating(m);
    Mesh in_place = m;
    EXPECT_EQ(process_validating_in_place(in_place), 4);
    EXPECT_EQ(in_place.faces, validated.faces);
    EXPECT_EQ(in_place.vertices, validated.vertices);
    EXPECT_EQ(validated.faces, box().faces);
    EXPECT_EQ(validated.vertex_count(), box().vertex_count());

    Mesh kept = box();
    kept.vertices.push_back({5, 5, 5});
    const std::vector<bool> mask = {true, false, true};  // faces past the mask go too
    const Mesh copied = keep_faces(kept, mask);
    EXPECT_EQ(keep_faces_in_place(kept, mask), static_cast<long long>(box().face_count()) - 2);
    EXPECT_EQ(kept.faces, copied.faces);
    const Mesh unreferenced = remove_unreferenced_vertices(kept);
    EXPECT_EQ(remove_unreferenced_vertices_in_place(kept), static_cast<long long>(box().vertex_count()) + 1 -
                                                               static_cast<long long>(unreferenced.vertex_count()));
    EXPECT_EQ(kept.faces, unreferenced.faces);
    EXPECT_EQ(kept.vertices, unreferenced.vertices);
}

TEST(RepairMesh, StlStyleClosedMeshWeldsToWatertightWithoutNotes) {
    const Mesh sphere = icosphere(2, 5.0);  // 320 faces, 162 vertices
    const Mesh input = soup(sphere);
    const Mesh copy = input;
    const RepairOutput r = repair_mesh(input);

    EXPECT_TRUE(same_mesh(input, copy)) << "the mesh passed in must not change";
    EXPECT_EQ(r.report.duplicate_vertices_merged, 960 - 162);
    EXPECT_EQ(r.report.degenerate_faces_removed, 0);
    EXPECT_EQ(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.normal_faces_fixed, 0);
    EXPECT_EQ(r.report.notes, Notes{});
    EXPECT_EQ(r.report.file_name, "");
    EXPECT_TRUE(r.report.watertight);
    EXPECT_TRUE(r.report.winding_consistent);
    EXPECT_EQ(r.report.vertices, 162);
    EXPECT_EQ(r.report.faces, 320);
    EXPECT_EQ(r.report.bodies, 1);
    EXPECT_NEAR(r.report.volume, mesh_volume(sphere), 1e-9);
    EXPECT_EQ(r.mesh.face_count(), 320u);
}

TEST(RepairMesh, WatertightAfterWeldingSkipsTheTJunctionStep) {
    // Two closed boxes; a corner of the second lies on a top edge of the
    // first. That is no crack: neither repair nor the step itself splits a
    // surface that is closed there.
    const Mesh two = join(box(), box(Vec3(0.5, -1, 1)));
    EXPECT_EQ(fix_t_junctions(two).second, 0);
    const RepairOutput r = repair_mesh(soup(two));
    EXPECT_EQ(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.faces, 24);
    EXPECT_EQ(r.report.notes, Notes{});
    EXPECT_EQ(r.report.bodies, 2);
}

TEST(RepairMesh, TJunctionIsSplitAndClosesTheMesh) {
    const RepairOutput r = repair_mesh(soup(box_with_t_junction()));
    EXPECT_EQ(r.report.t_junctions_fixed, 1);
    EXPECT_EQ(r.report.notes, Notes{TJ_1});
    EXPECT_TRUE(r.report.watertight);
    EXPECT_TRUE(r.report.winding_consistent);
    EXPECT_EQ(r.report.faces, 14);  // 13 + the front triangle split in two
    EXPECT_NEAR(r.report.volume, 8.0, 1e-12);
}

TEST(RepairMesh, ManyTJunctionsAcrossSidesAndCubeEdges) {
    // Fine and coarse cells side by side: coarse triangles with T-junctions on
    // two edges need the second pass.
    const Mesh m = checkerboard_cube(4);
    const RepairOutput r = repair_mesh(m);
    EXPECT_TRUE(r.report.watertight);
    EXPECT_TRUE(r.report.winding_consistent);
    EXPECT_NEAR(r.report.volume, 64.0, 1e-9);
    EXPECT_GT(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.notes,
              Notes{"修复了 " + std::to_string(r.report.t_junctions_fixed) + " 处 T 型接头（角落细缝的根源）"});
    EXPECT_LT(fix_t_junctions(merge_vertices(m), std::nullopt, 1).second, r.report.t_junctions_fixed);
}

TEST(RepairMesh, NotesComeInStepOrder) {
    // Removed triangle, T-junction, complex hole, flipped normals, not closed.
    Mesh m = join(box_with_t_junction(), three_fins(Vec3(10, 0, 0)));
    m.faces.push_back(m.faces[0]);  // a duplicate triangle
    flip(m, 8);                     // the two triangles of the +x side
    flip(m, 9);
    const RepairOutput r = repair_mesh(m);
    EXPECT_EQ(r.report.notes, (Notes{REMOVED_1, TJ_1, COMPLEX, "修正了 2 个三角面的法线朝向", open_note(6)}));
    EXPECT_EQ(r.report.degenerate_faces_removed, 1);
    EXPECT_EQ(r.report.t_junctions_fixed, 1);
    EXPECT_EQ(r.report.normal_faces_fixed, 2);
    EXPECT_EQ(r.report.boundary_edges, 6);
    EXPECT_EQ(r.report.holes_filled, 0);
}

TEST(RepairMesh, FlippedFacesAreCountedPerBody) {
    struct Case {
        const char* name;
        Mesh mesh;
        long long flipped;
        double volume;
    };
    Mesh sphere = icosphere(1, 1.0);  // 80 faces
    const double sphere_volume = mesh_volume(sphere);
    for (int f : {3, 17, 42}) flip(sphere, f);
    Mesh inside_out = box();
    for (int f = 0; f < 12; ++f) flip(inside_out, f);
    const std::vector<Case> cases = {
        {"three faces of a sphere", sphere, 3, sphere_volume},
        {"one of two bodies inside out", join(inside_out, box(Vec3(3, 0, 0))), 12, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RepairOutput r = repair_mesh(c.mesh);
        EXPECT_EQ(r.report.normal_faces_fixed, c.flipped);
        EXPECT_EQ(r.report.notes, Notes{"修正了 " + std::to_string(c.flipped) + " 个三角面的法线朝向"});
        EXPECT_TRUE(r.report.winding_consistent);
        EXPECT_NEAR(r.report.volume, c.volume, 1e-9);
    }
}

TEST(RepairMesh, BodiesTouchingFaceToFaceKeepBothSidesOfTheContact) {
    // Two boxes stacked: the top of the lower one and the bottom of the upper
    // one are the same two triangles, wound against each other. Dropping one
    // side as a duplicate left both bodies open, and the T-junction and
    // normal steps then tore the rest apart (a motor casing came out as a
    // shell with 704 open edges).
    const Mesh two = join(box(), box(Vec3(0, 0, 1)));
    const RepairOutput r = repair_mesh(soup(two));
    EXPECT_EQ(r.report.faces, 24);
    EXPECT_EQ(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.normal_faces_fixed, 0);
    EXPECT_EQ(r.report.notes, Notes{open_note(0)});
    const OrientedPairing p = oriented_partners(r.mesh, group_half_edges(r.mesh));
    EXPECT_EQ(p.unpaired, 0);
    EXPECT_EQ(p.radial_edges, 5);  // the contact's rim and its diagonal

    // Turned inside out as a whole, the pair is turned back, body by body.
    Mesh inside_out = two;
    for (int f = 0; f < static_cast<int>(inside_out.faces.size()); ++f) flip(inside_out, f);
    const RepairOutput back = repair_mesh(soup(inside_out));
    EXPECT_EQ(back.report.normal_faces_fixed, 24);
    EXPECT_NEAR(mesh_volume(back.mesh), 2.0, 1e-12);
    EXPECT_EQ(oriented_partners(back.mesh, group_half_edges(back.mesh)).unpaired, 0);
}

TEST(RepairNormals, OnlyWindingsChangeAndFaceOrderIsKept) {
    const Mesh sphere = icosphere(1, 1.0);
    Mesh m = sphere;
    for (int f : {3, 17, 42}) flip(m, f);
    EXPECT_EQ(fix_normals(m), 3);
    EXPECT_TRUE(same_mesh(m, sphere));
}

TEST(RepairNormals, OpenAndNonOrientablePartsDoNotFail) {
    // A box without its top turns outward like the closed box would.
    Mesh open_box = box();
    open_box.faces.erase(open_box.faces.begin() + 2, open_box.faces.begin() + 4);
    Mesh inverted = open_box;
    for (int f = 0; f < 10; ++f) flip(inverted, f);
    EXPECT_EQ(fix_normals(inverted), 10);
    EXPECT_TRUE(same_mesh(inverted, open_box));

    // A Moebius strip of 10 quads has no consistent winding: it comes back
    // with the same faces, and no error.
    Mesh strip;
    const int n = 10;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, half = a / 2;
        const Vec3 centre(std::cos(a), std::sin(a), 0);
        const Vec3 across = 0.3 * (std::cos(half) * Vec3(std::cos(a), std::sin(a), 0) + std::sin(half) * Vec3::UnitZ());
        strip.vertices.push_back(centre - across);
        strip.vertices.push_back(centre + across);
    }
    for (int i = 0; i < n; ++i) {
        const int a0 = 2 * i, a1 = 2 * i + 1;
        const int b0 = i + 1 < n ? 2 * (i + 1) : 1, b1 = i + 1 < n ? 2 * (i + 1) + 1 : 0;  // the twist
        strip.faces.push_back({a0, b0, b1});
        strip.faces.push_back({a0, b1, a1});
    }
    Mesh fixed = strip;
    EXPECT_NO_THROW(fix_normals(fixed));
    ASSERT_EQ(fixed.face_count(), strip.face_count());
    for (std::size_t f = 0; f < strip.face_count(); ++f) {
        Tri x = fixed.faces[f], y = strip.faces[f];
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        EXPECT_EQ(x, y);
    }
}

// ---------------------------------------------------------------------------
// Hole filling

TEST(RepairHoles, SimpleHolesAreFilledWithMatchingWinding) {
    const Mesh sphere = icosphere(2, 1.0);
    std::vector<int> star;  // the five faces around an original corner
    for (int f = 0; f < static_cast<int>(sphere.faces.size()); ++f)
        for (int v : sphere.faces[f])
            if (v == 0) star.push_back(f);
    ASSERT_EQ(star.size(), 5u);
    struct Case {
        const char* name;
        std::vector<int> removed;
        long long faces_after;
        long long holes;
    };
    const std::vector<Case> cases = {
        {"one missing triangle", {0}, 320, 1},
        {"two separate missing triangles", {0, 200}, 320, 2},
        {"pentagonal hole", star, 318, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RepairOutput r = repair_mesh(without_faces(sphere, c.removed));
        EXPECT_EQ(r.report.notes, Notes{FILLED});
        EXPECT_TRUE(r.report.watertight);
        EXPECT_TRUE(r.report.winding_consistent);
        EXPECT_EQ(r.report.normal_faces_fixed, 0) << "fill triangles must come out wound like their neighbours";
        EXPECT_EQ(r.report.faces, c.faces_after);
        EXPECT_NEAR(r.report.volume, mesh_volume(sphere), 0.02 * mesh_volume(sphere));
        EXPECT_EQ(r.report.holes_filled, c.holes);  // was always 0, whatever was filled
    }
}

TEST(RepairHoles, FillingOffLeavesTheHoleAndSaysSo) {
    const RepairOutput r = repair_mesh(without_faces(icosphere(2, 1.0), {0}), /*fill_holes=*/false);
    EXPECT_EQ(r.report.notes, Notes{open_note(3)});
    EXPECT_FALSE(r.report.watertight);
    EXPECT_EQ(r.report.faces, 319);
}

TEST(RepairHoles, HoleWithInconsistentRimIsStillClosed) {
    // The rim of the hole has one flipped face; filling follows the majority
    // and normal fixing makes the rest agree.
    Mesh m = without_faces(box(), {2});
    flip(m, 2);  // was face 3, the other top triangle
    const RepairOutput r = repair_mesh(m);
    EXPECT_TRUE(r.report.watertight);
    EXPECT_TRUE(r.report.winding_consistent);
    EXPECT_NEAR(r.report.volume, 1.0, 1e-12);
    EXPECT_EQ(r.report.notes, (Notes{FILLED, "修正了 1 个三角面的法线朝向"}));
}

TEST(RepairHoles, FlatSheetIsNotClosedIntoAPillow) {
    // Two triangles of a square: its outline is a simple loop, but closing it
    // would give a zero-thickness "solid".
    Mesh sheet;
    sheet.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    sheet.faces = {{0, 1, 2}, {0, 2, 3}};
    Mesh m = sheet;
    EXPECT_FALSE(fill_holes(m));
    EXPECT_TRUE(same_mesh(m, sheet));
}

TEST(RepairHoles, NonSimpleBoundaryThrowsAfterFillingTheSimpleHoles) {
    // A sphere with one missing triangle, plus three fins on one edge
    // (boundary vertices with three boundary edges).
    Mesh m = join(without_faces(icosphere(2, 1.0), {0}), three_fins(Vec3(5, 0, 0)));
    EXPECT_THROW(fill_holes(m), HoleFillError);
    EXPECT_EQ(m.face_count(), 320u + 3u);
}

// ---------------------------------------------------------------------------
// fix_t_junctions and _point_segment_dist

TEST(RepairTJunction, VertexOnNeighboursEdgeSplitsThatTriangle) {
    // Below the edge (0,0)-(2,0): one triangle; above it: two triangles that
    // share the vertex (1,0).
    Mesh m;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 0, 0}, {1, 1, 0}};
    m.faces = {{0, 2, 1}, {0, 3, 4}, {3, 1, 4}};
    const auto [out, count] = fix_t_junctions(m);
    EXPECT_EQ(count, 1);
    // The edge (1, 0) of the first triangle becomes 1-3-0, in place.
    EXPECT_EQ(out.faces, (std::vector<Tri>{{1, 3, 2}, {3, 0, 2}, {0, 3, 4}, {3, 1, 4}}));
    EXPECT_EQ(out.vertices, m.vertices);
}

TEST(RepairTJunction, ThreeVerticesOnOneEdgeGiveFourTrianglesFromTheFirstEnd) {
    // Triangle 0 has the edge (0,0)-(4,0); the vertices at x = 3, 1, 2 (stored
    // in that order) belong to a fan above it.
    Mesh m;
    m.vertices = {{0, 0, 0}, {4, 0, 0}, {2, -2, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}};
    m.faces = {{0, 1, 2}, {0, 4, 6}, {4, 5, 6}, {5, 3, 6}, {3, 1, 6}};
    const auto [out, count] = fix_t_junctions(m);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(out.face_count(), 8u);
    const std::vector<Tri> first4(out.faces.begin(), out.faces.begin() + 4);
    EXPECT_EQ(first4, (std::vector<Tri>{{0, 4, 2}, {4, 5, 2}, {5, 3, 2}, {3, 1, 2}}));
}

TEST(RepairTJunction, EdgeTwoTrianglesShareIsNotSplit) {
    // Two triangles share the edge (0,0)-(2,0); a third, separate triangle has
    // a corner at its midpoint. The shared edge closes the surface there:
    // splitting it at another piece's corner would open it (a motor casing
    // whose bodies touch lost 700 edges that way).
    Mesh m;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1.5, 0.5, 1}};
    m.faces = {{0, 2, 1}, {0, 1, 3}, {4, 5, 6}};
    const auto [out, count] = fix_t_junctions(m);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(same_mesh(out, m));
}

TEST(RepairTJunction, OpenEdgeIsNotSplitAtAVertexInsideTheSurface) {
    // The open edge (0.5,-0.1)-(1.5,-0.1) of a lone triangle passes through
    // two bottom corners of a closed box: corners of a closed surface are no
    // crack to close.
    Mesh lone;
    lone.vertices = {{0.5, -0.1, 0}, {1.5, -0.1, 0}, {1, -1, 0}};
    lone.faces = {{0, 2, 1}};
    const Mesh both = join(box(Vec3(0.9, -0.1, 0), Vec3(0.2, 0.2, 0.2)), lone);
    const auto [out, count] = fix_t_junctions(both);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(same_mesh(out, both));
}

TEST(RepairTJunction, SliverIsSplitAtItsOwnThirdVertexAndVanishes) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-9, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    const auto [out, count] = fix_t_junctions(m);
    EXPECT_EQ(count, 1);
    // Both halves of the sliver, (0,2,2) and (2,1,2), are degenerate and go,
    // and with them the vertex (1,0,0).
    EXPECT_EQ(out.faces, (std::vector<Tri>{{0, 1, 2}}));
    EXPECT_EQ(out.vertices, (std::vector<Vec3>{m.vertices[0], m.vertices[2], m.vertices[3]}));
}

TEST(RepairTJunction, EdgeShorterThanTolIsNeverSplit) {
    // The short edge (0,0)-(0.05,0) has a vertex at its midpoint.
    Mesh m;
    m.vertices = {{0, 0, 0}, {0.05, 0, 0}, {0.025, -0.05, 0}, {0.025, 0, 0}, {0.025, 0.05, 0}};
    m.faces = {{0, 2, 1}, {0, 3, 4}, {3, 1, 4}};
    struct Case {
        double tol;
        long long count;
    };
    for (const Case& c : {Case{0.1, 0}, Case{0.06, 0}, Case{0.01, 1}}) {
        SCOPED_TRACE(c.tol);
        const auto [out, count] = fix_t_junctions(m, c.tol);
        EXPECT_EQ(count, c.count);
        if (c.count == 0) {
            EXPECT_TRUE(same_mesh(out, m));
        }
    }
}

TEST(RepairTJunction, NothingToSplitReturnsTheMeshAsGiven) {
    const Mesh m = icosphere(1, 1.0);
    const auto [out, count] = fix_t_junctions(m);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(same_mesh(out, m));
    EXPECT_EQ(fix_t_junctions(Mesh{}).second, 0);
}

TEST(RepairTJunction, MaxPassesLimitsTheSplitsPerTriangle) {
    // Both edges of triangle 0 that touch the fan carry a vertex; one pass
    // splits one of them, the second pass the other.
    Mesh m;
    m.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {-1, 1, 0}};
    m.faces = {{0, 1, 2}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}};
    EXPECT_EQ(fix_t_junctions(m, std::nullopt, 1).second, 1);
    EXPECT_EQ(fix_t_junctions(m, std::nullopt, 2).second, 2);
    EXPECT_EQ(fix_t_junctions(m).second, 2);
}

TEST(RepairTJunction, PointSegmentDistance) {
    struct Case {
        const char* name;
        Vec3 p, a, b;
        double expected;
    };
    const std::vector<Case> cases = {
        {"above the interior", {1, 2, 0}, {0, 0, 0}, {4, 0, 0}, 2.0},
        {"beyond b", {7, 4, 0}, {0, 0, 0}, {4, 0, 0}, 5.0},
        {"before a", {-3, 0, 4}, {0, 0, 0}, {4, 0, 0}, 5.0},
        {"on the segment", {2.5, 0, 0}, {0, 0, 0}, {4, 0, 0}, 0.0},
        {"a and b closer than 1e-9", {3, 4, 0}, {0, 0, 0}, {1e-10, 0, 0}, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(_point_segment_dist(c.p, c.a, c.b), c.expected, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Degenerate input: no crash, the right notes

TEST(RepairDegenerate, DegenerateInputsComeThroughWithNotes) {
    struct Case {
        const char* name;
        Mesh mesh;
        long long faces;
        Notes notes;
    };
    Mesh coincident;
    coincident.vertices.assign(9, Vec3(1, 2, 3));
    coincident.faces = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    Mesh single;
    single.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    single.faces = {{0, 1, 2}};
    Mesh twice_opposite = single;
    twice_opposite.faces.push_back({0, 2, 1});
    Mesh twice_same = single;
    twice_same.faces.push_back({1, 2, 0});
    // Two closed tetrahedra sharing one edge: no boundary, yet not closed.
    Mesh tetras;
    tetras.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0.5}, {1, 1, 0.5}, {-1, 0, 0.5}, {-1, -1, 0.5}};
    tetras.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 4, 1}, {0, 1, 5}, {0, 5, 4}, {1, 4, 5}};
    ASSERT_GT(mesh_volume(tetras), 0.0);

    const std::vector<Case> cases = {
        {"all vertices coincident", coincident, 0, {"移除了 3 个退化/重复三角面", open_note(0)}},
        {"a single triangle", single, 1, {open_note(3)}},
        {"two triangles on the same vertices, opposite", twice_opposite, 1, {REMOVED_1, open_note(3)}},
        {"two triangles on the same vertices, same way", twice_same, 1, {REMOVED_1, open_note(3)}},
        {"three triangles on one edge", three_fins(), 3, {COMPLEX, open_note(6)}},
        {"two closed parts on one edge", tetras, 8, {open_note(0)}},
        {"empty mesh", Mesh{}, 0, {open_note(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepairOutput r;
        ASSERT_NO_THROW(r = repair_mesh(c.mesh));
        EXPECT_EQ(r.report.faces, c.faces);
        EXPECT_EQ(static_cast<long long>(r.mesh.face_count()), c.faces);
        EXPECT_EQ(r.report.notes, c.notes);
        EXPECT_FALSE(r.report.watertight);
        EXPECT_EQ(r.report.volume, 0.0);
    }
}

// ---------------------------------------------------------------------------
// Shared sample meshes

class RepairSharedMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(CORVANE_SHARED_MESHES)) GTEST_SKIP() << "no shared meshes";
    }
    static std::string path(const char* name) { return std::string(CORVANE_SHARED_MESHES) + "/" + name; }
};

TEST_F(RepairSharedMeshes, TubePiecesCloseByWelding) {
    // Six open pieces whose rims are stored twice: welding alone closes the
    // pipe, so no step has anything to report.
    const Mesh m = load_mesh(path("tube.obj"));
    ASSERT_FALSE(inspect(m).watertight);
    const RepairOutput r = repair_mesh(m);
    EXPECT_GT(r.report.duplicate_vertices_merged, 0);
    EXPECT_TRUE(r.report.watertight);
    EXPECT_TRUE(r.report.winding_consistent);
    EXPECT_EQ(r.report.bodies, 1);
    EXPECT_GT(r.report.volume, 0.0);
    EXPECT_EQ(r.report.notes, Notes{});
}

TEST_F(RepairSharedMeshes, NonManifoldEdgesOfTouchingParts) {
    const Mesh m = load_mesh(path("openscad_example017.stl"));
    const RepairOutput r = repair_mesh(m);
    // Welding closes every part, but where parts touch along an edge four
    // triangles share it: no boundary edge is left, yet the mesh is not
    // closed, and hole filling has nothing to do.
    EXPECT_FALSE(r.report.watertight);
    EXPECT_EQ(r.report.boundary_edges, 0);
    EXPECT_EQ(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.notes, Notes{open_note(0)});
    EXPECT_EQ(r.report.faces, 1240);
}

TEST_F(RepairSharedMeshes, CasingWhoseBodiesTouchStaysClosed) {
    // 31 triangles come twice, wound against each other, where the casing's
    // bodies touch face to face; 137 edges are used by four triangles.
    const Mesh m = load_mesh(path("truth/Motor-c_a30.stl"));
    const RepairOutput r = repair_mesh(m);
    EXPECT_EQ(r.report.degenerate_faces_removed, 4);
    EXPECT_EQ(r.report.t_junctions_fixed, 0);
    EXPECT_EQ(r.report.normal_faces_fixed, 0);
    EXPECT_EQ(r.report.boundary_edges, 0);
    const OrientedPairing p = oriented_partners(r.mesh, group_half_edges(r.mesh));
    EXPECT_EQ(p.unpaired, 0);
    EXPECT_EQ(p.radial_edges, 137);
}

TEST(RepairHoles, PairingOfTheWrongSizeIsRefused) {
    // A pairing built before faces were added or removed would be read out
    // of bounds; both users of a ready-made pairing refuse it instead.
    const Mesh holed = without_faces(icosphere(2, 1.0), {0});
    const std::vector<int> stale = half_edge_partners(icosphere(2, 1.0));
    Mesh m = holed;
    EXPECT_THROW(fill_holes(m, stale), std::invalid_argument);
    EXPECT_TRUE(same_mesh(m, holed));
    MeshReport report;
    report.faces = -7;
    EXPECT_THROW(fill_inspection(report, holed, stale), std::invalid_argument);
    EXPECT_EQ(report.faces, -7);  // record untouched
    // Right size, but naming a half-edge that does not exist.
    std::vector<int> beyond = half_edge_partners(holed);
    beyond[0] = static_cast<int>(beyond.size());
    EXPECT_THROW(fill_holes(m, beyond), std::invalid_argument);
    EXPECT_THROW(fill_inspection(report, holed, beyond), std::invalid_argument);
}

}  // namespace
}  // namespace corvane
