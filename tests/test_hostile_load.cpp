// Faults and load: conversions running side by side into one folder, a
// conversion killed at any moment, and a conversion short of memory.

#include "convert_cli/terminate_as_failure.h"
#include "core/convert/exporters.h"
#include "core/convert/mesh_to_solid.h"
#include "core/kernel_guard.h"
#include "child_process.h"
#include "exe_runner.h"
#include "mesh/icosphere.h"
#include "spine_fixtures.h"

#include <BRepCheck_Analyzer.hxx>
#include <STEPControl_Reader.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <gtest/gtest.h>

#include <thread>

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

// Reads a STEP file back: true when it holds exactly one valid solid.
bool one_valid_solid(const std::string& path) {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return false;
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    int solids = 0;
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
    return solids == 1 && BRepCheck_Analyzer(shape).IsValid();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string sphere_stl(const ScratchDir& dir, int level) {
    return dir.write("sphere.stl", binary_stl(icosphere(level, 10.0), "sphere"));
}

}  // namespace

TEST(HostileLoad, EightConversionsAtOnceIntoOneFolder) {
    ScratchDir logs, in_dir, out_dir;
    const std::string in = sphere_stl(in_dir, 3);
    const std::vector<std::string> outputs = {"a.step", "b.step", "c.stp", "d.step", "e.step", "f.step", "same.step", "same.step"};
    std::vector<RunningExe> runs;
    for (const std::string& o : outputs)
        runs.push_back(start_corvane({"--convert", in, "-o", (out_dir.path() / o).string()}, logs));
    for (RunningExe& r : runs) {
        const ExeOutcome done = wait_corvane(r);
        EXPECT_TRUE(done.exited && done.status == 0) << done.status << ": " << done.err;
    }
    // Every output is there, whole and valid; nothing else is left behind.
    EXPECT_EQ(names_in(out_dir.path()),
              (std::vector<std::string>{"a.step", "b.step", "c.stp", "d.step", "e.step", "f.step", "same.step"}));
    for (const std::string& o : {"a.step", "c.stp", "same.step"}) {
        const std::string text = read_file((out_dir.path() / o).string());
        EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u) << o;
        EXPECT_NE(text.find("END-ISO-10303-21;"), std::string::npos) << o;
        EXPECT_TRUE(one_valid_solid((out_dir.path() / o).string())) << o;
    }
}

