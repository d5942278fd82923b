// Faces of volume elements, face matching and the face coordinate maps.
#include "fem/element_faces.h"

#include <cmath>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"

// Turns numbered faces of volume elements into surface data: node lists, signed edge lists or a
// complete surface record, and decides whether an existing surface element lies on a given face.
// Lookups go through the element type's 1-based index rows, with variant 1 selecting the reversed
// rows, and node identity is pointer equality throughout. The matchers share one corner-cycle
// comparison that reports sense and start corner, for direct as well as periodic neighbours. The
// last functions carry face coordinates (u, v) into the element's reference coordinates or through
// a turn of the face. Records built from faces borrow their arrays from the pools or scratch
// buffers declared here.
static _BLOCKED_ARRAY* face_node_pool = nullptr;
static _BLOCKED_ARRAY* face_edge_pool = nullptr;
// Scratch arrays used when a record is not pooled. Every such call writes the same storage, so an
// earlier unpooled record's lists change with the next call, and concurrent callers would collide.
static _NODE* face_node_scratch[9];
static _EDGE* face_edge_scratch[12];

// Ends the life of all pooled node and edge arrays at once; records still pointing into them must
// not be used afterwards.
void free_face_pools() {
  free_blocked_array(&face_node_pool);
  free_blocked_array(&face_edge_pool);
}

static const int16_t* face_node_row(const _V_ELEMENT* e, int32_t k, int32_t variant) {
  return variant == 1 ? e->type->face_nodes_reversed[k] : e->type->face_nodes[k];
}

// Entries are signed and 1-based: |t| - 1 indexes the element's edges and the sign gives the sense
// in which the face runs along that edge. Starting at 1 lets the first edge carry a sign too.
static const int16_t* face_edge_row(const _V_ELEMENT* e, int32_t k, int32_t variant) {
  return variant == 1 ? e->type->face_edges_reversed[k] : e->type->face_edges[k];
}

static int32_t abs16(int16_t t) { return t < 0 ? -t : t; }

// The face edge runs along its shared edge when (t > 0) equals the element's
// direction bit of edge |t|.
static bool face_edge_forward(const _V_ELEMENT* e, int16_t t) {
  // Both inputs flip the result: a positive t with the bit set, or a negative t with the bit
  // clear, is forward; the two mixed cases are backward.
  const bool bit = bit_test(e->edge_directions, abs16(t) - 1) != 0;
  return (t > 0) == bit;
}

// Fills out as a surface record for face k. The node and edge objects stay shared with e; only the
// pointer arrays are new, taken from the pools if pooled is nonzero and from the scratch buffers
// otherwise. The number -1 marks a record that has no number of its own.
_S_ELEMENT* make_s_element_from_face(_S_ELEMENT* out, const _V_ELEMENT* e, int32_t k,
                                     int32_t variant, int32_t pooled) {
  QVX_CHECK(variant == 0 || variant == 1);
  QVX_CHECK(k >= 0 && k < e->type->face_count);
  out->number = -1;
  out->center = nullptr;
  out->type = nullptr;
  out->nodes = nullptr;
  out->edges = nullptr;
  out->next = nullptr;
  out->area = 0.0;
  out->edge_directions = 0;
  if (face_node_pool == nullptr) face_node_pool = create_blocked_array(sizeof(void*));
  if (face_edge_pool == nullptr) face_edge_pool = create_blocked_array(sizeof(void*));
  _S_ELEMENT_TYPE* type = e->type->face_types[k];
  out->type = type;
  const int32_t n = type->node_count;
  out->nodes =
      pooled ? static_cast<_NODE**>(blocked_array_alloc(face_node_pool, n)) : face_node_scratch;
  const int16_t* nodes = face_node_row(e, k, variant);
  for (int32_t i = 0; i < n; i++) out->nodes[i] = e->nodes[nodes[i] - 1];
  // Without element edges the record is still usable for node work: edges stays null and the
  // direction bits stay 0.
  if (e->edges == nullptr) return out;
  const int32_t m = type->edge_count;
  out->edges =
      pooled ? static_cast<_EDGE**>(blocked_array_alloc(face_edge_pool, m)) : face_edge_scratch;
  const int16_t* edges = face_edge_row(e, k, variant);
  for (int32_t i = 0; i < m; i++) {
    out->edges[i] = e->edges[abs16(edges[i]) - 1];
    // Bit i records the sense of face edge i against the shared edge, combining the table sign
    // with the element's own direction bit.
    bit_set(&out->edge_directions, i, face_edge_forward(e, edges[i]) ? 1 : 0);
  }
  return out;
}

