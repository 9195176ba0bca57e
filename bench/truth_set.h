#pragma once
// The exact surfaces of a truth mesh (NAME.stl.truth.json beside it) and the
// rules that match a rebuilt surface to a true one, as the README of the
// truth folder states them:
// - cylinder: radius within 1e-4 r, axes parallel (|cos| >= 0.9999), the
//   rebuilt axis line within 1e-3 r of the true axis point;
// - cone: axes parallel, half-angles within 1e-4 rad, apexes within
//   1e-3 max(1, |apex|);
// - sphere: radius within 1e-4 r, centre within 1e-3 r;
// - torus: axes parallel, both radii within 1e-4 of their value, centre
//   within 1e-3 r.
// Shared by the benchmark programs that read the truth set.

#include "core/json.h"
#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

struct TrueCylinder {
    double r = 0.0;
    Vec3 axis = Vec3::UnitZ();
    Vec3 loc = Vec3::Zero();
    bool hole = false;
    bool located = true;  // false: only the radius is known
};

struct TrueCone {
    Vec3 apex = Vec3::Zero();
    Vec3 axis = Vec3::UnitZ();
    double angle = 0.0;
};

struct TrueSphere {
    Vec3 c = Vec3::Zero();
    double r = 0.0;
};

struct TrueTorus {
    Vec3 loc = Vec3::Zero();
    Vec3 axis = Vec3::UnitZ();
    double R = 0.0, r = 0.0;
};

struct Truth {
    std::vector<TrueCylinder> cylinders;
    std::vector<TrueCone> cones;
    std::vector<TrueSphere> spheres;
    std::vector<TrueTorus> tori;
    std::optional<double> volume;
    std::optional<long long> faces;
    std::string source;
};

inline Vec3 truth_vec(const JsonMap& j) {
    return Vec3(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>());
}

inline std::optional<Truth> read_truth_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    const JsonMap j = JsonMap::parse(in);
    Truth t;
    t.source = j.value("source", std::string());
    if (j.contains("volume")) t.volume = j["volume"].get<double>();
    if (j.contains("faces")) t.faces = j["faces"].get<long long>();
    if (j.contains("cylinders"))
        for (const JsonMap& c : j.at("cylinders"))
            t.cylinders.push_back({c.at("r").get<double>(), truth_vec(c.at("axis")).normalized(), truth_vec(c.at("loc")),
                                   c.value("hole", false), true});
    if (j.contains("cones"))
        for (const JsonMap& c : j.at("cones"))
            t.cones.push_back({truth_vec(c.at("apex")), truth_vec(c.at("axis")).normalized(), c.at("angle").get<double>()});
    if (j.contains("spheres"))
        for (const JsonMap& c : j.at("spheres")) t.spheres.push_back({truth_vec(c.at("c")), c.at("r").get<double>()});
    if (j.contains("tori"))
        for (const JsonMap& c : j.at("tori"))
            t.tori.push_back({truth_vec(c.at("loc")), truth_vec(c.at("axis")).normalized(), c.at("R").get<double>(),
                              c.at("r").get<double>()});
    return t;
}

// Every true surface as a fitted one (cylinders first, then cones, spheres,
// tori, each in file order).
inline std::vector<FittedSurface> true_surfaces(const Truth& t) {
    std::vector<FittedSurface> out;
    for (const TrueCylinder& c : t.cylinders) out.push_back(fitted_surface(SurfaceKind::Cylinder, c.loc, c.axis, c.r));
    for (const TrueCone& c : t.cones) out.push_back(fitted_surface(SurfaceKind::Cone, c.apex, c.axis, 0.0, 0.0, c.angle));
    for (const TrueSphere& c : t.spheres) out.push_back(fitted_surface(SurfaceKind::Sphere, c.c, Vec3::UnitZ(), c.r));
    for (const TrueTorus& c : t.tori) out.push_back(fitted_surface(SurfaceKind::Torus, c.loc, c.axis, c.R, c.r));
    return out;
}

inline bool axes_parallel(const Vec3& a, const Vec3& b) { return std::abs(a.normalized().dot(b.normalized())) >= 0.9999; }

// Rebuilt cylinder of radius r on the axis through `loc` along `axis`.
inline bool cylinder_matches(double r, const Vec3& axis, const Vec3& loc, const TrueCylinder& t) {
    if (std::abs(r - t.r) > 1e-4 * t.r) return false;
    if (!t.located) return true;
    if (!axes_parallel(axis, t.axis)) return false;
    const Vec3 a = axis.normalized();
    const Vec3 rel = t.loc - loc;
    return (rel - rel.dot(a) * a).norm() <= 1e-3 * t.r;
}

inline bool cone_matches(const Vec3& apex, const Vec3& axis, double angle, const TrueCone& t) {
    return axes_parallel(axis, t.axis) && std::abs(angle - t.angle) <= 1e-4 &&
           (apex - t.apex).norm() <= 1e-3 * std::max(1.0, t.apex.norm());
}

inline bool sphere_matches(const Vec3& c, double r, const TrueSphere& t) {
    return std::abs(r - t.r) <= 1e-4 * t.r && (c - t.c).norm() <= 1e-3 * t.r;
}

inline bool torus_matches(const Vec3& loc, const Vec3& axis, double R, double r, const TrueTorus& t) {
    return axes_parallel(axis, t.axis) && std::abs(R - t.R) <= 1e-4 * t.R && std::abs(r - t.r) <= 1e-4 * t.r &&
           (loc - t.loc).norm() <= 1e-3 * t.r;
}

}  // namespace corvane::bench
