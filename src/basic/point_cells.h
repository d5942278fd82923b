// An index of points in cubic cells no smaller than the coincidence
// tolerance, so that the points that same_point_periodic takes for a given
// one are found among the 27 cells around it and around its periodic image,
// not among all points: matching two sets of points takes time linear in
// their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "basic/geometry.h"

struct _POINT_CELL {
  int64_t i, j, k;
  bool operator==(const _POINT_CELL& o) const { return i == o.i && j == o.j && k == o.k; }
};
struct _POINT_CELL_HASH {
  size_t operator()(const _POINT_CELL& c) const {
    // Unsigned: the end cells of far-off coordinates would overflow a signed product.
    return static_cast<size_t>(static_cast<uint64_t>(c.i) * 73856093u ^
                               static_cast<uint64_t>(c.j) * 19349663u ^
                               static_cast<uint64_t>(c.k) * 83492791u);
  }
};

// Owns a copy of the points; filled by build_point_cells.
struct _POINT_CELLS {
  double size = 1.0;         // edge of a cell, twice the tolerance
  std::vector<double> xyz;   // 3 per point, in the order given
  std::unordered_map<_POINT_CELL, std::vector<int32_t>, _POINT_CELL_HASH> cells;
};

// Indexes count points (xyz: 3 doubles each) for the tolerance of map.
void build_point_cells(const double* xyz, int32_t count, const _PERIODIC_MAPPING* map,
                       _POINT_CELLS* out);

// found = the indices i, ascending, with same_point_periodic(point i, q, map)
// = 1: the same points, in the same order, as a test of every point.
void find_periodic_points(const _POINT_CELLS& cells, const double q[3],
                          const _PERIODIC_MAPPING* map, std::vector<int32_t>* found);
