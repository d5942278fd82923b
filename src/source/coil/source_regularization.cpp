// The surface system that regularizes COIL load vectors, its file form and
// its solve.
//
// File form (behind the source-edge matrix in "source_matrix", little-endian,
// no padding): int32 n, int32 m, int32 nnz(K), int32 nnz(C); K row starts
// (m + 1), K columns (nnz(K)), K values (nnz(K) float64); C row starts
// (n + 1), C columns (nnz(C)), C values (nnz(C) float64).
#include "source/coil/source_regularization.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "matrix/matrix_profile.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/conduction_problem.h"

namespace {

// These limits size the stack arrays for one face's matrices. face_matrices checks the face type's
// counts against them before it writes, so a type with more nodes or edges needs larger limits
// first.
constexpr int32_t MAX_FACE_NODES = 9;
constexpr int32_t MAX_FACE_EDGES = 12;

// The one system held between load and solve. This file owns it: set_loaded_source_regularization
// frees the earlier record when another takes its place.
_SOURCE_REGULARIZATION* loaded = nullptr;

// Numbering, pattern and value passes all filter with this test. They must agree: a face met only
// in the value pass would ask csr_position for an entry the pattern lacks. It also guarantees the
// type and node table that the loops dereference.
bool regularized_face(const _S_ELEMENT& face) {
  return (face.kind == S_KIND_PLAIN || face.kind == S_KIND_GENERATED) && face.type != nullptr &&
         face.nodes != nullptr;
}

// A held node has potential 0 and gets no REGULARIZATION_NODE link, so its rows and columns drop
// out of K and C. A node flagged NODE_BND counts as held only while far_boundary_condition is 0.
bool held(const _NODE* node) {
  return node->Bn0 != 0 || ((node->flags & NODE_BND) != 0 && mesh_settings.far_boundary_condition == 0);
}

// The node must be an element of the global node array, since its index is a pointer difference.
// The check stops any other pointer from indexing the per-node tables.
size_t node_index(const _NODE* node) {
  const ptrdiff_t i = node - nodes;
  QVX_CHECK(i >= 0 && i < no_nodes);
  return static_cast<size_t>(i);
}

// Each step hangs i on its grandparent and moves there, which shortens later searches. With the
// chain 4 -> 3 -> 2 -> 1 and 1 as root, a search from 4 visits 2, then 1, and leaves 4 hanging on
// 2.
size_t find_root(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// The nodes that take no unknown although free: the first node (surface
// table order) of every connected patch of faces none of whose nodes is held.
std::vector<char> pinned_nodes() {
  // Disjoint sets over all nodes, each node a set of its own at first. Joining the nodes of every
  // face turns each connected patch into one set. A patch without a held node would leave K
  // singular, because a constant potential has no surface gradient; pinning one node fixes that
  // constant.
  std::vector<size_t> parent(static_cast<size_t>(no_nodes));
  std::iota(parent.begin(), parent.end(), size_t{0});
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    // This stays a root throughout the face's loop, since the other roots are hung under it and
    // never the reverse. It therefore need not be searched again.
    const size_t first = find_root(parent, node_index(face.nodes[0]));
    for (int32_t k = 1; k < face.type->node_count; ++k) {
      const size_t r = find_root(parent, node_index(face.nodes[k]));
      if (r != first) parent[r] = first;
    }
  }
  // anchored is indexed by patch root, so it can be filled only after all joins are done; a later
  // join could change a root and lose its mark. pinned is indexed by node.
  std::vector<char> anchored(static_cast<size_t>(no_nodes), 0), pinned(anchored.size(), 0);
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    for (int32_t k = 0; k < face.type->node_count; ++k)
      if (held(face.nodes[k])) anchored[find_root(parent, node_index(face.nodes[k]))] = 1;
  }
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    for (int32_t k = 0; k < face.type->node_count; ++k) {
      const size_t root = find_root(parent, node_index(face.nodes[k]));
      if (anchored[root] != 0) continue;
      // Marking the patch as anchored right after its first node is met keeps the pass from
      // pinning a second one, which would constrain the potential beyond its free constant.
      anchored[root] = 1;
      pinned[node_index(face.nodes[k])] = 1;
    }
  }
  return pinned;
}

