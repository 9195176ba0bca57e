#pragma once
// Generated parts whose segmentation into exact surfaces is known by
// construction, for the tests of the exact solid builder: solids of
// revolution (planes, cylinders, cones, spheres, tori about one axis) and
// plates with holes and slots (corners, tangent walls, oblique cuts).
// Vertices are rounded to float, as an STL file stores them.

#include "core/surfaces/segmentation.h"
#include "mesh/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace corvane::fixtures {

// One piece of a profile in the (r, z) half-plane: a straight segment to
// `to`, or an arc to `to` about `centre` (the shorter way, split in `arc_steps`).
struct ProfileStep {
    double r, z;
    bool arc = false;
    double cr = 0.0, cz = 0.0;
    int arc_steps = 6;
};

inline Vec3 to_float(const Vec3& p) {
    return Vec3(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
}

// Fills each region's exact surface from its kind and the triangles: planes
// get the mean normal of their triangles and a point of theirs. Other kinds
// are set by the generators.
inline void finish_regions(const Mesh& m, Segmentation& seg) {
    for (auto& r : seg.regions) r.faces.clear();
    for (std::size_t f = 0; f < m.faces.size(); ++f) seg.regions[seg.region_of_face[f]].faces.push_back(static_cast<int>(f));
    for (auto& r : seg.regions) {
        if (r.surface.kind != SurfaceKind::Plane) continue;
        Vec3 n = Vec3::Zero();
        for (int f : r.faces) {
            const Tri& t = m.faces[f];
            n += (m.vertices[t[1]] - m.vertices[t[0]]).cross(m.vertices[t[2]] - m.vertices[t[0]]);
        }
        r.surface.axis = n.normalized();
        r.surface.origin = m.vertices[m.faces[r.faces.front()][0]];
        // Axis-aligned planes: the exact normal.
        for (int k = 0; k < 3; ++k)
            if (std::abs(std::abs(r.surface.axis[k]) - 1.0) < 1e-6) {
                const double s = r.surface.axis[k] > 0 ? 1.0 : -1.0;
                r.surface.axis = Vec3::Zero();
                r.surface.axis[k] = s;
            }
    }
    for (auto& r : seg.regions) r.surface.max_residual = 1e-6;
}

// A solid of revolution about the z axis: the profile runs from a point on
// the axis to a point on the axis (r = 0 at both ends), `steps` vertices
// round the axis. Each profile step is a region of its own, with the exact
// surface its geometry gives; `same` lists steps that continue the region of
// the step before (index of the step). Wound outwards.
inline Mesh revolved(const Vec3& start, const std::vector<ProfileStep>& profile, int steps, Segmentation& seg,
                     const std::vector<int>& same = {}) {
    struct P {
        double r, z;
        int region;
    };
    std::vector<P> pts{{start.x(), start.z(), -1}};
    seg = Segmentation{};
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const ProfileStep& s = profile[i];
        const bool cont = std::find(same.begin(), same.end(), static_cast<int>(i)) != same.end();
        if (!cont) seg.regions.emplace_back();
        const int region = static_cast<int>(seg.regions.size()) - 1;
        FittedSurface& fs = seg.regions.back().surface;
        const P a = pts.back();
        if (!s.arc) {
            pts.push_back({s.r, s.z, region});
            const double dr = s.r - a.r, dz = s.z - a.z;
            if (cont) continue;
            if (std::abs(dz) < 1e-12) {
                fs.kind = SurfaceKind::Plane;
            } else if (std::abs(dr) < 1e-12) {
                fs.kind = SurfaceKind::Cylinder;
                fs.radius = s.r;
                fs.axis = Vec3::UnitZ();
            } else {
                fs.kind = SurfaceKind::Cone;
                const double apex_z = a.z - a.r * dz / dr;
                fs.origin = Vec3(0, 0, apex_z);
                fs.axis = (dr / dz > 0) ? Vec3::UnitZ() : Vec3(-Vec3::UnitZ());
                fs.half_angle = std::atan(std::abs(dr / dz));
            }
        } else {
            const double a0 = std::atan2(a.z - s.cz, a.r - s.cr), a1raw = std::atan2(s.z - s.cz, s.r - s.cr);
            double d = a1raw - a0;
            while (d > M_PI) d -= 2 * M_PI;
            while (d < -M_PI) d += 2 * M_PI;
            const double rad = std::hypot(a.r - s.cr, a.z - s.cz);
            for (int k = 1; k <= s.arc_steps; ++k) {
                const double t = a0 + d * k / s.arc_steps;
                pts.push_back({k == s.arc_steps ? s.r : s.cr + rad * std::cos(t),
                               k == s.arc_steps ? s.z : s.cz + rad * std::sin(t), region});
            }
            if (cont) continue;
            if (std::abs(s.cr) < 1e-12) {
                fs.kind = SurfaceKind::Sphere;
                fs.origin = Vec3(0, 0, s.cz);
                fs.radius = rad;
            } else {
                fs.kind = SurfaceKind::Torus;
                fs.origin = Vec3(0, 0, s.cz);
                fs.axis = Vec3::UnitZ();
                fs.radius = s.cr;
                fs.minor_radius = rad;
            }
        }
    }
    Mesh m;
    std::vector<std::vector<int>> idx(pts.size());
    for (std::size_t k = 0; k < pts.size(); ++k) {
        if (pts[k].r < 1e-12) {
            idx[k].assign(steps, static_cast<int>(m.vertices.size()));
            m.vertices.push_back(to_float(Vec3(0, 0, pts[k].z)));
            continue;
        }
        for (int j = 0; j < steps; ++j) {
            const double th = 2 * M_PI * j / steps;
            idx[k].push_back(static_cast<int>(m.vertices.size()));
            m.vertices.push_back(to_float(Vec3(pts[k].r * std::cos(th), pts[k].r * std::sin(th), pts[k].z)));
        }
    }
    for (std::size_t k = 0; k + 1 < pts.size(); ++k)
        for (int j = 0; j < steps; ++j) {
            const int j1 = (j + 1) % steps;
            const int a = idx[k][j], b = idx[k][j1], c = idx[k + 1][j1], d = idx[k + 1][j];
            // Outward for a profile running from the bottom of the axis
            // outwards, up and back in.
            if (a != b) {
                m.faces.push_back({a, b, c});
                seg.region_of_face.push_back(pts[k + 1].region);
            }
            if (c != d) {
                m.faces.push_back({a, c, d});
                seg.region_of_face.push_back(pts[k + 1].region);
            }
        }
    finish_regions(m, seg);
    return m;
}