// The position in the face type of the node that comes to position i when
// the face is turned to begin at corner start. Corners turn in their cycle;
// a node beyond the corners (mid-side, centre) goes where the turn carries
// its reference point: the turn is the affine map of the reference face
// that takes corners 0, 1 and c-1 to corners start, start+1 and start-1.
static int32_t turned_face_position(const _S_ELEMENT_TYPE* type, int32_t i, int32_t start) {
  const int32_t c = type->corner_count;
  // Corners need no geometry: with c = 4 and start = 3, position 1 receives (1 + 3) % 4 = 0.
  if (i < c) return (i + start) % c;
  const double(*x)[2] = type->node_coords;
  const double u[2] = {x[1][0] - x[0][0], x[1][1] - x[0][1]};
  const double v[2] = {x[c - 1][0] - x[0][0], x[c - 1][1] - x[0][1]};
  const double d[2] = {x[i][0] - x[0][0], x[i][1] - x[0][1]};
  const double det = u[0] * v[1] - u[1] * v[0];
  // Cramer's rule for d = alpha u + beta v, the node's position relative to corner 0 along its two
  // adjacent sides. With quad corners (-1,-1), (1,-1), (1,1), (-1,1) and a mid-side node at
  // (0,-1): u = (2,0), v = (0,2), d = (1,0), so alpha = 0.5 and beta = 0.
  const double alpha = (d[0] * v[1] - d[1] * v[0]) / det, beta = (u[0] * d[1] - u[1] * d[0]) / det;
  const int32_t s0 = start % c, s1 = (start + 1) % c, s2 = (start + c - 1) % c;
  // The same alpha and beta are applied from the start corner. Continuing that example with start
  // = 1 gives p = (1,-1) + 0.5 (0,2) = (1,0), the middle of the next side.
  const double p[2] = {x[s0][0] + alpha * (x[s1][0] - x[s0][0]) + beta * (x[s2][0] - x[s0][0]),
                       x[s0][1] + alpha * (x[s1][1] - x[s0][1]) + beta * (x[s2][1] - x[s0][1])};
  // The search begins after the corners and tolerates rounding in the mapped point; a type whose
  // non-corner nodes are not carried onto each other by the turn ends in the failed check.
  for (int32_t j = c; j < type->node_count; j++)
    if (std::fabs(x[j][0] - p[0]) + std::fabs(x[j][1] - p[1]) < 1e-9) return j;
  QVX_CHECK(false);
  return i;
}

// Writes all face nodes, turned to begin at corner start, so dst needs room for the face type's
// node_count. The turn acts on positions within the chosen row, hence for variant 1 it follows the
// reversed cycle.
_S_ELEMENT_TYPE* v_element_face_nodes(const _V_ELEMENT* e, int32_t k, int32_t start,
                                      int32_t variant, _NODE** dst) {
  _S_ELEMENT_TYPE* type = e->type->face_types[k];
  const int16_t* row = face_node_row(e, k, variant);
  const int32_t n = type->node_count;
  for (int32_t i = 0; i < n; i++) dst[i] = e->nodes[row[turned_face_position(type, i, start)] - 1];
  return type;
}

