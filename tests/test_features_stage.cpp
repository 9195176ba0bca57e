// Feature-recognition stage: the acceptance gate, notes, several solids and
// the refresh of the conversion result.

#include "core/brep/brep_walk.h"
#include "core/features/shape_validity.h"
#include "core/features/survey_count.h"
#include "core/pipeline/feature_stage.h"
#include "mesh/mesh_measure.h"
#include "test_features_fixtures.h"

#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace corvane {
namespace {

using namespace testfx;

// Drives the feature-recognition stage with scripted replacers and region detectors, then with its
// real steps on drilled plates and a round boss. The fakes return a chosen count, shape and notes
// and record what they were handed, so a test sees both the stage's decision and the shape passed
// from one step to the next. Shapes run from the through-hole step to the blind-hole step and on
// to the outer-cylinder step, which also takes the regions detected on the mesh. Later tests give
// a whole conversion result to the stage and check which fields it refreshes. Box volumes serve as
// the yardstick: with 1000 as input, a height change of 0.1 is a drift of 1 %.
TopoDS_Shape box(double dz) { return BRepPrimAPI_MakeBox(10, 10, dz).Shape(); }  // volume 100*dz

// An invalid shape of volume 1000: a box with one face left out of its shell.
TopoDS_Shape broken_box() {
    const TopoDS_Shape b = box(10);
    BRep_Builder builder;
    TopoDS_Shell shell;
    builder.MakeShell(shell);
    // Starting at index 1 leaves the first face out, so five of the six faces remain and the shell
    // is open. As the volume still matches box(10), a drift check alone would let this shape pass;
    // only a validity check can refuse it.
    const std::vector<TopoDS_Face> faces = iter_faces(b);
    for (std::size_t i = 1; i < faces.size(); ++i) builder.Add(shell, faces[i]);
    TopoDS_Solid solid;
    builder.MakeSolid(solid);
    builder.Add(solid, shell);
    return solid;
}

// Two solids of 500 each in one compound: the volume of box(10), but two solids.
TopoDS_Shape two_boxes() {
    BRep_Builder builder;
    TopoDS_Compound c;
    builder.MakeCompound(c);
    builder.Add(c, BRepPrimAPI_MakeBox(10, 10, 5).Shape());
    // Placed at x = 20, clear of the first box that ends at x = 10, so the two solids neither
    // touch nor overlap and the compound stays valid.
    builder.Add(c, BRepPrimAPI_MakeBox(gp_Pnt(20, 0, 0), 10, 10, 5).Shape());
    return c;
}

Mesh box_mesh(double size) {
    Mesh m;
    // One triangle is enough, because the fake steps use the mesh for nothing but its bounding
    // box. The first two vertices are opposite corners of a cube and the third lies inside its
    // bounds, so size 10 gives a diagonal of about 17.32.
    m.vertices = {Vec3(0, 0, 0), Vec3(size, size, size), Vec3(0, size, 0)};
    m.faces = {{0, 1, 2}};
    return m;
}

// A replacer that hands back a fixed result and records what it was given.
struct Fake {
    // The tests fill this struct by position as {count, shape, notes}, so these three fields must
    // keep their order and stay ahead of the others.
    int count = 0;
    TopoDS_Shape shape;
    std::vector<std::string> notes;
    // When set, it is called after the input is recorded and the progress is reported. A throw
    // from it leaves run() before a result exists, so the count, shape and notes never reach the
    // stage.
    std::function<void()> raise;
    std::vector<int> reports;  // percentages to report (0..100 of the replacer)
    TopoDS_Shape seen;
    // Written only through fn(); the outer-cylinder signature carries regions in place of a
    // diagonal and fills seen_regions instead.
    double seen_diag = 0.0;

    std::vector<CylinderRegion> seen_regions;
    int calls = 0;

