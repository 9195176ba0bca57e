/*
 * Lays out the main window and runs it around one conversion at a time. load_model reads a mesh,
 * shows its figures and unlocks the convert button; _on_convert asks for a target, creates a
 * ConvertWorker and ties its signals to the window. Success, failure and cancelling lead to
 * _let_worker_go, which returns the window to idle. A non-null _worker means that a conversion is
 * running, and opening, dropping and converting are refused while it is set. Choices, folders and
 * recent files are kept in an INI file between runs.
 */
#include "ui/main_window.h"

#include "config/app_config.h"
#include "core/file_kinds.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/mesh_import.h"
#include "core/text_format.h"
#include "mesh/mesh_clean.h"
#include "mesh/unit_guess.h"
#include "ui/gl_viewer.h"
#include "ui/library_notices.h"
#include "ui/window_text.h"
#include "worker/convert_worker.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

const QString kEmpty = QStringLiteral("—");

bool is_model_path(const QString& path) { return is_mesh_path(path.toStdString()); }

}  // namespace

const QString MainWindow::MODEL_FILTER = model_filter();

QString MainWindow::normal_title() { return QString::fromUtf8(APP_NAME) + QStringLiteral(" — STL/OBJ 转 STEP/IGES 实体"); }

QString MainWindow::export_filter(const QString& fmt) { return format_choice(fmt).filter; }

// Each call opens a new QSettings on the same INI file, and changes are written out at the latest
// when the returned object is destroyed.
std::unique_ptr<QSettings> MainWindow::settings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(APP_NAME),
                                       QString::fromUtf8(APP_NAME));
}

// The order matters: _restore_settings uses the combo boxes and fills menu_recent, and _log writes
// to txt_log, so the layout and the menus have to exist first.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    _build_layout();
    _build_menus();
    _restore_settings();
    _log(QStringLiteral("%1 v%2 — %3")
             .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION), QString::fromUtf8(APP_TAGLINE)));
    _log(QStringLiteral("打开一个 .stl / .obj 文件开始（支持拖拽到窗口）。"));
    _log(QStringLiteral("推荐流程：① 修复模型 → ② 应用减面（可选）→ ③ 转换并导出。"));
}

MainWindow::~MainWindow() = default;

