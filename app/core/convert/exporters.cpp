#include "core/convert/exporters.h"

#include "config/app_config.h"
#include "core/convert/kernel_output.h"
#include "core/convert/step_text.h"
#include "core/convert/step_writer.h"
#include "core/errors.h"
#include "core/file_util.h"

#include <APIHeaderSection_MakeHeader.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Writer.hxx>
#include <XSControl_WorkSession.hxx>
#include <Standard_Version.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_StepWriter.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <UnitsMethods.hxx>
#include <XSAlgo.hxx>
#include <XSAlgo_AlgoContainer.hxx>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// The writers' settings are process-wide kernel parameters. An export sets
// what it needs and, through this guard, leaves every parameter as it found
// it, so that one export (an inch file, say) never leaks into the next one or
// into a reader running later in the same process.
class WriterSettingsGuard {
public:
    WriterSettingsGuard() : cascade_unit_(UnitsMethods::GetCasCadeLengthUnit()) {
        static const char* const names[] = {"write.step.schema",    "write.surfacecurve.mode", "write.step.unit",
                                            "xstep.cascade.unit",   "write.iges.brep.mode",    "write.iges.unit"};
        for (const char* name : names)
            if (Interface_Static::IsPresent(name)) saved_.emplace_back(name, Interface_Static::CVal(name));
    }
    ~WriterSettingsGuard() {
        for (const auto& [name, value] : saved_) Interface_Static::SetCVal(name.c_str(), value.c_str());
        UnitsMethods::SetCasCadeLengthUnit(cascade_unit_);
    }
    WriterSettingsGuard(const WriterSettingsGuard&) = delete;
    WriterSettingsGuard& operator=(const WriterSettingsGuard&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
    double cascade_unit_;
};

// Before writing, the STEP writer runs its shape processing over the whole
// shape: vertices shared by two wires of one face are split into copies
// (SplitCommonVertex) and faces on left-handed surfaces are turned onto
// right-handed ones (DirectFaces). For a shape in which neither occurs the
// processing rebuilds the shape unchanged, at a tenth of the export's time.
// `write_processing_changes` tells, in one pass over the faces, whether it
// would change anything; when it would not, the processing is skipped.

bool write_processing_changes(const TopoDS_Shape& shape) {
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
        if (kernel_step_reworks_face(TopoDS::Face(f.Current()))) return true;
    }
    return false;
}

// The kernel's algorithm container with the STEP writer's shape processing
// left out; everything else (reading, pcurve checks, transfer bookkeeping)
// is the kernel's own.
class WriteWithoutProcessing : public XSAlgo_AlgoContainer {
public:
    TopoDS_Shape ProcessShape(const TopoDS_Shape& shape, const Standard_Real prec, const Standard_Real max_tol,
                              const Standard_CString rscfile, const Standard_CString seq,
                              Handle(Standard_Transient)& info, const Message_ProgressRange& progress,
                              const Standard_Boolean non_manifold) const override {
        if (seq != nullptr && std::string(seq) == "write.step.sequence") return shape;
        return XSAlgo_AlgoContainer::ProcessShape(shape, prec, max_tol, rscfile, seq, info, progress, non_manifold);
    }
};

// Installs WriteWithoutProcessing for one export and puts the kernel's
// container back on return, also when the writer fails.
class SkipWriteProcessing {
public:
    explicit SkipWriteProcessing(bool skip) : saved_(XSAlgo::AlgoContainer()) {
        if (skip) XSAlgo::SetAlgoContainer(new WriteWithoutProcessing);
    }
    ~SkipWriteProcessing() { XSAlgo::SetAlgoContainer(saved_); }
    SkipWriteProcessing(const SkipWriteProcessing&) = delete;
    SkipWriteProcessing& operator=(const SkipWriteProcessing&) = delete;

private:
    Handle(XSAlgo_AlgoContainer) saved_;
};

// Owns one of the kernel's writers. After an allocation failure inside a
// transfer, the writer's work session can be left half filled, and
// destroying it then crashes (XSControl_WorkSession::ClearBinders reads
// entries that were never made). A writer is therefore let go without being
// destroyed when its export ends short of memory, by exception or by the
// writer's own failure: the conversion fails anyway, and a process short of
// memory is about to end. Any other end destroys it as usual.
template <class Writer>
class KernelWriter {
public:
    KernelWriter() : writer_(new Writer) {}
    KernelWriter(const KernelWriter&) = delete;
    KernelWriter& operator=(const KernelWriter&) = delete;
    ~KernelWriter() {
        const bool short_of_memory = std::uncaught_exceptions() > exceptions_ || errno == ENOMEM;
        if (!written_ && short_of_memory) return;  // let go, see above
        delete writer_;
    }
    Writer* operator->() const { return writer_; }
    // The file is written: the writer is destroyed whatever happens next.
    bool written() {
        written_ = true;
        return true;
    }

private:
    Writer* writer_;
    int exceptions_ = std::uncaught_exceptions();
    bool written_ = false;
};

