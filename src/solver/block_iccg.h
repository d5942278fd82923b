// Block ICCG for real symmetric systems: conjugate gradients whose products
// and vector updates run on contiguous row blocks. The preconditioner is the
// incomplete factor over the blocks of a compact partition with their heads
// last (code 0, the factor of incomplete_cholesky_heads_arrays over
// block_iccg_factor_blocks blocks, the x/r update folded into its forward
// sweep) or block Gauss-Seidel on one row block per thread (code 1). The
// result fields are those of iccg_real.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"
#include "solver/iccg_real.h"

// Solves on a team of threads threads. With the factor of
// incomplete_cholesky_heads_arrays over blocks blocks (more than one, code
// 0; its heads are taken from shared_block_heads and freed on return) the
// sweeps run over those blocks and the products and vector work over the
// vector_chunk_count chunks of n (at least blocks), a thread taking several
// of each: the reductions are summed in block and chunk order, so the
// iterates are bit-identical for any team. Otherwise (blocks 1, or code
// 1) one row block per thread with the factor restricted to it. W holds at
// least 5 n doubles; the per-call scratch (block product slices, partial
// sums) is allocated at entry and freed at return. A team smaller than
// asked is a logic error.
void block_iccg_real_system(const _SYMMETRIC_SYSTEM& a, const double* b, double* x, double* w,
                            _CG_ITERATION* settings, int32_t threads, int32_t blocks);

struct _SPARSE_MATRIX;

// block_iccg_real_system on the first n rows of a system matrix on
// parallel_threads threads with block_iccg_factor_blocks blocks (the factor
// of icdcmp_openmp with the couplings kept).
void Block_ICCG_real_openmp(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                            double* w, _CG_ITERATION* settings);

// Whether a real symmetric solve of internal code solver_code over n rows
// runs the block ICCG: only in the solves of a parallel state
// (parallel_state), there on several threads; with factor_blocks_by_size
// a factor with the couplings kept takes it whenever the system has several
// factor blocks, on one thread too, so that every thread count gives the
// same iterates (Gauss-Seidel and reduced systems still on several threads
// only).
bool block_iccg_runs(int32_t n, int32_t solver_code, const _CG_ITERATION* settings);
// The block count of its factor with the couplings kept: one per thread,
// or with factor_blocks_by_size heads_factor_block_count of n (one per thread
// for a reduced system).
int32_t block_iccg_factor_blocks(int32_t n, const _CG_ITERATION* settings);