// Gives each free node on the faces a REGULARIZATION_NODE link and returns the highest number,
// which becomes the order m of K. The links stay in the nodes' lists, where assembly, scattering
// and the post file look them up.
int32_t number_regularization_unknowns() {
  const std::vector<char> pinned = pinned_nodes();
  int32_t last = 0;
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    for (int32_t k = 0; k < face.type->node_count; ++k) {
      _NODE* node = face.nodes[k];
      // A node without a link reads as potential 0 everywhere, so held and pinned nodes need no
      // equation of their own.
      if (held(node) || pinned[node_index(node)] != 0) continue;
      // A node shared by several faces is met once per face; the existing link keeps it from being
      // numbered again.
      if (find_unknown_link(node->unknowns, REGULARIZATION_NODE) != nullptr) continue;
      last = add_unknown_link(node, last, REGULARIZATION_NODE);
    }
  }
  return last;
}

// Element K (full, nn x nn) and C (ne x nn) of one face:
//   r_k = dN_k/du t_v - dN_k/dv t_u = J n x grad_s N_k,
//   s_e = W_e^u t_v - W_e^v t_u     = J n x W_e,
//   K(k, l) = sum w / J r_k . r_l,  C(e, k) = sum w / J r_k . s_e.
void face_matrices(const _S_ELEMENT* face, double K[MAX_FACE_NODES][MAX_FACE_NODES],
                   double C[MAX_FACE_EDGES][MAX_FACE_NODES]) {
  const _S_ELEMENT_TYPE* t = face->type;
  const int32_t nn = t->node_count, ne = t->edge_count;
  // Must come before the clearing loops, which already write nn x nn and ne x nn entries into the
  // fixed arrays.
  QVX_CHECK(nn <= MAX_FACE_NODES && ne <= MAX_FACE_EDGES);
  for (int32_t k = 0; k < nn; ++k)
    for (int32_t l = 0; l < nn; ++l) K[k][l] = 0.0;
  for (int32_t e = 0; e < ne; ++e)
    for (int32_t k = 0; k < nn; ++k) C[e][k] = 0.0;
  const _GAUSS_RULE* rule = *t->gauss_rule;
  double N[MAX_FACE_NODES], dN[2 * MAX_FACE_NODES], W[MAX_FACE_EDGES][2];
  double r[MAX_FACE_NODES][3], s[MAX_FACE_EDGES][3];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p];
    t->shape_functions(u, v, N);
    t->shape_derivatives(u, v, dN);
    t->edge_basis(u, v, &W[0][0]);
    // The tangents t_u and t_v at this point, summed from the node positions. Curved faces have
    // different tangents at each rule point, so they are rebuilt every time.
    double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
    for (int32_t m = 0; m < nn; ++m) {
      const MY_POINT& X = face->nodes[m]->position;
      const double x[3] = {X.x, X.y, X.z};
      for (int32_t c = 0; c < 3; ++c) {
        tu[c] += dN[2 * m] * x[c];
        tv[c] += dN[2 * m + 1] * x[c];
      }
    }
    const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2],
                         tu[0] * tv[1] - tu[1] * tv[0]};
    const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A point where the face collapses has no normal and would divide by zero. The negated test
    // also skips a J that is not a number.
    if (!(J > 0.0)) continue;
    // r and s each carry a factor J, so their product holds J squared and dividing by J leaves the
    // area factor. With t_u = (2,0,0), t_v = (0,3,0) and dN/du = 1, dN/dv = 0: J = 6, r = (0,3,0),
    // and r . r / J = 1.5, which equals the squared gradient 1/4 times the area factor 6.
    const double f = rule->weights[p] / J;
    for (int32_t k = 0; k < nn; ++k)
      for (int32_t c = 0; c < 3; ++c) r[k][c] = dN[2 * k] * tv[c] - dN[2 * k + 1] * tu[c];
    for (int32_t e = 0; e < ne; ++e)
      for (int32_t c = 0; c < 3; ++c) s[e][c] = W[e][0] * tv[c] - W[e][1] * tu[c];
    for (int32_t k = 0; k < nn; ++k) {
      for (int32_t l = 0; l < nn; ++l)
        K[k][l] += f * (r[k][0] * r[l][0] + r[k][1] * r[l][1] + r[k][2] * r[l][2]);
      // C uses the element's own edge directions here; build_source_regularization applies the
      // sign of the global edge when it adds the entries.
      for (int32_t e = 0; e < ne; ++e)
        C[e][k] += f * (r[k][0] * s[e][0] + r[k][1] * s[e][1] + r[k][2] * s[e][2]);
    }
  }
}

