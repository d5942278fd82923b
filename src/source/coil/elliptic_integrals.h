// Complete and incomplete elliptic integrals of the first and second kind
// (parameter m = k^2) for the circle kernels of the coil elements; all
// re-entrant and free of allocation.
#pragma once

// K(m), E(m) and P = (1 - m/2) K - E, from the arithmetic-geometric mean
// started at sqrt(m1), m1 = 1 - m given on its own so that points close to
// a filament keep their digits; P is formed without the cancellation of its
// difference (it behaves as pi m^2 / 32 for small m). 0 < m1 <= 1.
void complete_elliptic(double m, double m1, double* K, double* E, double* P);

// Carlson's symmetric integrals R_F(x, y, z) and R_D(x, y, z).
double carlson_rf(double x, double y, double z);
double carlson_rd(double x, double y, double z);

// F(phi|m) and E(phi|m) for any real amplitude phi (odd in phi, F(phi + n
// pi) = F(phi) + 2 n K), 0 <= m <= 1 with m1 = 1 - m.
void incomplete_elliptic(double phi, double m, double m1, double* F, double* E);
