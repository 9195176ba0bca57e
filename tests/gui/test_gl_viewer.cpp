// The preview: what a real mesh looks like in the framebuffer, and the
// camera after framing, orbit, pan and zoom.
#include "gui_fixtures.h"
#include "spine_fixtures.h"
#include "ui/gl_viewer.h"

#include "core/mesh_io/mesh_import.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace corvane {
namespace {

using testing::wait_until;

// Drawn pixels are compared with this colour to tell the empty preview from the model. It has to
// follow the viewer's clear colour, or the drawing tests in this file lose their reference.
const QColor kBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f);

// One step of slack per channel absorbs rounding on the way to 8 bits: 0.1 × 255 is 25.5, which
// may come back as 25 or 26.
bool is_background(const QColor& c) {
    return std::abs(c.red() - kBackground.red()) <= 1 && std::abs(c.green() - kBackground.green()) <= 1 &&
           std::abs(c.blue() - kBackground.blue()) <= 1;
}

// Waits up to ten seconds for the OpenGL widget to become valid, because a framebuffer can be
// grabbed only after that. The ASSERT leaves just this helper; the failure is recorded in the test
// that called it.
void show_and_wait(MeshViewer& v) {
    v.resize(480, 360);
    v.show();
    ASSERT_TRUE(wait_until([&] { return v.isValid(); }, 10000));
}

// Needs a shown, valid viewer that already has its mesh. The centre must differ from the
// background, while the upper-left and lower-right corners must match it; the lower-left corner is
// where the triad is drawn.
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
    // (240, 180) is the middle of the 480 x 360 widget at a device pixel ratio of 1, the same spot
    // that must change once the mesh is set.
    EXPECT_TRUE(is_background(v.grabFramebuffer().pixelColor(240, 180)));  // nothing handed over yet
    v.set_mesh(load_mesh(path));
    check_model_drawn(v);
    EXPECT_GT(v.edge_count(), 100);
}

TEST(MeshViewerDraw, MeshHandedOverBeforeTheContextIsDrawnOnceShown) {
    MeshViewer v;
    // There is no OpenGL context yet at this point, so the viewer has to keep the mesh and upload
    // it when the context comes up.
    v.set_mesh(testing::box_mesh());
    show_and_wait(v);
    check_model_drawn(v);
}

void mouse(MeshViewer& v, QEvent::Type type, QPointF at, Qt::MouseButton button) {
    // Qt reports the buttons still held after the event, so a release carries an empty set while a
    // press carries its own button.
    QMouseEvent e(type, at, v.mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &e);
}

// Sends one press, one move and one release straight to the viewer. The whole distance arrives in
// a single move, so the expected angles and offsets follow from one delta.
void drag(MeshViewer& v, Qt::MouseButton button, QPointF from, QPointF to) {
    mouse(v, QEvent::MouseButtonPress, from, button);
    // A move has no button that caused it; the held button appears only in the state argument.
    QMouseEvent move(QEvent::MouseMove, to, v.mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &move);
    mouse(v, QEvent::MouseButtonRelease, to, button);
}

// Fills in the angle delta and leaves the pixel delta empty. An angle of 120 is one notch of an
// ordinary mouse wheel.
void wheel(MeshViewer& v, QPoint angle) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(&v, &e);
}

