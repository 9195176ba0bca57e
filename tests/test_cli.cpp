// The command line: options, simplification target, progress protocol, and
// the real executable run on real files.

#include "convert_cli/cli_options.h"
#include "convert_cli/progress_printer.h"
#include "core/json.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"
#include "spine_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Arguments come without a program name, so the first string is already the input file or an
// option.
CliParse parse(std::vector<std::string> args) { return parse_cli_options(args); }

// `status` is the exit code, or -1 when the command did not end by a normal exit; `out` and `err`
// hold the complete text of both streams.
struct ExeRun {
    int status;
    std::string out, err;
};

// Wraps a string for the POSIX shell. Nothing is special inside single quotes except the quote
// itself, so that one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Spaces, arrows and Chinese text pass through unchanged.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the executable through the shell and waits for it. Both streams go to fixed names in `dir`,
// so two runs must not overlap in one directory; the files are read before they are removed, which
// leaves the directory as the executable left it.
ExeRun run_exe(const std::vector<std::string>& args, const ScratchDir& dir) {
    std::string cmd = quote(CORVANE_EXE);
    for (const auto& a : args) cmd += " " + quote(a);
    const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
    const int raw = std::system((cmd + " >" + quote(out) + " 2>" + quote(err)).c_str());
    // `std::system` returns a wait status, not an exit code: a plain comparison with 2 would fail,
    // so the code is extracted first.
    ExeRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

// A final newline adds no empty element, so `back()` is the last line of text. Blank lines in
// between stay as empty strings, which the conversion test uses to find where the summary starts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace

TEST(CliOptions, PrefixesValuesAndDefaults) {
    // Covers both ways of giving a value, after `=` and as the next argument. Here `--simplify-f`
    // is long enough to mean the face count alone, so 30 and 99 must land in different fields.
    const CliParse p = parse({"in.stl", "--out=o.step", "--mo", "fine", "--simplify", "30", "--simplify-f", "99",
                              "--no", "--js", "r.json", "--progress", "p.txt"});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.message;
    EXPECT_EQ(p.options.input, "in.stl");
    EXPECT_EQ(p.options.output, "o.step");
    EXPECT_EQ(p.options.mode, "fine");
    EXPECT_EQ(p.options.simplify, 30);
    EXPECT_EQ(p.options.simplify_faces, 99);
    EXPECT_TRUE(p.options.no_features);
    EXPECT_EQ(p.options.json, "r.json");
    EXPECT_EQ(p.options.progress_file, "p.txt");

    const CliParse d = parse({"in.obj", "-o", "o.igs"});
    ASSERT_EQ(d.outcome, CliParse::Outcome::Run);
    EXPECT_EQ(d.options.mode, "standard");
    EXPECT_FALSE(d.options.simplify || d.options.simplify_faces || d.options.json || d.options.progress_file);
    EXPECT_FALSE(d.options.no_features);

    // "--simplify" is also a prefix of "--simplify-faces": the exact name wins.
    const CliParse exact = parse({"in.stl", "-o", "o.step", "--simplify", "20"});
    ASSERT_EQ(exact.outcome, CliParse::Outcome::Run) << exact.message;
    EXPECT_EQ(exact.options.simplify, 20);
    EXPECT_FALSE(exact.options.simplify_faces);

    // A value that starts with a dash must not be taken for an option. The parser checks no range
    // either; `simplify_target` deals with such percentages.
    const CliParse negative = parse({"in.stl", "-o", "o.step", "--simplify", "-10"});
    ASSERT_EQ(negative.outcome, CliParse::Outcome::Run) << negative.message;
    EXPECT_EQ(negative.options.simplify, -10);
}

TEST(CliOptions, UsageErrors) {
    // Besides missing files and unknown names, this fixes the value types: a percentage must be a
    // number, and a face count a whole number, so 1.5 is refused.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"in.stl"},
        {"-o", "x.step"},
        {"in.stl", "-o", "x.step", "--mode", "ultra"},
        {"in.stl", "-o", "x.step", "--simplify", "half"},
        {"in.stl", "-o", "x.step", "--simplify-faces", "1.5"},
        {"in.stl", "-o", "x.step", "--bogus"},
        {"in.stl", "-o", "x.step", "--s", "3"},  // ambiguous: --simplify or --simplify-faces
        {"in.stl", "other.stl", "-o", "x.step"},
    };
    for (const auto& args : cases) EXPECT_EQ(parse(args).outcome, CliParse::Outcome::UsageError) << ::testing::PrintToString(args);
    // The modes named as the reconstruction lists them.
    EXPECT_NE(parse({"in.stl", "-o", "x.step", "--mode", "ultra"}).message.find(
                  "--mode 只能是 fine、standard 或 coarse，而不是 'ultra'"),
              std::string::npos);
}