    ReplacerResult run(const TopoDS_Shape& s, const ProgressCb& p) {
        ++calls;
        seen = s;
        // The empty message leaves the wording to the stage, which is how the tests get to see its
        // default texts.
        for (int pct : reports) p(pct, "");
        if (raise) raise();
        // With a count of zero the input shape comes back and the configured shape is not used, so
        // a step that found nothing acts as an identity.
        return ReplacerResult{count, count > 0 ? shape : s, notes};
    }
    HoleReplacer fn() {
        // The callable holds a pointer to this Fake, not a copy. The Fake must outlive the steps
        // built from it, and what is recorded can be read from the same object after the run.
        return [this](const TopoDS_Shape& s, double diag, double, const ProgressCb& p) {
            seen_diag = diag;
            return run(s, p);
        };
    }
    OuterReplacer outer_fn() {
        return [this](const TopoDS_Shape& s, const std::vector<CylinderRegion>& regions, double,
                      const ProgressCb& p) {
            // Copied, so the list can still be examined after the stage has returned.
            seen_regions = regions;
            return run(s, p);
        };
    }
};

// A region detector that hands back a fixed list (or raises) and counts its calls.
struct FakeRegions {
    // Stands first so that FakeRegions{{region_r(4)}} fills it by position.
    std::vector<CylinderRegion> regions;
    std::function<void()> raise;
    int calls = 0;

    RegionDetector fn() {
        return [this](const Mesh&) {
            // Counted before a possible throw, so a failed detection still shows up as one call.
            ++calls;
            if (raise) raise();
            return regions;
        };
    }
};

// Regions built here differ in radius alone, which lets a test tell from the radius which region
// arrived at which place in the list.
CylinderRegion region_r(double radius) { return CylinderRegion{{0, 1, 2}, Vec3(0, 0, 1), Vec3::Zero(), radius, 360, 4}; }

struct StepRun {
    int applied = 0;
    TopoDS_Shape shape;
    std::vector<std::string> notes;
};

// Runs the stage on one shape with just the two hole steps supplied. Each call starts with a fresh
// StepRun, so notes do not pile up over repeated calls, whereas the call counts and recorded
// inputs in the fakes do carry over.
StepRun recognize(const TopoDS_Shape& input, Fake& through, Fake& blind, const Mesh& mesh = box_mesh(10)) {
    StepRun run;
    const FeatureSteps steps{through.fn(), blind.fn()};
    // The count and shape come back as a pair, while the notes are appended through the reference
    // passed in.
    std::tie(run.applied, run.shape) = _recognize_single_shape(input, mesh, 0.01, {}, run.notes, steps);
    return run;
}

// All four steps faked.
struct AllFakes {
    // A count of zero with no notes makes each step neutral by default, so a test sets up only the
    // steps it is about.
    Fake through{0, {}, {}};
    Fake blind{0, {}, {}};
    FakeRegions regions;
    Fake outer{0, {}, {}};

