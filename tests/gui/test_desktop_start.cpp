// The desktop start of the executable: which argument is loaded, and what
// happens without a display or with --help / --version.
#include "spine_fixtures.h"
#include "ui/desktop_app.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace corvane {
namespace {

using testing::ScratchDir;

TEST(DesktopStart, ModelArgumentIsTheFirstMeshNameElseTheFirstFile) {
    // Missing and unreadable files are named too: the window says what is wrong.
    const struct {
        std::vector<std::string> args;
        std::string model;
    } cases[] = {
        {{"notes.txt", "missing.stl", "model.OBJ", "other.stl"}, "missing.stl"},
        {{"--verbose", "notes.txt"}, "notes.txt"},
        {{"--mode"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(first_model_argument(c.args), c.model);
}

TEST(DesktopStart, QtsOwnDialogsSpeakChinese) {
    ASSERT_TRUE(install_qt_translations()) << "qt6-translations-l10n is not installed (scripts/install-deps.sh)";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
}

struct HeadlessRun {
    int status;
    std::string out, err;
};

// Runs the executable with the display variables removed from its
// environment (or DISPLAY set to `display`).
HeadlessRun run_headless(const std::string& args, const ScratchDir& dir, const std::string& display = "") {
    const std::string out = dir.file(".out"), err = dir.file(".err");
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                            (display.empty() ? std::string() : "DISPLAY=" + display + " ") + "'" +
                            std::string(CORVANE_EXE) + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(out), testing::read_file(err)};
}

TEST(DesktopStart, HelpVersionAndNoDisplay) {
    ScratchDir dir;
    for (const char* help : {"--help", "-h"}) {
        const HeadlessRun r = run_headless(help, dir);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("STL/OBJ → STEP/IGES 实体转换（本地离线）", 0), 0u) << r.out;
    }
    HeadlessRun r = run_headless("--version", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Corvane 0.5.1\n");

    r = run_headless("", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("无法打开窗口"), std::string::npos) << r.err;
    r = run_headless("model.stl", dir);
    EXPECT_EQ(r.status, 2);
    // A stale local display ends the same way, not in the platform plugin's abort.
    r = run_headless("", dir, ":987.0");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("无法打开窗口"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace corvane
