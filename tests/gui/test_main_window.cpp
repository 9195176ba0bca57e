// The main window: its texts and figures, the slider, loading, drag and drop,
// the title, and whole conversions through a real child process.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "ui/gl_viewer.h"
#include "ui/window_text.h"
#include "worker/convert_worker.h"

#include "config/app_config.h"
#include "core/convert/tolerance_ladder.h"
#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"
#include "mesh_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

using testing::ScratchDir;
using testing::ScriptedWindow;
using testing::wait_until;

// The log as separate entries, oldest first, so back() is the newest line. Splitting an empty log
// gives one empty string, so a size of 1 can also mean that nothing was logged.
QStringList log_lines(const MainWindow& w) { return w.txt_log->toPlainText().split('\n'); }

// The preset is the smallest whole percentage that brings the count down to the limit. For 320,000
// faces 37% would leave 201,600, so 38% is chosen and leaves 198,400. Exactly 200,000 faces gives
// no preset at all, while 200,001 gives 1%. The ratio stops at 95, so ten million faces stay above
// the limit, at 500,000.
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
        // The table holds a dummy target of 0 where no ratio is expected; an empty optional must
        // not be dereferenced.
        if (c.ratio) EXPECT_EQ(simplify_target(c.faces, *c.ratio), c.target) << c.faces;
    }
    // Half of 10,001 is 5,000.5 and is cut down, not rounded up. The result has a floor of 4, the
    // face count of a tetrahedron, the smallest closed mesh.
    EXPECT_EQ(simplify_target(10001, 50), 5000);
    EXPECT_EQ(simplify_target(0, 30), 4);
}

TEST(WindowText, NumbersAndNames) {
    EXPECT_EQ(group_thousands(1234567), "1,234,567");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    // Volumes are printed with three significant digits, hence the exponent for 12345.678. The
    // extents below get six, so 25.4 stays exact and the exponent first appears in the millions.
    EXPECT_EQ(format_volume(523.6), "524");
    EXPECT_EQ(format_volume(56.789), "56.8");
    EXPECT_EQ(format_volume(12345.678), "1.23e+04");
    EXPECT_EQ(format_volume(0.5), "0.5");
    EXPECT_EQ(format_extent(100.0), "100");
    EXPECT_EQ(format_extent(25.4), "25.4");
    EXPECT_EQ(format_extent(1234567.0), "1.23457e+06");
    // Just the last suffix is replaced, in either letter case; earlier dots belong to the name, as
    // in gear.rev. A name without a suffix gets one appended.
    EXPECT_EQ(suggested_output_name("/x/y/gear.rev.stl", "iges"), "gear.rev.iges");
    EXPECT_EQ(suggested_output_name("/x/part.OBJ", "step"), "part.step");
    EXPECT_EQ(suggested_output_name("/x/noext", "step"), "noext.step");
    // The log line drops the bracketed remark of the mode label. A missing target reads as "no
    // reduction"; a present one is shown with grouped thousands.
    EXPECT_EQ(start_log_line("out.step", "精细（高精度网格）", std::nullopt), "— 开始转换 → out.step（模式: 精细，不减面）");
    EXPECT_EQ(start_log_line("out.iges", "标准（推荐）", 5000), "— 开始转换 → out.iges（模式: 标准，减面至 5,000 面）");
    EXPECT_EQ(converting_title("Corvane", 42, 5), "Corvane — 转换中 42%（已用 0分05秒）");
    EXPECT_EQ(converting_title("Corvane", 0, 120), "Corvane — 转换中 0%（已用 2分00秒）");
    // 760 seconds are 12 × 60 + 40. Seconds are padded to two digits and minutes are not, as the 5
    // second case above shows.
    EXPECT_EQ(converting_title("Corvane", 7, 760), "Corvane — 转换中 7%（已用 12分40秒）");
}

// The window's modes, formats and filters are the core's lists, in the
// window's order and words.
TEST(WindowText, ModesAndFormatsComeFromTheCore) {
    std::vector<std::string> keys;
    QStringList labels;
    for (const ModeChoice& m : mode_choices()) {
        keys.push_back(m.key.toStdString());
        labels << m.label;
        EXPECT_EQ(mode_label(m.key), m.label);
    }
    EXPECT_EQ(labels, QStringList({"标准（推荐）", "精细（高精度网格）", "粗糙（破面较多时）"}));
    // The window may order the modes as it likes, but both lists must hold the same keys. This
    // form of is_permutation is given both ends, so a mode added to one list alone fails on the
    // length.
    EXPECT_TRUE(std::is_permutation(keys.begin(), keys.end(), reconstruction_modes().begin(),
                                    reconstruction_modes().end()));
    // An unknown key comes back unchanged as its own label.
    EXPECT_EQ(mode_label("other"), "other");

    EXPECT_EQ(model_filter(), "3D 模型 (*.stl *.obj);;STL (*.stl);;OBJ (*.obj);;所有文件 (*)");
    ASSERT_EQ(format_choices().size(), 2u);
    const struct {
        const char* fmt;
        const char* label;
        const char* filter;
        const char* suffix;
    } formats[] = {{"step", "STEP (.step/.stp)", "STEP 实体 (*.step *.stp)", "step"},
                   {"iges", "IGES (.iges/.igs)", "IGES 实体 (*.iges *.igs)", "iges"},
                   {"anything", "IGES (.iges/.igs)", "IGES 实体 (*.iges *.igs)", "iges"}};
    // The last row shows the fallback: a key that matches no format gets the IGES entry, so the
    // caller receives a usable reference for it too.
    for (const auto& f : formats) {
        const FormatChoice& c = format_choice(f.fmt);
        EXPECT_EQ(c.label, f.label) << f.fmt;
        EXPECT_EQ(c.filter, f.filter) << f.fmt;
        EXPECT_EQ(c.suffix, f.suffix) << f.fmt;
    }
}

