// Paths: odd but valid names convert; outputs that cannot or must not be
// written are refused before any work, with the input left untouched.

#include "exe_runner.h"
#include "mesh/icosphere.h"
#include "spine_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

// The input is written once, into a folder with spaces and Chinese characters in its name. Each
// row then runs the program with that folder as its working directory, so relative names starting
// with a dash reach the argument parser exactly as written.
TEST(HostilePaths, SpacesChineseAndLeadingDashesConvert) {
    ScratchDir logs, dir;
    const fs::path folder = dir.path() / "带 空格 的 目录";
    fs::create_directories(folder);
    const std::string stl = binary_stl(box_mesh(), "box");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the first run opens it.
    std::ofstream(folder / "-零件 1.stl", std::ios::binary) << stl;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"absolute paths", {(folder / "-零件 1.stl").string(), "-o", (folder / "结果 一.step").string()}, "结果 一.step"},
        {"dash names after --", {"-o", "-结果 二.step", "--", "-零件 1.stl"}, "-结果 二.step"},
        {"dash output as --output=", {"./-零件 1.stl", "--output=-结果 三.igs"}, "-结果 三.igs"},
        {"dash output as --output", {"./-零件 1.stl", "--output", "-结果 四.stp"}, "-结果 四.stp"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExeOptions opt;
        opt.cwd = folder.string();
        const ExeOutcome r = run_corvane(args, logs, opt);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        // Each row writes to its own name, so a file left by an earlier row cannot satisfy this
        // check. A missing output makes file_size throw, which ends the whole test and not just
        // the row.
        EXPECT_GT(fs::file_size(folder / c.output), 1000u) << c.what;
        EXPECT_NE(r.out.find("输出文件: "), std::string::npos) << c.what;
    }
    EXPECT_EQ(read_file((folder / "-零件 1.stl").string()), stl);
}

TEST(HostilePaths, OutputsThatMustNotBeWrittenAreRefusedFirst) {
    ScratchDir logs, dir;
    const std::string stl = binary_stl(box_mesh(), "box");
    const std::string in = dir.write("in.stl", stl);
    fs::create_directories(dir.path() / "out.step");
    // Both names reach the data of in.stl, yet neither path looks like the input's. Resolving the
    // path exposes the symbolic link, but a hard link can only be told by comparing file identity.
    fs::create_symlink(in, dir.path() / "link.step");
    fs::create_hard_link(in, dir.path() / "hard.igs");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"output is a directory", {"-o", dir.file("out.step")}, "转换失败: OutputError: 输出路径是一个目录，不是文件: "},
        {"output is a link to the input", {"-o", dir.file("link.step")}, "转换失败: OutputError: 输出文件不能是输入文件本身: "},
        {"output is a hard link of the input", {"-o", dir.file("hard.igs")}, "转换失败: OutputError: 输出文件不能是输入文件本身: "},
        {"report over the input", {"-o", dir.file("a.step"), "--json", in}, "转换失败: OutputError: 报告或进度文件不能是输入文件本身: "},
        {"progress over the input", {"-o", dir.file("a.step"), "--progress-file", in}, "转换失败: OutputError: 报告或进度文件不能是输入文件本身: "},
        {"output under a file", {"-o", dir.file("in.stl/x.step")}, "转换失败: OutputError: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--convert", in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ExeOutcome r = run_corvane(args, logs);
        EXPECT_EQ(r.status, 2) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The last row gives just the shared beginning of the message and leaves the
        // rest open.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.find("[  2%]"), std::string::npos) << c.what << ": the input was read";
        // Reading the input again after each run ties any damage to the row that caused it,
        // including writes that went through one of the links.
        EXPECT_EQ(read_file(in), stl) << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.step"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "out.step"));
}

TEST(HostilePaths, ReadOnlyOutputFolderIsAClearFailure) {
    ScratchDir logs, dir;
    const std::string in = dir.write("in.stl", binary_stl(box_mesh(), "box"));
    const fs::path locked = dir.path() / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    // The super-user writes through permissions: then there is nothing to test.
    const std::string probe = (locked / "probe").string();
    // Mode 0555 denies writing, so this open succeeds only where permissions are ignored.
    // GTEST_SKIP returns from the test, so the probe must be removed and the mode restored before
    // it.
    if (std::FILE* f = std::fopen(probe.c_str(), "w")) {
        std::fclose(f);
        fs::remove(probe);
        ::chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    // The first output sits directly in the locked folder; the second needs a subfolder that does
    // not exist and could not be created there. Only the start of the reported path is compared,
    // so naming either folder passes.
    for (const fs::path& out : {locked / "a.step", locked / "new" / "b.step"}) {
        const ExeOutcome r = run_corvane({"--convert", in, "-o", out.string()}, logs);
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.err.rfind("转换失败: OutputError: 输出目录不可写: " + locked.string(), 0), 0u) << r.err;
    }
    ::chmod(locked.c_str(), 0755);
}
