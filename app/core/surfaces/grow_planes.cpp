/*
 * Flood-fills triangles into planar regions from seeds in order of falling area. Each region keeps
 * running moments of its vertices, from which its plane is recomputed as it grows, and the current
 * plane decides which neighbours join. The region array doubles as the visited mark, so a triangle
 * belongs to the first region that takes it.
 */
#include "core/surfaces/grow_planes.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvane {

namespace {

// Running first and second moments of points relative to a fixed origin.
struct Moments {
    Vec3 origin = Vec3::Zero();
    Vec3 sum = Vec3::Zero();
    Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
    double count = 0.0;
    void add(const Vec3& p) {
        const Vec3 d = p - origin;
        sum += d;
        outer += d * d.transpose();
        count += 1.0;
    }
    // Least-squares plane: point and unit normal (oriented along `side`).
    void plane(Vec3& point, Vec3& normal, const Vec3& side) const {
        const Vec3 mean = sum / count;
        const Eigen::Matrix3d cov = outer / count - mean * mean.transpose();
        // Eigenvalues come in increasing order, so column 0 is the direction of least spread, the
        // plane's normal. Its sign is arbitrary, and the growth test needs it on the seed's side.
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(cov);
        normal = eig.eigenvectors().col(0).normalized();
        if (normal.dot(side) < 0.0) normal = -normal;
        point = origin + mean;
    }
};

}  // namespace

std::vector<int> grow_planar_regions(const PatchMesh& pm, double tolerance) {
    const Mesh& mesh = *pm.mesh;
    const int nf = static_cast<int>(mesh.face_count());
    std::vector<int> order(nf);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pm.face_area[a] > pm.face_area[b]; });
    const double same_way = std::cos(25.0 * M_PI / 180.0);

    std::vector<int> region(nf, -1);
    std::vector<int> stack;
    int next = 0;
    for (int seed : order) {
        if (region[seed] >= 0) continue;
        const int id = next++;
        region[seed] = id;
        // A zero normal also fails the angle test below (0 < cos 25), so no other region takes
        // such a triangle either.
        if (pm.face_normal[seed].squaredNorm() == 0.0) continue;
        const Vec3 side = pm.face_normal[seed];
        Moments m;
        m.origin = pm.face_centre[seed];
        for (int v : mesh.faces[seed]) m.add(mesh.vertices[v]);
        Vec3 point = pm.face_centre[seed], normal = side;
        int faces = 1, refit_at = 4;
        stack.assign(1, seed);
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int g = pm.neighbour(3 * f + k);
                // A refused triangle stays unassigned: it may be tried again across another edge
                // or become a seed later.
                if (g < 0 || region[g] >= 0 || pm.face_normal[g].dot(normal) < same_way) continue;
                bool on = true;
                for (int v : mesh.faces[g])
                    if (!(std::abs((mesh.vertices[v] - point).dot(normal)) <= tolerance)) on = false;
                if (!on) continue;
                region[g] = id;
                for (int v : mesh.faces[g]) m.add(mesh.vertices[v]);
                stack.push_back(g);
                // Refits happen at 4, 8, 16, ... triangles. Members already taken are not tested
                // against the new plane.
                if (++faces >= refit_at) {
                    m.plane(point, normal, side);
                    refit_at *= 2;
                }
            }
        }
    }
    return region;
}

}  // namespace corvane
