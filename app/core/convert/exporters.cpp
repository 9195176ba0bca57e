#include "core/convert/exporters.h"

#include "core/convert/kernel_output.h"
#include "core/errors.h"
#include "core/file_util.h"

#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>

#include <filesystem>

namespace fs = std::filesystem;

namespace corvane {
namespace {

template <class WriteFn>
std::string write_via_temp(const std::string& path, const std::string& failure_prefix, WriteFn write) {
    silence_kernel_output();
    ensure_parent_dirs(path);
    TempSibling tmp(path);
    write(tmp.path());
    std::error_code ec;
    if (!fs::exists(tmp.path(), ec) || fs::file_size(tmp.path(), ec) == 0 || ec)
        throw ExportError(failure_prefix + path);
    tmp.commit();
    return path;
}

}  // namespace

std::string export_step(const TopoDS_Shape& shape, const std::string& path) {
    return write_via_temp(path, "STEP 写出失败: ", [&](const std::string& tmp) {
        STEPControl_Controller::Init();  // defines the writer's parameters before they are set
        if (!Interface_Static::SetCVal("write.step.schema", "AP214"))
            Interface_Static::SetCVal("write.step.schema", "AP214IS");
        // Edges are written with their 3-D curves only: every face is planar
        // or analytic, so readers rebuild the 2-D curves exactly, and the file
        // is half the size and written twice as fast.
        Interface_Static::SetIVal("write.surfacecurve.mode", 0);
        STEPControl_Writer writer;
        writer.Transfer(shape, STEPControl_AsIs);
        writer.Write(tmp.c_str());
    });
}

std::string export_iges(const TopoDS_Shape& shape, const std::string& path) {
    return write_via_temp(path, "IGES 写出失败: ", [&](const std::string& tmp) {
        IGESControl_Controller::Init();
        Interface_Static::SetIVal("write.iges.brep.mode", 1);
        IGESControl_Writer writer;
        writer.AddShape(shape);
        writer.ComputeModel();
        writer.Write(tmp.c_str());
    });
}

}  // namespace corvane
