// The preview: what a real mesh looks like in the framebuffer, and the
// camera after framing, orbit, pan and zoom.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "ui/gl_viewer.h"

#include "core/mesh_io/mesh_import.h"

#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace corvane {
namespace {

using testing::wait_until;

const QColor kBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f);

bool is_background(const QColor& c) {
    return std::abs(c.red() - kBackground.red()) <= 1 && std::abs(c.green() - kBackground.green()) <= 1 &&
           std::abs(c.blue() - kBackground.blue()) <= 1;
}

void show_and_wait(MeshViewer& v) {
    v.resize(480, 360);
    v.show();
    ASSERT_TRUE(wait_until([&] { return v.isValid(); }, 10000));
}

void check_model_drawn(MeshViewer& v) {
    ASSERT_GT(v.tri_count(), 0);
    const QImage img = v.grabFramebuffer();
    ASSERT_FALSE(img.isNull());
    EXPECT_FALSE(is_background(img.pixelColor(img.width() / 2, img.height() / 2)));
    EXPECT_TRUE(is_background(img.pixelColor(3, 3)));
    EXPECT_TRUE(is_background(img.pixelColor(img.width() - 3, img.height() - 3)));
}

TEST(MeshViewerDraw, RealMeshFillsTheMiddleAndLeavesTheCorners) {
    const std::string path = testing::shared_mesh("featuretype.STL");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared meshes not available";
    MeshViewer v;
    show_and_wait(v);
    EXPECT_TRUE(is_background(v.grabFramebuffer().pixelColor(240, 180)));  // nothing handed over yet
    v.set_mesh(load_mesh(path));
    check_model_drawn(v);
}

TEST(MeshViewerDraw, MeshHandedOverBeforeTheContextIsDrawnOnceShown) {
    MeshViewer v;
    v.set_mesh(testing::box_mesh());
    show_and_wait(v);
    check_model_drawn(v);
}

void mouse(MeshViewer& v, QEvent::Type type, QPointF at, Qt::MouseButton button) {
    QMouseEvent e(type, at, v.mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &e);
}

void drag(MeshViewer& v, Qt::MouseButton button, QPointF from, QPointF to) {
    mouse(v, QEvent::MouseButtonPress, from, button);
    QMouseEvent move(QEvent::MouseMove, to, v.mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &move);
    mouse(v, QEvent::MouseButtonRelease, to, button);
}

void wheel(MeshViewer& v, QPoint angle) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(&v, &e);
}

TEST(MeshViewerCamera, FramingOfCubeZeroBoxAndUnusedVertex) {
    MeshViewer v;
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    EXPECT_TRUE(v.has_mesh());
    EXPECT_EQ(v.target(), QVector3D(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(v.dist(), 2.6 * std::sqrt(3.0) / 2.0, 1e-5);
    EXPECT_EQ(v.yaw(), 45.0);
    EXPECT_EQ(v.pitch(), -30.0);

    Mesh point;
    point.vertices = {Vec3(3, 4, 5), Vec3(3, 4, 5), Vec3(3, 4, 5)};
    point.faces = {{0, 1, 2}};
    v.set_mesh(point);
    EXPECT_DOUBLE_EQ(v.dist(), 260.0);
    EXPECT_EQ(v.target(), QVector3D(3, 4, 5));

    Mesh with_unused = testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    with_unused.vertices.push_back(Vec3(3, 1, 1));
    v.set_mesh(with_unused);
    EXPECT_EQ(v.target(), QVector3D(1.5f, 0.5f, 0.5f));
}

TEST(MeshViewerCamera, OrbitPanZoomAndReset) {
    MeshViewer v;
    v.resize(400, 300);
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    const double d0 = v.dist();

    drag(v, Qt::LeftButton, {100, 100}, {110, 95});
    EXPECT_DOUBLE_EQ(v.yaw(), 41.0);
    EXPECT_DOUBLE_EQ(v.pitch(), -28.0);
    drag(v, Qt::LeftButton, {100, 100}, {100, -1000});
    EXPECT_DOUBLE_EQ(v.pitch(), 89.0);
    drag(v, Qt::LeftButton, {100, 100}, {100, 2000});
    EXPECT_DOUBLE_EQ(v.pitch(), -89.0);
    drag(v, Qt::LeftButton, {0, 100}, {1000, 100});
    EXPECT_DOUBLE_EQ(v.yaw(), 41.0 - 400.0);  // never wrapped

    // Pan at yaw 0: the right vector is +Y; dragging right moves the target to -Y.
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    drag(v, Qt::LeftButton, {0, 0}, {112.5, 0});  // yaw 45 -> 0
    const QVector3D t0 = v.target();
    drag(v, Qt::RightButton, {100, 100}, {110, 105});
    const double s = 0.0016 * d0;
    EXPECT_NEAR(v.target().x(), t0.x(), 1e-6);
    EXPECT_NEAR(v.target().y(), t0.y() - 10 * s, 1e-6);
    EXPECT_NEAR(v.target().z(), t0.z() + 5 * s, 1e-6);
    const QVector3D t1 = v.target();
    drag(v, Qt::MiddleButton, {100, 100}, {100, 90});
    EXPECT_NEAR(v.target().z(), t1.z() - 10 * s, 1e-6);

    // A move without a press is ignored; a release ends the drag.
    QMouseEvent stray(QEvent::MouseMove, QPointF(300, 300), QPointF(300, 300), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    const double yaw = v.yaw();
    QCoreApplication::sendEvent(&v, &stray);
    EXPECT_EQ(v.yaw(), yaw);

    for (int i = 0; i < 10; ++i) wheel(v, {0, 120});
    EXPECT_NEAR(v.dist(), d0 * std::pow(0.9, 10), 1e-9);
    wheel(v, {120, 0});  // horizontal only: zoom out
    EXPECT_NEAR(v.dist(), d0 * std::pow(0.9, 10) * 1.1, 1e-9);
    for (int i = 0; i < 200; ++i) wheel(v, {0, 120});
    EXPECT_DOUBLE_EQ(v.dist(), 0.001);

    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    EXPECT_EQ(v.yaw(), 45.0);
    EXPECT_EQ(v.pitch(), -30.0);
    EXPECT_NEAR(v.dist(), d0, 1e-12);
}

TEST(MeshViewerCamera, EyeFollowsYawPitchAndDistance) {
    MeshViewer v;
    v.set_mesh(testing::box_mesh(Vec3(-1, -1, -1), Vec3(1, 1, 1)));
    const QVector3D eye = v._eye();
    const double d = v.dist();
    const double c = std::cos(-30.0 * M_PI / 180.0);
    EXPECT_NEAR(eye.x(), d * c * std::cos(M_PI / 4), 1e-5);
    EXPECT_NEAR(eye.y(), d * c * std::sin(M_PI / 4), 1e-5);
    EXPECT_NEAR(eye.z(), -d * 0.5, 1e-5);  // below the target: pitch -30
}

}  // namespace
}  // namespace corvane
