#pragma once
// The connectivity of one mesh, built once and read by every stage of a
// conversion that needs it: half-edge groups, the plain pairing, the oriented
// pairing, the face adjacency and the unit face normals. A stage that changes
// the faces builds its own for the changed mesh; the others take this one.

#include "mesh/half_edges.h"
#include "mesh/mesh.h"
#include "mesh/radial_pairing.h"

#include <utility>
#include <vector>

namespace corvane {

struct MeshConnectivity {
    EdgeGroups groups;                               // group_half_edges
    std::vector<int> partner;                        // half_edge_partners(groups)
    OrientedPairing pairing;                         // oriented_partners(mesh, groups)
    std::vector<std::pair<int, int>> adjacency;      // face_adjacency(groups)
    std::vector<Vec3> normals;                       // face_normals(mesh); empty when not asked for
};

// Everything above for `mesh`. Indices must be valid (not checked here).
// Linear memory; time n log(valence) plus the radial ordering of edges of
// four or more faces and the sort of the adjacency.
MeshConnectivity mesh_connectivity(const Mesh& mesh);

// The same from the groups already built: `groups` must be
// group_half_edges of this very mesh.
MeshConnectivity mesh_connectivity(const Mesh& mesh, EdgeGroups groups);

// The same from the groups and the plain pairing already built (`partner`:
// half_edge_partners of those groups). With `with_normals` false the normals
// are left empty: the faceted reconstruction reads none of them.
MeshConnectivity mesh_connectivity(const Mesh& mesh, EdgeGroups groups, std::vector<int> partner,
                                   bool with_normals = true);

}  // namespace corvane
