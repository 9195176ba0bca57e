#pragma once
// Counting what a reconstruction made: the faces of a sewn shape regrouped
// into shells with their free and multiple edges counted, the solids made
// from closed shells, and the solid and face counts of the result.
//
// Linear in the faces and edges of the shape. Kernel failures
// (Standard_Failure) propagate.

#include "core/convert/convert_result.h"

#include <TopoDS_Shape.hxx>

#include <vector>

namespace corvane {

struct EdgeCounts {
    long long free_edges = 0;      // edges of one face (degenerate edges left out)
    long long multiple_edges = 0;  // edges of more than two faces
};

// Regroups the faces of a sewn shape into shells of edge-connected faces
// (closed when no edge of the shell has a single face) and counts its free
// and multiple edges into `counts`. Faces keep their orientation; a face
// without any neighbour stays bare. The result is the shell itself when all
// faces form one, otherwise a compound of the shells in order of their first
// face, then the bare faces.
TopoDS_Shape regroup_shells(const TopoDS_Shape& shape, EdgeCounts& counts);

// A compound of one solid per shell the kernel could close into one
// (ShapeFix_Solid); a null shape when none could. Where the kernel turns a
// shell that as wound encloses a positive volume (it classifies a shell that
// crosses itself by a point far away), the shell goes in as wound.
TopoDS_Shape solids_from_shells(const std::vector<TopoDS_Shape>& shells);

// Sets the shape of `r` and its solid and face counts (is_solid: at least
// one solid).
void set_result_shape(ConvertResult& r, const TopoDS_Shape& shape);

}  // namespace corvane
