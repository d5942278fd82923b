// Element type descriptors: the 14 volume and 8 surface types, their
// registration tables and the look-ups by index, native code and FEMAP
// topology number.
//
// A descriptor is the only place that says what an element shape is; every
// element points to one. The descriptors are static records rebuilt by
// set_v_element_types for each job; after set-up they are constant except
// element_count. Their routine slots are pure functions of their arguments,
// so any thread may call them with its own output arrays.
#pragma once

#include <cstdint>

#include "fem/gauss_rules.h"
#include "fem/point.h"

struct _V_ELEMENT;
struct _S_ELEMENT;
struct _S_ELEMENT_TYPE;

typedef void (*V_SHAPE_ROUTINE)(double a, double b, double c, double* out);
typedef void (*V_EDGE_ROUTINE)(double a, double b, double c, const double K[9], MY_POINT* out);
typedef void (*S_SHAPE_ROUTINE)(double u, double v, double* out);
// Routines of other subsystems held in the descriptors (null until those
// subsystems install them):
//  internal-current edge pattern between two faces (field sources);
typedef void (*FACE_CURRENT_ROUTINE)(int32_t face_a, int32_t face_b, double* values);
//  element matrices H, C, E, Q, HI, EI and their value counts (assembly);
typedef int32_t (*ELEMENT_MATRIX_ROUTINE)(_V_ELEMENT* element, double* H, double* C, double* E,
                                          double* Q, double* HI, double* EI, int32_t* nH,
                                          int32_t* nC, int32_t* nE, int32_t* nQ, int32_t* nHI,
                                          int32_t* nEI);
//  packed nodal matrix and its value count (assembly);
typedef int32_t (*NODE_MATRIX_ROUTINE)(_V_ELEMENT* element, double* M, int32_t* n);
//  thin-layer edge-pair test i: sets the two local edges, returns the tie
//  sign or 0 (mesh model).
typedef int32_t (*THIN_ELEMENT_ROUTINE)(const double* lengths, int32_t i, int32_t* edge_a,
                                        int32_t* edge_b);
typedef void (*FACE_TO_LOCAL_ROUTINE)(int32_t k, double u, double v, double* out);
typedef void (*ROTATION_MAP_ROUTINE)(int32_t r, double u, double v, double* u_out, double* v_out);

struct _V_ELEMENT_TYPE {
  int32_t index;       // position in v_element_types (0-13)
  int32_t node_count;  // nodes and nodal shape functions
  int32_t edge_count;  // edge basis functions
  int32_t face_count;
  _GAUSS_RULE** gauss_rule;  // slot of active_gauss_rules of this shape
  const char* short_name;
  const char* name;
  double center[3];
  const double (*node_coords)[3];
  V_SHAPE_ROUTINE shape_functions;
  V_SHAPE_ROUTINE geometry_shape_functions;  // the same routine in every type
  V_SHAPE_ROUTINE shape_derivatives;         // node-major {dN/da, dN/db, dN/dc}
  V_EDGE_ROUTINE edge_basis;
  V_EDGE_ROUTINE edge_curls;
  FACE_CURRENT_ROUTINE face_current_edges;
  const int32_t (*edge_nodes)[2];
  _S_ELEMENT_TYPE** face_types;  // face_count entries, heap (owned)
  const int16_t* const* face_nodes;
  const int16_t* const* face_nodes_reversed;
  const int16_t* const* face_edges;
  const int16_t* const* face_edges_reversed;
  const int32_t* native_node_order;  // file_node_count entries
  ELEMENT_MATRIX_ROUTINE element_matrices;
  NODE_MATRIX_ROUTINE node_matrix;
  FACE_TO_LOCAL_ROUTINE face_to_local;
  int32_t ideas_type;
  int32_t gmsh_type;
  int32_t femap_type;
  int32_t native_code;
  const int32_t* nastran_node_order;
  const int32_t* femap_node_order;  // FEMAP_NODE_SLOTS slots, 0 = empty
  const int32_t* mirror_node_order;
  int32_t edge_order;       // 1 first-order, 2 second-order edge set
  int32_t file_node_count;  // nodes per element in mesh and result files
  int32_t element_count;    // elements of this type last counted
  _V_ELEMENT_TYPE* linear_type;
  _V_ELEMENT_TYPE* quadratic_type;
  const int16_t* mid_edge_nodes;  // first-order types only, else null
  int32_t thin_check_count;
  THIN_ELEMENT_ROUTINE thin_element_routine;
};

struct _S_ELEMENT_TYPE {
  int32_t index;  // position in s_element_types (0-7)
  int32_t node_count;
  int32_t edge_count;
  _GAUSS_RULE** gauss_rule;
  const char* name;
  double center[2];
  const double (*node_coords)[2];
  S_SHAPE_ROUTINE shape_functions;
  S_SHAPE_ROUTINE shape_derivatives;  // node-major {dN/du, dN/dv}
  S_SHAPE_ROUTINE edge_basis;         // edge-major (W_u, W_v)
  S_SHAPE_ROUTINE edge_curls;         // one scalar per edge
  ROTATION_MAP_ROUTINE rotation_map;
  const int32_t (*edge_nodes)[2];
  const int32_t* rotation_node_orders;  // corner_count rows of node_count
  const int32_t* rotation_edge_orders;  // corner_count rows of edge_count
  const int32_t* native_node_order;
  int16_t corner_count;
  int32_t ideas_type;
  int32_t native_code;
  int32_t femap_type;
  int32_t gmsh_type;
  const int32_t* femap_node_order;
  const int32_t* nastran_node_order;
  int32_t element_count;
  _S_ELEMENT_TYPE* linear_type;
  _S_ELEMENT_TYPE* quadratic_type;
  const int16_t* mid_edge_nodes;
};

