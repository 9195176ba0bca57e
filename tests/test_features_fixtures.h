#pragma once
// Faceted test solids for the feature-recognition tests, built two ways:
//  - directly with the kernel (planar faces with polygonal wires, prisms,
//    boolean cuts), for the geometry helpers and the replacers on their own;
//  - as triangle meshes (plates with polygonal through and blind holes),
//    reconstructed by mesh_to_solid, which is what the feature stage sees.

#include "core/convert/mesh_to_solid.h"
#include "core/brep/brep_walk.h"
#include "core/features/circle_fit.h"
#include "mesh/mesh.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Vec.hxx>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace corvane::testfx {

constexpr double PI = 3.14159265358979323846;

// Regular n-gon on a circle (counter-clockwise about +z), at height z.
inline Points3 ngon(double cx, double cy, double r, int n, double z = 0.0, double phase = 0.0) {
    Points3 pts;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2.0 * PI * i / n;
        pts.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a), z);
    }
    return pts;
}

inline TopoDS_Wire polygon_wire(const Points3& pts) {
    BRepBuilderAPI_MakePolygon poly;
    for (const Vec3& p : pts) poly.Add(gp_Pnt(p.x(), p.y(), p.z()));
    poly.Close();
    return poly.Wire();
}

// Planar face bounded by `outer` with polygonal holes (all counter-clockwise
// about +z as given; hole wires are reversed here).
inline TopoDS_Face face_with_holes(const Points3& outer, const std::vector<Points3>& holes) {
    BRepBuilderAPI_MakeFace mf(polygon_wire(outer), true);
    for (const Points3& h : holes) mf.Add(TopoDS::Wire(polygon_wire(h).Reversed()));
    return mf.Face();
}

inline double face_area(const TopoDS_Shape& f) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(f, props);
    return props.Mass();
}

inline TopoDS_Shape in_compound(const TopoDS_Shape& s) {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, s);
    return c;
}

inline TopoDS_Shape unify(const TopoDS_Shape& s) {
    ShapeUpgrade_UnifySameDomain u(s, true, true, false);
    u.Build();
    return u.Shape();
}

struct HoleSpec {
    double cx, cy, r;
    int n;
};

