// Mesh import: STL in both forms, OBJ, inspection, and bad input.

#include "core/errors.h"
#include "core/file_kinds.h"
#include "core/mesh_io/mesh_import.h"
#include "spine_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::testing;

// One list of file kinds for the pipeline, the command line and the window.
TEST(FileKinds, ExtensionsAreToldWithoutCase) {
    // An empty format means the path is not a writable output. Only the last extension counts:
    // "part.stl.step" is an output and not a mesh, and "y.stp.txt" is neither. A bare ".stl" still
    // counts as a mesh, although std::filesystem would see no extension in it.
    const struct {
        const char* path;
        bool mesh;
        const char* format;
    } cases[] = {
        {"a/Part.STL", true, ""},      {"part.obj", true, ""},         {".stl", true, ""},
        {"part.stl.step", false, "step"}, {"x/Y.StP", false, "step"}, {"y.IGES", false, "iges"},
        {"y.igs", false, "iges"},      {"y.stp.txt", false, ""},       {"noext", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_mesh_path(c.path), c.mesh);
        EXPECT_EQ(output_format(c.path), c.format);
    }
    EXPECT_EQ(joined_extensions(output_extensions()), ".step/.stp/.iges/.igs");
    // The dot in the folder name must not be taken for the start of the extension.
    EXPECT_EQ(lower_extension("dir.v2/Part.OBJ"), ".obj");
}

// STL repeats all three corners for each facet, and loading does not merge them. The box's 12
// triangles therefore give 12 * 3 = 36 vertices, 36 boundary edges and 12 separate bodies. Such an
// open mesh reports a volume of exactly 0, while its extents are still those of the box.
TEST(Import, AsciiAndBinaryStlKeepEveryCornerAndInspectAsUnwelded) {
    ScratchDir dir;
    const Mesh box = box_mesh();
    for (const std::string& path : {dir.write("a.stl", ascii_stl(box)), dir.write("b.STL", binary_stl(box, "solid box"))}) {
        const Mesh m = load_mesh(path);
        ASSERT_EQ(m.face_count(), 12u) << path;
        EXPECT_EQ(m.vertex_count(), 36u) << path;
        const MeshReport r = inspect(m, "x.stl");
        EXPECT_FALSE(r.watertight);
        EXPECT_EQ(r.boundary_edges, 36);
        EXPECT_EQ(r.volume, 0.0);
        EXPECT_EQ(r.size, (std::vector<double>{10, 20, 30}));
        EXPECT_EQ(r.bodies, 12);
    }
}

// The same 12 triangles are written each time; only the header text and the stored count vary.
// Neither a leading "solid" nor a count of 7 or 0 may change what is read.
TEST(Import, BinaryStlIsToldApartByContent) {
    ScratchDir dir;
    const Mesh box = box_mesh();
    struct Case {
        const char* what;
        std::string header;
        long long count;
    } cases[] = {
        {"header starting with solid", "solid looks like ascii", -1},
        {"header naming its type", "FileType: Binary", -1},
        {"wrong triangle count in header", "solid exporter", 7},
        {"zero count in header", "binary", 0},
    };
    for (const Case& c : cases) {
        const Mesh m = load_mesh(dir.write("m.stl", binary_stl(box, c.header, c.count)));
        EXPECT_EQ(m.face_count(), 12u) << c.what;
        // This is the last corner of the last triangle, so it shows that the records were read in
        // step and in order right to the end. The exact comparison relies on box corners that
        // survive single-precision storage.
        EXPECT_EQ(m.vertices[m.faces[11][2]], box.vertices[box.faces[11][2]]) << c.what;
    }
}

TEST(Import, ObjPolygonsNegativeIndicesContinuationsAndExtraComponents) {
    ScratchDir dir;
    // An L-shaped (non-convex) hexagon written as one polygon, with a
    // continued line, relative indices and w / colour components.
    const std::string obj =
        "# test\r\no L\r\n"
        "v 0 0 0 1.0\nv 2 0 0 1.0 0.5 0.5 0.5\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"
        "vt 0 0\nvn 0 0 1\n"
        "f 1/1/1 2/1/1 3/1/1 \\\r\n 4//1 5 6\n"
        "v 0 0 1\nv 1 0 1\nv 0 1 1\n"
        "f -3 -2 -1\n";
    // The backslash joins two lines into one face of six corners, which mixes the v/vt/vn, v//vn
    // and plain v forms. A polygon of n corners gives n - 2 triangles, here 4.
    const Mesh m = load_mesh(dir.write("m.OBJ", obj));
    ASSERT_EQ(m.face_count(), 5u);  // hexagon -> 4 triangles, plus 1
    double area = 0.0;
    // Only the first four triangles belong to the L. One laid across its notch, such as corners 2,
    // 3, 4 counted from 0, would have n.z = -1. The areas added here are unsigned, so a reversed
    // triangle would also push the sum past 3.
    for (std::size_t i = 0; i < 4; ++i) {
        const Tri& f = m.faces[i];
        const Vec3 n = (m.vertices[f[1]] - m.vertices[f[0]]).cross(m.vertices[f[2]] - m.vertices[f[0]]);
        EXPECT_GT(n.z(), 0.0) << "triangle " << i << " must keep the polygon's winding";
        area += n.norm() / 2;
    }
    EXPECT_NEAR(area, 3.0, 1e-12);  // the L covers three unit squares, nothing outside it
    // Nine vertices exist when this face is read, so -3 -2 -1 mean the 7th, 8th and 9th, which are
    // 6, 7 and 8 counted from 0.
    EXPECT_EQ(m.faces[4], (Tri{6, 7, 8}));
}

