#pragma once
// The exact solid of a segmented mesh (segmentation.h), built once: the
// topology read from the mesh (region_topology.h), the faces on shared
// vertices and edges (exact_faces.h), one solid per body, one validity check
// at the end. A face that fails the check first has its sides along facets
// rebuilt as straight lines; regions whose faces cannot be built or fail the
// check again are taken as facets (each triangle a plane of its own) and the
// solid is built again; the volume is compared with the mesh's at the end.
// Curved regions holding a triangle edge that cuts deeper into the surface
// than a 60-degree chord are taken as facets from the start (their triangles
// belong to some other face whose vertices happen to lie on the surface).
//
// Units: those of the mesh. Work: linear in the triangles and chains per
// build (plus one surface intersection per curved chain without a closed
// form); a few builds at most.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <TopoDS_Shape.hxx>

#include <map>
#include <string>
#include <vector>

namespace corvane {

struct ExactSolid {
    TopoDS_Shape shape;          // a solid, or a compound of solids (one per body); null when nothing was built
    bool valid = false;          // BRepCheck_Analyzer on the whole shape
    long long solid_count = 0;
    long long body_count = 0;    // bodies of the mesh (edge-connected through the pairing)
    long long face_count = 0;
    // Faces per kind of surface; `planes` counts plane regions and facets.
    long long cylinders = 0, cones = 0, spheres = 0, tori = 0, planes = 0;
    long long demoted_regions = 0;   // curved or plane regions taken as facets
    // Sides between facets and regions built as straight lines because the
    // check found a face at fault with the surfaces' intersection.
    long long straight_edges = 0;
    // Why regions were taken as facets, counted per reason: the builder's
    // (exact_faces.h) and "check: " with the first status the validity check
    // gives the face (or one of its edges or wires).
    std::map<std::string, long long> demotion_reasons;
    double volume = 0.0;             // the solid's
    double mesh_volume = 0.0;        // the mesh's (divergence theorem)
    double volume_delta_pct = 0.0;   // (volume - mesh_volume) / mesh_volume * 100
    // Volume the curved faces add to the mesh's: the triangles of a curved
    // region are chords of its surface, and the solid gains (or, inside a
    // hole, loses) the slivers between them and the surface. Per triangle,
    // its area / 3 times the sum of the surface's outward heights over its
    // edge midpoints (exact for a surface quadratic over the triangle).
    double chord_volume = 0.0;
    // (volume - mesh_volume - chord_volume) / mesh_volume * 100: what the
    // solid's volume differs by beyond the mesh's chords.
    double volume_drift_pct = 0.0;
    double max_edge_tolerance = 0.0;
    // Why nothing valid was built, empty otherwise: "faces" (faces that cannot
    // be built and no region left to take as facets), "validity" (the check
    // fails and names no face that could still be taken as facets), "rounds"
    // (still invalid after the last build), "volume", or "kernel: " and the
    // kernel's message.
    std::string failure;
    // Seconds per stage.
    double topology_s = 0.0, faces_s = 0.0, check_s = 0.0, volume_s = 0.0;
    int rounds = 0;                  // builds made
};

// `partner` pairs every half-edge with one of the opposite direction (as
// oriented_partners gives it for closed bodies); throws std::invalid_argument
// when it does not or when `seg` does not label every triangle. Kernel
// failures become `failure`.
ExactSolid build_exact_solid(const Mesh& mesh, const std::vector<int>& partner, const Segmentation& seg);

}  // namespace corvane
