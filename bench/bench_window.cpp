// Speed of opening a model in the window: from load_model to the first frame
// of the preview, with the import, welding and inspection figures beside it,
// and the frame time of the preview at that size.
//
//   tests/gui/run_under_xvfb.sh build/bench_window            counter.unitsmm.STL and 2,000,000 triangles
//   tests/gui/run_under_xvfb.sh build/bench_window FILE|N     one file, or a generated mesh of about N triangles
//
// Needs a display (the runner script provides a virtual one with software
// OpenGL). The generated mesh is a closed cube whose sides are grids,
// written as binary STL, so every triangle has its own three vertices as
// in a real STL file.

#include "bench_clock.h"
#include "../tests/mesh_fixtures.h"
#include "core/mesh_io/mesh_import.h"
#include "mesh/feature_edges.h"
#include "mesh/mesh_clean.h"
#include "mesh/unit_guess.h"
#include "mesh/stl_writer.h"
#include "ui/desktop_app.h"
#include "ui/gl_viewer.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Runs the event loop until the viewer has shown `frames` more frames.
bool wait_frames(MeshViewer& viewer, int frames, bool request) {
    int seen = 0;
    QEventLoop loop;
    const auto conn = QObject::connect(&viewer, &QOpenGLWidget::frameSwapped, [&] {
        if (++seen >= frames) loop.quit();
        else if (request) viewer.update();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (request) viewer.update();
    loop.exec();
    QObject::disconnect(conn);
    return seen >= frames;
}

void run_case(const std::string& label, const std::string& path) {
    // The stages load_model runs, timed one by one (CPU seconds: the wall
    // clock suffers from other work on the machine).
    double c = cpu_seconds();
    const Mesh imported = load_mesh(path);
    const double c_import = cpu_seconds() - c;
    c = cpu_seconds();
    const Mesh welded = process_validating(merge_vertices(imported));
    const double c_weld = cpu_seconds() - c;
    c = cpu_seconds();
    const MeshReport info = inspect(welded, "x");
    const double c_inspect = cpu_seconds() - c;
    c = cpu_seconds();
    const std::size_t edges = feature_edges(merge_vertices(imported)).size();
    const double c_edges = cpu_seconds() - c;
    c = cpu_seconds();
    const bool inches = suggests_inches(imported);
    const double c_inches = cpu_seconds() - c;
    c = cpu_seconds();
    MeshViewer expand_only;
    expand_only.set_mesh(imported);  // no context yet: expansion, feature edges and framing only
    const double c_expand = cpu_seconds() - c;

    MainWindow window;
    window.show();
    wait_frames(*window.viewer, 1, false);  // the empty preview is up

    double t = wall_seconds();
    c = cpu_seconds();
    window.load_model(QString::fromStdString(path));
    const double t_load = wall_seconds() - t;
    const double c_load = cpu_seconds() - c;
    wait_frames(*window.viewer, 1, false);
    const double t_first = wall_seconds() - t;

    const int frames = 10;
    t = wall_seconds();
    wait_frames(*window.viewer, frames, true);
    const double t_frame = (wall_seconds() - t) / frames;

    std::printf("%s: %lld triangles as imported (%lld welded, %lld vertices)\n", label.c_str(),
                static_cast<long long>(imported.face_count()), info.faces, info.vertices);
    std::printf("  stages alone (CPU): import %.3f s, weld + validate %.3f s, inspect %.3f s, inch test %.3f s\n",
                c_import, c_weld, c_inspect, c_inches);
    std::printf("  preview (CPU): weld + feature edges %.3f s (%zu edges%s), whole set_mesh without GL %.3f s\n", c_edges,
                edges, inches ? ", looks like inches" : "", c_expand);
    std::printf("  load_model      %.3f s wall, %.3f s CPU (all of the above, upload, labels)\n", t_load, c_load);
    std::printf("  first frame     %.3f s after load_model began\n", t_first);
    std::printf("  frame time      %.1f ms (mean of %d frames, viewport %dx%d)\n", 1000.0 * t_frame, frames,
                window.viewer->width(), window.viewer->height());
    std::printf("  peak RSS        %.0f MiB\n", peak_rss_kib() / 1024.0);
    std::fflush(stdout);
}

std::string generated_stl(long long triangles) {
    const int k = std::max(1, static_cast<int>(std::lround(std::sqrt(triangles / 12.0))));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_window_" + std::to_string(k) + ".stl")).string();
    export_stl(fixtures::soup(fixtures::checkerboard_cube(k, true)), path);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fprintf(stderr, "bench_window needs a display: run it through tests/gui/run_under_xvfb.sh\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::vector<std::pair<std::string, std::string>> cases;
    if (argc > 1) {
        const std::string arg = argv[1];
        if (std::filesystem::exists(arg)) cases.emplace_back(arg, arg);
        else cases.emplace_back("generated", generated_stl(std::atoll(arg.c_str())));
    } else {
        const std::string counter = std::string(CORVANE_SHARED_MESHES) + "/counter.unitsmm.STL";
        if (std::filesystem::exists(counter)) cases.emplace_back("counter.unitsmm.STL", counter);
        cases.emplace_back("generated", generated_stl(2000000));
    }
    for (const auto& [label, path] : cases) run_case(label, path);
    if (argc <= 1) std::filesystem::remove(cases.back().second);
    return 0;
}
