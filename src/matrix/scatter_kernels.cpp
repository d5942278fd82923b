// Element scatter kernels and quadratic forms.
#include "matrix/scatter_kernels.h"

#include <cstdio>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"

// For each edge, gives the unknown its whole list reduces to, so that a caller can address the
// matrix directly without going through the links. 0 marks an edge whose list is absent, empty,
// longer or weighted; it cannot be mistaken for an unknown, as these count from 1. Without edges
// the result is empty.
std::vector<int32_t> sole_edge_unknowns(int32_t threads) {
  std::vector<int32_t> sole(static_cast<size_t>(edges != nullptr ? no_edges : 0));
  const int32_t count = static_cast<int32_t>(sole.size());
#pragma omp parallel for num_threads(threads) schedule(static)
  // Each pass writes only its own slot, so the threads need no lock and the result does not depend
  // on their number.
  for (int32_t i = 0; i < count; ++i) {
    const _UNKNOWN_LIST* l = edges[i].unknowns;
    // The order of the tests matters: count and links are checked before links[0] is read. A
    // single link with coefficient -1.0 or 0.5 also gives 0, because the caller would otherwise
    // lose the factor.
    const bool plain = l != nullptr && l->count == 1 && l->links != nullptr &&
                       l->links[0].code == A_EDGE && l->links[0].coefficient == 1.0 &&
                       l->links[0].unknown >= 1;
    sole[static_cast<size_t>(i)] = plain ? l->links[0].unknown : 0;
  }
  return sole;
}

double* scatter_element_matrix(const double* K, double* values, const int32_t* row_start,
                               const int32_t* columns, const _UNKNOWN_LIST* const* edge_lists,
                               const _UNKNOWN_LIST* const* node_lists, const uint32_t* edge_bits, int32_t ne,
                               int32_t nn, int32_t edge_code, int32_t node_code) {
  const _ELEMENT_DOFS dofs{edge_lists, node_lists, edge_bits, ne, nn};
  // PHI_NODE_GIVEN passes for edge and node dofs alike, whichever codes the caller names.
  auto ok = [&](int32_t, bool node, int32_t code) {
    return code == (node ? node_code : edge_code) || code == PHI_NODE_GIVEN;
  };
  // The true argument declares that K carries node rows, so K has to be packed over all ne + nn
  // dofs, edges first.
  walk_element_matrix(K, dofs, true, ok, ok, [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
    // A plain addition without a lock: calls that share values must not run at the same time.
    values[locate_matrix_entry(a.unknown, b.unknown, row_start, columns)] += x * d;
  });
  return values;
}

void scatter_element_matrix_complex(const double* K, double z_re, double z_im, double* values,
                                    const int32_t* row_start, const int32_t* columns,
                                    const _UNKNOWN_LIST* const* edge_lists,
                                    const _UNKNOWN_LIST* const* node_lists, const uint32_t* edge_bits,
                                    int32_t ne, int32_t nn, int32_t edge_code, int32_t node_code) {
  const _ELEMENT_DOFS dofs{edge_lists, node_lists, edge_bits, ne, nn};
  // Unlike the real kernel, links of code PHI_NODE_GIVEN drop out here unless the caller names
  // that code itself.
  auto ok = [&](int32_t, bool node, int32_t code) { return code == (node ? node_code : edge_code); };
  walk_element_matrix(K, dofs, true, ok, ok, [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
    // p counts complex entries, not doubles: entry 7 has its real part at 14 and its imaginary
    // part at 15.
    const int32_t p = locate_matrix_entry(a.unknown, b.unknown, row_start, columns);
    values[2 * p] += z_re * x * d;
    values[2 * p + 1] += z_im * x * d;
  });
}

// No edge direction is applied here, so x is taken with its sign already in it. With x = 2, a row
// coefficient of 0.5 and a column coefficient of -1, the entry changes by -1.
void scatter_source_matrix(double x, double* values, const int32_t* row_start, const int32_t* columns,
                           const _UNKNOWN_LIST* rows, const _UNKNOWN_LIST* cols, int32_t row_code,
                           int32_t column_code) {
  if (!list_present(rows) || !list_present(cols)) return;
  for (uint32_t k = 0; k < rows->count; ++k) {
    if (rows->links[k].code != row_code) continue;
    for (uint32_t l = 0; l < cols->count; ++l) {
      if (cols->links[l].code != column_code) continue;
      values[locate_source_matrix_entry(rows->links[k].unknown, cols->links[l].unknown, row_start, columns)] +=
          x * rows->links[k].coefficient * cols->links[l].coefficient;
    }
  }
}

