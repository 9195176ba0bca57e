#pragma once
// STEP (AP214) and IGES (B-rep mode) export.
//
// STEP files are streamed by our own writer (step_writer.h) in one walk over
// the shape; a shape it does not know, or `settings.kernel_step_writer`,
// takes the kernel's writer, and the reason goes to standard error. IGES
// files are the kernel writer's.
//
// Parent directories are created. The writer writes to a temporary file
// beside the target, which is renamed into place only when it is not empty,
// so a failed export never destroys an earlier file at the path.
// Throws ExportError ("STEP 写出失败: <path>" / "IGES 写出失败: <path>") when
// the writer reported a failure or left no file or an empty one,
// std::bad_alloc when it failed for want of memory, OutputError when the
// directory cannot be created or the file cannot be moved into place.
//
// The file declares `settings.unit` as its length unit; coordinates are
// written as they are in the shape, unscaled. It names the part (STEP
// product name and id, IGES product ids) and itself: output file name,
// Corvane and its version over the kernel as the originating system, empty
// author and organisation, and a description of what it holds ("Solid
// converted from a triangle mesh (<source>)", "Surface model …" for a shell
// or faces). Several bodies (a STEP assembly of one product per body) are
// named "<part>_1", "_2", … in their order. Non-ASCII names are written with
// STEP's escapes; IGES has none, and carries them as UTF-8 bytes.
//
// The writers' process-wide kernel parameters are restored on return, also
// when the writer fails.

#include "core/convert/export_settings.h"

#include <TopoDS_Shape.hxx>

#include <string>

namespace corvane {

std::string export_step(const TopoDS_Shape& shape, const std::string& path, const ExportSettings& settings = {});
std::string export_iges(const TopoDS_Shape& shape, const std::string& path, const ExportSettings& settings = {});

}  // namespace corvane
