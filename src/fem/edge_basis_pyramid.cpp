// Edge basis functions and curls of the 8-edge pyramid.
//
// With s = 1 - c, a' = a/s, b' = b/s (0 at the apex) the functions are
// W = alpha f + beta h + gamma grad c, where f = grad a + a' grad c
// = s grad a' and h = grad b + b' grad c = s grad b'. In reference
// components f = (1, 0, a'), h = (0, 1, b'), and
//   curl W = [(beta_a' - alpha_b') f x h + (s alpha_c - alpha - gamma_a') gc x f
//             + (s beta_c - beta - gamma_b') gc x h] / s
// with gc x f = (0, 1, 0), gc x h = (-1, 0, 0), f x h = (-a', -b', 1); the
// brackets carry the factor s, divided out below, so the curls are finite at
// the apex.
#include "fem/edge_basis.h"
#include "fem/edge_basis_map.h"

// Base corners 2-5 at (a_i, b_i); apex edge e runs from the apex to corner e.
static const double pyramid_corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

static void pyramid_reference(double a, double b, double c, double* w, double* r) {
  const double s = 1.0 - c;
  const double ap = s == 0.0 ? 0.0 : a / s, bp = s == 0.0 ? 0.0 : b / s;
  // Apex edges 1-4 (corner (ai, bi)): alpha = ai (1 + bi b') c/4,
  // beta = bi (1 + ai a') c/4, gamma = -(1 + ai a')(1 + bi b')/4;
  // curl = (-bi (1 + ai a'), ai (1 + bi b'), 0) / 2.
  for (int e = 0; e < 4; e++) {
    const double ai = pyramid_corners[e][0], bi = pyramid_corners[e][1];
    const double fa = 1 + ai * ap, fb = 1 + bi * bp;
    const double alpha = ai * fb * c / 4, beta = bi * fa * c / 4, gamma = -fa * fb / 4;
    if (w) {
      w[3 * e] = alpha;
      w[3 * e + 1] = beta;
      w[3 * e + 2] = alpha * ap + beta * bp + gamma;
    }
    if (r) {
      r[3 * e] = -bi * fa / 2;
      r[3 * e + 1] = ai * fb / 2;
      r[3 * e + 2] = 0;
    }
  }
  // Base edges 5, 6 (b = -+1, along a): alpha = s (1 + sb b')/4;
  // curl = -sb/4 f x h - (1 + sb b')/2 gc x f.
  for (int m = 0; m < 2; m++) {
    const int e = 4 + m;
    const double sb = m == 0 ? -1.0 : 1.0;
    const double alpha = s * (1 + sb * bp) / 4;
    if (w) {
      w[3 * e] = alpha;
      w[3 * e + 1] = 0;
      w[3 * e + 2] = alpha * ap;
    }
    if (r) {
      r[3 * e] = sb / 4 * ap;
      r[3 * e + 1] = sb / 4 * bp - (1 + sb * bp) / 2;
      r[3 * e + 2] = -sb / 4;
    }
  }
  // Base edges 7, 8 (a = -+1, along b): beta = s (1 + sa a')/4;
  // curl = sa/4 f x h - (1 + sa a')/2 gc x h.
  for (int m = 0; m < 2; m++) {
    const int e = 6 + m;
    const double sa = m == 0 ? -1.0 : 1.0;
    const double beta = s * (1 + sa * ap) / 4;
    if (w) {
      w[3 * e] = 0;
      w[3 * e + 1] = beta;
      w[3 * e + 2] = beta * bp;
    }
    if (r) {
      r[3 * e] = -sa / 4 * ap + (1 + sa * ap) / 2;
      r[3 * e + 1] = -sa / 4 * bp;
      r[3 * e + 2] = sa / 4;
    }
  }
}

void pyramid8_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  double w[24];
  pyramid_reference(a, b, c, w, nullptr);
  map_edge_vectors(8, w, K, W);
}

void pyramid8_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  double r[24];
  pyramid_reference(a, b, c, nullptr, r);
  map_edge_curls(8, r, K, C);
}