// The texts a file carries about itself.
struct FileNames {
    std::string part;         // product name and id
    std::string file;         // output file name
    std::string system;       // originating system / preprocessor
    std::string description;  // what the file holds
};

FileNames file_names(const ExportSettings& settings, const std::string& path, const TopoDS_Shape& shape) {
    FileNames n;
    n.part = settings.part_name.empty() ? fs::path(path).stem().string() : settings.part_name;
    n.file = fs::path(path).filename().string();
    n.system = std::string(APP_NAME) + " " + APP_VERSION + " (Open CASCADE " + OCC_VERSION_STRING + ")";
    // A mesh that never closed is written as a shell or a set of faces.
    const bool solid = TopExp_Explorer(shape, TopAbs_SOLID, TopAbs_SHELL).More();  // no solid inside a shell
    n.description = std::string(solid ? "Solid" : "Surface model") + " converted from a triangle mesh";
    if (!settings.source_name.empty()) n.description += " (" + settings.source_name + ")";
    return n;
}

Handle(TCollection_HAsciiString) text(const std::string& s) { return new TCollection_HAsciiString(s.c_str()); }

bool has_non_ascii(const FileNames& n) {
    for (const std::string* s : {&n.part, &n.file, &n.description})
        for (unsigned char c : *s)
            if (c >= 0x80) return true;
    return false;
}

// Several bodies are written as an assembly: a top product that uses one
// product per body, in the order of the bodies. The top product carries the
// part's name, the k-th body "<part>_k".
void name_step_products(const Handle(StepData_StepModel)& model, const std::string& part) {
    std::vector<Handle(StepBasic_Product)> all, bodies;
    std::vector<Handle(StepRepr_NextAssemblyUsageOccurrence)> uses;
    for (Standard_Integer i = 1; i <= model->NbEntities(); ++i) {
        const Handle(Standard_Transient)& e = model->Value(i);
        if (auto p = Handle(StepBasic_Product)::DownCast(e); !p.IsNull()) all.push_back(p);
        if (auto u = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(e); !u.IsNull()) uses.push_back(u);
    }
    for (std::size_t k = 0; k < uses.size(); ++k) {
        const Handle(StepBasic_ProductDefinition) def = uses[k]->RelatedProductDefinition();
        if (def.IsNull() || def->Formation().IsNull() || def->Formation()->OfProduct().IsNull()) continue;
        const Handle(StepBasic_Product) body = def->Formation()->OfProduct();
        const Handle(TCollection_HAsciiString) name = text(part + "_" + std::to_string(k + 1));
        body->SetName(name);
        body->SetId(name);
        uses[k]->SetName(name);
        bodies.push_back(body);
    }
    for (const auto& p : all) {
        bool is_body = false;
        for (const auto& b : bodies) is_body = is_body || b == p;
        if (!is_body) {
            p->SetName(text(part));
            p->SetId(text(part));
        }
    }
}

void fill_step_header(const Handle(StepData_StepModel)& model, const FileNames& n) {
    APIHeaderSection_MakeHeader header(model);
    header.SetName(text(n.file));
    header.SetAuthorValue(1, text(""));
    header.SetOrganizationValue(1, text(""));
    header.SetAuthorisation(text(""));
    header.SetOriginatingSystem(text(n.system));
    header.SetPreprocessorVersion(text(n.system));
    header.SetDescriptionValue(1, text(n.description));
}

void fill_iges_global_section(const Handle(IGESData_IGESModel)& model, const FileNames& n) {
    IGESData_GlobalSection gs = model->GlobalSection();
    gs.SetSendName(text(n.part));
    gs.SetFileName(text(n.file));
    gs.SetSystemId(text(n.system));
    gs.SetInterfaceVersion(text(n.system));
    gs.SetReceiveName(text(n.part));
    gs.SetAuthorName(text(""));
    gs.SetCompanyName(text(""));
    model->SetGlobalSection(gs);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `write` returns whether the kernel's writer reported success.
template <class WriteFn>
std::string write_via_temp(const std::string& path, const std::string& failure_prefix, WriteFn write) {
    silence_kernel_output();
    ensure_parent_dirs(path);
    TempSibling tmp(path);
    errno = 0;
    const bool written = write(tmp.path());
    // The kernel's writers catch their own allocation failures and only
    // report that they failed; the allocator's error number tells why.
    const bool short_of_memory = errno == ENOMEM;
    std::error_code ec;
    if (!written || !fs::exists(tmp.path(), ec) || fs::file_size(tmp.path(), ec) == 0 || ec) {
        if (short_of_memory) throw std::bad_alloc();
        throw ExportError(failure_prefix + path);
    }
    tmp.commit();
    return path;
}

}  // namespace

