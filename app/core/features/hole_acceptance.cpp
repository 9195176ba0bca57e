#include "core/features/hole_acceptance.h"

#include "core/brep/brep_walk.h"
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
#include <TopoDS.hxx>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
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
bool new_face_valid(const TopoDS_Face& face, const SolidFaces& base) {
    const std::vector<TopoDS_Wire> wires = iter_wires(TopoDS::Face(face.Oriented(TopAbs_FORWARD)));
    std::vector<std::size_t> kept, fresh;
    for (std::size_t k = 0; k < wires.size(); ++k) (base.has_wire(wires[k]) ? kept : fresh).push_back(k);
    if (wires.size() <= 2 || kept.empty() || fresh.empty()) return _is_valid_shape(face);
    const std::optional<FaceInfo> info = _face_info(face);
    if (!info) return _is_valid_shape(face);
    const int outer = _outer_wire_index(wires, info->plane);
    if (outer < 0 || !base.has_wire(wires[static_cast<std::size_t>(outer)])) return _is_valid_shape(face);

    BRepBuilderAPI_MakeFace maker(BRepAdaptor_Surface(face, false).Plane());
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

bool check_rebuilt(const Candidate& candidate, const SolidFaces& base) {
    const TopoDS_Shape& shape = candidate.shape;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next())
        if (!base.has_face(ex.Current()) && !new_face_valid(TopoDS::Face(ex.Current()), base)) return false;

    // As the analyzer does: every shell must be connected; a shell of a solid
    // must also be closed and consistently oriented.
    for (TopExp_Explorer ex(shape, TopAbs_SHELL); ex.More(); ex.Next()) {
        if (candidate.sound_shell_connected && ex.Current().IsEqual(candidate.sound_shell)) continue;
        BRepCheck_Shell shell(TopoDS::Shell(ex.Current()));
        if (!status_ok(shell.Status())) return false;
    }
    for (TopExp_Explorer so(shape, TopAbs_SOLID); so.More(); so.Next()) {
        for (TopExp_Explorer ex(so.Current(), TopAbs_SHELL); ex.More(); ex.Next()) {
            if (!candidate.sound_shell.IsNull() && ex.Current().IsEqual(candidate.sound_shell)) continue;
            BRepCheck_Shell shell(TopoDS::Shell(ex.Current()));
            if (shell.Closed() != BRepCheck_NoError || shell.Orientation() != BRepCheck_NoError) return false;
        }
        BRepCheck_Solid solid(TopoDS::Solid(so.Current()));
        solid.Minimum();
        if (!status_ok(solid.Status())) return false;
    }
    return true;
}

// Volumes along one run of a pass. Candidates are judged on the estimate of
// their volume from the faces (FaceVolumes) whenever the gate gives the same
// answer anywhere within the estimate's error and the error of the volumes it
// has accepted so far; otherwise the run turns exact: the volumes accepted so
// far are measured in full and fed to the gate again, and every volume from
// then on is measured in full. Each decision is therefore the one full
// measurement would give.
class RunVolumes {
public:
    RunVolumes(VolumeGate& gate, const TopoDS_Shape& shape)
        : gate_(gate), volumes_(std::make_shared<FaceVolumes>(FaceVolumes::apex_for(shape))) {}

    const std::shared_ptr<FaceVolumes>& volumes() const { return volumes_; }

    // Before anything that reads gate.reference() in full precision.
    void go_exact() {
        if (exact_) return;
        exact_ = true;
        gate_.reset();
        for (const auto& [shape, volume] : accepted_) gate_.accept(volume ? *volume : _shape_volume(shape));
        accepted_.clear();
    }

    // Judges `cand`; accepts it into the gate when admitted.
    bool admit(const Candidate& cand) {
        std::optional<double> v = cand.volume;
        double error = 0.0;
        if (!v && cand.estimate && !exact_) {
            v = cand.estimate->volume;
            error = cand.estimate->error;
        }
        if (v && !exact_) {
            // The gate admits an interval of volumes whose ends move by at
            // most 1.01 times the error of the volumes it accepted.
            const double e = error + 1.01 * state_error_;
            const bool mid = gate_.admits(*v);
            if (gate_.admits(*v - e) != mid || gate_.admits(*v + e) != mid) {
                go_exact();
                v.reset();
            } else {
                if (!mid) return false;
                gate_.accept(*v);
                state_error_ = std::max(state_error_, error);
                accepted_.emplace_back(cand.shape, cand.volume);
                return true;
            }
        }
        const double exact = v ? *v : _shape_volume(cand.shape);
        if (!gate_.admits(exact)) return false;
        gate_.accept(exact);
        return true;
    }

private:
    VolumeGate& gate_;
    std::shared_ptr<FaceVolumes> volumes_;
    bool exact_ = false;
    double state_error_ = 0.0;
    std::vector<std::pair<TopoDS_Shape, std::optional<double>>> accepted_;  // while not exact
};

