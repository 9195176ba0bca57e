/*
 * Draws a mesh and its feature edges with an orbiting camera. set_mesh turns the mesh into flat
 * float arrays, sends them to the GPU or holds them until initializeGL, and frames the result. The
 * camera is just yaw, pitch, distance and target: input handlers change these and request a
 * repaint, and paintGL derives its matrices from them anew. GL objects are touched only with the
 * widget's context current, and an id of 0 means that the object does not exist.
 */
#include "ui/gl_viewer.h"

#include "mesh/feature_edges.h"
#include "mesh/mesh_clean.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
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

// The inverse transpose keeps normals perpendicular to their surface even under a model matrix
// with uneven scaling. World positions are passed on because the fragment shader measures the
// direction to the eye in world space.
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

// Both lights are fixed in world space, so shading changes as the camera orbits. Normals facing
// away from the eye are flipped, which lights a triangle the same whichever way it is wound. A
// surface facing the first light gets 0.28 + 0.75 = 1.03 times its colour before the highlight, as
// the second light is then behind it.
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

// Feature edges and the triad share this program; each passes its own combined matrix and colour.
const char* const kLineVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uMVP;
void main() {
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

const char* const kLineFragmentShader = R"(#version 330 core
uniform vec3 uColor;
out vec4 FragColor;
void main() {
    FragColor = vec4(uColor, 1.0);
}
)";

double radians(double deg) { return deg * kPi / 180.0; }

// The three axes of the camera for yaw and pitch in degrees: right, up and
// the unit direction from the target to the eye.
struct CameraAxes {
    QVector3D right, up, back;
};
// For yaw -90 and pitch 0 this gives right (1, 0, 0), up (0, 0, 1) and back (0, -1, 0): the eye
// sits on the -Y side with X to the right. Up is the derivative of back by pitch, so the two stay
// perpendicular even at pitch 90, where up becomes (0, 1, 0) for the same yaw.
CameraAxes camera_axes(double yaw_deg, double pitch_deg) {
    const double y = radians(yaw_deg), p = radians(pitch_deg);
    const auto v = [](double a, double b, double c) {
        return QVector3D(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c));
    };
    return {v(-std::sin(y), std::cos(y), 0.0), v(-std::sin(p) * std::cos(y), -std::sin(p) * std::sin(y), std::cos(p)),
            v(std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p))};
}

// Strokes of the letters X, Y, Z in a unit box centred on the origin.
const std::vector<std::vector<QPointF>>& letter_strokes() {
    // Points are taken in pairs as separate GL_LINES segments, so a corner shared by two strokes
    // is listed twice. X has 4 points, Y and Z have 6 each.
    static const std::vector<std::vector<QPointF>> strokes = {
        {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}},
        {{-1, 1}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, -1}},
        {{-1, 1}, {1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, -1}},
    };
    return strokes;
}

}  // namespace

// The format is set while the base's argument is evaluated, which is the last chance before the
// QOpenGLWidget constructor runs.
MeshViewer::MeshViewer(QWidget* parent) : QOpenGLWidget(with_default_format(parent)) {
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setFocusPolicy(Qt::StrongFocus);
}

// The release has to happen in this body, while the QOpenGLWidget base and its context still
// exist.
MeshViewer::~MeshViewer() { _release_gl(); }

void MeshViewer::_release_gl() {
    if (!_gl_ok || !context()) return;
    // GL deletes names in whichever context is current, so the widget's own must be made current
    // first.
    makeCurrent();
    for (unsigned int* vao : {&_vao, &_edge_vao, &_triad_vao})
        if (*vao) _gl.glDeleteVertexArrays(1, vao);
    for (unsigned int* vbo : {&_vbo_pos, &_vbo_nrm, &_edge_vbo, &_triad_vbo})
        if (*vbo) _gl.glDeleteBuffers(1, vbo);
    for (unsigned int* program : {&_program, &_line_program})
        if (*program) _gl.glDeleteProgram(*program);
    // Zeroed ids keep a second call from deleting the same names again.
    _vao = _edge_vao = _triad_vao = _vbo_pos = _vbo_nrm = _edge_vbo = _triad_vbo = _program = _line_program = 0;
    doneCurrent();
}

