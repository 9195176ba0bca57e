// Hostile and broken input files: each is refused with a clear failure in
// bounded time and memory, or converted as what it is; never a crash, an
// empty result passed off as success, or an out-of-memory kill.

#include "core/errors.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/read_limits.h"
#include "exe_runner.h"
#include "spine_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Builds the 84 bytes that open a binary STL: 80 zero bytes, then the triangle count copied in the
// host's byte order. No 50-byte records follow, so a caller can announce any count over any body.
std::string binary_header(std::uint32_t count) {
    std::string s(80, '\0');
    s.append(reinterpret_cast<const char*>(&count), 4);
    return s;
}

// `size` is the length of the three legs along the axes; `offset` shifts the corners equally in x,
// y and z. With size 1 and offset 1e300 the sum rounds back to 1e300, so the four corners
// coincide.
std::string tetrahedron_stl(double size, double offset = 0.0) {
    Mesh t;
    t.vertices = {Vec3(offset, offset, offset), Vec3(offset + size, offset, offset), Vec3(offset, offset + size, offset),
                  Vec3(offset, offset, offset + size)};
    // Wound so that the normals point outwards and neighbouring faces run along their shared edge
    // in opposite directions, which makes the surface closed.
    t.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return ascii_stl(t, "tet");
}

// The failure `load_mesh` raises for the file, as "kind: text"; empty when it loads.
std::string load_failure(const std::string& path) {
    // Only ConversionError is turned into text; another exception type escapes and fails the test.
    // An empty result matches no expected prefix, so a file that loads by mistake is noticed too.
    try {
        load_mesh(path);
    } catch (const ConversionError& e) {
        return e.kind() + ": " + e.what();
    }
    return "";
}

}  // namespace

TEST(HostileInput, ReadersRefuseWhatIsBeyondTheirLimits) {
    ScratchDir dir;
    const std::string long_line(MAX_LINE_BYTES + 16, '7');
    std::string huge_face = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    // The `<=` gives MAX_FACE_CORNERS + 1 corners, one too many. They cycle through the same three
    // valid vertices, so the indices themselves are in range.
    for (std::size_t i = 0; i <= MAX_FACE_CORNERS; ++i) huge_face += i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3";
    std::string continued = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3";
    const std::string piece(1 << 20, ' ');
    // (MAX_LINE_BYTES >> 20) + 1 pieces of 1 MiB add up to more than the limit even if it is no
    // whole number of MiB. The backslash before each newline joins them into one logical line.
    for (std::size_t i = 0; i <= (MAX_LINE_BYTES >> 20); ++i) continued += piece + "\\\n";
    std::string many_corner_facet = "solid x\nfacet normal 0 0 1\nouter loop\n";
    for (std::size_t i = 0; i <= MAX_FACE_CORNERS; ++i) many_corner_facet += "vertex 0 0 0\n";
    // `fragment` must occur somewhere in the failure text. In the first case the header announces
    // 4,000,000,000 records of 50 bytes, but only 157 bytes follow it.
    struct Case {
        const char* what;
        std::string name, content, fragment;
    } cases[] = {
        // A header promising four billion triangles over three records and a few stray bytes.
        {"lying binary count", "liar.stl", binary_header(4000000000u) + std::string(3 * 50 + 7, '\1'), "截断"},
        {"binary count over a zero-length body", "liar0.stl", binary_header(0xFFFFFFFFu) + "abc", "截断"},
        {"one line beyond the limit (STL)", "line.stl", "solid x\n" + long_line, "行过长"},
        {"one line beyond the limit (OBJ)", "line.obj", "# " + long_line + "\n", "行过长"},
        {"continued lines beyond the limit", "cont.obj", continued, "行过长"},
        {"face with too many corners", "face.obj", huge_face, "面的顶点过多"},
        {"facet with too many corners", "facet.stl", many_corner_facet, "facet 顶点过多"},
        {"indices near 2^31", "idx.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483648\n", "面索引越界: 2147483648"},
        {"negative index near -2^31", "neg.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483649\n", "面索引越界"},
        {"index beyond long long", "ll.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999999\n", "面索引越界"},
        {"coordinates of 1e300", "far.stl", tetrahedron_stl(1e300), "超出可处理的范围"},
        {"a FIFO", "fifo.stl", "", "不是普通文件"},
    };
    for (const Case& c : cases) {
        std::string path;
        // A FIFO has to be created, not written. Nothing opens its writing end, so a reader that
        // simply opened it for blocking input would hang the test.
        if (c.name == "fifo.stl") {
            path = dir.file(c.name);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            path = dir.write(c.name, c.content);
        }
        const std::string failure = load_failure(path);
        // `rfind` with position 0 matches only at the very start, so this checks the kind of the
        // failure.
        EXPECT_EQ(failure.rfind("MeshReadError: ", 0), 0u) << c.what << ": " << failure;
        EXPECT_NE(failure.find(c.fragment), std::string::npos) << c.what << ": " << failure;
    }
}

