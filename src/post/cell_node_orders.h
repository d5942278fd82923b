// Node orders of the cells that outside post-processors read: the position
// of each of a cell's nodes in the Gmsh and in the XDMF (VTK) numbering, as
// indices into the element's own node list (corners first, then mid-edge,
// mid-face and centre nodes of the element library).
//
// The orders are derived from the reference coordinates of each element
// type, so a second-order node lands on the edge the outside format expects
// and the corners keep a positive orientation in that format's convention.
// Job thread only: build_cell_orders fills the table once the element types
// are registered; free_cell_orders restores the start state.
#pragma once

#include <cstdint>

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// ABAQUS lists its edge nodes as XDMF does, but its wedge keeps the
// library's (and Gmsh's) corner order.
enum CELL_CONVENTION : int32_t {
  CELL_GMSH = 0,
  CELL_XDMF = 1,
  CELL_ABAQUS = 2,
  CELL_CONVENTION_COUNT = 3
};

constexpr int32_t MAX_CELL_NODES = 27;

// One type's order: count nodes; order[k] is the element-list index of the
// cell's node k. count 0: the convention has no cell for the type.
struct _CELL_ORDER {
  int32_t count;
  int32_t order[MAX_CELL_NODES];
};

// Fills the orders of every registered volume and surface type (element
// types must be set). A type whose reference nodes do not sit where the
// convention puts them is a program fault: logic error naming the type.
void build_cell_orders();
void free_cell_orders();

// The order of a type in a convention; null before build_cell_orders.
const _CELL_ORDER* volume_cell_order(const _V_ELEMENT_TYPE* type, CELL_CONVENTION convention);
const _CELL_ORDER* surface_cell_order(const _S_ELEMENT_TYPE* type, CELL_CONVENTION convention);
