// The volume element type descriptors, their registration and the look-ups.
#include "fem/element_types.h"

#include "basic/allocation.h"
#include "fem/edge_basis.h"
#include "fem/element_faces.h"
#include "fem/element_types_internal.h"
#include "fem/point_tables.h"
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"
#include "mesh/mesh_records.h"

// Builds the registry of element types that other code reaches through pointers. A volume
// descriptor joins its row of v_type_rows, which holds what varies with node and edge count, with
// the shape_rows entry common to its shape. set_v_element_types sets up the surface types,
// registers the volume types in row order, picks the quadratic types for the requested orders and
// then refreshes the point tables. The volume descriptors are static and keep their addresses,
// while their face_types arrays are allocated and have to be freed before a refill. The look-ups
// scan the registered list and return the first match.
_V_ELEMENT_TYPE* v_element_types[ELEMENT_TYPE_SLOTS] = {};
// Number of filled slots in v_element_types and, during registration, the index given to the next
// descriptor. The loops and look-ups below stop at it.
int32_t v_element_type_count = 0;
_S_ELEMENT_TYPE* s_element_types[ELEMENT_TYPE_SLOTS] = {};
int32_t s_element_type_count = 0;

// Storage behind the pointers in v_element_types. A descriptor keeps its address through repeated
// registrations, so pointers such as linear_type or the entries of quadratic_types stay valid
// while the contents are reset and refilled.
static _V_ELEMENT_TYPE v_type_records[V_ELEMENT_TYPE_TOTAL];
// Not static, unlike the volume records, so other source files can reach it. The face_types arrays
// built here hold addresses into this array.
_S_ELEMENT_TYPE s_type_records[S_ELEMENT_TYPE_TOTAL];

// The choice in force before registration and again after free_v_element_types. The volume entries
// must stand in the order of the QUADRATIC_ constants used as subscripts in set_v_element_types:
// hexahedron, prism, tetrahedron, pyramid, wedge pyramid.
static const _QUADRATIC_TYPES initial_quadratic_types = {
    {&v_type_records[HEXA_N20E36], &v_type_records[PRISM_N15E9], &v_type_records[TETRA_N10E6],
     &v_type_records[PYRAMID_N13E8], &v_type_records[PYRAMID_N13E8_WEDGE]},
    {&s_type_records[QUAD_N8E4], &s_type_records[TRIANGLE_N6E3]}};
_QUADRATIC_TYPES quadratic_types = initial_quadratic_types;

// Row pointers of the face tables, as the descriptors hold them.
#define ROWS4(t) \
  { t[0], t[1], t[2], t[3] }
// A two-dimensional table does not convert to an array of row pointers, so these macros write out
// each row. Tables with different row lengths then share one pointer type. The digit in the macro
// name has to equal the number of faces of the shape.
#define ROWS5(t) \
  { t[0], t[1], t[2], t[3], t[4] }
#define ROWS6(t) \
  { t[0], t[1], t[2], t[3], t[4], t[5] }
