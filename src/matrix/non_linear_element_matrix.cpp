// Nonlinear element matrices and vectors of the curl-curl term, evaluated
// through the magnetic-law callbacks, and the linear curl-curl matrix of
// elements rebuilt in every iteration.
#include "matrix/non_linear_element_matrix.h"

#include <string>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/gauss_points.h"
#include "io/solver_settings.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_services.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

namespace {

constexpr double NU0 = 795774.7154594767;  // 1 / (4 pi 1e-7)

// Null when the element has no material property or the property has no magnetic law.
// element_is_non_linear tests for that; the nonlinear matrix and residual routines use the result
// directly, so they may only be given elements that have a law.
const _MAGNETIC_PROPERTY* law_of(const _V_ELEMENT* e) {
  const _MAT_PROPERTY* m = e->material.property;
  return m != nullptr ? m->magnetic : nullptr;
}

// An element without edges counts as 0 here, so the loops over edges do nothing and the matrix
// sizes come out as 0.
int32_t edge_count(const _V_ELEMENT* e) { return e->edges != nullptr ? e->type->edge_count : 0; }

// The type holds a pointer to the rule pointer, and it is followed anew on each call, so the rule
// in force at that moment is used.
const _GAUSS_RULE* rule_of(const _V_ELEMENT* e) { return *e->type->gauss_rule; }

bool vacuum_reluctivity() {
  return nonlinear_iteration != nullptr && nonlinear_iteration->method_negative != 0;
}

// Resolved at the start of a routine, so newton_law and the fixed-point maps behind it get a
// cursor even when the caller passed null.
_FIX_POINT_CURSOR* cursor_or_job(_FIX_POINT_CURSOR* cursor) {
  return cursor != nullptr ? cursor : &fix_point_cursor;
}

inline double dot3(const double* a, const MY_POINT& b) {
  return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}
inline double dot3(const MY_POINT& a, const MY_POINT& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// B = sum of a_i c_i, with c_i the curl of edge function i. The values in a must already carry the
// edge signs, as element_edge_values leaves them. With n = 0 the result is zero.
inline void flux_density(int32_t n, const double* a, const MY_POINT* c, double B[3]) {
  B[0] = B[1] = B[2] = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    B[0] += a[i] * c[i].x;
    B[1] += a[i] * c[i].y;
    B[2] += a[i] * c[i].z;
  }
}

// v and *out must be different objects: out->x is written before v.x is read for the other two
// components.
inline void tensor_times(const double T[9], const MY_POINT& v, MY_POINT* out) {
  out->x = T[0] * v.x + T[1] * v.y + T[2] * v.z;
  out->y = T[3] * v.x + T[4] * v.y + T[5] * v.z;
  out->z = T[6] * v.x + T[7] * v.y + T[8] * v.z;
}

// The law of the Newton and fixed-point forms at B, point (u, v, w):
// methods 0 and 2 give H and T = dH/dB; method 3 maps B through the
// fixed-point store (relaxed step when store is set) and gives the residual
// field H - T B with the tensor at the curve point.
void newton_law(int32_t method, const _MAGNETIC_PROPERTY* law, const _V_ELEMENT* e, double B[3],
                double u, double v, double w, double H[3], double T[9], bool store,
                _FIX_POINT_CURSOR* cursor) {
  // The matrix routines pass store = true and so take the relaxed step; the residual routine
  // passes false.
  if (method == 3) {
    if (store)
      fix_point_map_store(law, e, B, H, T, cursor);
    else
      fix_point_map(law, e, B, H, T, cursor);
    // Uses B as it stands after the map call. In one component, H = 100, T = 50 and B = 1.5 leave
    // 100 - 75 = 25, the part of the field that T B does not carry.
    for (int r = 0; r < 3; ++r) H[r] -= T[3 * r] * B[0] + T[3 * r + 1] * B[1] + T[3 * r + 2] * B[2];
  } else {
    law->h_and_tensor(B, e, u, v, w, H, T);
  }
}

// The centre flux density of an element from its edge values.
void centre_flux(const _V_ELEMENT* e, int32_t n, const double* a, double B[3]) {
  // The curls at the local centre serve only to form B, so the integration factor that
  // element_edge_curls_ws returns is dropped.
  MY_POINT curls[MAX_ELEMENT_EDGES];
  const double* c = e->type->center;
  element_edge_curls_ws(e, c[0], c[1], c[2], curls);
  flux_density(n, a, curls, B);
}

// Ke(j, k) += f (c_j . T c_k), k <= j, packed.
inline void add_packed_tensor_form(int32_t n, const MY_POINT* c, const double T[9], double f,
                                   double* Ke) {
  // T c_k is formed once per edge, n products in place of one for each of the n(n+1)/2 entries.
  MY_POINT tc[MAX_ELEMENT_EDGES];
  for (int32_t k = 0; k < n; ++k) tensor_times(T, c[k], &tc[k]);
  double* row = Ke;
  // The step raises j first and then moves row by the new j, so row j starts at j(j+1)/2: 0, 1, 3,
  // 6. Swapping the two increments would shift the rows.
  for (int32_t j = 0; j < n; ++j, row += j) {
    const MY_POINT cj = c[j];
    // Only k <= j is computed, so the triangle stands for the whole matrix only when T is
    // symmetric. The full n x n form is there for other tensors.
    for (int32_t k = 0; k <= j; ++k) row[k] += f * dot3(cj, tc[k]);
  }
}

// Adds to fe without clearing it; the caller zeroes fe before its loop over the Gauss points.
inline void add_vector_form(int32_t n, const MY_POINT* c, const double H[3], double f, double* fe) {
  for (int32_t j = 0; j < n; ++j) fe[j] += f * dot3(H, c[j]);
}

// The reluctivity law of method 1 at B: H and nu (nu0 everywhere with
// NON_LINEAR_METHOD -1).
void reluctivity_law(const _MAGNETIC_PROPERTY* law, const _V_ELEMENT* e, const double B[3],
                     double u, double v, double w, double H[3], double nu[3]) {
  law->h_and_reluctivity(B, e, u, v, w, H, nu);
  // H remains the value of the real law; only nu is replaced. The difference H - nu0 B therefore
  // carries what the vacuum matrix leaves out.
  if (vacuum_reluctivity()) nu[0] = nu[1] = nu[2] = NU0;
}

// Serves both storage forms: the packed triangle, or with full set both triangles. vector_factor
// is only compared with zero and does not scale fe.
void reluctivity_matrix(const _V_ELEMENT* e, double* Ke, double* fe, bool full,
                        double vector_factor) {
  const _MAGNETIC_PROPERTY* law = law_of(e);
  const int32_t n = edge_count(e);
  double a[MAX_ELEMENT_EDGES];
  element_edge_values(e, a);
  const _GAUSS_RULE* rule = rule_of(e);
  const double* centre = e->type->center;
  double Bc[3] = {0, 0, 0}, Hc[3] = {0, 0, 0}, nuc[3] = {0, 0, 0}, Rc[3] = {0, 0, 0};
  // With mat_points 0 the law is evaluated once, at the centre, and nu and R hold for the whole
  // element. Otherwise both are computed afresh at each Gauss point.
  if (mat_points == 0) {
    centre_flux(e, n, a, Bc);
    reluctivity_law(law, e, Bc, centre[0], centre[1], centre[2], Hc, nuc);
    h_minus_reluctivity_times_b(law->kind, Bc, Hc, nuc, Rc);
  }
  const int32_t size = full ? n * n : n * (n + 1) / 2;
  for (int32_t k = 0; k < size; ++k) Ke[k] = 0.0;
  // The full form clears fe even when no vector is wanted; the packed form then leaves it
  // untouched.
  if (vector_factor != 0.0 || full)
    for (int32_t k = 0; k < n; ++k) fe[k] = 0.0;
  MY_POINT c[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p],
                 w = rule->coordinates[2][p];
    // The call fills c with the curls at this point and returns the factor which, times the Gauss
    // weight, scales the contributions to Ke and fe.
    const double f = element_edge_curls_ws(e, u, v, w, c) * rule->weights[p];
    double nu[3], R[3];
    if (mat_points != 0) {
      double B[3], H[3];
      flux_density(n, a, c, B);
      reluctivity_law(law, e, B, u, v, w, H, nu);
      h_minus_reluctivity_times_b(law->kind, B, H, nu, R);
    } else {
      // A constant R = Hc - nu Bc still lets the field vary: together with the matrix part nu B_p
      // it amounts to Hc + nu (B_p - Bc).
      for (int r = 0; r < 3; ++r) nu[r] = nuc[r], R[r] = Rc[r];
    }
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < (full ? n : j + 1); ++k) {
        // nu has one value per global axis, so there are no cross terms and the sum is symmetric
        // in j and k.
        const double x =
            f * (nu[0] * c[j].x * c[k].x + nu[1] * c[j].y * c[k].y + nu[2] * c[j].z * c[k].z);
        // For n = 12, entry (2, 1) goes to 2 * 12 + 1 = 25 in the full form and to 3 + 1 = 4 in
        // the packed one.
        Ke[full ? j * n + k : j * (j + 1) / 2 + k] += x;
      }
    if (vector_factor != 0.0) add_vector_form(n, c, R, f, fe);
  }
}

}  // namespace

