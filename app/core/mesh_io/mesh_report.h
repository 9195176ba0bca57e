#pragma once
// Inspection and repair record of one mesh.

#include "core/json.h"

#include <string>
#include <vector>

namespace corvane {

struct MeshReport {
    std::string file_name;
    long long vertices = 0;
    long long faces = 0;
    bool watertight = false;
    bool winding_consistent = false;
    long long boundary_edges = 0;
    long long bodies = 0;
    double volume = 0.0;
    std::vector<double> size;  // extents x, y, z rounded to 4 decimals
    long long degenerate_faces_removed = 0;
    long long duplicate_vertices_merged = 0;
    long long t_junctions_fixed = 0;
    long long normal_faces_fixed = 0;
    long long holes_filled = 0;  // always 0: hole filling shows only as a note
    std::vector<std::string> notes;

    // All fields, in declaration order.
    JsonMap to_dict() const;
};

}  // namespace corvane