std::string export_step(const TopoDS_Shape& shape, const std::string& path, const ExportSettings& settings) {
    return write_via_temp(path, "STEP 写出失败: ", [&](const std::string& tmp) {
        const FileNames names = file_names(settings, path, shape);
        // Our own writer streams the file in one walk over the shape; a shape
        // holding something it does not know goes to the kernel's writer.
        if (!settings.kernel_step_writer) {
            const StepStreamResult streamed =
                write_step_stream(shape, tmp, {names.part, names.file, names.system, names.description, settings.unit});
            if (streamed.written) return true;
            if (streamed.refusal.empty()) return false;
            std::cerr << "STEP 改由内核写出器写出（自有写出器不支持：" << streamed.refusal << "）\n";
        }
        STEPControl_Controller::Init();  // defines the writer's parameters before they are set
        WriterSettingsGuard guard;
        if (!Interface_Static::SetCVal("write.step.schema", "AP214"))
            Interface_Static::SetCVal("write.step.schema", "AP214IS");
        // Edges are written with their 3-D curves only: every face is planar
        // or analytic, so readers rebuild the 2-D curves exactly, and the file
        // is half the size and written twice as fast.
        Interface_Static::SetIVal("write.surfacecurve.mode", 0);
        // The file declares the unit, and the shape is taken to be in that
        // same unit, so the coordinates are written unscaled.
        const int unit = length_unit_info(settings.unit).kernel_code;
        Interface_Static::SetIVal("write.step.unit", unit);
        Interface_Static::SetIVal("xstep.cascade.unit", unit);
        KernelWriter<STEPControl_Writer> writer;
        {
            SkipWriteProcessing skip(!write_processing_changes(shape));
            if (writer->Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
        }
        const Handle(StepData_StepModel) model = writer->Model();
        name_step_products(model, names.part);
        fill_step_header(model, names);
        // The model is written straight to the file: the work session's
        // write also builds a graph of the whole model and checks it, which
        // changes nothing in the file.
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            const auto protocol = Handle(StepData_Protocol)::DownCast(writer->WS()->Protocol());
            if (protocol.IsNull()) return false;
            StepData_StepWriter sw(model);
            sw.SendModel(protocol);
            const bool printed = sw.Print(out) == Standard_True;
            out.flush();
            if (!printed || !out) return false;
            writer.written();
        }
        // The writer copies text bytes as they are; non-ASCII names get the
        // file format's own escapes instead.
        // The temporary file is not the target yet: it is rewritten in place.
        if (has_non_ascii(names) && fs::exists(tmp)) {
            const std::string escaped = escape_step_non_ascii(read_all(tmp));
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << escaped;
            out.flush();
            if (!out) throw OutputError("写入文件失败: " + path);
        }
        return true;
    });
}

std::string export_iges(const TopoDS_Shape& shape, const std::string& path, const ExportSettings& settings) {
    return write_via_temp(path, "IGES 写出失败: ", [&](const std::string& tmp) {
        IGESControl_Controller::Init();
        WriterSettingsGuard guard;
        Interface_Static::SetIVal("write.iges.brep.mode", 1);
        const LengthUnitInfo& unit = length_unit_info(settings.unit);
        Interface_Static::SetCVal("write.iges.unit", unit.iges_name);
        Interface_Static::SetIVal("xstep.cascade.unit", unit.kernel_code);
        KernelWriter<IGESControl_Writer> writer;
        {
            // The shape is in the declared unit: no scaling.
            IGESData_GlobalSection gs = writer->Model()->GlobalSection();
            gs.SetCascadeUnit(unit.millimetres);
            writer->Model()->SetGlobalSection(gs);
        }
        if (!writer->AddShape(shape)) return false;
        writer->ComputeModel();
        fill_iges_global_section(writer->Model(), file_names(settings, path, shape));
        return writer->Write(tmp.c_str()) && writer.written();
    });
}

}  // namespace corvane
