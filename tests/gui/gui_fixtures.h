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

// Empties the window's settings store (the test run keeps it in a
// temporary folder): a window made after this starts as on a new machine.
inline void reset_window_settings() { MainWindow::settings()->clear(); }

// The window with its dialogs answered by the test: the open dialog returns
// `open_path`, the save dialog `save_path`, a confirmation `confirm`;
// message boxes are recorded instead of shown.
class ScriptedWindow : public MainWindow {
public:
    struct Box {
        QString kind, title, text;
    };
    QString open_path, save_path;
    bool confirm = true;
    QString asked_open_dir, asked_path, asked_filter, asked_suffix;
    int confirmations = 0;
    std::vector<Box> boxes;

protected:
    QString _ask_open_path(const QString& start_dir) override {
        asked_open_dir = start_dir;
        return open_path;
    }
    QString _ask_save_path(const QString& suggested_path, const QString& filter,
                           const QString& default_suffix) override {
        asked_path = suggested_path;
        asked_filter = filter;
        asked_suffix = default_suffix;
        return save_path;
    }
    bool _ask_confirm(const QString&, const QString&) override {
        ++confirmations;
        return confirm;
    }
    void _show_critical(const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("critical"), title, text});
    }
    void _show_information(const QString& title, const QString& text) override {
        boxes.push_back({QStringLiteral("information"), title, text});
    }
};

}  // namespace corvane::testing
