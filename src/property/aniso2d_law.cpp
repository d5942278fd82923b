// Evaluation of the two-dimensional vector material law: bilinear
// interpolation of the vector curve in |B| and direction, the in-plane
// field and its Jacobian, the normal axis, and the turn to global axes.
#include "property/aniso2d_law.h"

#include <cmath>

#include "io/potential_gauge.h"

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI = 3.141592653589793;
// Below this in-plane |B| (T) the tensor keeps only its diagonal magnitudes.
constexpr double WEAK_FIELD_B = 0.05;

// The in-plane state of one evaluation, in the material's local axes.
struct InPlane {
  bool zero;                // B_x = B_y = 0
  double c, s;              // cos and sin of the unfolded direction of B
  double b;                 // |B_xy|
  double r[BH_2D_RESULTS];  // Hr, Ht and derivatives after sign restoration
  double hx, hy;
};

InPlane in_plane(const _BH_CURVE_2D* curve, double bx, double by) {
  InPlane v{};
  if (bx == 0.0 && by == 0.0) {
    v.zero = true;
    return v;
  }
  const double theta = std::atan2(by, bx);
  v.c = std::cos(theta);
  v.s = std::sin(theta);
  v.b = std::sqrt(bx * bx + by * by);
  // The sheet is symmetric about both axes: fold the direction into the
  // first quadrant, then restore the signs of the odd quantities.
  double folded = std::fabs(theta);
  if (folded > HALF_PI) folded = PI - folded;
  bh_curve_2d_interpolate(curve, v.b, folded, v.r);
  for (int32_t flips = (bx < 0.0) + (by < 0.0); flips > 0; --flips) {
    v.r[BH_2D_HT] = -v.r[BH_2D_HT];
    v.r[BH_2D_HR_TH] = -v.r[BH_2D_HR_TH];
    v.r[BH_2D_HT_B] = -v.r[BH_2D_HT_B];
  }
  // H_x = Hr c - Ht s, H_y = Hr s + Ht c
  v.hx = v.r[BH_2D_HR] * v.c - v.r[BH_2D_HT] * v.s;
  v.hy = v.r[BH_2D_HR] * v.s + v.r[BH_2D_HT] * v.c;
  return v;
}

const _COORDINATE_SYSTEM* frame_of(const _ANISO2D_PARAMETERS* p) {
  return p->coordinate != nullptr ? p->coordinate : &global_coordinate;
}

// H_z and its differential reluctivity along the sheet normal.
void normal_axis(const _ANISO2D_PARAMETERS* p, double bz, double* hz, double* nu_z) {
  if (p->curve_z.curve != nullptr) {
    bh_curve_scalar_h(p->curve_z.curve, bz, hz, nu_z);
  } else {
    *nu_z = 1.0 / p->mu_z;
    *hz = bz * *nu_z;
  }
}

}  // namespace

void bh_curve_2d_interpolate(const _BH_CURVE_2D* curve, double b, double theta,
                             double result[BH_2D_RESULTS]) {
  const int32_t n_theta = curve->NO_ANGLE_DATA;
  const double step = curve->angle_step;
  int32_t k = n_theta - 2;
  if (theta < HALF_PI) {
    const int32_t whole = static_cast<int32_t>(theta / step);
    if (whole < k) k = whole;
  }
  const double t = (theta - k * step) / step;
  const double* bv = curve->b_values;
  const int32_t i = find_table_interval(curve->NO_B_DATA, bv, b);
  const double db = bv[i] - bv[i - 1];
  const double u = (b - bv[i - 1]) / db;
  double* const* tables[2] = {curve->hr_table, curve->ht_table};
  for (int32_t m = 0; m < 2; ++m) {
    const double a00 = tables[m][k][i - 1], a01 = tables[m][k][i];
    const double a10 = tables[m][k + 1][i - 1], a11 = tables[m][k + 1][i];
    // Bilinear in (u, t); derivatives by |B| and by the direction.
    result[m] = (1 - t) * ((1 - u) * a00 + u * a01) + t * ((1 - u) * a10 + u * a11);
    result[2 + 2 * m] = ((1 - t) * (a01 - a00) + t * (a11 - a10)) / db;
    result[3 + 2 * m] = ((1 - u) * (a10 - a00) + u * (a11 - a01)) / step;
  }
}

