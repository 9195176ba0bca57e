#pragma once
// Planar B-rep faces of a triangle mesh, one per triangle: free faces, or
// faces that share their vertices and edges wherever a half-edge pairing of
// the mesh pairs them (radial_pairing.h), grouped into one shell per body.
//
// Lengths are in the unit of the mesh; vertices and faces carry the
// kernel's confusion tolerance. Kernel failures (Standard_Failure)
// propagate.

#include "core/progress.h"
#include "mesh/mesh.h"

#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane {

// Progress schedule of the face builders: about 20 reports of `cb`, from 10
// up to at most 79, as face `i` of `n` is reached.
struct FaceProgress {
    const ProgressCb& cb;
    std::size_t total, every;
    FaceProgress(const ProgressCb& c, std::size_t n) : cb(c), total(n), every(std::max<std::size_t>(1, n / 20)) {}
    void at(std::size_t i) const {
        if (cb && i % every == 0) cb(10 + static_cast<int>(70 * i / total), "");
    }
};

// Faces on shared vertices and edges, following `partner` (a half-edge
// pairing of `mesh`): a paired half-edge shares one edge with its partner
// (reversed), an unpaired one gets an edge of its own (a free edge until
// sewing joins it). Every body (faces connected through pairs) has its own
// vertices, so bodies that touch along an edge or at a vertex share nothing.
// Bodies of two or more faces become shells (closed when none of their
// half-edges is unpaired); a body of one unpaired face stays a bare face, as
// sewing would leave it. The result is the shell itself when there is one
// shell and no bare face, otherwise a compound of the shells, then the bare
// faces. `faces`, when given, receives the face of every triangle, in face
// order.
TopoDS_Shape build_shared_topology(const Mesh& mesh, const std::vector<int>& partner, const ProgressCb& progress,
                                   std::vector<TopoDS_Face>* faces = nullptr);

// One free (unsewn) planar face per triangle, in face order.
TopoDS_Compound _build_planar_faces(const Mesh& mesh, const ProgressCb& progress);

}  // namespace corvane