// The opening through a plate: a round hole (half_length 0) or a slot with
// round ends (half_length > 0, along x), about `centre`.
struct Opening {
    double cx = 0.0, cy = 0.0, radius = 1.0, half_length = 0.0;
};

// A plate [0, w] x [0, d] from z = 0 up to the plane z = h + slope * x,
// pierced by `hole`: four walls, bottom, top (tilted when slope != 0), and
// the opening's walls (one cylinder for a hole; two half cylinders between
// two plane walls tangent to them for a slot). `steps` vertices per full
// turn of a round end. Wound outwards.
inline Mesh plate_with_opening(double w, double d, double h, double slope, const Opening& hole, int steps,
                               Segmentation& seg) {
    seg = Segmentation{};
    const auto add_region = [&](SurfaceKind k) {
        seg.regions.emplace_back();
        seg.regions.back().surface.kind = k;
        return static_cast<int>(seg.regions.size()) - 1;
    };
    const int bottom = add_region(SurfaceKind::Plane), top = add_region(SurfaceKind::Plane);
    const int walls[4] = {add_region(SurfaceKind::Plane), add_region(SurfaceKind::Plane),
                          add_region(SurfaceKind::Plane), add_region(SurfaceKind::Plane)};  // y=0, x=w, y=d, x=0
    // The opening's outline, counter-clockwise, with the region of the
    // segment that starts at each point.
    struct Q {
        double x, y;
        int region;
    };
    std::vector<Q> inner;
    const double L = hole.half_length, R = hole.radius;
    if (L <= 0.0) {
        const int cyl = add_region(SurfaceKind::Cylinder);
        seg.regions[cyl].surface.origin = Vec3(hole.cx, hole.cy, 0);
        seg.regions[cyl].surface.radius = R;
        for (int i = 0; i < steps; ++i) {
            const double t = 2 * M_PI * i / steps;
            inner.push_back({hole.cx + R * std::cos(t), hole.cy + R * std::sin(t), cyl});
        }
    } else {
        const int right = add_region(SurfaceKind::Cylinder), upper = add_region(SurfaceKind::Plane),
                  left = add_region(SurfaceKind::Cylinder), lower = add_region(SurfaceKind::Plane);
        seg.regions[right].surface.origin = Vec3(hole.cx + L, hole.cy, 0);
        seg.regions[left].surface.origin = Vec3(hole.cx - L, hole.cy, 0);
        seg.regions[right].surface.radius = seg.regions[left].surface.radius = R;
        const int half = steps / 2, line_steps = 3;
        for (int i = 0; i < half; ++i) {
            const double t = -M_PI / 2 + M_PI * i / half;
            inner.push_back({hole.cx + L + R * std::cos(t), hole.cy + R * std::sin(t), right});
        }
        for (int i = 0; i < line_steps; ++i) inner.push_back({hole.cx + L - 2 * L * i / line_steps, hole.cy + R, upper});
        for (int i = 0; i < half; ++i) {
            const double t = M_PI / 2 + M_PI * i / half;
            inner.push_back({hole.cx - L + R * std::cos(t), hole.cy + R * std::sin(t), left});
        }
        for (int i = 0; i < line_steps; ++i) inner.push_back({hole.cx - L + 2 * L * i / line_steps, hole.cy - R, lower});
    }
    // The outer outline: the rectangle's corners and where the rays from the
    // centre through the inner points meet it, sorted by angle.
    struct O {
        double angle, x, y;
    };
    const auto angle_of = [&](double x, double y) {
        double a = std::atan2(y - hole.cy, x - hole.cx);
        return a < 0 ? a + 2 * M_PI : a;
    };
    std::vector<O> outer;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, d}, {0.0, d}}) outer.push_back({angle_of(x, y), x, y});
    for (const Q& q : inner) {
        const double dx = q.x - hole.cx, dy = q.y - hole.cy;
        double t = std::numeric_limits<double>::infinity();
        if (dx > 0) t = std::min(t, (w - hole.cx) / dx);
        if (dx < 0) t = std::min(t, (0 - hole.cx) / dx);
        if (dy > 0) t = std::min(t, (d - hole.cy) / dy);
        if (dy < 0) t = std::min(t, (0 - hole.cy) / dy);
        outer.push_back({angle_of(q.x, q.y), hole.cx + t * dx, hole.cy + t * dy});
    }
    std::sort(outer.begin(), outer.end(), [](const O& a, const O& b) { return a.angle < b.angle; });
    std::vector<double> inner_angle;
    for (const Q& q : inner) inner_angle.push_back(angle_of(q.x, q.y));
    // Start the inner outline at its smallest angle.
    const std::size_t i0 = std::min_element(inner_angle.begin(), inner_angle.end()) - inner_angle.begin();
    std::rotate(inner.begin(), inner.begin() + i0, inner.end());
    std::rotate(inner_angle.begin(), inner_angle.begin() + i0, inner_angle.end());

    Mesh m;
    const auto vertex = [&](double x, double y, double z) {
        m.vertices.push_back(to_float(Vec3(x, y, z)));
        return static_cast<int>(m.vertices.size()) - 1;
    };
    const auto z_top = [&](double x) { return h + slope * x; };
    const std::size_t ni = inner.size(), no = outer.size();
    std::vector<int> ti(ni), bi(ni), to(no), bo(no);
    for (std::size_t i = 0; i < ni; ++i) {
        ti[i] = vertex(inner[i].x, inner[i].y, z_top(inner[i].x));
        bi[i] = vertex(inner[i].x, inner[i].y, 0);
    }
    for (std::size_t j = 0; j < no; ++j) {
        to[j] = vertex(outer[j].x, outer[j].y, z_top(outer[j].x));
        bo[j] = vertex(outer[j].x, outer[j].y, 0);
    }
    const auto tri = [&](int a, int b, int c, int region) {
        m.faces.push_back({a, b, c});
        seg.region_of_face.push_back(region);
    };
    // Top and bottom: zip the two outlines by angle.
    {
        std::size_t i = 0, j = 0;
        while (i < ni || j < no) {
            const double ai = i < ni ? (i + 1 < ni ? inner_angle[i + 1] : inner_angle[0] + 2 * M_PI) : 1e9;
            const double aj = j < no ? (j + 1 < no ? outer[j + 1].angle : outer[0].angle + 2 * M_PI) : 1e9;
            const std::size_t i1 = (i + 1) % ni, j1 = (j + 1) % no, ic = i % ni, jc = j % no;
            if (aj <= ai) {
                tri(to[jc], to[j1], ti[ic], top);
                tri(bo[jc], bi[ic], bo[j1], bottom);
                ++j;
            } else {
                tri(to[jc], ti[i1], ti[ic], top);
                tri(bo[jc], bi[ic], bi[i1], bottom);
                ++i;
            }
        }
    }
    for (std::size_t j = 0; j < no; ++j) {
        const std::size_t j1 = (j + 1) % no;
        const double mx = 0.5 * (outer[j].x + outer[j1].x), my = 0.5 * (outer[j].y + outer[j1].y);
        const int wall = std::abs(my) < 1e-9 ? walls[0] : std::abs(mx - w) < 1e-9 ? walls[1]
                         : std::abs(my - d) < 1e-9 ? walls[2] : walls[3];
        tri(bo[j], bo[j1], to[j1], wall);
        tri(bo[j], to[j1], to[j], wall);
    }
    for (std::size_t i = 0; i < ni; ++i) {
        const std::size_t i1 = (i + 1) % ni;
        tri(bi[i], ti[i1], bi[i1], inner[i].region);
        tri(bi[i], ti[i], ti[i1], inner[i].region);
    }
    finish_regions(m, seg);
    return m;
}

