// Edge basis functions and curls of the tetrahedra, prisms and triangles.
//
// All are built on the Whitney functions w_ij = L_i grad L_j - L_j grad L_i
// (curl 2 grad L_i x grad L_j) of the barycentric coordinates, scaled by a
// factor f: W = f w_ij, curl W = grad f x w_ij + f curl w_ij. Reference
// components are formed first and mapped with K (edge_basis_map.h).
#include "fem/edge_basis.h"
#include "fem/edge_basis_map.h"

namespace {

// The factor of an edge function.
enum SIMPLEX_FACTOR {
  WHITNEY,      // 1
  CORNER_EDGE,  // 2 (L_i + L_j) - 1, corner edges of the 18- and 6-edge sets
  HALF_EDGE,    // 4 L_i - 1, from corner i to the mid node of edge (i, j)
  FACE_LINE     // 4 L_k, from mid(k, i) to mid(k, j)
};

// One edge function: factor kind and 0-based barycentric indices.
struct SIMPLEX_EDGE {
  SIMPLEX_FACTOR factor;
  int i, j, k;
};

struct BARYCENTRIC {
  double L[4];
  double G[4][3];  // reference gradients
};

BARYCENTRIC tetra_barycentric(double a, double b, double c) {
  return {{1 - a - b - c, a, b, c}, {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

BARYCENTRIC triangle_barycentric(double u, double v) {
  return {{1 - u - v, u, v, 0}, {{-1, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
}

void cross(const double* p, const double* q, double* out) {
  out[0] = p[1] * q[2] - p[2] * q[1];
  out[1] = p[2] * q[0] - p[0] * q[2];
  out[2] = p[0] * q[1] - p[1] * q[0];
}

// Reference components (w) and reference curls (r) of n edge functions; either
// output may be null.
void simplex_reference(const BARYCENTRIC& B, int n, const SIMPLEX_EDGE* edges, double* w,
                       double* r) {
  for (int e = 0; e < n; e++) {
    const SIMPLEX_EDGE& d = edges[e];
    const double Li = B.L[d.i], Lj = B.L[d.j];
    const double* Gi = B.G[d.i];
    const double* Gj = B.G[d.j];
    double f = 1, gf[3] = {0, 0, 0};
    switch (d.factor) {
      case WHITNEY:
        break;
      case CORNER_EDGE:
        f = 2 * (Li + Lj) - 1;
        for (int s = 0; s < 3; s++) gf[s] = 2 * (Gi[s] + Gj[s]);
        break;
      case HALF_EDGE:
        f = 4 * Li - 1;
        for (int s = 0; s < 3; s++) gf[s] = 4 * Gi[s];
        break;
      case FACE_LINE:
        f = 4 * B.L[d.k];
        for (int s = 0; s < 3; s++) gf[s] = 4 * B.G[d.k][s];
        break;
    }
    double wij[3];
    for (int s = 0; s < 3; s++) wij[s] = Li * Gj[s] - Lj * Gi[s];
    if (w)
      for (int s = 0; s < 3; s++) w[3 * e + s] = f * wij[s];
    if (r) {
      double gfw[3], gigj[3];
      cross(gf, wij, gfw);
      cross(Gi, Gj, gigj);
      for (int s = 0; s < 3; s++) r[3 * e + s] = gfw[s] + 2 * f * gigj[s];
    }
  }
}

// Tetrahedral edge sets (barycentric indices 0-3 for nodes 1-4).
const SIMPLEX_EDGE tetra6_edges[6] = {{WHITNEY, 0, 1, 0}, {WHITNEY, 0, 2, 0}, {WHITNEY, 0, 3, 0},
                                      {WHITNEY, 1, 2, 0}, {WHITNEY, 2, 3, 0}, {WHITNEY, 3, 1, 0}};
// The twelve face lines, shared by the 18- and 24-edge sets: {k, i, j}.
#define TETRA_FACE_LINES                                                                      \
  {FACE_LINE, 0, 2, 1}, {FACE_LINE, 2, 1, 0}, {FACE_LINE, 1, 0, 2}, {FACE_LINE, 0, 3, 2},     \
      {FACE_LINE, 3, 2, 0}, {FACE_LINE, 2, 0, 3}, {FACE_LINE, 0, 1, 3}, {FACE_LINE, 1, 3, 0}, \
      {FACE_LINE, 3, 0, 1}, {FACE_LINE, 1, 2, 3}, {FACE_LINE, 2, 3, 1}, {                     \
    FACE_LINE, 3, 1, 2                                                                        \
  }
const SIMPLEX_EDGE tetra18_edges[18] = {
    {CORNER_EDGE, 0, 1, 0}, {CORNER_EDGE, 0, 2, 0}, {CORNER_EDGE, 0, 3, 0}, {CORNER_EDGE, 1, 2, 0},
    {CORNER_EDGE, 2, 3, 0}, {CORNER_EDGE, 3, 1, 0}, TETRA_FACE_LINES};
const SIMPLEX_EDGE tetra24_edges[24] = {
    {HALF_EDGE, 0, 1, 0}, {HALF_EDGE, 1, 0, 0}, {HALF_EDGE, 0, 2, 0}, {HALF_EDGE, 2, 0, 0},
    {HALF_EDGE, 0, 3, 0}, {HALF_EDGE, 3, 0, 0}, {HALF_EDGE, 1, 2, 0}, {HALF_EDGE, 2, 1, 0},
    {HALF_EDGE, 2, 3, 0}, {HALF_EDGE, 3, 2, 0}, {HALF_EDGE, 3, 1, 0}, {HALF_EDGE, 1, 3, 0},
    TETRA_FACE_LINES};
#undef TETRA_FACE_LINES

// Triangle edge sets (indices 0-2 for nodes 1-3).
const SIMPLEX_EDGE triangle3_edges[3] = {
    {WHITNEY, 0, 1, 0}, {WHITNEY, 1, 2, 0}, {WHITNEY, 2, 0, 0}};
const SIMPLEX_EDGE triangle6_edges[6] = {{CORNER_EDGE, 0, 1, 0}, {CORNER_EDGE, 1, 2, 0},
                                         {CORNER_EDGE, 2, 0, 0}, {FACE_LINE, 0, 1, 2},
                                         {FACE_LINE, 1, 2, 0},   {FACE_LINE, 2, 0, 1}};
const SIMPLEX_EDGE triangle9_edges[9] = {
    {HALF_EDGE, 0, 1, 0}, {HALF_EDGE, 1, 0, 0}, {HALF_EDGE, 1, 2, 0},
    {HALF_EDGE, 2, 1, 0}, {HALF_EDGE, 2, 0, 0}, {HALF_EDGE, 0, 2, 0},
    {FACE_LINE, 0, 1, 2}, {FACE_LINE, 1, 2, 0}, {FACE_LINE, 2, 0, 1}};

template <int N>
void tetra_basis(const SIMPLEX_EDGE (&edges)[N], double a, double b, double c, const double K[9],
                 MY_POINT* W) {
  double w[3 * N];
  simplex_reference(tetra_barycentric(a, b, c), N, edges, w, nullptr);
  map_edge_vectors(N, w, K, W);
}

template <int N>
void tetra_curls(const SIMPLEX_EDGE (&edges)[N], double a, double b, double c, const double K[9],
                 MY_POINT* C) {
  double r[3 * N];
  simplex_reference(tetra_barycentric(a, b, c), N, edges, nullptr, r);
  map_edge_curls(N, r, K, C);
}

template <int N>
void triangle_basis(const SIMPLEX_EDGE (&edges)[N], double u, double v, double* W) {
  double w[3 * N];
  simplex_reference(triangle_barycentric(u, v), N, edges, w, nullptr);
  for (int e = 0; e < N; e++) {
    W[2 * e] = w[3 * e];
    W[2 * e + 1] = w[3 * e + 1];
  }
}

template <int N>
void triangle_curls(const SIMPLEX_EDGE (&edges)[N], double u, double v, double* c) {
  double r[3 * N];
  simplex_reference(triangle_barycentric(u, v), N, edges, nullptr, r);
  for (int e = 0; e < N; e++) c[e] = r[3 * e + 2];
}

// Prism: edges 1-3 (bottom) w_ij (1 - c)/2, 4-6 (top) w_ij (1 + c)/2 with the
// Whitney functions of the triangle in (a, b); 7-9 (vertical) L_k grad c / 2.
void prism_reference(double a, double b, double c, double* w, double* r) {
  const BARYCENTRIC B = triangle_barycentric(a, b);
  double tw[9], tr[9];
  simplex_reference(B, 3, triangle3_edges, tw, tr);
  for (int e = 0; e < 3; e++) {
    for (int level = 0; level < 2; level++) {
      const double sign = level == 0 ? -1.0 : 1.0;  // f = (1 + sign c)/2
      const double f = (1 + sign * c) / 2;
      const int out = 3 * (e + 3 * level);
      if (w)
        for (int s = 0; s < 3; s++) w[out + s] = f * tw[3 * e + s];
      if (r) {
        // grad f = (0, 0, sign/2); grad f x w = sign/2 (-w_b, w_a, 0)
        r[out] = -sign / 2 * tw[3 * e + 1] + f * tr[3 * e];
        r[out + 1] = sign / 2 * tw[3 * e] + f * tr[3 * e + 1];
        r[out + 2] = f * tr[3 * e + 2];
      }
    }
    // vertical: L_k grad c / 2; curl = grad L_k x grad c / 2 = (G_b, -G_a, 0)/2
    const int out = 3 * (6 + e);
    if (w) {
      w[out] = w[out + 1] = 0;
      w[out + 2] = B.L[e] / 2;
    }
    if (r) {
      r[out] = B.G[e][1] / 2;
      r[out + 1] = -B.G[e][0] / 2;
      r[out + 2] = 0;
    }
  }
}

}  // namespace

void tetra6_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  tetra_basis(tetra6_edges, a, b, c, K, W);
}
void tetra6_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  tetra_curls(tetra6_edges, a, b, c, K, C);
}
void tetra18_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  tetra_basis(tetra18_edges, a, b, c, K, W);
}
void tetra18_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  tetra_curls(tetra18_edges, a, b, c, K, C);
}
void tetra24_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  tetra_basis(tetra24_edges, a, b, c, K, W);
}
void tetra24_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  tetra_curls(tetra24_edges, a, b, c, K, C);
}

void prism9_edge_basis(double a, double b, double c, const double K[9], MY_POINT* W) {
  double w[27];
  prism_reference(a, b, c, w, nullptr);
  map_edge_vectors(9, w, K, W);
}
void prism9_edge_curls(double a, double b, double c, const double K[9], MY_POINT* C) {
  double r[27];
  prism_reference(a, b, c, nullptr, r);
  map_edge_curls(9, r, K, C);
}

void triangle3_edge_basis(double u, double v, double* W) {
  triangle_basis(triangle3_edges, u, v, W);
}
void triangle3_edge_curls(double u, double v, double* c) {
  triangle_curls(triangle3_edges, u, v, c);
}
void triangle6_edge_basis(double u, double v, double* W) {
  triangle_basis(triangle6_edges, u, v, W);
}
void triangle6_edge_curls(double u, double v, double* c) {
  triangle_curls(triangle6_edges, u, v, c);
}
void triangle9_edge_basis(double u, double v, double* W) {
  triangle_basis(triangle9_edges, u, v, W);
}
void triangle9_edge_curls(double u, double v, double* c) {
  triangle_curls(triangle9_edges, u, v, c);
}