// One node table serves the 8-, 20- and 27-node bricks, so the number of entries to read in a row
// comes from the face's surface type and not from the table.
static const int16_t* const hexa_fn[6] = ROWS6(hexa_face_nodes);
static const int16_t* const hexa_fnr[6] = ROWS6(hexa_face_nodes_reversed);
static const int16_t* const hexa_fe12[6] = ROWS6(hexa_face_edges_12);
static const int16_t* const hexa_fe12r[6] = ROWS6(hexa_face_edges_12_reversed);
static const int16_t* const hexa_fe36[6] = ROWS6(hexa_face_edges_36);
static const int16_t* const hexa_fe36r[6] = ROWS6(hexa_face_edges_36_reversed);
static const int16_t* const hexa_fe54[6] = ROWS6(hexa_face_edges_54);
static const int16_t* const hexa_fe54r[6] = ROWS6(hexa_face_edges_54_reversed);
// Rows 0 and 1 belong to the triangles and rows 2 to 4 to the quadrilaterals. face_type_index
// makes the same split, so the two have to change together.
static const int16_t* const prism_fn[5] = ROWS5(prism_face_nodes);
static const int16_t* const prism_fnr[5] = ROWS5(prism_face_nodes_reversed);
static const int16_t* const prism_fe[5] = ROWS5(prism_face_edges);
static const int16_t* const prism_fer[5] = ROWS5(prism_face_edges_reversed);
static const int16_t* const tetra_fn[4] = ROWS4(tetra_face_nodes);
static const int16_t* const tetra_fnr[4] = ROWS4(tetra_face_nodes_reversed);
static const int16_t* const tetra_fe6[4] = ROWS4(tetra_face_edges_6);
static const int16_t* const tetra_fe6r[4] = ROWS4(tetra_face_edges_6_reversed);
// The 18- and 24-edge tetrahedra have the same ten nodes but different edges on their faces,
// TRIANGLE_N6E6 against TRIANGLE_N6E9, hence separate edge tables beside a common node table.
static const int16_t* const tetra_fe18[4] = ROWS4(tetra_face_edges_18);
static const int16_t* const tetra_fe18r[4] = ROWS4(tetra_face_edges_18_reversed);
static const int16_t* const tetra_fe24[4] = ROWS4(tetra_face_edges_24);
static const int16_t* const tetra_fe24r[4] = ROWS4(tetra_face_edges_24_reversed);
// Row 0 is the base and rows 1 to 4 are the triangles, as face_type_index assumes. The plain and
// the wedge pyramids share these tables.
static const int16_t* const pyramid_fn[5] = ROWS5(pyramid_face_nodes);
static const int16_t* const pyramid_fnr[5] = ROWS5(pyramid_face_nodes_reversed);
static const int16_t* const pyramid_fe[5] = ROWS5(pyramid_face_edges);
static const int16_t* const pyramid_fer[5] = ROWS5(pyramid_face_edges_reversed);
#undef ROWS4
#undef ROWS5
#undef ROWS6

// Tie test of the types without thin-layer checks.
static int32_t no_thin_test(const double*, int32_t, int32_t*, int32_t*) { return 0; }

// ---- volume types ----

enum SHAPE { HEXAHEDRON, PRISM, TETRAHEDRON, PYRAMID };

// The part of a descriptor that varies between types of one shape; SHAPE_ROW holds the rest and
// fill_v_type combines the two. The rows below are initialised by position, so a field inserted
// here shifts the values of the whole table.
struct V_TYPE_ROW {
  // Names do not identify a type: both five-node pyramid rows say PYRAMID_N5E8 and PY1, and the
  // two 13-node rows share theirs likewise. The index tells them apart.
  const char *name, *short_name;
  SHAPE shape;
  // file_node_count differs from node_count in the two wedge pyramid rows, 6 against 5 and 15
  // against 13. edge_order is 2 in the rows with 36, 54, 18 and 24 edges and 1 in the others.
  int32_t node_count, edge_count, file_node_count, edge_order;
  // The two routines have to belong to the same set of functions, because the Jacobian is built
  // from the derivatives and the point map from the values.
  V_SHAPE_ROUTINE shape_functions, derivatives;
  // These follow the edge count, not the node count: the 8- and the 20-node brick with 12 edges
  // use the same pair of routines.
  V_EDGE_ROUTINE edge_basis, edge_curls;
  // One node pair per edge, with the length given by edge_count. Edge i here, function i of the
  // edge routines and number i in the face edge tables have to mean the same edge, so these fields
  // are changed together.
  const int32_t (*edge_nodes)[2];
  const int16_t* const* face_edges;
  const int16_t* const* face_edges_reversed;
  // -1 marks a face kind the shape lacks: hexahedra have no triangles and tetrahedra no
  // quadrilaterals. Prism and pyramid rows need both, because face_type_index returns one or the
  // other depending on k.
  int32_t quad_face, triangle_face;  // surface type indices of the faces
  // The wedge pyramids have order tables of their own, apart from those of the plain pyramids,
  // since their file_node_count is larger than their node_count.
  const int32_t *native_order, *nastran_order, *femap_order, *mirror_order;
  // These codes are not unique. femap is 12 in three hexahedron rows and 7 in both the six-node
  // prism row and a five-node pyramid row, so the result of a search by code depends on the row
  // order.
  int32_t ideas, gmsh, femap, native;
  // linear is set in every row, and a first-order row names itself; fill_v_type uses it as a
  // subscript without a test. quadratic is -1 in the rows that already have mid-side nodes.
  int32_t linear, quadratic;  // indices, -1 = none
  // Null exactly in the rows whose quadratic is -1, so a type with a quadratic counterpart also
  // has this table.
  const int16_t* mid_edge_nodes;
};

