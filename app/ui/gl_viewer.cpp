#include "ui/gl_viewer.h"

#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Set before the widget base exists, so the widget's own surface (and every
// later one) gets a 3.3 core context with depth and multisampling.
QWidget* with_default_format(QWidget* parent) {
    QSurfaceFormat fmt;
    fmt.setVersion(3, 3);
    fmt.setProfile(QSurfaceFormat::CoreProfile);
    fmt.setDepthBufferSize(24);
    fmt.setSamples(4);
    QSurfaceFormat::setDefaultFormat(fmt);
    return parent;
}

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uProj;
out vec3 vNormal;
out vec3 vWorld;
void main() {
    vec4 world = uModel * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = transpose(inverse(mat3(uModel))) * aNormal;
    gl_Position = uProj * uView * world;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
uniform vec3 uEye;
uniform vec3 uColor;
out vec4 FragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uEye - vWorld);
    if (dot(n, v) < 0.0) n = -n;
    vec3 l1 = normalize(vec3(0.5, 0.8, 0.9));
    vec3 l2 = normalize(vec3(-0.6, -0.3, 0.5));
    float diffuse = max(dot(n, l1), 0.0) * 0.75 + max(dot(n, l2), 0.0) * 0.30;
    float specular = pow(max(dot(reflect(-l1, n), v), 0.0), 40.0) * 0.25;
    float ambient = 0.28;
    FragColor = vec4(uColor * (ambient + diffuse) + vec3(specular), 1.0);
}
)";

}  // namespace

MeshViewer::MeshViewer(QWidget* parent) : QOpenGLWidget(with_default_format(parent)) {}

MeshViewer::~MeshViewer() { _release_gl(); }

void MeshViewer::_release_gl() {
    if (!_gl_ok || !context()) return;
    makeCurrent();
    if (_vao) _gl.glDeleteVertexArrays(1, &_vao);
    if (_vbo_pos) _gl.glDeleteBuffers(1, &_vbo_pos);
    if (_vbo_nrm) _gl.glDeleteBuffers(1, &_vbo_nrm);
    if (_program) _gl.glDeleteProgram(_program);
    _vao = _vbo_pos = _vbo_nrm = _program = 0;
    doneCurrent();
}

void MeshViewer::set_mesh(const Mesh& mesh) {
    const std::size_t nv = mesh.vertices.size();
    std::vector<float> verts(nv * 3);
    for (std::size_t i = 0; i < nv; ++i)
        for (int k = 0; k < 3; ++k) verts[3 * i + k] = static_cast<float>(mesh.vertices[i][k]);

    const std::size_t nt = mesh.faces.size();
    std::vector<float> pos(nt * 9), nrm(nt * 9);
    for (std::size_t t = 0; t < nt; ++t) {
        const Tri& f = mesh.faces[t];
        const float* a = &verts[3 * static_cast<std::size_t>(f[0])];
        const float* b = &verts[3 * static_cast<std::size_t>(f[1])];
        const float* c = &verts[3 * static_cast<std::size_t>(f[2])];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0.0f) len = 1.0f;
        float* p = &pos[9 * t];
        float* q = &nrm[9 * t];
        for (int k = 0; k < 3; ++k) {
            p[k] = a[k];
            p[3 + k] = b[k];
            p[6 + k] = c[k];
            q[k] = q[3 + k] = q[6 + k] = n[k] / len;
        }
    }
    _upload(pos, nrm);
    if (!_gl_ok && !context()) {
        // No context yet: keep the data for initializeGL.
        _pending_pos = std::move(pos);
        _pending_nrm = std::move(nrm);
    }
    fit_mesh(verts);
    _has_mesh = true;
    update();
}