// Creates the widgets that other methods reach through members, in three columns. The outer two
// are 300 and 330 wide and the preview takes the rest: at the initial width of 1180, less two
// margins and two gaps of 8, it gets 518 pixels.
void MainWindow::_build_layout() {
    setWindowTitle(normal_title());
    resize(1180, 760);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);

    // Side panel: model information and conversion settings.
    auto* side = new QWidget(central);
    side->setFixedWidth(300);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setSpacing(8);

    auto* info_box = new QGroupBox(QStringLiteral("模型信息"), side);
    auto* info = new QFormLayout(info_box);
    info->setLabelAlignment(Qt::AlignRight);
    // The table holds the addresses of the member pointers, so the loop can create a label and
    // store it in its member in one step.
    const struct {
        const char* row;
        QLabel** label;
        bool wrap;
    } rows[] = {{"文件:", &lbl_file, true},          {"三角面:", &lbl_faces, false},
                {"顶点:", &lbl_verts, false},        {"水密性:", &lbl_watertight, false},
                {"体积:", &lbl_volume, false},       {"尺寸 mm:", &lbl_size, true}};
    for (const auto& r : rows) {
        *r.label = new QLabel(kEmpty, info_box);
        (*r.label)->setWordWrap(r.wrap);
        // The size row keeps its caption label in a member, because _show_model_figures rewrites
        // that caption with the chosen unit.
        if (r.label == &lbl_size) {
            lbl_size_caption = new QLabel(QString::fromUtf8(r.row), info_box);
            info->addRow(lbl_size_caption, *r.label);
        } else {
            info->addRow(QString::fromUtf8(r.row), *r.label);
        }
    }

    auto* settings_box = new QGroupBox(QStringLiteral("转换设置"), side);
    auto* settings = new QVBoxLayout(settings_box);
    auto* form = new QFormLayout();
    cmb_mode = new QComboBox(settings_box);
    // The visible label and the key are separate: the settings file holds the key, so a label can
    // be reworded without upsetting saved choices.
    for (const ModeChoice& m : mode_choices()) cmb_mode->addItem(m.label, m.key);
    cmb_fmt = new QComboBox(settings_box);
    for (const FormatChoice& f : format_choices()) cmb_fmt->addItem(f.label, f.format);
    cmb_unit = new QComboBox(settings_box);
    for (const UnitChoice& u : unit_choices()) cmb_unit->addItem(u.label, u.option);
    cmb_unit->setToolTip(QStringLiteral("网格坐标的长度单位：写入 STEP/IGES 文件，坐标本身不缩放"));
    form->addRow(QStringLiteral("缝合模式:"), cmb_mode);
    form->addRow(QStringLiteral("导出格式:"), cmb_fmt);
    form->addRow(QStringLiteral("单位:"), cmb_unit);
    settings->addLayout(form);

    chk_features = new QCheckBox(QStringLiteral("识别圆孔为真圆柱面（推荐）"), settings_box);
    chk_features->setChecked(true);
    chk_features->setToolTip(QStringLiteral("孔径在 STEP 中为精确尺寸（如 Ø12.00），孔壁为单一圆柱面"));
    settings->addWidget(chk_features);
    settings->addWidget(new QLabel(QStringLiteral("网格减面（大模型建议，降低文件体积）"), settings_box));

    sld_simplify = new QSlider(Qt::Horizontal, settings_box);
    sld_simplify->setRange(0, 95);
    sld_simplify->setTickPosition(QSlider::TicksBelow);
    sld_simplify->setValue(0);
    // The slot writes to lbl_simplify, which is created a few lines below, so the slider's value
    // must not change between this connection and that line.
    connect(sld_simplify, &QSlider::valueChanged, this, &MainWindow::_on_simplify_change);
    settings->addWidget(sld_simplify);
    lbl_simplify = new QLabel(QStringLiteral("不减面"), settings_box);
    settings->addWidget(lbl_simplify);

    btn_convert = new QPushButton(QStringLiteral("转换并导出…"), settings_box);
    btn_convert->setFixedHeight(40);
    btn_convert->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    btn_convert->setEnabled(false);
    connect(btn_convert, &QPushButton::clicked, this, &MainWindow::_on_convert);
    settings->addWidget(btn_convert);

    side_layout->addWidget(info_box);
    side_layout->addWidget(settings_box);
    side_layout->addStretch(1);

    // The preview with its view buttons above it.
    auto* view_column = new QWidget(central);
    auto* view_layout = new QVBoxLayout(view_column);
    view_layout->setContentsMargins(0, 0, 0, 0);
    view_layout->setSpacing(4);
    auto* view_buttons = new QHBoxLayout();
    view_buttons->setSpacing(4);
    viewer = new MeshViewer(view_column);
    const struct {
        const char* text;
        const char* tip;
        std::optional<MeshViewer::View> view;
    } views[] = {{"适应窗口", "让模型充满预览（F）", std::nullopt},
                 {"等轴测", "从右前上方看（0）", MeshViewer::View::Iso},
                 {"前视", "从前方看（1）", MeshViewer::View::Front},
                 {"俯视", "从上方看（2）", MeshViewer::View::Top},
                 {"右视", "从右侧看（3）", MeshViewer::View::Right}};
    for (const auto& v : views) {
        auto* b = new QToolButton(view_column);
        b->setText(QString::fromUtf8(v.text));
        b->setToolTip(QString::fromUtf8(v.tip));
        // Copied so that the click handler holds its own value; the views array is gone by the
        // time a button is pressed.
        const auto view = v.view;
        connect(b, &QToolButton::clicked, this, [this, view] {
            if (view) viewer->set_view(*view);
            else viewer->fit_view();
        });
        view_buttons->addWidget(b);
    }
    view_buttons->addStretch(1);
    view_layout->addLayout(view_buttons);
    view_layout->addWidget(viewer, 1);

    // Progress and report panel.
    auto* report_panel = new QWidget(central);
    report_panel->setFixedWidth(330);
    auto* report_layout = new QVBoxLayout(report_panel);
    report_layout->setContentsMargins(0, 0, 0, 0);
    auto* report_box = new QGroupBox(QStringLiteral("转换进度与质量报告"), report_panel);
    auto* report_inner = new QVBoxLayout(report_box);
    progress = new QProgressBar(report_box);
    progress->setRange(0, 100);
    progress->setValue(0);
    txt_log = new QTextEdit(report_box);
    txt_log->setReadOnly(true);
    btn_cancel = new QPushButton(QStringLiteral("取消"), report_box);
    btn_cancel->setToolTip(QStringLiteral("停止这次转换；目标位置原有的文件保持不变"));
    btn_cancel->setEnabled(false);
    connect(btn_cancel, &QPushButton::clicked, this, &MainWindow::_on_cancel);
    btn_open_folder = new QPushButton(QStringLiteral("打开输出文件夹"), report_box);
    btn_open_folder->setEnabled(false);
    connect(btn_open_folder, &QPushButton::clicked, this, &MainWindow::_open_output_folder);
    auto* progress_row = new QHBoxLayout();
    progress_row->addWidget(progress, 1);
    progress_row->addWidget(btn_cancel, 0);
    report_inner->addLayout(progress_row);
    report_inner->addWidget(txt_log);
    report_inner->addWidget(btn_open_folder);
    report_layout->addWidget(report_box);

    row->addWidget(side, 0);
    row->addWidget(view_column, 1);
    row->addWidget(report_panel, 0);
    setCentralWidget(central);
}

