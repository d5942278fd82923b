// Edge basis functions and curls of the hexahedral edge sets (12, 36, 54).
//
// Edge e of a set with n edges per direction runs along x = a, b or c
// (e / n) and is W_e = s_e grad x. Its line lies at the transverse position
// (y_e, z_e), (y, z) cyclic after x, read from its start node, as is the half
// of a split line (start at x = -1: first half, at x = 0: second half).
#include "fem/edge_basis.h"
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"

double cofactor_matrix_3x3(const double M[9], double out[9]) {
  for (int i = 0; i < 3; i++) {
    const double* p = M + 3 * ((i + 1) % 3);
    const double* q = M + 3 * ((i + 2) % 3);
    out[3 * i] = p[1] * q[2] - p[2] * q[1];
    out[3 * i + 1] = p[2] * q[0] - p[0] * q[2];
    out[3 * i + 2] = p[0] * q[1] - p[1] * q[0];
  }
  return out[8];
}

void hexa_edge_curls_from_gradients(int32_t n, const double* g, const double Cof[9],
                                    MY_POINT* out) {
  // curl(s grad x) = grad s x grad x; e.g. for x = a:
  // (s_b grad b + s_c grad c) x grad a = s_c C1 - s_b C2.
  for (int32_t group = 0; group < 3; group++) {
    const int p = (group + 1) % 3, q = (group + 2) % 3;
    const double* Cp = Cof + 3 * p;
    const double* Cq = Cof + 3 * q;
    for (int32_t i = 0; i < n; i++) {
      const int32_t e = group * n + i;
      const double* ge = g + 3 * e;
      // grad s x grad x = ds/dx_p (grad x_p x grad x) + ds/dx_q (grad x_q x grad x)
      //                 = -ds/dx_p C_q + ds/dx_q C_p
      out[e].x = ge[q] * Cp[0] - ge[p] * Cq[0];
      out[e].y = ge[q] * Cp[1] - ge[p] * Cq[1];
      out[e].z = ge[q] * Cp[2] - ge[p] * Cq[2];
    }
  }
}

enum HEXA_SET { HEXA_SET_12, HEXA_SET_36, HEXA_SET_54 };

// s_e and its reference gradient (ds/da, ds/db, ds/dc) for every edge of set.
static void hexa_scalars(HEXA_SET set, int32_t n, const int32_t (*edges)[2], double a, double b,
                         double c, double* s, double* g) {
  const double x3[3] = {a, b, c};
  for (int32_t e = 0; e < 3 * n; e++) {
    const int dir = e / n, ya = (dir + 1) % 3, za = (dir + 2) % 3;
    const double* start = hexa_node_coords[edges[e][0] - 1];
    const double x = x3[dir], y = x3[ya], z = x3[za];
    const double ye = start[ya], ze = start[za];
    const bool first_half = start[dir] < 0;
    double v = 0, dx = 0, dy = 0, dz = 0;
    if (set == HEXA_SET_12) {
      const double fy = 1 + y * ye, fz = 1 + z * ze;
      v = fy * fz / 8;
      dy = ye * fz / 8;
      dz = fy * ze / 8;
    } else if (set == HEXA_SET_36 && ye != 0 && ze != 0) {
      // (1 + y ye)(1 + z ze)(sigma x + y ye + z ze - 1) / 8
      const double sigma = first_half ? -2.0 : 2.0;
      const double fy = 1 + y * ye, fz = 1 + z * ze, h = sigma * x + y * ye + z * ze - 1;
      v = fy * fz * h / 8;
      dx = fy * fz * sigma / 8;
      dy = ye * fz * (h + fy) / 8;
      dz = ze * fy * (h + fz) / 8;
    } else if (set == HEXA_SET_36 && ye == 0) {  // face line: (1 + z ze)(1 - y^2) / 4
      v = (1 + z * ze) * (1 - y * y) / 4;
      dy = -(1 + z * ze) * y / 2;
      dz = ze * (1 - y * y) / 4;
    } else if (set == HEXA_SET_36) {  // face line: (1 + y ye)(1 - z^2) / 4
      v = (1 + y * ye) * (1 - z * z) / 4;
      dy = ye * (1 - z * z) / 4;
      dz = -(1 + y * ye) * z / 2;
    } else {  // L_ye(y) L_ze(z) h(x), h = 1/2 - x or x + 1/2
      const double ly = lagrange3(ye, y), lz = lagrange3(ze, z);
      const double h = first_half ? 0.5 - x : x + 0.5;
      v = ly * lz * h;
      dx = ly * lz * (first_half ? -1.0 : 1.0);
      dy = lagrange3_derivative(ye, y) * lz * h;
      dz = ly * lagrange3_derivative(ze, z) * h;
    }
    s[e] = v;
    g[3 * e + dir] = dx;
    g[3 * e + ya] = dy;
    g[3 * e + za] = dz;
  }
}

static void hexa_basis(HEXA_SET set, int32_t n, const int32_t (*edges)[2], double a, double b,
                       double c, const double K[9], MY_POINT* W) {
  double s[54], g[3 * 54];
  hexa_scalars(set, n, edges, a, b, c, s, g);
  for (int32_t e = 0; e < 3 * n; e++) {
    const double* row = K + 3 * (e / n);
    W[e] = {s[e] * row[0], s[e] * row[1], s[e] * row[2]};
  }
}

static void hexa_curls(HEXA_SET set, int32_t n, const int32_t (*edges)[2], double a, double b,
                       double c, const double K[9], MY_POINT* C) {
  double s[54], g[3 * 54], cof[9];
  hexa_scalars(set, n, edges, a, b, c, s, g);
  cofactor_matrix_3x3(K, cof);
  hexa_edge_curls_from_gradients(n, g, cof, C);
}

void hexa12_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  hexa_basis(HEXA_SET_12, 4, hexa_edges_12, a, b, c, K, W);
}
void hexa12_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  hexa_curls(HEXA_SET_12, 4, hexa_edges_12, a, b, c, K, C);
}
void hexa36_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  hexa_basis(HEXA_SET_36, 12, hexa_edges_36, a, b, c, K, W);
}
void hexa36_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  hexa_curls(HEXA_SET_36, 12, hexa_edges_36, a, b, c, K, C);
}
void hexa54_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  hexa_basis(HEXA_SET_54, 18, hexa_edges_54, a, b, c, K, W);
}
void hexa54_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  hexa_curls(HEXA_SET_54, 18, hexa_edges_54, a, b, c, K, C);
}
