// Element matrices of the volume element types and the surface coupling
// matrix.
#include "matrix/element_matrices.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/matrix_services.h"

namespace {

// mu0 formed at run time as the product of its two constants.
double mu0() { return 4e-07 * 3.141592653589793; }

// T is stored row by row: T[1] carries the y component of v into the x component of the result.
MY_POINT apply(const double* T, const MY_POINT& v) {
  return {T[0] * v.x + T[1] * v.y + T[2] * v.z, T[3] * v.x + T[4] * v.y + T[5] * v.z,
          T[6] * v.x + T[7] * v.y + T[8] * v.z};
}

double dot(const MY_POINT& a, const MY_POINT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The edge functions of the 18- and 24-edge tetrahedra are quadratic, so
// their mass and curl products need a rule of degree 4; the tetrahedral
// rules of the job (4 or 5 points, 12 or 15 values per component) would
// leave these matrices rank-deficient. A collapsed 4 x 4 x 4 Gauss product
// over the unit tetrahedron is exact to degree 7.
struct CollapsedTetraRule {
  // The rule points into the arrays of this same object, so a copy of the struct would still refer
  // to the arrays of the original.
  _GAUSS_RULE rule;
  double a[64], b[64], c[64], w[64];
  CollapsedTetraRule() : rule{3, 64, {a, b, c}, w} {
    // The four Gauss-Legendre points and weights on [-1, 1]; the weights add up to 2.
    const double x[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563, 0.8611363115940526};
    const double g[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461, 0.3478548451374538};
    int k = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int l = 0; l < 4; ++l, ++k) {
          // The points move from [-1, 1] to [0, 1]. The three halvings of length give the factor
          // 0.125 in the weight.
          const double u = 0.5 * (1 + x[i]), v = 0.5 * (1 + x[j]), t = 0.5 * (1 + x[l]);
          // The cube is squeezed into the tetrahedron: u = v = t = 0.5 gives (0.5, 0.25, 0.125),
          // whose sum 0.875 stays below 1. The squeeze has the determinant (1 - u)^2 (1 - v), here
          // 0.125, which the weight must carry. All 64 weights then add up to 1/6, the volume of
          // the unit tetrahedron.
          a[k] = u;
          b[k] = v * (1 - u);
          c[k] = t * (1 - u) * (1 - v);
          w[k] = 0.125 * g[i] * g[j] * g[l] * (1 - u) * (1 - u) * (1 - v);
        }
  }
};

const _GAUSS_RULE* element_rule(const _V_ELEMENT_TYPE* type) {
  // Built once at the first call and kept to the end of the program, so the returned pointer stays
  // valid.
  static const CollapsedTetraRule quadratic_tetra;
  if (type->index == TETRA_N10E18 || type->index == TETRA_N10E24) return &quadratic_tetra.rule;
  // gauss_rule is a pointer to a pointer, so each call sees the rule the type refers to at that
  // moment.
  return *type->gauss_rule;
}

void zero(double* a, int64_t n) {
  // A null array is accepted, because callers pass null for a matrix they do not want.
  for (int64_t k = 0; a != nullptr && k < n; ++k) a[k] = 0.0;
}

// Adds f (u_j . T u_i) for the packed rows of one tensor: edge rows use the
// edge functions W, node rows the nodal gradients G (when with_nodes).
void add_vector_mass(double* M, const double* T, double f, const MY_POINT* W, int32_t E,
                     const MY_POINT* G, int32_t N) {
  // Only columns up to the diagonal are stored, so the result stands for a full matrix only if T
  // is symmetric.
  for (int32_t i = 0; i < E; ++i) {
    const MY_POINT s = apply(T, W[i]);
    double* row = M + packed_index(i, 0);
    for (int32_t j = 0; j <= i; ++j) row[j] += f * dot(W[j], s);
  }
  for (int32_t k = 0; k < N; ++k) {
    const MY_POINT s = apply(T, G[k]);
    // Node rows follow the edge rows. With 6 edges and 4 nodes, node 1 has row 7, made of 6 edge
    // entries and 2 node entries. With N = 0 no such row is touched.
    double* row = M + packed_index(E + k, 0);
    for (int32_t j = 0; j < E; ++j) row[j] += f * dot(W[j], s);
    for (int32_t m = 0; m <= k; ++m) row[E + m] += f * dot(G[m], s);
  }
}

}  // namespace

