// The point locator over the volume elements (mesh/point_locator.h).
#include "mesh/point_locator.h"

#include <algorithm>
#include <cmath>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"

namespace {

// Finds the volume elements that hold a point by testing just the elements listed in one grid
// cell. build_point_locator must run first and fills the cell lists; elements_holding_point reads
// them, drops candidates by bounding box, solves for reference coordinates and leaves the verdict
// to v_element_holds_reference_point. Filling and reading both go through cell_index, so they
// agree on the cell order. LOCAL_LIMIT sets both tolerances of the verdict: coordinates up to
// 1.001 and shape functions down to 1 - 1.001 = -0.001.
constexpr double LOCAL_LIMIT = 1.001;

void element_box(const _V_ELEMENT& e, double pad, double low[3], double high[3]) {
  for (int c = 0; c < 3; ++c) {
    low[c] = HUGE_VAL;
    high[c] = -HUGE_VAL;
  }
  for (int32_t k = 0; k < e.type->node_count; ++k) {
    const MY_POINT& p = e.nodes[k]->position;
    const double x[3] = {p.x, p.y, p.z};
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], x[c]);
      high[c] = std::max(high[c], x[c]);
    }
  }
  for (int c = 0; c < 3; ++c) {
    low[c] -= pad;
    high[c] += pad;
  }
}

int32_t cell_of(const _POINT_LOCATOR& g, int c, double x) {
  const double u = std::floor((x - g.low[c]) / g.step[c]);
  if (!(u > 0.0)) return 0;
  return u >= g.cells[c] - 1 ? g.cells[c] - 1 : static_cast<int32_t>(u);
}

// The cell ranges [lo, hi] per axis that the box meets.
void box_cells(const _POINT_LOCATOR& g, const double low[3], const double high[3], int32_t lo[3],
               int32_t hi[3]) {
  for (int c = 0; c < 3; ++c) {
    lo[c] = cell_of(g, c, low[c]);
    hi[c] = cell_of(g, c, high[c]);
  }
}

// x runs fastest, then y, then z: in a 4 x 3 x 2 grid, (1, 2, 1) is (1 * 3 + 2) * 4 + 1 = 21.
int64_t cell_index(const _POINT_LOCATOR& g, int32_t i, int32_t j, int32_t k) {
  return (static_cast<int64_t>(k) * g.cells[1] + j) * g.cells[0] + i;
}

}  // namespace

void build_point_locator(const _V_ELEMENT* table, int32_t count, _POINT_LOCATOR* grid) {
  grid->table = table;
  grid->count = count;
  double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int32_t e = 0; e < count; ++e) {
    double l[3], h[3];
    element_box(table[e], 0.0, l, h);
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], l[c]);
      high[c] = std::max(high[c], h[c]);
    }
  }
  if (count == 0) {
    grid->cells[0] = grid->cells[1] = grid->cells[2] = 0;
    grid->first.assign(1, 0);
    grid->elements.clear();
    return;
  }
  double size = 0.0;
  for (int c = 0; c < 3; ++c) size = std::max(size, high[c] - low[c]);
  // When all nodes coincide, size is 0; the fallback 1 keeps pad, the extents and h above zero for
  // the divisions below.
  const double pad = 1e-6 * (size > 0.0 ? size : 1.0);
  // Cells of equal edge h with about one element each: h^3 = volume / count.
  double extent[3], volume = 1.0;
  for (int c = 0; c < 3; ++c) {
    extent[c] = high[c] - low[c] + 2.0 * pad;
    volume *= extent[c];
  }
  // Extents 5, 2 and 1 with 20 elements give h = cbrt(0.5) = 0.794, so the cell counts truncate to
  // 6, 2 and 1. The cap at count matters for a flat mesh, where h is tiny and extent / h can far
  // exceed the element count.
  const double h = std::cbrt(volume / count);
  for (int c = 0; c < 3; ++c) {
    grid->low[c] = low[c] - pad;
    grid->cells[c] =
        std::max<int32_t>(1, std::min<int32_t>(count, static_cast<int32_t>(extent[c] / h)));
    grid->step[c] = extent[c] / grid->cells[c];
  }
  // A graded mesh's large far elements each meet many cells of the fine
  // ones' size: coarsen until the lists hold at most eight entries per
  // element, so that memory stays linear in the mesh.
  for (;;) {
    int64_t entries = 0;
    for (int32_t e = 0; e < count; ++e) {
      double l[3], hh[3];
      int32_t lo[3], hi[3];
      element_box(table[e], pad, l, hh);
      box_cells(*grid, l, hh, lo, hi);
      entries +=
          static_cast<int64_t>(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
    }
    if (entries <= 8 * static_cast<int64_t>(count) ||
        (grid->cells[0] == 1 && grid->cells[1] == 1 && grid->cells[2] == 1))
      break;
    // The step is recomputed because odd counts do not halve evenly: 5 cells become 2, then 1. At
    // a single cell each element has one entry, so the loop ends.
    for (int c = 0; c < 3; ++c) {
      grid->cells[c] = std::max<int32_t>(1, grid->cells[c] / 2);
      grid->step[c] = extent[c] / grid->cells[c];
    }
  }
  const int64_t cell_count = static_cast<int64_t>(grid->cells[0]) * grid->cells[1] * grid->cells[2];
  grid->first.assign(static_cast<size_t>(cell_count + 1), 0);
  // Two passes: count each cell's elements, then place them.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      // Pass 0 left the count of cell c in first[c + 1]; the running sum makes first[c] its start,
      // so counts 2, 0, 3 give 0, 2, 2, 5. Placing then uses first[c] as the write cursor, and
      // ascending e keeps each list in table order.
      for (int64_t c = 0; c < cell_count; ++c) grid->first[c + 1] += grid->first[c];
      grid->elements.resize(static_cast<size_t>(grid->first[cell_count]));
    }
    for (int32_t e = 0; e < count; ++e) {
      double l[3], hh[3];
      int32_t lo[3], hi[3];
      element_box(table[e], pad, l, hh);
      box_cells(*grid, l, hh, lo, hi);
      for (int32_t k = lo[2]; k <= hi[2]; ++k)
        for (int32_t j = lo[1]; j <= hi[1]; ++j)
          for (int32_t i = lo[0]; i <= hi[0]; ++i) {
            const int64_t c = cell_index(*grid, i, j, k);
            if (pass == 0)
              ++grid->first[c + 1];
            else
              grid->elements[static_cast<size_t>(grid->first[c]++)] = e;
          }
    }
    // Placing advanced every first[c] to the next cell's start: shift back.
    if (pass == 1) {
      // Runs downward so that each value is read before it is overwritten: 2, 2, 5, 5 becomes 0,
      // 2, 2, 5.
      for (int64_t c = cell_count; c > 0; --c) grid->first[c] = grid->first[c - 1];
      grid->first[0] = 0;
    }
  }
}

