// The index a one-by-one feature pass keeps with its solid, the planar faces
// a candidate's assembly rebuilds, and what the assembly hands on to the
// checks after it.

#include "core/features/hole_assembly.h"
#include "core/features/face_volumes.h"
#include "core/features/hole_acceptance.h"
#include "core/features/shape_validity.h"
#include "core/features/shell_changes.h"
#include "core/features/solid_faces.h"
#include "core/features/through_holes.h"
#include "test_features_fixtures.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Shell.hxx>
#include <TopExp.hxx>
#include <BRep_Tool.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <random>

namespace corvane {
namespace {

using namespace testfx;

// A point that passes a band test (axial in [a0, a1], radial distance at
// most r) must lie in the window, whatever the axis.
TEST(SolidFaces, CylinderWindowHoldsEveryPointOfTheBand) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<Vec3> axes{Vec3::UnitX(), -Vec3::UnitZ(), Vec3(1, 1, 0).normalized(), Vec3(0.3, -0.2, 0.93).normalized()};
    const Vec3 c0(1000.0, -250.0, 40.0);
    for (const Vec3& d0 : axes) {
        const Vec3 x = d0.unitOrthogonal(), y = d0.cross(x);
        const double r = 3.5, a0 = -0.2, a1 = 12.0;
        const Bnd_Box window = _cylinder_window(c0, d0, r, a0, a1);
        for (int i = 0; i < 2000; ++i) {
            const double axial = i % 2 ? (i % 4 == 1 ? a0 : a1) : a0 + (a1 - a0) * (0.5 + 0.5 * u(rng));
            const double ang = 3.14159265358979 * u(rng);
            const double rad = i % 3 ? r : r * std::abs(u(rng));
            const Vec3 p = c0 + axial * d0 + rad * (std::cos(ang) * x + std::sin(ang) * y);
            ASSERT_FALSE(window.IsOut(gp_Pnt(p.x(), p.y(), p.z()))) << "axis " << d0.transpose() << " point " << i;
        }
        // It stays a window: a point well off the band is out.
        const Vec3 off = c0 + 0.5 * (a0 + a1) * d0 + 3.0 * r * x;
        EXPECT_TRUE(window.IsOut(gp_Pnt(off.x(), off.y(), off.z())));
    }
}

TEST(SolidFaces, LookupsAgreeWithTheWalkOverTheSolid) {
    const TopoDS_Shape plate = prism_plate(60, 20, 5, {{10, 10, 5, 24}, {30, 10, 3, 24}, {50, 10, 2.5, 24}});
    const SolidFaces index(plate);
    const std::vector<TopoDS_Face> faces = iter_faces(plate);
    ASSERT_EQ(index.faces().size(), faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        EXPECT_TRUE(index.faces()[i].IsEqual(faces[i]));
        EXPECT_TRUE(index.has_face(faces[i].Reversed()));  // orientation ignored
        for (const TopoDS_Wire& w : iter_wires(faces[i])) {
            EXPECT_EQ(index.face_with_wire(w), _find_face_index_with_wire(faces, w));
            EXPECT_EQ(index.face_with_wire(TopoDS::Wire(w.Reversed())), static_cast<int>(i));
            EXPECT_TRUE(index.has_wire(w));
        }
    }
    const TopoDS_Shape other = prism_plate(10, 10, 1, {});
    const TopoDS_Face stranger = iter_faces(other).front();
    EXPECT_FALSE(index.has_face(stranger));
    EXPECT_EQ(index.face_with_wire(iter_wires(stranger).front()), -1);

    // The faces near the middle hole's band are its walls and the two plate
    // faces; no face far from it.
    const std::vector<int> near = index.faces_near(_cylinder_window(Vec3(30, 10, 0), Vec3::UnitZ(), 3.01, -0.01, 5.01));
    int walls = 0;
    for (int i : near) {
        const Bnd_Box& b = index.boxes().box(faces[static_cast<std::size_t>(i)]);
        double x0, y0, z0, x1, y1, z1;
        b.Get(x0, y0, z0, x1, y1, z1);
        EXPECT_TRUE(x1 > 26.9 && x0 < 33.1) << "face " << i;
        if (x1 - x0 < 1.0 && y1 - y0 < 1.0) ++walls;
    }
    EXPECT_EQ(walls, 24);
    EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
}

// What the assembly hands on must be true of the shape it hands on: the
// volume is the volume of that very shape, the sound shell is its shell.
TEST(SolidFaces, CandidateFactsHoldForTheCandidate) {
    const TopoDS_Shape plate = prism_plate(40, 20, 5, {{10, 10, 4, 32}, {30, 10, 4, 32}});
    const SolidFaces current(plate);
    const std::vector<CircleLoop> loops = detect_circle_loops(current.faces(), 45.0);
    const std::vector<HolePair> pairs = pair_through_holes(loops, current.faces(), 45.0);
    ASSERT_EQ(pairs.size(), 2u);

    const std::optional<SingleHole> hole = _build_single_hole(current, pairs[0], 1e-3);
    ASSERT_TRUE(hole);
    const Candidate cand = _assemble_candidate(current, hole->replacements, hole->drop, {hole->lateral});
    ASSERT_FALSE(cand.shape.IsNull());
    ASSERT_TRUE(cand.volume);
    EXPECT_EQ(*cand.volume, _shape_volume(cand.shape));
    ASSERT_FALSE(cand.sound_shell.IsNull());
    bool found = false;
    for (TopExp_Explorer ex(cand.shape, TopAbs_SHELL); ex.More(); ex.Next()) found |= ex.Current().IsEqual(cand.sound_shell);
    EXPECT_TRUE(found);
    EXPECT_TRUE(_is_valid_rebuilt(cand, current));
    EXPECT_TRUE(BRepCheck_Analyzer(cand.shape).IsValid());

    // An inside-out assembly is turned right way out; nothing measured on
    // the inside-out solid is handed on.
    ReplacementMap none;
    DropSet all;
    for (int i = 0; i < static_cast<int>(current.faces().size()); ++i) all.insert(i);
    std::vector<TopoDS_Face> flipped;
    for (const TopoDS_Face& f : current.faces()) flipped.push_back(TopoDS::Face(f.Reversed()));
    const Candidate inside_out = _assemble_candidate(current, none, all, flipped);
    ASSERT_FALSE(inside_out.shape.IsNull());
    EXPECT_GT(_shape_volume(inside_out.shape), 0.0);
    EXPECT_FALSE(inside_out.volume);
    EXPECT_TRUE(inside_out.sound_shell.IsNull());
}

// The same holes go in against the indexed solid as against the plain one.
TEST(SolidFaces, IndexedAndPlainHoleBuildsAgree) {
    const TopoDS_Shape plate = prism_plate(60, 20, 5, {{10, 10, 5, 24}, {30, 10, 3, 24}, {50, 10, 2.5, 24}});
    const SolidFaces current(plate);
    const std::vector<HolePair> pairs =
        pair_through_holes(detect_circle_loops(current.faces(), 63.4), current.faces(), 63.4);
    ASSERT_EQ(pairs.size(), 3u);
    for (const HolePair& pair : pairs) {
        const std::optional<SingleHole> a = _build_single_hole(plate, pair, 1e-3);
        const std::optional<SingleHole> b = _build_single_hole(current, pair, 1e-3);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->drop, b->drop);
        EXPECT_EQ(a->drop.size(), 24u);
        ASSERT_EQ(a->replacements.size(), b->replacements.size());
        for (const auto& [idx, slots] : a->replacements) EXPECT_EQ(b->replacements.count(idx), 1u);
    }
}

