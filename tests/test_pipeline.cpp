// The end-to-end conversion, its progress plan and its report.

#include "core/errors.h"
#include "core/pipeline/pipeline.h"
#include "core/text_format.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"
#include "spine_fixtures.h"
#include "surface_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::testing;

namespace {

// One progress report as the conversion made it. Tests keep these in call order, so both the
// sequence and the wording can be checked.
struct Call {
    int pct;
    std::string msg;
};

// Runs the conversion in "standard" mode. Progress is appended to `calls` and never cleared, so
// each run needs its own empty vector when indexes matter; with a null pointer the reports are
// dropped.
JsonMap convert(const std::string& in, const std::string& out, std::vector<Call>* calls = nullptr,
                std::optional<long long> target = std::nullopt) {
    return run_conversion(in, out, "standard", target, true, [&](int p, const std::string& m) {
        if (calls) calls->push_back({p, m});
    });
}

}  // namespace

TEST(Pipeline, ReportOfAClosedStlAndItsProgressPlan) {
    ScratchDir dir;
    const std::string in = dir.write("box.stl", ascii_stl(box_mesh()));
    std::vector<Call> calls;
    const JsonMap rep = convert(in, dir.file("out/box.STEP"), &calls);

    // Comparing the keys as a list pins their order as well as their presence.
    std::vector<std::string> keys;
    for (const auto& item : rep.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "repair", "simplify", "convert", "survey", "summary_lines",
                                              "total_elapsed_s", "output"}));
    EXPECT_EQ(rep["input"]["file_name"], "box.stl");
    // An STL triangle carries its own three corners: 12 triangles give 36 vertices and no shared
    // edges, hence not watertight. Welding leaves the 8 box corners, so 36 - 8 = 28 are counted as
    // merged.
    EXPECT_EQ(rep["input"]["vertices"], 36);
    EXPECT_EQ(rep["input"]["watertight"], false);
    EXPECT_EQ(rep["repair"]["file_name"], "");
    EXPECT_EQ(rep["repair"]["vertices"], 8);
    EXPECT_EQ(rep["repair"]["duplicate_vertices_merged"], 28);
    EXPECT_EQ(rep["simplify"], JsonMap({{"reduced", false}}));
    EXPECT_EQ(rep["convert"]["is_solid"], true);
    // The two coplanar triangles on each side of the box end up as one face, so 12 triangles give
    // 6 faces.
    EXPECT_EQ(rep["convert"]["face_count"], 6);
    EXPECT_EQ(rep["convert"]["output_files"][0], dir.file("out/box.STEP"));
    EXPECT_EQ(rep["survey"], JsonMap({{"inner_rings", 0}, {"through_holes", 0}, {"blind_candidates", 0},
                                      {"cylinder_regions", 0}}));
    EXPECT_EQ(rep["output"], dir.file("out/box.STEP"));
    EXPECT_EQ(rep["summary_lines"][0], "✅ 已生成封闭 B-Rep 实体（6 个面）");
    // The time must already be rounded to hundredths: 1.24 survives the rounding below unchanged,
    // while 1.237 would come back as 1.24 and fail.
    const double t = rep["total_elapsed_s"].get<double>();
    EXPECT_EQ(t, std::nearbyint(t * 100) / 100);

    // An assertion that ends the test, because the fixed indexes below would read past the end of
    // a shorter list.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].pct, 2);
    EXPECT_EQ(calls[0].msg, "导入网格…");
    EXPECT_EQ(calls[1].pct, 8);
    EXPECT_EQ(calls[1].msg, "修复网格（焊接顶点/去退化面/T型接头/补洞/统一法线）…");
    EXPECT_EQ(calls[2].pct, 12);
    EXPECT_EQ(calls[2].msg, "构建 B-Rep 面…");
    // With feature recognition the exact reconstruction comes first (12..20);
    // the faceted one follows in 20..60 (its 5 lands on 22).
    const auto faceted = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.msg == "缝合重建实体…"; });
    ASSERT_NE(faceted, calls.end());
    EXPECT_EQ(faceted->pct, 22);
    // Equal neighbours pass, a drop does not. The solid builder on its own reports 80 and then 75,
    // which scaled into 20..60 would be 52 and then 50, so that step back must not reach the
    // caller.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].pct, calls[i - 1].pct) << i;
    EXPECT_EQ(calls[calls.size() - 2].pct, 96);
    EXPECT_EQ(calls[calls.size() - 2].msg, "导出 STEP…");
    EXPECT_EQ(calls.back().pct, 100);
    EXPECT_EQ(calls.back().msg, "完成");
}

