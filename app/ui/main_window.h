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
// The unit box names the length unit of the model's coordinates: the
// information panel shows size and volume in it and the conversion declares
// it in the exported file (coordinates are never scaled). A model whose
// outline suggests inches gets a hint in the log while another unit is set.
//
// One conversion at a time; opening another model waits until it ended. Its
// outcome (success or failure) arrives once; the window then lets the worker
// go and frees it after that notification. Notifications of a worker the
// window no longer holds are ignored. 取消 kills the child (whatever file
// was at the target stays: the child replaces it only in one rename at the
// very end) and logs "已取消"; closing the window during a conversion asks
// first. The progress bar never moves backwards during a conversion.
//
// Settings (mode, format, unit, feature recognition), the five most recent
// models and the dialogs' last folders are kept with QSettings in the
// settings() store.
//
// Modal dialogs go through the protected virtual `_ask_*` / `_show_*`
// methods, so that an embedding program can answer them.

#include "mesh/mesh.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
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
    static constexpr int RECENT_FILES = 5;
    static const QString MODEL_FILTER;

    // The window's settings store (an INI file in the user's configuration
    // folder; QSettings::setPath moves it, as the tests do).
    static std::unique_ptr<QSettings> settings();

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Returns true when the model was loaded.
    bool load_model(const QString& path);

    static QString normal_title();
    static QString export_filter(const QString& fmt);
    // Rich text of the about box; without OFFICIAL_URL the web-site line is
    // left out, without OFFICIAL_URL_TEXT the address is its own link text.
    // The libraries used and their licences follow the offline promise.
    static QString about_text();

    // Widgets (read by the tests and the benchmark).
    MeshViewer* viewer = nullptr;
    QLabel* lbl_file = nullptr;
    QLabel* lbl_faces = nullptr;
    QLabel* lbl_verts = nullptr;
    QLabel* lbl_watertight = nullptr;
    QLabel* lbl_volume = nullptr;
    QLabel* lbl_size = nullptr;
    QLabel* lbl_size_caption = nullptr;  // "尺寸 {unit}:"
    QComboBox* cmb_mode = nullptr;
    QComboBox* cmb_fmt = nullptr;
    QComboBox* cmb_unit = nullptr;
    QSlider* sld_simplify = nullptr;
    QLabel* lbl_simplify = nullptr;
    QCheckBox* chk_features = nullptr;
    QPushButton* btn_convert = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_open_folder = nullptr;
    QProgressBar* progress = nullptr;
    QTextEdit* txt_log = nullptr;
    QAction* act_open = nullptr;
    QMenu* menu_recent = nullptr;  // filled from recent_files() when it opens

    QStringList recent_files() const;
    // The output of the latest successful conversion (empty before one).
    const QString& last_output() const { return _last_output; }

    const std::optional<Mesh>& mesh() const { return _mesh; }
    ConvertWorker* worker() const { return _worker; }

    void _on_open();
    void _auto_preset_simplify(long long face_count);
    void _on_simplify_change(int value);
    void _on_convert();
    void _on_progress(int pct, const QString& msg);
    void _on_done(const QVariantMap& report);
    void _on_failed(const QString& message);
    void _on_cancel();
    void _open_output_folder();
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

    virtual QString _ask_open_path(const QString& start_dir);
    // `suggested_path` is the folder and name the dialog starts with; the
    // dialog appends `default_suffix` to a name typed without one.
    virtual QString _ask_save_path(const QString& suggested_path, const QString& filter,
                                   const QString& default_suffix);
    virtual bool _ask_confirm(const QString& title, const QString& text);
    virtual void _show_critical(const QString& title, const QString& text);
    virtual void _show_information(const QString& title, const QString& text);

private:
    void _build_layout();
    void _build_menus();
    void _restore_settings();
    void _store_settings() const;
    void _remember_recent(const QString& path);
    void _rebuild_recent_menu();
    void _show_model_figures();
    void _let_worker_go();
    void _report_failure(const QString& text);
    QString _unit() const;

    std::optional<Mesh> _mesh;
    QString _mesh_path;
    // Figures of the loaded model for the information panel.
    struct Figures {
        bool watertight = false;
        double volume = 0.0;
        std::vector<double> size;
    };
    std::optional<Figures> _figures;
    QString _conv_unit;     // unit of the running conversion
    QString _conv_output;   // target of the running conversion
    QString _last_output;
    ConvertWorker* _worker = nullptr;
    QTimer* _conv_timer = nullptr;
};

}  // namespace corvane
