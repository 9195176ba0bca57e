#pragma once
// The desktop start: the Qt application and the main window.

#include <string>
#include <vector>

namespace corvane {

// True when a window can be opened: an explicit Qt platform (QT_QPA_PLATFORM)
// or a Wayland display is named, or DISPLAY names a remote X display or a
// local one whose socket (/tmp/.X11-unix/XN) exists.
bool display_available();

// The first argument whose lower-cased text ends in ".stl" or ".obj" and that
// names an existing path; empty when there is none.
std::string first_model_argument(const std::vector<std::string>& args);

// Opens the main window, loads first_model_argument(args without the program
// path) and runs the event loop; returns its result. Without a display it
// prints a message to the error stream and returns 2 without touching Qt.
int run_desktop(int argc, char** argv);

}  // namespace corvane