TEST(CliOptions, HelpListsVisibleOptionsOnly) {
    // Help needs neither input nor output, though leaving them out is a usage error otherwise.
    const CliParse h = parse({"--help"});
    ASSERT_EQ(h.outcome, CliParse::Outcome::Help);
    for (const char* text : {"STL/OBJ → STEP/IGES 实体转换（本地离线）", "输入 STL/OBJ 文件", "输出 .step/.stp/.iges/.igs 文件",
                             "缝合容差档位", "减面百分比（0-95，人类便捷用法）", "关闭圆孔真圆柱面识别",
                             "同时输出 JSON 质量报告到该路径", "--no-features", "--json", "--mode {fine,standard,coarse} (=standard)"})
        EXPECT_NE(h.message.find(text), std::string::npos) << text;
    // Both options still parse, as the tests above show, but stay out of the help. The search
    // leaves out the dashes, so a mention inside another option's description fails too.
    EXPECT_EQ(h.message.find("simplify-faces"), std::string::npos);
    EXPECT_EQ(h.message.find("progress-file"), std::string::npos);
    EXPECT_EQ(parse({"-h"}).outcome, CliParse::Outcome::Help);
}

// With 201 triangles, 50 percent leaves 100.5, cut to 100; 100 and 150 percent would leave 0 or
// less and are raised to 4; -10 gives 221.1, cut to 221. Zero percent means no target at all,
// while an explicit face count wins over the percentage, even when it is 0.
TEST(CliOptions, SimplificationTarget) {
    struct Case {
        std::vector<std::string> extra;
        std::optional<long long> target;
    } cases[] = {
        {{"--simplify", "50"}, 100},   // 100.5 truncated
        {{"--simplify", "100"}, 4},
        {{"--simplify", "0"}, std::nullopt},
        {{"--simplify", "150"}, 4},
        {{"--simplify", "-10"}, 221},  // above the count: the pipeline ignores it
        {{"--simplify-faces", "0", "--simplify", "50"}, 0},
        {{"--simplify-faces", "77"}, 77},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"in.stl", "-o", "x.step"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliParse p = parse(args);
        ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.message;
        // The triangle count is passed as a function, so the test needs no mesh file.
        EXPECT_EQ(simplify_target(p.options, [] { return 201LL; }), c.target) << ::testing::PrintToString(c.extra);
    }
    const CliParse p = parse({"in.stl", "-o", "x.step", "--simplify", "50"});
    // A count that cannot be obtained gives no target, and the exception does not leave
    // `simplify_target`.
    EXPECT_EQ(simplify_target(p.options, []() -> long long { throw std::runtime_error("unreadable"); }), std::nullopt);
}

