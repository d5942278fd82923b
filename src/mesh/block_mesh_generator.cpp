// The block-mesh generator: the grid of the block-mesh description filled
// with hexahedra, prisms, tetrahedra or pyramids, written straight into the
// meshed model's tables in the form the native reader leaves them.
#include <cstdint>
#include <cstdlib>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/shape_function_order.h"
#include "mesh/block_mesh.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"

namespace {

// Turns the block description into node and element tables. Both generators follow the same path:
// make_grid reduces the three axes to cell counts and coordinates, the nodes are written in a
// fixed order, and each cell then finds its nodes by arithmetic on that order, so neighbouring
// cells share nodes without any search. Node writers and index formulas must therefore change
// together. Cells inside the material box get material 1, the others 2. The tables belong to the
// generator until store_model hands them to the model as the last step.
const char* const source_tag = "mesh/block_mesh/generate_block_mesh";

// Corner c1..c8 of a cell as offsets (di, dj, dk).
const int32_t corner_offset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Node lists of the cell patterns, corners 1-based as c1..c8.
const int32_t prism_cells[2][6] = {{1, 3, 4, 5, 7, 8}, {1, 2, 3, 5, 6, 7}};
// Four tetrahedra cut off corners 1, 3, 8 and 6, and the fifth is the middle one on 2, 4, 5, 7.
// Its six edges are the diagonals of the six cell faces.
const int32_t five_even[5][4] = {
    {1, 2, 4, 5}, {3, 4, 2, 7}, {8, 7, 5, 4}, {6, 5, 7, 2}, {5, 7, 2, 4}};
// The mirror image of five_even, with the middle tetrahedron on 1, 3, 6, 8. An even cell cuts its
// upper x face along 2-7, which its x neighbour sees as 1-8, a diagonal of this list; the two must
// alternate for the faces to match.
const int32_t five_odd[5][4] = {
    {4, 1, 3, 8}, {2, 3, 1, 6}, {5, 8, 6, 1}, {7, 6, 8, 3}, {3, 1, 6, 8}};
// All six tetrahedra share the body diagonal 4-6. Opposite faces are cut along parallel diagonals
// (2-4 below and 6-8 above, for example), so equal cells fit together without alternating.
const int32_t six_one[6][4] = {{1, 2, 4, 6}, {1, 4, 5, 6}, {5, 4, 8, 6},
                               {2, 3, 4, 6}, {7, 3, 6, 4}, {8, 4, 7, 6}};
// Has the same face diagonals as five_even, but the middle tetrahedron and the one at corner 6 are
// recut into three around the body diagonal 4-6.
const int32_t six_even[6][4] = {{1, 2, 4, 5}, {2, 6, 4, 5}, {4, 6, 7, 5},
                                {4, 7, 8, 5}, {2, 4, 6, 7}, {3, 7, 4, 2}};
// Counterpart of six_even with the face diagonals of five_odd; here the body diagonal is 1-7.
const int32_t six_odd[6][4] = {{2, 3, 1, 6}, {3, 7, 1, 6}, {1, 7, 8, 6},
                               {1, 8, 5, 6}, {3, 1, 7, 8}, {4, 8, 1, 3}};
// The apex comes first, then the four base corners. The bases are the bottom and top faces, which
// stay whole quadrilaterals, while the two tetrahedra of pyramid_tetras fill the rest around the
// diagonal 3-5.
const int32_t pyramid_cells[2][5] = {{5, 1, 2, 3, 4}, {3, 7, 6, 5, 8}};
const int32_t pyramid_tetras[2][4] = {{3, 2, 6, 5}, {3, 4, 5, 8}};
// Mid-edge nodes of the twenty-node hexahedron, as corner pairs.
const int32_t hexa20_edges[12][2] = {{1, 2}, {4, 3}, {8, 7}, {5, 6}, {1, 4}, {5, 8},
                                     {6, 7}, {2, 3}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Mid-edge nodes of the ten-node tetrahedron, as positions in its corner list.
const int32_t tetra10_edges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {1, 3}};

// Drops the sign in the block_mesh_input record itself, not in a copy. The grading is already held
// by the ratio arrays, and axis_coordinates skips any count that is not positive.
int32_t abs_count(int32_t* count) {
  if (*count < 0) *count = -*count;
  return *count;
}

// The cell grid with its material box. The coordinate arrays are owned by the grid and need
// free_grid on every way out. The cell counts are multiplied in 64 bits because a product of three
// 32-bit counts soon leaves the 32-bit range.
struct GRID {
  int32_t n[3];  // cells per axis
  int32_t a[3];  // first material cell per axis
  int32_t m[3];  // material cells per axis
  double* c[3];  // grid coordinates, n + 1 each
  int64_t cells() const { return static_cast<int64_t>(n[0]) * n[1] * n[2]; }
  int64_t material_cells() const { return static_cast<int64_t>(m[0]) * m[1] * m[2]; }
  // Half-open on each axis: with a = 2 and m = 3, cells 2, 3 and 4 are material. An axis with m =
  // 0 leaves no material cell at all.
  bool material(int32_t i, int32_t j, int32_t k) const {
    return i >= a[0] && i < a[0] + m[0] && j >= a[1] && j < a[1] + m[1] && k >= a[2] &&
           k < a[2] + m[2];
  }
};

GRID make_grid() {
  GRID g{};
  _BLOCK_MESH_AXIS* axes[3] = {&block_mesh_input.X, &block_mesh_input.Y, &block_mesh_input.Z};
  for (int32_t d = 0; d < 3; ++d) {
    _BLOCK_MESH_AXIS* axis = axes[d];
    g.a[d] = abs_count(&axis->DIV_AIR_LOWER);
    g.m[d] = abs_count(&axis->DIV_MAT);
    const int32_t upper = abs_count(&axis->DIV_AIR_UPPER);
    g.n[d] = g.a[d] + g.m[d] + upper;
    // Must follow the abs_count calls: the axis is passed by value, so it has to carry unsigned
    // counts by now.
    g.c[d] = axis_coordinates(g.n[d], *axis);
  }
  return g;
}

void free_grid(GRID* g) {
  for (double*& c : g->c) free_and_null(&c);
}

void free_division_arrays() {
  _BLOCK_MESH_AXIS* axes[3] = {&block_mesh_input.X, &block_mesh_input.Y, &block_mesh_input.Z};
  for (_BLOCK_MESH_AXIS* axis : axes) {
    free_and_null(&axis->DIV_AIR_LOWER_DIVISION);
    free_and_null(&axis->DIV_MAT_DIVISION);
    free_and_null(&axis->DIV_AIR_UPPER_DIVISION);
  }
}

// Sets number and position only; the other fields keep the zeros of the checked_calloc table.
void set_block_node(_NODE* node, int32_t number, double x, double y, double z) {
  node->number = number;
  node->position = {x, y, z};
}

// Fills the model's tables; counts of nodes and elements come from the
// caller, who sized the tables.
void store_model(_MESHED_MODEL* model, _NODE* nodes, int64_t node_count, _V_ELEMENT* elements,
                 int64_t element_count) {
  // The old tables are released and the new ones taken over, so the caller must not free them
  // afterwards. The generators call this after their try block, when nothing is left that could
  // fail halfway.
  free_and_null(&model->nodes);
  free_and_null(&model->v_elements);
  free_and_null(&model->input_s_elements);
  model->nodes = nodes;
  model->no_nodes = static_cast<int32_t>(node_count);
  // An empty table gets the number range 0 to 0, otherwise numbers run from 1 to the count without
  // gaps.
  model->min_node_number = node_count > 0 ? 1 : 0;
  model->max_node_number = static_cast<int32_t>(node_count);
  model->v_elements = elements;
  model->no_v_elements = static_cast<int32_t>(element_count);
  model->no_input_s_elements = 0;
  model->min_element_number = element_count > 0 ? 1 : 0;
  model->max_element_number = static_cast<int32_t>(element_count);
}

// Guards the narrowing to 32-bit numbers and has to run before the tables are allocated and
// filled. With first-order nodes, 1289 cells per axis give 1290^3 = 2146689000 nodes, which fits;
// 1290 cells give 2151685171, which is refused.
int64_t checked_count(int64_t n) {
  if (n > INT32_MAX)
    fail_invalid_argument("The block mesh has more than 2147483647 nodes or elements.\n");
  return n;
}

// Writes elements one after the other with consecutive numbers.
struct ELEMENT_SINK {
  _V_ELEMENT* table;
  int64_t count;
  _BLOCKED_ARRAY* pool;
  _V_ELEMENT* add(_V_ELEMENT_TYPE* type, int32_t material, int32_t nodes) {
    // The count is raised before it is used as the number, so slot 0 holds element 1. There is no
    // bounds check here: the table must have been sized for every add.
    _V_ELEMENT* e = &table[count++];
    e->number = static_cast<int32_t>(count);
    e->type = type;
    e->material.id = material;
    // The node list lives in the pool, not in the element table, and is still to be filled by the
    // caller.
    e->nodes = static_cast<_NODE**>(blocked_array_alloc(pool, nodes));
    return e;
  }
};

void add_pattern(ELEMENT_SINK* sink, _V_ELEMENT_TYPE* type, int32_t material, _NODE* const* c,
                 const int32_t* list, int32_t nodes) {
  _V_ELEMENT* e = sink->add(type, material, nodes);
  for (int32_t k = 0; k < nodes; ++k) e->nodes[k] = c[list[k] - 1];
}

void first_order_nodes(const GRID& g, _NODE* nodes) {
  int32_t number = 0;
  for (int32_t k = 0; k <= g.n[2]; ++k)
    for (int32_t j = 0; j <= g.n[1]; ++j)
      for (int32_t i = 0; i <= g.n[0]; ++i) {
        // x runs fastest, then y, then z. first_order_cells relies on this to place grid point (i,
        // j, k) at index i + j * sx + k * sxy.
        set_block_node(&nodes[number], number + 1, g.c[0][i], g.c[1][j], g.c[2][k]);
        ++number;
      }
}

// Twenty-node hexahedra: corner planes with rows of 2 nx + 1 and nx + 1
// nodes, and middle planes of (nx + 1)(ny + 1) nodes.
void quadratic_hexahedra(const GRID& g, _NODE* nodes, ELEMENT_SINK* sink) {
  const int64_t nx = g.n[0], ny = g.n[1];
  const int64_t row_long = 2 * nx + 1, row_short = nx + 1;
  // With nx = 2 and ny = 1 the long rows have 5 nodes and the short ones 3, so a corner plane
  // holds 2 * 5 + 3 = 13 nodes, a middle plane 6 and a plane pair 19.
  const int64_t corner_plane = (ny + 1) * row_long + ny * row_short;
  const int64_t middle_plane = (ny + 1) * (nx + 1);
  const int64_t plane_pair = corner_plane + middle_plane;
  int32_t number = 0;
  for (int32_t k = 0; k <= g.n[2]; ++k) {
    for (int32_t j = 0; j <= g.n[1]; ++j) {
      for (int32_t i = 0; i <= 2 * g.n[0]; ++i) {
        // Even i is a grid point, odd i the middle of cell i / 2. The largest odd i is 2 nx - 1,
        // so i / 2 + 1 stays within the coordinates.
        const double x = i % 2 == 0 ? g.c[0][i / 2] : 0.5 * (g.c[0][i / 2] + g.c[0][i / 2 + 1]);
        set_block_node(&nodes[number], number + 1, x, g.c[1][j], g.c[2][k]);
        ++number;
      }
      if (j < g.n[1])
        for (int32_t i = 0; i <= g.n[0]; ++i) {
          set_block_node(&nodes[number], number + 1, g.c[0][i], 0.5 * (g.c[1][j] + g.c[1][j + 1]),
                         g.c[2][k]);
          ++number;
        }
    }
    if (k < g.n[2])
      for (int32_t j = 0; j <= g.n[1]; ++j)
        for (int32_t i = 0; i <= g.n[0]; ++i) {
          set_block_node(&nodes[number], number + 1, g.c[0][i], g.c[1][j],
                         0.5 * (g.c[2][k] + g.c[2][k + 1]));
          ++number;
        }
  }
  // Index of a node given doubled grid indices (I, J, K) = 2 x (i, j, k).
  auto at = [&](int64_t I, int64_t J, int64_t K) -> _NODE* {
    // Valid for grid points and edge midpoints, where at most one index is odd. For nx = 2, (2, 1,
    // 0) skips the long row of 5 and adds 2 / 2, giving index 6, the second node of the first
    // short row.
    int64_t index = (K / 2) * plane_pair;
    if (K % 2 == 1) return &nodes[index + corner_plane + (J / 2) * (nx + 1) + I / 2];
    index += (J / 2) * (row_long + row_short);
    if (J % 2 == 1) return &nodes[index + row_long + I / 2];
    return &nodes[index + I];
  };
  _V_ELEMENT_TYPE* type = quadratic_types.volume[QUADRATIC_HEXAHEDRON];
  for (int32_t k = 0; k < g.n[2]; ++k)
    for (int32_t j = 0; j < g.n[1]; ++j)
      for (int32_t i = 0; i < g.n[0]; ++i) {
        _V_ELEMENT* e = sink->add(type, g.material(i, j, k) ? 1 : 2, 20);
        int64_t corner[8][3];
        for (int32_t c = 0; c < 8; ++c) {
          corner[c][0] = 2 * (i + corner_offset[c][0]);
          corner[c][1] = 2 * (j + corner_offset[c][1]);
          corner[c][2] = 2 * (k + corner_offset[c][2]);
          e->nodes[c] = at(corner[c][0], corner[c][1], corner[c][2]);
        }
        for (int32_t m = 0; m < 12; ++m) {
          const int64_t* p = corner[hexa20_edges[m][0] - 1];
          const int64_t* q = corner[hexa20_edges[m][1] - 1];
          // Corner indices are doubled and thus even, so the halved sum is exact. It depends on
          // the grid edge alone, which makes all cells around an edge use the same midpoint node.
          e->nodes[8 + m] = at((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2);
        }
      }
}

enum CELL_KIND : int32_t {
  CELL_HEXA,
  CELL_PRISMS,
  CELL_FIVE,
  CELL_SIX,
  CELL_SIX_ALT,
  CELL_PYRAMIDS
};

// DIVISION_TYPE matters only for tetrahedra. An ELEMENT_TYPE other than 0, 1 or 3 ends up there
// too, and a DIVISION_TYPE other than 0 or 1 means six alternating.
CELL_KIND general_kind() {
  const _BLOCK_MESH_INPUT& b = block_mesh_input;
  if (b.ELEMENT_TYPE == 0) return CELL_HEXA;
  if (b.ELEMENT_TYPE == 1) return CELL_PRISMS;
  if (b.ELEMENT_TYPE == 3) return CELL_PYRAMIDS;
  if (b.DIVISION_TYPE == 0) return CELL_FIVE;
  return b.DIVISION_TYPE == 1 ? CELL_SIX : CELL_SIX_ALT;
}

// Sizes the element table, so each number must equal the patterns first_order_cells adds per cell.
// Four for pyramids is two pyramids plus two tetrahedra; the default covers both divisions into
// six.
int64_t elements_per_cell(CELL_KIND kind) {
  switch (kind) {
    case CELL_HEXA:
      return 1;
    case CELL_PRISMS:
      return 2;
    case CELL_FIVE:
      return 5;
    case CELL_PYRAMIDS:
      return 4;
    default:
      return 6;
  }
}

void first_order_cells(const GRID& g, _NODE* nodes, CELL_KIND kind, bool hybrid,
                       ELEMENT_SINK* sink) {
  _V_ELEMENT_TYPE* hexa = v_element_types[HEXA_N8E12];
  _V_ELEMENT_TYPE* prism = v_element_types[PRISM_N6E9];
  _V_ELEMENT_TYPE* tetra = v_element_types[TETRA_N4E6];
  _V_ELEMENT_TYPE* pyramid = v_element_types[PYRAMID_N5E8];
  const int64_t sx = g.n[0] + 1, sxy = sx * (g.n[1] + 1);
  int64_t offset[8];
  // Index distance of each corner from corner 1. For nx = 2 and ny = 1, sx is 3 and sxy is 6, so
  // corner 7 lies 1 + 3 + 6 = 10 nodes further on.
  for (int32_t c = 0; c < 8; ++c)
    offset[c] = corner_offset[c][0] + corner_offset[c][1] * sx + corner_offset[c][2] * sxy;
  _NODE* c[8];
  for (int32_t k = 0; k < g.n[2]; ++k)
    for (int32_t j = 0; j < g.n[1]; ++j)
      for (int32_t i = 0; i < g.n[0]; ++i) {
        const int64_t base = i + j * sx + k * sxy;
        for (int32_t m = 0; m < 8; ++m) c[m] = &nodes[base + offset[m]];
        const bool in_material = g.material(i, j, k);
        const int32_t mat = in_material ? 1 : 2;
        // Cells sharing a face differ by one in a single index, so they have opposite parity and
        // take mirrored patterns.
        const bool even = (i + j + k) % 2 == 0;
        CELL_KIND cell = kind;
        // A hybrid mesh overrides the chosen kind in every cell; its air always uses the
        // non-alternating six, whatever DIVISION_TYPE says.
        if (hybrid) cell = in_material ? CELL_HEXA : CELL_SIX;
        switch (cell) {
          case CELL_HEXA: {
            static const int32_t all[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            add_pattern(sink, hexa, mat, c, all, 8);
            break;
          }
          case CELL_PRISMS:
            for (const auto& list : prism_cells) add_pattern(sink, prism, mat, c, list, 6);
            break;
          case CELL_FIVE:
            for (const auto& list : even ? five_even : five_odd)
              add_pattern(sink, tetra, mat, c, list, 4);
            break;
          case CELL_SIX:
            for (const auto& list : six_one) add_pattern(sink, tetra, mat, c, list, 4);
            break;
          case CELL_SIX_ALT:
            for (const auto& list : even ? six_even : six_odd)
              add_pattern(sink, tetra, mat, c, list, 4);
            break;
          case CELL_PYRAMIDS:
            add_pattern(sink, pyramid, mat, c, pyramid_cells[0], 5);
            add_pattern(sink, pyramid, mat, c, pyramid_cells[1], 5);
            add_pattern(sink, tetra, mat, c, pyramid_tetras[0], 4);
            add_pattern(sink, tetra, mat, c, pyramid_tetras[1], 4);
            break;
        }
      }
}

}  // namespace

double* axis_coordinates(int32_t n, _BLOCK_MESH_AXIS axis) {
  double* out = double_calloc(static_cast<size_t>(n) + 1, source_tag, 0);
  out[0] = axis.AIR_LOWER;
  const double bounds[4] = {axis.AIR_LOWER, axis.MAT_LOWER, axis.MAT_UPPER, axis.AIR_UPPER};
  const int32_t counts[3] = {axis.DIV_AIR_LOWER, axis.DIV_MAT, axis.DIV_AIR_UPPER};
  const double* widths[3] = {axis.DIV_AIR_LOWER_DIVISION, axis.DIV_MAT_DIVISION,
                             axis.DIV_AIR_UPPER_DIVISION};
  int32_t point = 0;
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t count = counts[s];
    // A skipped segment adds no point and does not advance the coordinate. It must have zero
    // length, or the segments after it would start too early.
    if (count <= 0 || widths[s] == nullptr) continue;
    double sum = 0.0;
    // The ratios are relative, so they are divided by their sum: a segment from 0 to 3 with ratios
    // 1 and 2 gets points at 1 and 3.
    for (int32_t m = 0; m < count; ++m) sum += widths[s][m];
    const double length = bounds[s + 1] - bounds[s];
    // x_(p+1) = x_p + L w_m / S: each segment goes on from the last point.
    for (int32_t m = 0; m < count && point < n; ++m, ++point)
      out[point + 1] = out[point] + length * widths[s][m] / sum;
  }
  return out;
}

void generate_block_mesh(_MESHED_MODEL* model) {
  const _BLOCK_MESH_INPUT& b = block_mesh_input;
  // Only the division into five has a ten-node form here. With NODE_ORDER 2, prisms, pyramids and
  // the divisions into six still get first-order nodes below.
  if (node_order == 2 && b.ELEMENT_TYPE == 2 && b.DIVISION_TYPE == 0) {
    generate_block_mesh_Q_tetra(model);
    return;
  }
  // Has to come before the sink is built, which takes its node lists from mesh_pools.
  create_mesh_pools();
  GRID g = make_grid();
  const int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
  const bool quadratic_hexa = node_order == 2 && b.ELEMENT_TYPE == 0;
  int64_t node_count = (nx + 1) * (ny + 1) * (nz + 1);
  // Adds one node for each grid edge along x, y and z. A single cell gives 8 + 4 + 4 + 4 = 20.
  if (quadratic_hexa)
    node_count += nx * (ny + 1) * (nz + 1) + (nx + 1) * ny * (nz + 1) + (nx + 1) * (ny + 1) * nz;
  const CELL_KIND kind = general_kind();
  const bool hybrid = b.HYBRID != 0 && kind != CELL_PRISMS && !quadratic_hexa;
  int64_t element_count = g.cells() * elements_per_cell(kind);
  if (quadratic_hexa) element_count = g.cells();
  // Six per air cell and one per material cell: 27 cells with one of material give 162 - 5 = 157.
  if (hybrid) element_count = 6 * g.cells() - 5 * g.material_cells();
  _NODE* nodes = nullptr;
  _V_ELEMENT* elements = nullptr;
  try {
    checked_count(node_count);
    checked_count(element_count);
    nodes = static_cast<_NODE*>(
        checked_calloc(static_cast<size_t>(node_count), sizeof(_NODE), source_tag, 0));
    elements = static_cast<_V_ELEMENT*>(
        checked_calloc(static_cast<size_t>(element_count), sizeof(_V_ELEMENT), source_tag, 0));
    ELEMENT_SINK sink{elements, 0, mesh_pools.node_lists};
    if (quadratic_hexa) {
      quadratic_hexahedra(g, nodes, &sink);
    } else {
      first_order_nodes(g, nodes);
      first_order_cells(g, nodes, kind, hybrid, &sink);
    }
    // Compares the elements written with the number the table was sized for, which ties the
    // pattern lists to elements_per_cell and the hybrid formula.
    QVX_CHECK(sink.count == element_count);
  } catch (...) {
    // Either pointer may still be null here, which free accepts. The element node lists belong to
    // the pool and are not released with the tables.
    std::free(nodes);
    std::free(elements);
    free_grid(&g);
    throw;
  }
  free_division_arrays();
  free_grid(&g);
  store_model(model, nodes, node_count, elements, element_count);
}

void generate_block_mesh_Q_tetra(_MESHED_MODEL* model) {
  create_mesh_pools();
  GRID g = make_grid();
  const int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
  // Seven node groups, each x fastest: corners, x-, y-, z-edge midpoints,
  // centres of the faces normal to x, y, z.
  const int64_t size[7] = {(nx + 1) * (ny + 1) * (nz + 1),
                           nx * (ny + 1) * (nz + 1),
                           (nx + 1) * ny * (nz + 1),
                           (nx + 1) * (ny + 1) * nz,
                           (nx + 1) * ny * nz,
                           nx * (ny + 1) * nz,
                           nx * ny * (nz + 1)};
  // Per group: extent along each axis (grid points or cells).
  const int64_t extent[7][3] = {
      {nx + 1, ny + 1, nz + 1}, {nx, ny + 1, nz + 1}, {nx + 1, ny, nz + 1}, {nx + 1, ny + 1, nz},
      {nx + 1, ny, nz},         {nx, ny + 1, nz},     {nx, ny, nz + 1}};
  int64_t first[7];
  int64_t node_count = 0;
  // Start index of each group. With nx = 2, ny = nz = 1 the sizes are 12, 8, 6, 6, 3, 4, 4, so
  // group 5 starts at 35 and the total is 43.
  for (int32_t s = 0; s < 7; ++s) {
    first[s] = node_count;
    node_count += size[s];
  }
  const int64_t element_count = 5 * g.cells();
  _NODE* nodes = nullptr;
  _V_ELEMENT* elements = nullptr;
  // Node of doubled indices (I, J, K): odd components say which midpoint.
  auto at = [&](int64_t I, int64_t J, int64_t K) -> _NODE* {
    const int32_t odd = static_cast<int32_t>((I & 1) | ((J & 1) << 1) | ((K & 1) << 2));
    // Indexed by the odd bits, x = 1, y = 2, z = 4. On that 2 x 1 x 1 grid, (3, 0, 1) has bits 5,
    // hence group 5, and lands at 35 + 1 = 36. All three odd would be a cell centre, which has no
    // node; the five-tetrahedron patterns never ask for one, as they have no body diagonal.
    static const int32_t group_of[8] = {0, 1, 2, 6, 3, 5, 4, -1};
    const int32_t s = group_of[odd];
    QVX_CHECK(s >= 0);
    const int64_t i = I / 2, j = J / 2, k = K / 2;
    return &nodes[first[s] + i + extent[s][0] * (j + extent[s][1] * k)];
  };
  try {
    checked_count(node_count);
    checked_count(element_count);
    nodes = static_cast<_NODE*>(checked_calloc(static_cast<size_t>(node_count), sizeof(_NODE),
                                               "mesh/block_mesh/generate_block_mesh_Q_tetra", 0));
    elements = static_cast<_V_ELEMENT*>(
        checked_calloc(static_cast<size_t>(element_count), sizeof(_V_ELEMENT),
                       "mesh/block_mesh/generate_block_mesh_Q_tetra", 0));
    int32_t number = 0;
    // Must visit groups and points in the order that first and extent describe, since the lookup
    // above computes the index instead of searching.
    for (int32_t s = 0; s < 7; ++s) {
      for (int64_t k = 0; k < extent[s][2]; ++k)
        for (int64_t j = 0; j < extent[s][1]; ++j)
          for (int64_t i = 0; i < extent[s][0]; ++i) {
            // An axis is halved in just those groups whose extent counts cells along it, so
            // reading coordinate i + 1 stays inside the array.
            const bool mx = s == 1 || s == 5 || s == 6;
            const bool my = s == 2 || s == 4 || s == 6;
            const bool mz = s == 3 || s == 4 || s == 5;
            const double x = mx ? 0.5 * (g.c[0][i] + g.c[0][i + 1]) : g.c[0][i];
            const double y = my ? 0.5 * (g.c[1][j] + g.c[1][j + 1]) : g.c[1][j];
            const double z = mz ? 0.5 * (g.c[2][k] + g.c[2][k + 1]) : g.c[2][k];
            set_block_node(&nodes[number], number + 1, x, y, z);
            ++number;
          }
    }
    _V_ELEMENT_TYPE* type = quadratic_types.volume[QUADRATIC_TETRAHEDRON];
    ELEMENT_SINK sink{elements, 0, mesh_pools.node_lists};
    for (int32_t k = 0; k < g.n[2]; ++k)
      for (int32_t j = 0; j < g.n[1]; ++j)
        for (int32_t i = 0; i < g.n[0]; ++i) {
          const int32_t mat = g.material(i, j, k) ? 1 : 2;
          const bool even = (i + j + k) % 2 == 0;
          for (const auto& list : even ? five_even : five_odd) {
            _V_ELEMENT* e = sink.add(type, mat, 10);
            int64_t p[4][3];
            for (int32_t v = 0; v < 4; ++v) {
              const int32_t* o = corner_offset[list[v] - 1];
              p[v][0] = 2 * (i + o[0]);
              p[v][1] = 2 * (j + o[1]);
              p[v][2] = 2 * (k + o[2]);
              e->nodes[v] = at(p[v][0], p[v][1], p[v][2]);
            }
            for (int32_t m = 0; m < 6; ++m) {
              const int64_t* a = p[tetra10_edges[m][0]];
              const int64_t* c = p[tetra10_edges[m][1]];
              // Tetrahedron edges are grid edges or face diagonals. Corners 2 and 5 of cell (0, 0,
              // 0) are (2, 0, 0) and (0, 0, 2), whose middle (1, 0, 1) is the centre of a face
              // normal to y; the neighbour across that face gets the same node.
              e->nodes[4 + m] = at((a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2);
            }
          }
        }
  } catch (...) {
    std::free(nodes);
    std::free(elements);
    free_grid(&g);
    throw;
  }
  free_grid(&g);
  store_model(model, nodes, node_count, elements, element_count);
}
