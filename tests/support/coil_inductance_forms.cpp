#include "support/coil_inductance_forms.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/gauss_legendre.h"

namespace {
constexpr double mu0 = 4e-7 * M_PI;
}

double coaxial_mutual_inductance(double a, double b, double d) {
  const double k = std::sqrt(4 * a * b / ((a + b) * (a + b) + d * d));
  return mu0 * std::sqrt(a * b) *
         ((2 / k - k) * std::comp_ellint_1(k) - 2 / k * std::comp_ellint_2(k));
}

// The mean of the mutual inductance of the ring's filaments over pairs of
// points of the section, by n-point and (n+1)-point Gauss rules on the two
// sides, so that no pair coincides (the integrand's singularity at
// coincidence is logarithmic). The error falls as about n^-2: Richardson's
// extrapolation from n and 2n.
double ring_self_inductance(double R, double w, double h) {
  auto mean_mutual = [&](int32_t n) {
    std::vector<double> s, ws, t, wt;
    gauss_legendre(n, -0.5, 0.5, s, ws);
    gauss_legendre(n + 1, -0.5, 0.5, t, wt);
    double sum = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
      for (size_t j = 0; j < s.size(); ++j)
        for (size_t k = 0; k < t.size(); ++k)
          for (size_t l = 0; l < t.size(); ++l)
            sum += ws[i] * ws[j] * wt[k] * wt[l] *
                   coaxial_mutual_inductance(R + w * s[i], R + w * t[k], h * (s[j] - t[l]));
    return sum;
  };
  const double coarse = mean_mutual(24), fine = mean_mutual(48);
  return fine + (fine - coarse) / 3.0;
}

double parallel_filaments_mutual_inductance(double l, double d) {
  return mu0 / (2 * M_PI) * (l * std::asinh(l / d) - std::hypot(l, d) + d);
}
