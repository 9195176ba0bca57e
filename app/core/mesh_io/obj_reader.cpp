/*
 * Reads OBJ text into one triangle mesh in two passes. for_each_logical_line first hands joined
 * lines to a callback that stores the vertices and the raw faces with 0-based corners. Once the
 * vertex count is final, the corners are range-checked and triangulate_obj_polygon splits each
 * face. The delay lets a face name vertices that come after it in the file; raw faces keep their
 * line number so that a late error can still give it.
 */
#include "core/mesh_io/obj_reader.h"

#include "core/errors.h"
#include "core/mesh_io/read_limits.h"
#include "mesh/polygon_triangulation.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

// Calls `take(first_line_no, line)` for every logical line: lines continued
// with a trailing backslash are joined, CR and trailing blanks stripped.
// A line longer than MAX_LINE_BYTES is refused before it is copied.
template <class Take>
void for_each_logical_line(std::string_view data, const std::string& path, Take take) {
    std::string current;
    std::size_t line_no = 0, first_line = 0, pos = 0;
    bool continuing = false;
    while (pos < data.size()) {
        // Searches one byte beyond the limit, which is enough to tell an overlong line from one of
        // exactly MAX_LINE_BYTES without scanning the rest.
        const std::size_t span = std::min(data.size() - pos, MAX_LINE_BYTES + 1);
        const void* nl = std::memchr(data.data() + pos, '\n', span);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data.data()) : pos + span;
        ++line_no;
        if (!continuing) {
            current.clear();
            first_line = line_no;
        }
        // Text already joined counts too, so a long run of short continued lines cannot grow past
        // the limit.
        if (end - pos > MAX_LINE_BYTES || current.size() + (end - pos) > MAX_LINE_BYTES)
            throw MeshReadError("OBJ 文件已损坏: " + path + "（第 " + std::to_string(first_line) + " 行过长，超过 " +
                                std::to_string(MAX_LINE_BYTES >> 20) + " MB）");
        std::string_view raw = data.substr(pos, end - pos);
        pos = end + 1;
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
        if (!raw.empty() && raw.back() == '\\') {
            raw.remove_suffix(1);
            current += raw;
            // The blank keeps numbers apart: "f 1 2\" followed by "3 4" becomes "f 1 2 3 4".
            current += ' ';
            continuing = true;
            continue;
        }
        current += raw;
        continuing = false;
        take(first_line, current);
    }
    // A backslash on the last line leaves text pending with nothing to join; it is still
    // delivered.
    if (continuing) take(first_line, current);
}

}  // namespace

void triangulate_obj_polygon(const std::vector<Vec3>& vertices, const std::vector<int>& polygon, std::vector<Tri>& out) {
    const std::size_t n = polygon.size();
    if (n < 3) return;
    if (n == 3) {
        out.push_back({polygon[0], polygon[1], polygon[2]});
        return;
    }
    // When this finds no triangulation, the fan below splits corners a b c d e into abc, acd and
    // ade, again n - 2 triangles.
    if (triangulate_polygon(vertices, polygon, out)) return;
    // Self-intersecting, folded or degenerate outline: a fan keeps every
    // corner and the winding; the repair drops whatever is degenerate.
    for (std::size_t k = 1; k + 1 < n; ++k) out.push_back({polygon[0], polygon[k], polygon[k + 1]});
}

Mesh read_obj(std::string_view data, const std::string& path) {
    Mesh m;
    struct RawFace {
        std::size_t line;
        std::vector<long long> corners;  // resolved 0-based, checked at the end
    };
    std::vector<RawFace> raw_faces;
    for_each_logical_line(data, path, [&](std::size_t line_no, const std::string& line) {
        const char* s = line.c_str();
        while (*s == ' ' || *s == '\t') ++s;
        auto fail = [&, ln = line_no](const std::string& what) {
            throw MeshReadError("OBJ 文件已损坏: " + path + "（第 " + std::to_string(ln) + " 行: " + what + "）");
        };
        // The blank required after the letter keeps "vt" and "vn" records out. Only three numbers
        // are read, so further components on the line are ignored.
        if (s[0] == 'v' && (s[1] == ' ' || s[1] == '\t')) {
            s += 2;
            double xyz[3];
            for (double& x : xyz) {
                char* next = nullptr;
                x = std::strtod(s, &next);
                if (next == s) fail("无法读取顶点坐标");
                s = next;
            }
            // This bound is what makes the narrowing of corner indices to int lossless in the
            // second pass.
            if (m.vertices.size() >= MAX_MESH_VERTICES) fail("顶点数超出可处理的上限");
            m.vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
        } else if (s[0] == 'f' && (s[1] == ' ' || s[1] == '\t')) {
            s += 2;
            RawFace f{line_no, {}};
            while (*s) {
                while (*s == ' ' || *s == '\t') ++s;
                if (!*s) break;
                char* next = nullptr;
                const long long idx = std::strtoll(s, &next, 10);
                if (next == s) fail("无法读取面索引");
                s = next;
                while (*s && *s != ' ' && *s != '\t') ++s;  // skip /vt/vn
                const long long count = static_cast<long long>(m.vertices.size());
                if (idx == 0) fail("面索引为 0");
                if (f.corners.size() >= MAX_FACE_CORNERS)
                    fail("面的顶点过多（超过 " + std::to_string(MAX_FACE_CORNERS) + " 个）");
                // Index 1 becomes 0. A negative index counts back from the vertices read so far,
                // so it must be resolved now, before more arrive: with 5 read, -1 gives 4 and -5
                // gives 0.
                f.corners.push_back(idx > 0 ? idx - 1 : count + idx);
                // Refused at once because the later check reports c + 1: with 5 vertices read, -6
                // would show up there as 0 instead of the number in the file.
                if (idx < 0 && count + idx < 0) fail("面索引越界: " + std::to_string(idx));
            }
            // A face with fewer than three corners is dropped without an error, though its indices
            // have been parsed.
            if (f.corners.size() >= 3) raw_faces.push_back(std::move(f));
        }
    });
    const long long nv = static_cast<long long>(m.vertices.size());
    std::vector<int> polygon;
    for (const RawFace& f : raw_faces) {
        polygon.clear();
        for (long long c : f.corners) {
            if (c < 0 || c >= nv)
                throw MeshReadError("OBJ 文件已损坏: " + path + "（第 " + std::to_string(f.line) + " 行: 面索引越界: " +
                                    std::to_string(c + 1) + "，顶点数 " + std::to_string(nv) + "）");
            polygon.push_back(static_cast<int>(c));
        }
        triangulate_obj_polygon(m.vertices, polygon, m.faces);
    }
    return m;
}

}  // namespace corvane