MeshViewer::ViewAngles MeshViewer::view_angles(View view) {
    switch (view) {
        case View::Front: return {-90.0, 0.0};
        case View::Top: return {-90.0, 90.0};
        case View::Right: return {0.0, 0.0};
        case View::Iso: break;
    }
    // From (1, -1, 1): the diagonal of a cube seen end-on.
    return {-45.0, std::atan(1.0 / std::sqrt(2.0)) * 180.0 / kPi};
}

// Replaces the shown mesh and resets the camera to the isometric view. The expanded arrays hold
// nine floats per triangle, so corner j of triangle t starts at 9 * t + 3 * j in both positions
// and normals. Face indices are used unchecked and must lie within the vertex list.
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
        // Cross product of the two edges from corner a. For a (0, 0, 0), b (2, 0, 0) and c (0, 3,
        // 0) it is (0, 0, 6), which the length 6 turns into (0, 0, 1).
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area has a zero cross product; dividing by 1 leaves a zero normal in
        // place of NaN.
        if (len == 0.0f) len = 1.0f;
        float* p = &pos[9 * t];
        float* q = &nrm[9 * t];
        for (int k = 0; k < 3; ++k) {
            p[k] = a[k];
            p[3 + k] = b[k];
            p[6 + k] = c[k];
            // All three corners get the same normal, so interpolation across the triangle changes
            // nothing and the face looks flat.
            q[k] = q[3 + k] = q[6 + k] = n[k] / len;
        }
    }

    // Feature edges of a welded copy: an STL file repeats every vertex per
    // triangle, so faces share vertices only after welding.
    const Mesh welded = merge_vertices(mesh);
    const auto sharp = feature_edges(welded);
    std::vector<float> edges(sharp.size() * 6);
    for (std::size_t e = 0; e < sharp.size(); ++e)
        for (int end = 0; end < 2; ++end)
            for (int k = 0; k < 3; ++k)
                edges[6 * e + 3 * end + k] =
                    static_cast<float>(welded.vertices[static_cast<std::size_t>(sharp[e][end])][k]);

    // The upload must come before the moves below, which empty these vectors.
    _upload(pos, nrm, edges);
    if (!_gl_ok && !context()) {
        // No context yet: keep the data for initializeGL.
        _pending_pos = std::move(pos);
        _pending_nrm = std::move(nrm);
        _pending_edges = std::move(edges);
    }

    _has_mesh = true;
    const ViewAngles iso = view_angles(View::Iso);
    // The angles are set before fit_mesh because the framing distance depends on the view
    // direction.
    _yaw = iso.yaw;
    _pitch = iso.pitch;
    fit_mesh(verts);
}

void MeshViewer::fit_mesh(const std::vector<float>& positions) {
    // Both corners start at the origin and stay there when there is no complete point, which
    // fit_view handles as a box of zero size.
    QVector3D lo, hi;
    if (positions.size() >= 3) {
        lo = hi = QVector3D(positions[0], positions[1], positions[2]);
        for (std::size_t i = 3; i + 2 < positions.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], positions[i + k]);
                hi[k] = std::max(hi[k], positions[i + k]);
            }
    }
    _lo = lo;
    _hi = hi;
    fit_view();
}

void MeshViewer::set_view(View view) {
    const ViewAngles a = view_angles(view);
    _yaw = a.yaw;
    _pitch = a.pitch;
    fit_view();
}

