#pragma once
// Mesh-to-solid reconstruction: one planar face per triangle, a closed shell,
// solids from the closed shells, coplanar faces merged, validity and volume.
//
// Faces are built on shared vertices and edges wherever the welded mesh pairs
// its half-edges (radial_pairing.h): across ordinary edges and, where bodies
// touch along an edge of 4, 6, ... triangles, each face with its neighbour on
// its material side. Where half-edges stay unpaired, the vertices ending them
// that lie closer together than the T-junction tolerance (2e-6 of the
// bounding-box diagonal, far below any sewing tolerance) are snapped together
// first and faces that lose a corner or repeat another are left out: two
// touching faces tessellated apart then pair like any others. When every
// half-edge is paired, every body is a closed
// shell by construction and no sewing runs; the result then reports the
// first tolerance of the ladder as `sew_tolerance`, `closed` true and no
// free or multiple edges. Otherwise only the faces around the unpaired edges
// (and loose faces) are sewn, with the tolerance ladder of its mode,
// smallest first, and the changes applied to the whole shape; the first
// attempt without free edges is kept, otherwise the one with the fewest (the
// earlier on a tie). Free and multiple edges are counted on the whole shape.
// The kernel's search for edge partners is bounded (local_sewing.h): a
// rung whose search exceeds the budget is dropped with a note and ends the
// ladder; when that happens at the first rung, the faces stay unsewn and
// `sew_tolerance` is 0.
// A closed, consistently wound 2-manifold has its coplanar triangles merged
// in mesh space first (mesh/coplanar_faces.h, core/convert/region_faces.h)
// with the kernel's own coplanarity test, so the kernel receives one face per
// planar region and its coplanar merging is not run (it still is wherever the
// regions cannot be laid out as plain faces, and for bodies paired radially).
//
// The parts: tolerance_ladder.h (the ladder), shared_topology.h (faces on
// the pairing), sewing_driver.h (what is sewn, and the ladder run),
// result_counts.h (shells, solids and counts).
//
// All lengths are in the unit of the mesh. Progress: 5; 10..79 while faces
// are built; 80; 75 before every sewing attempt; 84 when closed; 88 unless
// no shell formed; every report carries RECONSTRUCTION_MESSAGE. Failures of face building, sewing, solid making and the
// volume computation propagate (Standard_Failure); coplanar merging and the
// validity check absorb theirs.

#include "core/convert/convert_result.h"
#include "core/progress.h"
#include "mesh/mesh.h"
#include "mesh/mesh_connectivity.h"

#include <string>

namespace corvane {

// The message of every progress report of the reconstruction.
inline constexpr const char* RECONSTRUCTION_MESSAGE = "缝合重建实体…";

// Seconds spent in each stage of one reconstruction (for benchmarks). The
// volume is computed beside the validity check: `volume` is only the wait
// for it once the check is done.
struct ReconstructionTimings {
    double faces = 0, sewing = 0, solids = 0, merging = 0, validity = 0, volume = 0;
};

ConvertResult mesh_to_solid(const Mesh& mesh, const std::string& mode = "standard", const ProgressCb& progress = {},
                            ReconstructionTimings* timings = nullptr);

// The same with the connectivity of `mesh` already built (the conversion's
// MeshConnectivity of this very mesh).
ConvertResult mesh_to_solid(const Mesh& mesh, const MeshConnectivity& connectivity, const std::string& mode,
                            const ProgressCb& progress = {}, ReconstructionTimings* timings = nullptr);

}  // namespace corvane
