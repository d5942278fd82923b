// Tensor Gauss-Legendre and Patterson-adaptive integrators.
#include "fem/integrators.h"

#include <cmath>

#include "basic/failure.h"
#include "fem/gauss_tables.h"

static const GAUSS_LEGENDRE_ROW& row_of(int32_t n) {
  QVX_CHECK(n >= 1 && n <= GAUSS_LEGENDRE_MAX_POINTS);
  return gauss_legendre_table[n - 1];
}

void gauss_integral_rectangle(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                              int32_t nx, int32_t ny, double* acc, double* fout, double z) {
  const GAUSS_LEGENDRE_ROW& rx = row_of(nx);
  const GAUSS_LEGENDRE_ROW& ry = row_of(ny);
  const double hx = (hi->x - lo->x) / 2, hy = (hi->y - lo->y) / 2;
  const double cx = (hi->x + lo->x) / 2, cy = (hi->y + lo->y) / 2;
  for (int32_t k = 0; k < m; k++) acc[k] = 0.0;
  for (int32_t j = 0; j < ny; j++)
    for (int32_t i = 0; i < nx; i++) {
      const MY_POINT p = {cx + hx * rx.abscissae[i], cy + hy * ry.abscissae[j], z};
      f(&p, fout);
      const double w = rx.weights[i] * ry.weights[j];
      for (int32_t k = 0; k < m; k++) acc[k] += w * fout[k];
    }
  for (int32_t k = 0; k < m; k++) acc[k] *= hx * hy;
}

void gauss_integral_box(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                        int32_t nx, int32_t ny, int32_t nz, double* acc) {
  QVX_CHECK(m <= BOX_INTEGRAL_MAX_COMPONENTS);
  const GAUSS_LEGENDRE_ROW& rx = row_of(nx);
  const GAUSS_LEGENDRE_ROW& ry = row_of(ny);
  const GAUSS_LEGENDRE_ROW& rz = row_of(nz);
  const double hx = (hi->x - lo->x) / 2, hy = (hi->y - lo->y) / 2, hz = (hi->z - lo->z) / 2;
  const double cx = (hi->x + lo->x) / 2, cy = (hi->y + lo->y) / 2, cz = (hi->z + lo->z) / 2;
  double fout[BOX_INTEGRAL_MAX_COMPONENTS];
  for (int32_t k = 0; k < m; k++) acc[k] = 0.0;
  for (int32_t l = 0; l < nz; l++)
    for (int32_t j = 0; j < ny; j++)
      for (int32_t i = 0; i < nx; i++) {
        const MY_POINT p = {cx + hx * rx.abscissae[i], cy + hy * ry.abscissae[j],
                            cz + hz * rz.abscissae[l]};
        f(&p, fout);
        const double w = rx.weights[i] * ry.weights[j] * rz.weights[l];
        for (int32_t k = 0; k < m; k++) acc[k] += w * fout[k];
      }
  for (int32_t k = 0; k < m; k++) acc[k] *= hx * hy * hz;
}

// Patterson's scheme on the reference interval, shared by both adaptive
// integrators. sample(t, out) evaluates at the reference abscissa t in
// [-1, 1]; the work layout is scratch (m), R_prev (m), R (m), F0 (m), then the
// pair sums (up to 127 m). A level is accepted when |R - R_prev| <= tol |R| +
// floor, where floor is relative_floor times the largest |R| of the first
// level: the integrand's own scale, so that an integrand of size 1e-12 (coil
// kernels in SI units) is integrated as accurately as one of size 1. Returns
// the last level; R holds its sums.
template <class SAMPLE>
static int32_t patterson_levels(int32_t m, SAMPLE sample, double tol, double relative_floor,
                                int32_t max_levels, double* work, double** sums_out) {
  double* scratch = work;
  double* prev = work + m;
  double* R = work + 2 * m;
  double* F0 = work + 3 * m;
  double* pairs = work + 4 * m;
  sample(0.0, F0);
  for (int32_t i = 0; i < m; i++) {
    prev[i] = 2.0 * F0[i];  // the one-point rule
    R[i] = 0.0;
  }
  const double* p = patterson_table;
  int32_t stored = 0;  // pair sums stored so far
  double absolute = 0.0;
  int32_t k = 1;
  for (;; k++) {
    if (k >= 2) {
      for (int32_t i = 0; i < m; i++) {
        prev[i] = R[i];
        R[i] = 0.0;
      }
      for (int32_t j = 0; j < stored; j++, p++)
        for (int32_t i = 0; i < m; i++) R[i] += *p * pairs[j * m + i];
    }
    const int32_t new_pairs = 1 << (k - 1);
    for (int32_t j = 0; j < new_pairs; j++) {
      const double x = *p++, w = *p++;
      double* S = pairs + (stored + j) * m;
      sample(x, scratch);
      for (int32_t i = 0; i < m; i++) S[i] = scratch[i];
      sample(-x, scratch);
      for (int32_t i = 0; i < m; i++) {
        S[i] += scratch[i];
        R[i] += w * S[i];
      }
    }
    stored += new_pairs;
    const double w0 = *p++;
    for (int32_t i = 0; i < m; i++) R[i] += w0 * F0[i];
    if (k == 1) {
      double scale = 0.0;
      for (int32_t i = 0; i < m; i++) scale = std::fmax(scale, std::fabs(R[i]));
      absolute = relative_floor * scale;
    }
    bool converged = true;
    for (int32_t i = 0; i < m; i++) {
      if (std::fabs(R[i] - prev[i]) > tol * std::fabs(R[i]) + absolute) converged = false;
    }
    if (converged || k >= max_levels) break;
  }
  *sums_out = R;
  return k;
}

int32_t adaptive_patterson_integral(int32_t m, LINE_FUNCTION f, double a, double b, double tol,
                                    double* result, double* work, void* data) {
  const double c = (a + b) / 2, h = (b - a) / 2;
  double* R = nullptr;
  const int32_t level = patterson_levels(
      m, [&](double t, double* out) { f(c + h * t, out, data); }, tol, 1e-12, PATTERSON_MAX_LEVEL,
      work, &R);
  for (int32_t i = 0; i < m; i++) result[i] = h * R[i];
  return level;
}

int32_t adaptive_integral_2d(int32_t m, POINT_FUNCTION f, const MY_POINT* lo, const MY_POINT* hi,
                             double tol, int32_t max_levels, int32_t nx, int32_t ny,
                             double* result) {
  QVX_CHECK(m <= ADAPTIVE_2D_MAX_COMPONENTS);
  QVX_CHECK(max_levels <= PATTERSON_MAX_LEVEL);
  const double c = (lo->z + hi->z) / 2, h = (hi->z - lo->z) / 2;
  double slice_scratch[ADAPTIVE_2D_MAX_COMPONENTS];
  double work[4 * ADAPTIVE_2D_MAX_COMPONENTS + 127 * ADAPTIVE_2D_MAX_COMPONENTS];
  auto slice = [&](double t, double* out) {
    gauss_integral_rectangle(m, f, lo, hi, nx, ny, out, slice_scratch, c + h * t);
  };
  if (max_levels < 1) {
    slice(0.0, work);  // the centre slice only
    for (int32_t i = 0; i < m; i++) result[i] = 0.0;
    return 0;
  }
  double* R = nullptr;
  const int32_t level = patterson_levels(m, slice, tol, 0.0, max_levels, work, &R);
  for (int32_t i = 0; i < m; i++) result[i] = h * R[i];
  return level;
}