// Row i has to describe the type whose constant has the value i, because fill_v_type uses one
// number for both the row and the record. A new type therefore needs its constant and its row at
// the same position. Where rows share a code, the one a look-up should return has to come first:
// HEXA_N20E12 stands before HEXA_N20E36 and HEXA_N27E54, and the six-node prism before the wedge
// pyramid. The pyramid rows alternate between plain and wedge form; within a pair the nodes, edges
// and routines agree, while the file node count, the order tables and some codes differ.
static const V_TYPE_ROW v_type_rows[V_ELEMENT_TYPE_TOTAL] = {{"HEXA_N8E12",
                                                              "H1",
                                                              HEXAHEDRON,
                                                              8,
                                                              12,
                                                              8,
                                                              1,
                                                              hexa8_shape,
                                                              hexa8_derivatives,
                                                              hexa12_edge_basis,
                                                              hexa12_edge_curls,
                                                              hexa_edges_12,
                                                              hexa_fe12,
                                                              hexa_fe12r,
                                                              QUAD_N4E4,
                                                              -1,
                                                              hexa8_native_order,
                                                              hexa8_nastran_order,
                                                              hexa8_femap_order,
                                                              hexa8_mirror_order,
                                                              115,
                                                              5,
                                                              8,
                                                              308,
                                                              HEXA_N8E12,
                                                              HEXA_N20E12,
                                                              hexa_mid_edge_nodes},
                                                             {"HEXA_N20E12",
                                                              "H2",
                                                              HEXAHEDRON,
                                                              20,
                                                              12,
                                                              20,
                                                              1,
                                                              hexa20_shape,
                                                              hexa20_derivatives,
                                                              hexa12_edge_basis,
                                                              hexa12_edge_curls,
                                                              hexa_edges_12,
                                                              hexa_fe12,
                                                              hexa_fe12r,
                                                              QUAD_N8E4,
                                                              -1,
                                                              hexa20_native_order,
                                                              hexa20_nastran_order,
                                                              hexa20_femap_order,
                                                              hexa20_mirror_order,
                                                              116,
                                                              17,
                                                              12,
                                                              320,
                                                              HEXA_N8E12,
                                                              -1,
                                                              nullptr},
                                                             {"HEXA_N20E36",
                                                              "H3",
                                                              HEXAHEDRON,
                                                              20,
                                                              36,
                                                              20,
                                                              2,
                                                              hexa20_shape,
                                                              hexa20_derivatives,
                                                              hexa36_edge_basis,
                                                              hexa36_edge_curls,
                                                              hexa_edges_36,
                                                              hexa_fe36,
                                                              hexa_fe36r,
                                                              QUAD_N8E10,
                                                              -1,
                                                              hexa20_native_order,
                                                              hexa20_nastran_order,
                                                              hexa20_femap_order,
                                                              hexa20_mirror_order,
                                                              116,
                                                              17,
                                                              12,
                                                              320,
                                                              HEXA_N8E12,
                                                              -1,
                                                              nullptr},
                                                             {"HEXA_N27E54",
                                                              "H4",
                                                              HEXAHEDRON,
                                                              27,
                                                              54,
                                                              27,
                                                              2,
                                                              hexa27_shape,
                                                              hexa27_derivatives,
                                                              hexa54_edge_basis,
                                                              hexa54_edge_curls,
                                                              hexa_edges_54,
                                                              hexa_fe54,
                                                              hexa_fe54r,
                                                              QUAD_N9E12,
                                                              -1,
                                                              hexa20_native_order,
                                                              hexa20_nastran_order,
                                                              hexa20_femap_order,
                                                              hexa20_mirror_order,
                                                              116,
                                                              12,
                                                              12,
                                                              320,
                                                              HEXA_N8E12,
                                                              -1,
                                                              nullptr},
                                                             {"PRISM_N6E9",
                                                              "PR1",
                                                              PRISM,
                                                              6,
                                                              9,
                                                              6,
                                                              1,
                                                              prism6_shape,
                                                              prism6_derivatives,
                                                              prism9_edge_basis,
                                                              prism9_edge_curls,
                                                              prism_edges,
                                                              prism_fe,
                                                              prism_fer,
                                                              QUAD_N4E4,
                                                              TRIANGLE_N3E3,
                                                              prism6_native_order,
                                                              prism6_nastran_order,
                                                              prism6_femap_order,
                                                              prism6_mirror_order,
                                                              112,
                                                              6,
                                                              7,
                                                              306,
                                                              PRISM_N6E9,
                                                              PRISM_N15E9,
                                                              prism_mid_edge_nodes},
                                                             {"PRISM_N15E9",
                                                              "PR2",
                                                              PRISM,
                                                              15,
                                                              9,
                                                              15,
                                                              1,
                                                              prism15_shape,
                                                              prism15_derivatives,
                                                              prism9_edge_basis,
                                                              prism9_edge_curls,
                                                              prism_edges,
                                                              prism_fe,
                                                              prism_fer,
                                                              QUAD_N8E4,
                                                              TRIANGLE_N6E3,
                                                              prism15_native_order,
                                                              prism15_nastran_order,
                                                              prism15_femap_order,
                                                              prism15_mirror_order,
                                                              0,
                                                              18,
                                                              11,
                                                              315,
                                                              PRISM_N6E9,
                                                              -1,
                                                              nullptr},
                                                             {"TETRA_N4E6",
                                                              "T1",
                                                              TETRAHEDRON,
                                                              4,
                                                              6,
                                                              4,
                                                              1,
                                                              tetra4_shape,
                                                              tetra4_derivatives,
                                                              tetra6_edge_basis,
                                                              tetra6_edge_curls,
                                                              tetra_edges_6,
                                                              tetra_fe6,
                                                              tetra_fe6r,
                                                              -1,
                                                              TRIANGLE_N3E3,
                                                              tetra4_native_order,
                                                              tetra4_nastran_order,
                                                              tetra4_femap_order,
                                                              tetra4_mirror_order,
                                                              111,
                                                              4,
                                                              6,
                                                              304,
                                                              TETRA_N4E6,
                                                              TETRA_N10E6,
                                                              tetra_mid_edge_nodes},
                                                             {"TETRA_N10E6",
                                                              "T2",
                                                              TETRAHEDRON,
                                                              10,
                                                              6,
                                                              10,
                                                              1,
                                                              tetra10_shape,
                                                              tetra10_derivatives,
                                                              tetra6_edge_basis,
                                                              tetra6_edge_curls,
                                                              tetra_edges_6,
                                                              tetra_fe6,
                                                              tetra_fe6r,
                                                              -1,
                                                              TRIANGLE_N6E3,
                                                              tetra10_native_order,
                                                              tetra10_nastran_order,
                                                              tetra10_femap_order,
                                                              tetra10_mirror_order,
                                                              118,
                                                              11,
                                                              10,
                                                              310,
                                                              TETRA_N4E6,
                                                              -1,
                                                              nullptr},
                                                             {"TETRA_N10E18",
                                                              "T21",
                                                              TETRAHEDRON,
                                                              10,
                                                              18,
                                                              10,
                                                              2,
                                                              tetra10_shape,
                                                              tetra10_derivatives,
                                                              tetra18_edge_basis,
                                                              tetra18_edge_curls,
                                                              tetra_edges_18,
                                                              tetra_fe18,
                                                              tetra_fe18r,
                                                              -1,
                                                              TRIANGLE_N6E6,
                                                              tetra10_native_order,
                                                              tetra10_nastran_order,
                                                              tetra10_femap_order,
                                                              tetra10_mirror_order,
                                                              118,
                                                              11,
                                                              10,
                                                              310,
                                                              TETRA_N4E6,
                                                              -1,
                                                              nullptr},
                                                             {"TETRA_N10E24",
                                                              "T22",
                                                              TETRAHEDRON,
                                                              10,
                                                              24,
                                                              10,
                                                              2,
                                                              tetra10_shape,
                                                              tetra10_derivatives,
                                                              tetra24_edge_basis,
                                                              tetra24_edge_curls,
                                                              tetra_edges_24,
                                                              tetra_fe24,
                                                              tetra_fe24r,
                                                              -1,
                                                              TRIANGLE_N6E9,
                                                              tetra10_native_order,
                                                              tetra10_nastran_order,
                                                              tetra10_femap_order,
                                                              tetra10_mirror_order,
                                                              118,
                                                              11,
                                                              10,
                                                              310,
                                                              TETRA_N4E6,
                                                              -1,
                                                              nullptr},
                                                             {"PYRAMID_N5E8",
                                                              "PY1",
                                                              PYRAMID,
                                                              5,
                                                              8,
                                                              5,
                                                              1,
                                                              pyramid5_shape,
                                                              pyramid5_derivatives,
                                                              pyramid8_edge_basis,
                                                              pyramid8_edge_curls,
                                                              pyramid_edges,
                                                              pyramid_fe,
                                                              pyramid_fer,
                                                              QUAD_N4E4,
                                                              TRIANGLE_N3E3,
                                                              pyramid5_native_order,
                                                              pyramid5_nastran_order,
                                                              pyramid5_femap_order,
                                                              pyramid5_mirror_order,
                                                              113,
                                                              7,
                                                              14,
                                                              305,
                                                              PYRAMID_N5E8,
                                                              PYRAMID_N13E8,
                                                              pyramid_mid_edge_nodes},
                                                             {"PYRAMID_N5E8",
                                                              "PY1",
                                                              PYRAMID,
                                                              5,
                                                              8,
                                                              6,
                                                              1,
                                                              pyramid5_shape,
                                                              pyramid5_derivatives,
                                                              pyramid8_edge_basis,
                                                              pyramid8_edge_curls,
                                                              pyramid_edges,
                                                              pyramid_fe,
                                                              pyramid_fer,
                                                              QUAD_N4E4,
                                                              TRIANGLE_N3E3,
                                                              pyramid5w_native_order,
                                                              pyramid5w_nastran_order,
                                                              pyramid5w_femap_order,
                                                              pyramid5w_mirror_order,
                                                              112,
                                                              7,
                                                              7,
                                                              306,
                                                              PYRAMID_N5E8_WEDGE,
                                                              PYRAMID_N13E8_WEDGE,
                                                              pyramid_mid_edge_nodes},
                                                             {"PYRAMID_N13E8",
                                                              "PY2",
                                                              PYRAMID,
                                                              13,
                                                              8,
                                                              13,
                                                              1,
                                                              pyramid13_shape,
                                                              pyramid13_derivatives,
                                                              pyramid8_edge_basis,
                                                              pyramid8_edge_curls,
                                                              pyramid_edges,
                                                              pyramid_fe,
                                                              pyramid_fer,
                                                              QUAD_N8E4,
                                                              TRIANGLE_N6E3,
                                                              pyramid13_native_order,
                                                              pyramid13_nastran_order,
                                                              pyramid13_femap_order,
                                                              pyramid13_mirror_order,
                                                              0,
                                                              19,
                                                              19,
                                                              313,
                                                              PYRAMID_N5E8,
                                                              -1,
                                                              nullptr},
                                                             {"PYRAMID_N13E8",
                                                              "PY2",
                                                              PYRAMID,
                                                              13,
                                                              8,
                                                              15,
                                                              1,
                                                              pyramid13_shape,
                                                              pyramid13_derivatives,
                                                              pyramid8_edge_basis,
                                                              pyramid8_edge_curls,
                                                              pyramid_edges,
                                                              pyramid_fe,
                                                              pyramid_fer,
                                                              QUAD_N8E4,
                                                              TRIANGLE_N6E3,
                                                              pyramid13w_native_order,
                                                              pyramid13w_nastran_order,
                                                              pyramid13w_femap_order,
                                                              pyramid13w_mirror_order,
                                                              0,
                                                              19,
                                                              11,
                                                              315,
                                                              PYRAMID_N5E8_WEDGE,
                                                              -1,
                                                              nullptr}};

