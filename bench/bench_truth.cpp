// Cylinders of real CAD parts: how many come back as true cylinders.
//
//   bench_truth [--filter TEXT] [--time-limit SECONDS] [--dir DIR] [--exact] [--oracle] [--after-only]
//               [--max-triangles N] [--stray] [--models DIR] [FILE...]
//
// Without FILE arguments: every *.stl of DIR (default ../shared/meshes/truth)
// that has a NAME.truth.json beside it, then featuretype.STL and
// mcad_nema17.stl of the folder above. --filter keeps the files whose name
// contains TEXT; --time-limit (default 600) ends a file's run after that many
// seconds of wall time and reports it as timed out. Skips cleanly when the
// folder is absent.
//
// Each file is converted as the pipeline does (import, repair,
// reconstruction, survey, feature stage, STEP export) with feature
// recognition on, in a child process of its own, and the exported STEP file
// is read back with STEPControl_Reader. Its cylindrical faces are matched
// against the true cylinders: a rebuilt cylinder matches a true one when its
// radius is within 1e-4 r, its axis parallel within |cos| >= 0.9999 and its
// axis line passes within 1e-3 r of the true axis point; each true cylinder
// takes at most one rebuilt cylinder, a rebuilt cylinder matching none is
// spurious. The true cylinders of featuretype.STL come from featuretype.STEP
// (scaled to the mesh's unit by comparing bounding boxes); mcad_nema17.stl
// has no truth file, so its rebuilt radii are listed against the bosses of
// r 11 and 2.5 expected there.
//
// With --exact, each file is converted a second time the way the pipeline
// does with the exact reconstruction in front (core/pipeline/exact_stage.h),
// and a second row compares it with the first: per kind of surface
// (cylinders, cones, spheres, tori) rebuilt and matched against the truth
// (the rules of truth/README.md), spurious surfaces, faces against the
// model's, the volume error against the model's, validity, and seconds per
// stage (pairing, segmentation, exact build, feature stage on what is left,
// export). --oracle segments with the truth itself (triangles whose vertices
// lie on a true surface, the rest grouped into planes), to measure the
// builder apart from the fitting. --after-only prints the second row alone.
// --max-triangles raises (or lowers) the size limit of the exact
// reconstruction (EXACT_MAX_TRIANGLES). --models DIR names the folder of the
// source models (the truth's `source`, BREP files; for the cast parts the
// samples of Debian's occt-misc, /usr/share/opencascade/data/occ): the stray
// faces are then measured against the model, telling the exact pieces of
// faces the truth does not list (free-form faces that are locally a
// cylinder or a torus) from surfaces that leave the part.
//
// Printed per file: triangles, cylinders matched / true (holes / others),
// spurious cylinders, the volume deviation of the read-back solid from the
// exact one, validity of the read-back shape, and wall seconds per stage
// (the feature stage split by its progress messages). Then the notes of the
// feature stage.

#include "bench_clock.h"
#include "truth_set.h"
#include "core/features/shape_validity.h"
#include "core/convert/exporters.h"
#include "core/convert/shape_check.h"
#include "core/convert/kernel_output.h"
#include "core/convert/mesh_to_solid.h"
#include "core/features/cylinder_regions.h"
#include "core/features/survey.h"
#include "core/json.h"
#include "core/kernel_guard.h"
#include "core/mesh_io/mesh_import.h"
#include "core/mesh_io/repair.h"
#include "core/pipeline/exact_stage.h"
#include "core/pipeline/feature_stage.h"
#include "core/surfaces/exact_surface.h"
#include "core/surfaces/segment_surfaces.h"
#include "mesh/half_edges.h"
#include "mesh/mesh_measure.h"
#include "mesh/union_find.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

namespace {

struct Rebuilt {
    double r;
    Vec3 axis;
    Vec3 loc;
};

Vec3 vec(const gp_XYZ& p) { return Vec3(p.X(), p.Y(), p.Z()); }

TopoDS_Shape read_step(const std::string& path) {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return TopoDS_Shape();
    reader.TransferRoots();
    return reader.OneShape();
}

std::vector<Rebuilt> cylinders_of(const TopoDS_Shape& shape) {
    std::vector<Rebuilt> out;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const BRepAdaptor_Surface s(TopoDS::Face(ex.Current()));
        if (s.GetType() != GeomAbs_Cylinder) continue;
        const gp_Cylinder c = s.Cylinder();
        out.push_back({c.Radius(), vec(c.Axis().Direction().XYZ()), vec(c.Axis().Location().XYZ())});
    }
    return out;
}

Bnd_Box box_of(const TopoDS_Shape& shape) {
    Bnd_Box b;
    BRepBndLib::Add(shape, b);
    return b;
}