void aniso2d_h_and_tensor_at(const _ANISO2D_PARAMETERS* p, const double b[3], const double* point,
                             double h[3], double tensor[9]) {
  const _COORDINATE_SYSTEM* frame = frame_of(p);
  double bl[3];
  vector_to_local(frame, b, bl, point);
  const InPlane v = in_plane(p->curve_2d, bl[0], bl[1]);
  double t[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double hl[3] = {v.hx, v.hy, 0.0};
  if (v.zero) {
    t[0] = p->curve_2d->nu_rolling_zero;
    t[4] = p->curve_2d->nu_transverse_zero;
  } else {
    const double c = v.c, s = v.s, cs = v.c * v.s, c2 = c * c, s2 = s * s;
    const double hr = v.r[BH_2D_HR], ht = v.r[BH_2D_HT];
    const double hr_b = v.r[BH_2D_HR_B], ht_b = v.r[BH_2D_HT_B];
    const double hr_t = v.r[BH_2D_HR_TH], ht_t = v.r[BH_2D_HT_TH];
    // Chain rule of (H_x, H_y)(|B|, theta) by (B_x, B_y), with
    // d|B|/dB = (c, s) and dtheta/dB = (-s, c) / |B|.
    t[0] = c2 * hr_b - cs * ht_b + (s2 * hr + cs * ht - cs * hr_t + s2 * ht_t) / v.b;
    t[1] = cs * hr_b - s2 * ht_b + (c2 * hr_t - cs * ht_t - cs * hr - c2 * ht) / v.b;
    t[3] = cs * hr_b + c2 * ht_b + (s2 * ht - s2 * hr_t - cs * ht_t - cs * hr) / v.b;
    t[4] = s2 * hr_b + cs * ht_b + (c2 * hr - cs * ht + cs * hr_t + c2 * ht_t) / v.b;
    if (v.b < WEAK_FIELD_B) {
      t[1] = t[3] = 0.0;
      t[0] = std::fabs(t[0]);
      t[4] = std::fabs(t[4]);
    }
  }
  if (matrix_asymmetric == 0) t[1] = t[3] = 0.5 * (t[1] + t[3]);
  normal_axis(p, bl[2], &hl[2], &t[8]);
  vector_to_global(frame, hl, h, point);
  tensor_to_global(frame, t, tensor, point);
}

void aniso2d_h_and_reluctivity_at(const _ANISO2D_PARAMETERS* p, const double b[3],
                                  const double* point, double h[3], double nu[3]) {
  const _COORDINATE_SYSTEM* frame = frame_of(p);
  double bl[3];
  vector_to_local(frame, b, bl, point);
  const InPlane v = in_plane(p->curve_2d, bl[0], bl[1]);
  double hl[3] = {v.hx, v.hy, 0.0};
  double local[3] = {0, 0, 0};
  if (v.zero) {
    local[0] = p->curve_2d->nu_rolling_zero;
    local[1] = p->curve_2d->nu_transverse_zero;
  } else {
    // An axis without a B component has no ratio of its own (0/0, common
    // on symmetry planes): it takes the chord of the in-plane magnitudes.
    const double chord = std::sqrt(v.hx * v.hx + v.hy * v.hy) / v.b;
    local[0] = bl[0] != 0.0 ? v.hx / bl[0] : chord;
    local[1] = bl[1] != 0.0 ? v.hy / bl[1] : chord;
  }
  normal_axis(p, bl[2], &hl[2], &local[2]);
  vector_to_global(frame, hl, h, point);
  // Reluctivities are a tensor, not a vector: the diagonal of
  // R^T diag(nu) R, positive whatever the frame.
  rotated_reluctivity_diagonal(frame, local, point, nu);
}

void aniso2d_h_and_coenergy_at(const _ANISO2D_PARAMETERS* p, const double b[3], const double* point,
                               double h[3], double* coenergy) {
  const _COORDINATE_SYSTEM* frame = frame_of(p);
  double bl[3];
  vector_to_local(frame, b, bl, point);
  const InPlane v = in_plane(p->curve_2d, bl[0], bl[1]);
  double hl[3] = {v.hx, v.hy, 0.0};
  if (p->curve_z.curve != nullptr) {
    double w = 0.0;
    bh_curve_scalar_h_and_coenergy(p->curve_z.curve, bl[2], &hl[2], &w);
  } else {
    hl[2] = bl[2] / p->mu_z;
  }
  vector_to_global(frame, hl, h, point);
  *coenergy = 0.0;
}

namespace {

// The payload of the element's law and, for a cylindrical system, the
// global point of (u, v, w) it needs (null otherwise).
const _ANISO2D_PARAMETERS* law_at(const _V_ELEMENT* element, double u, double v, double w,
                                  double p[3], const double** point) {
  const auto* law = static_cast<const _ANISO2D_PARAMETERS*>(magnetic_payload(element));
  *point = nullptr;
  if (law->coordinate != nullptr && law->coordinate->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, p);
    *point = p;
  }
  return law;
}

}  // namespace

void aniso2d_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                          double w, double H[3], double* tensor) {
  double p[3];
  const double* point;
  const _ANISO2D_PARAMETERS* law = law_at(element, u, v, w, p, &point);
  aniso2d_h_and_tensor_at(law, B, point, H, tensor);
}

void aniso2d_h_and_reluctivity(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* nu) {
  double p[3];
  const double* point;
  const _ANISO2D_PARAMETERS* law = law_at(element, u, v, w, p, &point);
  aniso2d_h_and_reluctivity_at(law, B, point, H, nu);
}

void aniso2d_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                            double w, double H[3], double* coenergy) {
  double p[3];
  const double* point;
  const _ANISO2D_PARAMETERS* law = law_at(element, u, v, w, p, &point);
  aniso2d_h_and_coenergy_at(law, B, point, H, coenergy);
}