// Data common to the types of one shape, whatever their node and edge counts. The tables are
// referred to, not owned, so releasing a type leaves them alone.
struct SHAPE_ROW {
  int32_t face_count;
  // Starting point of Newton's method in v_element_global_to_local, so it has to be a point where
  // J can be inverted.
  double center[3];
  const double (*node_coords)[3];
  const int16_t* const* face_nodes;
  const int16_t* const* face_nodes_reversed;
  FACE_TO_LOCAL_ROUTINE face_to_local;
  // Returns the address of the shape's rule pointer, not the rule itself. A descriptor that keeps
  // this address also sees a rule put into the slot after registration.
  _GAUSS_RULE** (*rule_slot)();
};

// Subscripted by SHAPE, so the rows keep the order hexahedron, prism, tetrahedron, pyramid. The
// centres of the prism and the tetrahedron weigh the corners equally: 1 - 1/3 - 1/3 = 1/3 and 1 -
// 3 * 0.25 = 0.25. The pyramid's centre lies at c = 1/3, away from c = 1, where the ranges of a
// and b shrink to 0.
static const SHAPE_ROW shape_rows[4] = {
    {6, {0, 0, 0}, hexa_node_coords, hexa_fn, hexa_fnr, hexa_face_to_local, hexa_rule_slot},
    {5,
     {1.0 / 3.0, 1.0 / 3.0, 0},
     prism_node_coords,
     prism_fn,
     prism_fnr,
     prism_face_to_local,
     prism_rule_slot},
    {4,
     {0.25, 0.25, 0.25},
     tetra_node_coords,
     tetra_fn,
     tetra_fnr,
     tetra_face_to_local,
     tetra_rule_slot},
    {5,
     {0, 0, 1.0 / 3.0},
     pyramid_node_coords,
     pyramid_fn,
     pyramid_fnr,
     pyramid_face_to_local,
     pyramid_rule_slot}};