double integrate_element_matrices(const _V_ELEMENT* element, const _ELEMENT_TENSORS& t, double* H,
                                  double* HI, double* C, double* E, double* EI, double* Q) {
  const _V_ELEMENT_TYPE* type = element->type;
  const int32_t ne = type->edge_count, nn = type->node_count;
  const int32_t rows = t.with_nodes ? ne + nn : ne;
  // Every array given is cleared even if its tensor is null, so a matrix that is asked for but has
  // no material term comes back as zeros.
  zero(H, packed_size(ne));
  zero(HI, packed_size(ne));
  zero(C, packed_size(rows));
  zero(E, packed_size(rows));
  zero(EI, packed_size(rows));
  zero(Q, packed_size(nn));
  // The edge functions and nodal gradients serve only C, E and EI, so they are skipped when
  // neither sigma nor eps is set.
  const bool need_w = t.sigma != nullptr || t.eps != nullptr;
  const _GAUSS_RULE* rule = element_rule(type);
  _ELEMENT_POINT_DATA rec;
  MY_POINT W[MAX_ELEMENT_EDGES];
  double volume = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], c = rule->coordinates[2][g];
    // Either call supplies the determinant and fills rec for this point; the inverse Jacobian used
    // further down comes from here, so this has to run first.
    const double det = ne > 0 ? element_edge_curls_cached(element, a, b, c, &rec)
                              : element_jacobian_det(element, a, b, c, &rec);
    const double f = det * rule->weights[g];
    // The determinant keeps its sign, so an inverted element shows up as a negative sum, which the
    // callers test.
    volume += f;
    // H(i, j) = int curl W_j . nu curl W_i
    if (H != nullptr && t.nu != nullptr) {
      const MY_POINT* curl = rec.edge_curl_values;
      for (int32_t i = 0; i < ne; ++i) {
        const MY_POINT s = apply(t.nu, curl[i]);
        const MY_POINT si = t.nu_imag != nullptr ? apply(t.nu_imag, curl[i]) : MY_POINT{0, 0, 0};
        for (int32_t j = 0; j <= i; ++j) {
          H[packed_index(i, j)] += f * dot(curl[j], s);
          if (HI != nullptr && t.nu_imag != nullptr) HI[packed_index(i, j)] += f * dot(curl[j], si);
        }
      }
    }
    if (need_w) {
      if (ne > 0) type->edge_basis(a, b, c, rec.inverse_jacobian, W);
      // The cast reads the shape derivatives as nn consecutive triples, one per node, so MY_POINT
      // must remain three plain doubles.
      if (t.with_nodes)
        transform_vectors(nn, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives), rec.inverse_jacobian,
                          rec.node_gradients);
      const int32_t node_rows = t.with_nodes ? nn : 0;
      // C = int (W, grad N)_j . sigma (W, grad N)_i; E and EI likewise.
      if (C != nullptr && t.sigma != nullptr) add_vector_mass(C, t.sigma, f, W, ne, rec.node_gradients, node_rows);
      if (E != nullptr && t.eps != nullptr) add_vector_mass(E, t.eps, f, W, ne, rec.node_gradients, node_rows);
      if (EI != nullptr && t.eps_imag != nullptr)
        add_vector_mass(EI, t.eps_imag, f, W, ne, rec.node_gradients, node_rows);
    }
    // Q(k, m) = int N_k N_m
    if (Q != nullptr && t.q_matrix) {
      type->shape_functions(a, b, c, rec.shape_values);
      for (int32_t k = 0; k < nn; ++k)
        for (int32_t m = 0; m <= k; ++m) Q[packed_index(k, m)] += f * rec.shape_values[k] * rec.shape_values[m];
    }
  }
  return volume;
}

