// The B-H curve table and the evaluations of a curve.
#include "property/bh_curve.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "property/bh_curve_2d.h"
#include "property/curve_services.h"
#include "source/magnet/magnet_bh_curve.h"
#include "source/magnet/magnetization_curve.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/tdep_magnet_curves.h"
#include "property/temperature_depend/temperature_dependent_nonlinear.h"
#include "property/temperature_depend/temperature_file.h"

// Count and pointer describe one table and must change together, because the search and the
// release loop index the records up to this count.
int32_t bh_curve_count = 0;
_BH_CURVE* bh_curves = nullptr;

void create_bh_curve_table(int32_t count) {
  free_bh_curve_table();
  QVX_CHECK(count >= 0);
  bh_curves = QVX_CALLOC(_BH_CURVE, static_cast<size_t>(count));
  bh_curve_count = count;
}

// Growing by reallocation can move the whole table, so a record pointer obtained earlier, here or
// from find_bh_curve, must not be used after another append.
_BH_CURVE* append_bh_curve_record() {
  const size_t n = static_cast<size_t>(bh_curve_count) + 1;
  bh_curves = static_cast<_BH_CURVE*>(
      checked_realloc(bh_curves, n * sizeof(_BH_CURVE), __FILE__, __LINE__));
  // Reallocation leaves the added bytes undefined. Clearing them gives null array pointers, so a
  // release before the record is filled does not free garbage.
  bh_curves[n - 1] = _BH_CURVE{};
  bh_curve_count = static_cast<int32_t>(n);
  return &bh_curves[n - 1];
}

void free_bh_curve_table() {
  for (int32_t i = 0; i < bh_curve_count && bh_curves != nullptr; ++i) {
    _BH_CURVE* c = &bh_curves[i];
    free_and_null(&c->h);
    free_and_null(&c->b);
    free_and_null(&c->coenergy);
    free_and_null(&c->surface_impedance_table);
  }
  free_and_null(&bh_curves);
  bh_curve_count = 0;
}

// Clears the curve tables of all kinds together, each through its own release function, and closes
// the temperature file as the last step.
void free_curve_tables() {
  free_bh_curve_table();
  free_bh_curve_2d_table();
  free_magnet_bh_curves();
  free_magnetization_curves();
  free_tdep_bh_curves();
  free_tdep_magnet_curves();
  free_sigma_curves();
  free_temperature_tables();
  close_temperature_file();
}

_BH_CURVE* find_bh_curve(int32_t id) {
  for (int32_t i = 0; i < bh_curve_count; ++i) {
    if (bh_curves[i].id == id) return &bh_curves[i];
  }
  // No return value follows, so the function relies on this call throwing.
  fail_invalid_argument("BH_Curve ID " + std::to_string(id) + " is not found.");
}

// Rising values alone are not enough: dh = 1e200 with db = 1e-200 makes dh / db overflow to
// infinity and db / dh underflow to 0. A NaN fails the comparisons as well.
bool bh_segment_is_sound(double h0, double b0, double h1, double b1) {
  const double dh = h1 - h0, db = b1 - b0;
  // Both slopes must be positive numbers the evaluations can divide by.
  return dh > 0.0 && db > 0.0 && std::isfinite(dh / db) && std::isfinite(db / dh) &&
         db / dh > 0.0 && dh / db > 0.0;
}