bool v_element_holds_reference_point(const _V_ELEMENT& e, double a, double b, double c) {
  if (!(std::fabs(a) <= LOCAL_LIMIT && std::fabs(b) <= LOCAL_LIMIT && std::fabs(c) <= LOCAL_LIMIT))
    return false;
  // Second-order shape functions can be negative inside an element, so the sign test below needs
  // the first-order ones.
  const _V_ELEMENT_TYPE* corners = e.type->linear_type != nullptr ? e.type->linear_type : e.type;
  double N[MAX_ELEMENT_NODES];
  corners->shape_functions(a, b, c, N);
  for (int32_t k = 0; k < corners->node_count; ++k)
    if (N[k] < 1.0 - LOCAL_LIMIT) return false;
  return true;
}

void elements_holding_point(const _POINT_LOCATOR& grid, const MY_POINT& p,
                            std::vector<int32_t>* holders) {
  holders->clear();
  if (grid.count == 0) return;
  const double x[3] = {p.x, p.y, p.z};
  int32_t at[3];
  for (int c = 0; c < 3; ++c) {
    const double u = (x[c] - grid.low[c]) / grid.step[c];
    // Rejects where cell_of would clamp, and NaN fails too. u equal to cells[c] is the upper
    // border and falls into the last cell.
    if (!(u >= 0.0 && u <= grid.cells[c])) return;  // outside the mesh's box
    at[c] = std::min(static_cast<int32_t>(u), grid.cells[c] - 1);
  }
  const int64_t cell = cell_index(grid, at[0], at[1], at[2]);
  _NODE target{};
  target.position = p;
  for (int64_t k = grid.first[cell]; k < grid.first[cell + 1]; ++k) {
    const int32_t e = grid.elements[static_cast<size_t>(k)];
    const _V_ELEMENT& element = grid.table[e];
    double l[3], h[3];
    element_box(element, 0.0, l, h);
    const double tol = 1e-3 * std::max({h[0] - l[0], h[1] - l[1], h[2] - l[2]});
    bool in_box = true;
    for (int c = 0; c < 3; ++c) in_box = in_box && x[c] >= l[c] - tol && x[c] <= h[c] + tol;
    if (!in_box) continue;
    double a = 0.0, b = 0.0, c = 0.0;
    if (v_element_global_to_local(&element, &target, &a, &b, &c) == 0) continue;
    if (v_element_holds_reference_point(element, a, b, c)) holders->push_back(e);
  }
}
