// Incomplete Cholesky factor and solve over thread blocks of rows whose
// couplings between blocks are kept. The blocks are contiguous ranges of
// the rows, or any partition given as a block number per row (the rows keep
// their order, so the lower-triangle storage stays). A row coupled to an earlier row
// of another block is a head of its block; the others are its body and
// couple only inside their block or to heads. Every body is eliminated
// first (the blocks in parallel), then the heads: partitioned again, their
// own bodies in parallel, and so on, the few rows left last. No coupling
// is dropped; the quality of the preconditioner hardly depends on the block
// count.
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

// The blocks, their heads and the elimination order. The heads are
// eliminated in phases: in each phase the group of every block (heads of
// different groups of a phase never couple), the last phase one group.
// Group g = phase x blocks + block. Heads are ranked by (group, row); the
// elimination key of a body row is the row, that of a head n + its rank.
// For each head, the rows eliminated before it that it couples to, in
// elimination order, with the pair's position in the value arrays. The
// pulls of the backward sweep: per group the list entries of heads of
// other groups that reach its heads, per block those of any head that
// reach its body rows.
struct _BLOCK_HEADS {
  int32_t n;
  int32_t blocks;
  int32_t phases;        // phases of the heads (0: no head)
  int32_t* block_of;     // per row: the block of the body partition
  int32_t* body_first;   // per block + 1: index of its first row in body_rows
  int32_t* body_rows;    // the body rows, block by block, ascending
  int32_t* head_index;   // per row: its rank, -1 for a body row
  int32_t* head_rows;    // the head rows by rank
  int32_t* head_group;   // per rank
  int32_t* group_first;  // per group + 1: its first rank
  int32_t* list_start;   // per rank + 1
  int32_t* list_key;     // elimination keys, ascending
  int32_t* list_row;     // the row of each key
  int32_t* list_position;
  int32_t* pull_start;     // per group, then per block (phases x blocks + t), + 1
  int32_t* pull_target;    // row that takes the term
  int32_t* pull_source;    // head row whose value gives it
  int32_t* pull_position;  // factor entry of the pair
  int64_t dropped;         // couplings the factor drops: none, kept for the report
};

// Builds the heads for blocks blocks (at least 1) of a pattern of n rows
// over contiguous row ranges whose bodies are of nearly equal size; the
// result depends only on the pattern and blocks. Allocation failures end the job. Freed
// with free_block_heads (null accepted).
_BLOCK_HEADS* create_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                 const int32_t* cols, int32_t blocks);
// The same over a given partition: block_of[i] in [0, blocks) per row
// (copied).
_BLOCK_HEADS* create_block_heads_of_partition(int32_t n, const int32_t* rowptr,
                                              const int32_t* counts, const int32_t* cols,
                                              int32_t blocks, const int32_t* block_of);
void free_block_heads(_BLOCK_HEADS** heads);

// The heads of the last pattern and block count asked for, built once for
// a factorisation and the solves that follow it: returns the kept heads
// when n, blocks, the three arrays and a checksum of their contents are
// those of the last call, else builds them (the kept ones freed first).
// The heads stay owned here: valid until the next call with another
// pattern or free_shared_block_heads. Called outside parallel regions.
const _BLOCK_HEADS* shared_block_heads(int32_t n, const int32_t* rowptr, const int32_t* counts,
                                       const int32_t* cols, int32_t blocks);
// Frees the kept heads (the start state); a second call does nothing.
void free_shared_block_heads();

// Owns the heads for the lifetime of a factorisation or a solve.
struct BlockHeadsHolder {
  _BLOCK_HEADS* heads;
  ~BlockHeadsHolder() { free_block_heads(&heads); }
};

// A solve's use of the shared heads: they are freed when the solve ends,
// so that they do not outlive it into the phases after it.
struct SharedHeadsUse {
  const _BLOCK_HEADS* heads;
  ~SharedHeadsUse() {
    if (heads != nullptr) free_shared_block_heads();
  }
};

// The factorisation in the order bodies, then the heads phase by phase,
// by a team of up to heads->blocks threads (a smaller team takes several blocks per thread;
// the result depends only on the block count). alpha as for
// incomplete_cholesky_blocks_arrays: the shift to start from, raised by 0.01
// and restarted while a pivot of a row with a positive diagonal stays below
// 1e-6 (not fixed, below 5); an exactly zero pivot becomes -0.001 alpha. Returns the first row
// whose pivot is not finite in zero_pivot_row, the dropped couplings in dropped.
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