// Only the first count entries of both arrays are set; the rest are uninitialized.
struct _LINK_SET {
  int32_t count = 0;
  int32_t unknown[8];
  double coefficient[8];
};

// The links of one code in a list (at most 8 are kept: a node or edge has
// one, or one per periodic image).
_LINK_SET links_of(const _UNKNOWN_LIST* list, int32_t code) {
  _LINK_SET set;
  // A null list gives an empty set. The assembly loops then run zero times, which is how nodes
  // without an unknown and edges without an A_EDGE link drop out.
  if (list == nullptr) return set;
  for (uint32_t i = 0; i < list->count && set.count < 8; ++i)
    if (list->links[i].code == code) {
      set.unknown[set.count] = list->links[i].unknown;
      set.coefficient[set.count++] = list->links[i].coefficient;
    }
  return set;
}

// Rows of (row, column) pairs into CSR (0-based starts, sorted columns, no
// repeats).
void pairs_to_csr(std::vector<std::pair<int32_t, int32_t>>* pairs, int32_t rows,
                  std::vector<int32_t>* start, std::vector<int32_t>* columns) {
  // Sorting by row, then column, gives the ascending columns that csr_position needs for its
  // binary search. The pairs (2,1), (1,1), (2,2), (2,1) with 3 rows become (1,1), (2,1), (2,2),
  // hence columns 1, 1, 2.
  std::sort(pairs->begin(), pairs->end());
  pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
  start->assign(static_cast<size_t>(rows) + 1, 0);
  columns->resize(pairs->size());
  for (size_t p = 0; p < pairs->size(); ++p) {
    const auto& [r, c] = (*pairs)[p];
    // Guards the counter index below. Columns are stored unchecked here.
    QVX_CHECK(r >= 1 && r <= rows);
    // The count of 1-based row r goes into slot r, so the running sum turns slot r - 1 into that
    // row's 0-based start. The three pairs above count to 0, 1, 2, 0 and sum to 0, 1, 3, 3; row 3
    // is empty.
    ++(*start)[static_cast<size_t>(r)];
    (*columns)[p] = c;
  }
  for (size_t r = 1; r < start->size(); ++r) (*start)[r] += (*start)[r - 1];
}

// Row and column are 1-based, the result is a 0-based offset valid for both the column and the
// value array. With starts 0, 1, 3, 3 and columns 1, 1, 2, row 2 and column 2 give offset 2. An
// entry missing from the pattern fails the check instead of landing in a neighbour.
int32_t csr_position(const int32_t* start, const int32_t* columns, int32_t row, int32_t column) {
  const int32_t* first = columns + start[row - 1];
  const int32_t* last = columns + start[row];
  const int32_t* at = std::lower_bound(first, last, column);
  QVX_CHECK(at != last && *at == column);
  return static_cast<int32_t>(at - columns);
}

template <class T>
T* copy_array(const std::vector<T>& v) {
  // An empty vector still gets one element, so an empty matrix has allocated arrays. The caller
  // owns the result.
  T* out = static_cast<T*>(checked_calloc(v.empty() ? 1 : v.size(), sizeof(T), __FILE__, __LINE__));
  std::copy(v.begin(), v.end(), out);
  return out;
}

[[noreturn]] void damaged(_BLOCKED_FILE* file, const std::string& what) {
  fail_corrupt_work_file(
      file, (what + " Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1) with the same REGULARIZATION.")
                .c_str());
}

// Makes no size test of its own: read_regularization_system compares the promised bytes with those
// left in the file before it reads any array.
void read_exactly(void* data, size_t size, size_t count, _BLOCKED_FILE* file) {
  if (count == 0) return;
  blocked_fread_exact(data, size, count, file);
}

