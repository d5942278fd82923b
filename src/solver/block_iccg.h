// Block ICCG for real symmetric systems: conjugate gradients whose products
// and vector updates run on one contiguous row block per thread. The
// preconditioner is the incomplete factor over the blocks of a compact
// partition with their heads last (code 0 on several threads, the factor of
// incomplete_cholesky_heads_arrays, the x/r update folded into its forward
// sweep; on one thread the serial factor) or block Gauss-Seidel on the row
// blocks (code 1). The result fields are those of iccg_real.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"
#include "solver/iccg_real.h"

// Solves with threads row blocks (the factor must have been built with the
// same block count; its heads are taken from shared_block_heads and freed
// on return). The reductions are summed in block order, so a rerun
// with the same block count is bit-identical. W holds at least 5 n doubles;
// the per-call scratch (block product slices, partial sums) is allocated at
// entry and freed at return. A team smaller than asked is a logic error.
void block_iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                            _CG_ITERATION* settings, int32_t threads);

struct _SPARSE_MATRIX;

// block_iccg_real_system on the first n rows of a system matrix with
// parallel_threads blocks (the factor of icdcmp_openmp with the couplings
// kept).
void Block_ICCG_real_openmp(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings);
