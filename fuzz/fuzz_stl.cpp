// libFuzzer target: the STL reader on arbitrary bytes (binary and ASCII are
// told apart by content, so one target reaches both).
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzzing::read_stl_input(data, size);
    return 0;
}
