// Small symmetric test systems in the solver storage (lower triangle,
// 1-based columns, diagonal last), with dense references.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/iccg_real.h"

struct LowerMatrix {
  int32_t n = 0;
  std::vector<int32_t> rowptr, counts, cols;  // rowptr: n + 1
  std::vector<double> values;
  std::vector<double> factor, inverse_pivots;  // sized like values / n
  std::vector<double> dense;                   // n x n, row-major
  _SYMMETRIC_SYSTEM system() const {
    return {n,
            rowptr.data(),
            counts.data(),
            cols.data(),
            values.data(),
            factor.data(),
            inverse_pivots.data()};
  }
};

// Lower pattern of the entries of a dense symmetric matrix that are not
// zero (the diagonal always).
LowerMatrix lower_from_dense(int32_t n, const std::vector<double>& dense);

// Tridiagonal matrix with the given diagonal and off-diagonal values.
LowerMatrix tridiagonal(int32_t n, double diagonal, double off);

// 7-point Laplacian of an nx x ny x nz grid with Dirichlet walls.
LowerMatrix laplacian_3d(int32_t nx, int32_t ny, int32_t nz);

// Lowest-order edge-element curl-curl matrix of an nx x ny x nz grid of unit
// cubes (edge unknowns, discrete curl C of the faces, K = C^T C). gauge:
// the edges of a spanning tree of the nodes are removed (the system is then
// positive definite); without it K is singular with the gradients as its
// kernel, and mass (> 0) adds mass x identity.
LowerMatrix edge_curl_curl(int32_t nx, int32_t ny, int32_t nz, bool gauge, double mass);

// y = A x with the dense copy.
std::vector<double> dense_product(const LowerMatrix& a, const std::vector<double>& x);

// Solution of the dense system by Gaussian elimination with pivoting.
std::vector<double> dense_solve(const LowerMatrix& a, std::vector<double> b);

// Settings of a plain linear solve: ICCG_CONV tol, DIV_FACTOR 10,
// DIV_ITERATIONS 10000, ACCEL_FACTOR 1, the given internal code.
_CG_ITERATION solve_settings(double tol, int32_t code);

// Largest |u_i - v_i|.
double max_difference(const std::vector<double>& u, const std::vector<double>& v);
