#pragma once
// Result of one mesh-to-solid reconstruction, refreshed in place by the
// feature stage.

#include "core/json.h"

#include <TopoDS_Shape.hxx>

#include <string>
#include <vector>

namespace corvane {

struct ConvertResult {
    bool is_solid = false;
    bool is_valid = false;
    bool closed = false;
    long long solid_count = 0;
    long long face_count = 0;
    long long cyl_faces = 0;
    double sew_tolerance = 0.0;   // absolute, model units
    long long free_edges = 0;
    long long multiple_edges = 0;
    double solid_volume = 0.0;
    double mesh_volume = 0.0;     // 0.0 unless the mesh was watertight
    double volume_delta_pct = 0.0;
    double elapsed_s = 0.0;
    std::vector<std::string> output_files;
    std::vector<std::string> notes;
    TopoDS_Shape shape;           // null when absent; never part of to_dict
    JsonMap survey = JsonMap::object();
    // Faces per kind of surface of an exact reconstruction (cylinders, cones,
    // spheres, tori, planes, demoted_regions); empty for a faceted one, and
    // then left out of to_dict.
    JsonMap exact_surfaces = JsonMap::object();

    // Every field but the shape, in declaration order.
    JsonMap to_dict() const;

    // The user-facing summary: status line, tolerance and time, volume,
    // validity warning, then every note.
    std::vector<std::string> summary_lines() const;
};

}  // namespace corvane
