// The cell index of points for periodic coincidence tests.
#include "basic/point_cells.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t cell_index(double x, double h) {
  const double c = std::floor(x / h);
  if (std::isnan(c)) return 0;
  // Far-off coordinates share the end cells; they are still compared by
  // distance.
  return c > 1e15 ? INT64_C(1000000000000000) : c < -1e15 ? -INT64_C(1000000000000000)
                                                          : static_cast<int64_t>(c);
}

_POINT_CELL cell_of(const double p[3], double h) {
  return {cell_index(p[0], h), cell_index(p[1], h), cell_index(p[2], h)};
}

// Appends the points of the 27 cells around p.
void add_neighbours(const _POINT_CELLS& cells, const double p[3], std::vector<int32_t>* out) {
  const _POINT_CELL c = cell_of(p, cells.size);
  for (int64_t di = -1; di <= 1; ++di)
    for (int64_t dj = -1; dj <= 1; ++dj)
      for (int64_t dk = -1; dk <= 1; ++dk) {
        const auto it = cells.cells.find({c.i + di, c.j + dj, c.k + dk});
        if (it != cells.cells.end()) out->insert(out->end(), it->second.begin(), it->second.end());
      }
}

}  // namespace

void build_point_cells(const double* xyz, int32_t count, const _PERIODIC_MAPPING* map,
                       _POINT_CELLS* out) {
  // A point within the tolerance of q lies in q's cell or a neighbour of it
  // when the cells are larger (twice: the quotients' rounding cannot carry
  // it a cell further); a zero tolerance (exact coincidence) takes any
  // positive size, an infinite one puts every point in one cell.
  out->size = map->tolerance > 0.0 ? 2.0 * map->tolerance : 1.0;
  out->xyz.assign(xyz, xyz + 3 * static_cast<size_t>(count > 0 ? count : 0));
  out->cells.clear();
  out->cells.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i)
    out->cells[cell_of(&xyz[3 * static_cast<size_t>(i)], out->size)].push_back(i);
}

void find_periodic_points(const _POINT_CELLS& cells, const double q[3],
                          const _PERIODIC_MAPPING* map, std::vector<int32_t>* found) {
  found->clear();
  add_neighbours(cells, q, found);
  double mapped[3];
  if (map_periodic_point(map, q, mapped)) add_neighbours(cells, mapped, found);
  std::sort(found->begin(), found->end());
  found->erase(std::unique(found->begin(), found->end()), found->end());
  found->erase(std::remove_if(found->begin(), found->end(),
                              [&](int32_t i) {
                                return same_point_periodic(&cells.xyz[3 * static_cast<size_t>(i)],
                                                           q, map) == 0;
                              }),
               found->end());
}