// ---------------------------------------------------------------------------
// A planar face rebuilt with some of its wires replaced by circles.

struct NewCircle {
    int wire;          // position of the old wire in the face (0: outer boundary)
    double cx, cy, r;  // the circle, on z = 0
    bool ccw;          // given counter-clockwise about +z (as an outer boundary)
    bool goes_in_reversed;
};

TopoDS_Wire circle_wire(const NewCircle& c) {
    const gp_Circ circ(gp_Ax2(gp_Pnt(c.cx, c.cy, 0), gp_Dir(0, 0, c.ccw ? 1 : -1)), c.r);
    return BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circ).Edge()).Wire();
}

// Each new wire goes in as given or reversed, whichever sits right against
// the face's outer boundary, on either side of the face. The choice is made
// wire by wire: new wires crossing each other or a kept hole leave the face
// invalid, but each of them still runs the way its own place asks.
TEST(RebuildFace, EachNewWireRunsTheWayItsPlaceInTheFaceAsks) {
    const Points3 square{{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
    const struct {
        const char* name;
        Points3 outer;
        std::vector<Points3> holes;
        std::vector<NewCircle> circles;
        bool valid;
        double area;  // checked when valid
    } cases[] = {
        {"a hole, its circle given as an outer boundary", square, {ngon(10, 10, 4, 32)},
         {{1, 10, 10, 4, true, true}}, true, 400 - PI * 16},
        {"a hole, its circle given as a hole", square, {ngon(10, 10, 4, 32)},
         {{1, 10, 10, 4, false, false}}, true, 400 - PI * 16},
        {"a disc, its circle given as a hole", ngon(0, 0, 8, 32), {}, {{0, 0, 0, 8, false, true}}, true, PI * 64},
        {"the outer boundary beside two holes, its circle given as a hole", ngon(0, 0, 8, 32),
         {ngon(-3, 0, 1, 4), ngon(3, 0, 1, 4)}, {{0, 0, 0, 8, false, true}}, true, PI * 64 - 4},
        {"two holes, one circle given each way", square, {ngon(5, 10, 3, 32), ngon(14, 10, 3, 32)},
         {{1, 5, 10, 3, true, true}, {2, 14, 10, 3, false, false}}, true, 400 - PI * 18},
        {"two new circles crossing each other", square, {ngon(7, 10, 2.5, 32), ngon(13, 10, 2.5, 32)},
         {{1, 7, 10, 3.5, true, true}, {2, 13, 10, 3.5, true, true}}, false, 0},
        {"a new circle crossing a kept hole", square, {ngon(6, 10, 2.5, 32), ngon(12.5, 10, 2.5, 32)},
         {{1, 6, 10, 4.5, true, true}}, false, 0},
    };
    for (const auto& c : cases) {
        for (const bool reversed : {false, true}) {
            TopoDS_Face face = face_with_holes(c.outer, c.holes);
            if (reversed) face.Reverse();
            const std::vector<TopoDS_Wire> old_wires = iter_wires(face);
            std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>> slots;
            for (const NewCircle& n : c.circles)
                slots.emplace_back(old_wires[static_cast<std::size_t>(n.wire)], circle_wire(n));

            const TopoDS_Face out = _rebuild_face(face, slots);
            const std::string at = std::string(c.name) + (reversed ? ", reversed face" : "");
            EXPECT_EQ(out.Orientation(), face.Orientation()) << at;
            EXPECT_EQ(BRepCheck_Analyzer(out).IsValid(), c.valid) << at;
            if (c.valid) EXPECT_NEAR(face_area(out), c.area, 1e-6) << at;
            const std::vector<TopoDS_Wire> wires = iter_wires(TopoDS::Face(out.Oriented(TopAbs_FORWARD)));
            ASSERT_EQ(wires.size(), old_wires.size()) << at;
            for (std::size_t i = 0; i < c.circles.size(); ++i) {
                const TopoDS_Wire& given = slots[i].second;
                const TopoDS_Wire& placed = wires[static_cast<std::size_t>(c.circles[i].wire)];
                EXPECT_TRUE(placed.IsSame(given)) << at << " " << i;
                const TopoDS_Shape want = c.circles[i].goes_in_reversed ? given.Reversed() : TopoDS_Shape(given);
                EXPECT_TRUE(placed.IsEqual(want)) << at << " " << i;
            }
        }
    }
}

// The estimate from the faces must lie within its error of the volume the
// gates were written for, for planar and cylindrical faces, inside-out
// solids and an apex away from the solid; and each face is measured once.
TEST(FaceVolumesTest, EstimateLiesWithinItsErrorOfTheMeasuredVolume) {
    const TopoDS_Shape plate = prism_plate(60, 20, 5, {{10, 10, 5, 24}, {30, 10, 3, 24}, {50, 10, 2.5, 24}});
    const ReplacerResult holes = replace_circular_holes(plate, 63.4, 1e-3);
    ASSERT_EQ(holes.count, 3);
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(1000, 2000, -300), 50, 40, 30).Shape();
    const TopoDS_Shape tilted =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(1020, 2020, -310), gp_Dir(0.1, 0.2, 1)), 7.3, 60).Shape();
    const TopoDS_Shape cut = BRepAlgoAPI_Cut(box, tilted).Shape();

    for (const TopoDS_Shape& shape : {plate, holes.shape, cut, TopoDS_Shape(cut.Reversed()), tilted}) {
        const double measured = _shape_volume(shape);
        const gp_Pnt centre = FaceVolumes::apex_for(shape);
        for (const gp_Pnt& apex : {centre, gp_Pnt(-5e3, 7e3, 1e3)}) {
            FaceVolumes volumes(apex);
            const FaceVolumes::Estimate e = volumes.estimate(shape);
            EXPECT_LE(std::abs(e.volume - measured), e.error) << measured;
            // About the centre the error is small enough to decide on.
            if (apex.IsEqual(centre, 0.0)) EXPECT_LT(e.error, 1e-5 * std::abs(measured));
            // The observed gap is far inside the error.
            EXPECT_LT(std::abs(e.volume - measured), 1e-3 * e.error + 1e-9 * std::abs(measured));
            EXPECT_EQ(volumes.estimate(shape).volume, e.volume);
        }
    }
}