TEST(HostileLoad, KilledConversionLeavesTheEarlierFileWhole) {
    ScratchDir logs, in_dir, out_dir;
    const std::string in = sphere_stl(in_dir, 4);
    const std::string target = (out_dir.path() / "part.step").string();
    const std::string earlier = "earlier result, must survive\n";
    // Kill moments spread from start-up to export; whatever the moment, the
    // target holds the earlier file or a complete new one, never a partial file.
    for (int delay_ms : {0, 30, 100, 250, 500, 900, 1400, 2000}) {
        out_dir.write("part.step", earlier);
        const RunningExe run = start_corvane({"--convert", in, "-o", target}, logs);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(run.child.pid, SIGKILL);
        const ExeOutcome r = wait_corvane(run);
        const std::string now = read_file(target);
        if (r.exited) {
            EXPECT_EQ(r.status, 0) << delay_ms << ": " << r.err;
            EXPECT_NE(now.find("END-ISO-10303-21;"), std::string::npos) << delay_ms;
        } else {
            // A kill that lands between the final rename and the exit leaves
            // the complete new file: that is whole too.
            const bool complete_new =
                now.rfind("ISO-10303-21;", 0) == 0 && now.find("END-ISO-10303-21;") != std::string::npos;
            EXPECT_TRUE(now == earlier || complete_new) << "killed after " << delay_ms << " ms";
        }
        for (const std::string& name : names_in(out_dir.path()))
            EXPECT_TRUE(name == "part.step") << "left behind after a kill at " << delay_ms << " ms: " << name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_ASAN 1
#endif
#endif

TEST(HostileLoad, ShortOfMemoryIsAFailureNotAnAbort) {
#ifdef CORVANE_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than these limits allow";
#endif
    ScratchDir logs, dir;
    const std::string in = sphere_stl(dir, 4);
    // The least address space in which the program starts at all (its
    // libraries are mapped before any of our code runs).
    long long start_mb = 0;
    for (long long mb = 32; mb <= 4096 && start_mb == 0; mb += 16) {
        ExeOptions opt;
        opt.address_space_bytes = mb << 20;
        const ExeOutcome r = run_corvane({"--convert", in, "-o", dir.file("s.txt")}, logs, opt);
        if (r.exited && r.status == 2 && r.err.rfind("转换失败: InputError: 输出格式不支持", 0) == 0) start_mb = mb;
    }
    ASSERT_GT(start_mb, 0);
    // From there to about enough for the whole run: the limits fall in import,
    // reconstruction and the STEP writer, where a kernel destructor that
    // fails to allocate once ended in an abort.
    // The start-up threshold varies a little from run to run (address space
    // layout): the sweep keeps a margin above it.
    for (long long mb = start_mb + 16; mb <= start_mb + 106; mb += 15) {
        ExeOptions opt;
        opt.address_space_bytes = mb << 20;
        const ExeOutcome r = run_corvane({"--convert", in, "-o", dir.file("s.step")}, logs, opt);
        ASSERT_TRUE(r.exited) << mb << " MB: ended by signal " << r.status << "\n" << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 2) << mb << " MB: status " << r.status << "\n" << r.err;
        if (r.status == 2) EXPECT_EQ(r.err.rfind("转换失败: ", 0), 0u) << mb << " MB: " << r.err;
    }
}

namespace {

// Leaves the calling process about `headroom` bytes of memory to allocate:
// the address space is limited, what is left of it (and of the heap's free
// lists) is taken up by small blocks, and the last `headroom` bytes of them
// are given back. The blocks are never freed (the caller is a child that
// ends with _exit).
__attribute__((noinline)) void leave_only(long long headroom) {
    // The stack grows into the same address space: grow it first, so that a
    // deep call under the limit does not fault for want of stack.
    volatile char stack[4 << 20];
    for (std::size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
    corvane::testing::limit_address_space(512LL << 20);
    constexpr std::size_t block = 64 << 10;
    static void* blocks[1 << 16];
    std::size_t n = 0;
    while (n < std::size(blocks) && (blocks[n] = std::malloc(block))) ++n;
    for (long long freed = 0; n > 0 && freed < headroom; freed += block) std::free(blocks[--n]);
}

}  // namespace

TEST(HostileLoad, WriterShortOfMemoryIsAMemoryFailure) {
#ifdef CORVANE_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than these limits allow";
#endif
    ScratchDir dir, logs;
    const ConvertResult solid = mesh_to_solid(icosphere(4, 10.0));
    ASSERT_FALSE(solid.shape.IsNull());
    const std::string target = dir.file("part.step");
    const std::string earlier = "earlier result, must survive\n";
    // The shape is built; the child may then grow by only so much while it
    // writes. The kernel's writer catches its own allocation failures and
    // leaves an empty file: that is still a memory failure, not a writer
    // fault. A kernel destructor that fails to allocate ends the child
    // through the command line's last resort (status 2 and a failure line).
    enum Outcome { Written = 0, LastResort = 2, Memory = 3, Export = 4, Other = 5 };
    const std::string err_path = logs.file("err.txt");
    for (long long headroom_mb : {1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64}) {
        dir.write("part.step", earlier);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            const TerminateAsFailure last_resort([](const std::string&) {});
            leave_only(headroom_mb << 20);
            const auto failure = guarded([&] { export_step(solid.shape, target); });
            ::_exit(!failure ? Written : failure->kind == "MemoryError" ? Memory : failure->kind == "ExportError" ? Export : Other);
        }
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        ASSERT_TRUE(WIFEXITED(raw)) << headroom_mb << " MB: ended by signal " << WTERMSIG(raw) << "\n" << read_file(err_path);
        const int status = WEXITSTATUS(raw);
        EXPECT_TRUE(status == Written || status == Memory || status == LastResort)
            << headroom_mb << " MB: outcome " << status;
        if (status == LastResort)
            EXPECT_EQ(read_file(err_path).rfind("转换失败: MemoryError: ", 0), 0u) << read_file(err_path);
        const std::string now = read_file(target);
        if (status == Written)
            EXPECT_NE(now.find("END-ISO-10303-21;"), std::string::npos) << headroom_mb << " MB";
        else
            EXPECT_EQ(now, earlier) << headroom_mb << " MB";
        for (const std::string& name : names_in(dir.path()))
            EXPECT_EQ(name, "part.step") << headroom_mb << " MB: left behind";
    }
}
