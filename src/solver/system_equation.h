// The system-equation record of a run: size and kind of the linear system,
// the internal solver code, the matrices the drivers reload and combine, the
// solution and right-hand side and the solver work; the SOLVER code table,
// the work sizes and the closing listing of iteration totals.
#pragma once

#include <cstdint>

#include "matrix/sparse_matrix.h"

struct _SYSTEM_EQUATION {
  int32_t n;                 // equations: unknowns plus the sliding extension
  int32_t full_unknowns;     // AC: unknowns of the whole system; 0 otherwise
  int32_t solver_code;       // internal SOLVER code
  int32_t asymmetric;        // 1: both triangles stored
  int32_t complex_values;    // 1: AC, interleaved pairs
  int32_t shared_storage;    // 1: a copy shares the values of the matrix it came from
  int32_t capacity;          // stored non-zeros, sliding extension included
  _SPARSE_MATRIX* matrix;    // T, the static matrix or the AC matrix
  _SPARSE_MATRIX* r_matrix;  // R of transient runs, or null
  _SPARSE_MATRIX* nonlinear_matrix;
  _SPARSE_MATRIX* temperature_matrix;
  double* x;                  // n values (pairs when complex)
  double* b;                  // n values, zeroed at creation
  double* work;               // solver work, sized by solver_work_size
  unsigned char* mask;        // one byte per unknown, or null
  int32_t* integer_work;      // (n + 1) x factor integers
  double* extra;              // one per unknown of the whole system, or null
  double* extra_next;         // as extra: the step's own part, kept until the step is accepted
  double* rhs_work;           // the solve dispatcher's copies of b and the
                              // reference vector: 2 n values (pairs when complex)
  int32_t borrowed_matrices;  // 1: the matrices belong to the caller
};

// The global record of the static and transient drivers.
extern _SYSTEM_EQUATION* system_equation;

// The internal solver code for input SOLVER on a system of the given kind
// (real or AC, symmetric or not); restart receives 60 for the restarted
// Krylov solver and is untouched otherwise; reduced is set to 1 for the AC
// folded-system codes. AC input 20 is refused by the block reader and maps
// to 0 here.
int32_t internal_solver_code(int32_t input, int32_t asymmetric, int32_t complex_values,
                             int32_t* restart, int32_t* reduced);

// Doubles of solver work for a code (n equations, m the restart length),
// already doubled for complex systems; 0 for codes that solve nothing.
int64_t solver_work_size(int32_t code, int32_t n, int32_t m, int32_t complex_values);

// A record for n equations and nnz stored non-zeros (without the sliding
// extension), with the matrices of the run: the pattern is read from
// "system_matrices". Allocation failures end the job (runtime error).
_SYSTEM_EQUATION* create_system_equation(int32_t n, int32_t nnz);

// A record around an existing matrix (the auxiliary systems and tests):
// n equations, the code and kind given; x, b and work are allocated, the
// matrix is borrowed and not freed by free_system_equation.
_SYSTEM_EQUATION* create_system_equation_for(_SPARSE_MATRIX* matrix, int32_t solver_code);

// Allocates the solver work, the integer work and the dispatcher's copies
// once; later calls do nothing.
void allocate_solver_work(_SYSTEM_EQUATION* system);

// The main matrix, its values reloaded from "system_t_matrix" when the
// run's state asks for it. Every reload that changes the values clears the
// factor-done and scaled flags, so the next solve rescales and refactors.
_SPARSE_MATRIX* load_system_matrix(_SYSTEM_EQUATION* system);
// The transient second matrix from the start (or the current position) of
// "system_r_matrix"; null outside transient runs or with POTENTIAL 4. When
// it shares the main matrix's values, the main matrix is marked not loaded,
// so that the next load_system_matrix reads T again.
_SPARSE_MATRIX* load_r_matrix(_SYSTEM_EQUATION* system, double dt);
_SPARSE_MATRIX* load_next_r_matrix(_SYSTEM_EQUATION* system, double dt);

// Releases the record and what it owns; clears the caller's pointer.
void free_system_equation(_SYSTEM_EQUATION** system);

// Copies n doubles; overlapping ranges element by element from the front.
void copy_doubles(int32_t n, const double* src, double* dst);

// "**** Total number of ICCG interations: ..." (and the nonlinear total in
// nonlinear runs) to "output".
void print_iteration_totals();

// Operations on the sliding views of two matrices (upper values only when a
// is asymmetric):
// lower_a -= lower_b over b's view, unless b has no view or its applied
// factor is -1.
void subtract_sliding_block(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b);
// f = -(1 - THETA): unless a's view already carries f, b's view gains
// (f / applied factor of a) times a's view, and a's view records f.
void add_theta_complement_sliding_block(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b);
// a's view scaled to THETA (once), then b's view added into it.
void theta_combine_sliding_blocks(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b);

// y = A x (clear set) or y += A x over the main rows and the sliding rows;
// with a mask each term is multiplied by the mask byte of the x it uses.
// Writes "no_unknowns_on_slide=%d" to "check" when A has a sliding view.
void matrix_vector_product_with_sliding(const _SPARSE_MATRIX* a, const double* x, double* y,
                                        const unsigned char* mask, int32_t clear);
void asymmetric_matrix_vector_product_with_sliding(const _SPARSE_MATRIX* a, const double* x,
                                                   double* y, const unsigned char* mask,
                                                   int32_t clear);