void MeshViewer::fit_view() {
    // Turns refitting on resize back on after the user has moved the camera.
    _auto_fit = true;
    _target = (_lo + _hi) / 2.0f;
    const double radius = (_hi - _lo).length() / 2.0;
    // For a single point the loop below would yield distance 0, which would put the eye on the
    // target and collapse the clipping planes.
    if (radius == 0.0) {
        _dist = 260.0;
        update();
        return;
    }
    const CameraAxes axes = camera_axes(_yaw, _pitch);
    // The size is held to at least 1 so that a collapsed widget does not divide by zero.
    const double aspect = static_cast<double>(std::max(width(), 1)) / std::max(height(), 1);
    // Half-height of the usable view at depth 1: tan(22.5 degrees) * 0.92 is about 0.381. In a 320
    // x 240 widget the half-width tx is then about 0.508.
    const double ty = std::tan(radians(FOV_Y_DEG) / 2.0) * (1.0 - FIT_MARGIN);
    const double tx = ty * aspect;
    // Every corner at depth (dist - z) must satisfy |x| <= depth * tx and
    // |y| <= depth * ty; the nearest corner keeps a little room before it.
    double dist = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D c((corner & 1) ? _hi.x() : _lo.x(), (corner & 2) ? _hi.y() : _lo.y(),
                          (corner & 4) ? _hi.z() : _lo.z());
        const QVector3D d = c - _target;
        const double x = QVector3D::dotProduct(d, axes.right);
        const double y = QVector3D::dotProduct(d, axes.up);
        const double z = QVector3D::dotProduct(d, axes.back);
        // The conditions solved for dist; the largest over all corners is the smallest distance
        // that satisfies each of them. A cube of side 2 seen from the front in a square widget
        // needs 1 + 1 / 0.381, about 3.62. The last term matters for a box that is thin across the
        // view, where x and y are near 0 and the eye would otherwise reach the nearest corner.
        dist = std::max({dist, z + std::abs(x) / tx, z + std::abs(y) / ty, z + 0.05 * radius});
    }
    _dist = dist;
    update();
}

void MeshViewer::_upload(const std::vector<float>& positions, const std::vector<float>& normals,
                         const std::vector<float>& edges) {
    // Cleared before the early returns, so that without a usable context the counts report nothing
    // to draw.
    _tri_count = 0;
    _edge_count = 0;
    if (!context()) return;
    makeCurrent();
    if (!_gl_ok) return;
    // The names are generated once; later meshes refill the same buffers.
    if (_vao == 0) {
        _gl.glGenVertexArrays(1, &_vao);
        _gl.glGenBuffers(1, &_vbo_pos);
        _gl.glGenBuffers(1, &_vbo_nrm);
        _gl.glGenVertexArrays(1, &_edge_vao);
        _gl.glGenBuffers(1, &_edge_vbo);
    }
    // Positions and normals share one vertex array at locations 0 and 1, the edges have their own.
    // The locations must match the layout qualifiers in the shaders.
    const struct {
        unsigned int vao;
        unsigned int buffer;
        const std::vector<float>& data;
        unsigned int location;
    } attributes[] = {{_vao, _vbo_pos, positions, 0}, {_vao, _vbo_nrm, normals, 1}, {_edge_vao, _edge_vbo, edges, 0}};
    for (const auto& a : attributes) {
        _gl.glBindVertexArray(a.vao);
        _gl.glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        _gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(a.data.size() * sizeof(float)), a.data.data(),
                         GL_STATIC_DRAW);
        _gl.glEnableVertexAttribArray(a.location);
        // The vertex array records the buffer bound at this moment, so the binds above have to
        // come first. Stride 0 means tightly packed triples.
        _gl.glVertexAttribPointer(a.location, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    _gl.glBindVertexArray(0);
    // Nine floats make a triangle and six an edge: 36 position floats count as 4 triangles.
    _tri_count = static_cast<int>(positions.size() / 3 / 3);
    _edge_count = static_cast<int>(edges.size() / 6);
}

// Returns 0 when a stage does not compile or the program does not link, after deleting what was
// created. Callers test for 0 before drawing. Needs a current context.
unsigned int MeshViewer::_build_program(const char* vertex, const char* fragment) {
    const unsigned int program = _gl.glCreateProgram();
    const struct {
        GLenum kind;
        const char* source;
    } stages[] = {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}};
    for (const auto& stage : stages) {
        const unsigned int shader = _gl.glCreateShader(stage.kind);
        _gl.glShaderSource(shader, 1, &stage.source, nullptr);
        _gl.glCompileShader(shader);
        GLint ok = GL_FALSE;
        _gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[4096] = {0};
            // One byte less than the zeroed buffer is offered, so the log stays terminated however
            // long it is.
            _gl.glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            qCritical("着色器编译失败: %s", log);
            _gl.glDeleteShader(shader);
            _gl.glDeleteProgram(program);
            return 0;
        }
        _gl.glAttachShader(program, shader);
        // An attached shader is only marked for deletion here, so deleting the program on a later
        // failure releases it as well.
        _gl.glDeleteShader(shader);  // freed with the program
    }
    _gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    _gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        qCritical("着色器链接失败");
        _gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

