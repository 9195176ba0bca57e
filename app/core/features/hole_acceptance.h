#pragma once
// Hole-by-hole acceptance shared by the hole replacers: every hole is built
// against the latest accepted solid, checked for validity (with the
// second-chance rescue) and held to the volume gate, measured from the volume
// of the solid the pass began with:
//   drift = V(candidate) - base_vol;
//   rejected when drift < -0.002*|base_vol| or cum_drift + drift > 0.01*|base_vol|;
//   accepted: cum_drift = max(cum_drift, drift).
//
// Validity of a candidate is decided by checking in full only the faces that
// are new against the solid it was built from, plus the shell and solid
// checks; the unchanged faces were checked with that solid. The final solid of
// a pass is checked in full once; should it fail, the pass is run again with
// every candidate checked in full, so the result never rests on the shortcut.
//
// Nothing a single hole does escapes: Standard_Failure and std::exception
// raised while building, assembling, checking or measuring a candidate skip
// that hole.

#include <TopoDS_Shape.hxx>

#include <functional>

namespace corvane {

// Validity of `candidate`, rebuilt from `base` (faces IsSame a face of `base`
// are not checked again). A kernel failure gives false.
bool _is_valid_rebuilt(const TopoDS_Shape& candidate, const TopoDS_Shape& base);

struct HolePass {
    int applied = 0;
    TopoDS_Shape shape;  // the last accepted solid, or the input
};

// build(current, k): the assembled candidate for hole k against `current`, or
// a null shape when the hole is skipped; may throw. report(k) is called before
// hole k (only in the first run of a pass).
HolePass _accept_holes(const TopoDS_Shape& shape, double tol, double base_vol, int count,
                       const std::function<TopoDS_Shape(const TopoDS_Shape& current, int k)>& build,
                       const std::function<void(int k)>& report);

}  // namespace corvane
