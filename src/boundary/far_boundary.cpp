// The boundary-element far boundary: element matrices of the outer faces,
// the "boundary_matrix" work file and its addition to the stiffness matrix.
#include "boundary/far_boundary.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "boundary/boundary_conditions.h"
#include "fem/edge_basis.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_profile.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "property/property_tensor.h"

namespace {

// The largest face: twelve edges and nine nodes (second-order quadrilateral).
constexpr int32_t MAX_FACE_EDGES = 12;
constexpr int32_t MAX_FACE_NODES = 9;
constexpr int32_t MAX_FACE_ENTITIES = MAX_FACE_EDGES + MAX_FACE_NODES;
constexpr int32_t MAX_FACE_PAIRS = MAX_FACE_ENTITIES * (MAX_FACE_ENTITIES + 1) / 2;

// Surface integrals of one entity pair (p >= q): s_p.s_q, s_p.t_q, t_p.s_q,
// t_p.t_q weighted by w |det M|.
struct PAIR_SUMS {
  double ss, st, ts, tt;
};

int32_t entity_count(const _S_ELEMENT_TYPE* type, const _FAR_BOUNDARY_SETUP& setup) {
  return type->edge_count + (setup.normal != 0 ? type->node_count : 0);
}

struct V3 {
  double x, y, z;
};
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double f) { return {a.x * f, a.y * f, a.z * f}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A det M below this fraction of |t_u x t_v| |r| counts as 0: the point's
// ray runs in the face's plane.
constexpr double EDGE_ON = 1e-10;

}  // namespace

double be_term_a(int32_t k) { return 1.0 / (2.0 * k + 3.0); }

double be_term_b(int32_t k, int32_t l) {
  if (l < k) return 1.0;
  if (l == k) return (k + 1.0) / (2.0 * k + 3.0);
  return 0.0;
}

double be_term_c(int32_t k, int32_t l) {
  const double m = std::min(k, l);
  const double base = m * m + 3.0 * m + 1.0;
  if (k != l) return base;
  return base - (k + 1.0) * (k + 2.0) / (2.0 * k + 3.0);
}

_FAR_BOUNDARY_SETUP far_boundary_settings() {
  _FAR_BOUNDARY_SETUP setup;
  setup.terms = far_boundary_terms.no_be_terms;
  setup.normal = far_boundary_terms.be_normal;
  setup.center = boundary_conditions.be_center;
  return setup;
}

double boundary_element_jacobian(const _S_ELEMENT* element, const double* dN, const double* N,
                                 const MY_POINT& center, double inverse[9]) {
  double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0}, r[3] = {-center.x, -center.y, -center.z};
  for (int32_t n = 0; n < element->type->node_count; ++n) {
    const MY_POINT& x = element->nodes[n]->position;
    const double at[3] = {x.x, x.y, x.z};
    for (int32_t i = 0; i < 3; ++i) {
      tu[i] += dN[2 * n] * at[i];
      tv[i] += dN[2 * n + 1] * at[i];
      r[i] += N[n] * at[i];
    }
  }
  // M = [t_u t_v r] by columns; inverse = adj(M) / det M.
  const double M[9] = {tu[0], tv[0], r[0], tu[1], tv[1], r[1], tu[2], tv[2], r[2]};
  const double det = M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) +
                     M[2] * (M[3] * M[7] - M[4] * M[6]);
  const double adj[9] = {
      M[4] * M[8] - M[5] * M[7], M[2] * M[7] - M[1] * M[8], M[1] * M[5] - M[2] * M[4],
      M[5] * M[6] - M[3] * M[8], M[0] * M[8] - M[2] * M[6], M[2] * M[3] - M[0] * M[5],
      M[3] * M[7] - M[4] * M[6], M[1] * M[6] - M[0] * M[7], M[0] * M[4] - M[1] * M[3]};
  for (int32_t i = 0; i < 9; ++i) inverse[i] = adj[i] / det;
  return det;
}