    // Builds new callables over the same fakes on each call. They point into this object, so it
    // must stay in place while they are in use; assigning a new Fake to a member beforehand is
    // fine, since the member's address does not change.
    FeatureSteps steps() { return {through.fn(), blind.fn(), regions.fn(), outer.outer_fn()}; }
    StepRun run(const TopoDS_Shape& input, const ProgressCb& progress = {}) {
        StepRun r;
        std::tie(r.applied, r.shape) = _recognize_single_shape(input, box_mesh(10), 0.01, progress, r.notes, steps());
        return r;
    }
};

TEST(FeatStage, DriftIsMeasuredFromTheStageInput) {
    // Through holes at +0.6 % are accepted; the blind-hole step then has the
    // window -1 % .. +1 % around the input, not around the shape after holes.
    struct Case {
        double blind_dz;
        bool blind_accepted;
    };
    // Volumes are 100 times the height, measured against 1000 for the input and 1006 after the
    // holes. The cases 10.12 and 9.95 tell the two references apart: 1012 is +1.2 % of the input
    // but +0.6 % of 1006, and 995 is -0.5 % of the input but -1.1 % of 1006.
    const Case cases[] = {
        {10.12, false},  // +1.2 % of the input (only +0.6 % after holes)
        {10.099, true},  // +0.99 %
        {9.95, true},    // -0.5 % of the input (-1.1 % after holes)
        {9.89, false},   // -1.1 %
    };
    for (const Case& c : cases) {
        const TopoDS_Shape input = box(10);
        Fake through{2, box(10.06), {"通孔说明"}};
        Fake blind{1, box(c.blind_dz), {"盲孔说明"}};
        const StepRun run = recognize(input, through, blind);
        // IsSame compares the underlying shape and its location, not the geometry, so this proves
        // that the accepted result itself was handed on.
        EXPECT_TRUE(blind.seen.IsSame(through.shape));
        // Counts of accepted steps add up: 2 through holes plus 1 blind hole give 3, and a refused
        // blind step leaves 2.
        EXPECT_EQ(run.applied, c.blind_accepted ? 3 : 2) << c.blind_dz;
        EXPECT_TRUE(run.shape.IsSame(c.blind_accepted ? blind.shape : through.shape)) << c.blind_dz;
        const std::vector<std::string> want{"通孔说明", "盲孔说明"};  // rejected steps keep their notes
        EXPECT_EQ(run.notes, want);
    }
}

TEST(FeatStage, InvalidResultRevertsButKeepsTheStepNotes) {
    const TopoDS_Shape input = box(10);
    // Checks the fixture first; were it valid, the test would no longer exercise the validity
    // check.
    ASSERT_FALSE(BRepCheck_Analyzer(broken_box()).IsValid());
    Fake through{3, broken_box(), {"识别并重建 3/3 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）"}};
    Fake blind{0, {}, {}};
    const StepRun run = recognize(input, through, blind);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.shape.IsSame(input));
    EXPECT_TRUE(blind.seen.IsSame(input));  // the blind step works on the pre-step shape
    EXPECT_EQ(run.notes, through.notes);
}

// A valid closed shell has a volume, but it is no solid: a step that hands
// one back in place of the solid is refused (the file would hold an open
// shell where the report says solid).
TEST(FeatStage, StepThatLosesTheSolidIsRefused) {
    const TopoDS_Shape input = box(10);
    // The shell encloses 1001, only +0.1 % from the input, and it is valid too, so neither the
    // volume nor the validity check can be what refuses it.
    const TopoDS_Shape shell = _explore_kind(box(10.01), TopAbs_SHELL).front();
    ASSERT_TRUE(BRepCheck_Analyzer(shell).IsValid());
    // The absolute value is taken because the sign of a shell's volume depends on its orientation.
    ASSERT_NEAR(std::abs(_shape_volume(shell)), 1001.0, 1e-6);
    Fake through{1, shell, {"识别并重建 1/1 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）"}};
    // The opposite case for the blind step: valid and exactly 1000 in volume, but two solids where
    // the input has one. Both steps must be refused for the input to come back.
    Fake blind{1, two_boxes(), {}};
    const StepRun run = recognize(input, through, blind);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.shape.IsSame(input));
}

TEST(FeatStage, ZeroCountIsNeverAcceptedEvenWithAShape) {
    const TopoDS_Shape input = box(10);
    Fake through{0, box(10), {"发现 2 个近圆孔环未配对成通孔（交由盲孔识别）"}};
    Fake blind{0, {}, {}};
    const StepRun run = recognize(input, through, blind);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.shape.IsSame(input));
    EXPECT_EQ(run.notes, through.notes);
}

TEST(FeatStage, FailuresBecomeNotesWithTheirPrefixes) {
    const TopoDS_Shape input = box(10);
    // The shape and count would pass the gate at +0.1 %, so the zero count expected below comes
    // from the throw alone. The note is lost with the result that never gets returned.
    Fake through{1, box(10.01), {"不会出现"}};
    through.raise = [] { throw std::runtime_error("环检测出错"); };
    Fake blind{1, box(10.01), {}};
    // Standard_Failure is Open CASCADE's own exception base, thrown here next to
    // std::runtime_error to show that the text of both kinds reaches the note.
    blind.raise = [] { throw Standard_Failure("BRep_API: command not done"); };
    StepRun run = recognize(input, through, blind);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.shape.IsSame(input));
    const std::vector<std::string> want{"通孔识别跳过: 环检测出错", "盲孔识别跳过: BRep_API: command not done"};
    EXPECT_EQ(run.notes, want);

    // A failure without a message, and a thrown int that has no text to offer, both leave the bare
    // prefix. The int also shows that a step may throw something outside both exception families
    // without ending the stage.
    through.raise = [] { throw Standard_Failure(); };
    blind.raise = [] { throw 42; };
    run = recognize(input, through, blind);
    const std::vector<std::string> bare{"通孔识别跳过: ", "盲孔识别跳过: "};
    EXPECT_EQ(run.notes, bare);
}

