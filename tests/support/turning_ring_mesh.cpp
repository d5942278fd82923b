// Test support: the mesh of the turning ring.
#include "support/turning_ring_mesh.h"

#include <cmath>
#include <sstream>
#include <vector>

// Writes a whole turn of mesh about the z axis: wedges next to the axis and hexahedra in the rings
// beyond. The node and axis lambdas number the nodes in GRID and are used again for the elements
// in CONC, so the two sections agree. At least 3 sectors are needed for the wedges to have any
// volume.
std::string turning_ring_mesh(int32_t sectors) {
  constexpr double kPi = 3.14159265358979323846;
  const std::vector<double> radii = {0.01, 0.02, 0.03, 0.04, 0.05, 0.06,
                                     0.07, 0.08, 0.09, 0.11, 0.14};
  const std::vector<double> heights = {-0.08, -0.04, -0.02, -0.01, 0.0,  0.0025, 0.005,
                                       0.01,  0.015, 0.02,  0.03,  0.05, 0.08};
  const int32_t nr = static_cast<int32_t>(radii.size());
  const int32_t nz = static_cast<int32_t>(heights.size());
  // The modulo joins the last sector to the first, where i + 1 equals sectors.
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * nr + j) * sectors + i % sectors + 1; };
  // Axis nodes follow all ring nodes: 12 sectors give 13 * 11 * 12 = 1716 ring nodes, so the axis
  // starts at 1717.
  auto axis = [&](int32_t k) { return nz * nr * sectors + k + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < nr; ++j)
      for (int32_t i = 0; i < sectors; ++i) {
        const double a = 2 * kPi * i / sectors;
        out << node(i, j, k) << ' ' << radii[j] * std::cos(a) << ' ' << radii[j] * std::sin(a)
            << ' ' << heights[k] << '\n';
      }
  for (int32_t k = 0; k < nz; ++k) out << axis(k) << " 0 0 " << heights[k] << '\n';
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t k = 0; k + 1 < nz; ++k) {
    for (int32_t i = 0; i < sectors; ++i)
      out << ++e << " 306 2 " << axis(k) << ' ' << node(i, 0, k) << ' ' << node(i + 1, 0, k) << ' '
          << axis(k + 1) << ' ' << node(i, 0, k + 1) << ' ' << node(i + 1, 0, k + 1) << '\n';
    for (int32_t j = 0; j + 1 < nr; ++j)
      for (int32_t i = 0; i < sectors; ++i) {
        const double r = 0.5 * (radii[j] + radii[j + 1]), z = 0.5 * (heights[k] + heights[k + 1]);
        // Testing the cell's centre keeps clear of comparisons on the boundary itself. Material 3
        // takes the two layers between 0 and 0.005 and the six rings from 0.03 to 0.09.
        const int32_t material = z > 0 && z < 0.005 && r > 0.03 && r < 0.09 ? 3 : 2;
        out << ++e << " 308 " << material << ' ' << node(i, j, k) << ' ' << node(i, j + 1, k) << ' '
            << node(i + 1, j + 1, k) << ' ' << node(i + 1, j, k) << ' ' << node(i, j, k + 1) << ' '
            << node(i, j + 1, k + 1) << ' ' << node(i + 1, j + 1, k + 1) << ' '
            << node(i + 1, j, k + 1) << '\n';
      }
  }
  out << "-1\n";
  return out.str();
}