int32_t non_linear_field_method() {
  return nonlinear_iteration != nullptr ? nonlinear_iteration->method : 0;
}

// An element without a magnetic law counts as not nonlinear.
bool element_is_non_linear(const _V_ELEMENT* e) {
  const _MAGNETIC_PROPERTY* law = law_of(e);
  return law != nullptr && law->kind != MAGNETIC_LINEAR;
}

// A marked element with a nonlinear law is left out here, so it does not satisfy both tests. A
// marked element without any law passes.
bool element_in_design_domain(const _V_ELEMENT* e) {
  return (e->flags & (1u << V_ELEMENT_DESIGN_SHIFT)) != 0 && !element_is_non_linear(e);
}

int32_t element_edge_values(const _V_ELEMENT* e, double* a) {
  const int32_t n = edge_count(e);
  for (int32_t i = 0; i < n; ++i) {
    double value = 0.0;
    // An edge without a list keeps the value 0, and links with other codes add nothing. Unknown
    // numbers start at 1, hence the - 1 in the indexing.
    const _UNKNOWN_LIST* list = e->edges[i]->unknowns;
    if (list_present(list))
      for (uint32_t k = 0; k < list->count; ++k) {
        const _UNKNOWN_LINK& link = list->links[k];
        if (link.code == A_EDGE)
          value += link.coefficient * solution[link.unknown - 1];
        else if (link.code == A_EDGE_GIVEN && given_potentials != nullptr)
          value += given_potentials[link.unknown - 1];
      }
    // The sign applies to the whole sum, given values included. A link with coefficient 0.5 on a
    // solution value of 4, plus a given value of 1.5, makes 3.5, and -3.5 on an edge with sign -1.
    a[i] = edge_sign(e->edge_directions, i) * value;
  }
  return n;
}

