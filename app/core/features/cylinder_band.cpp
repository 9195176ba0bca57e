/*
 * Splits a point's offset from c0 into a part along the axis and a part across it, and tests each
 * on its own.
 */
#include "core/features/cylinder_band.h"

#include <algorithm>
#include <cmath>

namespace corvane {

CylinderBand::CylinderBand(const Vec3& c0_, const Vec3& d0_, double r0_, double tol, double share)
    : c0(c0_), d0(d0_), r0(r0_), width(std::max(2.0 * tol, share * r0_)) {}

CylinderBand::Reading CylinderBand::read(const Vec3& p) const {
    const Vec3 rel = p - c0;
    const double axial = rel.dot(d0);
    // The remainder is perpendicular to the axis only while d0 has unit length.
    const double radial = (rel - axial * d0).norm();
    return {axial, std::abs(radial - r0) < width};
}

bool CylinderBand::holds(const Vec3& p, double lo, double hi) const {
    const Reading r = read(p);
    return r.on_surface && r.axial > lo && r.axial < hi;
}

}  // namespace corvane