// On a fault inside the table, point keeps the 1-based number of the offending point; it is 0 for
// a sound table or one with too few points. Success is an empty text, not a null pointer.
const char* bh_table_fault(int32_t n, const double* h, const double* b, int32_t* point) {
  *point = 0;
  if (n < 2) return "a curve needs at least two points";
  for (int32_t k = 0; k < n; ++k) {
    *point = k + 1;
    if (!std::isfinite(h[k]) || !std::isfinite(b[k])) return "H and B must be finite numbers";
    if (k == 0) {
      // The evaluations rely on the origin: first_chord equals the slope of the first segment, and
      // mirroring H for negative B leaves no jump at 0, only because the table starts at (0, 0).
      if (h[0] != 0.0 || b[0] != 0.0) return "the first point must be the origin (0, 0)";
      continue;
    }
    // Equal or falling neighbours make a segment slope divide by zero or
    // turn negative, which shows up much later as a residual that is no
    // number.
    if (!(h[k] > h[k - 1])) return "H does not rise above the point before";
    if (!(b[k] > b[k - 1])) return "B does not rise above the point before";
    if (!bh_segment_is_sound(h[k - 1], b[k - 1], h[k], b[k]))
      return "the segment to this point is too steep or too flat to evaluate";
  }
  *point = 0;
  return "";
}

// Needs h, b and a coenergy array of count values in place. The trapezoid is exact because B is
// linear in H on a segment. For points (H, B) = (0, 0), (100, 1), (300, 1.5) it gives 0, 50 and 50
// + 200 x 2.5 / 2 = 300.
void bh_curve_coenergy_table(_BH_CURVE* curve) {
  const double* h = curve->h;
  const double* b = curve->b;
  double* w = curve->coenergy;
  for (int32_t i = 0; i < curve->count; ++i) {
    if (b[i] == 0.0 || i == 0) {
      w[i] = 0.0;
    } else {
      w[i] = w[i - 1] + (h[i] - h[i - 1]) * (b[i] + b[i - 1]) / 2.0;
    }
  }
}

double* allocate_surface_impedance_table(_BH_CURVE* curve) {
  // An existing table is returned with its contents and size untouched, so count must be final
  // before the first call.
  if (curve->surface_impedance_table == nullptr) {
    curve->surface_impedance_table =
        double_calloc(static_cast<size_t>(curve->count), __FILE__, __LINE__);
  }
  return curve->surface_impedance_table;
}

int32_t find_table_interval(int32_t n, const double* v, double x) {
  if (n < 3 || x >= v[n - 1]) return n - 1;
  int32_t lo = 0;
  int32_t hi = n - 1;
  // Throughout the loop v[hi] > x, and v[lo] <= x unless lo is still 0, which is why x below v[0]
  // ends at 1. For v = {0, 1, 1.5, 1.8} and x = 1, lo moves to 1 and hi to 2, so the result is 2,
  // the segment above the point.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (v[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

namespace {

// The values of the segment that holds the magnitude x on the B column.
struct SegmentValues {
  double h;       // H(x), on the unclamped segment line
  double slope;   // s = dH/dB of the segment, unclamped
  double nu_d;    // s clamped into (0, 1/mu0]
  int32_t index;  // segment i
};

// A slope of zero or less becomes the vacuum value rather than 0, so the result is positive and
// can serve as a reluctivity.
double clamp_differential(double s) {
  return (s > BH_VACUUM_RELUCTIVITY || s <= 0.0) ? BH_VACUUM_RELUCTIVITY : s;
}

// Expects a magnitude x >= 0. With points (H, B) = (0, 0), (100, 1), (300, 1.5), x = 1.2 falls in
// segment 2: slope 200 / 0.5 = 400 and H = 0.2 x 400 + 100 = 180. Beyond the table the same line
// continues, so x = 2 gives 500.
SegmentValues segment_at(const _BH_CURVE* c, double x) {
  const int32_t i = find_table_interval(c->count, c->b, x);
  SegmentValues v;
  v.index = i;
  v.slope = (c->h[i] - c->h[i - 1]) / (c->b[i] - c->b[i - 1]);
  // H(x) = (x - b[i-1]) s + h[i-1]
  v.h = (x - c->b[i - 1]) * v.slope + c->h[i - 1];
  v.nu_d = clamp_differential(v.slope);
  return v;
}

// W(x) = coenergy[i-1] + (H(x) - h[i-1]) (x + b[i-1]) / 2
double coenergy_at(const _BH_CURVE* c, const SegmentValues& v, double x) {
  // Adds the partial trapezoid to the stored sum, so bh_curve_coenergy_table must have run. For
  // the points above and x = 1.2, W = 50 + 80 x 2.2 / 2 = 138.
  const int32_t i = v.index;
  return c->coenergy[i - 1] + (v.h - c->h[i - 1]) * (x + c->b[i - 1]) / 2.0;
}

// Stands in for H / B at B = 0, where the ratio is 0 / 0. It is the exact limit, since H / B is
// constant on a first segment that starts at the origin.
double first_chord(const _BH_CURVE* c) { return c->h[1] / c->b[1]; }

// T = nu I + (nu_d - nu) v v^T / |v|^2 for a vector v of length beta > 0.
void isotropic_tensor(double nu, double nu_d, const double comp[3], double beta, double t[9]) {
  // Along v the tensor yields nu_d, across it nu: v = (beta, 0, 0) gives t[0] = nu_d and t[4] =
  // t[8] = nu. A zero beta would divide by zero, so callers handle that case first.
  const double f = (nu_d - nu) / (beta * beta);
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      t[3 * j + k] = f * comp[j] * comp[k] + (j == k ? nu : 0.0);
    }
  }
}

