// Edge basis functions and curls of the quadrilateral surface types, in
// reference components (W_u, W_v) and scalar curls dW_v/du - dW_u/dv.
//
// Edge e runs along x = u or v (the coordinate that changes between its end
// nodes) and is W_e = s_e grad x; y is the other coordinate, y_e its value on
// the edge and the half of a split line is read from the start node. The
// curl of s grad u is -ds/dv, that of s grad v is ds/du.
#include "fem/edge_basis.h"
#include "fem/reference_tables.h"
#include "fem/shape_functions.h"

namespace {

enum QUAD_SET { QUAD_SET_4, QUAD_SET_10, QUAD_SET_12 };

// For each edge: direction (0 u, 1 v), s, ds/dx, ds/dy.
void quad_scalars(QUAD_SET set, int n, const int32_t (*edges)[2], double u, double v, int* dir,
                  double* s, double* dsx, double* dsy) {
  const double uv[2] = {u, v};
  for (int e = 0; e < n; e++) {
    const double* start = quad_node_coords[edges[e][0] - 1];
    const double* end = quad_node_coords[edges[e][1] - 1];
    const int d = start[0] != end[0] ? 0 : 1;
    const double x = uv[d], y = uv[1 - d], ye = start[1 - d];
    const bool first_half = start[d] < 0;
    dir[e] = d;
    if (set == QUAD_SET_4) {  // (1 + y ye) / 4
      s[e] = (1 + y * ye) / 4;
      dsx[e] = 0;
      dsy[e] = ye / 4;
    } else if (set == QUAD_SET_10 && ye != 0) {  // (1 + y ye)(sigma x + y ye) / 4
      const double sigma = first_half ? -2.0 : 2.0;
      const double fy = 1 + y * ye, h = sigma * x + y * ye;
      s[e] = fy * h / 4;
      dsx[e] = fy * sigma / 4;
      dsy[e] = ye * (h + fy) / 4;
    } else if (set == QUAD_SET_10) {  // middle line: (1 - y^2) / 2
      s[e] = (1 - y * y) / 2;
      dsx[e] = 0;
      dsy[e] = -y;
    } else {  // L_ye(y) h(x)
      const double h = first_half ? 0.5 - x : x + 0.5;
      s[e] = lagrange3(ye, y) * h;
      dsx[e] = lagrange3(ye, y) * (first_half ? -1.0 : 1.0);
      dsy[e] = lagrange3_derivative(ye, y) * h;
    }
  }
}

void quad_basis(QUAD_SET set, int n, const int32_t (*edges)[2], double u, double v, double* W) {
  int dir[12];
  double s[12], dsx[12], dsy[12];
  quad_scalars(set, n, edges, u, v, dir, s, dsx, dsy);
  for (int e = 0; e < n; e++) {
    W[2 * e] = dir[e] == 0 ? s[e] : 0.0;
    W[2 * e + 1] = dir[e] == 1 ? s[e] : 0.0;
  }
}

void quad_curls(QUAD_SET set, int n, const int32_t (*edges)[2], double u, double v, double* c) {
  int dir[12];
  double s[12], dsx[12], dsy[12];
  quad_scalars(set, n, edges, u, v, dir, s, dsx, dsy);
  for (int e = 0; e < n; e++) c[e] = dir[e] == 0 ? -dsy[e] : dsy[e];
}

}  // namespace

void quad4_edge_basis(double u, double v, double* W) {
  quad_basis(QUAD_SET_4, 4, quad_edges_4, u, v, W);
}
void quad4_edge_curls(double u, double v, double* c) {
  quad_curls(QUAD_SET_4, 4, quad_edges_4, u, v, c);
}
void quad10_edge_basis(double u, double v, double* W) {
  quad_basis(QUAD_SET_10, 10, quad_edges_10, u, v, W);
}
void quad10_edge_curls(double u, double v, double* c) {
  quad_curls(QUAD_SET_10, 10, quad_edges_10, u, v, c);
}
void quad12_edge_basis(double u, double v, double* W) {
  quad_basis(QUAD_SET_12, 12, quad_edges_12, u, v, W);
}
void quad12_edge_curls(double u, double v, double* c) {
  quad_curls(QUAD_SET_12, 12, quad_edges_12, u, v, c);
}
