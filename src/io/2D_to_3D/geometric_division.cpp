#include "io/2D_to_3D/geometric_division.h"

#include <cmath>

void geometric_division(double a, double b, int32_t n, double r, double* out) {
  out[0] = a;
  if (n < 1) return;
  const double q = r == 0.0 ? 1.0 : r < 0.0 ? 1.0 / std::fabs(r) : r;
  double sum = 0.0, term = 1.0;
  for (int32_t m = 0; m < n; ++m, term *= q) sum += term;
  term = 1.0;
  for (int32_t m = 1; m <= n; ++m, term *= q) out[m] = out[m - 1] + (b - a) * term / sum;
  // The last point is b itself, not b plus the rounding of n additions.
  out[n] = b;
}
