// One-thread passes of the complex symmetric solvers (COCG, COCR) that do
// the vector updates, the dot products and the product or the
// incomplete-Cholesky solve of an iteration in as few sweeps over memory as
// the data flow allows. Symmetric storage with 1-based columns, the whole
// matrix (no row blocks); no allocation, no failure.
#pragma once

#include <cstdint>

#include "solver/krylov_team.h"

// The arrays of a complex symmetric system and its incomplete factor
// (interleaved pairs); borrowed.
struct _FUSED_COMPLEX_SYSTEM {
  int32_t n;
  const int32_t* rowptr;
  const int32_t* counts;
  const int32_t* cols;
  const cplx* values;
  const cplx* factor;
  const cplx* inverse_pivots;
};

// p = z + beta p (when update_p), q = A p; returns p^T q, summed row by
// row as p_i (2 (A p)_i^lower + a_ii p_i) (A symmetric). The rows' sums
// and the sweeps below run in two partial sums, so q, z and the dot
// products agree with the separate kernels to round-off, not bit for bit.
cplx fused_update_product(const _FUSED_COMPLEX_SYSTEM& a, const cplx* z, cplx beta, bool update_p,
                          cplx* p, cplx* q);

// x += alpha p, r -= alpha q, z = M^-1 r; *rr = |r|^2 (in row order), *rz = r^T z (summed in the
// backward sweep, highest row first).
void fused_update_precondition(const _FUSED_COMPLEX_SYSTEM& a, cplx alpha, const cplx* p,
                               const cplx* q, cplx* x, cplx* r, cplx* z, double* rr, cplx* rz);

// COCR's first pass: p = z + beta p, q = w + beta q (when update_pq; w is
// held in u), then u = M^-1 q; returns q^T u (highest row first).
cplx fused_update_precondition_cocr(const _FUSED_COMPLEX_SYSTEM& a, cplx beta, bool update_pq,
                                    const cplx* z, cplx* p, cplx* q, cplx* u);

// COCR's second pass: x += alpha p, r -= alpha q, z -= alpha u, then
// w = A z into u; *rr = |r|^2, *zw = z^T w (summed as in
// fused_update_product).
void fused_update_product_cocr(const _FUSED_COMPLEX_SYSTEM& a, cplx alpha, const cplx* p,
                               const cplx* q, cplx* x, cplx* r, cplx* z, cplx* u, double* rr,
                               cplx* zw);