void MainWindow::_build_menus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    act_open = file->addAction(QStringLiteral("打开模型…(&O)"));
    act_open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(act_open, &QAction::triggered, this, &MainWindow::_on_open);
    menu_recent = file->addMenu(QStringLiteral("最近打开(&R)"));
    // Filled each time it opens (never from one of its own entries, which
    // clearing the menu would delete while they run).
    connect(menu_recent, &QMenu::aboutToShow, this, &MainWindow::_rebuild_recent_menu);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("退出(&X)"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Goes through closeEvent, so quitting from the menu also asks before it drops a running
    // conversion.
    connect(quit, &QAction::triggered, this, &MainWindow::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    // A deployment without a web site has no entry for it.
    if (*OFFICIAL_URL) {
        QAction* site = help->addAction(QStringLiteral("访问官网(&W)"));
        site->setToolTip(QStringLiteral("在浏览器打开 ") + QString::fromUtf8(OFFICIAL_URL));
        connect(site, &QAction::triggered, this, &MainWindow::_open_website);
        help->addSeparator();
    }
    QAction* about = help->addAction(QStringLiteral("关于(&A)"));
    connect(about, &QAction::triggered, this, &MainWindow::_on_about);
}

// append starts a new paragraph by itself. A line break at the end of the text therefore leaves a
// blank line, which the messages that end a conversion use to set the runs apart.
void MainWindow::_log(const QString& text) { txt_log->append(text); }

QString MainWindow::_unit() const { return cmb_unit->currentData().toString(); }

// Puts the saved choices back and then starts saving changes. The signals are connected after the
// values are set; otherwise restoring the first box would at once overwrite the saved format, unit
// and checkbox with what those controls still show.
void MainWindow::_restore_settings() {
    const auto store = settings();
    const auto select = [&](QComboBox* box, const char* key) {
        const int i = box->findData(store->value(QString::fromLatin1(key)).toString());
        // A saved key that no entry carries gives -1, and the box keeps its current choice.
        if (i >= 0) box->setCurrentIndex(i);
    };
    select(cmb_mode, "settings/mode");
    select(cmb_fmt, "settings/format");
    select(cmb_unit, "settings/unit");
    chk_features->setChecked(store->value(QStringLiteral("settings/features"), true).toBool());
    for (QComboBox* box : {cmb_mode, cmb_fmt, cmb_unit})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { _store_settings(); });
    connect(chk_features, &QCheckBox::toggled, this, [this] { _store_settings(); });
    connect(cmb_unit, &QComboBox::currentIndexChanged, this, [this] { _show_model_figures(); });
    _rebuild_recent_menu();
    _show_model_figures();
}

