#pragma once
// The exact reconstruction of a repaired mesh: the mesh segmented into
// regions on exact surfaces (core/surfaces/segment_surfaces.h) and the solid
// built once from them (core/surfaces/exact_solid.h), with the gate that
// decides whether it replaces the faceted reconstruction.
//
// Tried only when the mesh has at most EXACT_MAX_TRIANGLES triangles, every
// half-edge of the mesh pairs into closed, consistently
// wound bodies (mesh/radial_pairing.h) and the segmentation has at least one
// curved region (cylinder, cone, sphere or torus). Accepted when the solid is
// valid, keeps at least one curved face, holds one solid per body and its volume lies within 1 % of the
// mesh's once the slivers between the curved regions' triangles and their
// surfaces are counted (ExactSolid::chord_volume): a coarse mesh of a round
// part holds several percent less than the part, and the exact solid rightly
// gains it back. Units: those of the mesh.

#include "core/convert/convert_result.h"
#include "core/progress.h"
#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"
#include "mesh/radial_pairing.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Larger meshes are not tried (a note says so). Time is not what holds it
// back: on two processors the cast pump body costs 4.0 s of segmentation and
// 2.6 s of building at 36,518 triangles, 10.1 s and 6.7 s at 85,362 (its
// model meshed at 10 degrees), 17.7 s and 9.9 s at 135,838 (8 degrees).
// Surfaces are: the finer meshes still bring 92 and 81 of the 96 cylinders
// back, but their free-form faces fall into patches small enough to pass as
// cylinders and tori: 117 of 267 and 138 of 287 curved faces match none of
// the model's cylinders, cones, spheres or tori (24 of 167 at 36k), and at
// 85k 82 of those 117 leave the model's faces by more than 1e-4 of their
// radius (10 of 24 at 36k).
constexpr std::size_t EXACT_MAX_TRIANGLES = 40000;

using SegmentFn = std::function<Segmentation(const Mesh&, const std::vector<int>&)>;

struct ExactAttempt {
    bool tried = false;                  // the mesh paired and had curved regions
    std::optional<ConvertResult> result; // the accepted reconstruction
    std::string note;                    // why it was not accepted (empty when accepted or not tried)
    // Seconds per stage (for benchmarks).
    double pairing_s = 0.0, segmentation_s = 0.0, build_s = 0.0;
    double topology_s = 0.0, faces_s = 0.0, check_s = 0.0, volume_s = 0.0;  // parts of build_s
    int rounds = 0;                                                          // builds (regions demoted in between)
    std::map<std::string, long long> demotion_reasons;                       // see ExactSolid
    long long straight_edges = 0;                                            // see ExactSolid
};

// The accepted result is filled as mesh_to_solid fills its own (solid and
// face counts, cylindrical faces, `sew_tolerance` the first rung of `mode`'s
// ladder, volumes), with the note of the faces per kind of surface and
// `exact_surfaces`. Never throws: a failure of any part is a note.
// `max_triangles` is the size limit above (benchmarks raise it).
ExactAttempt try_exact_reconstruction(const Mesh& mesh, const std::string& mode, const ProgressCb& progress = {},
                                      const SegmentFn& segment = {},
                                      std::size_t max_triangles = EXACT_MAX_TRIANGLES);

// The same with the oriented pairing of `mesh` already built (the
// conversion's MeshConnectivity): `pairing_s` is then 0.
ExactAttempt try_exact_reconstruction(const Mesh& mesh, const OrientedPairing& pairing, const std::string& mode,
                                      const ProgressCb& progress = {}, const SegmentFn& segment = {},
                                      std::size_t max_triangles = EXACT_MAX_TRIANGLES);

}  // namespace corvane
