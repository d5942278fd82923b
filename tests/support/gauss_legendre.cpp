// Gauss-Legendre rules for the tests' reference integrals.
#include "support/gauss_legendre.h"

#include <cmath>

// Finds the roots of the Legendre polynomial P_n in (-1, 1) one by one and maps each to [lo, hi]
// with its weight; the cosine guess falls as i grows, so for lo < hi the points come out in
// descending order.
void gauss_legendre(int32_t n, double lo, double hi, std::vector<double>& x,
                    std::vector<double>& w) {
  x.assign(static_cast<size_t>(n), 0.0);
  w.assign(static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    double t = std::cos(M_PI * (i + 0.75) / (n + 0.5)), derivative = 1.0;
    for (int32_t iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1.0, p1 = t;
      for (int32_t k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (t * p1 - p0) / (t * t - 1.0);
      const double step = p1 / derivative;
      t -= step;
      if (std::fabs(step) < 1e-15) break;
    }
    x[static_cast<size_t>(i)] = 0.5 * (lo + hi) + 0.5 * (hi - lo) * t;
    // (hi - lo) is the standard weight's factor 2 times the half length (hi - lo) / 2.
    w[static_cast<size_t>(i)] = (hi - lo) / ((1.0 - t * t) * derivative * derivative);
  }
}