TEST(ProgressProtocol, LinesAndFiltering) {
    // The percentage is padded to three columns, so the message starts at the same place for 5 and
    // for 100.
    EXPECT_EQ(progress_line(5, "缝合重建实体…"), "[  5%] 缝合重建实体…");
    EXPECT_EQ(progress_line(100, "完成"), "[100%] 完成");
    ScratchDir dir;
    std::ostringstream out;
    ProgressPrinter pr(&out, dir.file("p.txt"));
    pr(12, "构建 B-Rep 面…");
    pr(12, "构建 B-Rep 面…");  // same percentage, same message: nothing
    // The lower value does not reset the highest percentage reached: that stays 12, or the 10 that
    // follows would be printed too.
    pr(5, "缝合重建实体…");    // lower percentage, new message: written as 5
    pr(10, "缝合重建实体…");   // not above 12, same message: nothing
    pr(13, "缝合重建实体…");
    pr(75, "缝合重建实体…");
    // An empty message does not count as a new one, so at an unchanged percentage nothing is
    // written.
    pr(75, "");
    pr(80, "");                // higher percentage, empty message
    // Failures go to the progress file but not to the stream, hence the two different expectations
    // below.
    pr.failure("转换失败: X: y");
    const std::string expected = "[ 12%] 构建 B-Rep 面…\n[  5%] 缝合重建实体…\n[ 13%] 缝合重建实体…\n[ 75%] 缝合重建实体…\n[ 80%] \n";
    EXPECT_EQ(out.str(), expected);
    // The printer is still alive here, so its lines must reach the file as they are written, not
    // when it is destroyed.
    EXPECT_EQ(read_file(dir.file("p.txt")), expected + "ERROR 转换失败: X: y\n");

    // A progress file that cannot be opened must not stop a conversion. This printer shares `out`,
    // so it comes after the stream has been checked.
    ProgressPrinter lost(&out, dir.file("no/such/dir/p.txt"));
    EXPECT_NO_THROW(lost(1, "x"));
}

TEST(Executable, ConvertsAndPrintsTheProtocol) {
    ScratchDir dir;
    const std::string in = dir.write("box.stl", binary_stl(box_mesh(), "solid box"));
    // The argument before `--convert` names a file that is never written, so it must be skipped.
    // The directory `r` does not exist either; the executable has to create it for the report.
    const ExeRun r = run_exe({"ignored.stl", "--convert", in, "-o", dir.file("box.step"), "--json", dir.file("r/rep.json"),
                           "--progress-file", dir.file("progress.txt")},
                          dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Stops the test before the indexing below could run past a short output.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "[  2%] 导入网格…");
    for (const auto& l : lines) {
        if (l.empty()) break;
        EXPECT_EQ(l.rfind("[", 0), 0u) << "only protocol lines before the summary, got: " << l;
        // The exact stage once ended its share with an empty message: "[ 20%] ".
        EXPECT_GT(l.size(), std::string("[ 20%] ").size()) << "a progress line without its message";
    }
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    EXPECT_EQ(*(blank - 1), "[100%] 完成");
    EXPECT_EQ(*(blank + 1), "✅ 已生成封闭 B-Rep 实体（6 个面）");
    // Compared as a prefix, because the elapsed time that follows differs between runs.
    EXPECT_EQ(lines[lines.size() - 2].rfind("输出文件: " + dir.file("box.step") + "  (总耗时 ", 0), 0u);
    EXPECT_EQ(lines.back(), "质量报告: " + dir.file("r/rep.json"));
    EXPECT_EQ(read_file(dir.file("r/rep.json")).front(), '{');
    const auto progress = lines_of(read_file(dir.file("progress.txt")));
    EXPECT_EQ(progress.back(), "[100%] 完成");
    // The progress file must repeat standard output line for line up to the blank line, without
    // the summary.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), blank), progress);
}

