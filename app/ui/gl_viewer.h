#pragma once
// The 3D preview: one triangle mesh drawn flat-shaded with OpenGL 3.3 core,
// its feature edges drawn over the shading, and an axis triad in the
// lower-left corner.
//
// set_mesh expands the mesh into non-indexed triangles (three vertices per
// triangle, each with the triangle's unit normal; 72 bytes per triangle),
// uploads them to two static vertex buffers, finds the feature edges of a
// welded copy (faces meeting at more than FEATURE_EDGE_ANGLE_DEG, and open
// edges; 24 bytes per edge) and shows the mesh in the isometric view, framed.
// The widget never changes the mesh it is given and keeps no reference to
// it. A mesh handed over before the GL context exists is kept expanded and
// uploaded as soon as the context is initialised.
//
// Camera (Z up): eye = target + dist * (cos pitch cos yaw, cos pitch sin yaw,
// sin pitch), angles in degrees; the screen's up is the direction in which
// the pitch grows, so a view straight down (pitch 90) is well defined.
// Perspective with a vertical field of view of FOV_Y_DEG.
//
// Framing (fit_view): the target is the centre of the bounding box of all
// vertices, and dist is the smallest distance at which all eight corners of
// that box project inside the viewport shrunk by FIT_MARGIN of its half-size
// on every side, for the widget's current aspect ratio and view direction.
// Until the user moves the camera, a resize frames again for the new aspect.
//
// Views: VIEW_ISO (yaw -45, pitch 35.26: from front-right, above), front
// (from -Y), top (from +Z, X to the right), right (from +X). Keys: F frames,
// 0 isometric, 1 front, 2 top, 3 right. Mouse: left drag orbits (0.4 degrees
// per pixel, pitch kept within [-89, 89]); right or middle drag pans in the
// screen plane (0.0016 * dist per pixel); each wheel event multiplies dist
// by 0.9 (away from the user) or 1.1, never below 0.001.
//
// A shader that does not compile is reported with its info log (qCritical)
// and leaves the program at 0: the viewer then shows the background only.
// Without the OpenGL 3.3 core entry points nothing is uploaded or drawn.

#include "mesh/mesh.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLWidget>
#include <QPointF>
#include <QVector3D>

#include <optional>
#include <vector>

namespace corvane {

class MeshViewer : public QOpenGLWidget {
    Q_OBJECT
public:
    static constexpr float COLOR[3] = {0.36f, 0.62f, 0.94f};
    static constexpr float EDGE_COLOR[3] = {0.06f, 0.08f, 0.12f};
    static constexpr double FOV_Y_DEG = 45.0;
    // Share of the viewport's half-size left free on every side by a fit.
    static constexpr double FIT_MARGIN = 0.08;
    static constexpr int MIN_WIDTH = 320;
    static constexpr int MIN_HEIGHT = 240;

    enum class View { Iso, Front, Top, Right };
    struct ViewAngles {
        double yaw, pitch;
    };
    static ViewAngles view_angles(View view);

    explicit MeshViewer(QWidget* parent = nullptr);
    ~MeshViewer() override;

    void set_mesh(const Mesh& mesh);
    // Takes the bounding box of the points (x, y, z floats) as the box to
    // frame, and frames it for the current direction; repaints.
    void fit_mesh(const std::vector<float>& positions);
    // Frames the box for the current direction and aspect; repaints.
    void fit_view();
    // Turns to a standard view and frames it; repaints.
    void set_view(View view);

    QVector3D _eye() const;
    QVector3D _up() const;
    // Projection and view of the current camera for a viewport of w x h.
    QMatrix4x4 projection(int w, int h) const;
    QMatrix4x4 view_matrix() const;

    double yaw() const { return _yaw; }
    double pitch() const { return _pitch; }
    double dist() const { return _dist; }
    QVector3D target() const { return _target; }
    QVector3D box_min() const { return _lo; }
    QVector3D box_max() const { return _hi; }
    int tri_count() const { return _tri_count; }
    int edge_count() const { return _edge_count; }
    bool has_mesh() const { return _has_mesh; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintGL() override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _upload(const std::vector<float>& positions, const std::vector<float>& normals,
                 const std::vector<float>& edges);
    void _release_gl();
    unsigned int _build_program(const char* vertex, const char* fragment);
    void _draw_triad();

    QOpenGLFunctions_3_3_Core _gl;
    bool _gl_ok = false;  // the 3.3 core entry points were obtained
    unsigned int _program = 0;
    unsigned int _line_program = 0;
    unsigned int _vao = 0;
    unsigned int _vbo_pos = 0;
    unsigned int _vbo_nrm = 0;
    unsigned int _edge_vao = 0;
    unsigned int _edge_vbo = 0;
    unsigned int _triad_vao = 0;
    unsigned int _triad_vbo = 0;
    int _tri_count = 0;
    int _edge_count = 0;
    double _yaw = -45.0;
    double _pitch = 35.26438968;
    double _dist = 200.0;
    QVector3D _target{0, 0, 0};
    QVector3D _lo{0, 0, 0}, _hi{0, 0, 0};
    bool _has_mesh = false;
    // The camera is as the last fit left it: a resize frames again.
    bool _auto_fit = true;
    std::optional<QPointF> _last;
    std::optional<Qt::MouseButton> _btn;
    // Expanded data waiting for the GL context (empty once uploaded).
    std::vector<float> _pending_pos, _pending_nrm, _pending_edges;
};

}  // namespace corvane