int32_t boundary_matrix_size(const _S_ELEMENT* element, const _FAR_BOUNDARY_SETUP& setup) {
  const int64_t d = static_cast<int64_t>(setup.terms) * entity_count(element->type, setup);
  return static_cast<int32_t>(d * (d + 1) / 2);
}

int32_t boundary_element_matrix(const _S_ELEMENT* element, const _FAR_BOUNDARY_SETUP& setup,
                                double* out, int32_t* count) {
  const _S_ELEMENT_TYPE* type = element->type;
  const int32_t ne = type->edge_count, nn = type->node_count;
  const int32_t entities = entity_count(type, setup);
  QVX_CHECK(ne <= MAX_FACE_EDGES && nn <= MAX_FACE_NODES);
  const int32_t c = setup.terms;
  *count = boundary_matrix_size(element, setup);
  std::fill(out, out + *count, 0.0);
  if (c == 0) return 1;

  PAIR_SUMS sums[MAX_FACE_PAIRS] = {};
  double N[MAX_FACE_NODES], dN[2 * MAX_FACE_NODES], W[2 * MAX_FACE_EDGES], curl[MAX_FACE_EDGES];
  V3 s[MAX_FACE_ENTITIES], t[MAX_FACE_ENTITIES];
  int32_t positive = 0, negative = 0, edge_on = 0;
  const _GAUSS_RULE* rule = *type->gauss_rule;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g];
    type->shape_functions(u, v, N);
    type->shape_derivatives(u, v, dN);
    type->edge_basis(u, v, W);
    type->edge_curls(u, v, curl);
    double inverse[9], cof[9];
    const double det = boundary_element_jacobian(element, dN, N, setup.center, inverse);
    // The rows of the cofactor matrix of M^-1 are t_u / det, t_v / det and
    // r / det (M^T / det M).
    cofactor_matrix_3x3(inverse, cof);
    const V3 c0{cof[0], cof[1], cof[2]}, c1{cof[3], cof[4], cof[5]}, c2{cof[6], cof[7], cof[8]};
    // |n . r| / |r| = |det| / (|t_u x t_v| |r|) = 1 / (|c0 x c1| |c2| det^2);
    // not finite or tiny: the ray runs in the face's plane.
    const V3 n = cross(c0, c1);
    const double relative = 1.0 / (std::sqrt(dot(n, n) * dot(c2, c2)) * det * det);
    if (!(relative > EDGE_ON) || !std::isfinite(relative)) {
      ++edge_on;
      continue;
    }
    (det > 0 ? positive : negative) += 1;
    // The exterior x = center + rho r(u, v), rho >= 1, has the volume
    // element rho^2 |det M| du dv drho; the curl of an edge term is
    // (rho f' t_e + f s_e) / rho^2 with s_e = d_e c2, t_e = a_e c1 - b_e c0,
    // of a node term f s_n / rho with s_n = dN/dv c0 - dN/du c1. The rho
    // integrals of f and f' are the term tables.
    for (int32_t e = 0; e < ne; ++e) {
      s[e] = c2 * curl[e];
      t[e] = c1 * W[2 * e] - c0 * W[2 * e + 1];
    }
    for (int32_t n = 0; n < entities - ne; ++n) {
      s[ne + n] = c0 * dN[2 * n + 1] - c1 * dN[2 * n];
      t[ne + n] = V3{0, 0, 0};
    }
    const double omega = rule->weights[g] * std::fabs(det);
    PAIR_SUMS* at = sums;
    for (int32_t p = 0; p < entities; ++p)
      for (int32_t q = 0; q <= p; ++q, ++at) {
        at->ss += omega * dot(s[p], s[q]);
        at->st += omega * dot(s[p], t[q]);
        at->ts += omega * dot(t[p], s[q]);
        at->tt += omega * dot(t[p], t[q]);
      }
  }
  if (edge_on == rule->point_count) return 1;  // a face in a plane through the centre
  if (edge_on != 0 || (positive != 0 && negative != 0)) return 0;

  // ((p, k), (q, l)) = delta(k, l) A[k] SS - B[l][k] ST - B[k][l] TS + C[k][l] TT
  // over mu0; pairs with a node have no T of the node (t_n = 0).
  const double inv_mu0 = 1.0 / MU0;
  const PAIR_SUMS* pair = sums;
  double* value = out;
  for (int32_t p = 0; p < entities; ++p)
    for (int32_t q = 0; q <= p; ++q, ++pair)
      for (int32_t k = 0; k < c; ++k) {
        const int32_t last = q < p ? c : k + 1;
        for (int32_t l = 0; l < last; ++l) {
          const double x = (k == l ? be_term_a(k) * pair->ss : 0.0) - be_term_b(l, k) * pair->st -
                           be_term_b(k, l) * pair->ts + be_term_c(k, l) * pair->tt;
          *value++ = x * inv_mu0;
        }
      }
  return 1;
}

