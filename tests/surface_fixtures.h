#pragma once
// Turned parts for the surface segmentation tests: closed meshes of solids of
// revolution whose profile runs through planes, cylinders, a cone, a torus
// fillet and a spherical dimple, tessellated like a CAD exporter (rings of
// vertices on the true surfaces, quads split in two, fans at the poles) and
// rounded to single precision, with the true surface of every triangle.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::fixtures {

struct TurnedPart {
    Mesh mesh;
    std::vector<FittedSurface> surfaces;  // the true surfaces, in model coordinates
    std::vector<int> surface_of_face;     // per triangle, its true surface
};

// Profile piece in (rho, z): a straight segment or an arc about (crho, cz).
struct ProfilePiece {
    double r0, z0, r1, z1;
    bool arc = false;
    double crho = 0.0, cz = 0.0;
    FittedSurface surface;  // about the z axis through the origin
};

// The part: bottom disk, outer cylinder r 12 (z 0..10), fillet torus R 10 r 2,
// top annulus z 12, countersink cone (45 degrees, apex (0, 6)), bore
// cylinder r 4 (z 10..8), spherical dimple (centre (0, 11), r 5) down to the
// pole at z 6. `step_deg` is the largest angle between neighbouring rings and
// round the axis. The part is turned by a fixed rotation and moved off the
// origin so no axis lies along a coordinate axis.
inline TurnedPart turned_part(double step_deg) {
    const double pi = std::acos(-1.0);
    const auto surf = fitted_surface;
    const Vec3 z = Vec3::UnitZ();
    std::vector<ProfilePiece> pieces = {
        {0, 0, 12, 0, false, 0, 0, surf(SurfaceKind::Plane, Vec3(0, 0, 0), -z, 0, 0, 0)},
        {12, 0, 12, 10, false, 0, 0, surf(SurfaceKind::Cylinder, Vec3(0, 0, 0), z, 12, 0, 0)},
        {12, 10, 10, 12, true, 10, 10, surf(SurfaceKind::Torus, Vec3(0, 0, 10), z, 10, 2, 0)},
        {10, 12, 6, 12, false, 0, 0, surf(SurfaceKind::Plane, Vec3(0, 0, 12), z, 0, 0, 0)},
        {6, 12, 4, 10, false, 0, 0, surf(SurfaceKind::Cone, Vec3(0, 0, 6), z, 0, 0, pi / 4)},
        {4, 10, 4, 8, false, 0, 0, surf(SurfaceKind::Cylinder, Vec3(0, 0, 0), z, 4, 0, 0)},
        {4, 8, 0, 6, true, 0, 11, surf(SurfaceKind::Sphere, Vec3(0, 0, 11), z, 5, 0, 0)},
    };
    const int around = static_cast<int>(std::ceil(360.0 / step_deg - 1e-9));
    const Eigen::Matrix3d rot =
        (Eigen::AngleAxisd(0.7, Vec3(1, 2, 3).normalized()) * Eigen::AngleAxisd(0.3, Vec3::UnitX())).toRotationMatrix();
    const Vec3 shift(31.25, -17.5, 42.0);
    auto place = [&](const Vec3& p) {
        const Vec3 q = rot * p + shift;
        return Vec3(static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()));
    };

    TurnedPart part;
    // Rings: profile points, each with the piece that follows it.
    struct RingPoint {
        double rho, z;
    };
    std::vector<RingPoint> profile;
    std::vector<int> piece_after;  // per profile point except the last
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const ProfilePiece& p = pieces[k];
        int n = 1;
        double a0 = 0, a1 = 0, rad = 0;
        if (p.arc) {
            a0 = std::atan2(p.z0 - p.cz, p.r0 - p.crho);
            a1 = std::atan2(p.z1 - p.cz, p.r1 - p.crho);
            if (a1 - a0 > pi) a1 -= 2 * pi;
            if (a0 - a1 > pi) a1 += 2 * pi;
            rad = std::hypot(p.r0 - p.crho, p.z0 - p.cz);
            n = static_cast<int>(std::ceil(std::abs(a1 - a0) * 180.0 / pi / step_deg - 1e-9));
        }
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            if (p.arc)
                profile.push_back({p.crho + rad * std::cos(a0 + t * (a1 - a0)), p.cz + rad * std::sin(a0 + t * (a1 - a0))});
            else
                profile.push_back({p.r0 + t * (p.r1 - p.r0), p.z0 + t * (p.z1 - p.z0)});
            piece_after.push_back(static_cast<int>(k));
        }
    }
    profile.push_back({pieces.back().r1, pieces.back().z1});

    // Vertices: a pole where the profile is on the axis, else a ring.
    std::vector<int> first(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) {
        first[i] = static_cast<int>(part.mesh.vertices.size());
        if (profile[i].rho == 0.0) {
            part.mesh.vertices.push_back(place(Vec3(0, 0, profile[i].z)));
            continue;
        }
        for (int j = 0; j < around; ++j) {
            const double phi = 2 * pi * j / around;
            part.mesh.vertices.push_back(
                place(Vec3(profile[i].rho * std::cos(phi), profile[i].rho * std::sin(phi), profile[i].z)));
        }
    }
    auto at = [&](std::size_t i, int j) { return profile[i].rho == 0.0 ? first[i] : first[i] + (j % around); };
    // The profile runs from the bottom pole out, up and back in: with phi
    // growing counter-clockwise, (next ring, this ring) winds outward.
    for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
        const int piece = piece_after[i];
        for (int j = 0; j < around; ++j) {
            const int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            if (profile[i].rho != 0.0 && profile[i + 1].rho != 0.0) {
                part.mesh.faces.push_back({a, b, d});
                part.mesh.faces.push_back({a, d, c});
                part.surface_of_face.push_back(piece);
                part.surface_of_face.push_back(piece);
            } else if (profile[i].rho == 0.0) {
                part.mesh.faces.push_back({a, d, c});
                part.surface_of_face.push_back(piece);
            } else {
                part.mesh.faces.push_back({a, b, c});
                part.surface_of_face.push_back(piece);
            }
        }
    }
    for (const ProfilePiece& p : pieces) {
        FittedSurface s = p.surface;
        s.origin = rot * s.origin + shift;
        s.axis = rot * s.axis;
        part.surfaces.push_back(s);
    }
    return part;
}

// Moves every vertex by a deterministic pseudo-random offset of up to
// `amplitude` in each coordinate.
inline Mesh jittered(Mesh m, double amplitude, std::uint32_t seed = 12345) {
    for (Vec3& v : m.vertices)
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            v[k] += amplitude * (2.0 * (seed >> 8) / 16777216.0 - 1.0);
        }
    return m;
}

}  // namespace corvane::fixtures