TEST(Pipeline, OutputFormatIsCheckedBeforeAnythingElse) {
    ScratchDir dir;
    struct Case {
        std::string output, message;
    } cases[] = {
        {"part", "输出格式不支持: （支持 .step/.stp/.iges/.igs）"},
        {"part.stl", "输出格式不支持: stl（支持 .step/.stp/.iges/.igs）"},
        {"part.STL", "输出格式不支持: stl（支持 .step/.stp/.iges/.igs）"},
    };
    // The input does not exist either, so getting the format message shows that the output name is
    // judged before the input is read. A name without an extension leaves the format blank in the
    // message, and "STL" is reported in lower case.
    for (const Case& c : cases) {
        std::vector<Call> calls;
        try {
            convert(dir.file("missing.stl"), dir.file(c.output), &calls);
            // Reached only if nothing was thrown; without it a conversion that accepted the format
            // would pass unnoticed.
            ADD_FAILURE() << c.output;
        } catch (const InputError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_TRUE(calls.empty());
    }
}

TEST(Pipeline, IgesOutputAndFormatNameInProgress) {
    ScratchDir dir;
    const std::string in = dir.file("s.stl");
    export_stl(icosphere(1, 5.0), in);
    std::vector<Call> calls;
    convert(in, dir.file("s.igs"), &calls);
    // The format name follows the extension as given, so ".igs" shows as IGS, not IGES. The export
    // message is the last but one, just before the closing 100.
    EXPECT_EQ(calls[calls.size() - 2].msg, "导出 IGS…");
    // The end of the first start-section record of an IGES file: the section letter, then the
    // sequence number right-aligned in seven columns.
    EXPECT_NE(read_file(dir.file("s.igs")).find("S      1"), std::string::npos);
}

TEST(Pipeline, SimplificationIsOnlyAttemptedBelowTheTriangleCount) {
    ScratchDir dir;
    const std::string in = dir.write("box.stl", ascii_stl(box_mesh()));
    // Equal to the 12 triangles of the box, zero, and above the count: none of these asks for
    // fewer triangles.
    for (long long target : {12LL, 0LL, 50LL}) {
        std::vector<Call> calls;
        const JsonMap rep = convert(in, dir.file("b.step"), &calls, target);
        EXPECT_EQ(rep["simplify"], JsonMap({{"reduced", false}})) << target;
        for (const Call& c : calls) EXPECT_EQ(c.msg.find("减面"), std::string::npos) << target;
        EXPECT_EQ(calls[2].msg, "构建 B-Rep 面…");
    }
    std::vector<Call> calls;
    // A negative target is neither zero nor at least 12, so simplification is announced, at 10
    // between repair (8) and face building (12).
    convert(in, dir.file("b.step"), &calls, -3);
    EXPECT_EQ(calls[2].pct, 10);
    EXPECT_EQ(calls[2].msg, "减面: 12 → -3 三角面…");
}

TEST(Pipeline, OpenMeshIsExportedWithoutSurvey) {
    ScratchDir dir;
    // A flat sheet: no hole filling or sewing can make a solid of it.
    Mesh m;
    m.vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {20, 0, 0}, {20, 10, 0}};
    m.faces = {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}};
    const std::string in = dir.write("open.stl", ascii_stl(m));
    const JsonMap rep = convert(in, dir.file("open.step"));
    EXPECT_EQ(rep["convert"]["is_solid"], false);
    // An empty object means that no survey was made, unlike the closed box, whose survey ran and
    // found zeros.
    EXPECT_EQ(rep["survey"], JsonMap::object());
    EXPECT_EQ(rep["convert"]["survey"], JsonMap::object());
    const auto lines = rep["summary_lines"];
    EXPECT_NE(lines[0].get<std::string>().find("网格不封闭"), std::string::npos) << "repair notes come first";
    // file_size throws when the file is missing, so this covers its existence too.
    EXPECT_TRUE(std::filesystem::file_size(dir.file("open.step")) > 0);
}