TEST(HostileInput, ReadersAtTheirLimitsStillRead) {
    ScratchDir dir;
    // A square with MAX_FACE_CORNERS corners on its outline, as some exporters
    // write a flat face, and a coordinate right at the limit.
    std::string obj;
    const std::size_t n = MAX_FACE_CORNERS;
    for (std::size_t i = 0; i < n; ++i) {
        // `t` runs from 0 up to but not including 4: its whole part picks the side, the rest is
        // the position along it. With n = 8, i = 3 gives t = 1.5, side 1, u = 0.5 and the point
        // (1, 0.5).
        const double t = static_cast<double>(i) / static_cast<double>(n) * 4.0;
        const int side = static_cast<int>(t);
        const double u = t - side;
        const double xy[4][2] = {{u, 0}, {1, u}, {1 - u, 1}, {0, 1 - u}};
        obj += "v " + std::to_string(xy[side][0]) + " " + std::to_string(xy[side][1]) + " 0\n";
    }
    obj += "f";
    // OBJ indices count from 1, hence 1 to n.
    for (std::size_t i = 1; i <= n; ++i) obj += " " + std::to_string(i);
    const Mesh m = load_mesh(dir.write("big.obj", obj + "\n"));
    // Splitting a polygon of n corners gives n - 2 triangles, so none may be lost although most
    // corners lie on straight sides.
    EXPECT_EQ(m.face_count(), n - 2);
    EXPECT_EQ(load_mesh(dir.write("edge.stl", tetrahedron_stl(MAX_COORDINATE))).face_count(), 4u);
}

TEST(HostileInput, GarbageIsRefusedAtItsFirstLine) {
    // A large file of garbage fails at once: it is mapped, not read in.
    ScratchDir dir;
    std::string garbage(64 << 20, 'x');
    // Line breaks every 100 bytes keep the lines short, so the content is at fault here and not
    // the length of a line.
    for (std::size_t i = 100; i < garbage.size(); i += 100) garbage[i] = '\n';
    for (const char* name : {"g.stl", "g.obj"}) {
        const std::string failure = load_failure(dir.write(name, garbage));
        // The expected kind depends on the format: MeshReadError for STL, InputError for OBJ.
        EXPECT_EQ(failure.rfind(std::string(name) == "g.stl" ? "MeshReadError: " : "InputError: ", 0), 0u) << failure;
    }
}

TEST(HostileInput, EmptyResultsAndOverflowingCoordinatesFailWithStatus2) {
    ScratchDir dir;
    // `message` is the start of the expected error output. The zeroed file holds all 200 records
    // it announces, so it fails for want of usable triangles, not as truncated.
    struct Case {
        const char* what;
        std::string name, content, message;
    } cases[] = {
        {"zeroed binary records", "zero.stl", binary_header(200) + std::string(200 * 50, '\0'),
         "转换失败: InputError: 文件中没有可用的三角网格: zero.stl"},
        {"all triangles collapsed to lines", "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 3 2 1\n",
         "转换失败: InputError: 文件中没有可用的三角网格: flat.obj"},
        {"tetrahedron at 1e300", "far.stl", tetrahedron_stl(1e300), "转换失败: MeshReadError: 网格坐标超出可处理的范围"},
        {"unit tetrahedron moved to 1e300", "moved.stl", tetrahedron_stl(1.0, 1e300),
         "转换失败: MeshReadError: 网格坐标超出可处理的范围"},
    };
    for (const Case& c : cases) {
        // Each case has its own output name, so the check that no output exists cannot be
        // disturbed by another case.
        const std::string in = dir.write(c.name, c.content), out = dir.file(c.name + ".step");
        const ExeOutcome r = run_corvane({"--convert", in, "-o", out}, dir);
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}

TEST(HostileInput, LargeButSaneCoordinatesStillGiveAClosedSolid) {
    ScratchDir dir;
    // The same two file names are reused for each size, so success is judged by the status and the
    // printed line, not by the output file being there.
    for (double size : {1e-3, 1e6, 1e12, 1e20}) {
        const std::string in = dir.write("t.stl", tetrahedron_stl(size)), out = dir.file("t.step");
        const ExeOutcome r = run_corvane({"--convert", in, "-o", out}, dir);
        EXPECT_EQ(r.status, 0) << size << ": " << r.err;
        EXPECT_NE(r.out.find("✅ 已生成封闭 B-Rep 实体（4 个面）"), std::string::npos) << size << ": " << r.out;
    }
}