// Volume type indices.
enum V_ELEMENT_TYPE_INDEX : int32_t {
  HEXA_N8E12 = 0,
  HEXA_N20E12 = 1,
  HEXA_N20E36 = 2,
  HEXA_N27E54 = 3,
  PRISM_N6E9 = 4,
  PRISM_N15E9 = 5,
  TETRA_N4E6 = 6,
  TETRA_N10E6 = 7,
  TETRA_N10E18 = 8,
  TETRA_N10E24 = 9,
  PYRAMID_N5E8 = 10,
  PYRAMID_N5E8_WEDGE = 11,
  PYRAMID_N13E8 = 12,
  PYRAMID_N13E8_WEDGE = 13,
  V_ELEMENT_TYPE_TOTAL = 14
};

// Surface type indices.
enum S_ELEMENT_TYPE_INDEX : int32_t {
  QUAD_N4E4 = 0,
  QUAD_N8E4 = 1,
  QUAD_N8E10 = 2,
  QUAD_N9E12 = 3,
  TRIANGLE_N3E3 = 4,
  TRIANGLE_N6E3 = 5,
  TRIANGLE_N6E6 = 6,
  TRIANGLE_N6E9 = 7,
  S_ELEMENT_TYPE_TOTAL = 8
};

constexpr int32_t ELEMENT_TYPE_SLOTS = 20;

// Registered types: the first *_type_count slots hold the types in index
// order; the rest are null.
extern _V_ELEMENT_TYPE* v_element_types[ELEMENT_TYPE_SLOTS];
extern int32_t v_element_type_count;
extern _S_ELEMENT_TYPE* s_element_types[ELEMENT_TYPE_SLOTS];
extern int32_t s_element_type_count;

// Types the mesh readers use for second-order element codes.
enum QUADRATIC_TYPE_ENTRY : int32_t {
  QUADRATIC_HEXAHEDRON = 0,
  QUADRATIC_PRISM = 1,
  QUADRATIC_TETRAHEDRON = 2,
  QUADRATIC_PYRAMID = 3,
  QUADRATIC_WEDGE_PYRAMID = 4,
  QUADRATIC_QUADRILATERAL = 5,
  QUADRATIC_TRIANGLE = 6,
  QUADRATIC_TYPE_COUNT = 7
};
struct _QUADRATIC_TYPES {
  _V_ELEMENT_TYPE* volume[5];   // hexahedron, prism, tetrahedron, pyramid, wedge pyramid
  _S_ELEMENT_TYPE* surface[2];  // quadrilateral, triangle
};
extern _QUADRATIC_TYPES quadratic_types;

// Builds and registers the 8 surface types (s_element_type_count := 8) and,
// from the shape-function settings NODE_ORDER, EDGE_ORDER (block
// "4_Shape_Function_Order_Added_Features"), sets the surface entries of
// quadratic_types: NODE_ORDER 2 with EDGE_ORDER 2 gives QUAD_N8E10 and
// TRIANGLE_N6E9, with EDGE_ORDER 1 QUAD_N8E4 and TRIANGLE_N6E3; otherwise the
// entries keep their values.
void set_s_element_types(int32_t node_order, int32_t edge_order);

// set_s_element_types first, then builds and registers the 14 volume types
// (v_element_type_count := 14), allocating each face_types array (an
// allocation failure ends the job through checked_calloc), and sets the
// volume entries of quadratic_types from NODE_ORDER 2: EDGE_ORDER 1 gives the
// 20-node hexahedron HEXA_N20E12, PRISM_N15E9, TETRA_N10E6 and the 13-node
// pyramids; EDGE_ORDER 2 gives HEXA_N20E36 and TETRA_N10E18 when edge_type
// (EDGE_TYPE) is non-zero, else TETRA_N10E24. Ends with the tables of shape
// values at the active rule points (fem/point_tables.h).
void set_v_element_types(int32_t node_order, int32_t edge_order, int32_t edge_type);

// Frees the face_types arrays, unregisters every type, and resets
// quadratic_types to its initial values: the start state.
void free_v_element_types();

// Look-ups over the registered types; null when no type matches. The first
// match in table order wins (code 306 gives PRISM_N6E9, never the wedge-stored
// pyramid; FEMAP 12 gives HEXA_N20E12).
_V_ELEMENT_TYPE* find_volume_type(int32_t index);
_V_ELEMENT_TYPE* find_volume_type_by_femap(int32_t topology);
_V_ELEMENT_TYPE* find_volume_type_by_code(int32_t code);
_S_ELEMENT_TYPE* find_surface_type(int32_t index);

// Sets every registered type's element_count to 0, then counts the n elements
// by type (n <= 0 only clears).
void count_volume_types(int32_t n, const _V_ELEMENT* elements);
void count_surface_types(int32_t n, const _S_ELEMENT* elements);
