#pragma once
// Command-line conversion and self-test.

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Converts per the arguments after "--convert". 0 on success, 2 on a usage
// error or a failed conversion; help exits 0. A failure to write the JSON
// report after a successful conversion returns 3.
int run_convert_cli(const std::vector<std::string>& argv);

// Converts an icosphere (level 3, radius 10) to STEP in a fresh temporary
// directory and prints "[selftest] OK|FAIL - solid=True|False faces=N".
// 0 when passed, 1 when not.
int run_selftest();

// "转换失败: " + kind + ": " + text for the exception in flight. Call only
// inside a catch block.
std::string describe_current_failure();

// Mode dispatch of the executable: "--selftest" anywhere runs the self-test;
// else the arguments after the first "--convert" are converted (whatever
// fails there, out of memory included, prints the failure line and returns
// 2); else "--help"
// or "-h" prints the conversion help and "--version" prints name and version
// (both return 0); else `desktop` runs and its status is returned.
int corvane_main(const std::vector<std::string>& args, const std::function<int()>& desktop);

}  // namespace corvane