// The factor copied into the order of its sweeps, so that they read it
// front to back with no test per entry and no gather of values: per body
// row (in body_rows order) its entries in body columns as stored, and the
// factor entry of every head list entry and every pull beside it, width
// 1 (real) or 2 (complex). The sweeps work on a vector
// in the same order (the body rows block by block, then the heads by
// rank), so a block's terms touch only its own stretch of it however its
// rows lie in the system's numbering; each row's residual is read and its
// result written once. Built for a solve from the factor a factorisation
// above left; the heads stay the caller's and must outlive it.
//
// The entries of a real L are kept in single precision: the sweeps read
// them twice an iteration and are bound by memory, and a unit lower L
// rounded entry by entry still gives a preconditioner L D L^T that is
// symmetric (positive where D is), so CG keeps its properties and its
// count; the pivots and every sum stay double. A complex L stays double:
// rounded, COCG took 356 iterations in place of 339 on the iron block.
struct _ENTRY_VALUES {
  float* real;     // width 1: per entry
  double* complex;  // width 2: a pair per entry
};

struct _HEADS_FACTOR {
  const _BLOCK_HEADS* heads;
  int32_t width;
  int32_t* body_start;     // per body row + 1: its first entry
  int32_t* body_column;    // sweep place of each entry's column
  _ENTRY_VALUES body_value;  // per entry
  int32_t* list_place;     // per list entry: the sweep place of its row
  _ENTRY_VALUES list_value;  // per list entry
  int32_t* pull_target;    // per pull: sweep places of its target and source
  int32_t* pull_source;
  _ENTRY_VALUES pull_value;  // per pull
  double* inverse_pivots;  // per sweep place: 1 / d
  double* work;            // the vector the sweeps work on, per sweep place
};

// Builds the copy on up to threads threads; the result does not depend on
// them. Its work vector serves one solve at a time. Allocation failures
// end the job. Freed with free_heads_factor (null accepted).
_HEADS_FACTOR* create_heads_factor(const _BLOCK_HEADS* heads, const int32_t* rowptr,
                                   const int32_t* counts, const int32_t* cols, const double* factor,
                                   const double* inverse_pivots, int32_t width, int32_t threads);
void free_heads_factor(_HEADS_FACTOR** factor);

// Owns the copy for the lifetime of a solve.
struct HeadsFactorHolder {
  _HEADS_FACTOR* factor;
  ~HeadsFactorHolder() { free_heads_factor(&factor); }
};

// z = (L D L^T)^-1 r with the factor above, the share of thread t of a
// parallel region of team threads (1 <= team <= heads->blocks; every thread
// of the region calls it): the blocks t, t + team, ... r is read in those
// blocks' rows only, which are not those of thread_row_block: the caller
// completes r (a barrier) before. Holds 2 x phases barriers. On return z is
// final in the thread's blocks' rows; other rows of z are final after the
// region's next barrier. The result is the same for any team.
void heads_solve_team(const _HEADS_FACTOR* f, const double* r, double* z, int32_t t, int32_t team);
void heads_solve_team(const _HEADS_FACTOR* f, const std::complex<double>* r,
                      std::complex<double>* z, int32_t t, int32_t team);

// The conjugate-gradient step folded into the sweep, the share of thread t
// as above: on its blocks' rows x += alpha p and r -= alpha q as the
// forward sweep reads r, then z = M^-1 r (p and q complete on entry). Each
// block u of the thread gets in rr[u] the sum of |r|^2 and in rz[u] the sum
// of r z (not conjugated) over its rows, in the sweep's order (arrays of
// heads->blocks entries), so the sums added in block order are the same
// for any team.
void heads_update_solve_team(const _HEADS_FACTOR* f, double alpha, const double* p, const double* q,
                             double* x, double* r, double* z, int32_t t, int32_t team, double* rr,
                             double* rz);
void heads_update_solve_team(const _HEADS_FACTOR* f, std::complex<double> alpha,
                             const std::complex<double>* p, const std::complex<double>* q,
                             std::complex<double>* x, std::complex<double>* r,
                             std::complex<double>* z, int32_t t, int32_t team, double* rr,
                             std::complex<double>* rz);

// The same solve on the calling thread, block by block phase by phase: the
// same result, bit for bit, as the threads give.
void heads_solve(const _HEADS_FACTOR* f, const double* r, double* z);
void heads_solve(const _HEADS_FACTOR* f, const std::complex<double>* r, std::complex<double>* z);
