/*
 * Turns a report into an ordered JSON map. Insertion order is output order, so a new field needs
 * its line here at the same place as in the struct. size and notes become arrays, empty ones when
 * nothing was filled in.
 */
#include "core/mesh_io/mesh_report.h"

namespace corvane {

JsonMap MeshReport::to_dict() const {
    JsonMap m = JsonMap::object();
    m["file_name"] = file_name;
    m["vertices"] = vertices;
    m["faces"] = faces;
    m["watertight"] = watertight;
    m["winding_consistent"] = winding_consistent;
    m["boundary_edges"] = boundary_edges;
    m["bodies"] = bodies;
    m["volume"] = volume;
    m["size"] = size;
    m["degenerate_faces_removed"] = degenerate_faces_removed;
    m["duplicate_vertices_merged"] = duplicate_vertices_merged;
    m["t_junctions_fixed"] = t_junctions_fixed;
    m["normal_faces_fixed"] = normal_faces_fixed;
    m["holes_filled"] = holes_filled;
    m["notes"] = notes;
    return m;
}

}  // namespace corvane