HolePass run_pass(const TopoDS_Shape& shape, double tol, int count, bool full_checks, VolumeGate& gate,
                  const CandidateBuilder& build, const std::function<void(int)>& report,
                  const std::shared_ptr<FaceBoxIndex>& boxes) {
    HolePass pass;
    pass.shape = shape;
    SolidFaces current(shape, boxes ? boxes : std::make_shared<FaceBoxIndex>());
    gate.reset();
    RunVolumes volumes(gate, shape);
    current.share_volumes(volumes.volumes());
    const std::size_t solids = _explore_kind(shape, TopAbs_SOLID).size();
    const std::size_t shells = _explore_kind(shape, TopAbs_SHELL).size();
    for (int k = 0; k < count; ++k) {
        if (report) report(k);
        // Whatever building, checking or measuring one feature raises skips it.
        guarded([&] {
            Candidate cand = build(current, k);
            if (cand.shape.IsNull()) {
                if (cand.multiple_edge) pass.multiple_edge_refusals.push_back(k);
                return;
            }
            auto is_valid = [&](const TopoDS_Shape& s) {
                return full_checks ? _is_valid_shape(s) : _is_valid_rebuilt(Candidate(s), current);
            };
            const bool valid = full_checks ? _is_valid_shape(cand.shape) : _is_valid_rebuilt(cand, current);
            if (!valid) {
                // The rescue holds the candidate near gate.reference().
                if (gate.reference_follows_accepted()) volumes.go_exact();
                cand = Candidate(_rescue_valid(cand.shape, tol, gate.reference(), is_valid));
                if (cand.shape.IsNull()) return;
            }
            // Healing may hand back a shell, split the solid, or leave a face
            // it could not sew in as a shell of its own inside the solid (the
            // validity check passes a solid with such an open shell, whose
            // volume still counts): a feature never changes how many solids
            // or shells there are.
            if (_explore_kind(cand.shape, TopAbs_SOLID).size() != solids) return;
            if (_explore_kind(cand.shape, TopAbs_SHELL).size() != shells) return;
            if (!volumes.admit(cand)) return;
            pass.shape = cand.shape;
            // Accepted candidates are valid: their shells pass BRepCheck_Shell.
            current = current.successor(cand.shape, true);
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
    bool reference_follows_accepted() const override { return false; }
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
    return _is_valid_rebuilt(Candidate(candidate), SolidFaces(base));
}

bool _is_valid_rebuilt(const Candidate& candidate, const SolidFaces& base) {
    return holds_or_false([&] { return check_rebuilt(candidate, base); });
}

HolePass _accept_one_by_one(const TopoDS_Shape& shape, double tol, int count, VolumeGate& gate,
                            const CandidateBuilder& build, const std::function<void(int k)>& report,
                            std::shared_ptr<FaceBoxIndex> boxes) {
    if (!boxes) boxes = std::make_shared<FaceBoxIndex>();
    HolePass pass = run_pass(shape, tol, count, false, gate, build, report, boxes);
    if (pass.applied == 0) return pass;
    if (_is_valid_shape(pass.shape)) {
        pass.checked_valid = true;
        return pass;
    }
    // Every candidate of this run is checked in full: the last one accepted
    // (if any) is the valid shape the run ends with.
    pass = run_pass(shape, tol, count, true, gate, build, {}, boxes);
    pass.checked_valid = pass.applied > 0;
    return pass;
}

std::vector<std::string> _multiple_edge_notes(const HolePass& pass, const std::string& what) {
    if (pass.multiple_edge_refusals.empty()) return {};
    return {std::to_string(pass.multiple_edge_refusals.size()) + " 个" + what +
            "候选拼装后出现三个及以上面共用的边，未修复即跳过"};
}

HolePass _accept_holes(const TopoDS_Shape& shape, double tol, double base_vol, int count,
                       const CandidateBuilder& build, const std::function<void(int k)>& report) {
    HoleGate gate(base_vol);
    return _accept_one_by_one(shape, tol, count, gate, build, report);
}

}  // namespace corvane