// Plate [0,w]x[0,h]x[0,t] with polygonal through holes, made as a prism of a
// face with polygonal holes.
inline TopoDS_Shape prism_plate(double w, double h, double t, const std::vector<HoleSpec>& holes) {
    std::vector<Points3> hs;
    for (const HoleSpec& s : holes) hs.push_back(ngon(s.cx, s.cy, s.r, s.n));
    const Points3 outer{{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
    return in_compound(BRepPrimAPI_MakePrism(face_with_holes(outer, hs), gp_Vec(0, 0, t)).Shape());
}

// Box [0,w]x[0,h]x[0,t] with a flat-bottomed polygonal blind hole of the given
// depth from the top, cut with a polygonal prism, coplanar faces merged.
inline TopoDS_Shape cut_blind_box(double w, double h, double t, const HoleSpec& s, double depth) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(w, h, t).Shape();
    const TopoDS_Face tool_base = face_with_holes(ngon(s.cx, s.cy, s.r, s.n, t - depth), {});
    const TopoDS_Shape tool = BRepPrimAPI_MakePrism(tool_base, gp_Vec(0, 0, depth + 1.0)).Shape();
    return in_compound(unify(BRepAlgoAPI_Cut(box, tool).Shape()));
}

// ---------------------------------------------------------------------------
// Triangle-mesh plates.

enum class Cell { Plain, Through, BlindFlat, BlindCone };

struct CellSpec {
    Cell kind = Cell::Plain;
    double r = 0.0;
    int n = 0;
    double depth = 0.0;      // blind holes
    double cone_h = 0.0;     // BlindCone: apex below the bottom ring
    double bottom_dx = 0.0;  // Through: bottom ring shifted along x (a slanted hole)
};

// Welds vertices by position (grid 1e-7).
class MeshBuilder {
public:
    int v(const Vec3& p) {
        const auto key = std::make_tuple(std::llround(p.x() * 1e7), std::llround(p.y() * 1e7), std::llround(p.z() * 1e7));
        const auto it = index_.find(key);
        if (it != index_.end()) return it->second;
        mesh_.vertices.push_back(p);
        const int i = static_cast<int>(mesh_.vertices.size()) - 1;
        index_.emplace(key, i);
        return i;
    }
    void tri(const Vec3& a, const Vec3& b, const Vec3& c, bool flip = false) {
        if (flip)
            mesh_.faces.push_back({v(a), v(c), v(b)});
        else
            mesh_.faces.push_back({v(a), v(b), v(c)});
    }
    const Mesh& mesh() const { return mesh_; }

private:
    Mesh mesh_;
    std::map<std::tuple<long long, long long, long long>, int> index_;
};

// Counter-clockwise boundary of a square cell, k points per side, at height z.
inline Points3 cell_boundary(double x0, double y0, double s, int k, double z) {
    Points3 pts;
    const double xs[4] = {x0, x0 + s, x0 + s, x0};
    const double ys[4] = {y0, y0, y0 + s, y0 + s};
    for (int side = 0; side < 4; ++side) {
        const int nx = (side + 1) % 4;
        for (int m = 0; m < k; ++m) {
            const double f = static_cast<double>(m) / k;
            pts.emplace_back(xs[side] + f * (xs[nx] - xs[side]), ys[side] + f * (ys[nx] - ys[side]), z);
        }
    }
    return pts;
}

// Annulus between two star-shaped counter-clockwise loops around `c`,
// triangles counter-clockwise about +z (flipped when `flip`).
inline void zipper(MeshBuilder& mb, const Points3& outer, const Points3& inner, const Vec3& c, bool flip) {
    auto ang = [&](const Vec3& p) { return std::atan2(p.y() - c.y(), p.x() - c.x()); };
    const double a0 = ang(outer[0]);
    auto unwrap = [&](double a) {
        while (a < a0) a += 2 * PI;
        while (a >= a0 + 2 * PI) a -= 2 * PI;
        return a;
    };
    const int m = static_cast<int>(outer.size());
    const int n = static_cast<int>(inner.size());
    int b0 = 0;
    for (int i = 1; i < n; ++i)
        if (unwrap(ang(inner[i])) < unwrap(ang(inner[b0]))) b0 = i;
    std::vector<double> ao(m + 1), ai(n + 1);
    for (int i = 0; i <= m; ++i) ao[i] = i == m ? a0 + 2 * PI : unwrap(ang(outer[i]));
    for (int i = 0; i <= n; ++i) ai[i] = unwrap(ang(inner[(b0 + i) % n])) + (i == n ? 2 * PI : 0.0);
    int a = 0, b = 0;
    while (a < m || b < n) {
        const Vec3& oa = outer[a % m];
        const Vec3& ib = inner[(b0 + b) % n];
        if (b == n || (a < m && ao[a + 1] < ai[b + 1])) {
            mb.tri(oa, outer[(a + 1) % m], ib, flip);
            ++a;
        } else {
            mb.tri(oa, inner[(b0 + b + 1) % n], ib, flip);
            ++b;
        }
    }
}

// Plate of cols x rows square cells of size s, thickness t; each cell plain
// or with a centred polygonal hole. Watertight, outward winding.
inline Mesh plate_mesh(int cols, int rows, double s, double t, const std::vector<CellSpec>& cells, int k = 6) {
    MeshBuilder mb;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const CellSpec& cs = cells[static_cast<std::size_t>(j * cols + i)];
            const double x0 = i * s, y0 = j * s;
            const Vec3 ctop(x0 + s / 2, y0 + s / 2, t), cbot(x0 + s / 2, y0 + s / 2, 0.0);
            const Points3 top = cell_boundary(x0, y0, s, k, t);
            const Points3 bot = cell_boundary(x0, y0, s, k, 0.0);
            auto fan = [&](const Points3& ring, const Vec3& c, bool flip) {
                for (std::size_t q = 0; q < ring.size(); ++q) mb.tri(ring[q], ring[(q + 1) % ring.size()], c, flip);
            };
            if (cs.kind == Cell::Plain) {
                fan(top, ctop, false);
                fan(bot, cbot, true);
                continue;
            }
            const Points3 ht = ngon(ctop.x(), ctop.y(), cs.r, cs.n, t);
            zipper(mb, top, ht, ctop, false);
            const double zb = cs.kind == Cell::Through ? 0.0 : t - cs.depth;
            const Points3 hb = ngon(ctop.x() + cs.bottom_dx, ctop.y(), cs.r, cs.n, zb);
            for (int q = 0; q < cs.n; ++q) {  // walls face the axis
                const int nq = (q + 1) % cs.n;
                mb.tri(hb[q], ht[nq], hb[nq]);
                mb.tri(hb[q], ht[q], ht[nq]);
            }
            if (cs.kind == Cell::Through) {
                zipper(mb, bot, hb, cbot, true);
            } else {
                fan(bot, cbot, true);
                if (cs.kind == Cell::BlindFlat) {
                    for (int q = 1; q + 1 < cs.n; ++q) mb.tri(hb[0], hb[q], hb[q + 1]);
                } else {
                    fan(hb, Vec3(ctop.x(), ctop.y(), zb - cs.cone_h), false);
                }
            }
        }
    // Outer side walls, segment by segment along the plate's boundary.
    auto side = [&](const Vec3& p, const Vec3& q) {
        const Vec3 pt(p.x(), p.y(), t), qt(q.x(), q.y(), t);
        mb.tri(p, q, qt);
        mb.tri(p, qt, pt);
    };
    const double W = cols * s, H = rows * s;
    const int nx = cols * k, ny = rows * k;
    for (int m = 0; m < nx; ++m) {
        side(Vec3(W * m / nx, 0, 0), Vec3(W * (m + 1) / nx, 0, 0));
        side(Vec3(W * (m + 1) / nx, H, 0), Vec3(W * m / nx, H, 0));
    }
    for (int m = 0; m < ny; ++m) {
        side(Vec3(W, H * m / ny, 0), Vec3(W, H * (m + 1) / ny, 0));
        side(Vec3(0, H * (m + 1) / ny, 0), Vec3(0, H * m / ny, 0));
    }
    return mb.mesh();
}