int32_t check_element_volume(const _V_ELEMENT* element, double volume, bool with_centre) {
  // A volume that is not a number fails this comparison as well and goes on to the message.
  if (volume > 0.0) return 1;
  // A volume that is not a number is as unusable as a zero one.
  const char* what = volume == 0.0 ? "zero" : (volume < 0.0 ? "negative" : "not a number");
  const int32_t id = matrix_material_queries.material_id(element);
  char line[256];
  if (with_centre && element->center != nullptr)
    std::snprintf(line, sizeof line, "**** Volume of the element No. %d:(%lf, %lf, %lf) is %s in Material ID = %d. ****\n",
                  element->number, element->center->x, element->center->y, element->center->z, what, id);
  else
    std::snprintf(line, sizeof line, "**** Volume of the element No. %d is %s in Material ID = %d. ****\n",
                  element->number, what, id);
  std::string text = line;
  // Written as a negated equality so that both negative and not-a-number volumes list their nodes,
  // while a zero volume does not.
  if (!(volume == 0.0)) {
    text += " Node IDs =";
    for (int32_t k = 0; k < element->type->node_count; ++k)
      text += "   " + std::to_string(element->nodes[k]->number);
    text += "\n";
  }
  write_failure_message(text);
  return 0;
}

int32_t compute_v_element_matrices(_V_ELEMENT* element, double* H, double* C, double* E, double* Q,
                                   double* HI, double* EI, int32_t* nH, int32_t* nC, int32_t* nE,
                                   int32_t* nQ, int32_t* nHI, int32_t* nEI) {
  const int32_t ne = element->type->edge_count, nn = element->type->node_count;
  const bool design = (element->flags & V_ELEMENT_DESIGN_MASK) != 0;
  double nu[9], nu_imag[9], sigma[9], eps[9], eps_imag[9];
  const bool linear = matrix_material_queries.linear_reluctivity(element, nu, nu_imag);
  const bool has_sigma = matrix_material_queries.conductivity(element, sigma);
  const bool has_eps = matrix_material_queries.permittivity(element, eps, eps_imag);
  bool compute_c = has_sigma && !design;
  // Deforming conductors get no C here, since update_c_matrix exchanges their terms at every step;
  // adding them here too would count them twice.
  if (compute_c && matrix_material_queries.deforming(element)) compute_c = false;
  // This decides only whether H is integrated. For a design or nonlinear element *nH keeps its
  // full size and H is returned as zeros; only potential_option_c brings the size down to 0.
  const bool compute_h = !design && linear && potential_option_c == 0;
  const bool with_nodes = potential_without_phi == 0;
  // Packed lower triangle: 6 edges and 4 nodes make 10 rows and 55 entries, the edges alone 21.
  // Without node rows C and E take *nH instead, and so vanish with it under potential_option_c.
  const int32_t full = static_cast<int32_t>(packed_size(with_nodes ? ne + nn : ne));
  *nH = potential_option_c ? 0 : static_cast<int32_t>(packed_size(ne));
  *nC = compute_c ? (with_nodes ? full : *nH) : 0;
  *nQ = compute_c && analysis_type.analysis_variant == 6 ? static_cast<int32_t>(packed_size(nn)) : 0;
  *nHI = analysis_type.complex_material ? *nH : 0;
  const bool electric = (analysis_type.analysis_ac_4 || analysis_type.analysis_variant != 0) && has_eps;
  *nE = electric ? (with_nodes ? full : *nH) : 0;
  *nEI = electric && analysis_type.complex_material ? *nE : 0;
  // All tensors start as null and are set only where the sizes above call for them, so the sizes
  // must be settled first. They point to local arrays and hold only for this call.
  _ELEMENT_TENSORS t{};
  t.nu = compute_h ? nu : nullptr;
  t.nu_imag = compute_h && *nHI > 0 ? nu_imag : nullptr;
  t.sigma = *nC > 0 ? sigma : nullptr;
  t.eps = *nE > 0 ? eps : nullptr;
  t.eps_imag = *nEI > 0 ? eps_imag : nullptr;
  t.with_nodes = with_nodes;
  t.q_matrix = *nQ > 0;
  // An array of size 0 is replaced by null, so the integration never writes to a buffer the caller
  // was told is empty.
  const double volume = integrate_element_matrices(element, t, *nH > 0 ? H : nullptr, *nHI > 0 ? HI : nullptr,
                                                   *nC > 0 ? C : nullptr, *nE > 0 ? E : nullptr,
                                                   *nEI > 0 ? EI : nullptr, *nQ > 0 ? Q : nullptr);
  // The volume is stored even when it is unusable, because v_element_matrices reads it back for
  // its message.
  element->volume = volume;
  return volume > 0.0 ? 1 : 0;
}

