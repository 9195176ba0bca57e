// GUI tests need one QApplication for the whole run; the runner script
// provides a virtual display. The window's settings live in a temporary
// folder for the run, never in the user's own.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
    return RUN_ALL_TESTS();
}