void MainWindow::_store_settings() const {
    const auto store = settings();
    store->setValue(QStringLiteral("settings/mode"), cmb_mode->currentData());
    store->setValue(QStringLiteral("settings/format"), cmb_fmt->currentData());
    store->setValue(QStringLiteral("settings/unit"), cmb_unit->currentData());
    store->setValue(QStringLiteral("settings/features"), chk_features->isChecked());
}

QStringList MainWindow::recent_files() const {
    return settings()->value(QStringLiteral("recent/files")).toStringList();
}

// The path is made absolute first, so that a file opened under a relative name matches its earlier
// entry. Removing before prepending moves a known file to the top: with a, b, c stored, opening c
// gives c, a, b. The list is then cut at RECENT_FILES from the old end.
void MainWindow::_remember_recent(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recent_files();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > RECENT_FILES) files.removeLast();
    settings()->setValue(QStringLiteral("recent/files"), files);
}

void MainWindow::_rebuild_recent_menu() {
    menu_recent->clear();
    const QStringList files = recent_files();
    if (files.isEmpty()) {
        menu_recent->addAction(QStringLiteral("（无）"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // "&" in a file name is shown, not taken as the entry's shortcut key.
        QString shown = QDir::toNativeSeparators(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The entries are numbered from 1, and the ampersand makes the number the shortcut key.
        // The path goes in with the last arg call, so a percent sign in it is not taken for a
        // marker.
        QAction* a = menu_recent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        // The path is captured by value, because the action runs after this loop has ended.
        connect(a, &QAction::triggered, this, [this, path] {
            // A file that has gone leaves the list once the user was told.
            if (!load_model(path) && !QFileInfo::exists(path)) {
                QStringList kept = recent_files();
                kept.removeAll(path);
                settings()->setValue(QStringLiteral("recent/files"), kept);
            }
        });
    }
}

QString MainWindow::_ask_open_path(const QString& start_dir) {
    return QFileDialog::getOpenFileName(this, QStringLiteral("打开 STL / OBJ"), start_dir, MODEL_FILTER);
}

// Returns an empty string when the user cancels. The suggested path is split because the dialog
// takes the folder and the file name separately.
QString MainWindow::_ask_save_path(const QString& suggested_path, const QString& filter,
                                   const QString& default_suffix) {
    QFileDialog dialog(this, QStringLiteral("导出实体"), QFileInfo(suggested_path).absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix);
    dialog.selectFile(QFileInfo(suggested_path).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool MainWindow::_ask_confirm(const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void MainWindow::_show_critical(const QString& title, const QString& text) {
    QMessageBox::critical(this, title, text);
}

void MainWindow::_show_information(const QString& title, const QString& text) {
    QMessageBox::information(this, title, text);
}

void MainWindow::_on_open() {
    if (_worker) return;
    // The folder of the last model opened, else the current model's folder.
    QString start = settings()->value(QStringLiteral("dialogs/open_dir")).toString();
    if (start.isEmpty() && !_mesh_path.isEmpty()) start = QFileInfo(_mesh_path).absolutePath();
    const QString path = _ask_open_path(start);
    if (!path.isEmpty()) load_model(path);
}

// Serves the open dialog, the recent menu and a drop. It returns true once the model is shown, and
// false when a conversion is running or the file cannot be read; the recent menu uses that result
// to decide whether to drop an entry. The guarded block fills local variables, and the members are
// written after it has succeeded.
bool MainWindow::load_model(const QString& path) {
    if (_worker) {
        _log(QStringLiteral("转换进行中，完成或取消后才能打开其他模型。"));
        return false;
    }
    // Everything that can fail runs before the window changes, so that a
    // failure leaves the previous model, figures and preview in place.
    Mesh imported;
    MeshReport info;
    bool inches = false;
    const auto failure = guarded([&] {
        imported = load_mesh(path.toStdString());
        // The figures describe the merged and processed mesh, whereas the preview and _mesh get
        // the one held in imported. An STL file repeats shared corners for each triangle, so edges
        // can be judged open or closed only after equal vertices are joined.
        info = inspect(process_validating(merge_vertices(imported)), QFileInfo(path).fileName().toStdString());
        inches = suggests_inches(imported);
    });
    if (failure) {
        _show_critical(QStringLiteral("打开失败"),
                       QStringLiteral("无法读取模型:\n") + QString::fromStdString(failure->text));
        return false;
    }

    // The viewer must get the mesh before the next line moves it out of imported.
    viewer->set_mesh(imported);
    _mesh = std::move(imported);
    _mesh_path = path;
    // Kept as numbers rather than text, so that a change of unit can format them again.
    _figures = Figures{info.watertight, info.volume, info.size};
    _remember_recent(path);
    settings()->setValue(QStringLiteral("dialogs/open_dir"), QFileInfo(path).absolutePath());

    lbl_file->setText(QString::fromStdString(info.file_name));
    lbl_faces->setText(group_thousands(info.faces));
    lbl_verts->setText(group_thousands(info.vertices));
    lbl_watertight->setText(info.watertight ? QStringLiteral("✅ 水密")
                                            : QStringLiteral("⚠️ 不封闭（%1 边界边）").arg(info.boundary_edges));
    _show_model_figures();

    btn_convert->setEnabled(true);
    progress->setValue(0);
    _log(QStringLiteral("已打开 %1：%2 面 / %3 点，%4")
             .arg(QString::fromStdString(info.file_name), group_thousands(info.faces), group_thousands(info.vertices),
                  info.watertight ? QStringLiteral("水密") : QStringLiteral("不封闭（转换时将尝试自动修复）")));
    if (inches && _unit() != QStringLiteral("in"))
        _log(QStringLiteral("ℹ️ 模型各方向尺寸都小于 %1，外形又正好落在千分之一英寸的网格上，可能是以英寸建模的零件；"
                            "如是，请把“单位”改为 in 再转换（坐标不会被缩放）。")
                 .arg(INCH_HINT_MAX_EXTENT));
    _auto_preset_simplify(info.faces);
    return true;
}

// Runs after a load and when the unit changes. The unit is a label here and the numbers are not
// converted: an extent of 25 stays 25 whether mm or in is chosen. Without a model, just the size
// caption is updated.
void MainWindow::_show_model_figures() {
    const QString unit = _unit();
    lbl_size_caption->setText(QStringLiteral("尺寸 %1:").arg(unit));
    if (!_figures) return;
    lbl_volume->setText(_figures->watertight ? volume_with_unit(format_volume(_figures->volume), unit)
                                             : QStringLiteral("—（不封闭无法计算）"));
    QStringList extents;
    for (double e : _figures->size) extents << format_extent(e);
    lbl_size->setText(extents.join(QStringLiteral(" × ")));
}

// Sets the slider for a newly loaded model, replacing what was set for the previous one. When
// preset_ratio gives no value the slider returns to 0; otherwise slider, label and log use the
// same ratio.
void MainWindow::_auto_preset_simplify(long long face_count) {
    // Keeps _on_simplify_change from running while the slider is set from code; this method writes
    // the label itself, using the face count it was given.
    const QSignalBlocker block(sld_simplify);
    const auto ratio = preset_ratio(face_count, AUTO_SIMPLIFY_FACE_LIMIT);
    if (!ratio) {
        sld_simplify->setValue(0);
        lbl_simplify->setText(simplify_label(0, 0));
        return;
    }
    sld_simplify->setValue(*ratio);
    lbl_simplify->setText(simplify_label(*ratio, simplify_target(face_count, *ratio)));
    _log(QStringLiteral("ℹ️ 模型面数较大（%1 > %2），已自动预调减面 %3% 以加快转换；如需保留全部细节可手动把减面调回 0。")
             .arg(group_thousands(face_count), group_thousands(AUTO_SIMPLIFY_FACE_LIMIT))
             .arg(*ratio));
}

// Before a model is loaded the count is 0. A value of 0 means no reduction and skips
// simplify_target.
void MainWindow::_on_simplify_change(int value) {
    const long long faces = _mesh ? static_cast<long long>(_mesh->face_count()) : 0;
    lbl_simplify->setText(simplify_label(value, value == 0 ? 0 : simplify_target(faces, value)));
}

// Each step can stop the conversion: pick a target, check it, create the worker, then start it.
// Opening is locked once the worker exists, so the exits before that leave the window idle. The
// worker is given _mesh_path and not the loaded mesh, which serves here for its face count.
void MainWindow::_on_convert() {
    if (!_mesh || _worker) return;
    const QString fmt = cmb_fmt->currentData().toString();
    // The dialog starts in the folder of the last export, else beside the model.
    QString folder = settings()->value(QStringLiteral("dialogs/save_dir")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QFileInfo(_mesh_path).absolutePath();
    const QString suggested = QDir(folder).filePath(suggested_output_name(_mesh_path, fmt));
    const QString chosen = _ask_save_path(suggested, export_filter(fmt), format_choice(fmt).suffix);
    if (chosen.isEmpty()) return;
    // From here on this path, not the chosen one, is what is checked, logged and converted.
    const QString out = with_export_suffix(chosen, fmt);
    settings()->setValue(QStringLiteral("dialogs/save_dir"), QFileInfo(out).absolutePath());
    // What the child would refuse is refused here, before anything starts.
    if (const QString refusal = output_refusal(out, _mesh_path); !refusal.isEmpty()) {
        _report_failure(refusal);
        return;
    }
    const QString mode = cmb_mode->currentData().toString();
    const int ratio = sld_simplify->value();
    // A slider at 0 leaves the target empty, which reaches the worker as no face count.
    std::optional<long long> target;
    if (ratio != 0) target = simplify_target(static_cast<long long>(_mesh->face_count()), ratio);

    // Off before the worker is created; if that fails, _on_failed leads to _let_worker_go, which
    // turns it on again because a mesh is loaded.
    btn_convert->setEnabled(false);
    progress->setValue(0);
    _log(start_log_line(QFileInfo(out).fileName(), mode_label(mode), target));

    std::optional<int> faces;
    if (target) faces = static_cast<int>(*target);
    ConvertWorker* worker = nullptr;
    const auto failure = guarded([&] {
        // The window is the parent, so a worker still alive when the window is destroyed goes with
        // it. If the constructor throws, _worker is left unset.
        worker = new ConvertWorker(_mesh_path, out, mode, faces, chk_features->isChecked(), this, _unit());
    });
    if (failure) {
        // The temporary files could not be written: no conversion runs.
        _on_failed(QString::fromStdString(failure->text));
        return;
    }
    _worker = worker;
    // The unit box stays usable during the conversion, so the unit it was started with is kept for
    // the diameters in the final report.
    _conv_unit = _unit();
    _conv_output = out;
    // The handlers compare the sender with _worker, so a notification still under way from a
    // worker that was let go cannot alter the window or a later conversion.
    connect(worker, &ConvertWorker::progress, this, [this, worker](int pct, const QString& msg) {
        if (worker == _worker) _on_progress(pct, msg);
    });
    connect(worker, &ConvertWorker::finished_ok, this, [this, worker](const QVariantMap& report) {
        if (worker == _worker) _on_done(report);
    });
    connect(worker, &ConvertWorker::failed, this, [this, worker](const QString& message) {
        if (worker == _worker) _on_failed(message);
    });
    btn_cancel->setEnabled(true);
    btn_open_folder->setEnabled(false);
    act_open->setEnabled(false);
    menu_recent->setEnabled(false);

    // The title timer runs before the child starts, so that a start failure
    // reported from inside start() stops it again.
    _conv_started = QDateTime::currentDateTime();
    _conv_timer = new QTimer(this);
    _conv_timer->setInterval(1000);
    connect(_conv_timer, &QTimer::timeout, this, &MainWindow::_title_tick);
    _conv_timer->start();
    setWindowTitle(converting_title(QString::fromUtf8(APP_NAME), 0, 0));
    // This comes last because a failure reported from inside start() runs the whole failure path,
    // and locking code placed after it would lock the window again.
    worker->start();
}

// Elapsed time is taken from the start time and not counted in ticks, so a late tick does not make
// it drift.
void MainWindow::_title_tick() {
    const long long elapsed = _conv_started.secsTo(QDateTime::currentDateTime());
    setWindowTitle(converting_title(QString::fromUtf8(APP_NAME), progress->value(), elapsed));
}

void MainWindow::_on_progress(int pct, const QString& msg) {
    // The bar only moves forwards: a stage that reports a lower figure than
    // one already shown keeps the bar where it is and shows its message.
    const int value = std::clamp(std::max(pct, progress->value()), 0, 100);
    // With the bar at 40, a report of 25 gives 40 and one of 120 gives 100. _on_convert sets the
    // bar to 0 first, or the maximum would hold it at the last run's figure.
    progress->setValue(value);
    if (!msg.isEmpty()) progress->setFormat(QStringLiteral("%1% %2").arg(value).arg(msg));
}

// Also runs without a worker, when a target is refused or the worker could not be created, so the
// timer and the worker are tested first. The progress bar and the log are left to the caller,
// because the outcomes differ there.
void MainWindow::_let_worker_go() {
    if (_conv_timer) _conv_timer->stop();
    setWindowTitle(normal_title());
    // The outcome is the worker's last notification: free it once control
    // is back in the event loop that delivered it.
    if (_worker) _worker->deleteLater();
    _worker = nullptr;
    btn_convert->setEnabled(_mesh.has_value());
    btn_cancel->setEnabled(false);
    act_open->setEnabled(true);
    menu_recent->setEnabled(true);
}

// Lets the worker go, gathers the report lines, adds the cylinder diameters found in the written
// file and ends with the message box. The box blocks until it is closed, so the log, the output
// path and the folder button are set before it.
void MainWindow::_on_done(const QVariantMap& report) {
    _let_worker_go();
    progress->setValue(100);
    progress->setFormat(QStringLiteral("完成"));
    const QString output = report.value(QStringLiteral("output")).toString();
    QStringList lines = group_repeated_lines(report.value(QStringLiteral("summary_lines")).toStringList());

    const QVariantMap convert = report.value(QStringLiteral("convert")).toMap();
    const long long cyl_faces = convert.value(QStringLiteral("cyl_faces")).toLongLong();
    const std::string format = output_format(output.toStdString());
    const bool step = format == "step";
    const bool iges = format == "iges";
    if (cyl_faces > 0 && (step || iges)) {
        // Mapped rather than read: an output can be hundreds of megabytes.
        QFile file(output);
        // An empty file cannot be mapped. If opening or mapping fails, the report just lacks the
        // diameters line and the conversion still counts as done.
        if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
            if (uchar* data = file.map(0, file.size())) {
                // fromRawData does not copy, so the text must not be used after unmap; the line is
                // worked out before that.
                const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), file.size());
                const QString line =
                    diameters_line(step ? step_cylinder_radii(text) : iges_cylinder_radii(text), _conv_unit);
                if (!line.isEmpty()) lines << line;
                file.unmap(data);
            }
        }
    }
    const QString flat =
        flat_facets_remark(convert.value(QStringLiteral("face_count")).toLongLong(), cyl_faces,
                           report.value(QStringLiteral("input")).toMap().value(QStringLiteral("faces")).toLongLong());
    if (!flat.isEmpty()) lines << flat;

    for (const QString& line : lines) _log(line);
    const double seconds = report.value(QStringLiteral("total_elapsed_s")).toDouble();
    _log(QStringLiteral("输出: %1（总耗时 %2s）\n").arg(output, QString::fromStdString(repr_double(seconds))));
    _last_output = output;
    btn_open_folder->setEnabled(true);
    _show_information(QStringLiteral("转换完成"), lines.join(QLatin1Char('\n')));
}

void MainWindow::_on_failed(const QString& message) { _report_failure(failure_text(message)); }

// The window is reset before the message box opens, as the box blocks. The format %p% brings back
// Qt's own percentage in place of the text left by _on_progress.
void MainWindow::_report_failure(const QString& text) {
    _let_worker_go();
    progress->setValue(0);
    progress->setFormat(QStringLiteral("%p%"));
    _log(QStringLiteral("❌ 转换失败: ") + text + QLatin1Char('\n'));
    _show_critical(QStringLiteral("转换失败"), text);
}

void MainWindow::_on_cancel() {
    if (!_worker) return;
    // The worker is let go without reporting the killed child's end; freeing
    // it kills the child and removes its temporary files.
    _worker->disconnect(this);
    // The result of guarded is dropped, so the window is reset even when kill reports a failure.
    guarded([&] { _worker->kill(); });
    _let_worker_go();
    progress->setValue(0);
    progress->setFormat(QStringLiteral("%p%"));
    _log(QStringLiteral("已取消\n"));
}

void MainWindow::_open_output_folder() {
    if (_last_output.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(_last_output).absolutePath()));
}

// A drag that is not accepted here brings no drop, so it is turned away during a conversion or
// when the first item is not a model path.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (_worker) return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && is_model_path(urls.front().toLocalFile())) event->acceptProposedAction();
}

// Loads the first local file and ignores the rest, as the window holds one model.
void MainWindow::dropEvent(QDropEvent* event) {
    if (_worker) return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            load_model(url.toLocalFile());
            return;
        }
    }
}