TEST(Import, SharedObjWithContinuedLines) {
    if (!have_shared_meshes()) GTEST_SKIP() << "shared meshes not present";
    const Mesh m = load_mesh(shared_mesh("wallhole.obj"));
    // Without this check an empty mesh would pass, since the loop below would have nothing to
    // test.
    EXPECT_GT(m.face_count(), 0u);
    for (const Tri& f : m.faces)
        for (int v : f) ASSERT_TRUE(v >= 0 && v < static_cast<int>(m.vertex_count()));
}

TEST(Import, BadInputIsRejectedWithKindAndFileName) {
    ScratchDir dir;
    const Mesh box = box_mesh();
    // A binary file has 84 bytes before its records of 50 bytes each, so 12 triangles take 684.
    // Cutting off 17 leaves 11 whole records and 33 bytes of the last. The 40-byte case ends even
    // before the 80-byte header text is complete.
    const std::string bin = binary_stl(box, "solid x");
    const std::string ascii = ascii_stl(box);
    struct Case {
        const char* what;
        std::string name, content;
        std::string kind, fragment;
    } cases[] = {
        {"empty file", "e.stl", "", "MeshReadError", "文件为空"},
        {"binary cut inside a record", "t.stl", bin.substr(0, bin.size() - 17), "MeshReadError", "截断"},
        {"binary shorter than its header", "h.stl", binary_stl(box, "binary").substr(0, 40), "MeshReadError", "太短"},
        {"ascii cut mid-facet", "c.stl", ascii.substr(0, ascii.size() / 2), "MeshReadError", "截断"},
        {"ascii vertex with two numbers", "v.stl", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n", "MeshReadError", "第 4 行"},
        {"nan coordinate", "n.stl", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex nan 1 0\nendloop\nendfacet\nendsolid\n", "MeshReadError", "NaN"},
        {"infinite coordinate", "i.obj", "v 0 0 0\nv 1 0 0\nv inf 1 0\nf 1 2 3\n", "MeshReadError", "NaN"},
        {"obj index out of range", "r.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "MeshReadError", "越界"},
        {"obj relative index before the first vertex", "q.obj", "v 0 0 0\nf -1 -2 -3\n", "MeshReadError", "越界"},
        {"obj with only points and lines", "p.obj", "v 0 0 0\nv 1 0 0\nl 1 2\np 1\n", "InputError", "文件中没有可用的三角网格: p.obj"},
        {"stl with no facets", "z.stl", "solid a\nendsolid a\n", "InputError", "文件中没有可用的三角网格: z.stl"},
        {"unsupported extension", "m.PLY", "ply\n", "InputError", "不支持的格式: .PLY（支持 STL / OBJ）"},
        {"no extension", "model", "x", "InputError", "不支持的格式: （支持 STL / OBJ）"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, c.content);
        // A load that returns is recorded as a failure without stopping the loop, so the remaining
        // rows still run. An exception that is not a ConversionError is not caught here and ends
        // the test.
        try {
            load_mesh(path);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what;
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << c.what << ": " << e.what();
            // Read errors must carry the full path. The InputError rows are checked only for their
            // fragment, which holds a bare file name or the extension.
            if (c.kind == "MeshReadError") EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.what;
        }
    }
    // A missing file with a supported extension counts as a read failure, while a folder path
    // ending in a slash is refused as unsuitable input.
    EXPECT_THROW(load_mesh(dir.file("missing.stl")), MeshReadError);
    EXPECT_THROW(load_mesh(dir.path().string() + "/"), InputError);
}

// This is the counterpart of the unwelded STL case: the triangles share 8 corners, so each edge
// has a face on both sides. That leaves no boundary edges and one body, and the volume is 10 * 20
// * 30 = 6000.
TEST(Import, InspectionOfAWeldedClosedMesh) {
    const MeshReport r = inspect(box_mesh(), "box.stl");
    EXPECT_EQ(r.file_name, "box.stl");
    EXPECT_EQ(r.vertices, 8);
    EXPECT_EQ(r.faces, 12);
    EXPECT_TRUE(r.watertight);
    EXPECT_TRUE(r.winding_consistent);
    EXPECT_EQ(r.boundary_edges, 0);
    EXPECT_EQ(r.bodies, 1);
    EXPECT_DOUBLE_EQ(r.volume, 6000.0);
    EXPECT_EQ(boundary_edge_count(Mesh{}), 0);
}

TEST(Import, ExtentsAreRoundedToFourDecimals) {
    // The box starts at the origin, so its upper corner gives the extents directly: 1.23456789
    // becomes 1.2346 and 1e-9 becomes 0. The comparisons have no tolerance, so rounding must yield
    // the same double as the literal.
    Mesh m = box_mesh(Vec3(0, 0, 0), Vec3(1.23456789, 2.00005, 1e-9));
    const MeshReport r = inspect(m);
    EXPECT_EQ(r.size[0], 1.2346);
    EXPECT_EQ(r.size[2], 0.0);
}