// The volume the profile of `revolved` encloses exactly (arcs as arcs): the
// frusta of a finely divided profile, summed.
inline double revolved_volume(const Vec3& start, const std::vector<ProfileStep>& profile) {
    std::vector<std::pair<double, double>> pts{{start.x(), start.z()}};
    for (const ProfileStep& s : profile) {
        const auto [r0, z0] = pts.back();
        if (!s.arc) {
            pts.push_back({s.r, s.z});
            continue;
        }
        const double a0 = std::atan2(z0 - s.cz, r0 - s.cr);
        double d = std::atan2(s.z - s.cz, s.r - s.cr) - a0;
        while (d > M_PI) d -= 2 * M_PI;
        while (d < -M_PI) d += 2 * M_PI;
        const double rad = std::hypot(r0 - s.cr, z0 - s.cz);
        for (int k = 1; k <= 4000; ++k)
            pts.push_back({s.cr + rad * std::cos(a0 + d * k / 4000), s.cz + rad * std::sin(a0 + d * k / 4000)});
    }
    double v = 0.0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const auto [r1, z1] = pts[i];
        const auto [r2, z2] = pts[i + 1];
        v += M_PI * (z2 - z1) * (r1 * r1 + r1 * r2 + r2 * r2) / 3.0;
    }
    return std::abs(v);
}

}  // namespace corvane::fixtures
