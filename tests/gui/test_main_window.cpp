// The main window: its texts and figures, the slider, loading, drag and drop,
// the title, and whole conversions through a real child process.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "ui/gl_viewer.h"
#include "ui/window_text.h"
#include "worker/convert_worker.h"

#include "config/app_config.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

using testing::ScratchDir;
using testing::ScriptedWindow;
using testing::wait_until;

QStringList log_lines(const MainWindow& w) { return w.txt_log->toPlainText().split('\n'); }

TEST(WindowText, SimplifyPresetTable) {
    const struct {
        long long faces;
        std::optional<int> ratio;
        long long target;
    } cases[] = {
        {200000, std::nullopt, 0}, {200001, 1, 198000},  {250000, 20, 200000},
        {320000, 38, 198400},      {4000000, 95, 200000}, {10000000, 95, 500000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preset_ratio(c.faces, MainWindow::AUTO_SIMPLIFY_FACE_LIMIT), c.ratio) << c.faces;
        if (c.ratio) EXPECT_EQ(simplify_target(c.faces, *c.ratio), c.target) << c.faces;
    }
    EXPECT_EQ(simplify_target(10001, 50), 5000);
    EXPECT_EQ(simplify_target(0, 30), 4);
}

TEST(WindowText, NumbersAndNames) {
    EXPECT_EQ(group_thousands(1234567), "1,234,567");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    EXPECT_EQ(format_volume(523.6), "524");
    EXPECT_EQ(format_volume(56.789), "56.8");
    EXPECT_EQ(format_volume(12345.678), "1.23e+04");
    EXPECT_EQ(format_volume(0.5), "0.5");
    EXPECT_EQ(format_extent(100.0), "100");
    EXPECT_EQ(format_extent(25.4), "25.4");
    EXPECT_EQ(format_extent(1234567.0), "1.23457e+06");
    EXPECT_EQ(suggested_output_name("/x/y/gear.rev.stl", "iges"), "gear.rev.iges");
    EXPECT_EQ(suggested_output_name("/x/part.OBJ", "step"), "part.step");
    EXPECT_EQ(suggested_output_name("/x/noext", "step"), "noext.step");
    EXPECT_EQ(start_log_line("out.step", "精细（高精度网格）", std::nullopt), "— 开始转换 → out.step（模式: 精细，不减面）");
    EXPECT_EQ(start_log_line("out.iges", "标准（推荐）", 5000), "— 开始转换 → out.iges（模式: 标准，减面至 5,000 面）");
    EXPECT_EQ(converting_title("Corvane", 42, 5), "Corvane — 转换中 42%（已用 0分05秒）");
    EXPECT_EQ(converting_title("Corvane", 0, 120), "Corvane — 转换中 0%（已用 2分00秒）");
    EXPECT_EQ(converting_title("Corvane", 7, 760), "Corvane — 转换中 7%（已用 12分40秒）");
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ConvertWorker::set_child_program(QString::fromUtf8(CORVANE_EXE)); }
    void TearDown() override { ConvertWorker::set_child_program({}); }

    QString write_stl(const std::string& name, const Mesh& m) {
        export_stl(m, dir.file(name));
        return QString::fromStdString(dir.file(name));
    }

    ScratchDir dir;
    ScriptedWindow w;
};

TEST_F(WindowTest, StartsEmptyWithThreeLogLines) {
    EXPECT_EQ(w.windowTitle(), "Corvane — STL/OBJ 转 STEP/IGES 实体");
    EXPECT_FALSE(w.btn_convert->isEnabled());
    EXPECT_EQ(w.lbl_faces->text(), "—");
    const QStringList lines = log_lines(w);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Corvane v0.5.1 — 把 STL / OBJ 网格可靠转成 STEP、IGES 实体");
    EXPECT_EQ(w.cmb_mode->currentData().toString(), "standard");
    EXPECT_EQ(w.cmb_fmt->currentData().toString(), "step");
}