_S_ELEMENT_TYPE* v_element_face_corners(const _V_ELEMENT* e, int32_t k, int32_t start,
                                        int32_t variant, _NODE** dst) {
  _S_ELEMENT_TYPE* type = e->type->face_types[k];
  const int16_t* row = face_node_row(e, k, variant);
  const int32_t n = type->corner_count;
  for (int32_t i = 0; i < n; i++) dst[i] = e->nodes[row[(i + start) % n] - 1];
  return type;
}

// Edges come in table order with no turn applied. A return of 0 means the element has no edge
// list, and dst is then untouched.
int32_t v_element_face_edges_unsigned(const _V_ELEMENT* e, int32_t k, int32_t variant,
                                      _EDGE** dst) {
  if (e->edges == nullptr) return 0;
  const int16_t* row = face_edge_row(e, k, variant);
  const int32_t m = e->type->face_types[k]->edge_count;
  for (int32_t i = 0; i < m; i++) dst[i] = e->edges[abs16(row[i]) - 1];
  return m;
}

// A sign of 1 means the face edge runs along the shared edge, -1 against it; multiply edge values
// by it when passing between face and global sense.
int32_t v_element_face_edges(const _V_ELEMENT* e, int32_t k, int32_t variant, _EDGE** dst,
                             int32_t* signs) {
  if (e->edges == nullptr) return 0;
  const int16_t* row = face_edge_row(e, k, variant);
  const int32_t m = e->type->face_types[k]->edge_count;
  for (int32_t i = 0; i < m; i++) {
    dst[i] = e->edges[abs16(row[i]) - 1];
    signs[i] = face_edge_forward(e, row[i]) ? 1 : -1;
  }
  return m;
}

static bool contains(_NODE* const* nodes, int32_t n, const _NODE* node) {
  for (int32_t i = 0; i < n; i++)
    if (nodes[i] == node) return true;
  return false;
}

// Tests set membership only, so a surface element that is turned or mirrored relative to the face
// still counts. Use s_element_face_rotation when the sense matters.
int32_t s_element_is_face(const _S_ELEMENT* s, const _V_ELEMENT* e, int32_t k, int32_t variant) {
  const _S_ELEMENT_TYPE* type = e->type->face_types[k];
  if (s->type != type) return 0;
  const int16_t* row = face_node_row(e, k, variant);
  for (int32_t i = 0; i < type->node_count; i++)
    if (!contains(s->nodes, type->node_count, e->nodes[row[i] - 1])) return 0;
  return 1;
}

// Accepts a turned face but not a mirrored one: node 0 of s fixes the offset p, then the remaining
// corners must follow in the same cyclic order. Nodes beyond the corners are not compared.
int32_t s_element_face_rotation(const _S_ELEMENT* s, const _V_ELEMENT* e, int32_t k,
                                int32_t variant) {
  _NODE* face[9];
  const _S_ELEMENT_TYPE* type = v_element_face_nodes(e, k, 0, variant, face);
  if (type != s->type) return 0;
  const int32_t c = type->corner_count;
  int32_t p = -1;
  for (int32_t i = 0; i < c && p < 0; i++)
    if (face[i] == s->nodes[0]) p = i;
  if (p < 0) return 0;
  for (int32_t j = 1; j < c; j++)
    if (s->nodes[j] != face[(p + j) % c]) return 0;
  return 1;
}

// Matches corners (c of them) against the cycle in either sense.
static int32_t match_corners(_NODE* const* corners, _NODE* const* cycle, int32_t c,
                             int32_t* start_out) {
  int32_t b = 0;
  for (int32_t i = 0; i < c; i++)
    if (cycle[i] == corners[0]) {
      b = i;
      break;
    }
  if (c == 1) {
    *start_out = b;
    return 1;
  }
  bool same = true, opposite = true;
  for (int32_t j = 1; j < c; j++) {
    if (corners[j] != cycle[(b + j) % c]) same = false;
    // The remainder of a negative number is negative in C++, so c is added before the second
    // reduction; b = 0, j = 1, c = 4 gives -1, then 3.
    if (corners[j] != cycle[((b - j) % c + c) % c]) opposite = false;
  }
  if (same) {
    *start_out = b;
    return 1;
  }
  // The start is counted in the reversed cycle 0, c-1, ..., 1. For c = 4 and corners equal to
  // cycle entries 1, 0, 3, 2, b is 1 and the start is 3, since the reversed cycle 0, 3, 2, 1 holds
  // entry 1 at position 3.
  if (opposite) {
    *start_out = b == 0 ? 0 : c - b;
    return -1;
  }
  return 0;
}