// Two parts are peeled off a message: the general failure prefix, then one error kind name with
// its colon. The colon inside "输出格式不支持: stl" must survive, so stripping stops after the kind.
// Messages without the prefix pass unchanged, and a bare prefix is kept, so that the box still has
// something to say.
TEST(WindowText, FailureTextSuffixAndRefusals) {
    const struct {
        const char* message;
        const char* shown;
    } failures[] = {
        {"转换失败: InputError: 输出格式不支持: stl（支持 .step/.stp/.iges/.igs）", "输出格式不支持: stl（支持 .step/.stp/.iges/.igs）"},
        {"转换失败: Standard_ConstructionError: gp_Dir() - input vector has zero norm",
         "gp_Dir() - input vector has zero norm"},
        {"转换失败: MemoryError: 内存不足", "内存不足"},
        {"转换失败: 未知错误", "未知错误"},
        {"转换进程异常退出（代码 2）", "转换进程异常退出（代码 2）"},
        {"转换失败: ", "转换失败: "},
    };
    for (const auto& f : failures) EXPECT_EQ(failure_text(f.message), QString(f.shown)) << f.message;

    const struct {
        const char* chosen;
        const char* fmt;
        const char* path;
    } suffixes[] = {
        {"/d/part", "step", "/d/part.step"},   {"/d/part", "iges", "/d/part.iges"},
        {"/d/part.STP", "iges", "/d/part.STP"}, {"/d/part.igs", "step", "/d/part.igs"},
        {"/d/part.stl", "step", "/d/part.stl"}, {"/d.x/part", "step", "/d.x/part.step"},
    };
    // A suffix is added when the file name itself has none; the dot in the folder /d.x does not
    // count. An existing suffix wins over the selected format, even .stl, which is then left for
    // output_refusal to reject.
    for (const auto& c : suffixes) EXPECT_EQ(with_export_suffix(c.chosen, c.fmt), QString(c.path)) << c.chosen;

    ScratchDir dir;
    const QString model = QString::fromStdString(dir.write("m.stl", "x"));
    // An empty result means the path is accepted; otherwise the text is the reason shown to the
    // user.
    EXPECT_EQ(output_refusal(QString::fromStdString(dir.file("a.stl")), model),
              "输出格式不支持: stl（支持 .step/.stp/.iges/.igs）");
    // The extension alone is not enough: a folder named like a STEP file has to be turned down as
    // well.
    std::filesystem::create_directory(dir.file("folder.step"));
    EXPECT_FALSE(output_refusal(QString::fromStdString(dir.file("folder.step")), model).isEmpty());
    EXPECT_EQ(output_refusal(QString::fromStdString(dir.file("a.step")), model), "");
    // The extension is compared without regard to case. The folder sub is not created here, and
    // its absence is no ground for refusal.
    EXPECT_EQ(output_refusal(QString::fromStdString(dir.file("sub/a.IGS")), model), "");
}