void MainWindow::_open_website() {
    if (*OFFICIAL_URL) QDesktopServices::openUrl(QUrl(QString::fromUtf8(OFFICIAL_URL)));
}

QString MainWindow::about_text() {
    QString text = QStringLiteral("%1 v%2<br>%3<br><br>")
                       .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION), QString::fromUtf8(APP_TAGLINE));
    if (*OFFICIAL_URL) {
        const QString url = QString::fromUtf8(OFFICIAL_URL);
        const QString link = *OFFICIAL_URL_TEXT ? QString::fromUtf8(OFFICIAL_URL_TEXT) : url;
        // Both strings are escaped because they go into HTML. One arg call fills them in, so a
        // percent escape in the address, such as %20, is not taken for a marker.
        text += QStringLiteral("官网: <a href=\"%1\">%2</a><br><br>").arg(url.toHtmlEscaped(), link.toHtmlEscaped());
    }
    text += QStringLiteral("全程本地离线处理，模型数据不出本机。");
    text += QStringLiteral("<br><br>使用的开源库：");
    // Escaped so that a character such as & or < in a notice is shown as it stands.
    for (const QString& line : library_notices()) text += QStringLiteral("<br>") + line.toHtmlEscaped();
    return text;
}

void MainWindow::_on_about() {
    QMessageBox::about(this, QStringLiteral("关于 ") + QString::fromUtf8(APP_NAME), about_text());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (_worker) {
        if (!_ask_confirm(QStringLiteral("退出"),
                          QStringLiteral("转换仍在进行。退出会取消这次转换（目标位置原有的文件保持不变），确定退出吗？"))) {
            // Answering no leaves the window open and does not cancel the conversion.
            event->ignore();
            return;
        }
        // The killed child's end is not reported while the window closes.
        _worker->disconnect(this);
        guarded([&] { _worker->kill(); });
        _let_worker_go();
    }
    event->accept();
}

}  // namespace corvane