void MeshViewer::initializeGL() {
    // Resolves the function pointers that every later _gl call goes through, so it has to come
    // first.
    _gl_ok = _gl.initializeOpenGLFunctions();
    if (!_gl_ok) {
        qCritical("三维预览不可用：需要 OpenGL 3.3 核心模式");
        return;
    }
    _program = _build_program(kVertexShader, kFragmentShader);
    if (_program == 0) return;
    // A failure here costs only the edges and the triad; paintGL still draws the shaded mesh.
    _line_program = _build_program(kLineVertexShader, kLineFragmentShader);
    _gl.glGenVertexArrays(1, &_triad_vao);
    _gl.glGenBuffers(1, &_triad_vbo);
    _gl.glEnable(GL_DEPTH_TEST);
    _gl.glEnable(GL_MULTISAMPLE);
    // Data from a set_mesh call made before the context existed. The camera was framed back then,
    // so only the upload is left to do.
    if (!_pending_pos.empty()) {
        _upload(_pending_pos, _pending_nrm, _pending_edges);
        _pending_pos = {};
        _pending_nrm = {};
        _pending_edges = {};
    }
}

// Nothing to do: QOpenGLWidget sets the viewport itself, and paintGL takes the projection from the
// current size.
void MeshViewer::resizeGL(int, int) {}

void MeshViewer::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    // Framing needs only the widget's size, not GL, so this also works before the context exists.
    if (_has_mesh && _auto_fit) fit_view();
}

QVector3D MeshViewer::_eye() const { return _target + static_cast<float>(_dist) * camera_axes(_yaw, _pitch).back; }

QVector3D MeshViewer::_up() const { return camera_axes(_yaw, _pitch).up; }

// Both clipping planes scale with the distance, which fixes their ratio at 10000 and so the depth
// precision relative to the view. At distance 200 they lie at 2 and 20000. The distance must be
// above 0, which fit_view and wheelEvent maintain.
QMatrix4x4 MeshViewer::projection(int w, int h) const {
    QMatrix4x4 proj;
    proj.perspective(static_cast<float>(FOV_Y_DEG),
                     static_cast<float>(std::max(w, 1)) / static_cast<float>(std::max(h, 1)),
                     static_cast<float>(0.01 * _dist), static_cast<float>(100.0 * _dist));
    return proj;
}

QMatrix4x4 MeshViewer::view_matrix() const {
    QMatrix4x4 view;
    view.lookAt(_eye(), _target, _up());
    return view;
}