// Surface type index of face k: prisms have their two triangles first,
// pyramids their base first.
static int32_t face_type_index(const V_TYPE_ROW& row, int32_t k) {
  // A six-node prism gives TRIANGLE_N3E3 for k = 0 and 1 and QUAD_N4E4 for k = 2 to 4; a five-node
  // pyramid gives QUAD_N4E4 for k = 0 and TRIANGLE_N3E3 for k = 1 to 4. The ranges have to agree
  // with the row order of the face tables, or a face would be paired with a type of the wrong
  // corner count. k itself is not checked.
  switch (row.shape) {
    case HEXAHEDRON:
      return row.quad_face;
    case PRISM:
      return k < 2 ? row.triangle_face : row.quad_face;
    case TETRAHEDRON:
      return row.triangle_face;
    case PYRAMID:
      return k == 0 ? row.quad_face : row.triangle_face;
  }
  // Reached for a shape outside the four enumerators, which no row has. The caller uses the result
  // as a subscript without a test.
  return -1;
}

// Fills one record from its two table rows and appends it to the registered list. The calls have
// to run from index 0 upwards with the count starting at 0, so that slot, stored index and type
// constant agree. The old face_types array must already be freed: the record is cleared first, and
// the pointer in it would be lost.
static void fill_v_type(int32_t index) {
  const V_TYPE_ROW& row = v_type_rows[index];
  const SHAPE_ROW& shape = shape_rows[row.shape];
  _V_ELEMENT_TYPE* t = &v_type_records[index];
  *t = _V_ELEMENT_TYPE{};
  t->index = v_element_type_count;
  t->node_count = row.node_count;
  t->edge_count = row.edge_count;
  t->face_count = shape.face_count;
  t->gauss_rule = shape.rule_slot();
  t->short_name = row.short_name;
  t->name = row.name;
  for (int s = 0; s < 3; s++) t->center[s] = shape.center[s];
  t->node_coords = shape.node_coords;
  t->shape_functions = row.shape_functions;
  // Geometry and nodal field use the same functions, so shape_derivatives are also the derivatives
  // of the map from reference to global coordinates, as the Jacobian requires.
  t->geometry_shape_functions = row.shape_functions;
  t->shape_derivatives = row.derivatives;
  t->edge_basis = row.edge_basis;
  t->edge_curls = row.edge_curls;
  // Cleared at each registration, like the two matrix routines below. What was installed earlier
  // is gone after another set_v_element_types and has to be installed again before it is called.
  t->face_current_edges = nullptr;  // installed by the field-source subsystem
  t->edge_nodes = row.edge_nodes;
  // The array allocated for the descriptor, in contrast to the shared tables around it.
  // set_v_element_types releases it before a refill and free_v_element_types at the end; the
  // surface types it points to are not released with it.
  t->face_types = static_cast<_S_ELEMENT_TYPE**>(checked_calloc(
      shape.face_count, sizeof(_S_ELEMENT_TYPE*), "..\\src\\fem\\set_v_element_types", __LINE__));
  for (int32_t k = 0; k < shape.face_count; k++)
    t->face_types[k] = &s_type_records[face_type_index(row, k)];
  t->face_nodes = shape.face_nodes;
  t->face_nodes_reversed = shape.face_nodes_reversed;
  t->face_edges = row.face_edges;
  t->face_edges_reversed = row.face_edges_reversed;
  t->native_node_order = row.native_order;
  t->element_matrices = nullptr;  // installed by the assembly subsystem
  t->node_matrix = nullptr;
  t->face_to_local = shape.face_to_local;
  t->ideas_type = row.ideas;
  t->gmsh_type = row.gmsh;
  t->femap_type = row.femap;
  t->native_code = row.native;
  t->nastran_node_order = row.nastran_order;
  t->femap_node_order = row.femap_order;
  t->mirror_node_order = row.mirror_order;
  t->edge_order = row.edge_order;
  t->file_node_count = row.file_node_count;
  t->element_count = 0;
  // A first-order type points to itself, so linear_type needs no null check.
  t->linear_type = &v_type_records[row.linear];
  // Fixed by the row: the counterpart with first-order edges, whatever orders were passed to
  // set_v_element_types, whose choice is kept in quadratic_types. Only an address is stored, so
  // the target may still be unfilled, as HEXA_N20E12 is while HEXA_N8E12 is being set up.
  t->quadratic_type = row.quadratic < 0 ? nullptr : &v_type_records[row.quadratic];
  t->mid_edge_nodes = row.mid_edge_nodes;
  // The conditional applies to the whole || expression: the eight-node brick and the six-node
  // prism get 12, the other types 0, among them the 20-node brick and the 15-node prism.
  t->thin_check_count = index == HEXA_N8E12 || index == PRISM_N6E9 ? 12 : 0;
  // Each type begins with the routine that returns 0 and leaves its outputs alone, including the
  // two with a non-zero thin_check_count, so the pointer can be called right after registration.
  t->thin_element_routine = no_thin_test;
  // The type is listed after its fields are set. v_element_types needs room for
  // V_ELEMENT_TYPE_TOTAL entries, as no bound is tested here.
  v_element_types[v_element_type_count++] = t;
}