TEST(Report, JsonTextForm) {
    JsonMap rep = JsonMap::object();
    // "b" goes in before "a" to show that the text keeps insertion order instead of sorting keys.
    rep["b"] = JsonMap::object();
    rep["a"] = std::vector<int>{};
    rep["text"] = "缝合容差 ✅";
    rep["reals"] = {0.0, 1e-05, 12.5, 3.14, 100.0};
    rep["flags"] = {true, false};
    // A braced list of pairs that each start with a string becomes an object, while the plain
    // lists above become arrays.
    rep["nested"] = {{"z", 1}, {"y", JsonMap({{"x", 2}})}};
    const std::string text = report_json_text(rep);
    EXPECT_EQ(text,
              "{\n"
              "  \"b\": {},\n"
              "  \"a\": [],\n"
              "  \"text\": \"缝合容差 ✅\",\n"
              "  \"reals\": [\n    0.0,\n    1e-05,\n    12.5,\n    3.14,\n    100.0\n  ],\n"
              "  \"flags\": [\n    true,\n    false\n  ],\n"
              "  \"nested\": {\n    \"z\": 1,\n    \"y\": {\n      \"x\": 2\n    }\n  }\n"
              "}");
    ScratchDir dir;
    // Neither "a" nor "b" exists yet, so saving has to create both directories.
    const std::string path = dir.file("a/b/report.json");
    EXPECT_EQ(save_report(rep, path), path);
    EXPECT_EQ(read_file(path), text);
    // The second report is much shorter, so any remainder of the first would show up after the
    // braces.
    save_report(JsonMap::object(), path);
    EXPECT_EQ(read_file(path), "{}");
}

TEST(Report, ShortestRoundTripReals) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.0, "0.0"}, {12.0, "12.0"}, {3.14, "3.14"}, {1e-05, "1e-05"}, {0.1, "0.1"},
                 {118.77, "118.77"}, {1e16, "1e+16"}, {123456789.0, "123456789.0"}, {-2.5, "-2.5"}};
    // Whole numbers keep ".0" so that they still read as reals; 123456789 stays positional, while
    // 1e16 is written with a signed exponent.
    for (const Case& c : cases) EXPECT_EQ(repr_double(c.value), c.text);
}

// A turned part (cylinders, cones, a torus, a sphere) comes back through the
// exact reconstruction; decimated, it keeps the faceted one and says why.
TEST(Pipeline, ExactReconstructionRunsUnlessTheMeshWasDecimated) {
    ScratchDir dir;
    const fixtures::TurnedPart part = fixtures::turned_part(12.0);
    const std::string in = dir.write("turned.stl", ascii_stl(part.mesh));
    const std::string note = "减面后的网格已失去区分曲面类型的环线，未尝试精确曲面重建";
    const auto has_note = [&](const JsonMap& rep) {
        const auto& lines = rep["summary_lines"];
        return std::find(lines.begin(), lines.end(), note) != lines.end();
    };

    const JsonMap whole = convert(in, dir.file("whole.step"));
    EXPECT_TRUE(whole["convert"]["is_valid"].get<bool>());
    // Ends the test if the key is absent, since the next check indexes into it on a const map; the
    // summary lines are printed to tell why.
    ASSERT_TRUE(whole["convert"].contains("exact_surfaces")) << whole["summary_lines"].dump();
    EXPECT_GT(whole["convert"]["exact_surfaces"]["cylinders"].get<long long>(), 0);
    EXPECT_FALSE(has_note(whole));

    // Half the face count is below the count, so simplification is really attempted.
    const JsonMap reduced =
        convert(in, dir.file("reduced.step"), nullptr, static_cast<long long>(part.mesh.face_count() / 2));
    EXPECT_TRUE(reduced["simplify"]["reduced"].get<bool>());
    EXPECT_FALSE(reduced["convert"].contains("exact_surfaces"));
    EXPECT_TRUE(has_note(reduced));
}