TEST(WindowText, ReportLinesGroupedWithDiametersAndFlatRemark) {
    // Equal lines are counted wherever they stand, not just when adjacent, and keep the place of
    // their first appearance: "a" occurs first and last, and becomes one line ×2 at the top. A
    // line that occurs once gets no count.
    EXPECT_EQ(group_repeated_lines({"a", "移除 36 个旧柱壁面，重建为真圆柱面", "b", "移除 36 个旧柱壁面，重建为真圆柱面",
                                    "移除 36 个旧柱壁面，重建为真圆柱面", "a"}),
              QStringList({"a ×2", "移除 36 个旧柱壁面，重建为真圆柱面 ×3", "b"}));
    EXPECT_EQ(group_repeated_lines({}), QStringList());

    // The sample mixes the layouts the reader has to accept: spaces around the tokens, a label, an
    // entity broken over two lines, several entities on one line, and an exponent. The PLANE must
    // not be counted.
    const QByteArray step = "#1=CYLINDRICAL_SURFACE('',#2,6.);\n#5 = CYLINDRICAL_SURFACE ( 'hole' , #6 ,\n 3.175 ) ;\n"
                            "#7=CYLINDRICAL_SURFACE('',#8,6.0000001);#9=PLANE('',#10);#11=CYLINDRICAL_SURFACE('',#12,2.5E-01);";
    const std::vector<double> radii = step_cylinder_radii(step);
    ASSERT_EQ(radii.size(), 4u);
    EXPECT_DOUBLE_EQ(radii[1], 3.175);
    // Four radii give three diameters. Radii 6 and 6.0000001 both print as 12.00 and are merged,
    // and the list is sorted by size, not by file order: 2 × 0.25, 2 × 3.175, 2 × 6.
    EXPECT_EQ(diameters_line(radii, "mm"), "重建圆柱直径（mm）: Ø0.50、Ø6.35、Ø12.00");
    EXPECT_EQ(diameters_line({}, "in"), "");

    // IGES: fixed columns, parameters possibly over two lines, D exponents.
    const auto p_line = [](const std::string& data, int pointer, int seq) {
        // 64 data columns, a space, a 7 digit pointer, the letter P and a 7 digit sequence number
        // make 80 characters; the 81st byte is the terminating zero.
        char buf[81];
        std::snprintf(buf, sizeof buf, "%-64s %7dP%7d", data.c_str(), pointer, seq);
        return std::string(buf) + "\r\n";
    };
    // Entity type 192 is the cylindrical surface, with its radius as the third parameter after the
    // type. Two physical lines share pointer 15 and together form one entity. Types 110 and 120
    // are there to be skipped, although they also carry numbers in the same positions.
    const std::string iges = p_line("110,0.,0.,0.,1.,0.,0.;", 1, 1) + p_line("192,5,7,6.35,9;", 3, 2) +
                             p_line("192,11,13,", 15, 3) + p_line("1.5875D0,17;", 15, 4) +
                             p_line("120,1,2,0.,6.283185307;", 19, 5) + "S      1G      1D      1P      5\r\n";
    const std::vector<double> iges_radii = iges_cylinder_radii(QByteArray::fromStdString(iges));
    ASSERT_EQ(iges_radii.size(), 2u);
    // Radii come in file order: 6.35 from the single line, then 1.5875D0 from the split entity,
    // where D stands for the exponent letter E.
    EXPECT_DOUBLE_EQ(iges_radii[0], 6.35);
    EXPECT_DOUBLE_EQ(iges_radii[1], 1.5875);

    // The arguments are result faces, true cylinder faces and mesh triangles. The remark appears
    // when a large result is still made of flat pieces, as in the last case, where 1,280 triangles
    // became 1,280 faces and no cylinder was found.
    EXPECT_EQ(flat_facets_remark(6, 0, 12), "");       // a box: few faces
    EXPECT_EQ(flat_facets_remark(240, 18, 3476), "");  // planar regions merged, cylinders rebuilt
    EXPECT_TRUE(flat_facets_remark(1280, 0, 1280).startsWith("ℹ️ 结果多为平面小面片（1,280 个面，其中真圆柱面 0 个；网格 1,280 个三角面）"));
}

// Gives a test a scripted window and a scratch folder, with the real executable as the conversion
// child. A test loads a mesh written by write_stl, sets save_path, calls _on_convert and then runs
// the event loop until a box is recorded.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() { testing::reset_window_settings(); }
    // The child program is a static setting shared by the whole process, which is why TearDown has
    // to put it back; a test may also replace it in its body.
    void SetUp() override { ConvertWorker::set_child_program(QString::fromUtf8(CORVANE_EXE)); }
    void TearDown() override {
        ConvertWorker::set_child_program({});
        testing::reset_window_settings();
    }

    // Writes the mesh into the scratch folder and returns the path in the form the window takes.
    // Exports that start beside the model therefore land in the same folder.
    QString write_stl(const std::string& name, const Mesh& m) {
        export_stl(m, dir.file(name));
        return QString::fromStdString(dir.file(name));
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // goes first and the folder object outlives it.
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
    // 10 × 20 × 30 is 6000, which three significant digits print as 6e+03.
    EXPECT_EQ(w.lbl_volume->text(), "6e+03 mm³");
    EXPECT_EQ(w.lbl_size->text(), "10 × 20 × 30");
    EXPECT_EQ(w.lbl_size_caption->text(), "尺寸 mm:");
    EXPECT_TRUE(w.btn_convert->isEnabled());
    // The labels count welded points, but the window keeps the mesh as read: 12 triangles with 3
    // corners of their own make 36.
    EXPECT_EQ(w.mesh()->vertex_count(), 36u);  // kept as imported
    EXPECT_EQ(log_lines(w).back(), "已打开 box.stl：12 面 / 8 点，水密");

    // A failed import must return false, report once and leave both the labels and the held mesh
    // alone, so the user can go on with the earlier model.
    EXPECT_FALSE(w.load_model(QString::fromStdString(dir.file("missing.stl"))));
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "打开失败");
    EXPECT_TRUE(w.boxes[0].text.startsWith("无法读取模型:\n")) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.lbl_file->text(), "box.stl");
    EXPECT_EQ(w.mesh()->face_count(), 12u);

    // Without one triangle its three edges border a single face, hence 3 boundary edges. The 8
    // corners are still used by the other 11 faces. Such a model still loads; the volume is
    // replaced by a text, since an open surface encloses none.
    Mesh open = testing::box_mesh();
    open.faces.pop_back();
    ASSERT_TRUE(w.load_model(write_stl("open.stl", open)));
    EXPECT_EQ(w.lbl_watertight->text(), "⚠️ 不封闭（3 边界边）");
    EXPECT_EQ(w.lbl_volume->text(), "—（不封闭无法计算）");
    EXPECT_EQ(log_lines(w).back(), "已打开 open.stl：11 面 / 8 点，不封闭（转换时将尝试自动修复）");
}

