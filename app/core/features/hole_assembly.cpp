#include "core/features/hole_assembly.h"

#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "core/features/circle_loops.h"
#include "core/features/shape_validity.h"
#include "core/features/shell_changes.h"
#include "core/kernel_guard.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Vertex.hxx>
#include <ShapeFix_Shell.hxx>
#include <ShapeFix_Solid.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <cmath>
#include <optional>

namespace corvane {

int _find_face_index_with_wire(const std::vector<TopoDS_Face>& faces, const TopoDS_Wire& wire) {
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (const TopoDS_Wire& w : iter_wires(faces[i]))
            if (w.IsSame(wire)) return static_cast<int>(i);
    return -1;
}

int _find_face_index_with_wire(const TopoDS_Shape& shape, const TopoDS_Wire& wire) {
    return _find_face_index_with_wire(iter_faces(shape), wire);
}

TopoDS_Wire _orient_inner_wire(const TopoDS_Wire& wire, const Vec3& circle_axis, const gp_Pln& pln) {
    const Vec3 n_nat = to_vec3(pln.Axis().Direction());
    if (circle_axis.dot(n_nat) > 0.0) return TopoDS::Wire(wire.Reversed());
    return wire;
}

TopoDS_Wire _orient_outer_wire(const TopoDS_Wire& wire, const Vec3& circle_axis, const gp_Pln& pln) {
    const Vec3 n_nat = to_vec3(pln.Axis().Direction());
    if (circle_axis.dot(n_nat) > 0.0) return wire;
    return TopoDS::Wire(wire.Reversed());
}

namespace {

// Index of the first slot whose old wire IsSame `w`, or -1.
int matching_slot(const std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>>& slots, const TopoDS_Wire& w) {
    for (std::size_t s = 0; s < slots.size(); ++s)
        if (slots[s].first.IsSame(w)) return static_cast<int>(s);
    return -1;
}

}  // namespace

int _outer_wire_index(const std::vector<TopoDS_Wire>& wires, const gp_Pln& pln) {
    const Vec3 n = to_vec3(pln.Axis().Direction());
    const FaceFrame frame = _face_frame(pln, n);
    int best = -1;
    double best_area = -1.0;
    for (std::size_t k = 0; k < wires.size(); ++k) {
        const Points3 pts = _wire_ordered_points(wires[k]);
        if (pts.size() < 3) continue;
        Points2 p2;
        p2.reserve(pts.size());
        for (const Vec3& p : pts) p2.push_back(_to_frame(frame, p));
        const double area = std::abs(_signed_area_2d(p2));
        if (area > best_area) {
            best_area = area;
            best = static_cast<int>(k);
        }
    }
    return best;
}


TopoDS_Face _rebuild_face(const TopoDS_Face& face, const std::vector<std::pair<TopoDS_Wire, TopoDS_Wire>>& replacements) {
    const gp_Pln pln = BRepAdaptor_Surface(face, false).Plane();
    // Wires are read from the face in its stored (forward) sense and the new
    // face gets the old face's orientation afterwards; reading them from a
    // reversed face would flip every wire of the rebuilt face once more.
    const std::vector<TopoDS_Wire> wires = iter_wires(TopoDS::Face(face.Oriented(TopAbs_FORWARD)));

    std::vector<int> slot_of(wires.size());
    for (std::size_t k = 0; k < wires.size(); ++k) slot_of[k] = matching_slot(replacements, wires[k]);

    // chosen[s]: the wire decided for slot s (empty while undecided).
    std::vector<std::optional<TopoDS_Wire>> chosen(replacements.size());

    // The wire that goes in at position k of the face.
    auto wire_at = [&](std::size_t k, int current_slot, const TopoDS_Wire* candidate) -> const TopoDS_Wire& {
        const int s = slot_of[k];
        if (s >= 0 && s == current_slot && candidate) return *candidate;
        if (s >= 0 && chosen[static_cast<std::size_t>(s)]) return *chosen[static_cast<std::size_t>(s)];
        return wires[k];
    };
    auto make = [&](const std::vector<std::size_t>& positions, int current_slot, const TopoDS_Wire* candidate) {
        BRepBuilderAPI_MakeFace maker(pln);
        for (std::size_t k : positions) maker.Add(wire_at(k, current_slot, candidate));
        TopoDS_Face out = maker.Face();
        out.Orientation(face.Orientation());
        return out;
    };
    std::vector<std::size_t> all(wires.size());
    for (std::size_t k = 0; k < wires.size(); ++k) all[k] = k;

    // A trial only has to tell whether the candidate sits right in the face:
    // it is made of the outer boundary and the candidate's own position, so
    // its check does not grow with the number of other holes in the face.
    const int outer = wires.size() > 2 ? _outer_wire_index(wires, pln) : -1;

    for (std::size_t s = 0; s < replacements.size(); ++s) {
        std::vector<std::size_t> trial_positions = all;
        if (outer >= 0) {
            trial_positions.clear();
            for (std::size_t k = 0; k < wires.size(); ++k)
                if (static_cast<int>(k) == outer || slot_of[k] == static_cast<int>(s)) trial_positions.push_back(k);
        }
        const TopoDS_Wire& given = replacements[s].second;
        const TopoDS_Wire reversed = TopoDS::Wire(given.Reversed());
        for (const TopoDS_Wire* cand : {&given, &reversed}) {
            if (holds_or_false([&] { return _is_valid_shape(make(trial_positions, static_cast<int>(s), cand)); })) {
                chosen[s] = *cand;
                break;
            }
        }
        if (!chosen[s]) chosen[s] = given;
    }
    return make(all, -1, nullptr);
}

TopoDS_Shape _assemble_solid(const TopoDS_Shape& shape, const ReplacementMap& replacements, const DropSet& drop,
                             const std::vector<TopoDS_Face>& laterals) {
    return _assemble_candidate(SolidFaces(shape), replacements, drop, laterals).shape;
}

Candidate _assemble_candidate(const SolidFaces& current, const ReplacementMap& replacements, const DropSet& drop,
                              const std::vector<TopoDS_Face>& laterals) {
    const std::vector<TopoDS_Face>& faces = current.faces();
    BRep_Builder builder;
    TopoDS_Shell shell;
    builder.MakeShell(shell);
    FaceChanges changes;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int idx = static_cast<int>(i);
        const auto it = replacements.find(idx);
        if (it != replacements.end()) {
            const TopoDS_Face face = _rebuild_face(faces[i], it->second);
            builder.Add(shell, face);
            changes.rebuilt.emplace_back(idx, face);
        } else if (drop.count(idx) == 0) {
            builder.Add(shell, faces[i]);
        } else {
            changes.dropped.insert(idx);
        }
    }
    for (const TopoDS_Face& lat : laterals) builder.Add(shell, lat);
    changes.added = laterals;

