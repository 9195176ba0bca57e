#include "core/features/hole_acceptance.h"

#include "core/features/brep_walk.h"
#include "core/features/hole_assembly.h"
#include "core/features/shape_validity.h"
#include "core/kernel_guard.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>

#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepCheck_Solid.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

bool status_ok(const BRepCheck_ListOfStatus& list) {
    for (BRepCheck_ListOfStatus::Iterator it(list); it.More(); it.Next())
        if (it.Value() != BRepCheck_NoError) return false;
    return true;
}

Bnd_Box wire_box(const TopoDS_Wire& wire) {
    Bnd_Box box;
    BRepBndLib::Add(wire, box);
    return box;
}

// Validity of a face that is new in the candidate. A planar face that kept
// some of its wires from the solid it was rebuilt from (where it was valid)
// is checked by parts: its outer boundary together with its new wires, and
// every new wire must keep clear of the kept inner wires. Anything else is
// checked whole.
bool new_face_valid(const TopoDS_Face& face, const TopTools_MapOfShape& old_wires) {
    const std::vector<TopoDS_Wire> wires = iter_wires(TopoDS::Face(face.Oriented(TopAbs_FORWARD)));
    std::vector<std::size_t> kept, fresh;
    for (std::size_t k = 0; k < wires.size(); ++k) (old_wires.Contains(wires[k]) ? kept : fresh).push_back(k);
    if (wires.size() <= 2 || kept.empty() || fresh.empty()) return _is_valid_shape(face);
    const std::optional<FaceInfo> info = _face_info(face);
    if (!info) return _is_valid_shape(face);
    const int outer = _outer_wire_index(wires, info->plane);
    if (outer < 0 || !old_wires.Contains(wires[static_cast<std::size_t>(outer)])) return _is_valid_shape(face);

    BRepBuilderAPI_MakeFace maker(BRepAdaptor_Surface(face).Plane());
    maker.Add(wires[static_cast<std::size_t>(outer)]);
    for (std::size_t k : fresh) maker.Add(wires[k]);
    TopoDS_Face part = maker.Face();
    part.Orientation(face.Orientation());
    if (!_is_valid_shape(part)) return false;

    for (std::size_t f : fresh) {
        Bnd_Box fb = wire_box(wires[f]);
        fb.Enlarge(BRep_Tool::MaxTolerance(wires[f], TopAbs_EDGE));
        for (std::size_t k : kept) {
            if (static_cast<int>(k) == outer) continue;
            Bnd_Box kb = wire_box(wires[k]);
            kb.Enlarge(BRep_Tool::MaxTolerance(wires[k], TopAbs_EDGE));
            if (!fb.IsOut(kb)) return _is_valid_shape(face);
        }
    }
    return true;
}

bool check_rebuilt(const TopoDS_Shape& candidate, const TopoDS_Shape& base) {
    TopTools_MapOfShape old_faces, old_wires;
    for (TopExp_Explorer ex(base, TopAbs_FACE); ex.More(); ex.Next()) old_faces.Add(ex.Current());
    for (TopExp_Explorer ex(base, TopAbs_WIRE); ex.More(); ex.Next()) old_wires.Add(ex.Current());

    for (TopExp_Explorer ex(candidate, TopAbs_FACE); ex.More(); ex.Next())
        if (!old_faces.Contains(ex.Current()) && !new_face_valid(TopoDS::Face(ex.Current()), old_wires)) return false;

    // As the analyzer does: every shell must be connected; a shell of a solid
    // must also be closed and consistently oriented.
    for (TopExp_Explorer ex(candidate, TopAbs_SHELL); ex.More(); ex.Next()) {
        BRepCheck_Shell shell(TopoDS::Shell(ex.Current()));
        if (!status_ok(shell.Status())) return false;
    }
    for (TopExp_Explorer so(candidate, TopAbs_SOLID); so.More(); so.Next()) {
        for (TopExp_Explorer ex(so.Current(), TopAbs_SHELL); ex.More(); ex.Next()) {
            BRepCheck_Shell shell(TopoDS::Shell(ex.Current()));
            if (shell.Closed() != BRepCheck_NoError || shell.Orientation() != BRepCheck_NoError) return false;
        }
        BRepCheck_Solid solid(TopoDS::Solid(so.Current()));
        solid.Minimum();
        if (!status_ok(solid.Status())) return false;
    }
    return true;
}

HolePass run_pass(const TopoDS_Shape& shape, double tol, int count, bool full_checks, VolumeGate& gate,
                  const std::function<TopoDS_Shape(const TopoDS_Shape&, int)>& build,
                  const std::function<void(int)>& report) {
    HolePass pass;
    pass.shape = shape;
    gate.reset();
    for (int k = 0; k < count; ++k) {
        if (report) report(k);
        // Whatever building, checking or measuring one feature raises skips it.
        guarded([&] {
            TopoDS_Shape cand = build(pass.shape, k);
            if (cand.IsNull()) return;
            auto is_valid = [&](const TopoDS_Shape& s) {
                return full_checks ? _is_valid_shape(s) : _is_valid_rebuilt(s, pass.shape);
            };
            if (!is_valid(cand)) {
                cand = _rescue_valid(cand, tol, gate.reference(), is_valid);
                if (cand.IsNull()) return;
            }
            const double v = _shape_volume(cand);
            if (!gate.admits(v)) return;
            pass.shape = cand;
            gate.accept(v);
            ++pass.applied;
            pass.accepted.push_back(k);
        });
    }
    return pass;
}

// Drift from the volume the pass began with: no more than 0.2 % below it, and
// the largest accepted drift plus the next one no more than 1 % above it.
class HoleGate : public VolumeGate {
public:
    explicit HoleGate(double base_vol) : base_vol_(base_vol) {}
    void reset() override { cum_drift_ = 0.0; }
    double reference() const override { return base_vol_; }
    bool admits(double v) const override {
        const double drift = v - base_vol_;
        return !(drift < -0.002 * std::abs(base_vol_) || cum_drift_ + drift > 0.01 * std::abs(base_vol_));
    }
    void accept(double v) override { cum_drift_ = std::max(cum_drift_, v - base_vol_); }

private:
    double base_vol_;
    double cum_drift_ = 0.0;
};

}  // namespace

bool _is_valid_rebuilt(const TopoDS_Shape& candidate, const TopoDS_Shape& base) {
    return holds_or_false([&] { return check_rebuilt(candidate, base); });
}

HolePass _accept_one_by_one(const TopoDS_Shape& shape, double tol, int count, VolumeGate& gate,
                            const std::function<TopoDS_Shape(const TopoDS_Shape& current, int k)>& build,
                            const std::function<void(int k)>& report) {
    HolePass pass = run_pass(shape, tol, count, false, gate, build, report);
    if (pass.applied == 0 || _is_valid_shape(pass.shape)) return pass;
    return run_pass(shape, tol, count, true, gate, build, {});
}

HolePass _accept_holes(const TopoDS_Shape& shape, double tol, double base_vol, int count,
                       const std::function<TopoDS_Shape(const TopoDS_Shape& current, int k)>& build,
                       const std::function<void(int k)>& report) {
    HoleGate gate(base_vol);
    return _accept_one_by_one(shape, tol, count, gate, build, report);
}

}  // namespace corvane
