#include "convert_cli/convert_cli.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return corvane::corvane_main(args);
    } catch (...) {
        // Only the self-test lets failures out: report and end non-zero.
        std::cerr << corvane::describe_current_failure() << std::endl;
        return 1;
    }
}