void diagonal_tensor(double nu, double t[9]) {
  for (int j = 0; j < 9; ++j) t[j] = 0.0;
  t[0] = t[4] = t[8] = nu;
}

double magnitude(const double p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

void scale(const double p[3], double f, double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = f * p[j];
}

void set_zero(double v[3]) { v[0] = v[1] = v[2] = 0.0; }

}  // namespace

void bh_curve_scalar_h(const _BH_CURVE* curve, double b, double* h, double* dh_db) {
  // The table covers only B >= 0; H gets its sign back afterwards, while the slope is the same for
  // both signs.
  const double x = std::fabs(b);
  const SegmentValues v = segment_at(curve, x);
  *h = b < 0.0 ? -v.h : v.h;
  *dh_db = v.nu_d;
}

void bh_curve_scalar_reluctivity(const _BH_CURVE* curve, double b, double* h, double* nu) {
  if (b == 0.0) {
    *nu = first_chord(curve);
    *h = 0.0;
    return;
  }
  // The ratio uses the magnitude, and multiplying it by the signed b then gives H the right sign
  // without a branch.
  const double x = std::fabs(b);
  *nu = segment_at(curve, x).h / x;
  *h = *nu * b;
}

void bh_curve_scalar_h_and_coenergy(const _BH_CURVE* curve, double b, double* h, double* w) {
  const double x = std::fabs(b);
  const SegmentValues v = segment_at(curve, x);
  *h = b < 0.0 ? -v.h : v.h;
  *w = coenergy_at(curve, v, x);
}

// The arrays h and b must not overlap, because b is read again for the tensor after h has been
// written.
void bh_curve_h_and_tensor(const _BH_CURVE* curve, const double b[3], double h[3],
                           double tensor[9]) {
  const double beta = magnitude(b);
  const SegmentValues v = segment_at(curve, beta);
  // A zero vector has no direction to separate nu from nu_d, so the first segment's clamped slope
  // applies equally to all axes.
  if (beta == 0.0) {
    set_zero(h);
    diagonal_tensor(v.nu_d, tensor);
    return;
  }
  const double nu = v.h / beta;
  scale(b, nu, h);
  isotropic_tensor(nu, v.nu_d, b, beta, tensor);
}

void bh_curve_h_and_reluctivity(const _BH_CURVE* curve, const double b[3], double h[3],
                                double nu[3]) {
  const double beta = magnitude(b);
  double chord = 0.0;
  if (beta == 0.0) {
    chord = first_chord(curve);
    set_zero(h);
  } else {
    chord = segment_at(curve, beta).h / beta;
    scale(b, chord, h);
  }
  nu[0] = nu[1] = nu[2] = chord;
}

