/*
 * Keeps the length units in one constant table and finds a row by enum value or by option text
 * with a linear scan.
 */
#include "core/convert/export_settings.h"

namespace corvane {

const LengthUnitInfo (&length_units())[5] {
    // Kernel codes: 1 inch, 2 millimetre, 4 foot, 6 metre, 10 centimetre.
    static const LengthUnitInfo units[5] = {
        {LengthUnit::Millimetre, "mm", 2, "MM", 1.0},
        {LengthUnit::Centimetre, "cm", 10, "CM", 10.0},
        {LengthUnit::Metre, "m", 6, "M", 1000.0},
        {LengthUnit::Inch, "in", 1, "INCH", 25.4},
        {LengthUnit::Foot, "ft", 4, "FT", 304.8},
    };
    return units;
}

const LengthUnitInfo& length_unit_info(LengthUnit unit) {
    for (const LengthUnitInfo& u : length_units())
        if (u.unit == unit) return u;
    // A value that matches no row falls back to the first one, so millimetre has to stay first in
    // the table.
    return length_units()[0];
}

std::optional<LengthUnit> parse_length_unit(const std::string& option) {
    for (const LengthUnitInfo& u : length_units())
        if (option == u.option) return u.unit;
    return std::nullopt;
}

}  // namespace corvane