// The true cylinders of a CAD STEP file, scaled to the unit of `mesh`: the
// scale is the ratio of the bounding-box diagonals, snapped to 1 or 1/25.4
// (a part modelled in inches read back in millimetres).
std::optional<Truth> truth_from_step(const fs::path& step, const Mesh& mesh) {
    const TopoDS_Shape shape = read_step(step.string());
    if (shape.IsNull()) return std::nullopt;
    double x0, y0, z0, x1, y1, z1;
    box_of(shape).Get(x0, y0, z0, x1, y1, z1);
    const double ratio = mesh_diagonal(mesh) / Vec3(x1 - x0, y1 - y0, z1 - z0).norm();
    const double scale = std::abs(ratio - 1.0 / 25.4) < std::abs(ratio - 1.0) ? 1.0 / 25.4 : 1.0;
    Truth t;
    t.source = step.filename().string() + (scale != 1.0 ? " (mm -> in)" : "");
    t.volume = _shape_volume(shape) * scale * scale * scale;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face f = TopoDS::Face(ex.Current());
        const BRepAdaptor_Surface s(f);
        if (s.GetType() != GeomAbs_Cylinder) continue;
        const gp_Cylinder c = s.Cylinder();
        // A hole has its material outside: the face normal points to the axis.
        const double u = 0.5 * (s.FirstUParameter() + s.LastUParameter());
        const double v = 0.5 * (s.FirstVParameter() + s.LastVParameter());
        gp_Pnt p;
        gp_Vec du, dv;
        s.D1(u, v, p, du, dv);
        gp_Vec n = du.Crossed(dv);
        if (f.Orientation() == TopAbs_REVERSED) n.Reverse();
        const gp_Vec radial(gp_Pnt(c.Axis().Location().XYZ() +
                                   c.Axis().Direction().XYZ() *
                                       gp_Vec(c.Axis().Location(), p).Dot(gp_Vec(c.Axis().Direction()))),
                            p);
        t.cylinders.push_back({c.Radius() * scale, vec(c.Axis().Direction().XYZ()),
                               vec(c.Axis().Location().XYZ()) * scale, n.Dot(radial) < 0.0, true});
    }
    return t;
}

bool matches(const Rebuilt& b, const TrueCylinder& t) { return cylinder_matches(b.r, b.axis, b.loc, t); }

struct StageClock {
    std::vector<std::pair<std::string, double>> spans;  // message, seconds, in order of first use
    std::string current;
    double since = 0.0;
    void start(const std::string& label) {
        current = label;
        since = wall_seconds();
    }
    void mark(const std::string& label) {
        if (label == current) return;
        stop();
        start(label);
    }
    void stop() {
        if (current.empty()) return;
        const double now = wall_seconds();
        auto it = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.first == current; });
        if (it == spans.end())
            spans.emplace_back(current, now - since);
        else
            it->second += now - since;
        current.clear();
    }
};

// Short column names of the feature stage's progress messages ("识别圆孔特征…",
// "重建通孔 k/n…", "识别盲孔特征…", "重建盲孔 k/n…", "外圆柱特征识别…").
std::string short_label(const std::string& msg) {
    auto has = [&](const char* w) { return msg.find(w) != std::string::npos; };
    if (has("圆孔") || has("通孔")) return "through";
    if (has("盲孔")) return "blind";
    if (has("外圆柱")) return "outer";
    return "stage";
}


// The truth's surfaces as a segmentation: a triangle lies on a true surface
// when its three vertices lie within 1e-4 max(1, size) of it and its normal
// agrees with the surface's within about 18 degrees; such triangles form one
// region per surface and edge-connected part. The rest grow into planes
// (normals within 1e-4 rad of the seed's, vertices within 1e-4 of its
// plane); a lone triangle stays a facet.
Segmentation oracle_segmentation(const Mesh& mesh, const std::vector<int>& partner, const Truth& truth) {
    const std::vector<FittedSurface> surfaces = true_surfaces(truth);
    const std::size_t nf = mesh.faces.size();
    std::vector<int> on(nf, -1);
    std::vector<Vec3> normal(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        const Tri& t = mesh.faces[f];
        const Vec3 &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const Vec3 n = (b - a).cross(c - a);
        normal[f] = n.norm() > 0 ? Vec3(n.normalized()) : Vec3::Zero();
        for (std::size_t s = 0; s < surfaces.size() && on[f] < 0; ++s) {
            const FittedSurface& fs = surfaces[s];
            const double size = std::max({1.0, fs.radius, fs.minor_radius});
            bool all = true;
            for (int k = 0; k < 3 && all; ++k) all = std::abs(surface_distance(fs, mesh.vertices[t[k]])) <= 1e-4 * size;
            if (all && std::abs(normal[f].dot(surface_normal(fs, (a + b + c) / 3.0))) > 0.95) on[f] = static_cast<int>(s);
        }
    }
    Segmentation seg;
    seg.region_of_face.assign(nf, -1);
    std::vector<int> queue;
    for (std::size_t seed = 0; seed < nf; ++seed) {
        if (seg.region_of_face[seed] >= 0) continue;
        const int r = static_cast<int>(seg.regions.size());
        seg.regions.emplace_back();
        SurfaceRegion& region = seg.regions.back();
        const Vec3 n0 = normal[seed];
        const Vec3 p0 = mesh.vertices[mesh.faces[seed][0]];
        const auto joins = [&](int g) {
            if (on[seed] >= 0) return on[g] == on[seed];
            if (on[g] >= 0 || n0.cross(normal[g]).norm() > 1e-4 || n0.dot(normal[g]) <= 0) return false;
            for (int v : mesh.faces[g])
                if (std::abs((mesh.vertices[v] - p0).dot(n0)) > 1e-4) return false;
            return true;
        };
        seg.region_of_face[seed] = r;
        queue.assign(1, static_cast<int>(seed));
        for (std::size_t q = 0; q < queue.size(); ++q)
            for (int k = 0; k < 3; ++k) {
                const int p = partner[3 * queue[q] + k];
                if (p < 0) continue;
                const int g = p / 3;
                if (seg.region_of_face[g] >= 0 || !joins(g)) continue;
                seg.region_of_face[g] = r;
                queue.push_back(g);
            }
        std::sort(queue.begin(), queue.end());
        region.faces = queue;
        if (on[seed] >= 0) {
            region.surface = surfaces[on[seed]];
            if (region.surface.kind == SurfaceKind::Cone) {
                // The axis points from the apex into the cone.
                double side = 0.0;
                for (int f : region.faces) side += (mesh.vertices[mesh.faces[f][0]] - region.surface.origin).dot(region.surface.axis);
                if (side < 0) region.surface.axis = -region.surface.axis;
            }
        } else if (region.faces.size() > 1) {
            Vec3 n = Vec3::Zero(), c = Vec3::Zero();
            double area = 0.0;
            for (int f : region.faces) {
                const Tri& t = mesh.faces[f];
                const Vec3 an = (mesh.vertices[t[1]] - mesh.vertices[t[0]]).cross(mesh.vertices[t[2]] - mesh.vertices[t[0]]);
                n += an;
                area += an.norm();
                c += an.norm() * (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) / 3.0;
            }
            region.surface.kind = SurfaceKind::Plane;
            region.surface.axis = n.normalized();
            region.surface.origin = c / area;
        }
        if (region.surface.kind != SurfaceKind::Facets) {
            double worst = 0.0;
            for (int f : region.faces)
                for (int v : mesh.faces[f]) worst = std::max(worst, std::abs(surface_distance(region.surface, mesh.vertices[v])));
            region.surface.max_residual = worst;
        }
    }
    return seg;
}