TEST(FeatStage, ZeroVolumeInputRejectsAnyRealVolume) {
    BRep_Builder b;
    // The empty compound has volume 0, against which no percentage can be formed; a result of 0.1
    // must be refused all the same.
    TopoDS_Compound empty;
    b.MakeCompound(empty);
    Fake through{1, box(1e-3), {}};  // volume 0.1
    Fake blind{0, {}, {}};
    const StepRun run = recognize(empty, through, blind);
    EXPECT_EQ(run.applied, 0);
}

TEST(FeatStage, FlatMeshGivesUnitDiagonal) {
    Mesh point;
    // Three coincident points give a bounding box of diagonal 0. The steps are expected to receive
    // 1.0 instead, so lengths they scale by the diagonal do not collapse to zero.
    point.vertices = {Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1)};
    point.faces = {{0, 1, 2}};
    Fake through{0, {}, {}}, blind{0, {}, {}};
    recognize(box(10), through, blind, point);
    EXPECT_EQ(through.seen_diag, 1.0);
    EXPECT_EQ(blind.seen_diag, 1.0);
}

TEST(FeatStage, ProgressIsWholeWithDefaultMessages) {
    std::vector<std::pair<int, std::string>> got;
    const ProgressCb pipeline = [&](int p, const std::string& m) { got.emplace_back(p, m); };
    Fake through{0, {}, {}}, blind{0, {}, {}};
    // 19 of the first share is 19 * 0.4 = 7.6, cut down to 7 and not rounded to 8. 55 of the
    // second is 40 + 55 * 0.2 = 51.
    through.reports = {19};
    blind.reports = {55};
    std::vector<std::string> notes;
    _recognize_single_shape(box(10), box_mesh(10), 0.01, pipeline, notes, {through.fn(), blind.fn()});
    // Each step spreads the replacers' 0..100 over its share: through holes
    // 0..40, blind holes 40..60.
    const std::vector<std::pair<int, std::string>> want{{7, "圆孔特征识别…"}, {51, "盲孔特征识别…"}};
    EXPECT_EQ(got, want);
}

