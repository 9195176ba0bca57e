#pragma once
// The 3D preview: one triangle mesh drawn flat-shaded with OpenGL 3.3 core.
//
// set_mesh expands the mesh into non-indexed triangles (three vertices per
// triangle, each with the triangle's unit normal; 72 bytes per triangle),
// uploads them to two static vertex buffers and frames the mesh's bounding
// box. The widget never changes the mesh it is given and keeps no reference
// to it. A mesh handed over before the GL context exists is kept expanded and
// uploaded as soon as the context is initialised.
//
// Camera (Z up): eye = target + dist * (cos pitch cos yaw, cos pitch sin yaw,
// sin pitch), angles in degrees. Left drag orbits (0.4 degrees per pixel,
// pitch kept within [-89, 89]); right or middle drag pans in the plane of the
// camera's horizontal right vector and Z (0.0016 * dist per pixel); each wheel
// event multiplies dist by 0.9 (away from the user) or 1.1, never below 0.001.
//
// A shader that does not compile is reported with its info log (qCritical)
// and leaves the program at 0: the viewer then shows the background only.
// Without the OpenGL 3.3 core entry points nothing is uploaded or drawn.

#include "mesh/mesh.h"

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

    explicit MeshViewer(QWidget* parent = nullptr);
    ~MeshViewer() override;

    void set_mesh(const Mesh& mesh);
    // Frames the points: target = bounding-box centre, dist = 2.6 * half the
    // diagonal (radius 100 for a zero box), yaw 45, pitch -30. No repaint.
    void fit_mesh(const std::vector<float>& positions);

    QVector3D _eye() const;

    double yaw() const { return _yaw; }
    double pitch() const { return _pitch; }
    double dist() const { return _dist; }
    QVector3D target() const { return _target; }
    int tri_count() const { return _tri_count; }
    bool has_mesh() const { return _has_mesh; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _upload(const std::vector<float>& positions, const std::vector<float>& normals);
    void _release_gl();

    QOpenGLFunctions_3_3_Core _gl;
    bool _gl_ok = false;  // the 3.3 core entry points were obtained
    unsigned int _program = 0;
    unsigned int _vao = 0;
    unsigned int _vbo_pos = 0;
    unsigned int _vbo_nrm = 0;
    int _tri_count = 0;
    double _yaw = 45.0;
    double _pitch = -30.0;
    double _dist = 200.0;
    QVector3D _target{0, 0, 0};
    bool _has_mesh = false;
    std::optional<QPointF> _last;
    std::optional<Qt::MouseButton> _btn;
    // Expanded data waiting for the GL context (empty once uploaded).
    std::vector<float> _pending_pos, _pending_nrm;
};

}  // namespace corvane