// Where the corners of the viewer's bounding box land on its viewport, in
// normalised device coordinates: (largest |x|, largest |y|), and whether
// every corner is in front of the eye.
struct Projected {
    double x = 0, y = 0;
    bool in_front = true;
};
// Uses the viewer's own matrices and its current size, so it measures framing without drawing and
// works on a viewer that was never shown.
Projected project_box(const MeshViewer& v) {
    const QMatrix4x4 m = v.projection(v.width(), v.height()) * v.view_matrix();
    Projected p;
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D lo = v.box_min(), hi = v.box_max();
        // The three bits of the counter choose low or high per axis: corner 5 is binary 101, which
        // gives high x, low y, high z.
        const QVector4D c(corner & 1 ? hi.x() : lo.x(), corner & 2 ? hi.y() : lo.y(), corner & 4 ? hi.z() : lo.z(), 1);
        const QVector4D q = m * c;
        // With a perspective projection w is positive in front of the eye. A corner behind it
        // could still divide to a harmless-looking x and y, so this is tracked separately.
        p.in_front = p.in_front && q.w() > 0;
        p.x = std::max(p.x, std::abs(static_cast<double>(q.x() / q.w())));
        p.y = std::max(p.y, std::abs(static_cast<double>(q.y() / q.w())));
    }
    return p;
}

TEST(MeshViewerCamera, FirstViewFromAboveFrontFillsTheViewportWithAMargin) {
    // Normalised coordinates run from -1 to 1, so the margin is taken off the half width and the
    // half height.
    const double limit = 1.0 - MeshViewer::FIT_MARGIN;
    // The shapes and the wide, square and tall sizes below make nine pairs, so different box
    // corners and different viewport sides get to limit the distance.
    const Mesh parts[] = {testing::box_mesh(Vec3(0, 0, 0), Vec3(50, 20, 5)),     // flat plate
                          testing::box_mesh(Vec3(-1, -1, 0), Vec3(1, 1, 30)),    // tall post
                          testing::box_mesh(Vec3(100, 0, 0), Vec3(101, 1, 1))};  // cube far from the origin
    const QSize sizes[] = {{900, 300}, {400, 400}, {320, 700}};
    for (const Mesh& part : parts) {
        for (const QSize& size : sizes) {
            MeshViewer v;
            v.resize(size);
            v.set_mesh(part);
            EXPECT_GT(v.pitch(), 0.0);  // from above
            EXPECT_GT(v._eye().z(), v.box_max().z());
            EXPECT_LT(v._eye().y(), v.target().y());  // from the front (-Y side)
            const Projected p = project_box(v);
            EXPECT_TRUE(p.in_front);
            // The upper bound allows 1e-4 for float rounding. Together with the lower bound
            // further down, it pins the larger extent to a narrow band around the limit.
            EXPECT_LE(p.x, limit + 1e-4) << size.width() << "x" << size.height();
            EXPECT_LE(p.y, limit + 1e-4) << size.width() << "x" << size.height();
            // Tight: one side reaches the margin.
            EXPECT_GT(std::max(p.x, p.y), limit - 1e-3) << size.width() << "x" << size.height();
        }
    }
}

TEST(MeshViewerCamera, ResizeFramesAgainUntilTheUserMovesTheCamera) {
    const double limit = 1.0 - MeshViewer::FIT_MARGIN;
    MeshViewer v;
    show_and_wait(v);  // a hidden widget is told of its new size only when shown
    v.resize(800, 400);
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(40, 10, 10)));
    // The mesh was framed for 800 x 400. Nobody has touched the camera yet, so the narrower window
    // has to cause a new fit.
    v.resize(300, 600);
    Projected p = project_box(v);
    EXPECT_LE(p.x, limit + 1e-4);
    EXPECT_GT(std::max(p.x, p.y), limit - 1e-3);
    // One wheel notch counts as moving the camera and switches the automatic framing off.
    wheel(v, {0, 120});
    const double zoomed = v.dist();
    v.resize(600, 600);
    EXPECT_EQ(v.dist(), zoomed);  // the user's zoom stays
    // F frames the model on request, for the size the window has now, even after the user's zoom.
    QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, "f");
    QCoreApplication::sendEvent(&v, &f);
    p = project_box(v);
    EXPECT_GT(std::max(p.x, p.y), limit - 1e-3);
    EXPECT_LE(std::max(p.x, p.y), limit + 1e-4);
}

