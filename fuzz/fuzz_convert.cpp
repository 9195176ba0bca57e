// libFuzzer target: the whole conversion of a small input file (import,
// repair, reconstruction, features, export to a temporary file).
#include "fuzz_inputs.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("corvane_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    corvane::fuzzing::convert_input(data, size, dir);
    return 0;
}
