// Admittance factors, impedance models and tables of the surface impedance.
#include "boundary/surface_impedance.h"

#include <cmath>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/potential_gauge.h"
#include "matrix/element_walk.h"
#include "mesh/mesh_records.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/bh_curve.h"
#include "property/curve_services.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

namespace {

// Turns a surface material into the complex factor F = j omega / Z, real part in F[0] and
// imaginary part in F[1], and uses it to get the surface current from the potentials. Linear
// materials have a closed formula. Nonlinear ones need a table over the BH curve, built for one
// omega, from which the peak field on an element gives B and H, then Z, then F. The tables must
// therefore be rebuilt by update_nonlinear_impedances before factors are asked for at another
// omega.
constexpr double PI = 3.14159265358979323846;
constexpr double SATURATED_C1 = 16.0 / (3.0 * PI);
constexpr double SATURATED_C2 = 1.786;
constexpr double SATURATED_G2 = 4.0 / (3.0 * PI);

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// This is j omega / Z for Z = (1 + j) / (sigma * delta) with skin depth delta = sqrt(2 / (omega *
// sigma * mu)), which makes both parts equal. For sigma 8, omega 4 and mu 1 each is sqrt(32 / 2) =
// 4. A sigma or mu that is not positive gives 0.
void linear_impedance_factor(double sigma, double mu, double omega, double F[2]) {
  const double f = mu > 0.0 && sigma > 0.0 ? std::sqrt(sigma * omega / (2.0 * mu)) : 0.0;
  F[0] = F[1] = f;
}

void nonlinear_impedance_model(double omega, const _NONLINEAR_IMPEDANCE* p, double B, double H,
                               double Z[2]) {
  Z[0] = Z[1] = 0.0;
  const double sigma = p->sigma;
  const double z_lin = 1.0 / (sigma * std::sqrt(2.0 / (omega * sigma * p->mu)));
  // The same expression as z_lin with agarwal * B / H in place of mu, so B and H must not be 0;
  // the callers start at the second point of the curve.
  const double z_nl = 1.0 / (sigma * std::sqrt(2.0 * H / (omega * sigma * p->agarwal * B)));
  // K = 0 keeps the linear impedance whatever HK; K > 0 with HK = 0 is the
  // saturated model alone.
  double r = 1.0;
  // r is the weight of the linear part: 1 at H = 0 and falling as H grows. With k = 1 and hk = 1,
  // H = 3 gives 0.25, that is a quarter linear and three quarters saturated.
  if (p->k != 0.0) r = p->hk > 0.0 ? 1.0 / (p->k * H / p->hk + 1.0) : 0.0;
  switch (p->imp_type) {
    case 1:
      Z[0] = SATURATED_C1 * z_nl;
      Z[1] = 0.5 * Z[0];
      break;
    case 2:
      Z[0] = SATURATED_C2 * z_nl;
      Z[1] = SATURATED_G2 * Z[0];
      break;
    case 3:
      Z[0] = (1.0 - r) * SATURATED_C1 * z_nl + r * z_lin;
      Z[1] = (1.0 - r) * 0.5 * SATURATED_C1 * z_nl + r * z_lin;
      break;
    case 4:
      Z[0] = (1.0 - r) * SATURATED_C2 * z_nl + r * z_lin;
      Z[1] = (1.0 - r) * SATURATED_G2 * SATURATED_C2 * z_nl + r * z_lin;
      break;
    default:
      break;
  }
}

// Largest length the vector reaches over one period. Perpendicular parts of length 3 and 4 trace
// an ellipse and give 4; parallel ones swing on a line and give 5.
double complex_vector_peak(const double re[3], const double im[3]) {
  const double h = dot(re, re), l = dot(im, im), g = dot(re, im);
  return std::sqrt(0.5 * (h + l + std::sqrt(4.0 * g * g + (h - l) * (h - l))));
}

void build_nonlinear_impedance_table(double omega, _NONLINEAR_IMPEDANCE* p) {
  _BH_CURVE* curve = find_bh_curve(p->curve.id);
  const int32_t n = curve->count;
  if (n <= 0) return;
  double* a = allocate_surface_impedance_table(curve);
  // The origin is set directly because the model would divide 0 by 0 there.
  a[0] = 0.0;
  for (int32_t i = 1; i < n; ++i) {
    double Z[2];
    nonlinear_impedance_model(omega, p, curve->b[i], curve->h[i], Z);
    // Peak potential at this curve point: the electric field |Z| * H divided by omega.
    a[i] = std::hypot(Z[0], Z[1]) * curve->h[i] / omega;
  }
  p->table_flag = 1;
}

void update_nonlinear_impedances(double omega) {
  for (int32_t i = 0; i < no_smat_ids; ++i)
    if (smat_properties[i].type == SMAT_NONLINEAR_IMPEDANCE)
      build_nonlinear_impedance_table(omega,
                                      static_cast<_NONLINEAR_IMPEDANCE*>(smat_properties[i].data));
}

void nonlinear_impedance_factor(double omega, const _NONLINEAR_IMPEDANCE* p, double a_peak,
                                double F[2]) {
  F[0] = F[1] = 0.0;
  const _BH_CURVE* curve = p->curve.curve;
  QVX_CHECK(curve != nullptr && curve->count >= 2 && curve->surface_impedance_table != nullptr);
  const double* a = curve->surface_impedance_table;
  const int32_t m = find_table_interval(curve->count, a, a_peak);
  double B = curve->b[1], H = curve->h[1];
  // The first interval starts at the origin, where the model has no limit:
  // small fields work at the first point of the curve.
  if (m >= 2) {
    // Linear interpolation with the same t for B and H: for table values 2 and 4, a_peak = 3 gives
    // t = 0.5, the midpoint of both.
    const double t = (a_peak - a[m - 1]) / (a[m] - a[m - 1]);
    B = curve->b[m - 1] + t * (curve->b[m] - curve->b[m - 1]);
    H = curve->h[m - 1] + t * (curve->h[m] - curve->h[m - 1]);
  }
  double Z[2];
  nonlinear_impedance_model(omega, p, B, H, Z);
  const double z2 = Z[0] * Z[0] + Z[1] * Z[1];
  // An imp_type outside 1 to 4 leaves Z at 0, and F then stays 0 instead of dividing by it; the
  // negated test catches NaN as well.
  if (!(z2 > 0.0)) return;
  // For Z = 2 + j and omega = 10, z2 is 5 and F is 2 + 4j.
  F[0] = omega * Z[1] / z2;
  F[1] = omega * Z[0] / z2;
}

void surface_field_vectors(double omega, const double* x, const _S_ELEMENT* s, double u, double v,
                           double re[3], double im[3]) {
  s_element_shape_and_normal(s, u, v, 0);
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  re[0] = re[1] = re[2] = im[0] = im[1] = im[2] = 0.0;
  for (int32_t i = 0; i < s->type->edge_count; ++i) {
    double a_re = 0.0, a_im = 0.0;
    edge_unknown_value_complex(omega, x, s->edges[i], &a_re, &a_im);
    // Skips edges that add nothing to the sum.
    if (a_re == 0.0 && a_im == 0.0) continue;
    const double sign = edge_sign(&s->edge_directions, i);
    const MY_POINT& w = at.edge_vectors[i];
    re[0] += sign * a_re * w.x;
    re[1] += sign * a_re * w.y;
    re[2] += sign * a_re * w.z;
    im[0] += sign * a_im * w.x;
    im[1] += sign * a_im * w.y;
    im[2] += sign * a_im * w.z;
  }
}

// Returns false with F at 0 when the element has no impedance material, so that callers can leave
// it out.
bool surface_admittance_factor(double omega, const double* x, const _S_ELEMENT* s, double F[2]) {
  F[0] = F[1] = 0.0;
  const _SMAT_PROPERTY* m = s->material.property;
  if (m == nullptr) return false;
  if (m->type == SMAT_LINEAR_IMPEDANCE) {
    const auto* p = static_cast<const _LINEAR_IMPEDANCE*>(m->data);
    linear_impedance_factor(p->sigma, p->mu, omega, F);
    return true;
  }
  if (m->type != SMAT_NONLINEAR_IMPEDANCE) return false;
  double re[3], im[3];
  // The field is taken at the element's centre only, so one factor holds for the whole element
  // whatever u and v the caller works at.
  surface_field_vectors(omega, x, s, s->type->center[0], s->type->center[1], re, im);
  nonlinear_impedance_factor(omega, static_cast<const _NONLINEAR_IMPEDANCE*>(m->data),
                             complex_vector_peak(re, im), F);
  return true;
}

void surface_impedance_field(double omega, const double* x, const _S_ELEMENT* s, double u, double v,
                             double K[3]) {
  K[0] = K[1] = K[2] = 0.0;
  double F[2];
  // Must come before the shape call below: for a nonlinear material it evaluates the element at
  // its centre and overwrites the shared s_element_scratch.
  if (!surface_admittance_factor(omega, x, s, F)) return;
  const bool with_nodes = potential_without_phi == 0;
  s_element_shape_and_normal(s, u, v, with_nodes ? 1 : 0);
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  auto subtract = [&](double c, const MY_POINT& g) {
    K[0] -= c * g.x;
    K[1] -= c * g.y;
    K[2] -= c * g.z;
  };
  for (int32_t i = 0; i < s->type->edge_count; ++i) {
    double a_re = 0.0, a_im = 0.0;
    edge_unknown_value_complex(omega, x, s->edges[i], &a_re, &a_im);
    // Real part of F times the edge value: F = 2 + 4j and a = 3 + j give 6 - 4 = 2. K is thus the
    // real part of the current, with the minus sign applied in subtract.
    const double b = F[0] * a_re - F[1] * a_im;
    if (b != 0.0) subtract(edge_sign(&s->edge_directions, i) * b, at.edge_vectors[i]);
  }
  if (!with_nodes) return;
  for (int32_t k = 0; k < s->type->node_count; ++k) {
    double p_re = 0.0, p_im = 0.0;
    node_potential_complex(omega, x, s->nodes[k], &p_re, &p_im);
    const double c = F[0] * p_re - F[1] * p_im;
    if (c != 0.0) subtract(c, at.node_gradients[k]);
  }
}
