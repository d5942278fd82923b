// Nonlinear AC element matrices and their assembly into the complex system.
#include "matrix/ac_non_linear_matrix.h"

#include <cmath>
#include <complex>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "io/post_settings.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/non_linear_element_matrix.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/source_services.h"

namespace {

using cplx = std::complex<double>;

// The phases of one period and the per-element buffers, made once per run.
struct _AC_HARMONICS {
  // Zero marks the workspace as not prepared; non_linear_ac_element_matrix checks this count
  // before it reads any of the arrays.
  int32_t samples = 0;
  std::vector<double> cos_theta, sin_theta;
  // Values at the element centre for the element in hand, refilled for each element and used only
  // when mat_points is 0.
  std::vector<double> centre_B, centre_H, centre_T;  // 3, 3 and 9 per sample
  std::vector<double> Ke;
  std::vector<double> fe;
};
// The element routine and both of its callers work in this one object, so two elements cannot be
// evaluated at the same time.
_AC_HARMONICS harmonics;

constexpr double DEGREE = M_PI / 180.0;

inline double dot3(const double* a, const MY_POINT& b) {
  return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// The instantaneous edge values at sample s: Re((re + j im) e^(j theta)).
void edge_values_at(int32_t n, const double* re, const double* im, int32_t s, double* a) {
  const double c = harmonics.cos_theta[s], sn = harmonics.sin_theta[s];
  for (int32_t i = 0; i < n; ++i) a[i] = re[i] * c - im[i] * sn;
}

// B is the sum of edge value times edge curl, so c must hold the curls at the point where B is
// wanted.
void flux_density(int32_t n, const double* a, const MY_POINT* c, double B[3]) {
  B[0] = B[1] = B[2] = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    B[0] += a[i] * c[i].x;
    B[1] += a[i] * c[i].y;
    B[2] += a[i] * c[i].z;
  }
}

bool has_links(const _V_ELEMENT* e) { return e->edges != nullptr && e->type->edge_count > 0; }

}  // namespace

void prepare_ac_harmonics(int32_t samples) {
  // Releasing first leaves samples at 0 if the check below fails, so no half-prepared workspace
  // can pass for a ready one.
  release_ac_harmonics();
  QVX_CHECK(samples >= 2);
  harmonics.samples = samples;
  harmonics.cos_theta.resize(static_cast<size_t>(samples));
  harmonics.sin_theta.resize(static_cast<size_t>(samples));
  for (int32_t s = 0; s < samples; ++s) {
    // The 1/S and 2/S weights in non_linear_ac_element_matrix count all samples alike, which
    // presumes phases spread evenly over the period, for example 12 samples 30 degrees apart.
    const double theta = (post_initial_phase + s * post_phase_interval) * DEGREE;
    harmonics.cos_theta[s] = std::cos(theta);
    harmonics.sin_theta[s] = std::sin(theta);
  }
  harmonics.centre_B.assign(3 * static_cast<size_t>(samples), 0.0);
  harmonics.centre_H.assign(3 * static_cast<size_t>(samples), 0.0);
  harmonics.centre_T.assign(9 * static_cast<size_t>(samples), 0.0);
  harmonics.Ke.assign(NON_LINEAR_PACKED_BUFFER, 0.0);
  harmonics.fe.assign(2 * NON_LINEAR_EDGE_LIMIT, 0.0);
}

// Assigning a fresh object frees the arrays and sets samples back to 0; the routines need
// prepare_ac_harmonics again after this.
void release_ac_harmonics() { harmonics = _AC_HARMONICS{}; }

