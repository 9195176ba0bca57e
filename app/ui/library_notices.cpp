/*
 * Builds one display line per library from version macros fixed at compile time, and from
 * qVersion() at run time for Qt, passing each entry through one lambda so that the layout is set
 * in a single place.
 */
#include "ui/library_notices.h"

#include <CGAL/version.h>
#include <Eigen/Core>
#include <Standard_Version.hxx>
#include <boost/version.hpp>
#include <meshoptimizer.h>
#include <nanoflann.hpp>
#include <nlohmann/json.hpp>

#include <QString>
#include <QtGlobal>

namespace corvane {

QStringList library_notices() {
    const auto line = [](const QString& name, const QString& version, const char* licence) {
        // One arg call fills the three markers in a single pass, so a percent sign inside a value
        // is not taken for a marker.
        return QStringLiteral("%1 %2 — %3").arg(name, version, QString::fromUtf8(licence));
    };
    // Boost joins the parts with underscores, so 1_83 becomes 1.83.
    QString boost = QStringLiteral(BOOST_LIB_VERSION);
    boost.replace(QLatin1Char('_'), QLatin1Char('.'));
    // Packed numbers are split by arithmetic: for meshoptimizer 220 gives 0.22, and nanoflann
    // keeps one hex digit per part, so 0x155 gives 1.5.5.
    return {
        line(QStringLiteral("Open CASCADE Technology"), QStringLiteral(OCC_VERSION_COMPLETE),
             "LGPL-2.1（附 Open CASCADE 例外条款）"),
        line(QStringLiteral("Qt"), QString::fromLatin1(qVersion()), "LGPL-3.0"),
        line(QStringLiteral("Eigen"),
             QStringLiteral("%1.%2.%3").arg(EIGEN_WORLD_VERSION).arg(EIGEN_MAJOR_VERSION).arg(EIGEN_MINOR_VERSION),
             "MPL-2.0"),
        line(QStringLiteral("CGAL"), QStringLiteral(CGAL_VERSION_STR), "GPL-3.0-or-later（网格简化模块）"),
        line(QStringLiteral("meshoptimizer"),
             QStringLiteral("%1.%2").arg(MESHOPTIMIZER_VERSION / 1000).arg(MESHOPTIMIZER_VERSION % 1000 / 10), "MIT"),
        line(QStringLiteral("nanoflann"),
             QStringLiteral("%1.%2.%3")
                 .arg(NANOFLANN_VERSION >> 8)
                 .arg((NANOFLANN_VERSION >> 4) & 0xF)
                 .arg(NANOFLANN_VERSION & 0xF),
             "BSD-2-Clause"),
        line(QStringLiteral("nlohmann/json"),
             QStringLiteral("%1.%2.%3")
                 .arg(NLOHMANN_JSON_VERSION_MAJOR)
                 .arg(NLOHMANN_JSON_VERSION_MINOR)
                 .arg(NLOHMANN_JSON_VERSION_PATCH),
             "MIT"),
        line(QStringLiteral("Boost.Program_options"), boost, "BSL-1.0"),
    };
}

}  // namespace corvane
