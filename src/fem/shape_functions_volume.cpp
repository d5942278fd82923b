// Nodal shape functions and derivatives of the volume element families.
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"

double lagrange3(double p, double t) {
  if (p < 0) return t * (t - 1.0) / 2.0;
  if (p > 0) return t * (t + 1.0) / 2.0;
  return 1.0 - t * t;
}

double lagrange3_derivative(double p, double t) {
  if (p < 0) return t - 0.5;
  if (p > 0) return t + 0.5;
  return -2.0 * t;
}

// ---- hexahedra, reference cube [-1, 1]^3 ----

// N_i = (1 + a a_i)(1 + b b_i)(1 + c c_i) / 8.
void hexa8_shape(double a, double b, double c, double* N) {
  for (int i = 0; i < 8; i++) {
    const double* p = hexa_node_coords[i];
    N[i] = (1 + a * p[0]) * (1 + b * p[1]) * (1 + c * p[2]) / 8.0;
  }
}

void hexa8_derivatives(double a, double b, double c, double* dN) {
  for (int i = 0; i < 8; i++) {
    const double* p = hexa_node_coords[i];
    const double fa = 1 + a * p[0], fb = 1 + b * p[1], fc = 1 + c * p[2];
    dN[3 * i] = p[0] * fb * fc / 8.0;
    dN[3 * i + 1] = fa * p[1] * fc / 8.0;
    dN[3 * i + 2] = fa * fb * p[2] / 8.0;
  }
}

// Serendipity: corners (1 + x.x_i products)(a a_i + b b_i + c c_i - 2) / 8;
// a mid-edge node with x_k,i = 0: (1 - x_k^2) times the two other linear
// factors, / 4.
void hexa20_shape(double a, double b, double c, double* N) {
  const double x[3] = {a, b, c};
  for (int i = 0; i < 20; i++) {
    const double* p = hexa_node_coords[i];
    if (i < 8) {
      N[i] = (1 + a * p[0]) * (1 + b * p[1]) * (1 + c * p[2]) *
             (a * p[0] + b * p[1] + c * p[2] - 2.0) / 8.0;
      continue;
    }
    double value = 0.25;
    for (int k = 0; k < 3; k++) value *= p[k] == 0 ? 1 - x[k] * x[k] : 1 + x[k] * p[k];
    N[i] = value;
  }
}

void hexa20_derivatives(double a, double b, double c, double* dN) {
  const double x[3] = {a, b, c};
  for (int i = 0; i < 20; i++) {
    const double* p = hexa_node_coords[i];
    double f[3], df[3];  // the three factors and their derivatives
    if (i < 8) {
      const double s = a * p[0] + b * p[1] + c * p[2];
      for (int k = 0; k < 3; k++) f[k] = 1 + x[k] * p[k];
      // d/dx_k [f0 f1 f2 (s - 2)] = p_k (other two f) (s - 2 + f_k)
      dN[3 * i] = p[0] * f[1] * f[2] * (s - 2.0 + f[0]) / 8.0;
      dN[3 * i + 1] = p[1] * f[0] * f[2] * (s - 2.0 + f[1]) / 8.0;
      dN[3 * i + 2] = p[2] * f[0] * f[1] * (s - 2.0 + f[2]) / 8.0;
      continue;
    }
    for (int k = 0; k < 3; k++) {
      f[k] = p[k] == 0 ? 1 - x[k] * x[k] : 1 + x[k] * p[k];
      df[k] = p[k] == 0 ? -2 * x[k] : p[k];
    }
    dN[3 * i] = df[0] * f[1] * f[2] / 4.0;
    dN[3 * i + 1] = f[0] * df[1] * f[2] / 4.0;
    dN[3 * i + 2] = f[0] * f[1] * df[2] / 4.0;
  }
}

// Triquadratic: N_i = L_{a_i}(a) L_{b_i}(b) L_{c_i}(c).
void hexa27_shape(double a, double b, double c, double* N) {
  for (int i = 0; i < 27; i++) {
    const double* p = hexa_node_coords[i];
    N[i] = lagrange3(p[0], a) * lagrange3(p[1], b) * lagrange3(p[2], c);
  }
}