void non_linear_element_matrix(const _V_ELEMENT* e, double* Ke, double* fe, int32_t* size,
                               double vector_factor, _FIX_POINT_CURSOR* cursor) {
  const int32_t method = non_linear_field_method();
  const _MAGNETIC_PROPERTY* law = law_of(e);
  cursor = cursor_or_job(cursor);
  const int32_t n = edge_count(e);
  double a[MAX_ELEMENT_EDGES];
  element_edge_values(e, a);
  const _GAUSS_RULE* rule = rule_of(e);
  const double* centre = e->type->center;
  double Bc[3] = {0, 0, 0}, Hc[3] = {0, 0, 0}, T[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // In centre mode this is the only law evaluation: T then stays fixed over the Gauss loop, and
  // the fixed-point store is stepped once per call, not once per point.
  if (mat_points == 0) {
    centre_flux(e, n, a, Bc);
    newton_law(method, law, e, Bc, centre[0], centre[1], centre[2], Hc, T, true, cursor);
  }
  *size = n * (n + 1) / 2;
  for (int32_t k = 0; k < *size; ++k) Ke[k] = 0.0;
  if (vector_factor != 0.0)
    for (int32_t k = 0; k < n; ++k) fe[k] = 0.0;
  MY_POINT c[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p],
                 w = rule->coordinates[2][p];
    const double f = element_edge_curls_ws(e, u, v, w, c) * rule->weights[p];
    double B[3], H[3];
    flux_density(n, a, c, B);
    if (mat_points != 0) {
      // Overwrites T as well as H, so the matrix term below uses the tensor of this point.
      newton_law(method, law, e, B, u, v, w, H, T, true, cursor);
    } else if (method == 3) {
      // Hc is already Hc - T Bc here, and the matrix part supplies T B_p. With a centre field of
      // 1000, T = 800, Bc = 1.0 and B_p = 1.1, 200 + 880 = 1080, the same as the expansion below
      // gives.
      for (int r = 0; r < 3; ++r) H[r] = Hc[r];
    } else {
      // First-order expansion about the centre: H_p = H_c + T (B_p - B_c).
      for (int r = 0; r < 3; ++r)
        H[r] = Hc[r] + T[3 * r] * (B[0] - Bc[0]) + T[3 * r + 1] * (B[1] - Bc[1]) +
               T[3 * r + 2] * (B[2] - Bc[2]);
    }
    add_packed_tensor_form(n, c, T, f, Ke);
    if (vector_factor != 0.0) add_vector_form(n, c, H, f, fe);
  }
}

