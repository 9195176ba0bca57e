#pragma once
#include "mesh/mesh.h"

namespace corvane {

// Subdivided icosahedron projected onto a sphere of the given radius centred
// at the origin; 20 * 4^level triangles, wound outwards.
Mesh icosphere(int subdivisions, double radius);

}  // namespace corvane
