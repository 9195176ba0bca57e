/*
 * Gathers the edge and face relations of one mesh. Each shorter overload computes the input it
 * lacks and passes on to the longest, so the edge groups are built once.
 */
#include "mesh/mesh_connectivity.h"

#include "mesh/mesh_measure.h"
#include "mesh/mesh_topology.h"

namespace corvane {

MeshConnectivity mesh_connectivity(const Mesh& mesh) { return mesh_connectivity(mesh, group_half_edges(mesh)); }

MeshConnectivity mesh_connectivity(const Mesh& mesh, EdgeGroups groups) {
    // Must run before the next statement, which moves the groups away.
    std::vector<int> partner = half_edge_partners(groups);
    return mesh_connectivity(mesh, std::move(groups), std::move(partner));
}

MeshConnectivity mesh_connectivity(const Mesh& mesh, EdgeGroups groups, std::vector<int> partner,
                                   bool with_normals) {
    MeshConnectivity c;
    c.groups = std::move(groups);
    c.partner = std::move(partner);
    c.pairing = oriented_partners(mesh, c.groups);
    c.adjacency = face_adjacency(c.groups);
    if (with_normals) c.normals = face_normals(mesh);
    return c;
}

}  // namespace corvane