// Surfaces of a read-back shape per kind, matched against the truth.
struct KindScore {
    int rebuilt = 0, matched = 0, truth = 0;
};

struct SurfaceScores {
    KindScore cyl, cone, sphere, torus;
    long long faces = 0;
    int stray = 0;  // curved faces on no true surface of their type (the "spurious surfaces")
    std::vector<TopoDS_Face> stray_faces;  // those faces
};

// --stray: list each stray curved face with the nearest true surface, and
// each true surface no face matched.
bool g_list_stray = false;

void print_stray_cylinder(const gp_Cylinder& c, const Truth& truth) {
    const Vec3 axis = vec(c.Axis().Direction().XYZ()), loc = vec(c.Axis().Location().XYZ());
    double best = 1e300;
    std::string near = "none";
    for (const TrueCylinder& t : truth.cylinders) {
        const double dr = std::abs(c.Radius() - t.r) / t.r;
        if (dr > best) continue;
        best = dr;
        const Vec3 rel = t.loc - loc;
        const Vec3 a = axis.normalized();
        char buf[200];
        std::snprintf(buf, sizeof buf, "true r %.6g: dr/r %.2e, cos %.6f, axis offset/r %.2e", t.r, dr,
                      std::abs(a.dot(t.axis.normalized())), (rel - rel.dot(a) * a).norm() / t.r);
        near = buf;
    }
    std::printf("    stray cylinder r %.6g axis (%.4f %.4f %.4f) at (%.4g %.4g %.4g); nearest %s\n", c.Radius(), axis.x(),
                axis.y(), axis.z(), loc.x(), loc.y(), loc.z(), near.c_str());
}

// A stray cone, sphere or torus face: its parameters, its size, and the true
// torus (if any) sharing its axis whose tube its vertices lie on, which is
// what a band of a tessellated fillet fits.
void print_stray_revolved(const TopoDS_Face& face, const BRepAdaptor_Surface& s, const Truth& truth) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props);
    int nv = 0;
    double worst = 0.0;
    const TrueTorus* on = nullptr;
    for (const TrueTorus& t : truth.tori) {
        bool all = true;
        double w = 0.0;
        int n = 0;
        for (TopExp_Explorer ev(face, TopAbs_VERTEX); ev.More(); ev.Next(), ++n) {
            const Vec3 p = vec(BRep_Tool::Pnt(TopoDS::Vertex(ev.Current())).XYZ());
            const Vec3 a = t.axis.normalized(), d = p - t.loc;
            const double h = d.dot(a), rho = (d - h * a).norm();
            const double dist = std::abs(std::hypot(rho - t.R, h) - t.r);
            w = std::max(w, dist);
            if (dist > 1e-3 * std::max(1.0, t.r)) all = false;
        }
        nv = n;
        if (all && n > 0) {
            on = &t;
            worst = w;
            break;
        }
    }
    char what[200];
    if (s.GetType() == GeomAbs_Cone) {
        const gp_Cone c = s.Cone();
        std::snprintf(what, sizeof what, "cone angle %.3f deg apex (%.4g %.4g %.4g)", c.SemiAngle() * 180.0 / M_PI,
                      c.Apex().X(), c.Apex().Y(), c.Apex().Z());
    } else if (s.GetType() == GeomAbs_Sphere) {
        const gp_Sphere c = s.Sphere();
        std::snprintf(what, sizeof what, "sphere r %.6g at (%.4g %.4g %.4g)", c.Radius(), c.Location().X(),
                      c.Location().Y(), c.Location().Z());
    } else {
        const gp_Torus c = s.Torus();
        std::snprintf(what, sizeof what, "torus R %.6g r %.6g at (%.4g %.4g %.4g)", c.MajorRadius(), c.MinorRadius(),
                      c.Location().X(), c.Location().Y(), c.Location().Z());
    }
    if (on)
        std::printf("    stray %s; area %.4g, %d vertex uses; on true torus R %.6g r %.6g (worst %.1e)\n", what,
                    props.Mass(), nv, on->R, on->r, worst);
    else
        std::printf("    stray %s; area %.4g, %d vertex uses; on no true torus\n", what, props.Mass(), nv);
}

