// libFuzzer target: the OBJ reader (records, indices, continued lines and
// polygon triangulation) on arbitrary bytes.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzzing::read_obj_input(data, size);
    return 0;
}
