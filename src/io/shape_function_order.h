// Element orders and added features of block
// "4_Shape_Function_Order_Added_Features", read by the element library, the
// mesh and unknown-numbering code, the materials reader and the assembly.
#pragma once

#include <cstdint>

extern int32_t node_order;  // 1 linear, 2 quadratic element geometry
extern int32_t edge_order;  // 1 first-order, 2 higher-order edge basis
extern int32_t metric_mod;  // -1 Cartesian Jacobian; 0, 1 cylindrical element metric
extern int32_t quad_tri;    // nonconformal quadrilateral-triangle faces: 0, 1, 2
extern int32_t calc_ind;    // 1: coil-source inductances
extern double thin_elem;    // 1.0: thin-layer elements on
// EDGE_HIGH_ORDER, with edge_order 2 only (0 otherwise): tetrahedron type
// (0 TETRA_N10E24, 1 TETRA_N10E18) and the two eliminations (1 on, 0 off).
extern int32_t edge_type;
extern int32_t eliminate_higher_order_edges;
extern int32_t biro_style;

// Restores the start state: orders 1, everything else 0.
void free_shape_function_order();