namespace {

// The faces of the global list from its head; record r of the file is
// entry r - 1.
std::vector<const _S_ELEMENT*> far_faces() {
  std::vector<const _S_ELEMENT*> faces;
  faces.reserve(static_cast<size_t>(std::max(no_global_s_elements, 0)));
  for (const _S_ELEMENT* s = global_s_elements; s != nullptr; s = s->next) faces.push_back(s);
  return faces;
}

int32_t largest_record(const std::vector<const _S_ELEMENT*>& faces,
                       const _FAR_BOUNDARY_SETUP& setup) {
  int32_t most = 0;
  const _S_ELEMENT_TYPE* last = nullptr;
  for (const _S_ELEMENT* s : faces) {
    if (s->type == last) continue;
    last = s->type;
    most = std::max(most, boundary_matrix_size(s, setup));
  }
  return most;
}

[[noreturn]] void refuse_face(const _S_ELEMENT* s, const _FAR_BOUNDARY_SETUP& setup) {
  std::string nodes;
  for (int32_t n = 0; n < s->type->node_count; ++n)
    nodes += (n == 0 ? "" : ", ") + std::to_string(s->nodes[n]->number);
  char center[96];
  std::snprintf(center, sizeof center, "(%g, %g, %g)", setup.center.x, setup.center.y,
                setup.center.z);
  fail_invalid_argument(
      "The outer face with the nodes " + nodes + " is seen edge-on or from behind from BE_CENTER " +
      center +
      " of block \"13_Boundary_Conditions\": the rays from BE_CENTER must cross every outer face "
      "once (an outer boundary that is star-shaped about the centre, or a plane through it). "
      "Move BE_CENTER into the model or reshape the outer boundary.\n");
}

}  // namespace