// Row starts spanning nnz entries in order, columns ascending in 1..limit
// per row; with diagonal_last the last column of row i is i + 1; finite values.
void check_csr(_BLOCKED_FILE* file, int32_t rows, int32_t nnz, const int32_t* start,
               const int32_t* columns, const double* values, int32_t limit, bool diagonal_last) {
  // Comes first because the row loop relies on it: with the start at 0 and each row's end tested
  // before its columns are read, no offset leaves the arrays.
  if (start[0] != 0 || start[rows] != nnz) damaged(file, "has regularization rows that do not span their entries.");
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t first = start[r], last = start[r + 1];
    if (last < first || last > nnz) damaged(file, "has regularization rows out of order.");
    // Ascending columns that end at the diagonal also prove that a row of K is lower triangular.
    // Row 3 with columns 1, 3 passes; 1, 2 or an empty row does not. The solve counts on this
    // diagonal when it fills row_counts.
    if (diagonal_last && (last == first || columns[last - 1] != r + 1))
      damaged(file, "has a regularization row without its diagonal.");
    for (int32_t p = first; p < last; ++p) {
      // Columns later index the potential as column - 1, so a value outside 1..limit would reach
      // beyond it.
      if (columns[p] < 1 || columns[p] > limit || (p > first && columns[p] <= columns[p - 1]))
        damaged(file, "has a regularization column out of range or out of order.");
      if (!std::isfinite(values[p])) damaged(file, "holds a regularization value that is not a number.");
    }
  }
}

}  // namespace

_SOURCE_REGULARIZATION* build_source_regularization(int32_t n) {
  // Numbering comes first, since both patterns are built from the links it adds. It changes the
  // nodes' unknown lists, not just the record returned.
  const int32_t m = number_regularization_unknowns();
  // Patterns: K over the node pairs of each face (lower, with the
  // diagonal), C over its (edge, node) pairs.
  std::vector<std::pair<int32_t, int32_t>> k_pairs, c_pairs;
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    // A face without an edge table still contributes to K, but with ne = 0 it adds nothing to C.
    const int32_t nn = face.type->node_count, ne = face.edges != nullptr ? face.type->edge_count : 0;
    for (int32_t i = 0; i < nn; ++i) {
      const _LINK_SET a = links_of(face.nodes[i]->unknowns, REGULARIZATION_NODE);
      for (int32_t x = 0; x < a.count; ++x) {
        for (int32_t j = 0; j < nn; ++j) {
          const _LINK_SET b = links_of(face.nodes[j]->unknowns, REGULARIZATION_NODE);
          for (int32_t y = 0; y < b.count; ++y)
            if (a.unknown[x] >= b.unknown[y]) k_pairs.emplace_back(a.unknown[x], b.unknown[y]);
        }
        for (int32_t e = 0; e < ne; ++e) {
          const _LINK_SET edge = links_of(face.edges[e]->unknowns, A_EDGE);
          // Rows of C are A_EDGE unknowns in 1..n and columns are regularization unknowns in 1..m,
          // so C times the potential gives a vector over the system unknowns.
          for (int32_t y = 0; y < edge.count; ++y) c_pairs.emplace_back(edge.unknown[y], a.unknown[x]);
        }
      }
    }
  }
  std::vector<int32_t> k_start, k_columns, c_start, c_columns;
  pairs_to_csr(&k_pairs, m, &k_start, &k_columns);
  pairs_to_csr(&c_pairs, n, &c_start, &c_columns);
  // The values run parallel to the columns and start at zero, because faces that share nodes or
  // edges add to the same entries.
  std::vector<double> k_values(k_columns.size(), 0.0), c_values(c_columns.size(), 0.0);
  double K[MAX_FACE_NODES][MAX_FACE_NODES], C[MAX_FACE_EDGES][MAX_FACE_NODES];
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!regularized_face(face)) continue;
    const int32_t nn = face.type->node_count, ne = face.edges != nullptr ? face.type->edge_count : 0;
    face_matrices(&face, K, C);
    for (int32_t i = 0; i < nn; ++i) {
      const _LINK_SET a = links_of(face.nodes[i]->unknowns, REGULARIZATION_NODE);
      for (int32_t x = 0; x < a.count; ++x) {
        // Every ordered node pair: entry (u, v) with u >= v of the full form.
        for (int32_t j = 0; j < nn; ++j) {
          const _LINK_SET b = links_of(face.nodes[j]->unknowns, REGULARIZATION_NODE);
          for (int32_t y = 0; y < b.count; ++y) {
            // The pattern holds the lower triangle alone. For nodes with unknowns 2 and 5, the
            // ordered pair (5,2) is added and (2,5) is skipped, while each diagonal pair is added
            // once.
            if (a.unknown[x] < b.unknown[y]) continue;
            // The pair (j, i) meets the mirrored entry, which the lower
            // pattern does not hold: each entry is met once per ordered pair.
            const double v = K[i][j] * a.coefficient[x] * b.coefficient[y];
            k_values[static_cast<size_t>(
                csr_position(k_start.data(), k_columns.data(), a.unknown[x], b.unknown[y]))] += v;
          }
        }
        for (int32_t e = 0; e < ne; ++e) {
          const _LINK_SET edge = links_of(face.edges[e]->unknowns, A_EDGE);
          // A clear direction bit reverses the element's edge function to match the global edge.
          // With C[e][i] = 0.5 and both coefficients 1, a set bit adds 0.5 and a clear one -0.5.
          const double sign = bit_test(&face.edge_directions, e) != 0 ? 1.0 : -1.0;
          for (int32_t y = 0; y < edge.count; ++y)
            c_values[static_cast<size_t>(
                csr_position(c_start.data(), c_columns.data(), edge.unknown[y], a.unknown[x]))] +=
                sign * C[e][i] * a.coefficient[x] * edge.coefficient[y];
        }
      }
    }
  }
  // The record starts zeroed, so if a later allocation throws, the handler sees null in the
  // pointers not yet filled and releases the partial record.
  _SOURCE_REGULARIZATION* s = QVX_CALLOC(_SOURCE_REGULARIZATION, 1);
  try {
    s->unknown_count = m;
    s->n = n;
    s->matrix_nnz = static_cast<int32_t>(k_columns.size());
    s->matrix_rows = copy_array(k_start);
    s->matrix_columns = copy_array(k_columns);
    s->matrix_values = copy_array(k_values);
    s->coupling_nnz = static_cast<int32_t>(c_columns.size());
    s->coupling_rows = copy_array(c_start);
    s->coupling_columns = copy_array(c_columns);
    s->coupling_values = copy_array(c_values);
    // The right side and the potential are work vectors of length m. They are not saved with the
    // system; the reader allocates them anew.
    s->rhs = double_calloc(m > 0 ? static_cast<size_t>(m) : 1, __FILE__, __LINE__);
    s->potential = double_calloc(m > 0 ? static_cast<size_t>(m) : 1, __FILE__, __LINE__);
  } catch (...) {
    free_regularization_system(&s);
    throw;
  }
  return s;
}