// Registers all volume types whatever the arguments are. The two orders influence the surface
// types and the entries of quadratic_types, and edge_type matters only for the tetrahedron when
// both orders are 2. The function can be called again: type pointers held by elements stay valid,
// but the element counts return to 0 and installed routines are cleared.
void set_v_element_types(int32_t node_order, int32_t edge_order, int32_t edge_type) {
  set_s_element_types(node_order, edge_order);
  // Frees the arrays of the previous registration while the old count still tells how many there
  // are. On the first call the count is 0 and the loop does nothing.
  for (int32_t i = 0; i < v_element_type_count; i++) free_and_null(&v_element_types[i]->face_types);
  // Without the reset a second call would append the same records again, with indices starting at
  // V_ELEMENT_TYPE_TOTAL instead of 0.
  v_element_type_count = 0;
  for (int32_t i = 0; i < V_ELEMENT_TYPE_TOTAL; i++) fill_v_type(i);
  // All five entries are written here, since an earlier call with edge_order 2 may have left
  // HEXA_N20E36 and an 18- or 24-edge tetrahedron in place. For order pairs other than (2, 1) and
  // (2, 2) quadratic_types keeps what it held.
  if (node_order == 2 && edge_order == 1) {
    quadratic_types.volume[QUADRATIC_HEXAHEDRON] = &v_type_records[HEXA_N20E12];
    quadratic_types.volume[QUADRATIC_PRISM] = &v_type_records[PRISM_N15E9];
    quadratic_types.volume[QUADRATIC_TETRAHEDRON] = &v_type_records[TETRA_N10E6];
    quadratic_types.volume[QUADRATIC_PYRAMID] = &v_type_records[PYRAMID_N13E8];
    quadratic_types.volume[QUADRATIC_WEDGE_PYRAMID] = &v_type_records[PYRAMID_N13E8_WEDGE];
  } else if (node_order == 2 && edge_order == 2) {
    // The prism and pyramid entries need no assignment: the start state and the branch above give
    // them the same types, PRISM_N15E9 and the two 13-node pyramids, so they hold these in either
    // case.
    quadratic_types.volume[QUADRATIC_HEXAHEDRON] = &v_type_records[HEXA_N20E36];
    // Both choices have ten nodes and second-order edges; a non-zero edge_type selects 18 edges, 0
    // selects 24.
    quadratic_types.volume[QUADRATIC_TETRAHEDRON] =
        &v_type_records[edge_type != 0 ? TETRA_N10E18 : TETRA_N10E24];
  }
  refresh_point_tables();
}