void non_linear_ac_element_matrix(double w, const _V_ELEMENT* e, double* Ke, double* fe,
                                  int32_t* size) {
  QVX_CHECK(harmonics.samples >= 2);
  const _MAGNETIC_PROPERTY* law = e->material.property->magnetic;
  const int32_t n = e->type->edge_count;
  const int32_t S = harmonics.samples;
  *size = n * (n + 1) / 2;
  // Both outputs are summed over the rule points, and the callers pass the same buffers for every
  // element, so the part in use must start from zero.
  for (int32_t k = 0; k < *size; ++k) Ke[k] = 0.0;
  for (int32_t k = 0; k < 2 * n; ++k) fe[k] = 0.0;

  double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES], a[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < n; ++i) {
    edge_unknown_value_complex(w, solution, e->edges[i], &re[i], &im[i]);
    // The sign turns the edge values into the element's own edge directions; subtract_vector
    // applies it again on the way back to the unknowns.
    const double sign = edge_sign(e->edge_directions, i);
    re[i] *= sign;
    im[i] *= sign;
  }
  MY_POINT c[MAX_ELEMENT_EDGES];
  const double* centre = e->type->center;
  // Here the law is called once per sample instead of once per sample and rule point: with 12
  // samples and 8 points, 12 calls instead of 96.
  if (mat_points == 0) {
    // The law at the centre, linearised towards every rule point.
    element_edge_curls_ws(e, centre[0], centre[1], centre[2], c);
    for (int32_t s = 0; s < S; ++s) {
      edge_values_at(n, re, im, s, a);
      double* B = &harmonics.centre_B[3 * s];
      flux_density(n, a, c, B);
      law->h_and_tensor(B, e, centre[0], centre[1], centre[2], &harmonics.centre_H[3 * s],
                        &harmonics.centre_T[9 * s]);
    }
  }
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double u = rule->coordinates[0][p], v = rule->coordinates[1][p],
                 q = rule->coordinates[2][p];
    // This overwrites c with the curls at the rule point, so the centre values had to be stored
    // before the loop.
    const double f = element_edge_curls_ws(e, u, v, q, c) * rule->weights[p];
    // Over one period at this point: H1 = (2/S) sum H(s) e^(-j theta_s),
    // the phasor of the fundamental of H; T0 = (1/S) sum T(s), the mean
    // of dH/dB, which is the stiffness the fundamental sees (the first
    // harmonic of dH/dB vanishes for every odd-symmetric curve).
    cplx H1[3] = {};
    double T0[9] = {};
    for (int32_t s = 0; s < S; ++s) {
      edge_values_at(n, re, im, s, a);
      double B[3], H[3], T[9];
      flux_density(n, a, c, B);
      if (mat_points != 0) {
        law->h_and_tensor(B, e, u, v, q, H, T);
      } else {
        const double* Bc = &harmonics.centre_B[3 * s];
        const double* Hc = &harmonics.centre_H[3 * s];
        const double* Tc = &harmonics.centre_T[9 * s];
        // First-order expansion of H about the centre value of the same sample; T is stored by
        // rows, so T[3r + i] is dH_r/dB_i.
        for (int r = 0; r < 3; ++r)
          H[r] = Hc[r] + Tc[3 * r] * (B[0] - Bc[0]) + Tc[3 * r + 1] * (B[1] - Bc[1]) +
                 Tc[3 * r + 2] * (B[2] - Bc[2]);
        for (int k = 0; k < 9; ++k) T[k] = Tc[k];
      }
      const cplx turn(harmonics.cos_theta[s], -harmonics.sin_theta[s]);
      for (int r = 0; r < 3; ++r) H1[r] += H[r] * turn;
      for (int k = 0; k < 9; ++k) T0[k] += T[k];
    }
    // With H = A cos(theta) at 0, 90, 180 and 270 degrees the sum is 2A, and the factor 2/4 gives
    // back the amplitude A.
    for (int r = 0; r < 3; ++r) H1[r] *= 2.0 / S;
    for (int k = 0; k < 9; ++k) T0[k] /= S;
    const double H1re[3] = {H1[0].real(), H1[1].real(), H1[2].real()};
    const double H1im[3] = {H1[0].imag(), H1[1].imag(), H1[2].imag()};
    double* row = Ke;
    // The increment runs after ++j, so row j starts at j(j+1)/2: offsets 0, 1, 3, 6.
    for (int32_t j = 0; j < n; ++j, row += j) {
      const double tc[3] = {T0[0] * c[j].x + T0[1] * c[j].y + T0[2] * c[j].z,
                            T0[3] * c[j].x + T0[4] * c[j].y + T0[5] * c[j].z,
                            T0[6] * c[j].x + T0[7] * c[j].y + T0[8] * c[j].z};
      // Only k <= j is stored, so one value stands for both (j,k) and (k,j), which holds for a
      // symmetric T0.
      for (int32_t k = 0; k <= j; ++k) row[k] += f * dot3(tc, c[k]);
      fe[2 * j] += f * dot3(H1re, c[j]);
      fe[2 * j + 1] += f * dot3(H1im, c[j]);
    }
  }
}

