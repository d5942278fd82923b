// The fused one-thread passes of COCG and COCR against the separate
// product, preconditioner solve, updates and dot products they replace.
#include "solver/fused_complex_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrix/incomplete_cholesky.h"
#include "solver/krylov_team.h"
#include "solver/sparse_fixture.h"

namespace {

// The singular curl-curl matrix of a small grid with j omega sigma M on the
// diagonal (complex symmetric, not Hermitian) and its complex incomplete
// factor.
struct ComplexSystem {
  LowerMatrix pattern = edge_curl_curl(3, 2, 2, false, 0.0);
  std::vector<double> values, factor, pivots;
  ComplexSystem() {
    const size_t nnz = pattern.cols.size();
    values.assign(2 * nnz, 0.0);
    for (size_t k = 0; k < nnz; ++k) values[2 * k] = pattern.values[k];
    for (int32_t i = 0; i < pattern.n; ++i) {
      const int32_t diag = pattern.rowptr[i] + pattern.counts[i];
      // The diagonal is the last entry of its row. The shift 0.7j moves the zero eigenvalues of
      // the real part to 0.7j, so the system is no longer singular.
      values[2 * static_cast<size_t>(diag) + 1] = 0.7;
    }
    factor.assign(values.size(), 0.0);
    pivots.assign(2 * static_cast<size_t>(pattern.n), 0.0);
    double alpha = 1.0;
    incomplete_cholesky_complex_arrays(pattern.n, pattern.rowptr.data(), pattern.counts.data(),
                                       pattern.cols.data(), values.data(), factor.data(),
                                       pivots.data(), &alpha, 0, 0);
  }
  // The view only points into this object's arrays, so it must not outlive the ComplexSystem.
  _FUSED_COMPLEX_SYSTEM fused() const {
    return {pattern.n,
            pattern.rowptr.data(),
            pattern.counts.data(),
            pattern.cols.data(),
            as_complex(values.data()),
            as_complex(factor.data()),
            as_complex(pivots.data())};
  }
  void product(const cplx* x, cplx* y) const {
    KrylovTeamHolder team{create_krylov_team(pattern.n, pattern.rowptr.data(),
                                             pattern.counts.data(), pattern.cols.data(), 1, 1)};
    team_symmetric_product(team.team, pattern.rowptr.data(), pattern.counts.data(),
                           pattern.cols.data(), values.data(), x, y);
  }
  void precondition(const cplx* r, cplx* z) const {
    ic_solve_block(pattern.rowptr.data(), pattern.counts.data(), pattern.cols.data(), factor.data(),
                   pivots.data(), r, z, 0, pattern.n);
  }
};

// The i + 1 keeps the real part of row 0 from being zero; with a = 0.7 it is sin 0.7.
std::vector<cplx> wave(int32_t n, double a, double b) {
  std::vector<cplx> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = {std::sin(a * (i + 1)), std::cos(b * i)};
  return v;
}

// No conjugate is taken, as the methods for complex symmetric matrices need: (1 + j)(1 + j) gives
// 2j, not 2.
cplx dot(const std::vector<cplx>& u, const std::vector<cplx>& v) {
  cplx s = 0.0;
  for (size_t i = 0; i < u.size(); ++i) s += u[i] * v[i];
  return s;
}

// The updates follow the same operations and are equal bit for bit; the
// products, sweeps and sums add in another order and agree to round-off.
void expect_close(cplx got, cplx want) { EXPECT_LE(std::abs(got - want), 1e-13 * std::abs(want)); }

// The largest difference is measured against the largest wanted entry, so an entry that cancels to
// nearly zero is not held to its own size.
void expect_close(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  double scale = 0.0, difference = 0.0;
  for (size_t i = 0; i < want.size(); ++i) {
    scale = std::max(scale, std::abs(want[i]));
    difference = std::max(difference, std::abs(got[i] - want[i]));
  }
  EXPECT_LE(difference, 1e-13 * scale);
}

TEST(FusedComplexKernels, CocgPassesEqualTheSeparateKernels) {
  const ComplexSystem s;
  const int32_t n = s.pattern.n;
  const cplx beta(0.3, -0.2), alpha(0.8, 0.1);
  // false stands for the first iteration, where p is used as it comes and beta must have no
  // effect; true for the later ones.
  for (const bool update_p : {false, true}) {
    std::vector<cplx> z = wave(n, 0.7, 0.3), p = wave(n, 1.3, 0.9), q(n), x = wave(n, 0.2, 0.5),
                      r = wave(n, 2.1, 0.4);
    // Copies are taken first, because the fused passes overwrite their vectors in place.
    std::vector<cplx> p0 = p, q0(n), x0 = x, r0 = r, z0(n);
    if (update_p)
      for (int32_t i = 0; i < n; ++i) p0[i] = z[i] + beta * p0[i];
    s.product(p0.data(), q0.data());
    const cplx pq = fused_update_product(s.fused(), z.data(), beta, update_p, p.data(), q.data());
    EXPECT_EQ(p, p0);
    expect_close(q, q0);
    expect_close(pq, dot(p0, q0));

    double rr = 0.0, rr0 = 0.0;
    cplx rz;
    for (int32_t i = 0; i < n; ++i) {
      x0[i] += alpha * p0[i];
      r0[i] -= alpha * q0[i];
      // rr sums squared magnitudes and is real (3 + 4j adds 25), while rz is the unconjugated
      // product.
      rr0 += std::norm(r0[i]);
    }
    s.precondition(r0.data(), z0.data());
    fused_update_precondition(s.fused(), alpha, p.data(), q.data(), x.data(), r.data(), z.data(),
                              &rr, &rz);
    EXPECT_EQ(x, x0);
    // r is only close here: its update uses q, which the fused product summed in another order; x
    // uses p alone, which matched exactly.
    expect_close(r, r0);
    expect_close(z, z0);
    EXPECT_NEAR(rr, rr0, 1e-13 * rr0);
    expect_close(rz, dot(r0, z0));
  }
}

TEST(FusedComplexKernels, CocrPassesEqualTheSeparateKernels) {
  const ComplexSystem s;
  const int32_t n = s.pattern.n;
  const cplx beta(-0.4, 0.25), alpha(0.6, -0.3);
  for (const bool update_pq : {false, true}) {
    // u holds w = A z from the previous pass.
    std::vector<cplx> z = wave(n, 0.7, 0.3), p = wave(n, 1.3, 0.9), q = wave(n, 0.4, 1.1),
                      u = wave(n, 0.9, 0.6), x = wave(n, 0.2, 0.5), r = wave(n, 2.1, 0.4);
    std::vector<cplx> p0 = p, q0 = q, u0(n), x0 = x, r0 = r, z0 = z;
    if (update_pq)
      for (int32_t i = 0; i < n; ++i) {
        p0[i] = z[i] + beta * p0[i];
        // u serves twice: the updates read it as w, then the solve overwrites it with the
        // preconditioned q.
        q0[i] = u[i] + beta * q0[i];
      }
    s.precondition(q0.data(), u0.data());
    const cplx qu = fused_update_precondition_cocr(s.fused(), beta, update_pq, z.data(), p.data(),
                                                   q.data(), u.data());
    EXPECT_EQ(p, p0);
    EXPECT_EQ(q, q0);
    expect_close(u, u0);
    expect_close(qu, dot(q0, u0));

    double rr = 0.0, rr0 = 0.0;
    cplx zw;
    for (int32_t i = 0; i < n; ++i) {
      x0[i] += alpha * p0[i];
      r0[i] -= alpha * q0[i];
      // z follows r by the recurrence with the preconditioned q, which saves COCR a second
      // preconditioner solve.
      z0[i] -= alpha * u0[i];
      rr0 += std::norm(r0[i]);
    }
    std::vector<cplx> w0(n);
    s.product(z0.data(), w0.data());
    // u goes in as the preconditioned q and comes out as A times the updated z, ready to be w in
    // the next pass.
    fused_update_product_cocr(s.fused(), alpha, p.data(), q.data(), x.data(), r.data(), z.data(),
                              u.data(), &rr, &zw);
    EXPECT_EQ(x, x0);
    // Unlike in COCG, r is exact: q came from a plain update that already matched bit for bit, and
    // rr is exact with it.
    EXPECT_EQ(r, r0);
    // z takes in u from the triangular solve and so carries its round-off.
    expect_close(z, z0);
    expect_close(u, w0);
    EXPECT_EQ(rr, rr0);
    expect_close(zw, dot(z0, w0));
  }
}

}  // namespace
