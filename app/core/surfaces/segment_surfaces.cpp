#include "core/surfaces/segment_surfaces.h"

#include "mesh/half_edges.h"

namespace corvane {

// First cut: every triangle a facet region of its own, until the fitting lands.
Segmentation segment_surfaces(const Mesh& mesh, const std::vector<int>& partner) {
    check_pairing_shape(mesh, partner, "segment_surfaces");
    Segmentation seg;
    seg.region_of_face.resize(mesh.face_count());
    seg.regions.reserve(mesh.face_count());
    for (std::size_t f = 0; f < mesh.face_count(); ++f) {
        seg.region_of_face[f] = static_cast<int>(f);
        SurfaceRegion r;
        r.faces = {static_cast<int>(f)};
        seg.regions.push_back(std::move(r));
    }
    return seg;
}

}  // namespace corvane