    Candidate out;
    const bool shown = holds_or_false([&] { return _changes_keep_shell_sound(current, changes); });
    if (!shown && holds_or_false([&] { return _changes_leave_multiple_edge(current, changes); })) {
        out.multiple_edge = true;
        return out;
    }
    TopoDS_Shape solid = BRepBuilderAPI_MakeSolid(shell).Solid();
    std::optional<double> volume;
    std::optional<FaceVolumes::Estimate> estimate;
    if (FaceVolumes* volumes = current.volumes()) {
        estimate = volumes->estimate(solid);
        if (std::abs(estimate->volume) <= estimate->error) estimate.reset();
    }
    if (!estimate) volume = _shape_volume(solid);
    const bool reversed = estimate ? estimate->volume < 0.0 : *volume < 0.0;
    if (reversed) {
        solid.Reverse();
        // The faces turned round, the sum changes sign; a measured volume is
        // not carried over (it would have to be measured again).
        if (estimate) estimate->volume = -estimate->volume;
        volume.reset();
    }
    // A closed, consistently oriented shell leaves the solid fixer nothing to
    // do; it runs only when the new faces did not fit in as they came.
    if (shown || _shell_is_sound(shell)) {
        out.shape = solid;
        // What was learned holds for the solid as measured and checked, that
        // is, unless it was turned inside out since.
        out.volume = volume;
        out.estimate = estimate;
        if (!reversed) {
            for (TopExp_Explorer ex(solid, TopAbs_SHELL); ex.More(); ex.Next())
                if (ex.Current().IsEqual(shell)) out.sound_shell = TopoDS::Shell(ex.Current());
            out.sound_shell_connected = shown && !out.sound_shell.IsNull();
        }
        return out;
    }
    guarded([&] {
        ShapeFix_Solid sfs;
        // Shell orientation only: the faces themselves are left alone, so
        // that every kept face stays the very same face object.
        sfs.FixShellTool()->FixFaceMode() = 0;
        sfs.Init(TopoDS::Solid(solid));
        sfs.Perform();
        const TopoDS_Shape fixed = sfs.Solid();
        if (!fixed.IsNull()) solid = fixed;
    });
    out.shape = solid;  // fixed or not, nothing measured is carried over
    return out;
}

bool _shell_is_sound(const TopoDS_Shell& shell) {
    return holds_or_false([&] {
        BRepCheck_Shell check(shell);
        return check.Closed() == BRepCheck_NoError && check.Orientation() == BRepCheck_NoError;
    });
}

int _all_face_vertices(const TopoDS_Face& face, const std::function<bool(const Vec3&)>& pass) {
    bool any = false;
    for (TopExp_Explorer wires(face, TopAbs_WIRE); wires.More(); wires.Next())
        for (TopExp_Explorer ex(wires.Current(), TopAbs_VERTEX); ex.More(); ex.Next()) {
            any = true;
            if (!pass(to_vec3(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current()))))) return 0;
        }
    return any ? 1 : -1;
}

}  // namespace corvane