SurfaceScores score_surfaces(const TopoDS_Shape& shape, const Truth& truth) {
    SurfaceScores out;
    out.cyl.truth = static_cast<int>(truth.cylinders.size());
    out.cone.truth = static_cast<int>(truth.cones.size());
    out.sphere.truth = static_cast<int>(truth.spheres.size());
    out.torus.truth = static_cast<int>(truth.tori.size());
    std::vector<char> cyl_taken(truth.cylinders.size(), 0);
    // Cones, spheres and tori are listed once per surface: several faces may
    // match one (a sphere split in two faces is still that sphere).
    std::vector<char> cone_hit(truth.cones.size(), 0), sphere_hit(truth.spheres.size(), 0),
        torus_hit(truth.tori.size(), 0);
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        ++out.faces;
        const BRepAdaptor_Surface s(TopoDS::Face(ex.Current()));
        switch (s.GetType()) {
            case GeomAbs_Cylinder: {
                ++out.cyl.rebuilt;
                const gp_Cylinder c = s.Cylinder();
                const Rebuilt b{c.Radius(), vec(c.Axis().Direction().XYZ()), vec(c.Axis().Location().XYZ())};
                bool on_true = false;
                for (std::size_t i = 0; i < truth.cylinders.size(); ++i)
                    if (matches(b, truth.cylinders[i])) {
                        on_true = true;
                        if (cyl_taken[i]) continue;
                        cyl_taken[i] = 1;
                        ++out.cyl.matched;
                        break;
                    }
                out.stray += on_true ? 0 : 1;
                if (!on_true) out.stray_faces.push_back(TopoDS::Face(ex.Current()));
                if (!on_true && g_list_stray) print_stray_cylinder(c, truth);
                break;
            }
            case GeomAbs_Cone: {
                ++out.cone.rebuilt;
                bool found = false;
                const gp_Cone c = s.Cone();
                const Vec3 apex = vec(c.Apex().XYZ()), axis = vec(c.Axis().Direction().XYZ());
                for (std::size_t i = 0; i < truth.cones.size(); ++i) {
                    if (cone_matches(apex, axis, std::abs(c.SemiAngle()), truth.cones[i])) {
                        if (!cone_hit[i]) ++out.cone.matched;
                        cone_hit[i] = 1;
                        found = true;
                        break;
                    }
                }
                out.stray += found ? 0 : 1;
                if (!found) out.stray_faces.push_back(TopoDS::Face(ex.Current()));
                if (!found && g_list_stray) print_stray_revolved(TopoDS::Face(ex.Current()), s, truth);
                break;
            }
            case GeomAbs_Sphere: {
                ++out.sphere.rebuilt;
                bool found = false;
                const gp_Sphere c = s.Sphere();
                for (std::size_t i = 0; i < truth.spheres.size(); ++i) {
                    if (sphere_matches(vec(c.Location().XYZ()), c.Radius(), truth.spheres[i])) {
                        if (!sphere_hit[i]) ++out.sphere.matched;
                        sphere_hit[i] = 1;
                        found = true;
                        break;
                    }
                }
                out.stray += found ? 0 : 1;
                if (!found) out.stray_faces.push_back(TopoDS::Face(ex.Current()));
                if (!found && g_list_stray) print_stray_revolved(TopoDS::Face(ex.Current()), s, truth);
                break;
            }
            case GeomAbs_Torus: {
                ++out.torus.rebuilt;
                bool found = false;
                const gp_Torus c = s.Torus();
                for (std::size_t i = 0; i < truth.tori.size(); ++i) {
                    if (torus_matches(vec(c.Location().XYZ()), vec(c.Axis().Direction().XYZ()), c.MajorRadius(),
                                      c.MinorRadius(), truth.tori[i])) {
                        if (!torus_hit[i]) ++out.torus.matched;
                        torus_hit[i] = 1;
                        found = true;
                        break;
                    }
                }
                out.stray += found ? 0 : 1;
                if (!found) out.stray_faces.push_back(TopoDS::Face(ex.Current()));
                if (!found && g_list_stray) print_stray_revolved(TopoDS::Face(ex.Current()), s, truth);
                break;
            }
            default:
                break;
        }
    }
    if (g_list_stray) {
        for (std::size_t i = 0; i < truth.cylinders.size(); ++i)
            if (!cyl_taken[i] && truth.cylinders[i].located)
                std::printf("    missed cylinder r %.6g axis (%.4f %.4f %.4f) at (%.4g %.4g %.4g)\n", truth.cylinders[i].r,
                            truth.cylinders[i].axis.x(), truth.cylinders[i].axis.y(), truth.cylinders[i].axis.z(),
                            truth.cylinders[i].loc.x(), truth.cylinders[i].loc.y(), truth.cylinders[i].loc.z());
        for (std::size_t i = 0; i < truth.cones.size(); ++i)
            if (!cone_hit[i])
                std::printf("    missed cone angle %.3f deg apex (%.4g %.4g %.4g)\n", truth.cones[i].angle * 180.0 / M_PI,
                            truth.cones[i].apex.x(), truth.cones[i].apex.y(), truth.cones[i].apex.z());
        for (std::size_t i = 0; i < truth.spheres.size(); ++i)
            if (!sphere_hit[i])
                std::printf("    missed sphere r %.6g at (%.4g %.4g %.4g)\n", truth.spheres[i].r, truth.spheres[i].c.x(),
                            truth.spheres[i].c.y(), truth.spheres[i].c.z());
        for (std::size_t i = 0; i < truth.tori.size(); ++i)
            if (!torus_hit[i])
                std::printf("    missed torus R %.6g r %.6g axis (%.4f %.4f %.4f) at (%.4g %.4g %.4g)\n", truth.tori[i].R,
                            truth.tori[i].r, truth.tori[i].axis.x(), truth.tori[i].axis.y(), truth.tori[i].axis.z(),
                            truth.tori[i].loc.x(), truth.tori[i].loc.y(), truth.tori[i].loc.z());
    }
    return out;
}

