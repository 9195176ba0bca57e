/*
 * Each function sums outer products over the sample into a symmetric matrix and reads directions
 * from its eigenvectors. Eigen sorts eigenvalues in increasing order, so column 0 is the best
 * candidate. The sign of a direction is arbitrary.
 */
#include "core/surfaces/fit_axis.h"

#include <Eigen/Eigenvalues>

namespace corvane {

std::vector<Vec3> axis_directions_from_normals(const std::vector<Vec3>& normals) {
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const Vec3& n : normals) m += n * n.transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(m);
    return {eig.eigenvectors().col(0).normalized(), eig.eigenvectors().col(1).normalized()};
}

std::vector<Vec3> cone_axis_directions(const std::vector<Vec3>& normals) {
    if (normals.empty()) return {};
    Vec3 mean = Vec3::Zero();
    for (const Vec3& n : normals) mean += n;
    mean /= static_cast<double>(normals.size());
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    // Taking off the mean removes the constant part along a cone's axis: if n.a is 0.5 for every
    // normal, (n - mean).a is 0 and the axis has eigenvalue 0.
    for (const Vec3& n : normals) m += (n - mean) * (n - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(m);
    return {eig.eigenvectors().col(0).normalized(), eig.eigenvectors().col(1).normalized()};
}

std::vector<AxisLine> revolution_axes(const FitSample& sample) {
    const std::size_t n = std::min(sample.points.size(), sample.normals.size());
    if (n < 6) return {};
    Vec3 c0 = Vec3::Zero();
    for (std::size_t i = 0; i < n; ++i) c0 += sample.points[i];
    c0 /= static_cast<double>(n);
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) scale = std::max(scale, (sample.points[i] - c0).norm());
    if (!(scale > 0.0)) return {};
    Eigen::Matrix<double, 6, 6> m = Eigen::Matrix<double, 6, 6>::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& nn = sample.normals[i];
        if (nn.squaredNorm() == 0.0) continue;
        // Scaling to at most unit length keeps the moment part of a row comparable with its normal
        // part, whatever the mesh's units.
        const Vec3 p = (sample.points[i] - c0) / scale;
        Eigen::Matrix<double, 6, 1> row;
        row << p.cross(nn), nn;
        m += row * row.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eig(m);
    std::vector<AxisLine> out;
    for (int k = 0; k < 3 && out.size() < 2; ++k) {
        const Eigen::Matrix<double, 6, 1> x = eig.eigenvectors().col(k);
        Vec3 a = x.head<3>();
        Vec3 mo = x.tail<3>();
        const double len = a.norm();
        // For a cylinder, a zero direction with the axis as moment also satisfies every row, since
        // n.axis = 0. Such a solution is no finite line and is passed over.
        if (len < 0.05) continue;
        a /= len;
        mo /= len;
        // A line's moment is perpendicular to its direction. With that enforced, a x mo is the
        // axis point nearest c0: a = z and mo = (0, -2, 0) give (2, 0, 0), still to be scaled
        // back.
        mo -= mo.dot(a) * a;
        AxisLine line;
        line.direction = a;
        line.point = c0 + a.cross(mo) * scale;
        out.push_back(line);
    }
    return out;
}

}  // namespace corvane