// The outer-cylinder step: the same gate against the stage input, but the
// notes of a rejected step are dropped.
TEST(FeatStage, OuterStepIsGatedAndDropsTheNotesOfARejection) {
    struct Case {
        const char* name;
        int count;
        TopoDS_Shape shape;
        bool accepted;
    };
    // The hole step before this has already moved the volume to 1006. 1009 is +0.9 % of the input
    // and passes; 1012 would pass if measured from 1006, but is +1.2 % of the input and fails.
    const Case cases[] = {
        {"within 1 %", 2, box(10.09), true},
        {"+1.2 % of the input (+0.6 % after holes)", 1, box(10.12), false},
        {"invalid", 1, broken_box(), false},
        {"nothing rebuilt", 0, box(10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllFakes f;
        f.through = Fake{1, box(10.06), {"通孔说明"}};
        f.regions.regions = {region_r(3), region_r(5)};
        f.outer = Fake{c.count, c.shape, {"移除 32 个旧柱壁面，重建为真圆柱面"}};
        const StepRun run = f.run(box(10));
        EXPECT_TRUE(f.outer.seen.IsSame(f.through.shape));  // runs on the shape after the hole steps
        ASSERT_EQ(f.outer.seen_regions.size(), 2u);
        EXPECT_EQ(f.outer.seen_regions[1].radius, 5.0);
        // The accepted through hole counts 1, to which an accepted outer step adds its own 2,
        // giving 3.
        EXPECT_EQ(run.applied, c.accepted ? 1 + c.count : 1);
        EXPECT_TRUE(run.shape.IsSame(c.accepted ? c.shape : f.through.shape));
        std::vector<std::string> want{"通孔说明"};
        if (c.accepted) want.push_back("移除 32 个旧柱壁面，重建为真圆柱面");
        EXPECT_EQ(run.notes, want);
    }
}

TEST(FeatStage, OuterStepRunsOnlyWhenRegionsWereFound) {
    // The fake detector returns an empty list: detection runs once, but the outer step is never
    // called although it has an acceptable result ready.
    AllFakes none;
    none.outer = Fake{1, box(10.01), {"不会出现"}};
    StepRun run = none.run(box(10));
    EXPECT_EQ(none.regions.calls, 1);
    EXPECT_EQ(none.outer.calls, 0);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.notes.empty());

    // Left out of the steps: no detection, no outer step, no note.
    Fake through{0, {}, {}}, blind{0, {}, {}}, outer{1, box(10.01), {"不会出现"}};
    std::vector<std::string> notes;
    _recognize_single_shape(box(10), box_mesh(10), 0.01, {}, notes, {through.fn(), blind.fn(), {}, outer.outer_fn()});
    EXPECT_EQ(outer.calls, 0);
    EXPECT_TRUE(notes.empty());

    // The reverse case: regions are found but there is no outer step to take them. Detection still
    // runs, and nothing is added to the notes, which are the same vector as in the call before.
    FakeRegions found{{region_r(4)}};
    _recognize_single_shape(box(10), box_mesh(10), 0.01, {}, notes, {through.fn(), blind.fn(), found.fn(), {}});
    EXPECT_EQ(found.calls, 1);
    EXPECT_TRUE(notes.empty());
}

TEST(FeatStage, RegionAndOuterFailuresBecomeNotesWithTheirPrefixes) {
    AllFakes f;
    // This note comes from a step that ran before the detection, so it must survive the failure
    // and stand ahead of the failure note.
    f.through = Fake{0, {}, {"发现 1 个近圆孔环未配对成通孔（交由盲孔识别）"}};
    f.regions.raise = [] { throw std::runtime_error("网格缺少法向"); };
    f.outer = Fake{1, box(10.01), {"不会出现"}};
    StepRun run = f.run(box(10));
    EXPECT_EQ(f.outer.calls, 0);
    EXPECT_EQ(run.notes, (std::vector<std::string>{"发现 1 个近圆孔环未配对成通孔（交由盲孔识别）",
                                                   "区域检测跳过: 网格缺少法向"}));

    f.regions.raise = [] { throw Standard_Failure(); };
    run = f.run(box(10));
    // Only the last note is compared, because the through step adds its own note again on this
    // second run.
    EXPECT_EQ(run.notes.back(), "区域检测跳过: ");

    AllFakes g;
    g.regions.regions = {region_r(4)};
    g.outer = Fake{1, box(10.01), {"不会出现"}};
    // Here detection succeeds and the outer step itself throws, which has a prefix of its own,
    // separate from that of a failed detection.
    g.outer.raise = [] { throw Standard_Failure("BRep_API: command not done"); };
    const TopoDS_Shape input = box(10);
    run = g.run(input);
    EXPECT_EQ(run.applied, 0);
    EXPECT_TRUE(run.shape.IsSame(input));
    EXPECT_EQ(run.notes, (std::vector<std::string>{"外圆柱识别跳过: BRep_API: command not done"}));
}

TEST(FeatStage, OuterStepProgressIsWholeWithItsDefaultMessage) {
    std::vector<std::pair<int, std::string>> got;
    AllFakes f;
    f.regions.regions = {region_r(4)};
    // 60 + 77 * 0.4 = 90.8, again cut down to a whole 90.
    f.outer.reports = {77};
    f.run(box(10), [&](int p, const std::string& m) { got.emplace_back(p, m); });
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{90, "外圆柱特征识别…"}}));  // 60..100
}

// ---------------------------------------------------------------------------
// The whole result.

