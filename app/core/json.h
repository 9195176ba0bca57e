#pragma once
// The report and its records are ordered JSON maps: keys keep the order in
// which they were inserted.

#include <nlohmann/json.hpp>

namespace corvane {
using JsonMap = nlohmann::ordered_json;
}
