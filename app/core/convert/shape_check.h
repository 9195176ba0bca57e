#pragma once
// The validity verdict of the kernel's shape analyzer (BRepCheck_Analyzer,
// geometric controls on) on a whole shape, reached in memory bounded by the
// largest shell instead of the whole shape's check results.
//
// The analyzer's verdict is the conjunction of checks that each look at one
// face (the face, its wires, edges and vertices in the face's context), one
// shell (its own checks, and its closure and orientation in the solid that
// holds it) or one solid. Here each of them is checked on its own, and its
// results are freed before the next one; a face shared by two shells is
// checked once. The checks of an edge that do not depend on the face (its
// own, its vertices on it) are made once for all its faces, and its results
// kept from its first face to its last. Shapes holding loose wires, edges or
// vertices are checked whole.
//
// The faces of a shell of 1024 faces or more are judged on up to as many
// threads as the machine has cores (at most 8), each taking a contiguous run
// of them and stopping once any face failed, and the shell's own checks on
// one more thread beside them; the verdict does not depend on how the work
// was split. The shape must not be changed while it is checked.
//
// Returns false for a null shape and when a check fails (a kernel error, or
// memory running out), as a failing analyzer is taken. Never throws.

#include <BRepCheck_Analyzer.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <string>
#include <vector>

namespace corvane {

bool shape_is_valid(const TopoDS_Shape& shape);

// The same verdict with the faces left out: the checks of the solids and
// shells alone (their own, and each shell's closure and orientation in its
// solid), for a caller that has judged every face already. Shapes holding
// loose wires, edges or vertices are checked whole. Never throws.
bool shells_and_solids_valid(const TopoDS_Shape& shape);

// The analyzer's verdict on each of `faces` alone (as
// BRepCheck_Analyzer(face).IsValid() gives it), 1 for valid, in their order;
// judged on the machine's cores when there are 64 or more. A face whose
// check fails (a kernel error, memory running out) counts as invalid. The
// faces must not be changed meanwhile. Never throws.
std::vector<char> faces_valid_each(const std::vector<TopoDS_Face>& faces);

// The first fault `analyzer` records for `face`, by its status name
// ("BRepCheck_..."): on the face itself, else on one of its wires, edges or
// vertices in the face's context; "unknown" when it records none. For
// reports and benchmarks.
std::string face_fault(const BRepCheck_Analyzer& analyzer, const TopoDS_Face& face);

}  // namespace corvane