void hexa27_derivatives(double a, double b, double c, double* dN) {
  for (int i = 0; i < 27; i++) {
    const double* p = hexa_node_coords[i];
    const double la = lagrange3(p[0], a), lb = lagrange3(p[1], b), lc = lagrange3(p[2], c);
    dN[3 * i] = lagrange3_derivative(p[0], a) * lb * lc;
    dN[3 * i + 1] = la * lagrange3_derivative(p[1], b) * lc;
    dN[3 * i + 2] = la * lb * lagrange3_derivative(p[2], c);
  }
}

// ---- prisms: L1 = 1 - a - b, L2 = a, L3 = b times c in [-1, 1] ----

static const double triangle_gradients[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

void prism6_shape(double a, double b, double c, double* N) {
  const double L[3] = {1 - a - b, a, b};
  for (int k = 0; k < 3; k++) {
    N[k] = L[k] * (1 - c) / 2.0;
    N[k + 3] = L[k] * (1 + c) / 2.0;
  }
}

void prism6_derivatives(double a, double b, double c, double* dN) {
  const double L[3] = {1 - a - b, a, b};
  for (int k = 0; k < 3; k++) {
    const double* g = triangle_gradients[k];
    double* lo = dN + 3 * k;
    double* hi = dN + 3 * (k + 3);
    lo[0] = g[0] * (1 - c) / 2.0;
    lo[1] = g[1] * (1 - c) / 2.0;
    lo[2] = -L[k] / 2.0;
    hi[0] = g[0] * (1 + c) / 2.0;
    hi[1] = g[1] * (1 + c) / 2.0;
    hi[2] = L[k] / 2.0;
  }
}

// Corner pairs of the triangle mid-edge nodes 7-9 (bottom) and 10-12 (top).
static const int prism_mid_pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};

void prism15_shape(double a, double b, double c, double* N) {
  const double L[3] = {1 - a - b, a, b};
  for (int k = 0; k < 3; k++) {
    N[k] = L[k] * (1 - c) * (2 * L[k] - c - 2) / 2.0;
    N[k + 3] = L[k] * (1 + c) * (2 * L[k] + c - 2) / 2.0;
    const double pair = 2 * L[prism_mid_pairs[k][0]] * L[prism_mid_pairs[k][1]];
    N[6 + k] = pair * (1 - c);
    N[9 + k] = pair * (1 + c);
    N[12 + k] = L[k] * (1 - c * c);
  }
}

void prism15_derivatives(double a, double b, double c, double* dN) {
  const double L[3] = {1 - a - b, a, b};
  for (int k = 0; k < 3; k++) {
    const double* g = triangle_gradients[k];
    // bottom corner f = L (1 - c)(2L - c - 2)/2: df/dL = (1 - c)(4L - c - 2)/2,
    // df/dc = L (2c + 1 - 2L)/2; top corner likewise with c -> -c.
    const double dl_lo = (1 - c) * (4 * L[k] - c - 2) / 2.0;
    const double dl_hi = (1 + c) * (4 * L[k] + c - 2) / 2.0;
    double* lo = dN + 3 * k;
    double* hi = dN + 3 * (k + 3);
    lo[0] = dl_lo * g[0];
    lo[1] = dl_lo * g[1];
    lo[2] = L[k] * (2 * c + 1 - 2 * L[k]) / 2.0;
    hi[0] = dl_hi * g[0];
    hi[1] = dl_hi * g[1];
    hi[2] = L[k] * (2 * L[k] + 2 * c - 1) / 2.0;
    // triangle mid-edge nodes: 2 Li Lj (1 -+ c)
    const int i = prism_mid_pairs[k][0], j = prism_mid_pairs[k][1];
    const double* gi = triangle_gradients[i];
    const double* gj = triangle_gradients[j];
    const double pa = 2 * (gi[0] * L[j] + L[i] * gj[0]);
    const double pb = 2 * (gi[1] * L[j] + L[i] * gj[1]);
    const double pair = 2 * L[i] * L[j];
    double* mlo = dN + 3 * (6 + k);
    double* mhi = dN + 3 * (9 + k);
    mlo[0] = pa * (1 - c);
    mlo[1] = pb * (1 - c);
    mlo[2] = -pair;
    mhi[0] = pa * (1 + c);
    mhi[1] = pb * (1 + c);
    mhi[2] = pair;
    // vertical mid-edge nodes: L_k (1 - c^2)
    double* v = dN + 3 * (12 + k);
    v[0] = g[0] * (1 - c * c);
    v[1] = g[1] * (1 - c * c);
    v[2] = -2 * c * L[k];
  }
}