void MeshViewer::paintGL() {
    if (!_gl_ok) return;
    _gl.glClearColor(0.1f, 0.11f, 0.13f, 1.0f);
    _gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Leaves the cleared background alone, without the triad.
    if (!_has_mesh || _tri_count == 0 || _program == 0) return;
    const QMatrix4x4 proj = projection(width(), height());
    const QMatrix4x4 view = view_matrix();
    const QMatrix4x4 model;
    const QVector3D eye = _eye();

    // Shading, pushed back a little so that the edges drawn on it win.
    _gl.glEnable(GL_DEPTH_TEST);
    // Fragments of equal depth pass too, which helps the edges that lie exactly on the surface.
    _gl.glDepthFunc(GL_LEQUAL);
    _gl.glEnable(GL_POLYGON_OFFSET_FILL);
    _gl.glPolygonOffset(1.0f, 1.0f);
    _gl.glUseProgram(_program);
    // QMatrix4x4 stores its data column by column as GL expects, hence no transposing.
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uProj"), 1, GL_FALSE, proj.constData());
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uView"), 1, GL_FALSE, view.constData());
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_program, "uModel"), 1, GL_FALSE, model.constData());
    _gl.glUniform3f(_gl.glGetUniformLocation(_program, "uEye"), eye.x(), eye.y(), eye.z());
    _gl.glUniform3f(_gl.glGetUniformLocation(_program, "uColor"), COLOR[0], COLOR[1], COLOR[2]);
    _gl.glBindVertexArray(_vao);
    _gl.glDrawArrays(GL_TRIANGLES, 0, 3 * _tri_count);
    // The offset applies to filled triangles only and is meant for the shading pass alone.
    _gl.glDisable(GL_POLYGON_OFFSET_FILL);

    if (_line_program != 0 && _edge_count > 0) {
        // Applied from right to left: model, then view, then projection.
        const QMatrix4x4 mvp = proj * view * model;
        _gl.glUseProgram(_line_program);
        _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_line_program, "uMVP"), 1, GL_FALSE, mvp.constData());
        _gl.glUniform3f(_gl.glGetUniformLocation(_line_program, "uColor"), EDGE_COLOR[0], EDGE_COLOR[1],
                        EDGE_COLOR[2]);
        _gl.glBindVertexArray(_edge_vao);
        _gl.glDrawArrays(GL_LINES, 0, 2 * _edge_count);
    }
    _gl.glBindVertexArray(0);
    // Drawn last, since it changes the viewport and has to end up on top of the model.
    _draw_triad();
}