ConvertResult result_for(const TopoDS_Shape& shape, double mesh_volume = 0.0) {
    // Builds the result that reconstruction would hand over, with counts and volume taken from the
    // shape itself so that a later refresh can be compared with them. The flags are set without
    // checking, so the caller must pass a valid solid or a compound of solids.
    ConvertResult r;
    r.shape = shape;
    r.is_solid = true;
    r.is_valid = true;
    r.solid_count = static_cast<long long>(_explore_kind(shape, TopAbs_SOLID).size());
    r.face_count = static_cast<long long>(iter_faces(shape).size());
    r.solid_volume = _shape_volume(shape);
    r.mesh_volume = mesh_volume;
    // A mesh volume of 0 stands for unknown; the guard avoids a division by zero and leaves the
    // percentage at 0.
    r.volume_delta_pct = mesh_volume > 0 ? (r.solid_volume - mesh_volume) / mesh_volume * 100 : 0.0;
    r.sew_tolerance = 1e-3;
    // An earlier note that has to stay first, which shows that the stage appends to the list and
    // does not replace it.
    r.notes = {"先前的说明"};
    return r;
}

TopoDS_Shape two_solids(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    BRep_Builder builder;
    TopoDS_Compound c;
    builder.MakeCompound(c);
    builder.Add(c, a);
    builder.Add(c, b);
    return c;
}

TEST(FeatStage, SeveralSolidsScaleTheProgress) {
    ConvertResult r = result_for(two_solids(box(10), BRepPrimAPI_MakeBox(gp_Pnt(20, 0, 0), 5, 5, 5).Shape()));
    // The copy shares its underlying shape with r, so the IsSame check below can tell whether the
    // compound was rebuilt.
    const ConvertResult before = r;
    std::vector<int> got;
    Fake through{0, {}, {}}, blind{0, {}, {}};
    // 10 in the through-hole share is 4 % of one solid; halved for two solids it is 2, and the
    // second solid starts at 50, giving 52.
    through.reports = {10};
    _apply_feature_recognition(r, box_mesh(10), 1e-3, [&](int p, const std::string&) { got.push_back(p); },
                               {through.fn(), blind.fn()});
    EXPECT_EQ(got, (std::vector<int>{2, 52}));  // one half of the stage per solid
    // Nothing accepted: only the announcement is added, nothing else moves.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"先前的说明", "检测到 2 个实体，逐实体识别特征…"}));
    EXPECT_TRUE(r.shape.IsSame(before.shape));
    EXPECT_EQ(r.face_count, before.face_count);
    EXPECT_EQ(r.solid_volume, before.solid_volume);
}

// The regions depend on the mesh alone: detected once, every solid is handed
// the same list, and a failed detection gives every solid its note.
TEST(FeatStage, SeveralSolidsShareOneRegionDetection) {
    const TopoDS_Shape a = box(10);
    const TopoDS_Shape b = BRepPrimAPI_MakeBox(gp_Pnt(20, 0, 0), 5, 5, 5).Shape();
    {
        ConvertResult r = result_for(two_solids(a, b));
        AllFakes f;
        f.regions.regions = {region_r(2), region_r(3)};
        std::vector<int> got;
        // The start of the outer step lies at 60 % of each solid, so the halves give 30 and 50 +
        // 30 = 80.
        f.outer.reports = {0};
        _apply_feature_recognition(r, box_mesh(10), 1e-3, [&](int p, const std::string&) { got.push_back(p); },
                                   f.steps());
        EXPECT_EQ(f.regions.calls, 1);
        EXPECT_EQ(f.outer.calls, 2);
        EXPECT_EQ(f.outer.seen_regions.size(), 2u);
        EXPECT_TRUE(f.outer.seen.IsSame(b));  // the last call: the second solid
        EXPECT_EQ(got, (std::vector<int>{30, 80}));
    }
    {
        ConvertResult r = result_for(two_solids(a, b));
        AllFakes f;
        f.regions.raise = [] { throw std::runtime_error("索引越界"); };
        // The blind step notes something for each solid before the stored detection failure is
        // repeated, which fixes the order: blind note, failure note, then the same pair for the
        // second solid.
        f.blind = Fake{0, {}, {"盲孔说明"}};
        _apply_feature_recognition(r, box_mesh(10), 1e-3, {}, f.steps());
        EXPECT_EQ(f.regions.calls, 1);
        EXPECT_EQ(f.outer.calls, 0);
        EXPECT_EQ(r.notes, (std::vector<std::string>{"先前的说明", "检测到 2 个实体，逐实体识别特征…", "盲孔说明",
                                                     "区域检测跳过: 索引越界", "盲孔说明", "区域检测跳过: 索引越界"}));
    }
}

