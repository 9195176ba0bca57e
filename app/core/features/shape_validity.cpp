#include "core/features/shape_validity.h"

#include "core/convert/shape_check.h"
#include "core/kernel_guard.h"

#include <BRepBuilderAPI_MakeSolid.hxx>
#include <ShapeFix_Shape.hxx>
#include <ShapeFix_Solid.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <cmath>

namespace corvane {

bool _is_valid_shape(const TopoDS_Shape& shape) {
    return shape_is_valid(shape);
}

TopoDS_Shape _rescue_valid(const TopoDS_Shape& shape, double tol, double base_vol,
                           const std::function<bool(const TopoDS_Shape&)>& is_valid) {
    const double allowance = std::max(0.008 * std::abs(base_vol), 1.0);
    // A candidate qualifies when it is valid and its volume lies within the
    // allowance; the volume is the cheaper test and goes first.
    auto qualifies = [&](const TopoDS_Shape& cand) {
        return holds_or_false([&] {
            if (std::abs(_shape_volume(cand) - base_vol) > allowance) return false;
            return is_valid ? is_valid(cand) : shape_is_valid(cand);
        });
    };

    TopoDS_Shape found;
    // 1. Healing of the whole shape. Candidates are judged in the order they
    // are gathered, so a qualifying one ends the search at once.
    guarded([&] {
        ShapeFix_Shape fixer;
        fixer.Init(shape);
        fixer.SetPrecision(std::max(4.0 * tol, 0.05));
        fixer.Perform();
        const TopoDS_Shape healed = fixer.Shape();
        if (!healed.IsNull() && qualifies(healed)) found = healed;
    });
    if (!found.IsNull()) return found;

    // 2. One solid per shell; an error ends this step.
    guarded([&] {
        for (TopExp_Explorer ex(shape, TopAbs_SHELL); ex.More(); ex.Next()) {
            const TopoDS_Solid solid = BRepBuilderAPI_MakeSolid(TopoDS::Shell(ex.Current())).Solid();
            ShapeFix_Solid sfs;
            sfs.Init(solid);
            sfs.Perform();
            const TopoDS_Shape fixed = sfs.Solid();
            if (!fixed.IsNull() && qualifies(fixed)) {
                found = fixed;
                return;
            }
        }
    });
    return found;
}

}  // namespace corvane