namespace {

bool code_a_edge(int32_t, bool, int32_t code) { return code == A_EDGE; }

// target[2(u - 1)], target[2(u - 1) + 1] -= the element vector over the
// A_EDGE links.
void subtract_vector(const _V_ELEMENT* e, const double* fe, double* target) {
  const int32_t n = e->type->edge_count;
  for (int32_t i = 0; i < n; ++i) {
    const _UNKNOWN_LIST* list = e->edges[i]->unknowns;
    // An edge without a list of unknowns receives nothing.
    if (!list_present(list)) continue;
    const double s = edge_sign(e->edge_directions, i) * region_factor;
    // An edge value may depend on several unknowns; each takes the edge's term times its own
    // coefficient.
    for (uint32_t k = 0; k < list->count; ++k) {
      const _UNKNOWN_LINK& link = list->links[k];
      if (link.code != A_EDGE) continue;
      // Unknowns count from 1 and values are complex pairs: unknown 3 gives u = 2 and the slots 4
      // and 5.
      const size_t u = static_cast<size_t>(link.unknown - 1);
      target[2 * u] -= fe[2 * i] * s * link.coefficient;
      target[2 * u + 1] -= fe[2 * i + 1] * s * link.coefficient;
    }
  }
}

}  // namespace

void assemble_non_linear_ac_matrix(double w, _SPARSE_MATRIX* matrix, double* rhs) {
  const int32_t* row_start = matrix->profile->row_start;
  const int32_t* columns = matrix->profile->columns;
  for (int32_t k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT* e = &v_elements[k];
    if (!element_is_non_linear(e) || !has_links(e)) continue;
    int32_t size = 0;
    non_linear_ac_element_matrix(w, e, harmonics.Ke.data(), harmonics.fe.data(), &size);
    // Vector and Jacobian come from the same call, so both belong to the same iterate.
    subtract_vector(e, harmonics.fe.data(), rhs);
    const int32_t n = e->type->edge_count;
    const _UNKNOWN_LIST* lists[MAX_ELEMENT_EDGES];
    for (int32_t i = 0; i < n; ++i) lists[i] = e->edges[i]->unknowns;
    const _ELEMENT_DOFS dofs{lists, nullptr, e->edge_directions, n, 0};
    walk_element_matrix(
        harmonics.Ke.data(), dofs, false, code_a_edge, code_a_edge,
        [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
          const int32_t p = locate_matrix_entry(a.unknown, b.unknown, row_start, columns);
          // Only the even slot, the real part, is touched because the Jacobian is real; entry p =
          // 5 goes to slot 10.
          matrix->values[2 * static_cast<size_t>(p)] += x * d * region_factor;
          // The element matrix is symmetric, so the upper side takes the same increment as the
          // lower.
          if (matrix->asymmetric)
            matrix->upper_values[2 * static_cast<size_t>(p)] += x * d * region_factor;
        });
  }
}

// Runs the same element loop and subtraction as assemble_non_linear_ac_matrix, so residual and
// right-hand side agree in sign and scaling; the matrix is left alone.
void non_linear_ac_residual(double w, double*, double* residual) {
  for (int32_t k = 0; k < no_v_elements; ++k) {
    const _V_ELEMENT* e = &v_elements[k];
    if (!element_is_non_linear(e) || !has_links(e)) continue;
    int32_t size = 0;
    non_linear_ac_element_matrix(w, e, harmonics.Ke.data(), harmonics.fe.data(), &size);
    subtract_vector(e, harmonics.fe.data(), residual);
  }
}