TEST(FeatStage, OneSolidRefreshesTheResult) {
    const TopoDS_Shape plate = prism_plate(60, 20, 5, {{10, 10, 5, 48}, {30, 10, 3.175, 48}, {50, 10, 2.54, 48}});
    // The holes have radii 5, 3.175 and 2.54 and depth 5, so about 652.4 is taken from 6000,
    // leaving about 5347.6. Passing this as the mesh volume means the refreshed percentage must
    // fall to nearly 0 once the true cylinders are in.
    const double exact = 6000 - PI * (25 + 3.175 * 3.175 + 2.54 * 2.54) * 5;
    ConvertResult r = result_for(plate, exact);
    Mesh bbox = box_mesh(1);
    // Stretches the one triangle over the 60 x 20 x 5 plate, so the diagonal given to the real
    // replacers, about 63.4, fits the part.
    bbox.vertices = {Vec3(0, 0, 0), Vec3(60, 20, 5), Vec3(0, 20, 0)};
    std::vector<std::pair<int, std::string>> got;
    // No steps are passed, so the stage's default ones run.
    _apply_feature_recognition(r, bbox, 1e-3, [&](int p, const std::string& m) { got.emplace_back(p, m); });

    EXPECT_EQ(r.cyl_faces, 3);
    EXPECT_EQ(r.cyl_faces, count_cylindrical_faces(r.shape));
    EXPECT_EQ(r.face_count, static_cast<long long>(iter_faces(r.shape).size()));
    EXPECT_NEAR(r.solid_volume, exact, 1e-6 * exact);
    EXPECT_NEAR(r.volume_delta_pct, 0.0, 1e-4);
    EXPECT_EQ(r.shape.ShapeType(), TopAbs_SOLID);  // what the replacer returned, not the compound
    EXPECT_EQ(r.solid_count, 1);                    // kept from reconstruction
    EXPECT_EQ(r.notes, (std::vector<std::string>{"先前的说明",
                                                 "识别并重建 3/3 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）"}));
    ASSERT_FALSE(got.empty());
    // The wording is the replacer's own and differs from the stage's default, so a message that is
    // not empty is passed through unchanged.
    EXPECT_EQ(got.front(), std::make_pair(4, std::string("识别圆孔特征…")));  // 91 of 90..100 in 0..40
    EXPECT_EQ(got.back(), std::make_pair(50, std::string("识别盲孔特征…")));   // 95 of 90..100 in 40..60
}

TEST(FeatStage, SeveralSolidsAreRecognisedOneByOne) {
    const TopoDS_Shape a = prism_plate(40, 20, 5, {{10, 10, 4, 48}, {30, 10, 4, 48}});
    gp_Trsf shift;
    // Moves the second part to y = 40..60, clear of the plate that ends at y = 20.
    shift.SetTranslation(gp_Vec(0, 40, 0));
    const TopoDS_Shape b = cut_blind_box(20, 20, 20, {10, 10, 3, 24}, 10).Moved(TopLoc_Location(shift));
    // The solids are taken out of whatever the fixtures return, so the compound holds them
    // directly and has exactly two.
    ConvertResult r = result_for(two_solids(_explore_kind(a, TopAbs_SOLID)[0], _explore_kind(b, TopAbs_SOLID)[0]));
    const Mesh bbox = box_mesh(60);
    _apply_feature_recognition(r, bbox, 1e-3, {});

    EXPECT_EQ(r.cyl_faces, 3);
    EXPECT_EQ(_explore_kind(r.shape, TopAbs_SOLID).size(), 2u);
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    // The first two lines concern the whole result, the third comes from the drilled plate and the
    // next two from the blind box. Its single rim has no partner on the far side, so the through
    // step leaves it to the blind step. The total is 2 + 1 = 3.
    const std::vector<std::string> want{"先前的说明",
                                        "检测到 2 个实体，逐实体识别特征…",
                                        "识别并重建 2/2 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）",
                                        "发现 1 个近圆孔环未配对成通孔（交由盲孔识别）",
                                        "识别并重建 1 个真圆柱盲孔",
                                        "多实体识别完成，共重建 3 个特征"};
    EXPECT_EQ(r.notes, want);
    EXPECT_EQ(r.volume_delta_pct, 0.0);  // mesh volume unknown: left alone
}

