#pragma once
// Outer cylinders (discs, bosses, shafts, rounded slot ends) rebuilt as true
// cylindrical faces, one cylinder region of the mesh at a time.
//
// For a region, the planar facets of the faceted wall are found and left out,
// the bordering planar faces ("mouths") get their chains of short edges along
// the cylinder replaced by exact circles (a full cylinder: two whole wires on
// the cylinder) or by circular arcs (a partial cylinder: pairs of arc runs
// across the height, joined by two straight edges of the solid), and a
// cylindrical face takes the wall's place. A region whose mouths show both
// kinds, or neither, is left alone.
//
// Units: lengths in the unit of the imported mesh. For a region (centre c0 at
// half its height, axis d0, radius r0, height h) and the sewing tolerance
// tol: the "lies on the cylinder" tests are the cylinder band's
// (cylinder_band.h, WALL_BAND: dtol = max(2*tol, 0.02*r0)), with the axial
// window |(p - c0).d0| < max(h, 1e-6)/2 + dtol; rebuilt arc wires are healed
// at max(4*tol, 0.05).

#include "core/features/cylinder_regions.h"
#include "core/features/replacer.h"

#include "core/features/hole_assembly.h"
#include "core/features/solid_faces.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <string>
#include <vector>

namespace corvane {

struct RegionRebuild {
    Candidate built;                 // null shape when the region cannot be rebuilt
    std::vector<std::string> notes;  // "移除 {W} 个旧柱壁面，重建为真圆柱面" for a rebuilt solid
};

// One region against `shape` (a solid, or a compound holding one). Returns a
// null solid, without notes, when no wall or no mouth face is found, when the
// mouths give both full wires and arc runs (or neither), when the arc runs are
// odd in number, when two paired runs start at the same axial position, when
// a straight edge joining two arc ends is not an edge of the solid, or when
// fewer than two full mouths at distinct heights are found. The new solid is
// not checked for validity here. Throws what the arc and wire builders throw
// (Standard_Failure, std::runtime_error). Only the faces whose vertex box
// meets the region's window are looked at: every decision depends on vertex
// positions alone, so the faces passed over could be neither wall nor mouth.
RegionRebuild _apply_one_region(const TopoDS_Shape& shape, const CylinderRegion& region, double tol);
// The same against an indexed solid.
RegionRebuild _apply_one_region(const SolidFaces& current, const CylinderRegion& region, double tol);

// Every region in list order against the latest accepted solid. A region is
// accepted when its solid is valid (or rescued) and its volume lies within
// 1 % of the volume after the regions accepted before it (a moving
// reference). Progress 10 floor(8k / n) with "外圆柱特征识别…" before region
// k. Notes: those of the accepted regions. Nothing a single region does
// escapes; the first volume measurement may throw Standard_Failure.
ReplacerResult replace_outer_cylinders(const TopoDS_Shape& shape, const std::vector<CylinderRegion>& regions,
                                       double tol, const ProgressCb& progress = {});

}  // namespace corvane