void save_regularization_system(_BLOCKED_FILE* file, const _SOURCE_REGULARIZATION* s) {
  // The order of these counts and of the arrays below must match read_regularization_system. With
  // n = 2, m = 1, one entry in K and two in C, the header takes 16 bytes and the arrays 20 + 36,
  // 72 bytes in all.
  const int32_t head[4] = {s->n, s->unknown_count, s->matrix_nnz, s->coupling_nnz};
  blocked_fwrite(head, 4, 4, file);
  blocked_fwrite(s->matrix_rows, 4, static_cast<size_t>(s->unknown_count) + 1, file);
  blocked_fwrite(s->matrix_columns, 4, static_cast<size_t>(s->matrix_nnz), file);
  blocked_fwrite(s->matrix_values, 8, static_cast<size_t>(s->matrix_nnz), file);
  blocked_fwrite(s->coupling_rows, 4, static_cast<size_t>(s->n) + 1, file);
  blocked_fwrite(s->coupling_columns, 4, static_cast<size_t>(s->coupling_nnz), file);
  blocked_fwrite(s->coupling_values, 8, static_cast<size_t>(s->coupling_nnz), file);
}

_SOURCE_REGULARIZATION* read_regularization_system(_BLOCKED_FILE* file, int32_t n) {
  QVX_CHECK(n >= 0);
  // 16 bytes are the four header counts. A file written with REGULARIZATION off ends at the
  // source-edge matrix and is caught here.
  if (work_file_bytes_left(file) < 16) damaged(file, "holds no regularization system.");
  int32_t head[4];
  read_exactly(head, 4, 4, file);
  // C has one row per system unknown, so a different n would subtract the correction from the
  // wrong unknowns or beyond the vector.
  if (head[0] != n)
    damaged(file, "holds a regularization system of " + std::to_string(head[0]) +
                      " system unknowns, the model has " + std::to_string(n) + ".");
  const int32_t m = head[1], k_nnz = head[2], c_nnz = head[3];
  if (m < 0 || k_nnz < 0 || c_nnz < 0) damaged(file, "holds a negative regularization count.");
  // Everything the counts promise must be in the file before it sizes an
  // allocation.
  const int64_t promised = 4 * (static_cast<int64_t>(m) + 1) + 12 * static_cast<int64_t>(k_nnz) +
                           4 * (static_cast<int64_t>(n) + 1) + 12 * static_cast<int64_t>(c_nnz);
  // The system is the last part of the file, so the sizes must match exactly; both a truncated
  // file and trailing bytes are refused. For n = 2, m = 1 and entry counts 1 and 2, exactly 56
  // bytes must remain after the header.
  if (promised != work_file_bytes_left(file))
    damaged(file, "does not hold a regularization system of this model.");
  _SOURCE_REGULARIZATION* s = QVX_CALLOC(_SOURCE_REGULARIZATION, 1);
  s->n = n;
  s->unknown_count = m;
  s->matrix_nnz = k_nnz;
  s->coupling_nnz = c_nnz;
  // Any refusal or failed allocation from here on must release the record, as the caller has no
  // pointer to it yet.
  try {
    const size_t mm = static_cast<size_t>(m), kk = static_cast<size_t>(k_nnz), cc = static_cast<size_t>(c_nnz);
    s->matrix_rows = int_calloc(mm + 1, __FILE__, __LINE__);
    s->matrix_columns = int_calloc(kk > 0 ? kk : 1, __FILE__, __LINE__);
    s->matrix_values = double_calloc(kk > 0 ? kk : 1, __FILE__, __LINE__);
    s->coupling_rows = int_calloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__);
    s->coupling_columns = int_calloc(cc > 0 ? cc : 1, __FILE__, __LINE__);
    s->coupling_values = double_calloc(cc > 0 ? cc : 1, __FILE__, __LINE__);
    s->rhs = double_calloc(mm > 0 ? mm : 1, __FILE__, __LINE__);
    s->potential = double_calloc(mm > 0 ? mm : 1, __FILE__, __LINE__);
    read_exactly(s->matrix_rows, 4, mm + 1, file);
    read_exactly(s->matrix_columns, 4, kk, file);
    read_exactly(s->matrix_values, 8, kk, file);
    read_exactly(s->coupling_rows, 4, static_cast<size_t>(n) + 1, file);
    read_exactly(s->coupling_columns, 4, cc, file);
    read_exactly(s->coupling_values, 8, cc, file);
    // K must be square with its diagonal last in every row. C has no diagonal, and its rows may be
    // empty: a system unknown away from the faces has no coupling.
    check_csr(file, m, k_nnz, s->matrix_rows, s->matrix_columns, s->matrix_values, m, true);
    check_csr(file, n, c_nnz, s->coupling_rows, s->coupling_columns, s->coupling_values, m, false);
    // Node links kept for moving coils must number unknowns of this system.
    for (int32_t i = 0; i < no_nodes; ++i) {
      // Scattering and the post file index vectors of length m with these link numbers minus 1, so
      // a number above m would reach past their end.
      const _LINK_SET links = links_of(nodes[i].unknowns, REGULARIZATION_NODE);
      for (int32_t k = 0; k < links.count; ++k)
        if (links.unknown[k] < 1 || links.unknown[k] > m)
          damaged(file, "holds a regularization system of " + std::to_string(m) +
                            " unknowns, the model's nodes number more.");
    }
  } catch (...) {
    free_regularization_system(&s);
    throw;
  }
  return s;
}

