#pragma once
// The sewing tolerance ladder: per reconstruction mode, the sewing
// tolerances to try, smallest first, relative to the mesh's bounding-box
// diagonal; and which of the attempts along it is kept.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// Relative sewing tolerances (of the bounding-box diagonal) per mode.
extern const std::map<std::string, std::vector<double>> TOLERANCE_PRESETS;

// The reconstruction modes, in the order the command line names them: the
// keys of TOLERANCE_PRESETS.
const std::vector<std::string>& reconstruction_modes();
bool is_reconstruction_mode(const std::string& mode);

// The ladder of a mode; any unknown mode uses "standard".
const std::vector<double>& tolerance_ladder(const std::string& mode);

// The kept attempt's index among free-edge counts tried in ladder order:
// the first with zero free edges, else the first with the fewest.
std::size_t keep_sewing_attempt(const std::vector<long long>& free_edge_counts);

}  // namespace corvane
