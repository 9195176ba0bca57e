#pragma once
// A STEP (ISO 10303-21, AP214) writer that streams a finished B-rep to a file
// in one walk over its topology, without building a model of the file first.
//
// What it writes means what the kernel's writer writes for the same shape
// with 3-D curves only (no 2-D curves on the faces), entity for entity, but
// for points: one point entity serves every use of the same coordinates
// within a body (a line's origin is mostly a vertex's point).
// - bodies: a solid of one shell as MANIFOLD_SOLID_BREP / CLOSED_SHELL, a
//   shell as SHELL_BASED_SURFACE_MODEL with a CLOSED_SHELL or OPEN_SHELL (as
//   the shell's closed flag says), a face as a SHELL_BASED_SURFACE_MODEL of
//   one OPEN_SHELL. As the kernel's writer decides it, a compound is an
//   assembly when, past any compounds of one shape, it reaches a compound of
//   several shapes: one product per shape it holds itself, in its order, a
//   compound among them being an assembly or a body in turn; else it is the
//   one body it reaches, one product. Products below the top one are
//   numbered depth first, an assembly before its parts. Vertices and edges
//   are shared within a body, not between bodies. The edges of a wire are written in the wire's order,
//   or put in order first as the kernel's writer does.
// - surfaces: planes, cylinders, cones, spheres, tori and non-periodic
//   B-spline surfaces (rational or not; a periodic one is written as its
//   non-periodic equal). A torus whose minor radius exceeds its major one is
//   written as a DEGENERATE_TOROIDAL_SURFACE that selects the part the face
//   lies on (the kernel's writer approximates it by a B-spline surface of
//   revolution; its reader reads ours back as the same torus). Curves:
//   lines, circles, ellipses and B-spline curves (the same), also as the
//   basis of a trimmed line or conic.
// - the uncertainty declared in each context from the shape's tolerances, as
//   the kernel's writer declares it (its reader heals by it);
// - the length unit declared in the file, coordinates written unscaled; the
//   names and header texts of `StepFileTexts`, non-ASCII text escaped.
// Reals are written in their shortest form that reads back to the same double,
// always with a decimal point in the mantissa.
//
// Anything else is refused: an unknown surface or curve, a left-handed
// surface or a cone with a negative half-angle (the kernel's writer reworks
// those), a face whose wires share a vertex (the same), a solid with voids,
// an empty compound, INTERNAL or EXTERNAL sub-shapes, a value that is not
// finite. The result then says why, and the file written so far must be
// discarded.

#include "core/convert/export_settings.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <string>

namespace corvane {

struct StepFileTexts {
    std::string part;         // product name and id; of several bodies, the k-th is "<part>_k"
    std::string file;         // the file's own name in its header
    std::string system;       // originating system and preprocessor version
    std::string description;  // what the file holds
    LengthUnit unit = LengthUnit::Millimetre;
};

struct StepStreamResult {
    bool written = false;  // the file is complete
    // When not written: what the writer does not know, a few words of
    // Chinese for the log. Empty when the shape was fine but the file could
    // not be written (no space, no rights).
    std::string refusal;
};

// Writes `shape` to `path` (created or truncated). Never throws except
// std::bad_alloc; a failure of the kernel while reading the shape is a
// refusal.
StepStreamResult write_step_stream(const TopoDS_Shape& shape, const std::string& path, const StepFileTexts& texts);

// Whether the kernel's STEP writer reworks `face` before writing it: its
// surface is elementary with left-handed axes (after the face's location) or
// a cone with a negative half-angle, or two of its wires share a vertex.
bool kernel_step_reworks_face(const TopoDS_Face& face);

// Appends `value` as a STEP real: the shortest decimal form that reads back
// to the same double, with a decimal point in the mantissa and an upper-case
// exponent ("10.", "0.5", "1.5E-05", "-2.E+300"). `value` must be finite.
void append_step_real(std::string& out, double value);

}  // namespace corvane
