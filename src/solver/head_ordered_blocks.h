// Incomplete Cholesky factor and solve over thread row blocks whose
// couplings between blocks are kept: each block's head (its rows that reach
// into an earlier block) is eliminated after every block's body (its other
// rows), so the bodies factorise and sweep in parallel and then the heads
// do (those of even blocks first), each with its couplings to the bodies
// and to the heads of the neighbouring blocks. Only couplings between the
// heads of blocks an even number apart are dropped (there are such only
// where blocks are thinner than the band), so the quality of the
// preconditioner hardly depends on the block count.
//
// Storage as the solver kernels see it: lower triangle, 1-based columns,
// diagonal last, counts of off-diagonal entries. The factor keeps the
// layout of the values: the factor entry of the pair (i, j) sits at the
// pair's position whichever of i and j is eliminated first; the diagonal
// holds 1 and the inverse pivots hold 1 / d. With one block there is no
// head and everything is the serial factor and solve.
#pragma once

#include <complex>
#include <cstdint>

#include "matrix/incomplete_cholesky.h"

// Heads of the blocks row blocks of thread_row_block over a pattern. The
// heads of even blocks are eliminated before those of odd blocks, so the
// couplings between the heads of neighbouring blocks are kept too. For a
// head row the list of the rows eliminated before it that it couples to,
// in elimination order: keys below n are body rows, keys n + i the head row
// i of an even block, 2 n + i of an odd block; with each, the position of
// the pair in the value arrays.
struct _BLOCK_HEADS {
  int32_t n;
  int32_t blocks;
  int32_t block_rows;         // rows of a block but the last
  int32_t* head_index;        // per row: its index in head_rows, -1 for a body row
  int32_t* head_rows;         // the head rows, block by block, ascending
  int32_t* head_first;        // per block + 1: index of its first head row
  int32_t* reach_last;        // per block: the last block whose heads couple to its body
  int32_t* head_reach_first;  // per even block: the first and last odd blocks
  int32_t* head_reach_last;   // whose heads couple to its heads (first > last: none)
  int32_t* list_start;        // per head row + 1
  int32_t* list_key;          // elimination keys
  int32_t* list_position;
  int64_t dropped;  // couplings between heads of different blocks of one parity
};

// Builds the heads of a pattern of n rows for blocks blocks (at least 1);
// allocation failures end the job. Freed with free_block_heads (null
// accepted).
_BLOCK_HEADS* create_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t blocks);
void free_block_heads(_BLOCK_HEADS** heads);

// Owns the heads for the lifetime of a factorisation or a solve.
struct BlockHeadsHolder {
  _BLOCK_HEADS* heads;
  ~BlockHeadsHolder() { free_block_heads(&heads); }
};

// The factorisation in the order bodies, heads of even blocks, heads of odd
// blocks, by a team of up to
// heads->blocks threads (a smaller team takes several blocks per thread;
// the result depends only on the block count). alpha as for
// incomplete_cholesky_blocks_arrays: the shift to start from, raised by 0.01
// and restarted while a pivot of a row with a positive diagonal stays below
// 1e-6 (not fixed, below 5); a dropped coupling adds 0.001 to the diagonal,
// an exactly zero pivot becomes -0.001 alpha. Returns the first row whose
// pivot is not finite in zero_pivot_row, the dropped couplings in dropped.
_IC_OUTCOME incomplete_cholesky_heads_arrays(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                                             const int32_t* counts, const int32_t* cols,
                                             const double* values, double* factor,
                                             double* inverse_pivots, double* alpha, int32_t fixed);

// Complex symmetric twin: the pivot rules of incomplete_cholesky_complex_arrays
// (variant selects the restart rule); the first row whose pivot has modulus
// 0 or is not finite is returned in zero_pivot_row (the caller ends the job).
_IC_OUTCOME incomplete_cholesky_complex_heads_arrays(const _BLOCK_HEADS* heads,
                                                     const int32_t* rowptr, const int32_t* counts,
                                                     const int32_t* cols, const double* values,
                                                     double* factor, double* inverse_pivots,
                                                     double* alpha, int32_t fixed, int32_t variant);

// z = (L D L^T)^-1 r with the factor above, thread t's share: every thread
// of a parallel region of heads->blocks threads calls it with its own t; it
// holds four barriers. On return z is final in t's rows; other rows of z are
// final after the region's next barrier. r is read in t's rows only.
void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const double* factor, const double* inverse_pivots,
                        const double* r, double* z, int32_t t);
void heads_solve_thread(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                        const int32_t* cols, const std::complex<double>* factor,
                        const std::complex<double>* inverse_pivots, const std::complex<double>* r,
                        std::complex<double>* z, int32_t t);

// The same solve on the calling thread, block by block phase by phase: the
// same result, bit for bit, as the threads give.
void heads_solve(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                 const int32_t* cols, const double* factor, const double* inverse_pivots,
                 const double* r, double* z);
void heads_solve(const _BLOCK_HEADS* heads, const int32_t* rowptr, const int32_t* counts,
                 const int32_t* cols, const std::complex<double>* factor,
                 const std::complex<double>* inverse_pivots, const std::complex<double>* r,
                 std::complex<double>* z);
