#pragma once
// The libraries the program is built with, their versions and licences, as
// the about box lists them.

#include <QStringList>

namespace corvane {

// One line per library: "{name} {version} — {licence}", the versions those
// of the headers the program was compiled with (Qt's is the running one).
QStringList library_notices();

}  // namespace corvane