void write_boundary_matrix_file() {
  const _FAR_BOUNDARY_SETUP setup = far_boundary_settings();
  const std::vector<const _S_ELEMENT*> faces = far_faces();
  const int32_t total = static_cast<int32_t>(faces.size());
  const int32_t width = std::max(largest_record(faces, setup), 1);
  open_file_replacing(boundary_matrix_file);
  write_element_matrix_head(boundary_matrix_file, ELEMENT_MATRIX_BOUNDARY, total);

  // Each face's matrix depends on that face alone: a batch is computed on
  // the job's threads into its own rows and written in list order, so the
  // file is the same for any thread count.
  const int32_t wanted = std::max<int32_t>(1, parallel_threads);
  const int32_t batch = std::max<int32_t>(64, (int32_t{1} << 21) / width) * wanted;
  std::vector<double> rows(static_cast<size_t>(std::min(batch, std::max(total, 1))) * width);
  std::vector<int32_t> sizes(static_cast<size_t>(std::min(batch, std::max(total, 1))));
  std::vector<int32_t> swept(sizes.size());
  for (int32_t first = 0; first < total; first += batch) {
    const int32_t n = std::min(batch, total - first);
    std::exception_ptr failure = nullptr;
#pragma omp parallel for schedule(static) num_threads(wanted)
    for (int32_t i = 0; i < n; ++i) {
      try {
        swept[i] = boundary_element_matrix(faces[first + i], setup,
                                           &rows[static_cast<size_t>(i) * width], &sizes[i]);
      } catch (...) {
#pragma omp critical(far_boundary_failure)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    for (int32_t i = 0; i < n; ++i) {
      if (!swept[i]) refuse_face(faces[first + i], setup);
      write_element_matrix_record(boundary_matrix_file, first + i + 1, sizes[i],
                                  &rows[static_cast<size_t>(i) * width]);
    }
  }
  write_element_matrix_section_end(boundary_matrix_file);
  close_file_replacing(boundary_matrix_file);
}

namespace {

// The links of one entity when it carries all c terms, else null.
const _UNKNOWN_LINK* term_links(const _UNKNOWN_LIST* list, int32_t c) {
  if (list == nullptr || list->links == nullptr || static_cast<int32_t>(list->count) < c)
    return nullptr;
  return list->links;
}

// Adds one face's record: entry ((p, k), (q, l)) = v goes to the unknowns of
// link k of p and link l of q, times the edge signs and link coefficients.
// An off-diagonal entry whose two links name one unknown (periodic partners)
// lands on the system diagonal for itself and its mirror: twice.
void add_face_record(const _S_ELEMENT* s, const _FAR_BOUNDARY_SETUP& setup, const double* record,
                     const _MATRIX_PROFILE* profile, double* values) {
  const int32_t ne = s->type->edge_count;
  const int32_t entities = entity_count(s->type, setup);
  const int32_t c = setup.terms;
  const _UNKNOWN_LINK* links[MAX_FACE_ENTITIES];
  double sign[MAX_FACE_ENTITIES];
  for (int32_t p = 0; p < entities; ++p) {
    const bool edge = p < ne;
    links[p] = term_links(edge ? s->edges[p]->unknowns : s->nodes[p - ne]->unknowns, c);
    sign[p] = edge ? (bit_test(&s->edge_directions, p) ? 1.0 : -1.0) : 1.0;
  }
  const double* value = record;
  for (int32_t p = 0; p < entities; ++p)
    for (int32_t q = 0; q <= p; ++q)
      for (int32_t k = 0; k < c; ++k) {
        const int32_t last = q < p ? c : k + 1;
        for (int32_t l = 0; l < last; ++l, ++value) {
          if (links[p] == nullptr || links[q] == nullptr) continue;
          const _UNKNOWN_LINK& a = links[p][k];
          const _UNKNOWN_LINK& b = links[q][l];
          if (a.code != A_EDGE || b.code != A_EDGE) continue;
          const bool mirrored = a.unknown == b.unknown && !(p == q && k == l);
          const int32_t at =
              locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns);
          values[at] +=
              *value * sign[p] * sign[q] * a.coefficient * b.coefficient * (mirrored ? 2.0 : 1.0);
        }
      }
}

}  // namespace

double* make_boundary_matrix(const _MATRIX_PROFILE* profile, double* values) {
  const _FAR_BOUNDARY_SETUP setup = far_boundary_settings();
  const std::vector<const _S_ELEMENT*> faces = far_faces();
  const int32_t total = static_cast<int32_t>(faces.size());
  const int32_t width = std::max(largest_record(faces, setup), 1);
  std::vector<double> record(static_cast<size_t>(width));
  open_file(boundary_matrix_file, "r");
  read_element_matrix_head(boundary_matrix_file, ELEMENT_MATRIX_BOUNDARY, total);
  int32_t number = 0, count = 0, expected = 1;
  while (read_element_matrix_record(boundary_matrix_file, total, record.data(), width, &number,
                                    &count)) {
    const _S_ELEMENT* s = faces[static_cast<size_t>(number - 1)];
    if (number != expected++ || count != boundary_matrix_size(s, setup))
      fail_corrupt_work_file(
          boundary_matrix_file,
          "holds a face matrix out of order or of another size (another NO_BE_TERMS, "
          "NORMAL or NODE_ORDER).");
    add_face_record(s, setup, record.data(), profile, values);
  }
  if (expected != total + 1)
    fail_corrupt_work_file(boundary_matrix_file, "lacks the matrices of some outer faces.");
  close_file(boundary_matrix_file);
  return values;
}