// The shell made of current's faces with `changes` applied, and what
// BRepCheck_Shell says of it.
bool checked_sound(const SolidFaces& current, const FaceChanges& changes) {
    BRep_Builder b;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    std::map<int, TopoDS_Face> rebuilt(changes.rebuilt.begin(), changes.rebuilt.end());
    for (int i = 0; i < static_cast<int>(current.faces().size()); ++i) {
        if (rebuilt.count(i))
            b.Add(shell, rebuilt[i]);
        else if (!changes.dropped.count(i))
            b.Add(shell, current.faces()[static_cast<std::size_t>(i)]);
    }
    for (const TopoDS_Face& f : changes.added) b.Add(shell, f);
    BRepCheck_Shell check(shell);
    for (BRepCheck_ListOfStatus::Iterator it(check.Status()); it.More(); it.Next())
        if (it.Value() != BRepCheck_NoError) return false;
    return check.Closed() == BRepCheck_NoError && check.Orientation() == BRepCheck_NoError;
}

// Whatever the changes, "sound" from the changes alone must agree with the
// whole-shell check; the plain hole must be shown sound without it.
TEST(ShellChanges, SoundFromTheChangesOnlyWhenTheWholeShellIsSound) {
    const TopoDS_Shape plate = prism_plate(40, 20, 5, {{10, 10, 4, 32}, {30, 10, 4, 32}});
    const SolidFaces current(plate);
    ASSERT_TRUE(current.one_sound_shell());
    const std::vector<HolePair> pairs =
        pair_through_holes(detect_circle_loops(current.faces(), 45.0), current.faces(), 45.0);
    ASSERT_EQ(pairs.size(), 2u);
    const std::optional<SingleHole> hole = _build_single_hole(current, pairs[0], 1e-3);
    const std::optional<SingleHole> other = _build_single_hole(current, pairs[1], 1e-3);
    ASSERT_TRUE(hole && other);

    auto hole_changes = [&](const SingleHole& h, bool flip_lateral, bool with_lateral) {
        FaceChanges c;
        for (const auto& [idx, slots] : h.replacements)
            c.rebuilt.emplace_back(idx, _rebuild_face(current.faces()[static_cast<std::size_t>(idx)], slots));
        for (int idx : h.drop)
            if (!h.replacements.count(idx)) c.dropped.insert(idx);
        if (with_lateral) c.added.push_back(flip_lateral ? TopoDS::Face(h.lateral.Reversed()) : h.lateral);
        return c;
    };
    const FaceChanges good = hole_changes(*hole, false, true);

    FaceChanges walls_kept = good;  // the walls stay beside the new cylinder
    walls_kept.dropped.clear();

    FaceChanges loose_box;  // a closed body apart from the plate
    for (const TopoDS_Face& f : iter_faces(prism_plate(2, 2, 2, {}))) loose_box.added.push_back(f);

    FaceChanges both = good;  // the two holes at once share the two plate faces
    both.rebuilt.clear();
    {
        std::map<int, std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>>> slots;
        for (const SingleHole* h : {&*hole, &*other})
            for (const auto& [idx, s] : h->replacements) slots[idx].insert(slots[idx].end(), s.begin(), s.end());
        for (const auto& [idx, s] : slots)
            both.rebuilt.emplace_back(idx, _rebuild_face(current.faces()[static_cast<std::size_t>(idx)], s));
        for (int idx : other->drop)
            if (!slots.count(idx)) both.dropped.insert(idx);
        both.added.push_back(other->lateral);
    }

    const struct {
        const char* name;
        FaceChanges changes;
        bool shown;  // expected from the changes alone
    } cases[] = {
        {"one hole", good, true},
        {"two holes", both, true},
        {"lateral facing out", hole_changes(*hole, true, true), false},
        {"walls gone, no lateral", hole_changes(*hole, false, false), false},
        {"walls kept", walls_kept, false},
        {"a loose closed body", loose_box, false},
        {"nothing changed", FaceChanges{}, false},
    };
    for (const auto& c : cases) {
        const bool shown = _changes_keep_shell_sound(current, c.changes);
        EXPECT_EQ(shown, c.shown) << c.name;
        if (shown) EXPECT_TRUE(checked_sound(current, c.changes)) << c.name;
    }

    // An open base shows nothing, however sound the change.
    BRep_Builder b;
    TopoDS_Shell open;
    b.MakeShell(open);
    for (std::size_t i = 1; i < current.faces().size(); ++i) b.Add(open, current.faces()[i]);
    const SolidFaces open_base(open);
    EXPECT_FALSE(open_base.one_sound_shell());
}

