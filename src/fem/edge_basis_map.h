// Mapping of reference edge-basis components and reference curls to global
// components; shared by the edge-basis units of the element families.
#pragma once

#include <cstdint>

#include "fem/edge_basis.h"

// W_e := sum_k w[3e + k] K_row_k (= K^T w_e) for n edges.
inline void map_edge_vectors(int32_t n, const double* w, const double K[9], MY_POINT* W) {
  for (int32_t e = 0; e < n; e++) {
    const double* we = w + 3 * e;
    W[e].x = we[0] * K[0] + we[1] * K[3] + we[2] * K[6];
    W[e].y = we[0] * K[1] + we[1] * K[4] + we[2] * K[7];
    W[e].z = we[0] * K[2] + we[1] * K[5] + we[2] * K[8];
  }
}

// C_e := sum_k c[3e + k] Cof_row_k with the cofactor rows of K
// (= J c_e / det J) for n edges.
inline void map_edge_curls(int32_t n, const double* c, const double K[9], MY_POINT* C) {
  double cof[9];
  cofactor_matrix_3x3(K, cof);
  map_edge_vectors(n, c, cof, C);
}