// Returns 1 for the same sense, -1 for the opposite and 0 for no match; start_out is written only
// on a match.
int32_t s_element_match_nodes(const _S_ELEMENT* s, _NODE* const* cycle, const _S_ELEMENT_TYPE* type,
                              int32_t* start_out) {
  if (type != s->type || type->corner_count <= 0) return 0;
  return match_corners(s->nodes, cycle, type->corner_count, start_out);
}

// The partner of condition 0 with sign bit 1, or null.
static _NODE* periodic_partner(const _NODE* node) {
  const _RELATED_LIST* list = node->related;
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->count; i++) {
    const _RELATED_ENTRY& entry = list->entries[i];
    if ((entry.code & RELATED_CONDITION_MASK) == 0 && (entry.code & RELATED_SIGN_BIT) != 0)
      return static_cast<_NODE*>(entry.partner);
  }
  return nullptr;
}

// Replaces each corner of s by its periodic partner before matching, so cycle is the face on the
// partner side. One corner without a partner rules out the match.
int32_t s_element_match_periodic(const _S_ELEMENT* s, _NODE* const* cycle,
                                 const _S_ELEMENT_TYPE* type, int32_t* start_out) {
  if (type != s->type || type->corner_count <= 0) return 0;
  _NODE* partners[4];
  for (int32_t i = 0; i < type->corner_count; i++) {
    partners[i] = periodic_partner(s->nodes[i]);
    if (partners[i] == nullptr) return 0;
  }
  return match_corners(partners, cycle, type->corner_count, start_out);
}

// Returns 1 when no surface element with a listed material code covers the face, in either sense.
// An empty id list or record list therefore also gives 1. The node count is compared first so that
// corners are matched only between faces of equal size.
int32_t face_absent_from_s_elements(const int32_t* ids, int32_t id_count, int32_t n,
                                    const _S_ELEMENT* records, _NODE* const* cycle, int32_t count) {
  if (ids == nullptr || id_count <= 0 || n <= 0) return 1;
  for (int32_t r = 0; r < n; r++) {
    const _S_ELEMENT& s = records[r];
    bool listed = false;
    for (int32_t i = 0; i < id_count && !listed; i++) listed = s.material.code == ids[i];
    if (!listed || s.type->node_count != count) continue;
    int32_t start = 0;
    if (match_corners(s.nodes, cycle, s.type->corner_count, &start) != 0) return 0;
  }
  return 1;
}

// Counts the element's nodes that also belong to s and stops once all are found; neither node
// order nor a particular face is considered.
int32_t v_element_contains_s_element(const _V_ELEMENT* e, const _S_ELEMENT* s) {
  const int32_t wanted = s->type->node_count;
  int32_t found = 0;
  for (int32_t i = 0; i < e->type->node_count; i++) {
    if (contains(s->nodes, wanted, e->nodes[i]) && ++found == wanted) return 1;
  }
  return 0;
}

int32_t count_s_elements_of_kind(int32_t n, const _S_ELEMENT* records, int32_t kind) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; i++)
    if (records[i].kind == kind) count++;
  return count;
}

void replace_element_node(_V_ELEMENT* e, _NODE* old_node, _NODE* new_node) {
  for (int32_t i = 0; i < e->type->node_count; i++)
    if (e->nodes[i] == old_node) e->nodes[i] = new_node;
}

static void set3(double* out, double a, double b, double c) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