int32_t v_element_matrices(_V_ELEMENT* element, double* H, double* C, double* E, double* Q, double* HI,
                           double* EI, int32_t* nH, int32_t* nC, int32_t* nE, int32_t* nQ, int32_t* nHI,
                           int32_t* nEI) {
  // The returned status can be dropped: check_element_volume applies the same test to the stored
  // volume and also writes the message.
  compute_v_element_matrices(element, H, C, E, Q, HI, EI, nH, nC, nE, nQ, nHI, nEI);
  return check_element_volume(element, element->volume, true);
}

int32_t compute_v_element_node_matrix(_V_ELEMENT* element, double* M, int32_t* n) {
  const _V_ELEMENT_TYPE* type = element->type;
  const int32_t nn = type->node_count;
  *n = static_cast<int32_t>(packed_size(nn));
  // The size has to be set before this call, since it limits both the clearing here and the
  // scaling at the end.
  zero(M, *n);
  const _GAUSS_RULE* rule = *type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  double volume = 0.0;
  // M(k, m) = -int grad N_k . grad N_m / mu0, with the rule for every type:
  // the gradients of the ten-node tetrahedron are not constant.
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], c = rule->coordinates[2][g];
    const double f = element_jacobian_det(element, a, b, c, &rec) * rule->weights[g];
    volume += f;
    transform_vectors(nn, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives), rec.inverse_jacobian,
                      rec.node_gradients);
    for (int32_t k = 0; k < nn; ++k)
      for (int32_t m = 0; m <= k; ++m) M[packed_index(k, m)] += f * dot(rec.node_gradients[k], rec.node_gradients[m]);
  }
  // The factor is about -795775 and is applied once after the sum, so the volume keeps its own
  // sign.
  const double scale = -1.0 / mu0();
  for (int32_t k = 0; k < *n; ++k) M[k] *= scale;
  element->volume = volume;
  return volume > 0.0 ? 1 : 0;
}

int32_t v_element_node_matrix(_V_ELEMENT* element, double* M, int32_t* n) {
  compute_v_element_node_matrix(element, M, n);
  return check_element_volume(element, element->volume, false);
}

int32_t two_d_element_matrix(const _S_ELEMENT* element, double* M, int32_t* n) {
  const _S_ELEMENT_TYPE* type = element->type;
  const int32_t ne = type->edge_count, nn = type->node_count;
  *n = ne * nn;
  zero(M, *n);
  const _GAUSS_RULE* rule = *type->gauss_rule;
  double dN[2 * MAX_ELEMENT_NODES], W[2 * MAX_ELEMENT_EDGES];
  // M(i, j) += w (W_i,u dN_j/dv - W_i,v dN_j/du): the reference-plane cross
  // product is already the surface integral of (W_i x grad N_j) . n.
  for (int32_t g = 0; g < rule->point_count; ++g) {
    // Both arrays hold pairs (u, v). With W = (1, 0) and dN = (0.5, 0.25), the point adds w (1 x
    // 0.25 - 0 x 0.5) = 0.25 w.
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g], w = rule->weights[g];
    type->shape_derivatives(u, v, dN);
    type->edge_basis(u, v, W);
    for (int32_t i = 0; i < ne; ++i)
      for (int32_t j = 0; j < nn; ++j)
        M[i * nn + j] += w * (W[2 * i] * dN[2 * j + 1] - W[2 * i + 1] * dN[2 * j]);
  }
  // The sign is positive, opposite to that of the node matrix.
  const double scale = 1.0 / mu0();
  for (int32_t k = 0; k < *n; ++k) M[k] *= scale;
  // No area is formed, so this routine has no failure to report.
  return 1;
}

void install_element_matrix_routines() {
  // Empty places in the type table are skipped. This has to run before element_matrices or
  // node_matrix is called through a type.
  for (_V_ELEMENT_TYPE* type : v_element_types)
    if (type != nullptr) {
      // The variants without a message are installed, so a caller going through the type gets only
      // 0 or 1 and must call check_element_volume itself to have a bad element reported.
      type->element_matrices = compute_v_element_matrices;
      type->node_matrix = compute_v_element_node_matrix;
    }
}
