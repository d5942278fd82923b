// The surface element type descriptors and their registration.
#include "fem/edge_basis.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "fem/element_types_internal.h"
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"

// Builds the descriptors of the surface element types from one constant table. set_s_element_types
// resets the registration counter and runs fill_s_type over the table, which copies a row into the
// static record of the same index, adds what depends on the shape being a quadrilateral or a
// triangle, and appends the record's address to s_element_types. Records refer to one another and
// to the active integration rules by address, so these links stay good when the set-up is run
// again. A node order of 2 then also selects the pair of types held in quadratic_types.surface.
struct S_TYPE_ROW {
  // The name spells out the two counts that follow it: QUAD_N8E10 has node_count 8 and edge_count
  // 10. Nothing here compares them, so a new row has to keep them in step by hand.
  const char* name;
  // corner_count doubles as the shape test in fill_s_type: 4 selects the quadrilateral's rule
  // slot, centre, node coordinates and rotation map, and another value gets those of the triangle.
  int32_t node_count, edge_count, corner_count;
  // The first two routines go with the nodes and the last two with the edges, so they are chosen
  // independently. QUAD_N8E4 pairs quad8_shape with quad4_edge_basis, while QUAD_N8E10 keeps
  // quad8_shape and takes quad10_edge_basis.
  S_SHAPE_ROUTINE shape, derivatives, edge_basis, edge_curls;
  // The pointer type fixes the pair but not the number of pairs, so the table named in a row must
  // suit its edge_count. QUAD_N4E4 and QUAD_N8E4 both have 4 edges and share quad_edges_4.
  const int32_t (*edge_nodes)[2];
  // Points to the first entry of a two-dimensional table. The row length is lost in this type, so
  // code that steps from one rotation to the next has to supply it.
  const int32_t* rotation_nodes;
  // Flattened like rotation_nodes, but chosen by the edges: QUAD_N8E4 combines
  // quad8_rotation_nodes with quad4_rotation_edges.
  const int32_t* rotation_edges;
  // Node numberings for three outside conventions. The edges play no part in them, so the three
  // six-node triangles share the same three tables.
  const int32_t *native_order, *femap_order, *nastran_order;
  // These codes do not identify a row. QUAD_N8E4 and QUAD_N8E10 both carry 95, 208, 5 and 16, so a
  // code alone cannot be turned back into a type index. TRIANGLE_N6E3 and TRIANGLE_N6E9 hold 0 in
  // all four, TRIANGLE_N6E6 in ideas alone.
  int32_t ideas, native, femap, gmsh;
  // fill_s_type turns both indices into record addresses but tests just quadratic for -1, so
  // linear has to name a real row. The two linear types name themselves there, which lets a caller
  // follow the link without asking first whether the type is already linear.
  int32_t linear, quadratic;  // indices, -1 = none
  // Set in the two rows that have a quadratic partner, QUAD_N4E4 and TRIANGLE_N3E3, and null in
  // the others.
  const int16_t* mid_edge_nodes;
};