TEST_F(WindowTest, LoadFillsLabelsAndFailedImportKeepsPreviousModel) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    EXPECT_EQ(w.lbl_file->text(), "box.stl");
    EXPECT_EQ(w.lbl_faces->text(), "12");
    EXPECT_EQ(w.lbl_verts->text(), "8");  // welded copy; the STL stores 36
    EXPECT_EQ(w.lbl_watertight->text(), "✅ 水密");
    EXPECT_EQ(w.lbl_volume->text(), "6e+03");
    EXPECT_EQ(w.lbl_size->text(), "10 × 20 × 30");
    EXPECT_TRUE(w.btn_convert->isEnabled());
    EXPECT_EQ(w.mesh()->vertex_count(), 36u);  // kept as imported
    EXPECT_EQ(log_lines(w).back(), "已打开 box.stl：12 面 / 8 点，水密");

    EXPECT_FALSE(w.load_model(QString::fromStdString(dir.file("missing.stl"))));
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "打开失败");
    EXPECT_TRUE(w.boxes[0].text.startsWith("无法读取模型:\n")) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.lbl_file->text(), "box.stl");
    EXPECT_EQ(w.mesh()->face_count(), 12u);

    Mesh open = testing::box_mesh();
    open.faces.pop_back();
    ASSERT_TRUE(w.load_model(write_stl("open.stl", open)));
    EXPECT_EQ(w.lbl_watertight->text(), "⚠️ 不封闭（3 边界边）");
    EXPECT_EQ(w.lbl_volume->text(), "—（不封闭无法计算）");
    EXPECT_EQ(log_lines(w).back(), "已打开 open.stl：11 面 / 8 点，不封闭（转换时将尝试自动修复）");
}

TEST_F(WindowTest, SliderLabelBeforeAndAfterLoadingAndPreset) {
    w.sld_simplify->setValue(30);
    EXPECT_EQ(w.lbl_simplify->text(), "减面 30% → 约 4 面");
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    EXPECT_EQ(w.sld_simplify->value(), 0);  // a small model is preset to no reduction
    EXPECT_EQ(w.lbl_simplify->text(), "不减面");
    w.sld_simplify->setValue(50);
    EXPECT_EQ(w.lbl_simplify->text(), "减面 50% → 约 6 面");
    w.sld_simplify->setValue(0);
    EXPECT_EQ(w.lbl_simplify->text(), "不减面");

    // The preset does not go through the slider handler: with the box loaded
    // that handler would count 12 triangles, not 250,000.
    w._auto_preset_simplify(250000);
    EXPECT_EQ(w.sld_simplify->value(), 20);
    EXPECT_EQ(w.lbl_simplify->text(), "减面 20% → 约 200,000 面");
    EXPECT_EQ(log_lines(w).back(),
              "ℹ️ 模型面数较大（250,000 > 200,000），已自动预调减面 20% 以加快转换；如需保留全部细节可手动把减面调回 0。");
    const int lines = log_lines(w).size();
    w._auto_preset_simplify(200000);
    EXPECT_EQ(w.sld_simplify->value(), 0);
    EXPECT_EQ(log_lines(w).size(), lines);
}

TEST_F(WindowTest, TitleTickShowsValueAndElapsedTime) {
    w.progress->setValue(37);
    w._conv_started = QDateTime::currentDateTime().addSecs(-5);
    w._title_tick();
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 37%（已用 0分05秒）");
    w._conv_started = QDateTime::currentDateTime().addSecs(-120);
    w._title_tick();
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 37%（已用 2分00秒）");
}

bool drag_accepted(MainWindow& w, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

TEST_F(WindowTest, DragAcceptsLocalModelsAndDropLoadsFirstLocalFile) {
    EXPECT_TRUE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/MODEL.STL")}));
    EXPECT_TRUE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/part.obj")}));
    EXPECT_FALSE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/part.ply")}));
    EXPECT_FALSE(drag_accepted(w, {QUrl("https://example.com/part.stl")}));
    EXPECT_FALSE(drag_accepted(w, {}));

    const QString box = write_stl("box.stl", testing::box_mesh());
    const QString other = write_stl("other.stl", testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    QMimeData data;
    data.setUrls({QUrl("https://example.com/x.stl"), QUrl::fromLocalFile(box), QUrl::fromLocalFile(other)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.lbl_file->text(), "box.stl");
}

TEST_F(WindowTest, ConversionFromTheWindowLogsAndReportsOnce) {
    ASSERT_TRUE(w.load_model(write_stl("gear.rev.stl", testing::box_mesh())));
    w.cmb_fmt->setCurrentIndex(1);  // IGES: only the suggested name and filter change
    w.save_path = QString::fromStdString(dir.file("gear.rev.step"));
    w._on_convert();
    EXPECT_EQ(w.asked_name, "gear.rev.iges");
    EXPECT_EQ(w.asked_filter, "IGES 实体 (*.iges *.igs)");
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → gear.rev.step（模式: 标准，不减面）");
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 0%（已用 0分00秒）");
    EXPECT_FALSE(w.btn_convert->isEnabled());
    ASSERT_NE(w.worker(), nullptr);
    w._on_convert();  // a second click while converting does nothing
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → gear.rev.step（模式: 标准，不减面）");

    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    wait_until([] { return false; }, 600);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "转换完成");
    EXPECT_EQ(w.worker(), nullptr);
    EXPECT_TRUE(w.btn_convert->isEnabled());
    EXPECT_EQ(w.progress->value(), 100);
    EXPECT_EQ(w.progress->format(), "完成");
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    EXPECT_TRUE(w.txt_log->toPlainText().contains("输出: " + w.save_path + "（总耗时 "));
    EXPECT_GT(QFileInfo(w.save_path).size(), 0);
}

TEST_F(WindowTest, OrdinaryFailureGivesOneBoxWithTheChildsMessage) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    w.cmb_mode->setCurrentIndex(1);
    w.sld_simplify->setValue(50);
    w.save_path = QString::fromStdString(dir.file("box_out.stl"));  // refused by the child
    w._on_convert();
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → box_out.stl（模式: 精细，减面至 6 面）");
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    wait_until([] { return false; }, 800);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "转换失败");
    EXPECT_TRUE(w.boxes[0].text.startsWith("转换失败: InputError: ")) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.txt_log->toPlainText().count("❌ 转换失败: "), 1);
    EXPECT_EQ(w.progress->value(), 0);
    EXPECT_EQ(w.progress->format(), "%p%");
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    EXPECT_TRUE(w.btn_convert->isEnabled());
}

