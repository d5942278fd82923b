// Node orders of Gmsh and XDMF cells, derived from the reference
// coordinates of the element library's types.
#include "post/cell_node_orders.h"

#include <cmath>
#include <string>

#include "basic/failure.h"
#include "fem/element_types.h"

namespace {

// A cell layout of an outside format: its corners (in the element's corner
// order, possibly flipped to the format's orientation), then one node per
// listed edge, face and, when asked, the centre.
struct CELL_LAYOUT {
  int32_t corners;
  int32_t flip[8];  // corner k of the cell is element corner flip[k]
  int32_t edge_count;
  int32_t edges[12][2];
  int32_t face_count;
  int32_t faces[6][4];  // face corners; -1 ends a triangle
  int32_t centre;
};

// Gmsh keeps the library's corner orientation in every shape.
const CELL_LAYOUT gmsh_tet10 = {4, {0, 1, 2, 3}, 6, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 2}, {3, 1}}, 0, {}, 0};
const CELL_LAYOUT gmsh_hex20 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, 12,
    {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}}, 0, {}, 0};
const CELL_LAYOUT gmsh_hex27 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, 12,
    {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}}, 6,
    {{0, 3, 2, 1}, {0, 1, 5, 4}, {0, 4, 7, 3}, {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 6, 7}}, 1};
const CELL_LAYOUT gmsh_prism15 = {6, {0, 1, 2, 3, 4, 5}, 9,
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}, 0, {}, 0};
// The library's pyramid lists its apex first; both formats list it last.
const CELL_LAYOUT pyramid5 = {5, {1, 2, 3, 4, 0}, 0, {}, 0, {}, 0};
const CELL_LAYOUT gmsh_pyramid13 = {5, {1, 2, 3, 4, 0}, 8,
    {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, 0, {}, 0};
// XDMF cells are VTK cells: the wedge's first triangle faces away from the
// second one, the reverse of the library's (and Gmsh's) prism.
const CELL_LAYOUT xdmf_tet10 = {4, {0, 1, 2, 3}, 6, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}, 0, {}, 0};
const CELL_LAYOUT xdmf_hex20 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, 12,
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}, 0, {}, 0};
const CELL_LAYOUT xdmf_hex27 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, 12,
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}, 6,
    {{0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 2, 3}, {4, 5, 6, 7}}, 1};
const CELL_LAYOUT xdmf_prism6 = {6, {0, 2, 1, 3, 5, 4}, 0, {}, 0, {}, 0};
const CELL_LAYOUT xdmf_prism15 = {6, {0, 2, 1, 3, 5, 4}, 9,
    {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}, 0, {}, 0};
const CELL_LAYOUT abaqus_prism15 = {6, {0, 1, 2, 3, 4, 5}, 9,
    {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}, 0, {}, 0};
const CELL_LAYOUT xdmf_pyramid13 = {5, {1, 2, 3, 4, 0}, 8,
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}, 0, {}, 0};
// Surface cells: the same edge order in both formats.
const CELL_LAYOUT tri6 = {3, {0, 1, 2}, 3, {{0, 1}, {1, 2}, {2, 0}}, 0, {}, 0};
const CELL_LAYOUT quad8 = {4, {0, 1, 2, 3}, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 0, {}, 0};
const CELL_LAYOUT quad9 = {4, {0, 1, 2, 3}, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 0, {}, 1};

CELL_LAYOUT corners_only(int32_t n) {
  CELL_LAYOUT l{};
  l.corners = n;
  for (int32_t k = 0; k < n; ++k) l.flip[k] = k;
  return l;
}

// Layout of a type with node_count nodes and corner_count corners.
const CELL_LAYOUT* volume_layout(int32_t nodes, CELL_CONVENTION c, CELL_LAYOUT* scratch) {
  const bool g = c == CELL_GMSH;
  if (c == CELL_ABAQUS && nodes == 15) return &abaqus_prism15;
  if (c == CELL_ABAQUS && nodes == 6) {
    *scratch = corners_only(nodes);
    return scratch;
  }
  switch (nodes) {
    case 10: return g ? &gmsh_tet10 : &xdmf_tet10;
    case 20: return g ? &gmsh_hex20 : &xdmf_hex20;
    case 27: return g ? &gmsh_hex27 : &xdmf_hex27;
    case 15: return g ? &gmsh_prism15 : &xdmf_prism15;
    case 13: return g ? &gmsh_pyramid13 : &xdmf_pyramid13;
    case 5: return &pyramid5;
    case 6:
      if (!g) return &xdmf_prism6;
      [[fallthrough]];
    case 4: case 8:
      *scratch = corners_only(nodes);
      return scratch;
    default: return nullptr;
  }
}