TEST(MeshViewerCamera, StandardViewsByKeyLookAlongTheAxes) {
    MeshViewer v;
    v.resize(500, 400);
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(10, 20, 30)));
    // Each up vector is perpendicular to its view direction. For key 0, (1, -1, 1) · (-1, 1, 2) =
    // -1 - 1 + 2 = 0.
    const struct {
        Qt::Key key;
        QVector3D from;  // direction from the target to the eye
        QVector3D up;    // the screen's up
    } cases[] = {
        {Qt::Key_1, {0, -1, 0}, {0, 0, 1}},
        {Qt::Key_2, {0, 0, 1}, {0, 1, 0}},
        {Qt::Key_3, {1, 0, 0}, {0, 0, 1}},
        {Qt::Key_0, QVector3D(1, -1, 1).normalized(), QVector3D(-1, 1, 2).normalized()},
    };
    for (const auto& c : cases) {
        wheel(v, {0, 120});
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &key);
        // Normalising removes the distance, which differs from view to view because each one is
        // framed separately.
        const QVector3D from = (v._eye() - v.target()).normalized();
        EXPECT_LT((from - c.from).length(), 1e-5) << c.key;
        EXPECT_LT((v._up() - c.up).length(), 1e-5) << c.key;
        const Projected p = project_box(v);  // framed again
        EXPECT_GT(std::max(p.x, p.y), 1.0 - MeshViewer::FIT_MARGIN - 1e-3) << c.key;
    }
}

TEST(MeshViewerCamera, ZeroBoxUnusedVertexAndFeatureEdges) {
    MeshViewer v;
    Mesh point;
    // Three equal vertices give a box of size zero, from which no distance can be fitted. The
    // viewer then uses 260 and still aims at the point.
    point.vertices = {Vec3(3, 4, 5), Vec3(3, 4, 5), Vec3(3, 4, 5)};
    point.faces = {{0, 1, 2}};
    v.set_mesh(point);
    EXPECT_DOUBLE_EQ(v.dist(), 260.0);
    EXPECT_EQ(v.target(), QVector3D(3, 4, 5));

    Mesh with_unused = testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1));
    // No face uses this vertex, yet it counts for the box: x now runs from 0 to 3, so the target
    // moves to 1.5.
    with_unused.vertices.push_back(Vec3(3, 1, 1));
    v.set_mesh(with_unused);
    EXPECT_EQ(v.target(), QVector3D(1.5f, 0.5f, 0.5f));
}

