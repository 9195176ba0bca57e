#include "core/surfaces/exact_solid.h"

#include "core/features/shape_validity.h"
#include "core/kernel_guard.h"
#include "core/surfaces/exact_faces.h"
#include "core/surfaces/region_topology.h"
#include "mesh/mesh_measure.h"

#include <BRepCheck_Analyzer.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <chrono>
#include <cmath>

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

ExactSolid build_exact_solid(const Mesh& mesh, const std::vector<int>& partner, const Segmentation& seg) {
    ExactSolid out;
    const double scale = mesh_diagonal(mesh);
    out.mesh_volume = mesh_volume(mesh);
    std::vector<char> facet(seg.regions.size(), 0);
    // Each round takes at least one more region as facets; a region fails
    // for reasons of its own, so a few rounds settle it.
    constexpr int max_rounds = 6;
    ChainCurveCache curves;  // chains that come back keep their curves
    for (int round = 0; round < max_rounds; ++round) {
        out.rounds = round + 1;
        auto t = Clock::now();
        const RegionTopology topo = region_topology(mesh, partner, seg, facet);
        out.topology_s += since(t);
        out.body_count = topo.body_count;

        t = Clock::now();
        ExactShells shells;
        if (const auto failure = guarded([&] { shells = build_exact_shells(mesh, topo, seg, scale, &curves); })) {
            out.failure = "kernel: " + failure->text;
            out.faces_s += since(t);
            return out;
        }
        out.faces_s += since(t);
        const auto demote = [&](const std::vector<int>& regions) {
            bool more = false;
            for (int r : regions)
                if (seg.regions[r].surface.kind != SurfaceKind::Facets && !facet[r]) {
                    facet[r] = 1;
                    ++out.demoted_regions;
                    more = true;
                }
            return more;
        };
        if (!shells.failed_regions.empty()) {
            if (!demote(shells.failed_regions)) {
                out.failure = "faces";
                return out;
            }
            continue;
        }

        // One solid per shell, facing outwards.
        t = Clock::now();
        BRep_Builder bb;
        TopoDS_Compound comp;
        bb.MakeCompound(comp);
        std::vector<TopoDS_Solid> solids;
        bool solids_ok = true;
        out.volume = 0.0;
        for (const TopoDS_Shape& sh : shells.shells) {
            TopoDS_Solid solid;
            bb.MakeSolid(solid);
            bb.Add(solid, sh);
            double v = 0.0;
            if (guarded([&] { v = _shape_volume(solid); })) {
                solids_ok = false;
                break;
            }
            solids.push_back(solid);
            out.volume += v;
        }
        if (!solids_ok) {
            out.failure = "volume";
            return out;
        }
        const TopoDS_Shape shape = solids.size() == 1 ? TopoDS_Shape(solids[0]) : [&] {
            for (const TopoDS_Solid& s : solids) bb.Add(comp, s);
            return TopoDS_Shape(comp);
        }();
        out.volume_s += since(t);

        // One check of the whole shape; the faces it finds fault with are
        // taken as facets, and a facet at fault takes its curved neighbours
        // along (an arc of a cylinder may cross a thin facet's other sides).
        t = Clock::now();
        std::vector<int> bad;
        bool valid = false;
        const auto check_failure = guarded([&] {
            BRepCheck_Analyzer analyzer(shape);
            valid = analyzer.IsValid() == Standard_True;
            if (valid) return;
            for (std::size_t f = 0; f < shells.faces.size(); ++f) {
                if (analyzer.IsValid(shells.faces[f])) continue;
                const RegionTopology::Face& face = topo.faces[f];
                if (face.triangle < 0) {
                    bad.push_back(face.region);
                    continue;
                }
                for (const RegionTopology::Loop& loop : face.loops)
                    for (const auto& [chain, back] : loop.chains) {
                        const RegionTopology::Chain& ch = topo.chains[chain];
                        const RegionTopology::Face& other = topo.faces[back ? ch.left : ch.right];
                        if (other.triangle < 0) bad.push_back(other.region);
                    }
            }
        });
        out.check_s += since(t);
        if (check_failure) valid = false;
        if (!valid) {
            if (!demote(bad)) {
                out.failure = "validity";
                out.shape = shape;
                return out;
            }
            continue;
        }
        out.shape = shape;
        out.valid = true;
        out.solid_count = static_cast<long long>(solids.size());
        out.face_count = static_cast<long long>(shells.faces.size());
        out.max_edge_tolerance = shells.max_edge_tolerance;
        for (const RegionTopology::Face& f : topo.faces) {
            const SurfaceKind k = f.triangle >= 0 ? SurfaceKind::Plane : seg.regions[f.region].surface.kind;
            switch (k) {
                case SurfaceKind::Cylinder: ++out.cylinders; break;
                case SurfaceKind::Cone: ++out.cones; break;
                case SurfaceKind::Sphere: ++out.spheres; break;
                case SurfaceKind::Torus: ++out.tori; break;
                default: ++out.planes; break;
            }
        }
        if (out.mesh_volume != 0.0) out.volume_delta_pct = (out.volume - out.mesh_volume) / out.mesh_volume * 100.0;
        return out;
    }
    out.failure = "rounds";
    return out;
}

}  // namespace corvane