// Takes the address of the caller's pointer and nulls it, so a second call through the same holder
// does nothing.
void free_regularization_system(_SOURCE_REGULARIZATION** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  _SOURCE_REGULARIZATION* s = *holder;
  free_and_null(&s->matrix_rows);
  free_and_null(&s->matrix_columns);
  free_and_null(&s->matrix_values);
  free_and_null(&s->coupling_rows);
  free_and_null(&s->coupling_columns);
  free_and_null(&s->coupling_values);
  free_and_null(&s->rhs);
  free_and_null(&s->potential);
  std::free(s);
  *holder = nullptr;
}

// Adds one face's node values to the right side g, each weighted by its link's coefficient. It
// adds rather than assigns, so g must be cleared before the first face. Values at held or pinned
// nodes vanish for want of a link. A value 3 at a node with unknown 4 and coefficient 1 adds 3 to
// g[3].
void scatter_regularization_node_values(const _S_ELEMENT* face, const double* values, double* g) {
  for (int32_t k = 0; k < face->type->node_count; ++k) {
    const _UNKNOWN_LIST* list = face->nodes[k]->unknowns;
    if (list == nullptr || values[k] == 0.0) continue;
    for (uint32_t l = 0; l < list->count; ++l)
      if (list->links[l].code == REGULARIZATION_NODE)
        g[list->links[l].unknown - 1] += values[k] * list->links[l].coefficient;
  }
}

