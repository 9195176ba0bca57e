/*
 * Streams the mesh to disk as one 80-byte header, a triangle count and one fixed-size record per
 * face, checking the stream on opening and again after the last write.
 */
#include "mesh/stl_writer.h"

#include "mesh/mesh_measure.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace corvane {

void export_stl(const Mesh& mesh, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("无法写入 STL 文件: " + path);
    char header[80] = {};
    // Must not begin with "solid", which many readers take as the mark of ASCII STL.
    std::strncpy(header, "corvane binary stl", sizeof header);
    out.write(header, sizeof header);
    const std::uint32_t n = static_cast<std::uint32_t>(mesh.faces.size());
    out.write(reinterpret_cast<const char*>(&n), 4);
    const auto normals = face_normals(mesh);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        float rec[12];
        for (int k = 0; k < 3; ++k) rec[k] = static_cast<float>(normals[i][k]);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) rec[3 + 3 * c + k] = static_cast<float>(mesh.vertices[mesh.faces[i][c]][k]);
        // Written apart from the attribute to avoid struct padding: 48 + 2 = 50 bytes per face, so
        // 12 faces give 84 + 600 = 684 bytes.
        out.write(reinterpret_cast<const char*>(rec), sizeof rec);
        const std::uint16_t attr = 0;
        out.write(reinterpret_cast<const char*>(&attr), 2);
    }
    // Pushes out buffered data so that a late failure, such as a full disk, shows in the check
    // below; the destructor would swallow it.
    out.flush();
    if (!out) throw std::runtime_error("写入 STL 文件失败: " + path);
}

}  // namespace corvane
