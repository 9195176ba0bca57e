#pragma once
// What an exported STEP or IGES file declares about itself: the length unit
// of its coordinates and the name of the part.
//
// The unit is only declared, never applied: the coordinates are written as
// they are in the mesh, and a CAD program scales the part by the declared
// unit when it opens the file.

#include <optional>
#include <string>

namespace corvane {

enum class LengthUnit { Millimetre, Centimetre, Metre, Inch, Foot };

struct LengthUnitInfo {
    LengthUnit unit;
    const char* option;     // command-line spelling: "mm", "cm", "m", "in", "ft"
    int kernel_code;        // the kernel's unit code (write.step.unit, write.iges.unit)
    const char* iges_name;  // IGES global section unit name
    double millimetres;     // size of one unit in millimetres
};

// The five units, millimetre first.
const LengthUnitInfo (&length_units())[5];
const LengthUnitInfo& length_unit_info(LengthUnit unit);

// The unit spelled `option` exactly (case-sensitive), or nothing.
std::optional<LengthUnit> parse_length_unit(const std::string& option);

struct ExportSettings {
    LengthUnit unit = LengthUnit::Millimetre;
    // Name of the part (STEP product name and id, IGES product ids); the
    // pipeline gives the input file's stem. Empty: the output file's stem.
    std::string part_name;
    // File name of the mesh the part came from, for the file's description;
    // may be empty.
    std::string source_name;
    // STEP only: write with the kernel's writer even when our own streaming
    // writer knows the shape (for comparisons of the two).
    bool kernel_step_writer = false;
};

}  // namespace corvane