void bh_curve_h_and_differential_reluctivity(const _BH_CURVE* curve, const double b[3], double h[3],
                                             double nu_d[3]) {
  const double beta = magnitude(b);
  const SegmentValues v = segment_at(curve, beta);
  // Only the scaling divides by beta; nu_d comes from the segment slope and already holds at zero
  // field, so no chord is needed here.
  if (beta == 0.0) {
    set_zero(h);
  } else {
    scale(b, v.h / beta, h);
  }
  nu_d[0] = nu_d[1] = nu_d[2] = v.nu_d;
}

void bh_curve_h_and_coenergy(const _BH_CURVE* curve, const double b[3], double h[3], double* w) {
  const double beta = magnitude(b);
  const SegmentValues v = segment_at(curve, beta);
  if (beta == 0.0) {
    set_zero(h);
  } else {
    scale(b, v.h / beta, h);
  }
  *w = coenergy_at(curve, v, beta);
}

// Runs the table backwards by searching the H column. With the points (0, 0), (100, 1), (300, 1.5)
// as (H, B), |H| = 180 gives s = 0.0025 and beta = 80 x 0.0025 + 1 = 1.2, the inverse of
// segment_at.
void bh_curve_b_and_reluctivity_tensor(const _BH_CURVE* curve, const double h[3], double b[3],
                                       double tensor[9]) {
  const double eta = magnitude(h);
  const int32_t i = find_table_interval(curve->count, curve->h, eta);
  // s' = dB/dH of the segment; its reciprocal is dH/dB.
  const double s = (curve->b[i] - curve->b[i - 1]) / (curve->h[i] - curve->h[i - 1]);
  const double nu_d = 1.0 / s;
  if (eta == 0.0) {
    set_zero(b);
    diagonal_tensor(nu_d, tensor);
    return;
  }
  // For eta > 0 beta is positive too, as B rises from the origin, so the division eta / beta below
  // is defined.
  const double beta = (eta - curve->h[i - 1]) * s + curve->b[i - 1];
  scale(h, beta / eta, b);
  isotropic_tensor(eta / beta, nu_d, b, beta, tensor);
}

void bh_curve_reluctivity_of_b2(double q, const _BH_CURVE* curve, double* nu, double* dnu_dq) {
  const double beta = std::sqrt(q);
  const SegmentValues v = segment_at(curve, beta);
  // On the first segment nu is constant, so its derivative is 0; this branch also keeps q = 0 away
  // from the divisions. Further up, (H, B) points (100, 1), (300, 1.5) and q = 1.44 give nu = 180
  // / 1.2 = 150 and dnu/dq = 250 / 2.88, so nu + 2 q dnu/dq returns the slope 400.
  if (v.index == 1) {
    *nu = first_chord(curve);
    *dnu_dq = 0.0;
  } else {
    *nu = v.h / beta;
    // nu = H/beta, dnu/dq = (s - nu) / (2 q)
    *dnu_dq = (v.slope - *nu) / (2.0 * q);
  }
  if (*nu > BH_VACUUM_RELUCTIVITY) {
    *nu = BH_VACUUM_RELUCTIVITY;
    *dnu_dq = 0.0;
  }
  // At this floor nu + 2 q dnu/dq is exactly 0. The limit on q avoids dividing by a tiny number,
  // and a capped nu is unaffected because its derivative is already 0.
  if (q > 1e-8 && *dnu_dq < -*nu / (2.0 * q)) *dnu_dq = -*nu / (2.0 * q);
}

// Needs q >= 0 for the square root. Nothing is divided by beta, so q = 0 needs no branch and gives
// H = 0 and W = 0.
void bh_curve_h_and_coenergy_of_b2(double q, const _BH_CURVE* curve, double* h, double* w) {
  const double beta = std::sqrt(q);
  const SegmentValues v = segment_at(curve, beta);
  *h = v.h;
  *w = coenergy_at(curve, v, beta);
}