std::string kind_cell(const KindScore& k) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%d/%d (%d)", k.matched, k.truth, k.rebuilt);
    return buf;
}

// Size limit of the exact reconstruction (--max-triangles).
std::size_t g_max_triangles = EXACT_MAX_TRIANGLES;

// The name of a surface type as the listings print it.
const char* kind_name(GeomAbs_SurfaceType type) {
    const char* names[] = {"plane", "cylinder", "cone", "sphere", "torus"};
    return type <= GeomAbs_Torus ? names[type] : "other";
}

// --models DIR: the source models (truth `source`, BREP files) to measure the
// stray faces against.
fs::path g_models_dir;

// The faces of a model with their boxes, for distances from points.
struct ModelFaces {
    std::vector<TopoDS_Face> faces;
    std::vector<Bnd_Box> boxes;
};

// Distance from p to the nearest face of the model whose box (grown by
// `reach`) holds p; `reach` when none does.
double model_distance(const ModelFaces& m, const gp_Pnt& p, double reach) {
    double best = reach;
    const TopoDS_Vertex v = BRepBuilderAPI_MakeVertex(p).Vertex();
    for (std::size_t k = 0; k < m.faces.size(); ++k) {
        if (m.boxes[k].IsOut(p)) continue;
        BRepExtrema_DistShapeShape d(v, m.faces[k]);
        if (d.IsDone() && d.Value() < best) best = d.Value();
    }
    return best;
}

// The radius a face's exactness is judged on: a cylinder's or sphere's, a
// torus's minor one, a cone's at the face (mean distance of its nodes from
// the axis).
double tube_of(const BRepAdaptor_Surface& s, const std::vector<gp_Pnt>& nodes) {
    switch (s.GetType()) {
        case GeomAbs_Cylinder: return s.Cylinder().Radius();
        case GeomAbs_Sphere: return s.Sphere().Radius();
        case GeomAbs_Torus: return s.Torus().MinorRadius();
        case GeomAbs_Cone: {
            const gp_Ax1 a = s.Cone().Axis();
            double sum = 0.0;
            for (const gp_Pnt& p : nodes) sum += gp_Lin(a).Distance(p);
            return nodes.empty() ? 1.0 : sum / static_cast<double>(nodes.size());
        }
        default: return 1.0;
    }
}

// Stray faces of the read-back shape measured against the source model:
// those whose points (a 9 x 9 grid over the face's parameters, those inside
// it, and its vertices) all lie within 1e-4 of the face's radius (at least 1e-4) of the model's
// faces are exact pieces of faces the truth does not list (free-form faces
// that are locally a cylinder, a torus...); the others leave the model.
void measure_strays_against_model(const SurfaceScores& sc, const Truth& truth) {
    if (g_models_dir.empty() || sc.stray_faces.empty()) return;
    const fs::path model = g_models_dir / truth.source;
    if (model.extension() != ".brep" || !fs::exists(model)) {
        std::printf("    strays against the model: %s absent or not BREP\n", model.string().c_str());
        return;
    }
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, model.string().c_str(), builder)) {
        std::printf("    strays against the model: %s unreadable\n", model.string().c_str());
        return;
    }
    ModelFaces m;
    for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
        m.faces.push_back(TopoDS::Face(e.Current()));
        Bnd_Box b;
        BRepBndLib::Add(e.Current(), b);
        b.Enlarge(0.5);
        m.boxes.push_back(b);
    }
    int on = 0, off = 0;
    double worst_off = 0.0;
    for (const TopoDS_Face& f : sc.stray_faces) {
        // Points of the face: a grid over its parameters, those inside it.
        std::vector<gp_Pnt> nodes;
        const BRepAdaptor_Surface surface(f);
        double u0, u1, v0, v1;
        BRepTools::UVBounds(f, u0, u1, v0, v1);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) {
                const gp_Pnt2d uv(u0 + (u1 - u0) * (i + 0.5) / 9.0, v0 + (v1 - v0) * (j + 0.5) / 9.0);
                BRepClass_FaceClassifier inside(f, uv, 1e-9);
                if (inside.State() == TopAbs_IN) nodes.push_back(surface.Value(uv.X(), uv.Y()));
            }
        for (TopExp_Explorer ev(f, TopAbs_VERTEX); ev.More(); ev.Next())
            nodes.push_back(BRep_Tool::Pnt(TopoDS::Vertex(ev.Current())));
        const double tol = 1e-4 * std::max(1.0, tube_of(BRepAdaptor_Surface(f), nodes));
        double worst = nodes.empty() ? 1.0 : 0.0;
        for (const gp_Pnt& p : nodes) worst = std::max(worst, model_distance(m, p, 1.0));
        if (g_list_stray) {
            const BRepAdaptor_Surface s(f);
            const gp_Pnt at = nodes.empty() ? gp_Pnt() : nodes.front();
            std::printf("    stray %s at (%.4g %.4g %.4g): %s the model (worst %.2g)\n", kind_name(s.GetType()),
                        at.X(), at.Y(), at.Z(), worst <= tol ? "on" : "leaves", worst);
        }
        if (worst <= tol) {
            ++on;
        } else {
            ++off;
            worst_off = std::max(worst_off, worst);
        }
    }
    std::printf("    strays against the model %s: %d lie on its faces within 1e-4 of their radius, %d leave it "
                "(worst %.2g)\n",
                truth.source.c_str(), on, off, worst_off);
}

