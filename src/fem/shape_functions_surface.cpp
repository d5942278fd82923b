// Nodal shape functions and derivatives of the surface element families.
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"

// N_i = (1 + u u_i)(1 + v v_i) / 4.
void quad4_shape(double u, double v, double* N) {
  for (int i = 0; i < 4; i++) {
    const double* p = quad_node_coords[i];
    N[i] = (1 + u * p[0]) * (1 + v * p[1]) / 4.0;
  }
}

void quad4_derivatives(double u, double v, double* dN) {
  for (int i = 0; i < 4; i++) {
    const double* p = quad_node_coords[i];
    dN[2 * i] = p[0] * (1 + v * p[1]) / 4.0;
    dN[2 * i + 1] = (1 + u * p[0]) * p[1] / 4.0;
  }
}

// Serendipity: corners (1 + u u_i)(1 + v v_i)(u u_i + v v_i - 1) / 4; a
// mid-edge node with u_i = 0: (1 - u^2)(1 + v v_i) / 2, with v_i = 0:
// (1 + u u_i)(1 - v^2) / 2.
void quad8_shape(double u, double v, double* N) {
  for (int i = 0; i < 8; i++) {
    const double* p = quad_node_coords[i];
    if (i < 4)
      N[i] = (1 + u * p[0]) * (1 + v * p[1]) * (u * p[0] + v * p[1] - 1) / 4.0;
    else if (p[0] == 0)
      N[i] = (1 - u * u) * (1 + v * p[1]) / 2.0;
    else
      N[i] = (1 + u * p[0]) * (1 - v * v) / 2.0;
  }
}

void quad8_derivatives(double u, double v, double* dN) {
  for (int i = 0; i < 8; i++) {
    const double* p = quad_node_coords[i];
    const double fu = 1 + u * p[0], fv = 1 + v * p[1];
    if (i < 4) {
      const double s = u * p[0] + v * p[1] - 1;
      dN[2 * i] = p[0] * fv * (s + fu) / 4.0;
      dN[2 * i + 1] = p[1] * fu * (s + fv) / 4.0;
    } else if (p[0] == 0) {
      dN[2 * i] = -u * fv;
      dN[2 * i + 1] = (1 - u * u) * p[1] / 2.0;
    } else {
      dN[2 * i] = p[0] * (1 - v * v) / 2.0;
      dN[2 * i + 1] = -v * fu;
    }
  }
}

// Biquadratic: N_i = L_{u_i}(u) L_{v_i}(v).
void quad9_shape(double u, double v, double* N) {
  for (int i = 0; i < 9; i++) {
    const double* p = quad_node_coords[i];
    N[i] = lagrange3(p[0], u) * lagrange3(p[1], v);
  }
}

void quad9_derivatives(double u, double v, double* dN) {
  for (int i = 0; i < 9; i++) {
    const double* p = quad_node_coords[i];
    dN[2 * i] = lagrange3_derivative(p[0], u) * lagrange3(p[1], v);
    dN[2 * i + 1] = lagrange3(p[0], u) * lagrange3_derivative(p[1], v);
  }
}

// L1 = 1 - u - v, L2 = u, L3 = v.
void triangle3_shape(double u, double v, double* N) {
  N[0] = 1 - u - v;
  N[1] = u;
  N[2] = v;
}

void triangle3_derivatives(double, double, double* dN) {
  static const double constant[6] = {-1, -1, 1, 0, 0, 1};
  for (int i = 0; i < 6; i++) dN[i] = constant[i];
}

// Corners L_k (2 L_k - 1); node 4: 4 L1 L2, node 5: 4 L2 L3, node 6: 4 L3 L1.
void triangle6_shape(double u, double v, double* N) {
  const double L[3] = {1 - u - v, u, v};
  for (int k = 0; k < 3; k++) {
    N[k] = L[k] * (2 * L[k] - 1);
    N[3 + k] = 4 * L[k] * L[(k + 1) % 3];
  }
}

void triangle6_derivatives(double u, double v, double* dN) {
  static const double g[3][2] = {{-1, -1}, {1, 0}, {0, 1}};
  const double L[3] = {1 - u - v, u, v};
  for (int k = 0; k < 3; k++) {
    const int j = (k + 1) % 3;
    for (int s = 0; s < 2; s++) {
      dN[2 * k + s] = (4 * L[k] - 1) * g[k][s];
      dN[2 * (3 + k) + s] = 4 * (g[k][s] * L[j] + L[k] * g[j][s]);
    }
  }
}