// Brings the registry back to its start state, from which set_v_element_types can build it anew.
// The volume records are static and remain, so an element that still holds a type pointer would
// reach a descriptor whose face_types array has been released. On a repeated call both counts are
// 0 and the loops do nothing.
void free_v_element_types() {
  free_point_tables();
  for (int32_t i = 0; i < v_element_type_count; i++) {
    free_and_null(&v_element_types[i]->face_types);
    v_element_types[i] = nullptr;
  }
  for (int32_t i = 0; i < s_element_type_count; i++) s_element_types[i] = nullptr;
  // The counts are cleared after the loops that depend on them; from here on the look-ups return
  // null.
  v_element_type_count = 0;
  s_element_type_count = 0;
  // Undoes the choice of the last registration: after orders (2, 1) the hexahedron entry goes back
  // from HEXA_N20E12 to HEXA_N20E36.
  quadratic_types = initial_quadratic_types;
}

// Compares the stored index instead of using it as a subscript, so a negative or too large value
// gives null, as does a call before registration.
_V_ELEMENT_TYPE* find_volume_type(int32_t index) {
  for (int32_t i = 0; i < v_element_type_count; i++)
    if (v_element_types[i]->index == index) return v_element_types[i];
  return nullptr;
}

// Returns the first registered match. 12 gives HEXA_N20E12 and not the 36- or 54-edge brick with
// the same code, 10 gives TETRA_N10E6, and 7 and 11 give the prisms although the wedge pyramids
// carry these codes too. An unknown code gives null.
_V_ELEMENT_TYPE* find_volume_type_by_femap(int32_t topology) {
  for (int32_t i = 0; i < v_element_type_count; i++)
    if (v_element_types[i]->femap_type == topology) return v_element_types[i];
  return nullptr;
}

