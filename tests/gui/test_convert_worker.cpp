// The conversion worker: its command line, its line parsing, and whole runs
// of the real executable as its child.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "worker/convert_worker.h"

#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <QFile>
#include <QFileInfo>

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace corvane {
namespace {

using testing::ScratchDir;
using testing::wait_until;

// Checks ConvertWorker at three levels: the argument list it builds for its child, the parsing of
// single progress lines, and whole runs with a real child process. The runs share one path:
// set_child_program picks the program, a Recorder is attached before start() so that no signal is
// missed, and wait_until turns the event loop until an outcome has arrived. The recorded signals
// are then compared with the progress file, the expected messages or the output on disk. Signals
// and order of calls matter here, so a run that ends correctly but reports twice still fails.
TEST(ConvertWorkerCommand, OptionsInOrderWithOptionalTail) {
    const QString own = ConvertWorker::child_program();
    // The report path follows from the progress path: the .txt ending gives way to .report.json.
    // The last pair shows that the unit is mm when the caller passes none.
    const QStringList base{own,         "--convert", "a.stl",       "-o",
                           "b.step",    "--mode",    "standard",    "--progress-file",
                           "p/corvane_progress_1f.txt", "--json", "p/corvane_progress_1f.report.json",
                           "--unit", "mm"};
    const struct {
        std::optional<int> faces;
        bool features;
        QStringList tail;
    } cases[] = {
        {std::nullopt, true, {}},
        {0, true, {}},
        {800, true, {"--simplify-faces", "800"}},
        {800, false, {"--simplify-faces", "800", "--no-features"}},
        {std::nullopt, false, {"--no-features"}},
    };
    // A face count of 0 must give the same command as no count at all, so neither adds
    // --simplify-faces. With 800 and features off the tail is "--simplify-faces 800
    // --no-features", in that order, because the lists are compared element by element.
    for (const auto& c : cases) {
        const QStringList cmd = ConvertWorker::_child_command("a.stl", "b.step", "standard", c.faces, c.features,
                                                              "p/corvane_progress_1f.txt");
        EXPECT_EQ(cmd, base + c.tail) << cmd.join(' ').toStdString();
    }
    QStringList inches = base;
    // Works only while the unit's value is the last element of base; an option added after it
    // would be overwritten instead.
    inches.last() = "in";
    EXPECT_EQ(ConvertWorker::_child_command("a.stl", "b.step", "standard", std::nullopt, true,
                                            "p/corvane_progress_1f.txt", "in"),
              inches);
}

TEST(ConvertWorkerCommand, TemporaryFilesAreCreatedEmptyAndNamedByAddress) {
    ConvertWorker w("a.stl", "b.step", "standard", std::nullopt);
    // Base 16 without a 0x prefix, taken from the object's own address, so two workers alive at
    // once in a process get different file names.
    const QString hex = QString::number(reinterpret_cast<quintptr>(&w), 16);
    EXPECT_EQ(QFileInfo(w.progress_file()).fileName(), "corvane_progress_" + hex + ".txt");
    EXPECT_EQ(QFileInfo(w.report_file()).fileName(), "corvane_progress_" + hex + ".report.json");
    EXPECT_TRUE(QFileInfo(w.progress_file()).exists());
    EXPECT_EQ(QFileInfo(w.report_file()).size(), 0);
    // The worker is never started here. With no program set, the child is the running executable
    // itself, in this case the test binary.
    EXPECT_EQ(w.command().front(), QCoreApplication::applicationFilePath());
}

TEST(ConvertWorkerLines, ProgressLinesParsedOthersIgnored) {
    // An empty pct marks a line that must be refused, and its msg is then not looked at. The
    // number ends at the first "%]", so "[ 7%] a %] b" gives 7 and "a %] b"; a negative number
    // such as -3 comes through unclamped.
    const struct {
        const char* line;
        std::optional<int> pct;
        const char* msg;
    } cases[] = {
        {"[ 12%] 构建 B-Rep 面…", 12, "构建 B-Rep 面…"},
        {"[100%] 完成", 100, "完成"},
        {"[  5%]", 5, ""},
        {"[-3%] x", -3, "x"},
        {"[ 7%] a %] b", 7, "a %] b"},
        {"[abc%] x", std::nullopt, ""},
        {"[ 50% done", std::nullopt, ""},
        {"输出文件: x.step  (总耗时 1.0s)", std::nullopt, ""},
        {"ERROR", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ConvertWorker::parse_progress_line(QString::fromUtf8(c.line));
        // Stops the test on a mismatch, so the dereference of c.pct below is reached only when
        // both sides hold a value.
        ASSERT_EQ(parsed.has_value(), c.pct.has_value()) << c.line;
        if (!parsed) continue;
        EXPECT_EQ(parsed->pct, *c.pct) << c.line;
        EXPECT_EQ(parsed->msg, QString::fromUtf8(c.msg)) << c.line;
    }
}

// Everything one worker sent, in order.
struct Recorder {
    std::vector<std::pair<int, QString>> progress;
    std::vector<QString> failures;
    std::optional<QVariantMap> report;
    std::vector<QString> order;  // "progress", "finished_ok", "failed"

    // The progress file as it was at the latest progress notification (the
    // worker removes it once the child has ended).
    QByteArray file_text;

    // The connections keep a pointer to this Recorder, so it must not be copied or moved while the
    // worker can still send.
    void attach(ConvertWorker& w) {
        // The whole file is read again at each notification and replaces the earlier copy; if it
        // cannot be opened, the last good copy stays.
        const QString file = w.progress_file();
        QObject::connect(&w, &ConvertWorker::progress, [this, file](int pct, const QString& msg) {
            progress.emplace_back(pct, msg);
            order.push_back("progress");
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) file_text = f.readAll();
        });
        QObject::connect(&w, &ConvertWorker::finished_ok, [this](const QVariantMap& r) {
            report = r;
            order.push_back("finished_ok");
        });
        QObject::connect(&w, &ConvertWorker::failed, [this](const QString& m) {
            failures.push_back(m);
            order.push_back("failed");
        });
    }
    // Either outcome counts, and a report that is an empty map counts too, since only its presence
    // is tested.
    bool ended() const { return report.has_value() || !failures.empty(); }
};

class ConvertWorkerRun : public ::testing::Test {
protected:
    // Without this the worker would start the test binary as its child. The setting is static and
    // outlives a test, so TearDown clears it for tests that expect the default.
    void SetUp() override { ConvertWorker::set_child_program(QString::fromUtf8(CORVANE_EXE)); }
    void TearDown() override { ConvertWorker::set_child_program({}); }

    QString box_stl() {
        const std::string path = dir.file("box.stl");
        export_stl(testing::box_mesh(), path);
        return QString::fromStdString(path);
    }
    // Lets a second, wrongly sent outcome arrive before checking.
    static void settle() { wait_until([] { return false; }, 600); }

    ScratchDir dir;
};

TEST_F(ConvertWorkerRun, SuccessSendsProgressThenOneReport) {
    const QString out = QString::fromStdString(dir.file("box.step"));
    ConvertWorker w(box_stl(), out, "standard", std::nullopt);
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(wait_until([&] { return rec.ended(); }));
    settle();

    ASSERT_TRUE(rec.failures.empty()) << rec.failures.front().toStdString();
    ASSERT_TRUE(rec.report.has_value());
    EXPECT_EQ(rec.order.back(), "finished_ok");
    // Together with the check of the last entry this proves that the success signal came once and
    // after all progress.
    EXPECT_EQ(std::count(rec.order.begin(), rec.order.end(), "finished_ok"), 1);
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_EQ(rec.progress.back(), std::make_pair(100, QString("完成")));
    EXPECT_EQ(rec.report->value("output").toString(), out);
    EXPECT_FALSE(rec.report->value("summary_lines").toStringList().isEmpty());
    // A box converts in a few milliseconds: its time, rounded to 0.01 s, may be 0.
    EXPECT_TRUE(rec.report->contains("total_elapsed_s"));
    EXPECT_GE(rec.report->value("total_elapsed_s").toDouble(), 0.0);
    EXPECT_TRUE(QFileInfo(out).size() > 0);

    // Each line of the progress file arrives once, in the file's order.
    std::vector<std::pair<int, QString>> file_lines;
    for (const QString& line : QString::fromUtf8(rec.file_text).split('\n', Qt::SkipEmptyParts)) {
        const auto parsed = ConvertWorker::parse_progress_line(line.trimmed());
        ASSERT_TRUE(parsed.has_value()) << line.toStdString();
        file_lines.emplace_back(parsed->pct, parsed->msg);
    }
    // Comparing the full sequences catches a line that was dropped, repeated or swapped, which a
    // check of the last line alone would not.
    EXPECT_EQ(rec.progress, file_lines);
    // Nothing is left in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(w.progress_file()));
    EXPECT_FALSE(QFileInfo::exists(w.report_file()));
}

// Percentages of a whole conversion of several solids, as the child wrote
// them to the progress file: they never go down, from the import to "完成".
TEST_F(ConvertWorkerRun, ProgressOfAMultiSolidConversionNeverRunsBackwards) {
    const std::string two_bodies = dir.file("two_bodies.stl");
    export_stl(fixtures::soup(fixtures::join(fixtures::box(Vec3(0, 0, 0), Vec3(10, 10, 10)),
                                             fixtures::box(Vec3(20, 0, 0), Vec3(5, 8, 12)))),
               two_bodies);
    std::vector<std::string> inputs = {two_bodies};
    // The shared sample is optional; when it is absent, the generated two-box file is still
    // tested.
    if (std::filesystem::exists(testing::shared_mesh("multibody.stl")))
        inputs.push_back(testing::shared_mesh("multibody.stl"));
    for (const std::string& input : inputs) {
        ConvertWorker w(QString::fromStdString(input), QString::fromStdString(dir.file("multi.step")), "standard",
                        std::nullopt);
        Recorder rec;
        rec.attach(w);
        w.start();
        ASSERT_TRUE(wait_until([&] { return rec.ended(); }, 120000)) << input;
        ASSERT_TRUE(rec.report.has_value()) << input;
        // Guards the test's purpose: with fewer than two solids the percentages would say nothing
        // about moving from one solid to the next.
        ASSERT_GE(rec.report->value("convert").toMap().value("solid_count").toInt(), 2) << input;
        const QStringList lines = QString::fromUtf8(rec.file_text).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << input;
        // Starts below zero so that a first line of 0% passes. Equal values are allowed: 40, 40,
        // 55 passes, while 55, 40 fails.
        int highest = -1;
        QString previous;
        for (const QString& line : lines) {
            const auto parsed = ConvertWorker::parse_progress_line(line.trimmed());
            ASSERT_TRUE(parsed.has_value()) << line.toStdString();
            EXPECT_GE(parsed->pct, highest) << input << ": " << previous.toStdString() << " -> " << line.toStdString();
            // Keeps the highest value rather than the latest, so after 55, 40 a following 50 is
            // reported as well.
            highest = std::max(highest, parsed->pct);
            previous = line;
        }
        EXPECT_EQ(lines.last().trimmed(), "[100%] 完成") << input;
    }
}

TEST_F(ConvertWorkerRun, OrdinaryFailureGivesOneFailureWithTheChildsMessage) {
    // An .stl output is refused by the child: failure line, then status 2.
    ConvertWorker w(box_stl(), QString::fromStdString(dir.file("out.stl")), "standard", std::nullopt);
    Recorder rec;
    rec.attach(w);
    w.start();
    ASSERT_TRUE(wait_until([&] { return rec.ended(); }));
    settle();
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_TRUE(rec.failures[0].startsWith("转换失败: InputError: ")) << rec.failures[0].toStdString();
    EXPECT_FALSE(rec.report.has_value());
    EXPECT_EQ(rec.order.back(), "failed");
}

TEST_F(ConvertWorkerRun, KilledChildGivesOneAbnormalExit) {
    // A mesh large enough that the child is still working when killed.
    const std::string big = dir.file("sphere.stl");
    export_stl(testing::unwelded(icosphere(6, 50.0)), big);
    ConvertWorker w(QString::fromStdString(big), QString::fromStdString(dir.file("s.step")), "standard", std::nullopt);
    Recorder rec;
    rec.attach(w);
    w.start();
    // The first progress signal shows that the child is running and at work, so kill() hits a live
    // process and not one still starting.
    ASSERT_TRUE(wait_until([&] { return !rec.progress.empty(); }));
    w.kill();
    ASSERT_TRUE(wait_until([&] { return rec.ended(); }));
    settle();
    ASSERT_EQ(rec.failures.size(), 1u);
    // Only the beginning is compared, which leaves the code reported for a killed child open.
    EXPECT_TRUE(rec.failures[0].startsWith("转换进程异常退出（代码 ")) << rec.failures[0].toStdString();
    EXPECT_FALSE(rec.report.has_value());
}

TEST_F(ConvertWorkerRun, ChildEndsWithoutReportOrCannotStart) {
    // Three endings without a usable report: exit status 0 with nothing written, exit status 1,
    // and a program that does not exist. Each has its own message, so success of the process alone
    // is not taken as success of the conversion.
    const struct {
        QString program;
        QString message;
    } cases[] = {
        {"/bin/true", "转换完成但质量报告读取失败"},
        {"/bin/false", "转换进程异常退出（代码 1）"},
        {QString::fromStdString(dir.file("no-such-program")), "转换进程启动失败: FailedToStart"},
    };
    for (const auto& c : cases) {
        // Replaces the program chosen in SetUp, and must come before the worker is made and
        // started.
        ConvertWorker::set_child_program(c.program);
        ConvertWorker w(box_stl(), QString::fromStdString(dir.file("x.step")), "standard", std::nullopt);
        Recorder rec;
        rec.attach(w);
        w.start();
        ASSERT_TRUE(wait_until([&] { return rec.ended(); })) << c.program.toStdString();
        settle();
        // Comparing with a one-element list checks the text and that there was exactly one
        // failure.
        EXPECT_EQ(rec.failures, std::vector<QString>{c.message}) << c.program.toStdString();
    }
}

}  // namespace
}  // namespace corvane