// The second row: the pipeline with the exact reconstruction in front.
void run_exact_row(const std::string& name, const Mesh& mesh, const std::optional<Truth>& truth, bool oracle,
                   const fs::path& out_dir) {
    std::map<std::string, double> t;
    double t0 = wall_seconds();
    SegmentFn segment;
    if (oracle && truth)
        segment = [&](const Mesh& m, const std::vector<int>& partner) { return oracle_segmentation(m, partner, *truth); };
    ExactAttempt attempt = try_exact_reconstruction(mesh, "standard", {}, segment, g_max_triangles);
    t["exact"] = wall_seconds() - t0;
    ConvertResult result;
    if (attempt.result) {
        result = std::move(*attempt.result);
    } else {
        t0 = wall_seconds();
        result = mesh_to_solid(mesh);
        t["recon"] = wall_seconds() - t0;
    }
    t0 = wall_seconds();
    if (result.is_solid) _apply_feature_recognition(result, mesh, result.sew_tolerance, {});
    t["features"] = wall_seconds() - t0;
    const fs::path out = out_dir / (fs::path(name).stem().string() + ".exact.step");
    t0 = wall_seconds();
    export_step(result.shape, out.string());
    t["export"] = wall_seconds() - t0;
    const TopoDS_Shape back = read_step(out.string());
    const bool valid = !back.IsNull() && BRepCheck_Analyzer(back).IsValid();
    const double vol = back.IsNull() ? 0.0 : _shape_volume(back);
    const SurfaceScores sc = truth ? score_surfaces(back, *truth) : SurfaceScores{};
    if (truth) measure_strays_against_model(sc, *truth);
    const int rebuilt = sc.cyl.rebuilt + sc.cone.rebuilt + sc.sphere.rebuilt + sc.torus.rebuilt;
    // Spurious: rebuilt curved faces that match no true surface.
    const int spurious = sc.cyl.rebuilt - sc.cyl.matched;
    char vdev[32] = "-";
    if (truth && truth->volume && std::abs(*truth->volume) > 1e-9 && !back.IsNull())
        std::snprintf(vdev, sizeof vdev, "%+.4f%%", 100.0 * (std::abs(vol) - *truth->volume) / *truth->volume);
    std::printf("    exact: | %-22s | %-5s | %-10s | %-10s | %-10s | %-10s | %4d/%4d/%-4d | %6lld/%-5lld | %10s | %-5s | %6.2f | "
                "%6.2f | %6.2f | %6.2f | %6.2f | %6.2f | %6.2f |\n",
                name.c_str(), attempt.result ? "exact" : (attempt.tried ? "fell" : "not"), kind_cell(sc.cyl).c_str(),
                kind_cell(sc.cone).c_str(), kind_cell(sc.sphere).c_str(), kind_cell(sc.torus).c_str(), spurious,
                sc.stray, rebuilt, sc.faces, truth ? truth->faces.value_or(0LL) : 0LL, vdev, back.IsNull() ? "none" : (valid ? "yes" : "NO"),
                attempt.pairing_s, attempt.segmentation_s, attempt.build_s, t["recon"], t["features"], t["export"],
                t["exact"]);
    if (!attempt.note.empty()) std::printf("    exact note: %s\n", attempt.note.c_str());
    if (!back.IsNull() && !valid) {
        // Whose fault: the shape, our writer, or the reading?
        const bool in_memory = shape_is_valid(result.shape);
        ExportSettings kernel;
        kernel.kernel_step_writer = true;
        const fs::path kout = out_dir / (fs::path(name).stem().string() + ".exact.kernel.step");
        export_step(result.shape, kout.string(), kernel);
        const TopoDS_Shape kback = read_step(kout.string());
        std::printf("    read back invalid: shape in memory %s, kernel writer's file %s\n", in_memory ? "valid" : "INVALID",
                    kback.IsNull() ? "unreadable" : (BRepCheck_Analyzer(kback).IsValid() ? "valid" : "INVALID"));
        // The faults of the read-back faces, counted per status.
        const BRepCheck_Analyzer analyzer(back);
        std::map<std::string, int> faults;
        for (TopExp_Explorer ex(back, TopAbs_FACE); ex.More(); ex.Next()) {
            if (analyzer.IsValid(ex.Current())) continue;
            const int wires = [&] {
                int n = 0;
                for (TopExp_Explorer w(ex.Current(), TopAbs_WIRE); w.More(); w.Next()) ++n;
                return n;
            }();
            const GeomAbs_SurfaceType type = BRepAdaptor_Surface(TopoDS::Face(ex.Current())).GetType();
            ++faults[std::string(kind_name(type)) +
                     " face, " + std::to_string(wires) + " wire(s): " + face_fault(analyzer, TopoDS::Face(ex.Current()))];
        }
        for (const auto& [t, n] : faults) std::printf("    read-back faces at fault: %d (%s)\n", n, t.c_str());
    }
    if (attempt.tried)
        std::printf("    exact build: %d round(s), topology %.2f s, faces %.2f s, check %.2f s, volume %.2f s\n",
                    attempt.rounds, attempt.topology_s, attempt.faces_s, attempt.check_s, attempt.volume_s);
    for (const auto& [why, n] : attempt.demotion_reasons) std::printf("    taken as facets: %lld (%s)\n", n, why.c_str());
    if (attempt.straight_edges > 0) std::printf("    facet sides made straight: %lld\n", attempt.straight_edges);
    if (result.exact_surfaces.contains("demoted_regions"))
        std::printf("    regions taken as facets: %lld\n", result.exact_surfaces["demoted_regions"].get<long long>());
    for (const std::string& n : result.notes) std::printf("    note: %s\n", n.c_str());
    std::fflush(stdout);
}