TEST_F(WindowTest, ChildThatCannotStartLeavesNoTitleTimerRunning) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    ConvertWorker::set_child_program(QString::fromStdString(dir.file("no-such-program")));
    w.save_path = QString::fromStdString(dir.file("box.step"));
    w._on_convert();
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    wait_until([] { return false; }, 1500);  // a running title timer would have ticked
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, "转换进程启动失败: FailedToStart");
}

TEST_F(WindowTest, ClosingDuringAConversionKillsTheChildQuietly) {
    ASSERT_TRUE(w.load_model(write_stl("sphere.stl", testing::unwelded(icosphere(6, 50.0)))));
    w.save_path = QString::fromStdString(dir.file("sphere.step"));
    w._on_convert();
    ConvertWorker* worker = w.worker();
    ASSERT_NE(worker, nullptr);
    std::vector<QString> failures;
    QObject::connect(worker, &ConvertWorker::failed, [&](const QString& m) { failures.push_back(m); });
    ASSERT_TRUE(wait_until([&] { return w.progress->value() > 0; }));
    w.close();
    EXPECT_EQ(w.worker(), nullptr);
    ASSERT_TRUE(wait_until([&] { return !failures.empty(); }, 10000));
    EXPECT_TRUE(failures[0].startsWith("转换进程异常退出（代码 ")) << failures[0].toStdString();
    EXPECT_TRUE(w.boxes.empty());  // the window no longer reports it
    EXPECT_FALSE(QFileInfo::exists(w.save_path));
}

TEST_F(WindowTest, AboutBoxNamesTheSiteAndTheOfflinePromise) {
    const QString text = MainWindow::about_text();
    EXPECT_TRUE(text.startsWith("Corvane v0.5.1<br>把 STL / OBJ 网格可靠转成 STEP、IGES 实体<br><br>"));
    if (*OFFICIAL_URL) EXPECT_TRUE(text.contains(QString("<a href=\"%1\">").arg(OFFICIAL_URL)));
    EXPECT_TRUE(text.endsWith("全程本地离线处理，模型数据不出本机。"));
}

TEST(WindowScreenshot, FeaturetypeLoaded) {
    const std::string mesh = testing::shared_mesh("featuretype.STL");
    if (!std::filesystem::exists(mesh)) GTEST_SKIP() << "shared meshes not available";
    ScriptedWindow w;
    w.show();
    ASSERT_TRUE(wait_until([&] { return w.isVisible() && w.viewer->isValid(); }, 10000));
    ASSERT_TRUE(w.load_model(QString::fromStdString(mesh)));
    wait_until([] { return false; }, 500);
    const QImage shot = w.grab().toImage();
    const QString path = QString::fromUtf8(CORVANE_BUILD_DIR) + "/window_featuretype.png";
    ASSERT_TRUE(shot.save(path));
    EXPECT_EQ(w.lbl_file->text(), "featuretype.STL");
    // The preview in the middle of the window shows the model, not the background.
    const QImage view = w.viewer->grabFramebuffer();
    EXPECT_NE(view.pixelColor(view.width() / 2, view.height() / 2).rgb(), view.pixelColor(2, 2).rgb());
}

}  // namespace
}  // namespace corvane
