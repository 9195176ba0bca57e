#include "core/surfaces/float_rounding.h"

#include "core/surfaces/surface_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvane {

namespace {

// Least number of significant decimal digits (1..9) that spells `x` exactly
// once read back as a float.
int digits_of(float x) {
    char text[32];
    for (int d = 1; d < 9; ++d) {
        std::snprintf(text, sizeof text, "%.*e", d - 1, static_cast<double>(x));
        if (std::strtof(text, nullptr) == x) return d;
    }
    return 9;
}

// Variance of the distance rounding moves `p` along the unit `n`.
double rounding_variance(const Vec3& p, const Vec3& n, int digits) {
    double v = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double h = 0.5 * rounding_step(p[c], digits);
        v += n[c] * n[c] * h * h / 3.0;
    }
    return v;
}

}  // namespace

int decimal_digits(const Mesh& mesh) {
    const std::size_t n = mesh.vertices.size();
    if (n == 0) return 0;
    const std::size_t stride = std::max<std::size_t>(1, n / 3000);
    int count[10] = {};
    int total = 0;
    for (std::size_t i = 0; i < n; i += stride)
        for (int c = 0; c < 3; ++c) {
            const float x = static_cast<float>(mesh.vertices[i][c]);
            if (x == 0.0f) continue;
            ++count[digits_of(x)];
            ++total;
        }
    if (total == 0) return 0;
    int covered = 0;
    // Eight digits or more round no coarser than a float does.
    for (int d = 1; d < 8; ++d) {
        covered += count[d];
        if (covered < 0.99 * total) continue;
        // Values cut at d digits mostly need all d of them (one in ten
        // ends in a zero): where a fifth of the coordinates do, that is the
        // cut (the others are round values, exact as written). Where fewer
        // do, the coordinates are round numbers of their own (a grid), no
        // sign of coarse rounding.
        return 5 * count[d] >= total ? d : 0;
    }
    return 0;
}

double rounding_step(double x, int digits) {
    const double a = std::abs(x);
    if (!(a > 0.0)) return 0.0;
    const float f = static_cast<float>(a);
    double step = static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity())) - f;
    if (digits > 0) step = std::max(step, std::pow(10.0, std::floor(std::log10(a)) - digits + 1));
    return step;
}

double rounding_ratio(const FittedSurface& s, const std::vector<Vec3>& points, int digits, double kernel) {
    double d2 = 0.0, var = 0.0;
    for (const Vec3& p : points) {
        const double d = surface_distance(s, p);
        d2 += d * d;
        var += rounding_variance(p, surface_normal(s, p), digits) + kernel * kernel / 3.0;
    }
    return var > 0.0 ? std::sqrt(d2 / var) : 0.0;
}

}  // namespace corvane
