// Structured hexahedral and tetrahedral grids written in the native format.
#include "support/native_grid.h"

#include <cstdio>

namespace {

int64_t node_id(int32_t nx, int32_t ny, int32_t i, int32_t j, int32_t k) {
  return (static_cast<int64_t>(k) * (ny + 1) + j) * (nx + 1) + i + 1;
}

}  // namespace

bool write_native_grid(const std::string& path, int32_t nx, int32_t ny, int32_t nz, bool tetra,
                       double h, int32_t mat_id) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::fputs("GRID\n", out);
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i)
        std::fprintf(out, "%lld %.9g %.9g %.9g\n", static_cast<long long>(node_id(nx, ny, i, j, k)),
                     i * h, j * h, k * h);
  std::fputs("-1\nCONC\n", out);
  // Cube corners in hexahedron order: bottom (z = 0) counter-clockwise, then top.
  static const int32_t corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // The six paths from corner 0 to corner 6 along the axes: one tetrahedron
  // each {0, after the first step, after the second, 6}; odd permutations of
  // the axes are written with two nodes swapped to keep a positive volume.
  static const int32_t axes[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                     {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  long long number = 0;
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        auto id = [&](const int32_t* c) {
          return static_cast<long long>(node_id(nx, ny, i + c[0], j + c[1], k + c[2]));
        };
        if (!tetra) {
          std::fprintf(out, "%lld 308 %d", ++number, mat_id);
          for (const auto& c : corner) std::fprintf(out, " %lld", id(c));
          std::fputc('\n', out);
          continue;
        }
        for (int32_t t = 0; t < 6; ++t) {
          int32_t p1[3] = {0, 0, 0};
          p1[axes[t][0]] = 1;
          int32_t p2[3] = {p1[0], p1[1], p1[2]};
          p2[axes[t][1]] = 1;
          static const int32_t origin[3] = {0, 0, 0}, far[3] = {1, 1, 1};
          const bool odd = t >= 3;
          std::fprintf(out, "%lld 304 %d %lld %lld %lld %lld\n", ++number, mat_id, id(origin),
                       odd ? id(p2) : id(p1), odd ? id(p1) : id(p2), id(far));
        }
      }
  std::fputs("-1\n", out);
  return std::fclose(out) == 0;
}

int64_t grid_node_count(int32_t nx, int32_t ny, int32_t nz) {
  return static_cast<int64_t>(nx + 1) * (ny + 1) * (nz + 1);
}

int64_t grid_edge_count(int32_t nx, int32_t ny, int32_t nz, bool tetra) {
  const int64_t x = nx, y = ny, z = nz;
  const int64_t hexa_edges = x * (y + 1) * (z + 1) + y * (x + 1) * (z + 1) + z * (x + 1) * (y + 1);
  if (!tetra) return hexa_edges;
  const int64_t cells = x * y * z;
  const int64_t tets = 6 * cells;
  const int64_t boundary_triangles = 4 * (x * y + y * z + z * x);
  const int64_t faces = (4 * tets + boundary_triangles) / 2;
  return grid_node_count(nx, ny, nz) + faces - tets - 1;
}