TEST_F(WindowTest, SliderLabelBeforeAndAfterLoadingAndPreset) {
    // With no model loaded the count is 0, and the label shows the floor of four faces from
    // simplify_target.
    w.sld_simplify->setValue(30);
    EXPECT_EQ(w.lbl_simplify->text(), "减面 30% → 约 4 面");
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    EXPECT_EQ(w.sld_simplify->value(), 0);  // a small model is preset to no reduction
    EXPECT_EQ(w.lbl_simplify->text(), "不减面");
    // From here the count is that of the loaded box: half of 12 is 6.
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
    // A count exactly at the limit clears the earlier 20% preset back to 0 and writes nothing, so
    // the number of log lines must stay the same.
    const int lines = log_lines(w).size();
    w._auto_preset_simplify(200000);
    EXPECT_EQ(w.sld_simplify->value(), 0);
    EXPECT_EQ(log_lines(w).size(), lines);
}

// The tick is called directly with a start time moved into the past, so minutes of running time
// can be checked without waiting. The percentage is read from the progress bar.
TEST_F(WindowTest, TitleTickShowsValueAndElapsedTime) {
    w.progress->setValue(37);
    w._conv_started = QDateTime::currentDateTime().addSecs(-5);
    w._title_tick();
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 37%（已用 0分05秒）");
    w._conv_started = QDateTime::currentDateTime().addSecs(-120);
    w._title_tick();
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 37%（已用 2分00秒）");
}

// Sends a made-up drag straight to the window and reports whether it was accepted. sendEvent
// delivers before it returns, so the flag can be read at once and the local mime data lives long
// enough for the event that points to it.
bool drag_accepted(MainWindow& w, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

TEST_F(WindowTest, DragAcceptsLocalModelsAndDropLoadsFirstLocalFile) {
    // The suffix is matched without regard to case. A remote address is refused even though it
    // ends in .stl, because the file has to be on this machine.
    EXPECT_TRUE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/MODEL.STL")}));
    EXPECT_TRUE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/part.obj")}));
    EXPECT_FALSE(drag_accepted(w, {QUrl::fromLocalFile("/tmp/part.ply")}));
    EXPECT_FALSE(drag_accepted(w, {QUrl("https://example.com/part.stl")}));
    EXPECT_FALSE(drag_accepted(w, {}));

    const QString box = write_stl("box.stl", testing::box_mesh());
    const QString other = write_stl("other.stl", testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    QMimeData data;
    // The remote address comes first and must be passed over; of the two local files the earlier
    // one is loaded and the other ignored.
    data.setUrls({QUrl("https://example.com/x.stl"), QUrl::fromLocalFile(box), QUrl::fromLocalFile(other)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.lbl_file->text(), "box.stl");
}

TEST_F(WindowTest, ConversionFromTheWindowLogsAndReportsOnce) {
    ASSERT_TRUE(w.load_model(write_stl("gear.rev.stl", testing::box_mesh())));
    w.cmb_fmt->setCurrentIndex(1);  // IGES: only the suggested name and filter change
    // The answer ends in .step although IGES is selected. The name typed by the user is kept as it
    // is, which the log line and last_output confirm below.
    w.save_path = QString::fromStdString(dir.file("gear.rev.step"));
    w._on_convert();
    // The dialog starts beside the model with the suggested name.
    EXPECT_EQ(w.asked_path, QString::fromStdString(dir.file("gear.rev.iges")));
    EXPECT_EQ(w.asked_filter, "IGES 实体 (*.iges *.igs)");
    EXPECT_EQ(w.asked_suffix, "iges");
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → gear.rev.step（模式: 标准，不减面）");
    // The title changes inside _on_convert, before the first timer tick, so no event loop has to
    // run for this check.
    EXPECT_EQ(w.windowTitle(), "Corvane — 转换中 0%（已用 0分00秒）");
    EXPECT_FALSE(w.btn_convert->isEnabled());
    ASSERT_NE(w.worker(), nullptr);
    w._on_convert();  // a second click while converting does nothing
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → gear.rev.step（模式: 标准，不减面）");

    // The result arrives through the event loop, so the test must keep it running; a plain sleep
    // would block the window along with the test.
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    // A condition that stays false simply runs the loop for the given time. That gives a second,
    // unwanted report the chance to arrive before the boxes are counted.
    wait_until([] { return false; }, 600);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "转换完成");
    EXPECT_EQ(w.worker(), nullptr);
    EXPECT_TRUE(w.btn_convert->isEnabled());
    EXPECT_EQ(w.progress->value(), 100);
    EXPECT_EQ(w.progress->format(), "完成");
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    // The elapsed time differs from run to run, so the line is compared up to the point where the
    // time begins.
    EXPECT_TRUE(w.txt_log->toPlainText().contains("输出: " + w.save_path + "（总耗时 "));
    EXPECT_GT(QFileInfo(w.save_path).size(), 0);
    EXPECT_EQ(w.last_output(), w.save_path);
    EXPECT_TRUE(w.btn_open_folder->isEnabled());
    EXPECT_FALSE(w.btn_cancel->isEnabled());
}

// The refusal happens inside _on_convert itself: the box is there without the event loop having
// run, no worker exists, and the log has no start line. The failure is still logged once.
TEST_F(WindowTest, RefusedOutputIsReportedBeforeAnyChildStarts) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    w.save_path = QString::fromStdString(dir.file("box_out.stl"));
    w._on_convert();
    EXPECT_EQ(w.worker(), nullptr);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "转换失败");
    EXPECT_EQ(w.boxes[0].text, "输出格式不支持: stl（支持 .step/.stp/.iges/.igs）");
    EXPECT_EQ(w.txt_log->toPlainText().count("转换失败"), 1);
    EXPECT_FALSE(w.txt_log->toPlainText().contains("开始转换"));
    EXPECT_TRUE(w.btn_convert->isEnabled());
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
}