// The cursor is unnamed because the reluctivity law does not use the fixed-point store; the
// parameter list matches that of non_linear_element_matrix.
void non_linear_reluctivity_element_matrix(const _V_ELEMENT* e, double* Ke, double* fe,
                                           int32_t* size, double vector_factor,
                                           _FIX_POINT_CURSOR*) {
  const int32_t n = edge_count(e);
  *size = n * (n + 1) / 2;
  reluctivity_matrix(e, Ke, fe, false, vector_factor);
}

void non_linear_asymmetric_element_matrix(const _V_ELEMENT* e, double* Ke, double* fe,
                                          int32_t* size, double vector_factor,
                                          _FIX_POINT_CURSOR* cursor) {
  const int32_t method = non_linear_field_method();
  const int32_t n = edge_count(e);
  *size = n * n;
  // Returning before the clearing loops is fine because reluctivity_matrix zeroes Ke and, in the
  // full form, fe itself.
  if (method == 1) {
    reluctivity_matrix(e, Ke, fe, true, vector_factor);
    return;
  }
  const _MAGNETIC_PROPERTY* law = law_of(e);
  cursor = cursor_or_job(cursor);
  double a[MAX_ELEMENT_EDGES];
  element_edge_values(e, a);
  const _GAUSS_RULE* rule = rule_of(e);
  const double* centre = e->type->center;
  double Hc[3] = {0, 0, 0}, T[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (mat_points == 0) {
    double Bc[3];
    centre_flux(e, n, a, Bc);
    newton_law(method, law, e, Bc, centre[0], centre[1], centre[2], Hc, T, true, cursor);
  }
  for (int32_t k = 0; k < n * n; ++k) Ke[k] = 0.0;
  // Runs whatever vector_factor is, so fe must be a real buffer of n values even when only the
  // matrix is wanted.
  for (int32_t k = 0; k < n; ++k) fe[k] = 0.0;
  MY_POINT c[MAX_ELEMENT_EDGES], tc[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p],
                 w = rule->coordinates[2][p];
    const double f = element_edge_curls_ws(e, u, v, w, c) * rule->weights[p];
    // In centre mode the same H is used at each Gauss point; otherwise the law call below replaces
    // it.
    double H[3] = {Hc[0], Hc[1], Hc[2]};
    if (mat_points != 0) {
      double B[3];
      flux_density(n, a, c, B);
      newton_law(method, law, e, B, u, v, w, H, T, true, cursor);
    }
    for (int32_t k = 0; k < n; ++k) tensor_times(T, c[k], &tc[k]);
    // Both triangles are computed from c_j . T c_k rather than mirrored, so an unsymmetric T keeps
    // its differing off-diagonal parts. j is the row, k the column.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k) Ke[j * n + k] += f * dot3(c[j], tc[k]);
    if (vector_factor != 0.0) add_vector_form(n, c, H, f, fe);
  }
}

void non_linear_element_residual(const _V_ELEMENT* e, double* fe, _FIX_POINT_CURSOR* cursor) {
  const int32_t method = non_linear_field_method();
  const _MAGNETIC_PROPERTY* law = law_of(e);
  cursor = cursor_or_job(cursor);
  const int32_t n = edge_count(e);
  double a[MAX_ELEMENT_EDGES];
  element_edge_values(e, a);
  const _GAUSS_RULE* rule = rule_of(e);
  const double* centre = e->type->center;
  // H at B: method 1 takes the reluctivity law's H without subtracting
  // nu B; method 3 the stored state.
  auto field = [&](double B[3], double u, double v, double w, double H[3]) {
    // Scratch that is dropped on return: method 1 writes its three reluctivities into the front of
    // it, the other methods the full tensor. The vacuum override is not needed, as nu is unused
    // here.
    double T[9];
    if (method == 1)
      law->h_and_reluctivity(B, e, u, v, w, H, T);
    else
      newton_law(method, law, e, B, u, v, w, H, T, false, cursor);
  };
  double Hc[3] = {0, 0, 0};
  if (mat_points == 0) {
    double Bc[3];
    centre_flux(e, n, a, Bc);
    field(Bc, centre[0], centre[1], centre[2], Hc);
  }
  for (int32_t k = 0; k < n; ++k) fe[k] = 0.0;
  MY_POINT c[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p],
                 w = rule->coordinates[2][p];
    const double f = element_edge_curls_ws(e, u, v, w, c) * rule->weights[p];
    double H[3] = {Hc[0], Hc[1], Hc[2]};
    if (mat_points != 0) {
      double B[3];
      flux_density(n, a, c, B);
      field(B, u, v, w, H);
    }
    add_vector_form(n, c, H, f, fe);
  }
}