// Assigns instead of adding and ignores the link coefficients, so repeating a call with the same x
// changes nothing.
void set_source_matrix_entries(double x, double* values, const int32_t* row_start, const int32_t* columns,
                               const _UNKNOWN_LIST* rows, const _UNKNOWN_LIST* cols, int32_t row_code,
                               int32_t column_code, int32_t column_offset) {
  if (!list_present(rows) || !list_present(cols)) return;
  for (uint32_t k = 0; k < rows->count; ++k) {
    if (rows->links[k].code != row_code) continue;
    for (uint32_t l = 0; l < cols->count; ++l) {
      if (cols->links[l].code != column_code) continue;
      // The offset turns a global unknown into a column of this block: unknown 105 with offset 100
      // addresses column 5.
      double& entry = values[locate_source_matrix_entry(rows->links[k].unknown,
                                                        cols->links[l].unknown - column_offset, row_start, columns)];
      // Zero counts as not yet set, so the report is meaningful only if values was cleared
      // beforehand. The comparison is exact, and the new value replaces the old one even after a
      // report.
      if (entry != 0.0 && entry != x && check_file != nullptr && check_file->stream != nullptr) {
        std::fprintf(check_file->stream, " %lf != %lf\n", entry, x);
        std::fflush(check_file->stream);
      }
      entry = x;
    }
  }
}

// Only the lower triangle is walked, and each off-diagonal term counts twice for its mirror. With
// K = (2; 1, 3) and v = (1, 2) the sum is 2 + 4 + 12 = 18.
double quadratic_form(const double* K, const double* edge_values, const double* node_values,
                      const uint32_t* edge_bits, int32_t ne, int32_t nn) {
  double sum = 0.0;
  for (int32_t r = 0; r < ne + nn; ++r) {
    // Edge values are stored along the global edge, K along the element's own, hence the sign;
    // node values need none.
    const double vr = r < ne ? edge_sign(edge_bits, r) * edge_values[r] : node_values[r - ne];
    if (vr == 0.0) continue;
    for (int32_t c = 0; c <= r; ++c) {
      const double vc = c < ne ? edge_sign(edge_bits, c) * edge_values[c] : node_values[c - ne];
      if (vc == 0.0) continue;
      sum += K[packed_index(r, c)] * vr * vc * (r == c ? 1.0 : 2.0);
    }
  }
  return sum;
}

// K is real and symmetric, so the imaginary parts of the pairs (r, c) and (c, r) cancel and only
// rr cr + ri ci remains. A single dof of value 1 + 2i with K = 3 gives 3 (1 + 4) = 15.
double complex_quadratic_form(const double* K, const double* edge_values, const double* node_values,
                              const uint32_t* edge_bits, int32_t ne, int32_t nn) {
  auto value = [&](int32_t r, double* re, double* im) {
    const double s = r < ne ? edge_sign(edge_bits, r) : 1.0;
    const double* v = r < ne ? edge_values + 2 * r : node_values + 2 * (r - ne);
    *re = s * v[0];
    *im = s * v[1];
  };
  double sum = 0.0;
  for (int32_t r = 0; r < ne + nn; ++r) {
    double rr, ri;
    value(r, &rr, &ri);
    // Both parts must vanish before a row is skipped; a purely imaginary value still contributes.
    if (rr == 0.0 && ri == 0.0) continue;
    for (int32_t c = 0; c <= r; ++c) {
      double cr, ci;
      value(c, &cr, &ci);
      if (cr == 0.0 && ci == 0.0) continue;
      sum += K[packed_index(r, c)] * (rr * cr + ri * ci) * (r == c ? 1.0 : 2.0);
    }
  }
  return sum;
}

// The caller provides room for the packed lower triangle of the node pairs, 10 values for 4 nodes;
// earlier contents are overwritten.
int32_t gradient_element_matrix(const _V_ELEMENT* element, double* K, double* volume) {
  const _V_ELEMENT_TYPE* type = element->type;
  const int32_t nn = type->node_count;
  const int32_t n = static_cast<int32_t>(packed_size(nn));
  for (int32_t k = 0; k < n; ++k) K[k] = 0.0;
  const _GAUSS_RULE* rule = *type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  *volume = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], c = rule->coordinates[2][g];
    // This call must come before transform_vectors: it fills rec with the shape derivatives and
    // inverse Jacobian of the current point, which the gradients are built from.
    const double f = element_jacobian_det(element, a, b, c, &rec) * rule->weights[g];
    *volume += f;
    // The cast relies on each MY_POINT being exactly three consecutive doubles, one derivative
    // triple per node.
    transform_vectors(nn, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives), rec.inverse_jacobian,
                      rec.node_gradients);
    for (int32_t i = 0; i < nn; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        const MY_POINT& p = rec.node_gradients[i];
        const MY_POINT& q = rec.node_gradients[j];
        K[packed_index(i, j)] += f * (p.x * q.x + p.y * q.y + p.z * q.z);
      }
  }
  return n;
}