TEST_F(WindowTest, ChildsFailureShowsOnceWithoutItsKindName) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    w.cmb_mode->setCurrentIndex(1);
    // Half of the 12 faces gives the 6 named in the start line below.
    w.sld_simplify->setValue(50);
    // The model turns into a file without triangles after it was opened.
    dir.write("box.stl", "solid x\nendsolid x\n");
    // The child reads the model from disk again instead of receiving the mesh held by the window.
    // That is why overwriting box.stl after loading makes the conversion fail while the labels
    // still describe a good box.
    w.save_path = QString::fromStdString(dir.file("box_out.step"));
    w._on_convert();
    EXPECT_EQ(log_lines(w).back(), "— 开始转换 → box_out.step（模式: 精细，减面至 6 面）");
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    wait_until([] { return false; }, 800);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].title, "转换失败");
    EXPECT_TRUE(w.boxes[0].text.startsWith("文件中没有可用的三角网格")) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.txt_log->toPlainText().count("转换失败"), 1);
    EXPECT_FALSE(w.txt_log->toPlainText().contains("InputError"));
    EXPECT_EQ(w.progress->value(), 0);
    // %p% is Qt's own percentage placeholder. The step text written during the run has to give way
    // to it, or an idle bar would keep showing the last step.
    EXPECT_EQ(w.progress->format(), "%p%");
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    EXPECT_TRUE(w.btn_convert->isEnabled());
}

// Both formats run through one window, since the second round depends on the first: the folder of
// the finished IGES export is where the STEP dialog must start.
TEST_F(WindowTest, SaveNameWithoutExtensionGetsTheFormatsOne) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    std::filesystem::create_directory(dir.file("exports"));
    const QString exports = QString::fromStdString(dir.file("exports"));
    for (const char* fmt : {"iges", "step"}) {
        w.cmb_fmt->setCurrentIndex(w.cmb_fmt->findData(fmt));
        // Boxes from the previous round must go, or the wait below would end at once on the old
        // result.
        w.boxes.clear();
        w.save_path = exports + "/named_" + fmt;
        w._on_convert();
        // The first dialog starts beside the model, the next where the last export went.
        EXPECT_EQ(QFileInfo(w.asked_path).absolutePath(),
                  std::string(fmt) == "iges" ? QString::fromStdString(dir.path().string()) : exports);
        ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); })) << fmt;
        ASSERT_EQ(w.boxes[0].title, "转换完成") << w.boxes[0].text.toStdString();
        // With "iges" the answer is named_iges and the file written is named_iges.iges. The name
        // without its suffix must not exist as a file of its own.
        const QString written = w.save_path + "." + fmt;
        EXPECT_EQ(w.last_output(), written);
        EXPECT_GT(QFileInfo(written).size(), 0) << fmt;
        EXPECT_FALSE(QFileInfo::exists(w.save_path)) << fmt;
    }
}

