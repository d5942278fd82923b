// Reference tables of the surface element types.
#include "fem/reference_tables.h"

// Fixes the node and edge numbering of the quadrilateral and triangular surface elements, and
// translates it for elements traversed in the opposite sense and for other node orders. Numbers
// stored in the tables count from 1, so node n has its coordinates in row n - 1. The first 4, 8 or
// 9 quadrilateral rows serve the quad4, quad8 and quad9 shape functions; quad8 picks its mid-edge
// formula by comparing a coordinate with exactly 0. The edge and rotation tables build on this
// order, so a renumbering must change them together.
const double quad_node_coords[9][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1},
                                       {0, 1},   {-1, 0}, {1, 0}, {0, 0}};
// The triangle shape routines hard-code this order instead of reading it: at (0.5, 0.5) L2 = L3 =
// 0.5, so 4 L2 L3 = 1 belongs to node 5.
const double triangle_node_coords[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};

// First the edges along u (v = -1, v = +1), then those along v.
const int32_t quad_edges_4[4][2] = {{1, 2}, {4, 3}, {1, 4}, {2, 3}};
const int32_t quad_edges_10[10][2] = {{1, 5}, {4, 6}, {5, 2}, {6, 3}, {7, 8},
                                      {1, 7}, {2, 8}, {7, 4}, {8, 3}, {5, 6}};
const int32_t quad_edges_12[12][2] = {{1, 5}, {4, 6}, {5, 2}, {6, 3}, {7, 9}, {9, 8},
                                      {1, 7}, {2, 8}, {7, 4}, {8, 3}, {5, 9}, {9, 6}};
const int32_t triangle_edges_3[3][2] = {{1, 2}, {2, 3}, {3, 1}};
const int32_t triangle_edges_6[6][2] = {{1, 2}, {2, 3}, {3, 1}, {6, 5}, {4, 6}, {5, 4}};
// Half edges point from corner to mid-edge node, so the two halves of a side oppose each other.
const int32_t triangle_edges_9[9][2] = {{1, 4}, {2, 4}, {2, 5}, {3, 5}, {3, 6},
                                        {1, 6}, {6, 5}, {4, 6}, {5, 4}};

const int16_t quad_mid_edge_nodes[4] = {5, 6, 7, 8};
const int16_t triangle_mid_edge_nodes[3] = {4, 5, 6};

// Row r starts at node r + 1 and runs backwards round the element. Each row is its own inverse:
// row 0 just swaps nodes 2 and 4.
const int32_t quad4_rotation_nodes[4][4] = {{1, 4, 3, 2}, {2, 1, 4, 3}, {3, 2, 1, 4}, {4, 3, 2, 1}};
const int32_t quad8_rotation_nodes[4][8] = {{1, 4, 3, 2, 7, 8, 5, 6},
                                            {2, 1, 4, 3, 5, 6, 8, 7},
                                            {3, 2, 1, 4, 8, 7, 6, 5},
                                            {4, 3, 2, 1, 6, 5, 7, 8}};
const int32_t quad9_rotation_nodes[4][9] = {{1, 4, 3, 2, 7, 8, 5, 6, 9},
                                            {2, 1, 4, 3, 5, 6, 8, 7, 9},
                                            {3, 2, 1, 4, 8, 7, 6, 5, 9},
                                            {4, 3, 2, 1, 6, 5, 7, 8, 9}};
const int32_t triangle3_rotation_nodes[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
const int32_t triangle6_rotation_nodes[3][6] = {
    {1, 3, 2, 6, 5, 4}, {2, 1, 3, 4, 6, 5}, {3, 2, 1, 5, 4, 6}};

// Follows from sending both edge ends through the node row: in row 0 edge 1 = {1, 2} becomes {1,
// 4}, which is edge 3. Direction is not recorded: row 1 keeps edge 1 but turns it into {2, 1}.
const int32_t quad4_rotation_edges[4][4] = {{3, 4, 1, 2}, {1, 2, 4, 3}, {4, 3, 2, 1}, {2, 1, 3, 4}};
const int32_t quad10_rotation_edges[4][10] = {{6, 7, 8, 9, 10, 1, 2, 3, 4, 5},
                                              {3, 4, 1, 2, 5, 7, 6, 9, 8, 10},
                                              {9, 8, 7, 6, 10, 4, 3, 2, 1, 5},
                                              {2, 1, 4, 3, 5, 8, 9, 6, 7, 10}};
const int32_t quad12_rotation_edges[4][12] = {{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6},
                                              {3, 4, 1, 2, 6, 5, 8, 7, 10, 9, 11, 12},
                                              {10, 9, 8, 7, 12, 11, 4, 3, 2, 1, 6, 5},
                                              {2, 1, 4, 3, 5, 6, 9, 10, 7, 8, 12, 11}};
const int32_t triangle3_rotation_edges[3][3] = {{3, 2, 1}, {1, 3, 2}, {2, 1, 3}};
const int32_t triangle6_rotation_edges[3][6] = {
    {3, 2, 1, 6, 5, 4}, {1, 3, 2, 4, 6, 5}, {2, 1, 3, 5, 4, 6}};
const int32_t triangle9_rotation_edges[3][9] = {
    {6, 5, 4, 3, 2, 1, 9, 8, 7}, {2, 1, 6, 5, 4, 3, 7, 9, 8}, {4, 3, 2, 1, 6, 5, 8, 7, 9}};

const int32_t quad4_native_order[4] = {1, 2, 3, 4};
const int32_t quad4_femap_order[FEMAP_NODE_SLOTS] = {1, 2, 3, 4};
const int32_t quad4_nastran_order[4] = {1, 2, 3, 4};
// Walks the boundary, each corner followed by the next mid-edge node.
const int32_t quad8_native_order[8] = {1, 5, 2, 8, 3, 6, 4, 7};
const int32_t quad8_femap_order[FEMAP_NODE_SLOTS] = {1, 2, 3, 4, 5, 8, 6, 7};
const int32_t quad8_nastran_order[8] = {1, 2, 3, 4, 5, 8, 6, 7};
const int32_t triangle3_native_order[3] = {1, 2, 3};
const int32_t triangle3_femap_order[FEMAP_NODE_SLOTS] = {1, 2, 3};
const int32_t triangle3_nastran_order[3] = {1, 2, 3};
const int32_t triangle6_native_order[6] = {1, 4, 2, 5, 3, 6};
// The 0 leaves the fourth corner slot empty, so mid-edge nodes start in the fifth slot as for
// quad8.
const int32_t triangle6_femap_order[FEMAP_NODE_SLOTS] = {1, 2, 3, 0, 4, 5, 6};
const int32_t triangle6_nastran_order[6] = {1, 2, 3, 4, 5, 6};