TEST(Executable, BadInputEndsWithOneFailureLineAndStatus2) {
    ScratchDir dir;
    const std::string good = binary_stl(box_mesh(), "x");
    // The entries are built in order, so `ok.stl` exists by the time the last one uses it as a
    // directory in its output path, which cannot work. Cutting 20 bytes off the binary file leaves
    // its last 50-byte triangle record incomplete.
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string fragment;
    } cases[] = {
        {"missing file", dir.file("missing.stl"), "a.step", "文件不存在"},
        {"empty file", dir.write("empty.stl", ""), "a.step", "文件为空"},
        {"truncated binary", dir.write("cut.stl", good.substr(0, good.size() - 20)), "a.step", "截断"},
        {"truncated ascii", dir.write("cut2.stl", ascii_stl(box_mesh()).substr(0, 300)), "a.step", "截断"},
        {"corrupt obj", dir.write("bad.obj", "v 0 0 0\nf 1 2 3\n"), "a.step", "越界"},
        {"nan", dir.write("nan.obj", "v 0 0 0\nv 1 0 0\nv 0 nan 0\nf 1 2 3\n"), "a.step", "NaN"},
        {"stl output", dir.write("ok.stl", good), "a.stl", "转换失败: InputError: 输出格式不支持: stl"},
        {"unwritable output", dir.file("ok.stl"), "ok.stl/sub/a.step", "OutputError"},
    };
    // Stands for the result of an earlier conversion; it must survive the failing runs that are
    // told to write to the same path.
    const std::string earlier = dir.write("a.step", "earlier");
    for (const Case& c : cases) {
        // The entry's index, taken from its address, gives each run its own progress file, so
        // `ERROR` lines cannot add up across runs. This needs `c` to be a reference into the
        // array.
        const std::string progress = dir.file(std::string("p_") + std::to_string(&c - cases) + ".txt");
        const std::string out = c.output == "a.step" ? earlier : dir.file(c.output);
        // The percentage needs the triangle count, so bad input may already be met while working
        // out the target; it must still be reported once.
        const ExeRun r = run_exe({"--convert", c.input, "-o", out, "--simplify", "50", "--progress-file", progress}, dir);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("转换失败: ", 0), 0u) << c.what;
        const auto plines = lines_of(read_file(progress));
        ASSERT_FALSE(plines.empty()) << c.what;
        EXPECT_EQ(std::count_if(plines.begin(), plines.end(), [](const std::string& l) { return l.rfind("ERROR ", 0) == 0; }), 1)
            << c.what;
        // The file's last line is tied to the first line of standard error, so both carry the same
        // failure text.
        EXPECT_EQ(plines.back(), "ERROR " + r.err.substr(0, r.err.find('\n'))) << c.what;
        // No summary may follow a failure; an empty standard output passes as well.
        for (const auto& l : lines_of(r.out)) EXPECT_EQ(l.rfind("[", 0), 0u) << c.what << ": " << l;
    }
    EXPECT_EQ(read_file(earlier), "earlier");
}

TEST(Executable, UsageErrorsHelpAndSelftest) {
    ScratchDir dir;
    ExeRun r = run_exe({"--convert", "x.stl", "--mode", "ultra", "-o", "y.step", "--progress-file", dir.file("p.txt")}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
    // Usage errors are found before the progress file is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.txt")));
    r = run_exe({"--convert", "--help"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("STL/OBJ → STEP/IGES 实体转换（本地离线）"), std::string::npos);
    // The self-test needs no output option and no existing input. Its output is compared whole, so
    // a stray progress line would fail.
    r = run_exe({"--convert", "x", "--selftest"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[selftest] OK - solid=True faces=1280\n");
}

TEST(Executable, SimplifyHalfGivesAReducedValidSolid) {
    ScratchDir dir;
    const std::string in = dir.file("sphere.stl");
    // Three subdivisions of an icosahedron give 20 * 4^3 = 1280 triangles, the count the lines
    // below expect, and half of them is 640.
    export_stl(icosphere(3, 10.0), in);
    const ExeRun r = run_exe({"--convert", in, "-o", dir.file("s.step"), "--simplify", "50", "--json", dir.file("r.json")}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ 10%] 减面: 1280 → 640 三角面…"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ 12%] 构建 B-Rep 面（已减面）…"), lines.end());
    const auto rep = nlohmann::ordered_json::parse(read_file(dir.file("r.json")));
    EXPECT_EQ(rep["simplify"]["reduced"], true);
    EXPECT_EQ(rep["simplify"]["faces_before"], 1280);
    EXPECT_EQ(rep["simplify"]["target_faces"], 640);
    // The reduction need not hit the target exactly: a tenth either way is accepted, 576 to 704.
    EXPECT_NEAR(rep["simplify"]["faces_after"].get<double>(), 640, 64);
    EXPECT_EQ(rep["convert"]["is_solid"], true);
    EXPECT_EQ(rep["convert"]["is_valid"], true);
    // A triangle yields at most one face and coplanar ones may merge, so the solid cannot have
    // more faces than the reduced mesh has triangles.
    EXPECT_LE(rep["convert"]["face_count"].get<long long>(), rep["simplify"]["faces_after"].get<long long>());
}