// The position of a row is its type index: fill_s_type(i) reads row i and writes record i, while
// the links and quadratic_types find records through the enumerators. The rows must therefore
// stand in the order of the enumerator values; swapping two of them would make QUAD_N8E4 lead to
// another type's data. The array length is fixed by S_ELEMENT_TYPE_TOTAL, so a total raised
// without a new row would compile and leave a zero-filled row at the end.
static const S_TYPE_ROW s_type_rows[S_ELEMENT_TYPE_TOTAL] = {{"QUAD_N4E4",
                                                              4,
                                                              4,
                                                              4,
                                                              quad4_shape,
                                                              quad4_derivatives,
                                                              quad4_edge_basis,
                                                              quad4_edge_curls,
                                                              quad_edges_4,
                                                              &quad4_rotation_nodes[0][0],
                                                              &quad4_rotation_edges[0][0],
                                                              quad4_native_order,
                                                              quad4_femap_order,
                                                              quad4_nastran_order,
                                                              94,
                                                              204,
                                                              4,
                                                              3,
                                                              QUAD_N4E4,
                                                              QUAD_N8E4,
                                                              quad_mid_edge_nodes},
                                                             {"QUAD_N8E4",
                                                              8,
                                                              4,
                                                              4,
                                                              quad8_shape,
                                                              quad8_derivatives,
                                                              quad4_edge_basis,
                                                              quad4_edge_curls,
                                                              quad_edges_4,
                                                              &quad8_rotation_nodes[0][0],
                                                              &quad4_rotation_edges[0][0],
                                                              quad8_native_order,
                                                              quad8_femap_order,
                                                              quad8_nastran_order,
                                                              95,
                                                              208,
                                                              5,
                                                              16,
                                                              QUAD_N4E4,
                                                              -1,
                                                              nullptr},
                                                             {"QUAD_N8E10",
                                                              8,
                                                              10,
                                                              4,
                                                              quad8_shape,
                                                              quad8_derivatives,
                                                              quad10_edge_basis,
                                                              quad10_edge_curls,
                                                              quad_edges_10,
                                                              &quad8_rotation_nodes[0][0],
                                                              &quad10_rotation_edges[0][0],
                                                              quad8_native_order,
                                                              quad8_femap_order,
                                                              quad8_nastran_order,
                                                              95,
                                                              208,
                                                              5,
                                                              16,
                                                              QUAD_N4E4,
                                                              -1,
                                                              nullptr},
                                                             {"QUAD_N9E12",
                                                              9,
                                                              12,
                                                              4,
                                                              quad9_shape,
                                                              quad9_derivatives,
                                                              quad12_edge_basis,
                                                              quad12_edge_curls,
                                                              quad_edges_12,
                                                              &quad9_rotation_nodes[0][0],
                                                              &quad12_rotation_edges[0][0],
                                                              quad8_native_order,
                                                              quad8_femap_order,
                                                              quad8_nastran_order,
                                                              95,
                                                              208,
                                                              5,
                                                              10,
                                                              QUAD_N4E4,
                                                              -1,
                                                              nullptr},
                                                             {"TRIANGLE_N3E3",
                                                              3,
                                                              3,
                                                              3,
                                                              triangle3_shape,
                                                              triangle3_derivatives,
                                                              triangle3_edge_basis,
                                                              triangle3_edge_curls,
                                                              triangle_edges_3,
                                                              &triangle3_rotation_nodes[0][0],
                                                              &triangle3_rotation_edges[0][0],
                                                              triangle3_native_order,
                                                              triangle3_femap_order,
                                                              triangle3_nastran_order,
                                                              91,
                                                              203,
                                                              2,
                                                              2,
                                                              TRIANGLE_N3E3,
                                                              TRIANGLE_N6E3,
                                                              triangle_mid_edge_nodes},
                                                             {"TRIANGLE_N6E3",
                                                              6,
                                                              3,
                                                              3,
                                                              triangle6_shape,
                                                              triangle6_derivatives,
                                                              triangle3_edge_basis,
                                                              triangle3_edge_curls,
                                                              triangle_edges_3,
                                                              &triangle6_rotation_nodes[0][0],
                                                              &triangle3_rotation_edges[0][0],
                                                              triangle6_native_order,
                                                              triangle6_femap_order,
                                                              triangle6_nastran_order,
                                                              0,
                                                              0,
                                                              0,
                                                              0,
                                                              TRIANGLE_N3E3,
                                                              -1,
                                                              nullptr},
                                                             {"TRIANGLE_N6E6",
                                                              6,
                                                              6,
                                                              3,
                                                              triangle6_shape,
                                                              triangle6_derivatives,
                                                              triangle6_edge_basis,
                                                              triangle6_edge_curls,
                                                              triangle_edges_6,
                                                              &triangle6_rotation_nodes[0][0],
                                                              &triangle6_rotation_edges[0][0],
                                                              triangle6_native_order,
                                                              triangle6_femap_order,
                                                              triangle6_nastran_order,
                                                              0,
                                                              206,
                                                              3,
                                                              9,
                                                              TRIANGLE_N3E3,
                                                              -1,
                                                              nullptr},
                                                             {"TRIANGLE_N6E9",
                                                              6,
                                                              9,
                                                              3,
                                                              triangle6_shape,
                                                              triangle6_derivatives,
                                                              triangle9_edge_basis,
                                                              triangle9_edge_curls,
                                                              triangle_edges_9,
                                                              &triangle6_rotation_nodes[0][0],
                                                              &triangle9_rotation_edges[0][0],
                                                              triangle6_native_order,
                                                              triangle6_femap_order,
                                                              triangle6_nastran_order,
                                                              0,
                                                              0,
                                                              0,
                                                              0,
                                                              TRIANGLE_N3E3,
                                                              -1,
                                                              nullptr}};