TEST_F(WindowTest, UnitIsShownRememberedAndDeclaredInTheStepFile) {
    // 5 x 2.5 x 1.375 on a thousandth grid: reads like an inch part.
    const QString model = write_stl("block.stl", testing::box_mesh(Vec3(0, 0, 0), Vec3(5, 2.5, 1.375)));
    ASSERT_TRUE(w.load_model(model));
    EXPECT_TRUE(log_lines(w).join('\n').contains("可能是以英寸建模的零件")) << w.txt_log->toPlainText().toStdString();
    // For inches nothing is listed as absent, because STEP defines a converted unit on the basis
    // of an SI one. For millimetres a converted unit must not appear.
    const struct {
        const char* unit;
        const char* declared;
        const char* absent;
    } cases[] = {
        {"in", "CONVERSION_BASED_UNIT('INCH'", nullptr},
        {"mm", "SI_UNIT(.MILLI.,.METRE.)", "CONVERSION_BASED_UNIT"},
    };
    for (const auto& c : cases) {
        w.cmb_unit->setCurrentIndex(w.cmb_unit->findData(c.unit));
        EXPECT_EQ(w.lbl_size_caption->text(), QString("尺寸 %1:").arg(c.unit));
        // 5 × 2.5 × 1.375 is 17.1875, shown as 17.2 under both units. Changing the unit relabels
        // the figures and does not scale them.
        EXPECT_EQ(w.lbl_volume->text(), "17.2 " + QString(c.unit) + "³");
        EXPECT_EQ(w.lbl_size->text(), "5 × 2.5 × 1.375");
        w.boxes.clear();
        w.save_path = QString::fromStdString(dir.file(std::string("block_") + c.unit + ".step"));
        w._on_convert();
        ASSERT_NE(w.worker(), nullptr);
        EXPECT_TRUE(w.worker()->command().join(' ').contains(QString("--unit %1").arg(c.unit)));
        ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); })) << c.unit;
        ASSERT_EQ(w.boxes[0].title, "转换完成");
        const std::string step = testing::read_file(w.save_path.toStdString());
        EXPECT_NE(step.find(c.declared), std::string::npos) << c.unit;
        if (c.absent) EXPECT_EQ(step.find(c.absent), std::string::npos) << c.unit;
    }
    // No hint once the unit says inches.
    w.cmb_unit->setCurrentIndex(w.cmb_unit->findData("in"));
    // The hint was logged by the first load, so the test compares the count before and after
    // instead of expecting no hint in the log.
    const int before = w.txt_log->toPlainText().count("可能是以英寸建模的零件");
    ASSERT_TRUE(w.load_model(model));
    EXPECT_EQ(w.txt_log->toPlainText().count("可能是以英寸建模的零件"), before);
    ScriptedWindow again;
    // A second window picks up the unit while the first is still open, so the choice is stored
    // when it is made and not on closing.
    EXPECT_EQ(again.cmb_unit->currentData().toString(), "in");
}

// A model whose conversion takes a few seconds: long enough to act during it.
QString slow_model(const ScratchDir& dir) {
    const std::string path = dir.file("sphere.stl");
    // The sphere is written once per scratch folder; later calls return the same path. Its
    // triangles are stored unwelded, as in an STL file.
    if (!std::filesystem::exists(path)) export_stl(testing::unwelded(icosphere(6, 50.0)), path);
    return QString::fromStdString(path);
}

TEST_F(WindowTest, CancelKeepsTheEarlierFileAndResetsTheWindow) {
    ASSERT_TRUE(w.load_model(slow_model(dir)));
    const std::string target = dir.file("sphere.step");
    // Stands in the place of the output, so the test can tell whether a cancelled run touched an
    // existing file.
    dir.write("sphere.step", "EARLIER FILE");
    w.save_path = QString::fromStdString(target);
    w._on_convert();
    ConvertWorker* worker = w.worker();
    ASSERT_NE(worker, nullptr);
    // Both paths are copied out now, because the worker is gone after the cancel and could not be
    // asked for them.
    const QString progress_file = worker->progress_file();
    const QString report_file = worker->report_file();
    EXPECT_TRUE(w.btn_cancel->isEnabled());
    EXPECT_FALSE(w.act_open->isEnabled());
    EXPECT_FALSE(w.load_model(slow_model(dir)));  // no other model while converting
    // A bar above 0 shows that the child is running and reporting. Cancelling earlier could pass
    // without any child having worked.
    ASSERT_TRUE(wait_until([&] { return w.progress->value() > 0; }));

    w.btn_cancel->click();
    // The cancel takes effect within the click: the worker is dropped and the controls are back
    // before the event loop runs again.
    EXPECT_EQ(w.worker(), nullptr);
    EXPECT_EQ(log_lines(w).at(log_lines(w).size() - 2), "已取消");
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    EXPECT_EQ(w.progress->value(), 0);
    EXPECT_EQ(w.progress->format(), "%p%");
    EXPECT_TRUE(w.btn_convert->isEnabled());
    EXPECT_FALSE(w.btn_cancel->isEnabled());
    EXPECT_TRUE(w.act_open->isEnabled());
    wait_until([] { return false; }, 1500);  // the freed worker's child is gone; nothing more arrives
    EXPECT_TRUE(w.boxes.empty());
    EXPECT_EQ(testing::read_file(target), "EARLIER FILE");
    EXPECT_FALSE(QFileInfo::exists(progress_file));
    EXPECT_FALSE(QFileInfo::exists(report_file));
    // Hidden files are listed too, so a partly written output under a dotted name would also be
    // noticed. The default order is by name, which puts .step before .stl.
    const auto leftovers = QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList({"sphere.step", "sphere.stl"}));
}

