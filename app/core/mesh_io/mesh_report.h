#pragma once
// Inspection and repair record of one mesh.

#include "core/json.h"

#include <string>
#include <vector>

namespace corvane {

struct MeshReport {
    std::string file_name;             // final component of the input path; "" in the repair record
    long long vertices = 0;            // vertex count
    long long faces = 0;               // triangle count
    bool watertight = false;           // every edge shared by exactly two triangles
    bool winding_consistent = false;   // every shared edge run in opposite directions by its two triangles
    long long boundary_edges = 0;      // edges used by exactly one triangle
    long long bodies = 0;              // connected parts (1 when they cannot be counted)
    double volume = 0.0;               // enclosed volume, cubed model units; 0.0 unless watertight
    std::vector<double> size;          // extents x, y, z in model units, rounded to 4 decimals
    long long degenerate_faces_removed = 0;   // repair: degenerate and duplicate triangles dropped
    long long duplicate_vertices_merged = 0;  // repair: vertices welded into others
    long long t_junctions_fixed = 0;   // repair: vertices a triangle edge was split at
    long long normal_faces_fixed = 0;  // repair: triangles turned round to agree with their neighbours
    long long holes_filled = 0;        // repair: boundary loops closed with new triangles
    std::vector<std::string> notes;    // repair notes, in the order they arose

    // All fields, in declaration order.
    JsonMap to_dict() const;
};

}  // namespace corvane
