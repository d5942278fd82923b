// Small symmetric test systems and dense references.
#include "solver/sparse_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

// Builds small symmetric matrices as full n x n arrays and compresses them into lower-triangle
// rows, so that solver results can be checked against plain dense arithmetic. The three generators
// each fill a dense array and end in lower_from_dense, which compresses only the lower triangle
// and diagonal but keeps the whole array. dense_product and dense_solve work from that kept copy,
// so a generator has to write both mirrored entries, or the two forms would describe different
// matrices.
LowerMatrix lower_from_dense(int32_t n, const std::vector<double>& dense) {
  LowerMatrix a;
  a.n = n;
  a.dense = dense;
  a.rowptr.push_back(0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t count = 0;
    for (int32_t j = 0; j < i; ++j)
      if (dense[static_cast<size_t>(i) * n + j] != 0.0) {
        a.cols.push_back(j + 1);
        a.values.push_back(dense[static_cast<size_t>(i) * n + j]);
        ++count;
      }
    // The diagonal is stored even when it is zero, and after the lower columns; count leaves it
    // out. For tridiagonal(3, 2, -1) this gives cols 1, 1, 2, 2, 3, rowptr 0, 1, 3, 5 and counts
    // 0, 1, 1.
    a.cols.push_back(i + 1);
    a.values.push_back(dense[static_cast<size_t>(i) * n + i]);
    a.counts.push_back(count);
    a.rowptr.push_back(static_cast<int32_t>(a.cols.size()));
  }
  a.factor.assign(a.values.size(), 0.0);
  a.inverse_pivots.assign(static_cast<size_t>(n), 0.0);
  return a;
}

LowerMatrix tridiagonal(int32_t n, double diagonal, double off) {
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    d[static_cast<size_t>(i) * n + i] = diagonal;
    if (i > 0) d[static_cast<size_t>(i) * n + i - 1] = d[static_cast<size_t>(i - 1) * n + i] = off;
  }
  return lower_from_dense(n, d);
}

LowerMatrix laplacian_3d(int32_t nx, int32_t ny, int32_t nz) {
  const int32_t n = nx * ny * nz;
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  // x runs fastest, then y, then z: with nx = 3 and ny = 2, id(1, 1, 1) is (1 * 2 + 1) * 3 + 1 =
  // 10.
  auto id = [&](int32_t i, int32_t j, int32_t k) { return (k * ny + j) * nx + i; };
  for (int32_t k = 0; k < nz; ++k)
    for (int32_t j = 0; j < ny; ++j)
      for (int32_t i = 0; i < nx; ++i) {
        const int32_t r = id(i, j, k);
        d[static_cast<size_t>(r) * n + r] = 6.0;
        // Looking only in the + directions meets each pair of neighbours once; -1 marks a
        // neighbour beyond the wall, which gets no entry.
        const int32_t nb[3][2] = {{i + 1 < nx ? id(i + 1, j, k) : -1, 0},
                                  {j + 1 < ny ? id(i, j + 1, k) : -1, 0},
                                  {k + 1 < nz ? id(i, j, k + 1) : -1, 0}};
        for (const auto& e : nb)
          if (e[0] >= 0)
            d[static_cast<size_t>(r) * n + e[0]] = d[static_cast<size_t>(e[0]) * n + r] = -1.0;
      }
  return lower_from_dense(n, d);
}

