// The one entry of every linear solve: ordering, preconditioner, scaling,
// dispatch on the internal solver code, and the report of the outcome; with
// the MatrixMarket dump of a system and the time-periodic start value.
#pragma once

#include <cstdint>

#include "io/solver_settings.h"
#include "matrix/sparse_matrix.h"

struct _SYSTEM_EQUATION;

struct _SOLVE_RESULT {
  int32_t iterations;  // of the returned solution; 0 when none was needed
  double residual;     // final relative residual
  uint8_t converged;   // 1 converged or nothing to iterate, 0 not converged
};

// Solvers selected by an internal code. A symmetric solver gets the first n
// rows, b (read only), x (start vector in, solution out), the system's solver
// work and the settings; an ILU solver gets the 0-based pattern and both
// triangles and factors.
using SYMMETRIC_SOLVER = void (*)(int32_t n, _SPARSE_MATRIX* matrix, const double* b, double* x,
                                  double* work, _CG_ITERATION* settings);
using ILU_SOLVER = void (*)(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                            const int32_t* rowptr, const double* lower, const double* upper,
                            const double* lower_factor, const double* upper_factor, double* x,
                            const double* b, double* work, _CG_ITERATION* settings);

struct _SOLVER_ENTRY {
  SYMMETRIC_SOLVER symmetric;  // codes on the symmetric storage (1-based columns)
  ILU_SOLVER ilu;              // codes on the non-symmetric storage (0-based columns)
  int32_t timed;               // 1: runs with the linear-solve stopwatch
};

constexpr int32_t SOLVER_CODE_COUNT = 19;  // internal codes 0 .. 18

// The solver of a code for a real or complex system (parallel selects the
// block form of codes 0 and 1); {null, null} when the code has none.
_SOLVER_ENTRY solver_for_code(int32_t code, int32_t complex_values, bool parallel);

// Solves A x = b (x: start vector in, solution out); fills result when not
// null (a system without unknowns counts as converged). b, the settings'
// reference vector and its numbering are left as the caller gave them (the
// solve works on copies). A complex right-hand side of zero ends the job
// (" RHS of equation=0, No source term is given. Job stops! "), as does an
// internal code without a solver (logic error).
void solve_sparse_system(_SPARSE_MATRIX* matrix, const double* b, double* x,
                         _SYSTEM_EQUATION* system, _CG_ITERATION* settings, _SOLVE_RESULT* result);

// Writes "matrix_mm.mtx" and "RHS_mm.mtx", prepares the preconditioner and
// solves a real system with code 0, 12 or 18 (any other code: no solve).
void solve_sparse_system_with_dump(_SPARSE_MATRIX* matrix, const double* b, double* x,
                                   _SYSTEM_EQUATION* system, _CG_ITERATION* settings);

// The MatrixMarket dumps: the first call of the process creates the file,
// later calls append.
void write_matrix_market_matrix(int32_t n, const _SPARSE_MATRIX* matrix);
void write_matrix_market_rhs(int32_t n, const double* b, int32_t complex_values);

// Forgets that the dump files were written (a new job starts them afresh).
void reset_matrix_market_dumps();

// Replaces the start vector x by the candidate x0 (time-periodic start
// value) when that halves the relative residual; x is cleared first when its
// own relative residual exceeds 100,000. Nothing happens for a right-hand
// side below 1e-20. x0 is changed (correction added, sign applied).
void set_periodic_initial_value(_SPARSE_MATRIX* matrix, const double* b, double* x, double* x0,
                                _SYSTEM_EQUATION* system, _CG_ITERATION* settings);
