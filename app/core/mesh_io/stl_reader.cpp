/*
 * Turns the bytes of an STL file into a triangle mesh whose facets share no corners: each facet
 * appends its own vertices and indexes only those. read_stl tries the size equation of a binary
 * file first, then the text signature, and otherwise falls back to the binary parser, which goes
 * by the size alone and refuses one that does not fit. Both parsers fill a local mesh and return
 * it at the end, so a throw leaves no partial result behind.
 */
#include "core/mesh_io/stl_reader.h"

#include "core/errors.h"
#include "core/mesh_io/read_limits.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

// 80 bytes of header text, then the 4-byte triangle count that read_stl picks up at offset 80.
constexpr std::size_t HEADER = 84;
// Twelve 4-byte floats (a normal, then three corners) take 48 bytes; the last 2 bytes of a record
// are stepped over unread.
constexpr std::size_t RECORD = 50;

bool looks_ascii(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size() && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
    // i may equal data.size() here, which compare accepts, so empty or blank data just fails to
    // match.
    if (data.compare(i, 5, "solid") != 0) return false;
    // Binary records hold raw floats: a zero byte shows up almost at once.
    const std::size_t n = std::min<std::size_t>(data.size(), 4096);
    return std::memchr(data.data(), '\0', n) == nullptr;
}

Mesh read_binary(std::string_view data, const std::string& path) {
    if (data.size() < HEADER)
        throw MeshReadError("STL 文件太短，不是有效的 STL: " + path);
    // 184 bytes leave 100 after the header, which is two records; 185 bytes leave a remainder of 1
    // and are refused.
    if ((data.size() - HEADER) % RECORD != 0)
        throw MeshReadError("二进制 STL 文件被截断或已损坏: " + path + "（" + std::to_string(data.size()) +
                            " 字节不是完整的三角形记录）");
    const std::size_t n = (data.size() - HEADER) / RECORD;
    // Dividing the limit instead of multiplying n cannot overflow, and it bounds n * 3 before any
    // memory is reserved.
    if (n > MAX_MESH_VERTICES / 3)
        throw MeshReadError("STL 文件的三角形太多，超出可处理的上限: " + path + "（" + std::to_string(n) + " 个）");
    Mesh m;
    m.vertices.reserve(n * 3);
    m.faces.reserve(n);
    const char* p = data.data() + HEADER;
    for (std::size_t t = 0; t < n; ++t, p += RECORD) {
        float rec[12];
        // Records lie 50 bytes apart, so their floats are not all aligned; copying avoids reading
        // through a misaligned pointer.
        std::memcpy(rec, p, sizeof rec);
        const int base = static_cast<int>(m.vertices.size());
        // The stored normal in rec[0] to rec[2] is ignored; the corners start at rec[3], rec[6]
        // and rec[9].
        for (int c = 0; c < 3; ++c) {
            // Checked as read: random bytes fail at their first record, not after all of them.
            m.vertices.emplace_back(rec[3 + 3 * c], rec[4 + 3 * c], rec[5 + 3 * c]);
            check_coordinates(m.vertices.back(), path);
        }
        m.faces.push_back({base, base + 1, base + 2});
    }
    return m;
}

Mesh read_ascii(std::string_view data, const std::string& path) {
    Mesh m;
    std::vector<Vec3> loop;
    bool in_facet = false;
    std::size_t line_no = 0, pos = 0;
    std::string line;
    auto fail = [&](const std::string& what) {
        // A last line without its line end is where the file was cut off.
        if (pos >= data.size() && data.back() != '\n')
            throw MeshReadError("ASCII STL 文件被截断: " + path + "（第 " + std::to_string(line_no) + " 行不完整）");
        throw MeshReadError("ASCII STL 文件已损坏: " + path + "（第 " + std::to_string(line_no) + " 行: " + what + "）");
    };
    while (pos < data.size()) {
        // Look for the line end no further than the longest line allowed.
        const std::size_t span = std::min(data.size() - pos, MAX_LINE_BYTES + 1);
        const void* nl = std::memchr(data.data() + pos, '\n', span);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data.data()) : pos + span;
        ++line_no;
        // When a full span holds no line end, end - pos is MAX_LINE_BYTES + 1 and fails here; a
        // line of exactly the limit still passes.
        if (end - pos > MAX_LINE_BYTES)
            throw MeshReadError("ASCII STL 文件已损坏: " + path + "（第 " + std::to_string(line_no) + " 行过长，超过 " +
                                std::to_string(MAX_LINE_BYTES >> 20) + " MB）");
        // strtod needs a terminator and skips line ends as white space, so it gets a copy of one
        // line and cannot take numbers from the next.
        line.assign(data.substr(pos, end - pos));
        // Advanced before the line is parsed, because fail compares pos with the data size to
        // recognise a cut-off last line.
        pos = end + 1;
        const char* s = line.c_str();
        while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
        if (!*s) continue;
        const char* w = s;
        while (*s && !std::isspace(static_cast<unsigned char>(*s))) ++s;
        const std::string word(w, s);
        if (word == "vertex") {
            if (!in_facet) fail("vertex 不在 facet 内");
            double v[3];
            for (double& x : v) {
                char* next = nullptr;
                x = std::strtod(s, &next);
                if (next == s) fail("无法读取顶点坐标");
                s = next;
            }
            if (loop.size() >= MAX_FACE_CORNERS) fail("facet 顶点过多");
            loop.emplace_back(v[0], v[1], v[2]);
        } else if (word == "facet") {
            if (in_facet) fail("上一个 facet 没有结束");
            in_facet = true;
            loop.clear();
        } else if (word == "endfacet") {
            if (!in_facet) fail("多余的 endfacet");
            if (loop.size() < 3) fail("facet 顶点少于 3 个");
            if (m.vertices.size() + loop.size() > MAX_MESH_VERTICES)
                fail("顶点数超出可处理的上限");
            const int base = static_cast<int>(m.vertices.size());
            for (const Vec3& v : loop) m.vertices.push_back(v);
            // Fan around the first corner: four corners give (base, base + 1, base + 2) and (base,
            // base + 2, base + 3).
            for (std::size_t k = 1; k + 1 < loop.size(); ++k)
                m.faces.push_back({base, base + static_cast<int>(k), base + static_cast<int>(k) + 1});
            in_facet = false;
        } else if (word == "outer" || word == "endloop") {
            if (!in_facet) fail(word + " 不在 facet 内");
        } else if (word == "solid" || word == "endsolid") {
            // Further solid lines are accepted between facets, so several solids in one file end
            // up in the same mesh.
            if (in_facet) fail("facet 没有结束");
        } else {
            fail("无法识别的内容 \"" + word.substr(0, 32) + "\"");
        }
    }
    if (in_facet)
        throw MeshReadError("ASCII STL 文件被截断: " + path + "（在第 " + std::to_string(line_no) +
                            " 行处 facet 没有结束）");
    return m;
}

}  // namespace

Mesh read_stl(std::string_view data, const std::string& path) {
    if (data.size() >= HEADER) {
        std::uint32_t count = 0;
        std::memcpy(&count, data.data() + 80, 4);
        // A count of 2 needs exactly 84 + 2 * 50 = 184 bytes. This is tested before the text
        // signature so that a binary file starting with "solid" is not parsed as text.
        if (HEADER + static_cast<std::uint64_t>(count) * RECORD == data.size()) return read_binary(data, path);
    }
    if (looks_ascii(data)) return read_ascii(data, path);
    return read_binary(data, path);
}

}  // namespace corvane