void print_exact_header() {
    std::printf("    exact: | file | path | cyl m/t (rebuilt) | cone m/t (r) | sphere m/t (r) | torus m/t (r) | spur cyl/stray/curved faces | "
                "faces/model | vol err | valid | pair s | segment s | build s | faceted s | stage s | export s | "
                "exact total s |\n");
    std::fflush(stdout);
}

struct Job {
    fs::path mesh;
    std::optional<fs::path> truth_json;  // NAME.truth.json
    std::optional<fs::path> truth_step;  // exact CAD model
    std::vector<double> radii_only;      // expected radii, no axis known
};

// Runs in the child: converts, reads back, prints the row and the notes.
int run_job(const Job& job, const fs::path& out_dir, bool exact, bool oracle, bool after_only) {
    silence_kernel_output();
    const std::string name = job.mesh.filename().string();
    std::map<std::string, double> t;
    double t0 = wall_seconds();
    const Mesh imported = load_mesh(job.mesh.string());
    t["import"] = wall_seconds() - t0;

    t0 = wall_seconds();
    const Mesh mesh = repair_mesh(imported).mesh;
    t["repair"] = wall_seconds() - t0;

    std::optional<Truth> truth;
    if (job.truth_json) truth = read_truth_json(*job.truth_json);
    if (job.truth_step) truth = truth_from_step(*job.truth_step, mesh);
    const bool radii_only = !job.radii_only.empty();
    if (radii_only) {
        truth = Truth();
        truth->source = "radii only";
        for (double r : job.radii_only) truth->cylinders.push_back({r, Vec3::UnitZ(), Vec3::Zero(), false, false});
    }

    if (after_only) {
        run_exact_row(name, mesh, truth, oracle, out_dir);
        return 0;
    }
    t0 = wall_seconds();
    ConvertResult result = mesh_to_solid(mesh);
    t["recon"] = wall_seconds() - t0;

    t0 = wall_seconds();
    const std::size_t regions = detect_cylinder_regions(mesh).size();
    t["regions"] = wall_seconds() - t0;

    StageClock stage;
    std::string survey_text = "-";
    const std::size_t notes_before = result.notes.size();
    if (result.is_solid) {
        t0 = wall_seconds();
        if (guarded([&] {
                const JsonMap s = survey_features(result.shape, mesh, mesh_diagonal(mesh), result.sew_tolerance);
                survey_text = std::to_string(s.value("inner_rings", 0LL)) + "/" +
                              std::to_string(s.value("through_holes", 0LL)) + "/" +
                              std::to_string(s.value("blind_candidates", 0LL)) + "/" +
                              std::to_string(s.value("cylinder_regions", 0LL));
            }))
            survey_text = "failed";
        t["survey"] = wall_seconds() - t0;

        t0 = wall_seconds();
        stage.start("stage");
        _apply_feature_recognition(result, mesh, result.sew_tolerance,
                                   [&](int, const std::string& msg) { stage.mark(short_label(msg)); });
        stage.stop();
        t["features"] = wall_seconds() - t0;
    }

    const fs::path out = out_dir / (job.mesh.stem().string() + ".step");
    t0 = wall_seconds();
    export_step(result.shape, out.string());
    t["export"] = wall_seconds() - t0;

    const TopoDS_Shape back = read_step(out.string());
    const std::vector<Rebuilt> rebuilt = back.IsNull() ? std::vector<Rebuilt>() : cylinders_of(back);
    const bool valid = !back.IsNull() && BRepCheck_Analyzer(back).IsValid();
    const double vol = back.IsNull() ? 0.0 : _shape_volume(back);

    int matched = 0, matched_holes = 0, true_holes = 0, spurious = 0;
    std::vector<char> taken(truth ? truth->cylinders.size() : 0, 0);
    if (truth) {
        for (const TrueCylinder& c : truth->cylinders) true_holes += c.hole ? 1 : 0;
        for (const Rebuilt& b : rebuilt) {
            bool hit = false;
            for (std::size_t i = 0; i < truth->cylinders.size() && !hit; ++i)
                if (!taken[i] && matches(b, truth->cylinders[i])) {
                    taken[i] = 1;
                    hit = true;
                    ++matched;
                    matched_holes += truth->cylinders[i].hole ? 1 : 0;
                }
            spurious += hit ? 0 : 1;
        }
    }
    const int n_true = truth ? static_cast<int>(truth->cylinders.size()) : 0;
    char cyl[64], vdev[32];
    if (truth && !truth->cylinders.empty() && !radii_only)
        std::snprintf(cyl, sizeof cyl, "%3d/%-3d (h %d/%d, o %d/%d)", matched, n_true, matched_holes, true_holes,
                      matched - matched_holes, n_true - true_holes);
    else
        std::snprintf(cyl, sizeof cyl, "%3d/%-3d", matched, n_true);
    if (truth && truth->volume && std::abs(*truth->volume) > 1e-9 && !back.IsNull())
        std::snprintf(vdev, sizeof vdev, "%+.3f%%", 100.0 * (std::abs(vol) - *truth->volume) / *truth->volume);
    else
        std::snprintf(vdev, sizeof vdev, "-");

    // Without a full truth (radii only) a rebuilt hole is not spurious.
    const std::string spur = !truth || radii_only ? "-" : std::to_string(spurious);
    std::printf("| %-22s | %6zu | %-26s | %4s | %9s | %-5s | %-11s | %3zu | %6.2f | %6.2f | %6.2f | %6.2f | %6.2f |",
                name.c_str(), mesh.faces.size(), cyl, spur.c_str(), vdev,
                back.IsNull() ? "none" : (valid ? "yes" : "NO"), survey_text.c_str(), regions, t["import"] + t["repair"],
                t["recon"], t["regions"], t["survey"], t["features"]);
    for (const char* k : {"through", "blind", "outer"}) {
        auto it = std::find_if(stage.spans.begin(), stage.spans.end(), [&](const auto& s) { return s.first == k; });
        std::printf(" %6.2f |", it == stage.spans.end() ? 0.0 : it->second);
    }
    std::printf(" %6.2f |\n", t["export"]);
    for (std::size_t k = notes_before; k < result.notes.size(); ++k) std::printf("    note: %s\n", result.notes[k].c_str());
    if (radii_only) {
        std::printf("    rebuilt radii:");
        for (const Rebuilt& b : rebuilt) std::printf(" %.4g", b.r);
        std::printf("\n");
    }
    if (truth && !radii_only) {
        // True cylinders left without a match, by kind and radius.
        std::map<std::pair<bool, double>, int> missed;
        for (std::size_t i = 0; i < truth->cylinders.size(); ++i)
            if (!taken[i]) ++missed[{truth->cylinders[i].hole, truth->cylinders[i].r}];
        for (const bool hole : {true, false}) {
            std::string line;
            for (const auto& [key, count] : missed)
                if (key.first == hole) {
                    char item[48];
                    std::snprintf(item, sizeof item, " r %.4g x%d", key.second, count);
                    line += item;
                }
            if (!line.empty()) std::printf("    missed %s:%s\n", hole ? "holes" : "bosses/shafts", line.c_str());
        }
    }
    std::fflush(stdout);
    if (exact) run_exact_row(name, mesh, truth, oracle, out_dir);
    return 0;
}

