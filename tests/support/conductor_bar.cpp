// The conductor-bar mesh of the whole-job tests.
#include "support/conductor_bar.h"

#include <cstdint>
#include <sstream>

namespace {

// These count cells; there is one more node each way, so 5 x 4 x 4 = 80 nodes and 36 hexahedra.
constexpr int32_t nx = 4, ny = 3, nz = 3;
constexpr double h = 0.01;

// Numbers from 1, x fastest, then y, then z: node_id(4, 1, 1) = (1 * 4 + 1) * 5 + 4 + 1 = 30. The
// grid loops below follow the same order.
int32_t node_id(int32_t i, int32_t j, int32_t k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; }

// The grid and the hexahedra, material 1 where conductor(j, k), else 2;
// n counts the elements written.
void write_cells(std::ostringstream& out, int32_t& n, bool (*conductor)(int32_t, int32_t)) {
  out << "GRID\n";
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i)
        out << node_id(i, j, k) << " " << i * h << " " << j * h << " " << k * h << "\n";
  // The element section stays open on return, so that the callers can add their quads to it; they
  // write the closing -1 themselves.
  out << "-1\nCONC\n";
  // Corners run round the face at k, counter-clockwise seen from above, then round the face at k +
  // 1 in the same order.
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i)
        out << ++n << " 308 " << (conductor(j, k) ? 1 : 2) << " " << node_id(i, j, k) << " "
            << node_id(i + 1, j, k) << " " << node_id(i + 1, j + 1, k) << " "
            << node_id(i, j + 1, k) << " " << node_id(i, j, k + 1) << " "
            << node_id(i + 1, j, k + 1) << " " << node_id(i + 1, j + 1, k + 1) << " "
            << node_id(i, j + 1, k + 1) << "\n";
}

}  // namespace

std::string conductor_bar_mesh() {
  std::ostringstream out;
  int32_t n = 0;
  // The lambda must capture nothing, as it is passed as a plain function pointer. It leaves n at
  // 36, so the end quad becomes element 37.
  write_cells(out, n, [](int32_t j, int32_t k) { return j == 1 && k == 1; });
  out << ++n << " 204 7 " << node_id(4, 1, 1) << " " << node_id(4, 2, 1) << " " << node_id(4, 2, 2)
      << " " << node_id(4, 1, 2) << "\n";
  // By the right-hand rule the quads of both y sides face -y and those of both z sides face -z, so
  // 11 and 14 point out of the bar, 13 and 12 into it.
  for (int32_t i = 0; i < nx; ++i) {
    out << ++n << " 204 11 " << node_id(i, 1, 1) << " " << node_id(i + 1, 1, 1) << " "
        << node_id(i + 1, 1, 2) << " " << node_id(i, 1, 2) << "\n";
    out << ++n << " 204 13 " << node_id(i, 2, 1) << " " << node_id(i + 1, 2, 1) << " "
        << node_id(i + 1, 2, 2) << " " << node_id(i, 2, 2) << "\n";
    out << ++n << " 204 14 " << node_id(i, 1, 1) << " " << node_id(i, 2, 1) << " "
        << node_id(i + 1, 2, 1) << " " << node_id(i + 1, 1, 1) << "\n";
    out << ++n << " 204 12 " << node_id(i, 1, 2) << " " << node_id(i, 2, 2) << " "
        << node_id(i + 1, 2, 2) << " " << node_id(i + 1, 1, 2) << "\n";
  }
  out << "-1\n";
  return out.str();
}

std::string conductor_plate_mesh() {
  std::ostringstream out;
  int32_t n = 0;
  write_cells(out, n, [](int32_t, int32_t k) { return k == 1; });
  // One quad per cell along x, elements 37 to 40, on the y = ny edge of the conducting layer
  // between k = 1 and k = 2.
  for (int32_t i = 0; i < nx; ++i)
    out << ++n << " 204 7 " << node_id(i, ny, 1) << " " << node_id(i + 1, ny, 1) << " "
        << node_id(i + 1, ny, 2) << " " << node_id(i, ny, 2) << "\n";
  out << "-1\n";
  return out.str();
}
