/*
 * Starts the desktop program: run_desktop first checks that a display can be reached, since Qt
 * aborts the process when its platform plugin cannot connect. It then creates the application,
 * installs the translations, shows the window and hands it the file chosen from the arguments. The
 * translation step needs the application object to exist already.
 */
#include "ui/desktop_app.h"

#include "config/app_config.h"
#include "core/file_kinds.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace corvane {

namespace {

// A variable set to an empty string counts as not set.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool display_available() {
    if (env_set("QT_QPA_PLATFORM") || env_set("WAYLAND_DISPLAY")) return true;
    if (!env_set("DISPLAY")) return false;
    // A local X display (":N", "unix:N", with an optional ".screen") must have
    // its socket; a stale DISPLAY would otherwise end in the platform
    // plugin's abort. Remote displays are left to Qt.
    std::string display = std::getenv("DISPLAY");
    // Only the four letters go, so "unix:0" becomes ":0" and takes the local path below.
    if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
    if (display.empty() || display[0] != ':') return true;
    // Cuts out the display number: in ":10.2" the dot is at 3, so two characters are taken from
    // position 1, giving "10".
    const std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos
                                                                                        : display.find('.') - 1);
    // With an error code, exists reports a failed lookup as false and does not throw.
    std::error_code ec;
    return std::filesystem::exists("/tmp/.X11-unix/X" + number, ec);
}

std::string first_model_argument(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (is_mesh_path(a)) return a;
    for (const std::string& a : args)
        if (!a.empty() && a[0] != '-') return a;
    return {};
}

bool install_qt_translations() {
    // The application becomes the parent and deletes the translator at its own end, so an
    // installed one lives as long as it is used.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

int run_desktop(int argc, char** argv) {
    if (!display_available()) {
        std::cerr << "无法打开窗口：没有可用的图形显示（请检查 DISPLAY / WAYLAND_DISPLAY）。\n"
                     "命令行转换: corvane --convert 输入.stl -o 输出.step；帮助: corvane --help"
                  << std::endl;
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setApplicationVersion(QString::fromUtf8(APP_VERSION));
    install_qt_translations();
    // Built after the translator is installed, so that Qt texts looked up during construction are
    // already translated.
    MainWindow window;
    window.show();
    // Qt has taken its own options (-platform, -style, ...) out by now.
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
    const std::string model = first_model_argument(args);
    if (!model.empty()) window.load_model(QString::fromStdString(model));
    return QApplication::exec();
}

}  // namespace corvane