void curl_curl_element_matrix(const _V_ELEMENT* e, double* Ke, int32_t* size) {
  const int32_t n = edge_count(e);
  *size = n * (n + 1) / 2;
  // Cleared before the material is asked, so a material without a linear law yields a zero matrix
  // with a valid size.
  for (int32_t k = 0; k < *size; ++k) Ke[k] = 0.0;
  // The query fills both parts, but only the real part enters this matrix. The tensor is constant
  // over the element, so one query before the Gauss loop is enough.
  double nu[9], nu_imag[9];
  if (!matrix_material_queries.linear_reluctivity(e, nu, nu_imag)) return;
  const _GAUSS_RULE* rule = rule_of(e);
  MY_POINT c[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double f = element_edge_curls_ws(e, rule->coordinates[0][p], rule->coordinates[1][p],
                                           rule->coordinates[2][p], c) *
                     rule->weights[p];
    add_packed_tensor_form(n, c, nu, f, Ke);
  }
}

// Gets the product without forming the matrix: B is summed from the edge values first, so each
// Gauss point costs on the order of n operations instead of n squared.
void curl_curl_element_vector(const _V_ELEMENT* e, double* fe) {
  const int32_t n = edge_count(e);
  for (int32_t k = 0; k < n; ++k) fe[k] = 0.0;
  double nu[9], nu_imag[9];
  if (!matrix_material_queries.linear_reluctivity(e, nu, nu_imag)) return;
  double a[MAX_ELEMENT_EDGES];
  element_edge_values(e, a);
  const _GAUSS_RULE* rule = rule_of(e);
  MY_POINT c[MAX_ELEMENT_EDGES];
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double f = element_edge_curls_ws(e, rule->coordinates[0][p], rule->coordinates[1][p],
                                           rule->coordinates[2][p], c) *
                     rule->weights[p];
    double B[3];
    flux_density(n, a, c, B);
    // (nu c_k) . B = c_k . (nu^T B)
    const MY_POINT nuB{nu[0] * B[0] + nu[3] * B[1] + nu[6] * B[2],
                       nu[1] * B[0] + nu[4] * B[1] + nu[7] * B[2],
                       nu[2] * B[0] + nu[5] * B[1] + nu[8] * B[2]};
    // nuB uses the columns of nu, that is its transpose; for a symmetric tensor this equals nu B.
    for (int32_t k = 0; k < n; ++k) fe[k] += f * dot3(c[k], nuB);
  }
}

void check_non_linear_method_laws() {
  if (analysis_type.analysis_non_linear == 0 || nonlinear_iteration == nullptr) return;
  const int32_t method = nonlinear_iteration->method;
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
    // Linear laws are passed over because their elements do not go through the nonlinear
    // callbacks.
    if (law == nullptr || law->kind == MAGNETIC_LINEAR) continue;
    // Methods 0 and 2 share the last branch. Method 3 also needs the B-H curve kind, so having
    // b_and_tensor is not enough on its own.
    const bool ok = method == 1   ? law->h_and_reluctivity != nullptr
                    : method == 3 ? (law->kind == MAGNETIC_BH_CURVE && law->b_and_tensor != nullptr)
                                  : law->h_and_tensor != nullptr;
    // The first unsuitable material ends the check, since the failure throws. The message shows -1
    // whenever method_negative is set, in place of the stored method number.
    if (!ok)
      fail_invalid_argument("NON_LINEAR_METHOD=" +
                            std::to_string(nonlinear_iteration->method_negative ? -1 : method) +
                            " cannot be used with the magnetic law of MAT_ID=" +
                            std::to_string(mat_properties[i].mat_id) + " (MagneticProperty type " +
                            std::to_string(law->kind) + ").\n");
  }
}
