// Export benchmark: what naming the part, declaring a unit and escaping
// non-ASCII names cost on top of the kernel's own STEP and IGES writers, and
// what the export saves by writing the STEP model straight to the file and
// by leaving out the writer's shape processing where it changes nothing.
// Each figure is the best of three runs (wall and CPU seconds) on one
// reconstructed solid.
//
//   bench_export [icosphere level, default 6]

#include "bench_clock.h"
#include "core/convert/exporters.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "mesh/icosphere.h"

#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepWriter.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

void row(const char* what, const std::function<void(const std::string&)>& write, const std::string& ext) {
    const fs::path out = fs::temp_directory_path() / (std::string("corvane_bench_export") + ext);
    double best = 1e300, best_cpu = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double t = bench::wall_seconds(), c = bench::cpu_seconds();
        write(out.string());
        best = std::min(best, bench::wall_seconds() - t);
        best_cpu = std::min(best_cpu, bench::cpu_seconds() - c);
    }
    std::printf("  %-38s wall %8.3f s  cpu %8.3f s %10.1f kB\n", what, best, best_cpu,
                static_cast<double>(fs::file_size(out)) / 1024.0);
    fs::remove(out);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    silence_kernel_output();
    const int level = argc > 1 ? std::atoi(argv[1]) : 6;
    const ConvertResult r = mesh_to_solid(icosphere(level, 50.0));
    std::printf("icosphere%d: %lld faces\n", level, r.face_count);
    const TopoDS_Shape& shape = r.shape;

    // The kernel's writers alone, with the settings an export uses.
    row("STEP, kernel writer alone", [&](const std::string& p) {
        STEPControl_Controller::Init();
        Interface_Static::SetCVal("write.step.schema", "AP214");
        Interface_Static::SetIVal("write.surfacecurve.mode", 0);
        STEPControl_Writer w;
        w.Transfer(shape, STEPControl_AsIs);
        w.Write(p.c_str());
    }, ".step");
    row("STEP, kernel transfer, model written", [&](const std::string& p) {
        STEPControl_Controller::Init();
        Interface_Static::SetCVal("write.step.schema", "AP214");
        Interface_Static::SetIVal("write.surfacecurve.mode", 0);
        STEPControl_Writer w;
        w.Transfer(shape, STEPControl_AsIs);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        StepData_StepWriter sw(w.Model());
        sw.SendModel(Handle(StepData_Protocol)::DownCast(w.WS()->Protocol()));
        sw.Print(out);
    }, ".step");
    row("STEP export, mm (default)", [&](const std::string& p) { export_step(shape, p); }, ".step");
    row("STEP export, in", [&](const std::string& p) { export_step(shape, p, {LengthUnit::Inch}); }, ".step");
    row("STEP export, Chinese name escaped", [&](const std::string& p) {
        export_step(shape, p, {LengthUnit::Millimetre, "托盘 底板", "托盘 底板.stl"});
    }, ".step");
    row("IGES, kernel writer alone", [&](const std::string& p) {
        IGESControl_Controller::Init();
        Interface_Static::SetIVal("write.iges.brep.mode", 1);
        IGESControl_Writer w;
        w.AddShape(shape);
        w.ComputeModel();
        w.Write(p.c_str());
    }, ".igs");
    row("IGES export, mm (default)", [&](const std::string& p) { export_iges(shape, p); }, ".igs");
    row("IGES export, in", [&](const std::string& p) { export_iges(shape, p, {LengthUnit::Inch}); }, ".igs");
    return 0;
}