// The order of u and v differs between faces so that d/du x d/dv points out of the element: face 0
// gives (0,1,0) x (1,0,0) = (0,0,-1). Swapping them would turn the normal inward. An unknown k
// leaves out unchanged.
void hexa_face_to_local(int32_t k, double u, double v, double* out) {
  switch (k) {
    case 0:
      set3(out, v, u, -1);
      break;
    case 1:
      set3(out, u, v, 1);
      break;
    case 2:
      set3(out, u, -1, v);
      break;
    case 3:
      set3(out, 1, u, v);
      break;
    case 4:
      set3(out, v, 1, u);
      break;
    case 5:
      set3(out, -1, v, u);
      break;
    default:
      break;
  }
}

void prism_face_to_local(int32_t k, double u, double v, double* out) {
  switch (k) {
    case 0:
      set3(out, v, u, -1);
      break;
    case 1:
      set3(out, u, v, 1);
      break;
    case 2:
      // The lateral faces are quads with u in [-1, 1], while the triangle's sides span [0, 1],
      // hence the halving; v is already the prism's c.
      set3(out, (1 + u) / 2, 0, v);
      break;
    case 3:
      set3(out, (1 - u) / 2, (1 + u) / 2, v);
      break;
    case 4:
      set3(out, 0, (1 - u) / 2, v);
      break;
    default:
      break;
  }
}

// Here (u, v) are triangle coordinates, and the argument order again keeps d/du x d/dv outward;
// face 0 gives (1,1,1).
void tetra_face_to_local(int32_t k, double u, double v, double* out) {
  switch (k) {
    case 0:
      set3(out, 1 - u - v, u, v);
      break;
    case 1:
      set3(out, 0, v, u);
      break;
    case 2:
      set3(out, u, 0, v);
      break;
    case 3:
      set3(out, v, u, 0);
      break;
    default:
      break;
  }
}

// Lateral faces in (a, b, c): with s = u + v the collapsed forms (d, -1, 1 - s)
// ... with d = (v - u)/s become a = +-(v - u) or +-s, b likewise, c = 1 - s.
void pyramid_face_to_local(int32_t k, double u, double v, double* out) {
  // The sum s measures the distance from the apex: u = v = 0 gives (0, 0, 1) on all four lateral
  // faces, and no division is needed there. On face 1, (1, 0) and (0, 1) give the base corners
  // (-1, -1, 0) and (1, -1, 0).
  const double s = u + v;
  switch (k) {
    case 0:
      set3(out, v, u, 0);
      break;
    case 1:
      set3(out, v - u, -s, 1 - s);
      break;
    case 2:
      set3(out, s, v - u, 1 - s);
      break;
    case 3:
      set3(out, u - v, s, 1 - s);
      break;
    case 4:
      set3(out, -s, u - v, 1 - s);
      break;
    default:
      break;
  }
}

// Quarter turns about the centre of the square; r = 1 takes (-1,-1) to (-1,1), and r = 3 undoes r
// = 1. Other values of r leave the outputs unwritten.
void quad_rotation_map(int32_t r, double u, double v, double* u_out, double* v_out) {
  switch (r) {
    case 0:
      *u_out = u, *v_out = v;
      break;
    case 1:
      *u_out = v, *v_out = -u;
      break;
    case 2:
      *u_out = -u, *v_out = -v;
      break;
    case 3:
      *u_out = -v, *v_out = u;
      break;
    default:
      break;
  }
}

// Cycles the barycentric triple (1-u-v, u, v): r = 1 yields (u, v, 1-u-v) and r = 2 yields (v,
// 1-u-v, u), so each undoes the other. The origin goes to (0,1) for r = 1 and to (1,0) for r = 2.
void triangle_rotation_map(int32_t r, double u, double v, double* u_out, double* v_out) {
  switch (r) {
    case 0:
      *u_out = u, *v_out = v;
      break;
    case 1:
      *u_out = v, *v_out = 1 - u - v;
      break;
    case 2:
      *u_out = 1 - u - v, *v_out = u;
      break;
    default:
      break;
  }
}
