#pragma once
// STEP (AP214) and IGES (B-rep mode) export.
//
// Parent directories are created. The writer writes to a temporary file
// beside the target, which is renamed into place only when it is not empty,
// so a failed export never destroys an earlier file at the path.
// Throws ExportError ("STEP 写出失败: <path>" / "IGES 写出失败: <path>") when
// the writer left no file or an empty one, OutputError when the directory
// cannot be created or the file cannot be moved into place.

#include <TopoDS_Shape.hxx>

#include <string>

namespace corvane {

std::string export_step(const TopoDS_Shape& shape, const std::string& path);
std::string export_iges(const TopoDS_Shape& shape, const std::string& path);

}  // namespace corvane