TEST(MeshViewerCamera, OrbitPanAndZoom) {
    MeshViewer v;
    v.resize(400, 300);
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    const double d0 = v.dist();
    const double yaw0 = v.yaw(), pitch0 = v.pitch();

    // Ten pixels right and five up, at 0.4 degrees per pixel: yaw falls by 4 and pitch rises by 2.
    drag(v, Qt::LeftButton, {100, 100}, {110, 95});
    EXPECT_DOUBLE_EQ(v.yaw(), yaw0 - 4.0);
    EXPECT_DOUBLE_EQ(v.pitch(), pitch0 + 2.0);
    // 1100 pixels up would add 440 degrees. Pitch stops at 89, short of the pole, where the view
    // direction would line up with the vertical axis.
    drag(v, Qt::LeftButton, {100, 100}, {100, -1000});
    EXPECT_DOUBLE_EQ(v.pitch(), 89.0);
    drag(v, Qt::LeftButton, {100, 100}, {100, 2000});
    EXPECT_DOUBLE_EQ(v.pitch(), -89.0);
    drag(v, Qt::LeftButton, {0, 100}, {1000, 100});
    EXPECT_DOUBLE_EQ(v.yaw(), yaw0 - 4.0 - 400.0);  // never wrapped

    // Pan in the front view: the screen's right is +X, its up +Z; the model
    // follows the cursor, so the target moves the other way.
    QKeyEvent front(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
    QCoreApplication::sendEvent(&v, &front);
    // Read after the key press, since a standard view frames again and the pan step depends on the
    // distance.
    const double d1 = v.dist();
    const QVector3D t0 = v.target();
    drag(v, Qt::RightButton, {100, 100}, {110, 105});
    // World units per pixel of panning grow with the distance, so the model keeps pace with the
    // cursor at different zoom levels.
    const double s = 0.0016 * d1;
    EXPECT_NEAR(v.target().x(), t0.x() - 10 * s, 1e-6);
    EXPECT_NEAR(v.target().y(), t0.y(), 1e-6);
    EXPECT_NEAR(v.target().z(), t0.z() + 5 * s, 1e-6);
    const QVector3D t1 = v.target();
    drag(v, Qt::MiddleButton, {100, 100}, {100, 90});
    EXPECT_NEAR(v.target().z(), t1.z() - 10 * s, 1e-6);

    // A move without a press is ignored; a release ends the drag.
    QMouseEvent stray(QEvent::MouseMove, QPointF(300, 300), QPointF(300, 300), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    const double yaw = v.yaw();
    // The event claims the left button is held, so the viewer has to go by the press it saw itself
    // and not by the state in the move.
    QCoreApplication::sendEvent(&v, &stray);
    EXPECT_EQ(v.yaw(), yaw);

    // Each notch towards the model multiplies the distance by 0.9; ten of them leave about 0.349
    // of it.
    for (int i = 0; i < 10; ++i) wheel(v, {0, 120});
    EXPECT_NEAR(v.dist(), d1 * std::pow(0.9, 10), 1e-9);
    wheel(v, {120, 0});  // horizontal only: zoom out
    EXPECT_NEAR(v.dist(), d1 * std::pow(0.9, 10) * 1.1, 1e-9);
    // 0.9 to the power 300 is about 2e-14, so without the lower limit of 0.001 the eye would all
    // but reach the target.
    for (int i = 0; i < 300; ++i) wheel(v, {0, 120});
    EXPECT_DOUBLE_EQ(v.dist(), 0.001);

    // A new mesh drops the user's orbit, pan and zoom and returns to the first view.
    v.set_mesh(testing::box_mesh(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    EXPECT_EQ(v.yaw(), yaw0);
    EXPECT_EQ(v.pitch(), pitch0);
    EXPECT_NEAR(v.dist(), d0, 1e-9);
}

TEST(MeshViewerDraw, EdgesAndTriadAreDrawnOverTheShading) {
    MeshViewer v;
    show_and_wait(v);
    // Unwelded triangles share no vertex indices, so edges can be matched only by position. The
    // triangulated cube has 18 edges, and the 6 diagonals lie between coplanar triangles.
    v.set_mesh(testing::unwelded(testing::box_mesh(Vec3(0, 0, 0), Vec3(10, 10, 10))));
    EXPECT_EQ(v.edge_count(), 12);  // the cube's edges, not the faces' diagonals
    const QImage img = v.grabFramebuffer();
    // Some pixels of the model are the edge colour.
    const QColor edge = QColor::fromRgbF(MeshViewer::EDGE_COLOR[0], MeshViewer::EDGE_COLOR[1], MeshViewer::EDGE_COLOR[2]);
    int edge_pixels = 0, triad_pixels = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - edge.red()) <= 3 && std::abs(c.green() - edge.green()) <= 3 &&
                std::abs(c.blue() - edge.blue()) <= 3)
                ++edge_pixels;
            // The triad sits in the lower-left corner, in saturated colours.
            if (x < 100 && y > img.height() - 100 && std::max({c.red(), c.green(), c.blue()}) > 200) ++triad_pixels;
        }
    EXPECT_GT(edge_pixels, 100);
    // Counts only show that the lines and the triad are there; exact numbers would depend on how
    // the driver rasterises them.
    EXPECT_GT(triad_pixels, 20);
}

}  // namespace
}  // namespace corvane