// ---- tetrahedra: L1 = 1 - a - b - c, L2 = a, L3 = b, L4 = c ----

static const double tetra_gradients[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Corner pairs of the mid-edge nodes 5-10.
static const int tetra_mid_pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}};

void tetra4_shape(double a, double b, double c, double* N) {
  N[0] = 1 - a - b - c;
  N[1] = a;
  N[2] = b;
  N[3] = c;
}

void tetra4_derivatives(double, double, double, double* dN) {
  for (int k = 0; k < 4; k++)
    for (int s = 0; s < 3; s++) dN[3 * k + s] = tetra_gradients[k][s];
}

void tetra10_shape(double a, double b, double c, double* N) {
  const double L[4] = {1 - a - b - c, a, b, c};
  for (int k = 0; k < 4; k++) N[k] = L[k] * (2 * L[k] - 1);
  for (int m = 0; m < 6; m++) N[4 + m] = 4 * L[tetra_mid_pairs[m][0]] * L[tetra_mid_pairs[m][1]];
}

void tetra10_derivatives(double a, double b, double c, double* dN) {
  const double L[4] = {1 - a - b - c, a, b, c};
  for (int k = 0; k < 4; k++)
    for (int s = 0; s < 3; s++) dN[3 * k + s] = (4 * L[k] - 1) * tetra_gradients[k][s];
  for (int m = 0; m < 6; m++) {
    const int i = tetra_mid_pairs[m][0], j = tetra_mid_pairs[m][1];
    for (int s = 0; s < 3; s++)
      dN[3 * (4 + m) + s] = 4 * (tetra_gradients[i][s] * L[j] + L[i] * tetra_gradients[j][s]);
  }
}

// ---- pyramids: base [-1, 1]^2 at c = 0, apex node 1 at (0, 0, 1) ----
//
// Every function but the apex one is N = s Q(a', b', c) with s = 1 - c and
// a' = a/s, b' = b/s. Since da'/da = 1/s and da'/dc = a'/s:
//   dN/da = Q_a', dN/db = Q_b', dN/dc = -Q + s Q_c + a' Q_a' + b' Q_b',
// all finite at the apex, where a' = b' = 0 by convention.

struct PYRAMID_POINT {
  double s, ap, bp;
};

static PYRAMID_POINT collapse(double a, double b, double c) {
  const double s = 1.0 - c;
  if (s == 0.0) return {0.0, 0.0, 0.0};
  return {s, a / s, b / s};
}

// Q and its partials for one node.
struct PYRAMID_Q {
  double q, qa, qb, qc;
};

static void write_pyramid(const PYRAMID_POINT& p, const PYRAMID_Q& q, double* N, double* dN) {
  if (N) *N = p.s * q.q;
  if (dN) {
    dN[0] = q.qa;
    dN[1] = q.qb;
    dN[2] = -q.q + p.s * q.qc + p.ap * q.qa + p.bp * q.qb;
  }
}

// Base corners 2-5 at (a_i, b_i) = (-1, -1), (1, -1), (1, 1), (-1, 1).
static const double pyramid_corner_signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

