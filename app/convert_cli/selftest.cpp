/*
 * Exercises the whole conversion path on a generated sphere: it is written as STL, converted to
 * STEP in a temporary directory, and passes when the report says solid and the output file is not
 * empty. The face count is printed for information and does not affect the result.
 */
#include "convert_cli/convert_cli.h"

#include "core/convert/kernel_output.h"
#include "core/pipeline/pipeline.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <filesystem>
#include <iostream>
#include <random>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// A fresh directory under the system's temporary directory, removed when
// the object goes out of scope, whatever happened.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / ("corvane_selftest_" + std::to_string(rd()));
            // Returns false when the directory already exists, so a directory made by someone else
            // is never adopted and later deleted. Another random name is then tried.
            if (fs::create_directory(p)) {
                path_ = p;
                return;
            }
        }
        throw std::runtime_error("无法创建临时目录");
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

int run_selftest() {
    silence_kernel_output();
    TempDir dir;
    const fs::path stl = dir.path() / "selftest_sphere.stl";
    const fs::path step = dir.path() / "selftest_sphere.step";
    export_stl(icosphere(3, 10.0), stl.string());
    const JsonMap report = run_conversion(stl.string(), step.string());
    const bool solid = report["convert"]["is_solid"].get<bool>();
    const long long faces = report["convert"]["face_count"].get<long long>();
    std::error_code ec;
    const bool ok = solid && fs::exists(step, ec) && fs::file_size(step, ec) > 0;
    std::cout << "[selftest] " << (ok ? "OK" : "FAIL") << " - solid=" << (solid ? "True" : "False")
              << " faces=" << faces << std::endl;
    return ok ? 0 : 1;
}

}  // namespace corvane