TEST_F(WindowTest, ClosingDuringAConversionAsksFirst) {
    ASSERT_TRUE(w.load_model(slow_model(dir)));
    w.save_path = QString::fromStdString(dir.file("sphere.step"));
    w.show();
    w._on_convert();
    ASSERT_NE(w.worker(), nullptr);
    // With "no" as the answer, close() must return false and leave the conversion running and the
    // window visible. With "yes" the same call ends the worker and closes.
    w.confirm = false;
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.confirmations, 1);
    EXPECT_NE(w.worker(), nullptr);
    EXPECT_TRUE(w.isVisible());
    w.confirm = true;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.confirmations, 2);
    EXPECT_EQ(w.worker(), nullptr);
    wait_until([] { return false; }, 800);
    EXPECT_TRUE(w.boxes.empty());  // the killed child is not reported
    EXPECT_FALSE(QFileInfo::exists(w.save_path));
    // After the conversion, closing asks nothing.
    ScriptedWindow idle;
    idle.show();
    EXPECT_TRUE(idle.close());
    EXPECT_EQ(idle.confirmations, 0);
}

TEST_F(WindowTest, BarNeverMovesBackwardsOnWhatItReceives) {
    // Values are fed in directly, without a child. Lower ones are held at the highest seen, so 13
    // after 88 still shows 88, and 120 is cut to 100. The text follows the latest message all the
    // same: the fourth call reads "88% step 3".
    const int sent[] = {2, 8, 88, 13, 44, 43, 97, 90, 120, 100};
    const int shown[] = {2, 8, 88, 88, 88, 88, 97, 97, 100, 100};
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        w._on_progress(sent[i], QString("step %1").arg(i));
        EXPECT_EQ(w.progress->value(), shown[i]) << i;
        EXPECT_EQ(w.progress->format(), QString("%1% step %2").arg(shown[i]).arg(i));
    }
}

TEST_F(WindowTest, RecentFilesAndSettingsSurviveARestart) {
    std::vector<QString> models;
    // Six models for a list that keeps five: the oldest, m0, has to drop out.
    for (int i = 0; i < 6; ++i)
        models.push_back(write_stl("m" + std::to_string(i) + ".stl", testing::box_mesh(Vec3(0, 0, 0), Vec3(1 + i, 2, 3))));
    {
        // The inner scope destroys the first window before the second is built, which plays the
        // part of a restart; what the second one knows comes from the settings store.
        ScriptedWindow first;
        first.cmb_mode->setCurrentIndex(first.cmb_mode->findData("fine"));
        first.cmb_fmt->setCurrentIndex(first.cmb_fmt->findData("iges"));
        first.cmb_unit->setCurrentIndex(first.cmb_unit->findData("ft"));
        first.chk_features->setChecked(false);
        for (const QString& m : models) ASSERT_TRUE(first.load_model(m));
        ASSERT_TRUE(first.load_model(models[2]));  // opened again: back to the top
    }
    ScriptedWindow second;
    EXPECT_EQ(second.cmb_mode->currentData().toString(), "fine");
    EXPECT_EQ(second.cmb_fmt->currentData().toString(), "iges");
    EXPECT_EQ(second.cmb_unit->currentData().toString(), "ft");
    EXPECT_FALSE(second.chk_features->isChecked());
    EXPECT_EQ(second.lbl_size_caption->text(), "尺寸 ft:");
    const QStringList recent = second.recent_files();
    // After six loads the list is m5, m4, m3, m2, m1. Opening m2 again moves it to the top instead
    // of adding a duplicate.
    EXPECT_EQ(recent, QStringList({models[2], models[5], models[4], models[3], models[1]}));
    const QList<QAction*> entries = second.menu_recent->actions();
    ASSERT_EQ(entries.size(), 5);
    // The menu follows the order of the list, so entry 1 is m5. The ending alone is compared, as
    // the entry text may hold more than the file name.
    EXPECT_TRUE(entries[1]->text().endsWith("m5.stl"));
    entries[1]->trigger();
    EXPECT_EQ(second.lbl_file->text(), "m5.stl");
    // A recent file that has gone is named in a message and leaves the list.
    std::filesystem::remove(models[1].toStdString());
    entries[4]->trigger();
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_EQ(second.boxes[0].title, "打开失败");
    // Opening m5 moved it to the top, ahead of m2, and the failed m1 was removed. The others keep
    // their order.
    EXPECT_EQ(second.recent_files(), QStringList({models[5], models[2], models[4], models[3]}));
    // The open dialog starts in the folder of the last model opened.
    second._on_open();
    EXPECT_EQ(second.asked_open_dir, QString::fromStdString(dir.path().string()));
}

