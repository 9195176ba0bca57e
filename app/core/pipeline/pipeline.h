#pragma once
// The one end-to-end conversion: import, inspection, repair, optional
// simplification, reconstruction, feature recognition, export, report.
//
// Throws InputError (unsupported extensions, no usable mesh: also when repair
// leaves no triangle), MeshReadError (unreadable input), OutputError (output
// is a directory, sits in a folder without write permission, or is the input
// file itself; checked before the input is read, right after the format),
// ExportError/OutputError (writing failed), and whatever
// the geometry kernel raises (Standard_Failure) in the stages that do not
// absorb their failures. No report is returned then.
//
// Progress: one scale that never runs backwards (core/progress.h): 2 import,
// 8 repair, 10 simplification, 12 faces; with feature recognition the exact
// reconstruction (core/pipeline/exact_stage.h) from 12 to 20 and, unless it
// is accepted, the faceted one from 20 to 60, then the feature stage from 60
// to 95; without, the faceted reconstruction up to 95. 96 export and 100 at
// the end.
//
// With feature recognition, the exact reconstruction is tried on the
// repaired mesh unless it was decimated (a note says so then).
//
// The exported file declares `unit` as the unit of the mesh's coordinates
// (they are never scaled) and is named after the input file's stem.

#include "core/convert/export_settings.h"
#include "core/json.h"
#include "core/progress.h"
#include "mesh/mesh.h"

#include <functional>

#include <optional>
#include <string>

namespace corvane {

JsonMap run_conversion(const std::string& input_path, const std::string& output_path,
                       const std::string& mode = "standard",
                       std::optional<long long> simplify_target_faces = std::nullopt,
                       bool feature_recognition = true, const ProgressCb& progress = {},
                       LengthUnit unit = LengthUnit::Millimetre);

// The same, reading the input once: the simplification target is decided
// from the imported mesh by `target_of` (called once, right after the import;
// an absent function means no simplification).
using SimplifyTargetFn = std::function<std::optional<long long>(const Mesh& imported)>;
JsonMap run_conversion(const std::string& input_path, const std::string& output_path, const std::string& mode,
                       const SimplifyTargetFn& target_of, bool feature_recognition, const ProgressCb& progress,
                       LengthUnit unit = LengthUnit::Millimetre);

// Writes the report as UTF-8 JSON (two-blank indent, non-ASCII unescaped, no
// final line break), creating parent directories; replaces an existing file
// atomically. Returns the path written. Throws OutputError on failure.
std::string save_report(const JsonMap& report, const std::string& json_path);

// The JSON text save_report writes.
std::string report_json_text(const JsonMap& report);

}  // namespace corvane