// Solves K phi = rhs and then removes C phi from the load vector y. The caller fills s->rhs
// beforehand and passes y with s->n entries; phi stays in s->potential.
void solve_regularization_potential(_SOURCE_REGULARIZATION* s, double* y) {
  const int32_t m = s->unknown_count;
  // Clears the previous solve's result, so the early return below leaves a zero potential for the
  // post file rather than a stale one.
  for (int32_t i = 0; i < m; ++i) s->potential[i] = 0.0;
  bool any = false;
  for (int32_t i = 0; i < m && !any; ++i) any = s->rhs[i] != 0.0;
  // A zero right side gives phi = 0 and leaves y unchanged, so no solver is needed. A system
  // without unknowns also ends here. The post file is still written.
  if (!any) {
    write_regularization_post_file(s);
    return;
  }
  if (output_file != nullptr) std::fputs("--- Calculation of regularization potential -----\n", output_file->stream);
  // The auxiliary solve runs ICCG on a matrix of its own whatever SOLVER the
  // field solve takes.
  _SPARSE_MATRIX* matrix = create_node_problem_matrix(m, s->matrix_nnz);
  // Declared outside the try block so that the handler can release it; it is null until the system
  // has been created.
  _SYSTEM_EQUATION* system = nullptr;
  try {
    _MATRIX_PROFILE* p = matrix->profile;
    p->kind = PROFILE_LOWER;
    p->n = m;
    p->nnz = s->matrix_nnz;
    // m + 1 starts are copied, the last being the entry count. K is copied rather than lent,
    // because this matrix is freed after each solve while s keeps its own arrays for the next one.
    for (int32_t i = 0; i <= m; ++i) p->row_start[i] = s->matrix_rows[i];
    // row_counts leaves out the diagonal: row 5 with columns 1, 3, 5 gets 2. This is where a row
    // without its diagonal would give a wrong count.
    for (int32_t i = 0; i < m; ++i) p->row_counts[i] = s->matrix_rows[i + 1] - s->matrix_rows[i] - 1;
    for (int32_t k = 0; k < s->matrix_nnz; ++k) {
      p->columns[k] = s->matrix_columns[k];
      matrix->values[k] = s->matrix_values[k];
    }
    system = create_system_equation_for(matrix, 0);
    // The tolerance is the job's ICCG limit, or 1e-6 when no iteration settings exist.
    _CG_ITERATION settings = node_problem_settings(cg_iteration != nullptr ? cg_iteration->iccg_conv : 1e-6);
    _SOLVE_RESULT result{};
    {
      const _PARALLEL_SOLVE_SCOPE on_the_job_threads;
      solve_sparse_system(matrix, s->rhs, s->potential, system, &settings, &result);
    }
    // A solve that misses its limit is reported with its residual and iterations. If the note
    // returns, the potential reached so far is still used for y.
    if (result.converged == 0)
      note_unconverged_solve("The regularization potential of a COIL source", "residual", result.residual,
                             result.iterations, settings.iccg_conv,
                             linear_solve_advice(result.residual, settings.iccg_conv));
  } catch (...) {
    free_system_equation(&system);
    free_sparse_matrix(&matrix);
    throw;
  }
  free_system_equation(&system);
  free_sparse_matrix(&matrix);
  if (output_file != nullptr) std::fputs("\n", output_file->stream);
  // y := y - C phi
  csr_subtract_product(s->n, s->coupling_values, s->coupling_rows, s->coupling_columns, s->potential, y);
  // Comes after the solve so that the file shows the new potential; y is already corrected by
  // then.
  write_regularization_post_file(s);
}

// The caller borrows this pointer, null when no system is loaded. It is no longer valid once
// another system is set.
_SOURCE_REGULARIZATION* loaded_source_regularization() { return loaded; }

// Takes ownership of the record. Null releases the current one, and setting the record already
// held keeps it instead of freeing it.
void set_loaded_source_regularization(_SOURCE_REGULARIZATION* system) {
  if (loaded != nullptr && loaded != system) free_regularization_system(&loaded);
  loaded = system;
}
