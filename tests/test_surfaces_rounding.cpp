// The rounding model of stored coordinates: the digits a text file was
// written with, read back from the coordinates, and the rounding step.

#include "core/surfaces/float_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane {
namespace {

// Vertices spread over a few decades, each coordinate rounded to `digits`
// significant digits (0: kept as floats).
Mesh spread_vertices(int digits) {
    Mesh m;
    char text[32];
    for (int i = 0; i < 500; ++i) {
        Vec3 v(0.731 * i + 0.0137 * i * i, -3.3 + std::sin(0.37 * i) * 41.0, 1e-3 * i * std::cos(0.11 * i));
        for (int k = 0; k < 3; ++k) {
            if (digits > 0) {
                std::snprintf(text, sizeof text, "%.*e", digits - 1, v[k]);
                v[k] = std::strtof(text, nullptr);
            } else {
                v[k] = static_cast<float>(v[k]);
            }
        }
        m.vertices.push_back(v);
    }
    return m;
}

TEST(FloatRounding, DigitsOfTheCoordinatesAreReadBack) {
    struct Case {
        int written, read;
    };
    // A float needs up to nine digits; eight or more count as float.
    for (const Case& c : {Case{0, 0}, Case{4, 4}, Case{6, 6}, Case{7, 7}, Case{8, 0}}) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(decimal_digits(spread_vertices(c.written)), c.read);
    }
    Mesh zeros;
    zeros.vertices.assign(10, Vec3::Zero());
    EXPECT_EQ(decimal_digits(zeros), 0);
    // A block on a grid of round values with a few vertices of a hole: no
    // coarse rounding to read (taken as 3 digits, the tolerance would be a
    // tenth of a unit at 10).
    Mesh grid;
    for (int i = 0; i < 200; ++i) grid.vertices.push_back(Vec3(i % 11, 2.5 * (i % 5), -10.0 * (i % 2)));
    for (int i = 0; i < 4; ++i)
        grid.vertices.push_back(Vec3(5 + std::cos(0.3 * i), 5 + std::sin(0.3 * i), static_cast<float>(-3.3)));
    EXPECT_EQ(decimal_digits(grid), 0);
    EXPECT_EQ(decimal_digits(Mesh()), 0);
}

TEST(FloatRounding, StepIsTheCoarserOfFloatAndDigits) {
    struct Case {
        double x;
        int digits;
        double step;
    };
    const double ulp100 = std::ldexp(1.0, 6 - 23);  // floats in [64, 128)
    for (const Case& c : {Case{100.5, 0, ulp100}, Case{-100.5, 7, 1e-4}, Case{99.5, 7, 1e-5}, Case{99.5, 8, ulp100},
                          Case{0.0, 7, 0.0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(rounding_step(c.x, c.digits), c.step, 1e-6 * c.step);
    }
}

}  // namespace
}  // namespace corvane
