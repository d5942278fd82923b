// Test support of the field kernels: one element of any type with edges of
// its own, whose unknowns hold the edge moments of A = 1/2 B0 x r.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_fixture.h"
#include "fem/gauss_tables.h"
#include "potential/unknown_list.h"

namespace field_fixture {

inline const double B0[3] = {0.3, -0.7, 1.1};

// A = 1/2 B0 x r.
inline void vector_potential(const MY_POINT& r, double A[3]) {
  A[0] = 0.5 * (B0[1] * r.z - B0[2] * r.y);
  A[1] = 0.5 * (B0[2] * r.x - B0[0] * r.z);
  A[2] = 0.5 * (B0[0] * r.y - B0[1] * r.x);
}

// A general affine map: stretched, sheared, turned and moved.
inline MY_POINT affine(const double* x) {
  return {0.02 + 0.011 * x[0] + 0.002 * x[1] - 0.001 * x[2],
          -0.01 + 0.001 * x[0] + 0.009 * x[1] + 0.002 * x[2],
          0.03 + 0.0015 * x[0] - 0.001 * x[1] + 0.013 * x[2]};
}

inline bool second_order_simplex(const _V_ELEMENT_TYPE* t) {
  return std::string(t->name) == "TETRA_N10E18" || std::string(t->name) == "TETRA_N10E24";
}

inline std::vector<double> solve_dense(std::vector<std::vector<double>> M, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; c++) {
    size_t p = c;
    for (size_t r = c + 1; r < n; r++)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    std::swap(M[c], M[p]);
    std::swap(b[c], b[p]);
    for (size_t r = 0; r < n; r++) {
      if (r == c) continue;
      const double f = M[r][c] / M[c][c];
      for (size_t k = c; k < n; k++) M[r][k] -= f * M[c][k];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = 0; c < n; c++) b[c] /= M[c][c];
  return b;
}

// One element of a type with its own edges, each with one unknown of its
// local number, all edges running as the element's.
struct FieldElement : TestElement {
  std::vector<_EDGE> edges;
  std::vector<_EDGE*> edge_ptrs;
  std::vector<double> x;

  explicit FieldElement(_V_ELEMENT_TYPE* type, MY_POINT (*map)(const double*) = affine)
      : TestElement(type, map), edges(type->edge_count), edge_ptrs(type->edge_count) {
    for (int k = 0; k < type->edge_count; k++) {
      edges[k] = _EDGE{};
      edges[k].number = k + 1;
      edges[k].start = node_ptrs[type->edge_nodes[k][0] - 1];
      edges[k].end = node_ptrs[type->edge_nodes[k][1] - 1];
      edges[k].unknowns = new_unknown_list(1);
      edges[k].unknowns->links[0] = {1.0, k + 1, A_EDGE};
      edge_ptrs[k] = &edges[k];
      bit_set(element.edge_directions, k, 1);  // every local edge runs start -> end
    }
    element.edges = edge_ptrs.data();
    set_uniform_field();
  }

  // Edge moments of A: the line integrals along the (straight) edges. The
  // second-order simplex sets weigh their face lines by the moment matrix
  // of the basis, so there the values solve M x = g, the last line of each
  // face (the three sum to zero) left at 0.
  void set_uniform_field() {
    const _V_ELEMENT_TYPE* t = element.type;
    const int n = t->edge_count;
    std::vector<double> g(n);
    for (int k = 0; k < n; k++) {
      const MY_POINT p = edges[k].start->position, q = edges[k].end->position;
      const MY_POINT mid = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
      double A[3];
      vector_potential(mid, A);  // A is linear: the midpoint rule is exact
      g[k] = A[0] * (q.x - p.x) + A[1] * (q.y - p.y) + A[2] * (q.z - p.z);
    }
    x = g;
    if (!second_order_simplex(t)) return;
    const double identity_k[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const GAUSS_LEGENDRE_ROW& row = gauss_legendre_table[11];
    std::vector<std::vector<double>> M(n, std::vector<double>(n, 0.0));
    std::vector<MY_POINT> W(n);
    for (int j = 0; j < n; j++) {
      const double* p = t->node_coords[t->edge_nodes[j][0] - 1];
      const double* q = t->node_coords[t->edge_nodes[j][1] - 1];
      const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
      for (int gp = 0; gp < 12; gp++) {
        const double s = (1 + row.abscissae[gp]) / 2, w = row.weights[gp] / 2;
        t->edge_basis(p[0] + s * d[0], p[1] + s * d[1], p[2] + s * d[2], identity_k, W.data());
        for (int i = 0; i < n; i++) M[j][i] += w * (W[i].x * d[0] + W[i].y * d[1] + W[i].z * d[2]);
      }
    }
    const int lines = 12, corners = n - lines;
    for (int i = corners; i < n; i++)
      if ((i - corners) % 3 == 2) {
        for (int j = 0; j < n; j++) M[i][j] = M[j][i] = i == j ? 1.0 : 0.0;
        g[i] = 0.0;
      }
    x = solve_dense(M, g);
  }
};

}  // namespace field_fixture
