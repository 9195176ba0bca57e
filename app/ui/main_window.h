#pragma once
// The desktop window: model information, conversion settings, 3D preview,
// progress and log. Conversions run in a ConvertWorker (child process); the
// window itself only imports and inspects the model it shows.
//
// load_model imports with load_mesh and keeps the mesh as imported; the
// information panel shows the figures of a welded, validated copy. A failed
// import (or inspection) shows the "打开失败" box and leaves the previous
// model in place. A worker that cannot be created (its temporary files cannot
// be written) is reported like a failed conversion.
//
// One conversion at a time. Its outcome (success or failure) arrives once;
// the window then lets the worker go and frees it after that notification.
// Notifications of a worker the window no longer holds are ignored.
//
// Modal dialogs go through the protected virtual `_ask_*` / `_show_*`
// methods, so that an embedding program can answer them.

#include "mesh/mesh.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QVariantMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTextEdit;
class QTimer;

namespace corvane {

class ConvertWorker;
class MeshViewer;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr long long AUTO_SIMPLIFY_FACE_LIMIT = 200000;
    static const QString MODEL_FILTER;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Returns true when the model was loaded.
    bool load_model(const QString& path);

    static QString normal_title();
    static QString export_filter(const QString& fmt);
    // Rich text of the about box; without OFFICIAL_URL the web-site line is
    // left out, without OFFICIAL_URL_TEXT the address is its own link text.
    static QString about_text();

    // Widgets (read by the tests and the benchmark).
    MeshViewer* viewer = nullptr;
    QLabel* lbl_file = nullptr;
    QLabel* lbl_faces = nullptr;
    QLabel* lbl_verts = nullptr;
    QLabel* lbl_watertight = nullptr;
    QLabel* lbl_volume = nullptr;
    QLabel* lbl_size = nullptr;
    QComboBox* cmb_mode = nullptr;
    QComboBox* cmb_fmt = nullptr;
    QSlider* sld_simplify = nullptr;
    QLabel* lbl_simplify = nullptr;
    QCheckBox* chk_features = nullptr;
    QPushButton* btn_convert = nullptr;
    QProgressBar* progress = nullptr;
    QTextEdit* txt_log = nullptr;

    const std::optional<Mesh>& mesh() const { return _mesh; }
    ConvertWorker* worker() const { return _worker; }

    void _on_open();
    void _auto_preset_simplify(long long face_count);
    void _on_simplify_change(int value);
    void _on_convert();
    void _on_progress(int pct, const QString& msg);
    void _on_done(const QVariantMap& report);
    void _on_failed(const QString& message);
    void _title_tick();
    void _open_website();
    void _on_about();
    void _log(const QString& text);

    // Start time of the latest conversion (moved back by tests of the title).
    QDateTime _conv_started;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    virtual QString _ask_open_path();
    virtual QString _ask_save_path(const QString& suggested_name, const QString& filter);
    virtual void _show_critical(const QString& title, const QString& text);
    virtual void _show_information(const QString& title, const QString& text);

private:
    void _build_layout();
    void _build_menus();
    void _let_worker_go();

    std::optional<Mesh> _mesh;
    QString _mesh_path;
    ConvertWorker* _worker = nullptr;
    QTimer* _conv_timer = nullptr;
};

}  // namespace corvane