// End to end on a reconstructed plate: a through hole, a blind hole and a
// cone-bottomed hole that stays faceted.
TEST(FeatStage, ReconstructedPlate) {
    const Mesh mesh = plate_mesh(3, 1, 20, 8,
                                 {{Cell::Through, 4, 48}, {Cell::BlindFlat, 3, 32, 5}, {Cell::BlindCone, 3, 32, 5, 1}});
    ConvertResult r = mesh_to_solid(mesh);
    ASSERT_TRUE(r.is_solid && r.is_valid);
    const double faceted = r.solid_volume;
    _apply_feature_recognition(r, mesh, r.sew_tolerance, {});
    // Two of the three holes become cylinders; the cone-bottomed one adds none.
    EXPECT_EQ(r.cyl_faces, 2);
    // A true circle through the corners of a faceted hole encloses more than the polygon does, so
    // rebuilding the holes takes away more material and the volume drops.
    EXPECT_LT(r.solid_volume, faceted);
    // Recomputed by hand from the refreshed volume, which catches a percentage left over from
    // before the recognition.
    EXPECT_NEAR(r.volume_delta_pct, (r.solid_volume - r.mesh_volume) / r.mesh_volume * 100, 1e-12);
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    const auto has = [&](const std::string& s) { return std::find(r.notes.begin(), r.notes.end(), s) != r.notes.end(); };
    EXPECT_TRUE(has("识别并重建 1/1 个真圆柱通孔（STEP 中为 CYLINDRICAL_SURFACE）"));
    EXPECT_TRUE(has("识别并重建 1 个真圆柱盲孔"));
}

// End to end with the real steps: a round boss on a plate comes back as a
// true cylinder, found by region detection on the mesh.
TEST(FeatStage, BossOnAPlateComesBackWithATrueCylinder) {
    const Mesh mesh = boss_on_block_mesh(40, 5, ngon(20, 20, 8, 32), 6);
    ConvertResult r = mesh_to_solid(mesh);
    ASSERT_TRUE(r.is_solid && r.is_valid);
    std::vector<std::pair<int, std::string>> got;
    _apply_feature_recognition(r, mesh, r.sew_tolerance, [&](int p, const std::string& m) { got.emplace_back(p, m); });
    EXPECT_EQ(r.cyl_faces, 1);
    EXPECT_TRUE(BRepCheck_Analyzer(r.shape).IsValid());
    // The block gives 40 * 40 * 5 = 8000 and the boss of radius 8 and height 6 adds about 1206.4.
    // The tight tolerance holds only if the faceted wall was really replaced by the full cylinder.
    const double exact = 8000 + PI * 64 * 6;
    EXPECT_NEAR(r.solid_volume, exact, 1e-6 * exact);
    const auto has = [&](const std::string& s) { return std::find(r.notes.begin(), r.notes.end(), s) != r.notes.end(); };
    EXPECT_TRUE(has("移除 32 个旧柱壁面，重建为真圆柱面"));
    // Searched for anywhere in the list, since the hole steps may report before it. 60 is the
    // start of the outer step's share, and the text is the stage's default.
    EXPECT_TRUE(std::find(got.begin(), got.end(), std::make_pair(60, std::string("外圆柱特征识别…"))) != got.end());
}

}  // namespace
}  // namespace corvane
