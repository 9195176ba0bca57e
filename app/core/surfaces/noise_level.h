#pragma once
// Noise level of a mesh's vertices, measured from the mesh itself.
//
// Across every paired edge whose two triangles face the same way within 30
// degrees, the far vertex of each triangle is measured against the other
// triangle's plane (the smaller of the two distances is kept). A mesh
// exported from exact surfaces has many such pairs exactly coplanar (the
// triangles of a plane, the two halves of a cylinder's strips): when at least
// 5 % of the pairs are coplanar within one float ulp of the largest
// coordinate (fit_tolerance without radius or noise), the vertices are taken to lie on their surfaces and the noise
// is 0. Otherwise (scanned, smoothed or perturbed vertices) the noise is 4
// times the 10th percentile of the distances: for vertices displaced at
// random with standard deviation s, that percentile is about s / 4.
//
// Units: the mesh's. Linear in the number of triangles (plus a selection).

#include "mesh/mesh.h"

#include <vector>

namespace corvane {

struct NoiseMeasure {
    double noise = 0.0;              // the level (0 for an exact export)
    double coplanar_fraction = 0.0;  // share of the pairs found coplanar
    double percentile10 = 0.0;       // 10th percentile of the distances
    long long pairs = 0;             // pairs measured
};

// `partner` is the half-edge pairing of `mesh` (mesh/half_edges.h); negative
// entries are skipped. Triangles without area are skipped.
NoiseMeasure measure_noise(const Mesh& mesh, const std::vector<int>& partner);

}  // namespace corvane
