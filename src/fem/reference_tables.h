// Constant reference tables of the element types: node coordinates, edges,
// faces in both orientations, node orders of the outside formats, mid-edge
// nodes and the corner rotations of the surface types.
//
// Node and edge numbers are 1-based positions in an element's node and edge
// arrays. An edge runs from its first to its second node. Face node lists
// start with the corners in the order whose reference normal (u x v) points
// into the element (face_nodes) or out of it (face_nodes_reversed). A negative
// face edge entry -e means element edge e runs against the face edge.
#pragma once

#include <cstdint>

// Hexahedra: nodes 1-8 corners, 9-20 mid-edge nodes, 21-26 face centres
// (c = -1, c = +1, a = -1, a = +1, b = -1, b = +1), 27 the body centre.
extern const double hexa_node_coords[27][3];
extern const int32_t hexa_edges_12[12][2];
extern const int32_t hexa_edges_36[36][2];
extern const int32_t hexa_edges_54[54][2];
extern const int16_t hexa_face_nodes[6][9];
extern const int16_t hexa_face_nodes_reversed[6][9];
extern const int16_t hexa_face_edges_12[6][4];
extern const int16_t hexa_face_edges_12_reversed[6][4];
extern const int16_t hexa_face_edges_36[6][10];
extern const int16_t hexa_face_edges_36_reversed[6][10];
extern const int16_t hexa_face_edges_54[6][12];
extern const int16_t hexa_face_edges_54_reversed[6][12];

// Prisms: unit triangle in (a, b) times [-1, 1] in c.
extern const double prism_node_coords[15][3];
extern const int32_t prism_edges[9][2];
extern const int16_t prism_face_nodes[5][8];
extern const int16_t prism_face_nodes_reversed[5][8];
extern const int16_t prism_face_edges[5][4];
extern const int16_t prism_face_edges_reversed[5][4];

// Tetrahedra: unit simplex, barycentric L1 = 1 - a - b - c, L2 = a, L3 = b,
// L4 = c for nodes 1-4; node 4 + e is the mid node of edge e (6-edge set).
extern const double tetra_node_coords[10][3];
extern const int32_t tetra_edges_6[6][2];
extern const int32_t tetra_edges_18[18][2];
extern const int32_t tetra_edges_24[24][2];
extern const int16_t tetra_face_nodes[4][6];
extern const int16_t tetra_face_nodes_reversed[4][6];
extern const int16_t tetra_face_edges_6[4][3];
extern const int16_t tetra_face_edges_6_reversed[4][3];
extern const int16_t tetra_face_edges_18[4][6];
extern const int16_t tetra_face_edges_18_reversed[4][6];
extern const int16_t tetra_face_edges_24[4][9];
extern const int16_t tetra_face_edges_24_reversed[4][9];

// Pyramids: base [-1, 1]^2 at c = 0, apex node 1 at (0, 0, 1).
extern const double pyramid_node_coords[13][3];
extern const int32_t pyramid_edges[8][2];
extern const int16_t pyramid_face_nodes[5][8];
extern const int16_t pyramid_face_nodes_reversed[5][8];
extern const int16_t pyramid_face_edges[5][4];
extern const int16_t pyramid_face_edges_reversed[5][4];

// Mid-edge nodes of the first-order types, in the quadratic twin.
extern const int16_t hexa_mid_edge_nodes[12];
extern const int16_t prism_mid_edge_nodes[9];
extern const int16_t tetra_mid_edge_nodes[6];
extern const int16_t pyramid_mid_edge_nodes[8];
extern const int16_t quad_mid_edge_nodes[4];
extern const int16_t triangle_mid_edge_nodes[3];

// Outside node orders of the volume types (entry i: element node at position
// i of the outside record; FEMAP: node in slot i, 0 = empty slot).
extern const int32_t hexa8_native_order[8], hexa8_nastran_order[8], hexa8_mirror_order[8];
extern const int32_t hexa20_native_order[20], hexa20_nastran_order[20], hexa20_mirror_order[20];
extern const int32_t prism6_native_order[6], prism6_nastran_order[6], prism6_mirror_order[6];
extern const int32_t prism15_native_order[15], prism15_nastran_order[15], prism15_mirror_order[15];
extern const int32_t tetra4_native_order[4], tetra4_nastran_order[4], tetra4_mirror_order[4];
extern const int32_t tetra10_native_order[10], tetra10_nastran_order[10], tetra10_mirror_order[10];
extern const int32_t pyramid5_native_order[5], pyramid5_nastran_order[5], pyramid5_mirror_order[5];
extern const int32_t pyramid5w_native_order[6], pyramid5w_nastran_order[6],
    pyramid5w_mirror_order[6];
extern const int32_t pyramid13_native_order[13], pyramid13_nastran_order[13],
    pyramid13_mirror_order[13];
extern const int32_t pyramid13w_native_order[15], pyramid13w_nastran_order[15],
    pyramid13w_mirror_order[15];
constexpr int32_t FEMAP_NODE_SLOTS = 20;
extern const int32_t hexa8_femap_order[FEMAP_NODE_SLOTS], hexa20_femap_order[FEMAP_NODE_SLOTS],
    prism6_femap_order[FEMAP_NODE_SLOTS], prism15_femap_order[FEMAP_NODE_SLOTS],
    tetra4_femap_order[FEMAP_NODE_SLOTS], tetra10_femap_order[FEMAP_NODE_SLOTS],
    pyramid5_femap_order[FEMAP_NODE_SLOTS], pyramid5w_femap_order[FEMAP_NODE_SLOTS],
    pyramid13_femap_order[FEMAP_NODE_SLOTS], pyramid13w_femap_order[FEMAP_NODE_SLOTS];

// Surface types: quadrilateral [-1, 1]^2 (nodes 5-8 mid-edge, 9 centre),
// unit triangle (nodes 4-6 mid-edge).
extern const double quad_node_coords[9][2];
extern const double triangle_node_coords[6][2];
extern const int32_t quad_edges_4[4][2];
extern const int32_t quad_edges_10[10][2];
extern const int32_t quad_edges_12[12][2];
extern const int32_t triangle_edges_3[3][2];
extern const int32_t triangle_edges_6[6][2];
extern const int32_t triangle_edges_9[9][2];
// Corner rotations, row-major: row r has node_count (edge_count) entries.
extern const int32_t quad4_rotation_nodes[4][4], quad8_rotation_nodes[4][8],
    quad9_rotation_nodes[4][9], triangle3_rotation_nodes[3][3], triangle6_rotation_nodes[3][6];
extern const int32_t quad4_rotation_edges[4][4], quad10_rotation_edges[4][10],
    quad12_rotation_edges[4][12], triangle3_rotation_edges[3][3], triangle6_rotation_edges[3][6],
    triangle9_rotation_edges[3][9];
extern const int32_t quad4_native_order[4], quad4_femap_order[FEMAP_NODE_SLOTS],
    quad4_nastran_order[4];
extern const int32_t quad8_native_order[8], quad8_femap_order[FEMAP_NODE_SLOTS],
    quad8_nastran_order[8];
extern const int32_t triangle3_native_order[3], triangle3_femap_order[FEMAP_NODE_SLOTS],
    triangle3_nastran_order[3];
extern const int32_t triangle6_native_order[6], triangle6_femap_order[FEMAP_NODE_SLOTS],
    triangle6_nastran_order[6];