// Builds the axes and letters anew on each paint, because the letter points depend on the camera.
// The viewport and the depth test are changed for the square and put back at the end.
void MeshViewer::_draw_triad() {
    if (_line_program == 0) return;
    // A square in the lower-left corner, the axes turned like the model.
    const double ratio = devicePixelRatioF();
    // glViewport counts device pixels: at a ratio of 1.5 the square is 126 wide with a margin of
    // 9.
    const int size = static_cast<int>(std::lround(84 * ratio));
    const int pad = static_cast<int>(std::lround(6 * ratio));
    QMatrix4x4 turn;
    const CameraAxes axes = camera_axes(_yaw, _pitch);
    // The eye is one unit from the origin and ignores target and distance, so the triad turns with
    // the view but neither pans nor zooms.
    turn.lookAt(axes.back, QVector3D(0, 0, 0), axes.up);
    QMatrix4x4 ortho;
    // With the half-width 1.5, an axis lying flat on the screen puts its letter's centre at 1.28 /
    // 1.5 = 0.853. Adding the letter's half-height 0.11 reaches 0.963, still inside the square.
    ortho.ortho(-1.5f, 1.5f, -1.5f, 1.5f, -3.0f, 3.0f);
    const QMatrix4x4 mvp = ortho * turn;

    std::vector<float> lines;
    const auto add = [&](const QVector3D& p) { lines.insert(lines.end(), {p.x(), p.y(), p.z()}); };
    const QVector3D dirs[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const QVector3D& d : dirs) {
        add(QVector3D(0, 0, 0));
        add(d);
    }
    // Letters drawn flat on the screen beside each tip: points given in the
    // square's own clip space, turned back through the inverse transform.
    const QMatrix4x4 back = mvp.inverted();
    for (int axis = 0; axis < 3; ++axis) {
        QVector3D tip = mvp.map(dirs[axis] * 1.28f);
        for (const QPointF& q : letter_strokes()[static_cast<std::size_t>(axis)])
            add(back.map(QVector3D(tip.x() + 0.09f * static_cast<float>(q.x()),
                                   tip.y() + 0.11f * static_cast<float>(q.y()), 0.0f)));
    }

    _gl.glViewport(pad, pad, size, size);
    // The model's depth values are still in the buffer and could otherwise hide the triad.
    _gl.glDisable(GL_DEPTH_TEST);
    _gl.glUseProgram(_line_program);
    _gl.glUniformMatrix4fv(_gl.glGetUniformLocation(_line_program, "uMVP"), 1, GL_FALSE, mvp.constData());
    _gl.glBindVertexArray(_triad_vao);
    _gl.glBindBuffer(GL_ARRAY_BUFFER, _triad_vbo);
    _gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * sizeof(float)), lines.data(),
                     GL_STREAM_DRAW);
    _gl.glEnableVertexAttribArray(0);
    _gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    const float colors[3][3] = {{0.93f, 0.33f, 0.31f}, {0.40f, 0.80f, 0.36f}, {0.38f, 0.60f, 1.0f}};
    // The three axes take the first 6 vertices, so the letters start at 6, 10 and 16.
    int first_letter = 6;
    for (int axis = 0; axis < 3; ++axis) {
        const GLint count = static_cast<GLint>(letter_strokes()[static_cast<std::size_t>(axis)].size());
        _gl.glUniform3f(_gl.glGetUniformLocation(_line_program, "uColor"), colors[axis][0], colors[axis][1],
                        colors[axis][2]);
        _gl.glDrawArrays(GL_LINES, 2 * axis, 2);
        _gl.glDrawArrays(GL_LINES, first_letter, count);
        first_letter += count;
    }
    _gl.glBindVertexArray(0);
    _gl.glEnable(GL_DEPTH_TEST);
    _gl.glViewport(0, 0, static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

void MeshViewer::wheelEvent(QWheelEvent* event) {
    const double factor = event->angleDelta().y() > 0 ? 0.9 : 1.1;
    // The lower bound keeps the distance, and with it the near plane, above 0 after any number of
    // zoom steps.
    _dist = std::max(_dist * factor, 0.001);
    // From here on a resize keeps the user's zoom and does not frame again.
    _auto_fit = false;
    update();
}

void MeshViewer::mousePressEvent(QMouseEvent* event) {
    _last = event->position();
    _btn = event->button();
    setFocus(Qt::MouseFocusReason);
}

void MeshViewer::mouseReleaseEvent(QMouseEvent*) {
    // An empty position marks that no drag is running; mouseMoveEvent returns early on it.
    _last.reset();
    _btn.reset();
}

void MeshViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!_last) return;
    const QPointF now = event->position();
    const double dx = now.x() - _last->x();
    const double dy = now.y() - _last->y();
    // Each event handles only the movement since the previous one, so the steps add up over the
    // drag.
    _last = now;
    if (_btn == Qt::LeftButton) {
        // Dragging 100 pixels to the right turns the yaw by -40 degrees. The yaw is not wrapped,
        // as only its sine and cosine are used.
        _yaw -= 0.4 * dx;
        // After the top view at pitch 90, the first drag brings the pitch down to 89 or less.
        _pitch = std::clamp(_pitch - 0.4 * dy, -89.0, 89.0);
        _auto_fit = false;
    } else if (_btn == Qt::RightButton || _btn == Qt::MiddleButton) {
        const CameraAxes axes = camera_axes(_yaw, _pitch);
        const double s = 0.0016 * _dist;
        // The target moves against the pointer, so the model follows it. Widget y grows downwards,
        // hence the plus sign for up. At distance 200 one pixel shifts the target by 0.32 units.
        _target = _target - axes.right * static_cast<float>(dx * s) + axes.up * static_cast<float>(dy * s);
        _auto_fit = false;
    }
    update();
}

void MeshViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F: fit_view(); break;
        case Qt::Key_0: set_view(View::Iso); break;
        case Qt::Key_1: set_view(View::Front); break;
        case Qt::Key_2: set_view(View::Top); break;
        case Qt::Key_3: set_view(View::Right); break;
        // Other keys go to the base class, which leaves them unaccepted so that the parent widget
        // can handle them.
        default: QOpenGLWidget::keyPressEvent(event); return;
    }
}

}  // namespace corvane
