#pragma once
// What each fuzz target does with one input, shared by the libFuzzer entry
// points (fuzz_*.cpp) and the test suite, which replays every input kept
// under tests/regressions/ through the same functions.
//
// Readers: a MeshReadError is the reader's way of refusing input and is
// swallowed; any other exception escapes (a finding), and a triangle that
// points outside the vertex list traps.
// Conversion: every failure the conversion reports is a normal outcome (the
// command line turns it into exit status 2) and is swallowed; crashes,
// sanitizer reports, hangs and unbounded memory are the findings.

#include "core/errors.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/obj_reader.h"
#include "core/mesh_io/stl_reader.h"
#include "core/pipeline/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace corvane::fuzzing {

inline void check_indices(const Mesh& m) {
    for (const Tri& f : m.faces)
        for (int v : f)
            if (v < 0 || static_cast<std::size_t>(v) >= m.vertices.size()) __builtin_trap();
}

inline void read_stl_input(const std::uint8_t* data, std::size_t size) {
    try {
        check_indices(read_stl(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.stl"));
    } catch (const MeshReadError&) {
    }
}

inline void read_obj_input(const std::uint8_t* data, std::size_t size) {
    try {
        check_indices(read_obj(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.obj"));
    } catch (const MeshReadError&) {
    }
}

// The first byte picks the formats (bit 0: OBJ input, bit 1: IGES output);
// the rest is the input file, written into `dir`. The output is removed.
inline void convert_input(const std::uint8_t* data, std::size_t size, const std::filesystem::path& dir) {
    if (size < 1) return;
    const std::filesystem::path in = dir / ((data[0] & 1) ? "in.obj" : "in.stl");
    const std::filesystem::path out = dir / ((data[0] & 2) ? "out.igs" : "out.step");
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    (void)guarded([&] { run_conversion(in.string(), out.string()); });
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(in, ec);
}

}  // namespace corvane::fuzzing
