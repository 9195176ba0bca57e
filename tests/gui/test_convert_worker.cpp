// The conversion worker: its command line, its line parsing, and whole runs
// of the real executable as its child.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "worker/convert_worker.h"

#include "mesh/icosphere.h"
#include "mesh/stl_writer.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace corvane {
namespace {

using testing::ScratchDir;
using testing::wait_until;

TEST(ConvertWorkerCommand, OptionsInOrderWithOptionalTail) {
    const QString own = ConvertWorker::child_program();
    const QStringList base{own,         "--convert", "a.stl",       "-o",
                           "b.step",    "--mode",    "standard",    "--progress-file",
                           "p/corvane_progress_1f.txt", "--json", "p/corvane_progress_1f.report.json"};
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
    for (const auto& c : cases) {
        const QStringList cmd = ConvertWorker::_child_command("a.stl", "b.step", "standard", c.faces, c.features,
                                                              "p/corvane_progress_1f.txt");
        EXPECT_EQ(cmd, base + c.tail) << cmd.join(' ').toStdString();
    }
}

TEST(ConvertWorkerCommand, TemporaryFilesAreCreatedEmptyAndNamedByAddress) {
    ConvertWorker w("a.stl", "b.step", "standard", std::nullopt);
    const QString hex = QString::number(reinterpret_cast<quintptr>(&w), 16);
    EXPECT_EQ(QFileInfo(w.progress_file()).fileName(), "corvane_progress_" + hex + ".txt");
    EXPECT_EQ(QFileInfo(w.report_file()).fileName(), "corvane_progress_" + hex + ".report.json");
    EXPECT_TRUE(QFileInfo(w.progress_file()).exists());
    EXPECT_EQ(QFileInfo(w.report_file()).size(), 0);
    EXPECT_EQ(w.command().front(), QCoreApplication::applicationFilePath());
}

TEST(ConvertWorkerLines, ProgressLinesParsedOthersIgnored) {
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

    void attach(ConvertWorker& w) {
        QObject::connect(&w, &ConvertWorker::progress, [this](int pct, const QString& msg) {
            progress.emplace_back(pct, msg);
            order.push_back("progress");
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
    bool ended() const { return report.has_value() || !failures.empty(); }
};

class ConvertWorkerRun : public ::testing::Test {
protected:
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
    EXPECT_EQ(std::count(rec.order.begin(), rec.order.end(), "finished_ok"), 1);
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_EQ(rec.progress.back(), std::make_pair(100, QString("完成")));
    EXPECT_EQ(rec.report->value("output").toString(), out);
    EXPECT_FALSE(rec.report->value("summary_lines").toStringList().isEmpty());
    EXPECT_GT(rec.report->value("total_elapsed_s").toDouble(), 0.0);
    EXPECT_TRUE(QFileInfo(out).size() > 0);

    // The messages first arrive in the order the child wrote them to the file.
    QFile f(w.progress_file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList file_messages;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
        file_messages << ConvertWorker::parse_progress_line(line.trimmed())->msg;
    QStringList first_seen;
    for (const auto& [pct, msg] : rec.progress)
        if (!first_seen.contains(msg)) first_seen << msg;
    file_messages.removeDuplicates();
    EXPECT_EQ(first_seen, file_messages);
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
    ASSERT_TRUE(wait_until([&] { return !rec.progress.empty(); }));
    w.kill();
    ASSERT_TRUE(wait_until([&] { return rec.ended(); }));
    settle();
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_TRUE(rec.failures[0].startsWith("转换进程异常退出（代码 ")) << rec.failures[0].toStdString();
    EXPECT_FALSE(rec.report.has_value());
}

TEST_F(ConvertWorkerRun, ChildEndsWithoutReportOrCannotStart) {
    const struct {
        QString program;
        QString message;
    } cases[] = {
        {"/bin/true", "转换完成但质量报告读取失败"},
        {"/bin/false", "转换进程异常退出（代码 1）"},
        {QString::fromStdString(dir.file("no-such-program")), "转换进程启动失败: FailedToStart"},
    };
    for (const auto& c : cases) {
        ConvertWorker::set_child_program(c.program);
        ConvertWorker w(box_stl(), QString::fromStdString(dir.file("x.step")), "standard", std::nullopt);
        Recorder rec;
        rec.attach(w);
        w.start();
        ASSERT_TRUE(wait_until([&] { return rec.ended(); })) << c.program.toStdString();
        settle();
        EXPECT_EQ(rec.failures, std::vector<QString>{c.message}) << c.program.toStdString();
    }
}

}  // namespace
}  // namespace corvane
