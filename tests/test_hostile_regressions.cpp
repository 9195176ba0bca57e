// Replays every input kept under tests/regressions/ through the code of the
// fuzz target that found it; the sanitizer build turns any memory or
// undefined-behaviour fault back into a failure here.

#include "fuzz_inputs.h"
#include "spine_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace corvane::testing;
namespace fs = std::filesystem;

TEST(FuzzRegressions, KeptInputsReplayCleanly) {
    ScratchDir dir;
    const fs::path root = CORVANE_REGRESSIONS;
    const std::pair<const char*, std::function<void(const std::uint8_t*, std::size_t)>> targets[] = {
        {"stl", corvane::fuzzing::read_stl_input},
        {"obj", corvane::fuzzing::read_obj_input},
        {"convert", [&](const std::uint8_t* d, std::size_t n) { corvane::fuzzing::convert_input(d, n, dir.path()); }},
    };
    int replayed = 0;
    for (const auto& [sub, replay] : targets) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root / sub, ec)) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = read_file(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            EXPECT_NO_THROW(replay(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++replayed;
        }
    }
    RecordProperty("replayed", replayed);
}
