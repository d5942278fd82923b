// Fused one-thread passes of COCG and COCR: updates, dot products, product
// and preconditioner solve in as few sweeps over memory as possible.
#include "solver/fused_complex_kernels.h"

namespace {

// The complex product written out, without the checks for infinite parts
// of std::complex's operator, as in the sweeps of the block solves.
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Row i of y = A x once x_i is final: the lower entries scatter into y_c
// (c < i) and gather into y_i. No later row touches y_i before this one, so
// y_i is set here rather than cleared first. Returns x_i (A x)_i counted
// from row i's lower part and diagonal: x_i (2 s - a_ii x_i).
inline cplx product_row(const _FUSED_COMPLEX_SYSTEM& a, int32_t i, cplx xi, const cplx* x,
                        cplx* y) {
  const int32_t start = a.rowptr[i], diag = a.rowptr[i] + a.counts[i];
  const cplx* v = a.values;
  // Two partial sums halve the chain of dependent additions.
  cplx s = mul(v[diag], xi), s1 = 0.0;
  int32_t k = start;
  for (; k + 1 < diag; k += 2) {
    const int32_t c = a.cols[k] - 1, c1 = a.cols[k + 1] - 1;
    y[c] += mul(v[k], xi);
    y[c1] += mul(v[k + 1], xi);
    s += mul(v[k], x[c]);
    s1 += mul(v[k + 1], x[c1]);
  }
  if (k < diag) {
    const int32_t c = a.cols[k] - 1;
    y[c] += mul(v[k], xi);
    s += mul(v[k], x[c]);
  }
  s += s1;
  y[i] = s;
  return xi * (2.0 * s - v[diag] * xi);
}

// Row i of the forward sweep: sum_k l_ik z_k, in two partial sums.
inline cplx lower_row_sum(const _FUSED_COMPLEX_SYSTEM& a, int32_t i, const cplx* z) {
  const int32_t diag = a.rowptr[i] + a.counts[i];
  cplx s0 = 0.0, s1 = 0.0;
  int32_t k = a.rowptr[i];
  for (; k + 1 < diag; k += 2) {
    s0 += mul(a.factor[k], z[a.cols[k] - 1]);
    s1 += mul(a.factor[k + 1], z[a.cols[k + 1] - 1]);
  }
  if (k < diag) s0 += mul(a.factor[k], z[a.cols[k] - 1]);
  return s0 + s1;
}

// z <- D z, then the backward sweep z <- z - L^T z from the highest row
// down; z_i is final when its row is reached, so sum_i u_i z_i is taken on
// the way.
cplx scale_and_backward(const _FUSED_COMPLEX_SYSTEM& a, const cplx* u, cplx* z) {
  const int32_t n = a.n;
  for (int32_t i = 0; i < n; ++i) z[i] = mul(z[i], a.inverse_pivots[i]);
  cplx sum = 0.0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const cplx zi = z[i];
    sum += u[i] * zi;
    for (int32_t k = a.rowptr[i], diag = a.rowptr[i] + a.counts[i]; k < diag; ++k)
      z[a.cols[k] - 1] -= mul(a.factor[k], zi);
  }
  return sum;
}

}  // namespace

cplx fused_update_product(const _FUSED_COMPLEX_SYSTEM& a, const cplx* z, cplx beta, bool update_p,
                          cplx* p, cplx* q) {
  cplx pq = 0.0;
  for (int32_t i = 0; i < a.n; ++i) {
    // Rows below i only read p_c with c < i, already updated.
    if (update_p) p[i] = z[i] + beta * p[i];
    pq += product_row(a, i, p[i], p, q);
  }
  return pq;
}

void fused_update_precondition(const _FUSED_COMPLEX_SYSTEM& a, cplx alpha, const cplx* p,
                               const cplx* q, cplx* x, cplx* r, cplx* z, double* rr, cplx* rz) {
  double norm = 0.0;
  // Forward sweep z = L^-1 r, r updated as its row is reached.
  for (int32_t i = 0; i < a.n; ++i) {
    x[i] += alpha * p[i];
    r[i] -= alpha * q[i];
    norm += std::norm(r[i]);
    z[i] = r[i] - lower_row_sum(a, i, z);
  }
  *rr = norm;
  *rz = scale_and_backward(a, r, z);
}

cplx fused_update_precondition_cocr(const _FUSED_COMPLEX_SYSTEM& a, cplx beta, bool update_pq,
                                    const cplx* z, cplx* p, cplx* q, cplx* u) {
  // u holds w = A z on entry; its row i is read before the forward sweep
  // overwrites it, and the sweep only reads rows already overwritten.
  for (int32_t i = 0; i < a.n; ++i) {
    if (update_pq) {
      p[i] = z[i] + beta * p[i];
      q[i] = u[i] + beta * q[i];
    }
    u[i] = q[i] - lower_row_sum(a, i, u);
  }
  return scale_and_backward(a, q, u);
}

void fused_update_product_cocr(const _FUSED_COMPLEX_SYSTEM& a, cplx alpha, const cplx* p,
                               const cplx* q, cplx* x, cplx* r, cplx* z, cplx* u, double* rr,
                               cplx* zw) {
  double norm = 0.0;
  cplx sum = 0.0;
  for (int32_t i = 0; i < a.n; ++i) {
    // u_i is still M^-1 q here: rows before i scatter only into rows below
    // them, and row i sets w_i last.
    x[i] += alpha * p[i];
    r[i] -= alpha * q[i];
    z[i] -= alpha * u[i];
    norm += std::norm(r[i]);
    sum += product_row(a, i, z[i], z, u);
  }
  *rr = norm;
  *zw = sum;
}