LowerMatrix edge_curl_curl(int32_t nx, int32_t ny, int32_t nz, bool gauge, double mass) {
  // Nodes (i, j, k); edges along x, y, z from a node; faces with their four
  // signed edges.
  auto node = [&](int32_t i, int32_t j, int32_t k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
  std::map<std::pair<int32_t, int32_t>, int32_t> edge_of;
  std::vector<std::pair<int32_t, int32_t>> edges;
  // Numbers edges in the order they are first met and returns the same number for a pair met
  // again, so callers must pass the smaller node first.
  auto edge = [&](int32_t a, int32_t b) {
    auto key = std::make_pair(a, b);
    auto it = edge_of.find(key);
    if (it != edge_of.end()) return it->second;
    edges.push_back(key);
    return edge_of[key] = static_cast<int32_t>(edges.size()) - 1;
  };
  std::vector<std::vector<std::pair<int32_t, double>>> faces;
  // Face with corners p0 -> p1 -> p2 -> p3 (edges p0p1, p1p2 as stored
  // a < b, signs from the walking direction).
  auto add_face = [&](int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
    std::vector<std::pair<int32_t, double>> f;
    const int32_t ring[5] = {p0, p1, p2, p3, p0};
    for (int r = 0; r < 4; ++r) {
      const int32_t a = ring[r], b = ring[r + 1];
      // On a 1 x 1 face the ring 0, 1, 3, 2, 0 gives +1 for edges (0, 1) and (1, 3), and -1 for
      // (2, 3) and (0, 2), which are walked backwards.
      f.push_back(a < b ? std::make_pair(edge(a, b), 1.0) : std::make_pair(edge(b, a), -1.0));
    }
    faces.push_back(f);
  };
  for (int32_t k = 0; k <= nz; ++k)
    for (int32_t j = 0; j <= ny; ++j)
      for (int32_t i = 0; i <= nx; ++i) {
        if (i < nx && j < ny)
          add_face(node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k));
        if (i < nx && k < nz)
          add_face(node(i, j, k), node(i + 1, j, k), node(i + 1, j, k + 1), node(i, j, k + 1));
        if (j < ny && k < nz)
          add_face(node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1), node(i, j, k + 1));
      }
  // Spanning tree: every node but the origin hangs on its -x neighbour, or
  // on -y at i = 0, or on -z at i = j = 0.
  std::vector<int32_t> keep(edges.size(), 1);
  // The faces have numbered the edges by now and keep has their count, so the lookups here must
  // meet known edges. On one cube the tree takes 7 of the 12 edges and leaves 5 unknowns.
  if (gauge)
    for (int32_t k = 0; k <= nz; ++k)
      for (int32_t j = 0; j <= ny; ++j)
        for (int32_t i = 0; i <= nx; ++i) {
          if (i > 0)
            keep[static_cast<size_t>(edge(node(i - 1, j, k), node(i, j, k)))] = 0;
          else if (j > 0)
            keep[static_cast<size_t>(edge(node(i, j - 1, k), node(i, j, k)))] = 0;
          else if (k > 0)
            keep[static_cast<size_t>(edge(node(i, j, k - 1), node(i, j, k)))] = 0;
        }
  std::vector<int32_t> unknown(edges.size(), -1);
  int32_t n = 0;
  for (size_t e = 0; e < edges.size(); ++e)
    if (keep[e]) unknown[e] = n++;
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (const auto& f : faces)
    for (const auto& a : f)
      for (const auto& b : f) {
        const int32_t ua = unknown[static_cast<size_t>(a.first)],
                      ub = unknown[static_cast<size_t>(b.first)];
        if (ua >= 0 && ub >= 0) d[static_cast<size_t>(ua) * n + ub] += a.second * b.second;
      }
  for (int32_t i = 0; i < n; ++i) d[static_cast<size_t>(i) * n + i] += mass;
  return lower_from_dense(n, d);
}

std::vector<double> dense_product(const LowerMatrix& a, const std::vector<double>& x) {
  std::vector<double> y(static_cast<size_t>(a.n), 0.0);
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = 0; j < a.n; ++j)
      y[static_cast<size_t>(i)] +=
          a.dense[static_cast<size_t>(i) * a.n + j] * x[static_cast<size_t>(j)];
  return y;
}

// Elimination overwrites a copy of the matrix and the by-value b, which turns from right side into
// solution. The matrix has to be nonsingular, since each pivot is divided by.
std::vector<double> dense_solve(const LowerMatrix& a, std::vector<double> b) {
  const int32_t n = a.n;
  std::vector<double> m = a.dense;
  for (int32_t c = 0; c < n; ++c) {
    int32_t p = c;
    for (int32_t r = c + 1; r < n; ++r)
      if (std::fabs(m[static_cast<size_t>(r) * n + c]) >
          std::fabs(m[static_cast<size_t>(p) * n + c]))
        p = r;
    for (int32_t k = 0; k < n; ++k)
      std::swap(m[static_cast<size_t>(c) * n + k], m[static_cast<size_t>(p) * n + k]);
    std::swap(b[static_cast<size_t>(c)], b[static_cast<size_t>(p)]);
    for (int32_t r = c + 1; r < n; ++r) {
      const double f = m[static_cast<size_t>(r) * n + c] / m[static_cast<size_t>(c) * n + c];
      for (int32_t k = c; k < n; ++k)
        m[static_cast<size_t>(r) * n + k] -= f * m[static_cast<size_t>(c) * n + k];
      b[static_cast<size_t>(r)] -= f * b[static_cast<size_t>(c)];
    }
  }
  // Runs upwards because b[k] for k > r must already hold solution values. With rows (2, -1), (-1,
  // 2) and b = (1, 1), elimination leaves 1.5 x1 = 1.5, then x0 = (1 + 1) / 2 = 1.
  for (int32_t r = n - 1; r >= 0; --r) {
    double s = b[static_cast<size_t>(r)];
    for (int32_t k = r + 1; k < n; ++k)
      s -= m[static_cast<size_t>(r) * n + k] * b[static_cast<size_t>(k)];
    b[static_cast<size_t>(r)] = s / m[static_cast<size_t>(r) * n + r];
  }
  return b;
}

_CG_ITERATION solve_settings(double tol, int32_t code) {
  _CG_ITERATION s{};
  s.iccg_conv = tol;
  s.div_factor = 10.0;
  s.div_iterations = 10000;
  s.accel_factor = 1.0;
  s.solver = code;
  s.recompute_reference_norm = 1;
  return s;
}

// Runs over the length of u, so v must be at least as long; empty vectors give 0.
double max_difference(const std::vector<double>& u, const std::vector<double>& v) {
  double m = 0.0;
  for (size_t i = 0; i < u.size(); ++i) m = std::max(m, std::fabs(u[i] - v[i]));
  return m;
}