// Fills record index from the row of the same index and registers it. It advances
// s_element_type_count, so it has to be called in ascending order from a zeroed counter, as
// set_s_element_types does; otherwise t->index and the record's place in s_type_records would
// differ.
static void fill_s_type(int32_t index) {
  const S_TYPE_ROW& row = s_type_rows[index];
  // Decided by the corners because node_count varies within a shape: quadrilaterals here have 4, 8
  // or 9 nodes, triangles 3 or 6.
  const bool quad = row.corner_count == 4;
  // The record is overwritten in place after being reset to its defaults. Nothing from an earlier
  // set-up survives in it, yet pointers to it held elsewhere still point to the same type.
  _S_ELEMENT_TYPE* t = &s_type_records[index];
  *t = _S_ELEMENT_TYPE{};
  // Equals the parameter index during the set-up loop, since the counter starts at 0 and grows by
  // one per call.
  t->index = s_element_type_count;
  t->node_count = row.node_count;
  t->edge_count = row.edge_count;
  // Stores the address of the active-rule slot and not the rule itself. When another Gauss set is
  // activated, the descriptor sees its rule at once without being refilled. The slot holds null
  // while no set is active, so set-up may come before the rules exist, but the slot must be filled
  // before the rule is used.
  t->gauss_rule = quad ? quad_rule_slot() : triangle_rule_slot();
  t->name = row.name;
  // The centroid in reference coordinates. The quadrilateral is centred on the origin, while the
  // triangle has corners (0, 0), (1, 0) and (0, 1), whose mean is (1/3, 1/3).
  t->center[0] = quad ? 0.0 : 1.0 / 3.0;
  t->center[1] = quad ? 0.0 : 1.0 / 3.0;
  // One table serves all node counts of a shape, so the types of a shape have to agree on the
  // numbering of the nodes they share.
  t->node_coords = quad ? quad_node_coords : triangle_node_coords;
  t->shape_functions = row.shape;
  t->shape_derivatives = row.derivatives;
  t->edge_basis = row.edge_basis;
  t->edge_curls = row.edge_curls;
  // Depends on the shape alone; the per-type part of a rotation lies in the two order tables set
  // below.
  t->rotation_map = quad ? quad_rotation_map : triangle_rotation_map;
  t->edge_nodes = row.edge_nodes;
  t->rotation_node_orders = row.rotation_nodes;
  t->rotation_edge_orders = row.rotation_edges;
  t->native_node_order = row.native_order;
  // The narrowing to 16 bits loses nothing, as the rows hold 3 or 4.
  t->corner_count = static_cast<int16_t>(row.corner_count);
  t->ideas_type = row.ideas;
  t->native_code = row.native;
  t->femap_type = row.femap;
  t->gmsh_type = row.gmsh;
  t->femap_node_order = row.femap_order;
  t->nastran_node_order = row.nastran_order;
  // Counting of elements starts afresh with each set-up, so a count needed later has to be read
  // before set_s_element_types runs again.
  t->element_count = 0;
  // The address may be taken before the target record is filled, because the records are static
  // and do not move. For TRIANGLE_N6E9 this is the record of TRIANGLE_N3E3, for TRIANGLE_N3E3 its
  // own.
  t->linear_type = &s_type_records[row.linear];
  // QUAD_N4E4 is filled first and already points to the later record of QUAD_N8E4, so the link
  // must not be followed until the whole loop is done. A null marks a type without a quadratic
  // partner.
  t->quadratic_type = row.quadratic < 0 ? nullptr : &s_type_records[row.quadratic];
  t->mid_edge_nodes = row.mid_edge_nodes;
  // Registration comes last and moves the counter on, which is why t->index has to be taken from
  // it earlier in this function.
  s_element_types[s_element_type_count++] = t;
}

// Registers the same full list of types whatever the orders are; the two arguments affect just the
// choice of quadratic_types.surface. It may be called repeatedly, since the counter and the
// records are started anew.
void set_s_element_types(int32_t node_order, int32_t edge_order) {
  // Without this reset a second call would append behind the first list, and the index values
  // would no longer match the table.
  s_element_type_count = 0;
  for (int32_t i = 0; i < S_ELEMENT_TYPE_TOTAL; i++) fill_s_type(i);
  // For other node orders quadratic_types.surface is not written and keeps its previous contents.
  if (node_order != 2) return;
  // The edge order picks between types with equal node counts: 8 and 6 nodes in both branches, but
  // 10 and 9 edges for order 2 against 4 and 3 for order 1. Another edge order leaves the pair
  // untouched.
  if (edge_order == 2) {
    // Entry 0 is the quadrilateral and entry 1 the triangle, in both branches.
    quadratic_types.surface[0] = &s_type_records[QUAD_N8E10];
    quadratic_types.surface[1] = &s_type_records[TRIANGLE_N6E9];
  } else if (edge_order == 1) {
    quadratic_types.surface[0] = &s_type_records[QUAD_N8E4];
    quadratic_types.surface[1] = &s_type_records[TRIANGLE_N6E3];
  }
}
