/*
 * Holds the preset tolerances per mode, looks a ladder up by mode name and picks the sewing
 * attempt to keep from its counts.
 */
#include "core/convert/tolerance_ladder.h"

namespace corvane {

const std::map<std::string, std::vector<double>> TOLERANCE_PRESETS = {
    {"fine", {2e-05, 0.0001, 0.0005}},
    {"standard", {0.0001, 0.0005, 0.002, 0.01}},
    {"coarse", {0.001, 0.005, 0.02, 0.05}},
};

// The map iterates as coarse, fine, standard, so the order is spelled out here; a new preset needs
// an entry in both.
const std::vector<std::string>& reconstruction_modes() {
    static const std::vector<std::string> modes = {"fine", "standard", "coarse"};
    return modes;
}

bool is_reconstruction_mode(const std::string& mode) { return TOLERANCE_PRESETS.count(mode) > 0; }

const std::vector<double>& tolerance_ladder(const std::string& mode) {
    auto it = TOLERANCE_PRESETS.find(mode);
    return it != TOLERANCE_PRESETS.end() ? it->second : TOLERANCE_PRESETS.at("standard");
}

// Counts {5, 3, 3} keep index 1, since only a strictly smaller count replaces the kept one. An
// empty list also gives 0.
std::size_t keep_sewing_attempt(const std::vector<long long>& counts) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i == 0 || counts[i] < counts[kept]) kept = i;
        if (counts[i] == 0) return i;
    }
    return kept;
}

}  // namespace corvane
