#pragma once
// Options of the command-line conversion. Long options may be shortened to
// any unambiguous prefix (an exact name wins); a value follows as the next
// argument or after "=".

#include "core/convert/export_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct CliOptions {
    std::string input;
    std::string output;
    std::string mode = "standard";
    std::optional<long long> simplify;
    std::optional<long long> simplify_faces;
    bool no_features = false;
    std::optional<std::string> json;
    std::optional<std::string> progress_file;
    LengthUnit unit = LengthUnit::Millimetre;  // --unit
};

struct CliParse {
    enum class Outcome { Run, Help, UsageError } outcome = Outcome::Run;
    CliOptions options;
    std::string message;  // help text or usage error
};

// Parses the arguments after "--convert". Never throws.
CliParse parse_cli_options(const std::vector<std::string>& args);

// The simplification target of a run: --simplify-faces when given (whatever
// its value), else max(4, n * (100 - p) / 100 truncated) for --simplify p != 0
// with n the imported triangle count (`count_triangles` is called only then;
// its failures leave the target absent), else absent.
template <class CountFn>
std::optional<long long> simplify_target(const CliOptions& o, CountFn count_triangles);

}  // namespace corvane

#include "convert_cli/cli_options_impl.h"