const CELL_LAYOUT* surface_layout(int32_t nodes, int32_t corners, CELL_LAYOUT* scratch) {
  if (nodes == corners) {
    *scratch = corners_only(nodes);
    return scratch;
  }
  if (nodes == 6) return &tri6;
  if (nodes == 8) return &quad8;
  if (nodes == 9) return &quad9;
  return nullptr;
}

// Finds the element node at the reference point p; -1 when none.
int32_t node_at(const double* coords, int32_t dim, int32_t nodes, const double* p) {
  for (int32_t i = 0; i < nodes; ++i) {
    double d = 0.0;
    for (int32_t j = 0; j < dim; ++j) d += std::fabs(coords[i * dim + j] - p[j]);
    if (d < 1e-9) return i;
  }
  return -1;
}

// Places every cell node of the layout on the element node at the same
// reference point: corners by flip, the others by the mean of their corners.
bool derive(const CELL_LAYOUT& l, const double* coords, int32_t dim, int32_t nodes, _CELL_ORDER* out) {
  int32_t n = 0;
  for (int32_t k = 0; k < l.corners; ++k) out->order[n++] = l.flip[k];
  auto place = [&](const int32_t* corners, int32_t count) {
    double p[3] = {0.0, 0.0, 0.0};
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = 0; j < dim; ++j) p[j] += coords[l.flip[corners[i]] * dim + j] / count;
    const int32_t at = node_at(coords, dim, nodes, p);
    out->order[n++] = at;
    return at >= 0;
  };
  for (int32_t e = 0; e < l.edge_count; ++e)
    if (!place(l.edges[e], 2)) return false;
  for (int32_t f = 0; f < l.face_count; ++f)
    if (!place(l.faces[f], l.faces[f][3] < 0 ? 3 : 4)) return false;
  if (l.centre != 0) {
    int32_t all[8];
    for (int32_t k = 0; k < l.corners; ++k) all[k] = k;
    if (!place(all, l.corners)) return false;
  }
  out->count = n;
  return n == nodes;
}

_CELL_ORDER volume_orders[V_ELEMENT_TYPE_TOTAL][CELL_CONVENTION_COUNT];
_CELL_ORDER surface_orders[S_ELEMENT_TYPE_TOTAL][CELL_CONVENTION_COUNT];
bool orders_built = false;

}  // namespace

void build_cell_orders() {
  free_cell_orders();
  for (int32_t i = 0; i < v_element_type_count && i < V_ELEMENT_TYPE_TOTAL; ++i) {
    const _V_ELEMENT_TYPE* t = v_element_types[i];
    for (int32_t c = 0; c < CELL_CONVENTION_COUNT; ++c) {
      CELL_LAYOUT scratch;
      const CELL_LAYOUT* l = volume_layout(t->node_count, static_cast<CELL_CONVENTION>(c), &scratch);
      if (l == nullptr || !derive(*l, &t->node_coords[0][0], 3, t->node_count, &volume_orders[i][c]))
        fail_logic_error(std::string("The nodes of element type ") + t->name +
                         " do not match a cell of the post-processor formats.\n");
    }
  }
  for (int32_t i = 0; i < s_element_type_count && i < S_ELEMENT_TYPE_TOTAL; ++i) {
    const _S_ELEMENT_TYPE* t = s_element_types[i];
    for (int32_t c = 0; c < CELL_CONVENTION_COUNT; ++c) {
      CELL_LAYOUT scratch;
      const CELL_LAYOUT* l = surface_layout(t->node_count, t->corner_count, &scratch);
      if (l == nullptr || !derive(*l, &t->node_coords[0][0], 2, t->node_count, &surface_orders[i][c]))
        fail_logic_error(std::string("The nodes of element type ") + t->name +
                         " do not match a cell of the post-processor formats.\n");
    }
  }
  orders_built = true;
}

void free_cell_orders() {
  for (auto& row : volume_orders)
    for (auto& o : row) o = _CELL_ORDER{};
  for (auto& row : surface_orders)
    for (auto& o : row) o = _CELL_ORDER{};
  orders_built = false;
}

const _CELL_ORDER* volume_cell_order(const _V_ELEMENT_TYPE* type, CELL_CONVENTION convention) {
  if (!orders_built || type == nullptr || type->index < 0 || type->index >= V_ELEMENT_TYPE_TOTAL)
    return nullptr;
  return &volume_orders[type->index][convention];
}

const _CELL_ORDER* surface_cell_order(const _S_ELEMENT_TYPE* type, CELL_CONVENTION convention) {
  if (!orders_built || type == nullptr || type->index < 0 || type->index >= S_ELEMENT_TYPE_TOTAL)
    return nullptr;
  return &surface_orders[type->index][convention];
}