// ---------------------------------------------------------------------------
// Outer cylinders: prisms over convex outlines, and bosses standing on blocks.

// Vertices `keep` (indices into a regular n-gon about (cx, cy), counter-
// clockwise from angle `phase`) at height 0: a circle with flats where
// indices are left out; consecutive kept vertices are joined by straight
// edges.
inline Points3 cut_ngon(double cx, double cy, double r, int n, const std::vector<int>& keep, double phase = 0.0) {
    const Points3 all = ngon(cx, cy, r, n, 0.0, phase);
    Points3 out;
    for (int i : keep) out.push_back(all[static_cast<std::size_t>(i)]);
    return out;
}

inline std::vector<int> index_range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

inline Points3 at_height(const Points3& profile, double z) {
    Points3 out;
    for (const Vec3& p : profile) out.emplace_back(p.x(), p.y(), z);
    return out;
}

inline Vec3 centroid(const Points3& pts) {
    Vec3 c = Vec3::Zero();
    for (const Vec3& p : pts) c += p;
    return c / static_cast<double>(pts.size());
}

// Walls of the prism over a counter-clockwise profile between z0 and z1,
// facing outwards; `top` and `bottom` add fan caps (convex profiles).
inline void add_prism(MeshBuilder& mb, const Points3& profile, double z0, double z1, bool bottom, bool top) {
    const Points3 lo = at_height(profile, z0), hi = at_height(profile, z1);
    const std::size_t n = profile.size();
    for (std::size_t q = 0; q < n; ++q) {
        const std::size_t nq = (q + 1) % n;
        mb.tri(lo[q], lo[nq], hi[nq]);
        mb.tri(lo[q], hi[nq], hi[q]);
    }
    const Vec3 c = centroid(profile);
    for (std::size_t q = 0; q < n; ++q) {
        if (top) mb.tri(hi[q], hi[(q + 1) % n], Vec3(c.x(), c.y(), z1));
        if (bottom) mb.tri(lo[q], lo[(q + 1) % n], Vec3(c.x(), c.y(), z0), true);
    }
}

// Closed prism over a convex counter-clockwise profile (a disc, a shaft with
// flats, a bar with a rounded end).
inline Mesh prism_mesh(const Points3& profile, double z0, double z1) {
    MeshBuilder mb;
    add_prism(mb, profile, z0, z1, true, true);
    return mb.mesh();
}

// Block [0,w]x[0,w]x[0,t] with a prism over `profile` (convex, counter-
// clockwise, inside the block's top, star-shaped about its centroid)
// standing on its top face up to t + hb. Watertight, outward winding.
inline Mesh boss_on_block_mesh(double w, double t, const Points3& profile, double hb, int k = 4) {
    MeshBuilder mb;
    const Vec3 c = centroid(at_height(profile, t));
    zipper(mb, cell_boundary(0, 0, w, k, t), at_height(profile, t), c, false);
    const Points3 bot = cell_boundary(0, 0, w, k, 0.0);
    for (std::size_t q = 0; q < bot.size(); ++q) mb.tri(bot[q], bot[(q + 1) % bot.size()], Vec3(w / 2, w / 2, 0), true);
    add_prism(mb, cell_boundary(0, 0, w, k, 0.0), 0.0, t, false, false);
    add_prism(mb, profile, t, t + hb, false, true);
    return mb.mesh();
}

}  // namespace corvane::testfx
