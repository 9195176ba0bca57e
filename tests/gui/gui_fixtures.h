#pragma once
// Helpers of the window, preview and worker tests.

#include "ui/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

inline std::string shared_mesh(const char* name) { return std::string(CORVANE_SHARED_MESHES) + "/" + name; }

// Runs the event loop until `done` holds or `ms` milliseconds have passed.
inline bool wait_until(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The window with its dialogs answered by the test: the save dialog returns
// `save_path`, message boxes are recorded instead of shown.
class ScriptedWindow : public MainWindow {
public:
    struct Box {
        QString kind, title, text;
    };
    QString save_path;
    QString asked_name, asked_filter;
    std::vector<Box> boxes;

protected:
    QString _ask_save_path(const QString& suggested_name, const QString& filter) override {
        asked_name = suggested_name;
        asked_filter = filter;
        return save_path;
    }
    void _show_critical(const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("critical"), title, text});
    }
    void _show_information(const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("information"), title, text});
    }
};

}  // namespace corvane::testing
