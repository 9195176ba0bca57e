#pragma once
// The desktop start: the Qt application and the main window.

#include <string>
#include <vector>

namespace corvane {

// True when a window can be opened: an explicit Qt platform (QT_QPA_PLATFORM)
// or a Wayland display is named, or DISPLAY names a remote X display or a
// local one whose socket (/tmp/.X11-unix/XN) exists.
bool display_available();

// The file the window opens from its command line (the arguments after the
// program path, Qt's own options already taken out): the first argument
// whose lower-cased text ends in ".stl" or ".obj", else the first argument
// that does not begin with "-"; empty when there is none. Whether the file
// exists is left to the window, which says so when it does not.
std::string first_model_argument(const std::vector<std::string>& args);

// Loads Qt's own Simplified Chinese texts (standard buttons, file dialogs)
// into the application. False when Qt's translation file is not installed;
// the dialogs then stay in English.
bool install_qt_translations();

// Opens the main window, loads first_model_argument and runs the event loop;
// returns its result. A file named there that cannot be read shows the
// window's "打开失败" box. Without a display it prints a message to the error
// stream and returns 2 without touching Qt.
int run_desktop(int argc, char** argv);

}  // namespace corvane