// Shared codes go to the earlier row here as well: 320 gives HEXA_N20E12, 310 gives TETRA_N10E6,
// and 306 and 315 give the prisms. The wedge pyramids are therefore out of reach by code and have
// to be looked up by index.
_V_ELEMENT_TYPE* find_volume_type_by_code(int32_t code) {
  for (int32_t i = 0; i < v_element_type_count; i++)
    if (v_element_types[i]->native_code == code) return v_element_types[i];
  return nullptr;
}

// Goes by the index stored in the type, so the order in which surface types were registered does
// not matter; null when none has it.
_S_ELEMENT_TYPE* find_surface_type(int32_t index) {
  for (int32_t i = 0; i < s_element_type_count; i++)
    if (s_element_types[i]->index == index) return s_element_types[i];
  return nullptr;
}

// Counts afresh on each call, so the result covers only the n elements given and does not add to
// earlier counts; n <= 0 leaves zeros. Every element needs a type that is registered, because the
// first loop resets registered types only. const protects the element records, not the descriptors
// they point to, which are changed here.
void count_volume_types(int32_t n, const _V_ELEMENT* elements) {
  for (int32_t i = 0; i < v_element_type_count; i++) v_element_types[i]->element_count = 0;
  for (int32_t i = 0; i < n; i++) elements[i].type->element_count++;
}

// Works like count_volume_types, with the counters in the surface descriptors. The surface types
// have to be registered first, or old counts would not be reset.
void count_surface_types(int32_t n, const _S_ELEMENT* elements) {
  for (int32_t i = 0; i < s_element_type_count; i++) s_element_types[i]->element_count = 0;
  for (int32_t i = 0; i < n; i++) elements[i].type->element_count++;
}
