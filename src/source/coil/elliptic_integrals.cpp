// Elliptic integrals by the arithmetic-geometric mean and Carlson's
// duplication, accurate to round-off over the whole parameter range.
#include "source/coil/elliptic_integrals.h"

#include <cmath>

void complete_elliptic(double m, double m1, double* K, double* E, double* P) {
  // a_0 = 1, b_0 = sqrt(m1), c_0^2 = m; c_(n+1) = c_n^2 / (4 a_(n+1)).
  // K = pi / (2 a_N), E = K (1 - sum_(n>=0) 2^(n-1) c_n^2), so that
  // (1 - m/2) K - E = K sum_(n>=1) 2^(n-1) c_n^2 needs no difference.
  double a = 1.0, b = std::sqrt(m1);
  double c = m / (2.0 * (1.0 + b));  // c_1 = (1 - b_0)/2
  double tail = 0.0, weight = 1.0;   // 2^(n-1) for n = 1
  for (int n = 0; n < 40; ++n) {
    const double a_next = (a + b) / 2;
    b = std::sqrt(a * b);
    a = a_next;
    tail += weight * c * c;
    if (c <= 1e-17 * a) break;
    weight *= 2.0;
    c = c * c / (4.0 * ((a + b) / 2));
  }
  *K = M_PI / (2.0 * a);
  *P = *K * tail;
  *E = *K * (1.0 - m / 2 - tail);
}

double carlson_rf(double x, double y, double z) {
  for (int i = 0; i < 100; ++i) {
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double l = sx * (sy + sz) + sy * sz;
    x = 0.25 * (x + l);
    y = 0.25 * (y + l);
    z = 0.25 * (z + l);
    const double mean = (x + y + z) / 3;
    const double dx = 1 - x / mean, dy = 1 - y / mean, dz = 1 - z / mean;
    if (std::fmax(std::fabs(dx), std::fmax(std::fabs(dy), std::fabs(dz))) < 1e-4) {
      const double e2 = dx * dy - dz * dz, e3 = dx * dy * dz;
      return (1 + (e2 / 24 - 0.1 - 3 * e3 / 44) * e2 + e3 / 14) / std::sqrt(mean);
    }
  }
  return NAN;
}

double carlson_rd(double x, double y, double z) {
  double sum = 0.0, factor = 1.0;
  for (int i = 0; i < 100; ++i) {
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double l = sx * (sy + sz) + sy * sz;
    sum += factor / (sz * (z + l));
    factor *= 0.25;
    x = 0.25 * (x + l);
    y = 0.25 * (y + l);
    z = 0.25 * (z + l);
    const double mean = 0.2 * (x + y + 3 * z);
    const double dx = 1 - x / mean, dy = 1 - y / mean, dz = 1 - z / mean;
    if (std::fmax(std::fabs(dx), std::fmax(std::fabs(dy), std::fabs(dz))) < 1e-4) {
      const double ea = dx * dy, eb = dz * dz, ec = ea - eb, ed = ea - 6 * eb, ee = ed + ec + ec;
      const double s = 1 + ed * (-3.0 / 14 + 9.0 / 88 * ed - 4.5 / 26 * dz * ee) +
                       dz * (ee / 6 + dz * (-9.0 / 22 * ec + 3.0 / 26 * dz * ea));
      return 3 * sum + factor * s / (mean * std::sqrt(mean));
    }
  }
  return NAN;
}

void incomplete_elliptic(double phi, double m, double m1, double* F, double* E) {
  // phi = n pi + r with |r| <= pi/2: F = 2 n K + F(r), E = 2 n E + E(r).
  const double n = std::nearbyint(phi / M_PI);
  const double r = phi - n * M_PI;
  const double s = std::sin(r), c = std::cos(r);
  const double y = c * c + m1 * s * s;  // 1 - m sin^2 r, free of cancellation
  const double rf = carlson_rf(c * c, y, 1.0);
  const double rd = carlson_rd(c * c, y, 1.0);
  double f = s * rf;
  double e = f - m * s * s * s * rd / 3;
  if (n != 0.0) {
    const double K = carlson_rf(0.0, m1, 1.0);
    const double Ec = K - m * carlson_rd(0.0, m1, 1.0) / 3;
    f += 2 * n * K;
    e += 2 * n * Ec;
  }
  *F = f;
  *E = e;
}