void MeshViewer::fit_mesh(const std::vector<float>& positions) {
    QVector3D lo, hi;
    if (positions.size() >= 3) {
        lo = hi = QVector3D(positions[0], positions[1], positions[2]);
        for (std::size_t i = 3; i + 2 < positions.size(); i += 3) {
            const QVector3D p(positions[i], positions[i + 1], positions[i + 2]);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    const QVector3D centre = (lo + hi) / 2.0f;
    double radius = (hi - lo).length() / 2.0;
    if (radius == 0.0) radius = 100.0;
    _target = centre;
    _dist = 2.6 * radius;
    _yaw = 45.0;
    _pitch = -30.0;
}

void MeshViewer::_upload(const std::vector<float>& positions, const std::vector<float>& normals) {
    _tri_count = 0;
    if (!context()) return;
    makeCurrent();
    if (!_gl_ok) return;
    if (_vao == 0) {
        _gl.glGenVertexArrays(1, &_vao);
        _gl.glGenBuffers(1, &_vbo_pos);
        _gl.glGenBuffers(1, &_vbo_nrm);
    }
    _gl.glBindVertexArray(_vao);
    const struct {
        unsigned int buffer;
        const std::vector<float>& data;
        unsigned int location;
    } attributes[] = {{_vbo_pos, positions, 0}, {_vbo_nrm, normals, 1}};
    for (const auto& a : attributes) {
        _gl.glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        _gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(a.data.size() * sizeof(float)), a.data.data(),
                         GL_STATIC_DRAW);
        _gl.glEnableVertexAttribArray(a.location);
        _gl.glVertexAttribPointer(a.location, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    _gl.glBindVertexArray(0);
    _tri_count = static_cast<int>(positions.size() / 3 / 3);
}

void MeshViewer::initializeGL() {
    _gl_ok = _gl.initializeOpenGLFunctions();
    if (!_gl_ok) {
        qCritical("三维预览不可用：需要 OpenGL 3.3 核心模式");
        return;
    }
    const unsigned int program = _gl.glCreateProgram();
    const struct {
        GLenum kind;
        const char* source;
    } stages[] = {{GL_VERTEX_SHADER, kVertexShader}, {GL_FRAGMENT_SHADER, kFragmentShader}};
    for (const auto& stage : stages) {
        const unsigned int shader = _gl.glCreateShader(stage.kind);
        _gl.glShaderSource(shader, 1, &stage.source, nullptr);
        _gl.glCompileShader(shader);
        GLint ok = GL_FALSE;
        _gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[4096] = {0};
            _gl.glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            qCritical("着色器编译失败: %s", log);
            _gl.glDeleteShader(shader);
            _gl.glDeleteProgram(program);
            return;
        }
        _gl.glAttachShader(program, shader);
    }
    _gl.glLinkProgram(program);
    _program = program;
    _gl.glEnable(GL_DEPTH_TEST);
    _gl.glEnable(GL_MULTISAMPLE);
    if (!_pending_pos.empty()) {
        _upload(_pending_pos, _pending_nrm);
        _pending_pos = {};
        _pending_nrm = {};
    }
}

void MeshViewer::resizeGL(int, int) {}

QVector3D MeshViewer::_eye() const {
    const double yaw = _yaw * kPi / 180.0;
    const double pitch = _pitch * kPi / 180.0;
    const QVector3D dir(static_cast<float>(std::cos(pitch) * std::cos(yaw)),
                        static_cast<float>(std::cos(pitch) * std::sin(yaw)), static_cast<float>(std::sin(pitch)));
    return _target + static_cast<float>(_dist) * dir;
}

void MeshViewer::paintGL() {
    if (!_gl_ok) return;
    _gl.glClearColor(0.1f, 0.11f, 0.13f, 1.0f);
    _gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!_has_mesh || _tri_count == 0 || _program == 0) return;
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    QMatrix4x4 proj;
    proj.perspective(45.0f, static_cast<float>(w) / static_cast<float>(h), static_cast<float>(0.01 * _dist),
                     static_cast<float>(100.0 * _dist));
    const QVector3D eye = _eye();
    QMatrix4x4 view;
    view.lookAt(eye, _target, QVector3D(0, 0, 1));
    const QMatrix4x4 model;

    _gl.glUseProgram(_program);
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uProj"), 1, GL_FALSE, proj.constData());
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uView"), 1, GL_FALSE, view.constData());
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uModel"), 1, GL_FALSE, model.constData());
    _gl.glUniform3f(_gl.glGetUniformLocation(_program, "uEye"), eye.x(), eye.y(), eye.z());
    _gl.glUniform3f(_gl.glGetUniformLocation(_program, "uColor"), COLOR[0], COLOR[1], COLOR[2]);
    _gl.glBindVertexArray(_vao);
    _gl.glDrawArrays(GL_TRIANGLES, 0, 3 * _tri_count);
    _gl.glBindVertexArray(0);
}

void MeshViewer::wheelEvent(QWheelEvent* event) {
    const double factor = event->angleDelta().y() > 0 ? 0.9 : 1.1;
    _dist = std::max(_dist * factor, 0.001);
    update();
}

void MeshViewer::mousePressEvent(QMouseEvent* event) {
    _last = event->position();
    _btn = event->button();
}

void MeshViewer::mouseReleaseEvent(QMouseEvent*) {
    _last.reset();
    _btn.reset();
}

void MeshViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!_last) return;
    const QPointF now = event->position();
    const double dx = now.x() - _last->x();
    const double dy = now.y() - _last->y();
    _last = now;
    if (_btn == Qt::LeftButton) {
        _yaw -= 0.4 * dx;
        _pitch = std::clamp(_pitch - 0.4 * dy, -89.0, 89.0);
    } else if (_btn == Qt::RightButton || _btn == Qt::MiddleButton) {
        const double yaw = _yaw * kPi / 180.0;
        const QVector3D right(static_cast<float>(-std::sin(yaw)), static_cast<float>(std::cos(yaw)), 0.0f);
        const double s = 0.0016 * _dist;
        _target = _target - right * static_cast<float>(dx * s) + QVector3D(0, 0, 1) * static_cast<float>(dy * s);
    }
    update();
}

}  // namespace corvane