static void pyramid5_evaluate(double a, double b, double c, double* N, double* dN) {
  const PYRAMID_POINT p = collapse(a, b, c);
  if (N) N[0] = c;
  if (dN) {
    dN[0] = dN[1] = 0.0;
    dN[2] = 1.0;
  }
  for (int i = 0; i < 4; i++) {
    const double ai = pyramid_corner_signs[i][0], bi = pyramid_corner_signs[i][1];
    const double fa = 1 + ai * p.ap, fb = 1 + bi * p.bp;
    const PYRAMID_Q q = {fa * fb / 4.0, ai * fb / 4.0, bi * fa / 4.0, 0.0};
    write_pyramid(p, q, N ? N + 1 + i : nullptr, dN ? dN + 3 * (1 + i) : nullptr);
  }
}

void pyramid5_shape(double a, double b, double c, double* N) {
  pyramid5_evaluate(a, b, c, N, nullptr);
}

void pyramid5_derivatives(double a, double b, double c, double* dN) {
  pyramid5_evaluate(a, b, c, nullptr, dN);
}

static void pyramid13_evaluate(double a, double b, double c, double* N, double* dN) {
  const PYRAMID_POINT p = collapse(a, b, c);
  const double x = p.ap, y = p.bp;
  if (N) N[0] = c * (2 * c - 1);
  if (dN) {
    dN[0] = dN[1] = 0.0;
    dN[2] = 4 * c - 1;
  }
  // base corners: Q = (1 + ai x)(1 + bi y)(ai x + bi y - 2c - 1)/4
  for (int i = 0; i < 4; i++) {
    const double ai = pyramid_corner_signs[i][0], bi = pyramid_corner_signs[i][1];
    const double fa = 1 + ai * x, fb = 1 + bi * y, g = ai * x + bi * y - 2 * c - 1;
    const PYRAMID_Q q = {fa * fb * g / 4.0, ai * fb * (g + fa) / 4.0, bi * fa * (g + fb) / 4.0,
                         -fa * fb / 2.0};
    write_pyramid(p, q, N ? N + 1 + i : nullptr, dN ? dN + 3 * (1 + i) : nullptr);
  }
  // base mid-edge nodes 6, 7: Q = (1 - x^2)(1 + beta y)/2; 8, 9: (1 + alpha x)(1 - y^2)/2
  for (int m = 0; m < 2; m++) {
    const double beta = m == 0 ? -1.0 : 1.0;
    const PYRAMID_Q q = {(1 - x * x) * (1 + beta * y) / 2.0, -x * (1 + beta * y),
                         beta * (1 - x * x) / 2.0, 0.0};
    write_pyramid(p, q, N ? N + 5 + m : nullptr, dN ? dN + 3 * (5 + m) : nullptr);
  }
  for (int m = 0; m < 2; m++) {
    const double alpha = m == 0 ? -1.0 : 1.0;
    const PYRAMID_Q q = {(1 + alpha * x) * (1 - y * y) / 2.0, alpha * (1 - y * y) / 2.0,
                         -y * (1 + alpha * x), 0.0};
    write_pyramid(p, q, N ? N + 7 + m : nullptr, dN ? dN + 3 * (7 + m) : nullptr);
  }
  // apex-edge mid nodes 10-13 over the corners: Q = (1 + ai x)(1 + bi y) c
  for (int i = 0; i < 4; i++) {
    const double ai = pyramid_corner_signs[i][0], bi = pyramid_corner_signs[i][1];
    const double fa = 1 + ai * x, fb = 1 + bi * y;
    const PYRAMID_Q q = {fa * fb * c, ai * fb * c, bi * fa * c, fa * fb};
    write_pyramid(p, q, N ? N + 9 + i : nullptr, dN ? dN + 3 * (9 + i) : nullptr);
  }
}

void pyramid13_shape(double a, double b, double c, double* N) {
  pyramid13_evaluate(a, b, c, N, nullptr);
}

void pyramid13_derivatives(double a, double b, double c, double* dN) {
  pyramid13_evaluate(a, b, c, nullptr, dN);
}
