#pragma once
// Feature-by-feature acceptance shared by the replacers: every feature is
// built against the latest accepted solid, checked for validity (with the
// second-chance rescue, held near the gate's reference volume) and held to a
// volume gate. The hole replacers measure from the volume of the solid the
// pass began with:
//   drift = V(candidate) - base_vol;
//   rejected when drift < -0.002*|base_vol| or cum_drift + drift > 0.01*|base_vol|;
//   accepted: cum_drift = max(cum_drift, drift).
// Other replacers bring their own gate (see VolumeGate).
//
// Volumes of candidates are estimated from their faces (FaceVolumes) and
// measured in full only where the estimate could change a decision.
//
// Validity of a candidate is decided by checking in full only the faces that
// are new against the solid it was built from, plus the shell and solid
// checks; the unchanged faces were checked with that solid. A shell the
// assembly already found closed and consistently oriented is not checked for
// that again, and a volume the assembly measured is not measured again. The
// final solid of a pass is checked in full once; should it fail, the pass is
// run again with every candidate checked in full, so the result never rests
// on the shortcut.
//
// A candidate is also refused when it does not hold as many solids and as
// many shells as the solid it was built from (healing can return a shell,
// split a solid, or leave a face as an open shell of its own inside it).
//
// Nothing a single feature does escapes: Standard_Failure and std::exception
// raised while building, assembling, checking or measuring a candidate skip
// that feature.

#include "core/features/hole_assembly.h"
#include "core/features/solid_faces.h"

#include <TopoDS_Shape.hxx>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Validity of `candidate`, rebuilt from `base` (faces IsSame a face of `base`
// are not checked again). A kernel failure gives false.
bool _is_valid_rebuilt(const TopoDS_Shape& candidate, const TopoDS_Shape& base);
// The same against an indexed base; `candidate.sound_shell` is not checked
// for closure and orientation again.
bool _is_valid_rebuilt(const Candidate& candidate, const SolidFaces& base);

struct HolePass {
    int applied = 0;
    TopoDS_Shape shape;         // the last accepted solid, or the input
    std::vector<int> accepted;  // the features accepted, ascending
    bool checked_valid = false; // `shape` passed the full validity check
    std::vector<int> multiple_edge_refusals;  // features refused unhealed: an edge of three or more faces
};

// Volume part of a one-by-one pass. reset() starts a run; reference() is the
// volume a rescued candidate must stay near; admits(v) judges a valid
// candidate of volume v; accept(v) records an accepted one.
// admits(v) must hold on one interval of v whose ends move by at most 1.01
// times the error of any volume handed to accept(): the pass judges on
// estimated volumes where that cannot change a decision.
class VolumeGate {
public:
    virtual ~VolumeGate() = default;
    virtual void reset() = 0;
    virtual double reference() const = 0;
    // reference() depends on the volumes accepted (not only on the start).
    virtual bool reference_follows_accepted() const { return true; }
    virtual bool admits(double v) const = 0;
    virtual void accept(double v) = 0;
};

// build(current, k): the assembled candidate for feature k against the latest
// accepted solid `current` (current.shape(), indexed), or a null shape when it
// is skipped; may throw. report(k) is called before feature k (only in the
// first run of a pass). `boxes`, when given, is the face box index the pass
// starts from (it must only have seen faces of `shape` or of solids `shape`
// was rebuilt from).
using CandidateBuilder = std::function<Candidate(const SolidFaces& current, int k)>;
HolePass _accept_one_by_one(const TopoDS_Shape& shape, double tol, int count, VolumeGate& gate,
                            const CandidateBuilder& build, const std::function<void(int k)>& report,
                            std::shared_ptr<FaceBoxIndex> boxes = {});

// The note for the features of a pass refused with an edge of three or more
// faces ("{count} 个{what}候选拼装后出现三个及以上面共用的边，未修复即跳过"),
// or nothing when there were none.
std::vector<std::string> _multiple_edge_notes(const HolePass& pass, const std::string& what);

// The hole gate above around _accept_one_by_one.
HolePass _accept_holes(const TopoDS_Shape& shape, double tol, double base_vol, int count,
                       const CandidateBuilder& build, const std::function<void(int k)>& report);

}  // namespace corvane
