#include "convert_cli/convert_cli.h"
#include "ui/desktop_app.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return corvane::corvane_main(args, [&] { return corvane::run_desktop(argc, argv); });
    } catch (...) {
        // Only the self-test and the desktop let failures out: report and end non-zero.
        std::cerr << corvane::describe_current_failure() << std::endl;
        return 1;
    }
}