void print_header() {
    std::printf("| file | tris | matched/true (holes, others) | spur | vol dev | valid | survey i/t/b/r | "
                "regions | import+repair s | recon s | regions s | survey s | stage s | through s | blind s | "
                "outer s | export s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    double limit = 600.0;
    fs::path dir = fs::path(CORVANE_SHARED_MESHES) / "truth";
    bool exact = false, oracle = false, after_only = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--filter" && i + 1 < argc)
            filter = argv[++i];
        else if (a == "--max-triangles" && i + 1 < argc)
            g_max_triangles = static_cast<std::size_t>(std::stoull(argv[++i]));
        else if (a == "--time-limit" && i + 1 < argc)
            limit = std::atof(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--exact")
            exact = true;
        else if (a == "--models" && i + 1 < argc)
            g_models_dir = argv[++i];
        else if (a == "--stray")
            exact = g_list_stray = true;
        else if (a == "--oracle")
            exact = oracle = true;
        else if (a == "--after-only")
            exact = after_only = true;
        else if (a == "-h" || a == "--help") {
            std::printf("bench_truth [--filter TEXT] [--time-limit SECONDS] [--dir DIR] [--exact] [--oracle] [--after-only] [--max-triangles N] [--stray] [--models DIR] [FILE...]\n");
            return 0;
        } else
            files.emplace_back(a);
    }

    std::vector<Job> jobs;
    if (files.empty()) {
        if (!fs::is_directory(dir)) {
            std::printf("%s absent, skipped\n", dir.string().c_str());
            return 0;
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            const fs::path p = e.path();
            if (p.extension() != ".stl") continue;
            const fs::path tj = p.string() + ".truth.json";
            if (fs::exists(tj)) files.push_back(p);
        }
        std::sort(files.begin(), files.end());
        for (const char* extra : {"featuretype.STL", "mcad_nema17.stl"})
            if (fs::exists(dir.parent_path() / extra)) files.push_back(dir.parent_path() / extra);
    }
    for (const fs::path& p : files) {
        if (!filter.empty() && p.filename().string().find(filter) == std::string::npos) continue;
        Job job{p, std::nullopt, std::nullopt, {}};
        const fs::path tj = p.string() + ".truth.json";
        if (fs::exists(tj)) job.truth_json = tj;
        else if (p.filename() == "featuretype.STL" && fs::exists(p.parent_path() / "featuretype.STEP"))
            job.truth_step = p.parent_path() / "featuretype.STEP";
        else if (p.filename() == "mcad_nema17.stl")
            job.radii_only = {11.0, 2.5};
        jobs.push_back(job);
    }

    const fs::path out_dir = fs::temp_directory_path() / ("bench_truth_" + std::to_string(getpid()));
    fs::create_directories(out_dir);
    print_header();
    if (exact) print_exact_header();
    for (const Job& job : jobs) {
        std::fflush(stdout);
        const double start = wall_seconds();
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(static_cast<unsigned>(std::max(1.0, std::ceil(limit))));
            int rc = 1;
            if (const auto failure = guarded([&] { rc = run_job(job, out_dir, exact, oracle, after_only); }))
                std::printf("| %-22s | failed: %s: %s |\n", job.mesh.filename().c_str(), failure->kind.c_str(),
                            failure->text.c_str());
            std::fflush(stdout);
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            std::printf("| %-22s | %s after %.0f s |\n", job.mesh.filename().c_str(),
                        WTERMSIG(status) == SIGALRM ? "timed out" : "crashed", wall_seconds() - start);
        }
        std::fflush(stdout);
    }
    fs::remove_all(out_dir);
    return 0;
}