// A candidate whose new faces put an edge into three faces cannot become a
// valid solid without losing faces: it is refused before any healing (the
// solid fixer then rechecks the whole growing shell after every face, which
// took minutes per candidate on real parts).
TEST(ShellChanges, EdgeOfThreeFacesIsRefusedBeforeHealing) {
    const TopoDS_Shape plate = prism_plate(40, 20, 5, {{10, 10, 4, 32}});
    const SolidFaces current(plate);
    const std::vector<HolePair> pairs =
        pair_through_holes(detect_circle_loops(current.faces(), 45.0), current.faces(), 45.0);
    ASSERT_EQ(pairs.size(), 1u);
    const std::optional<SingleHole> hole = _build_single_hole(current, pairs[0], 1e-3);
    ASSERT_TRUE(hole);

    // A fin standing on an edge of the plate's outline, which two kept faces
    // already share.
    TopoDS_Edge kept_edge;
    for (TopExp_Explorer ex(current.faces()[0], TopAbs_EDGE); ex.More() && kept_edge.IsNull(); ex.Next()) {
        const std::vector<SolidFaces::EdgeUse>* uses = current.edge_uses(ex.Current());
        if (uses && uses->size() == 2 && !hole->drop.count((*uses)[0].face) && !hole->drop.count((*uses)[1].face) &&
            !hole->replacements.count((*uses)[0].face) && !hole->replacements.count((*uses)[1].face))
            kept_edge = TopoDS::Edge(ex.Current());
    }
    ASSERT_FALSE(kept_edge.IsNull());
    TopoDS_Vertex v1, v2;
    TopExp::Vertices(kept_edge, v1, v2);
    const gp_Pnt p1 = BRep_Tool::Pnt(v1), p2 = BRep_Tool::Pnt(v2);
    const TopoDS_Vertex tip = BRepBuilderAPI_MakeVertex(gp_Pnt((p1.XYZ() + p2.XYZ()) / 2 + gp_XYZ(0.3, 0.4, 7)));
    const TopoDS_Face fin =
        BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(kept_edge, BRepBuilderAPI_MakeEdge(v2, tip).Edge(),
                                                        BRepBuilderAPI_MakeEdge(tip, v1).Edge())
                                    .Wire(),
                                true)
            .Face();

    const struct {
        const char* name;
        std::vector<TopoDS_Face> added;
        bool refused;
    } cases[] = {
        {"the hole's wall", {hole->lateral}, false},
        {"the wall twice (its rims in three faces)", {hole->lateral, hole->lateral}, true},
        {"the wall and a fin on a kept edge", {hole->lateral, fin}, true},
    };
    for (const auto& c : cases) {
        FaceChanges changes;
        for (const auto& [idx, slots] : hole->replacements)
            changes.rebuilt.emplace_back(idx, _rebuild_face(current.faces()[static_cast<std::size_t>(idx)], slots));
        for (int idx : hole->drop)
            if (!hole->replacements.count(idx)) changes.dropped.insert(idx);
        changes.added = c.added;
        EXPECT_EQ(_changes_leave_multiple_edge(current, changes), c.refused) << c.name;

        const Candidate cand = _assemble_candidate(current, hole->replacements, hole->drop, c.added);
        EXPECT_EQ(cand.multiple_edge, c.refused) << c.name;
        EXPECT_EQ(cand.shape.IsNull(), c.refused) << c.name;
    }
}

// On a part's exact solid, a rebuilt hole wall that healing could not sew in
// came back as an open shell of its own inside the solid: the validity check
// passed it and its face added 0.2 % to the volume, within the gate. A
// feature never changes how many shells there are.
TEST(HoleAcceptance, CandidateWithAShellOfItsOwnIsRefused) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape();
    const TopoDS_Shell outer = TopoDS::Shell(_explore_kind(box, TopAbs_SHELL).front());
    const TopoDS_Face loose =
        BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(5, 5, 10), gp_Dir(0, 0, 1)), -0.5, 0.5, -0.5, 0.5).Face();
    BRep_Builder b;
    TopoDS_Shell extra;
    b.MakeShell(extra);
    b.Add(extra, loose);
    TopoDS_Solid two;
    b.MakeSolid(two);
    b.Add(two, outer);
    b.Add(two, extra);
    const HolePass pass = _accept_holes(box, 1e-3, _shape_volume(box), 1,
                                        [&](const SolidFaces&, int) { return Candidate(two); }, {});
    EXPECT_EQ(pass.applied, 0);
    EXPECT_EQ(_explore_kind(pass.shape, TopAbs_SHELL).size(), 1u);
}

}  // namespace
}  // namespace corvane
