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
// Validity of a candidate is decided by checking in full only the faces that
// are new against the solid it was built from, plus the shell and solid
// checks; the unchanged faces were checked with that solid. The final solid of
// a pass is checked in full once; should it fail, the pass is run again with
// every candidate checked in full, so the result never rests on the shortcut.
//
// Nothing a single feature does escapes: Standard_Failure and std::exception
// raised while building, assembling, checking or measuring a candidate skip
// that feature.

#include <TopoDS_Shape.hxx>

#include <functional>
#include <vector>

namespace corvane {

// Validity of `candidate`, rebuilt from `base` (faces IsSame a face of `base`
// are not checked again). A kernel failure gives false.
bool _is_valid_rebuilt(const TopoDS_Shape& candidate, const TopoDS_Shape& base);

struct HolePass {
    int applied = 0;
    TopoDS_Shape shape;         // the last accepted solid, or the input
    std::vector<int> accepted;  // the features accepted, ascending
};

// Volume part of a one-by-one pass. reset() starts a run; reference() is the
// volume a rescued candidate must stay near; admits(v) judges a valid
// candidate of volume v; accept(v) records an accepted one.
class VolumeGate {
public:
    virtual ~VolumeGate() = default;
    virtual void reset() = 0;
    virtual double reference() const = 0;
    virtual bool admits(double v) const = 0;
    virtual void accept(double v) = 0;
};

// build(current, k): the assembled candidate for feature k against `current`,
// or a null shape when it is skipped; may throw. report(k) is called before
// feature k (only in the first run of a pass).
HolePass _accept_one_by_one(const TopoDS_Shape& shape, double tol, int count, VolumeGate& gate,
                            const std::function<TopoDS_Shape(const TopoDS_Shape& current, int k)>& build,
                            const std::function<void(int k)>& report);

// The hole gate above around _accept_one_by_one.
HolePass _accept_holes(const TopoDS_Shape& shape, double tol, double base_vol, int count,
                       const std::function<TopoDS_Shape(const TopoDS_Shape& current, int k)>& build,
                       const std::function<void(int k)>& report);

}  // namespace corvane