TEST_F(WindowTest, ChildThatCannotStartLeavesNoTitleTimerRunning) {
    ASSERT_TRUE(w.load_model(write_stl("box.stl", testing::box_mesh())));
    // Replaces the program set by SetUp with a path where nothing exists, so the process fails to
    // start instead of failing during its work. TearDown resets it.
    ConvertWorker::set_child_program(QString::fromStdString(dir.file("no-such-program")));
    w.save_path = QString::fromStdString(dir.file("box.step"));
    w._on_convert();
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }));
    wait_until([] { return false; }, 1500);  // a running title timer would have ticked
    EXPECT_EQ(w.windowTitle(), MainWindow::normal_title());
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, "转换进程启动失败: FailedToStart");
}

TEST_F(WindowTest, AboutBoxNamesTheSiteAndTheOfflinePromise) {
    const QString text = MainWindow::about_text();
    EXPECT_TRUE(text.startsWith("Corvane v0.5.1<br>把 STL / OBJ 网格可靠转成 STEP、IGES 实体<br><br>"));
    // The link is checked only when the build has an address; the test looks at the first
    // character, which is the terminating zero for an empty string.
    if (*OFFICIAL_URL) EXPECT_TRUE(text.contains(QString("<a href=\"%1\">").arg(OFFICIAL_URL)));
    EXPECT_TRUE(text.contains("全程本地离线处理，模型数据不出本机。<br><br>使用的开源库："));
    // Versions are matched up to the major number and its dot, so a minor update of a library does
    // not break the test.
    for (const char* part : {"Open CASCADE Technology 7.", "LGPL-2.1", "Qt 6.", "LGPL-3.0", "Eigen 3.", "MPL-2.0",
                             "nlohmann/json 3.", "MIT", "CGAL", "GPL-3.0-or-later", "BSL-1.0", "BSD-2-Clause"})
        EXPECT_TRUE(text.contains(part)) << part;
}

// Pictures of the window for a person to look at (build/window_*.png): after
// converting the inch sample part, and during a conversion.
TEST(WindowScreenshot, FeaturetypeInInchesAndMidConversion) {
    const std::string mesh = testing::shared_mesh("featuretype.STL");
    // The sample part is optional, so its absence skips the test and does not fail it.
    if (!std::filesystem::exists(mesh)) GTEST_SKIP() << "shared meshes not available";
    testing::reset_window_settings();
    // This test has no fixture, so it sets the child program and clears the settings itself, and
    // undoes both in its last lines.
    ConvertWorker::set_child_program(QString::fromUtf8(CORVANE_EXE));
    ScratchDir dir;
    ScriptedWindow w;
    w.show();
    // The OpenGL view becomes valid after the window has been shown and its context created, which
    // needs a running event loop. Grabbing the preview before that would give no picture to
    // compare.
    ASSERT_TRUE(wait_until([&] { return w.isVisible() && w.viewer->isValid(); }, 10000));
    ASSERT_TRUE(w.load_model(QString::fromStdString(mesh)));
    EXPECT_TRUE(w.txt_log->toPlainText().contains("可能是以英寸建模的零件"));
    w.cmb_unit->setCurrentIndex(w.cmb_unit->findData("in"));
    w.save_path = QString::fromStdString(dir.file("featuretype.step"));
    w._on_convert();
    // This part gets two minutes instead of the default one.
    ASSERT_TRUE(wait_until([&] { return !w.boxes.empty(); }, 120000));
    ASSERT_EQ(w.boxes[0].title, "转换完成") << w.boxes[0].text.toStdString();
    EXPECT_TRUE(w.boxes[0].text.contains("重建圆柱直径（in）: Ø")) << w.boxes[0].text.toStdString();
    EXPECT_TRUE(w.boxes[0].text.contains("Ø0.44")) << w.boxes[0].text.toStdString();  // 7/16 in counterbores
    wait_until([] { return false; }, 500);
    const QString dir_out = QString::fromUtf8(CORVANE_BUILD_DIR);
    ASSERT_TRUE(w.grab().toImage().save(dir_out + "/window_featuretype_in.png"));
    // The preview in the middle of the window shows the model, not the background.
    const QImage view = w.viewer->grabFramebuffer();
    // The centre pixel is compared with one three pixels in from the top right corner, where the
    // background shows. Equal colours would mean that the model was not drawn.
    EXPECT_NE(view.pixelColor(view.width() / 2, view.height() / 2).rgb(), view.pixelColor(view.width() - 3, 3).rgb());

    ASSERT_TRUE(w.load_model(slow_model(dir)));
    w.save_path = QString::fromStdString(dir.file("sphere.step"));
    w._on_convert();
    // Waiting for 10% puts a visibly moving bar into the picture; the pause after it lets the
    // title timer fire at least once.
    ASSERT_TRUE(wait_until([&] { return w.progress->value() >= 10; }));
    wait_until([] { return false; }, 1200);  // a title tick
    ASSERT_TRUE(w.grab().toImage().save(dir_out + "/window_converting.png"));
    EXPECT_TRUE(w.btn_cancel->isEnabled());
    // The picture is all that was needed, so the conversion is cancelled here instead of being
    // left running while the test cleans up.
    w.btn_cancel->click();
    ConvertWorker::set_child_program({});
    testing::reset_window_settings();
}

}  // namespace
}  // namespace corvane
