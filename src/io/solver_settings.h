// The linear-solver and nonlinear-iteration settings of the job (blocks 3,
// 5 and 5_2), with the results and totals the solvers keep in them.
#pragma once

#include <cstdint>

struct _CG_ITERATION {
  double reference_norm;             // cached squared norm that normalises residuals
  double iccg_conv;                  // ICCG_CONV
  double initial_residual;           // relative residual at the start of the last solve
  double final_residual;             // relative residual at its end
  int32_t iterations;                // of the last solve
  int32_t solve_status;              // 1 converged, 0 not, -1 no iteration needed (nonlinear mode)
  double accel_factor;               // |ACCEL_FACTOR|; the factorisations may raise it
  int32_t accel_factor_fixed;        // 1: ACCEL_FACTOR was negative, keep it fixed
  double div_factor;                 // DIV_FACTOR
  int32_t div_iterations;            // DIV_ITERATIONS
  int32_t solver;                    // internal solver code
  int32_t restart;                   // restart length of the restarted Krylov solver
  int32_t total_iterations;          // of the run
  int32_t nonlinear_tolerance_mode;  // 1 inside nonlinear iterations
  int32_t regularization;            // REGULARIZATION: 0 off, 1 on, 2 on through a work file
  int32_t diagonal_scaling;          // 1: scale by the diagonal (SCALING 0)
  int32_t ordering;                  // RENUMBERING + 1: 0 none, 1 level set, 2 minimum degree
  int32_t recompute_reference_norm;  // 1: the next solve recomputes reference_norm
  double* reference_vector;          // not owned: null or the nonlinear iteration's vector
  int32_t max_iterations;            // MAX_ITERATIONS; 0: unknowns + 10
  double* periodic_start_vector;     // not owned: the time loop's vector of time-periodic runs
  int32_t reduced_system;            // node unknowns after all edge unknowns
};

struct _NONLINEAR_ITERATION {
  double non_linear_conv;    // NON_LINEAR_CONV
  double relaxation;         // RELAXATION
  int32_t no_iterations;     // NO_ITERATIONS
  int32_t method;            // 0 Newton, 1 reluctivity form, 2 Newton variant, 3 fixed point
  int32_t total_iterations;  // of the run
  int32_t init_option;       // INIT_OPTION
  double iccg_conv_ratio;    // relative linear tolerance inside the iteration
  double check_b;            // |CHECK_B|
  int32_t check_b_negative;  // 1: CHECK_B was negative
  int32_t line_search;       // LINE_SEARCH of block 3
  int32_t delta_a;           // DELTA_A
  int32_t method_negative;   // 1: NON_LINEAR_METHOD was -1
  double* work_vector;       // not owned: the nonlinear iteration's work vector
};

// The job's records; null until block 3 creates them.
extern _CG_ITERATION* cg_iteration;
extern _NONLINEAR_ITERATION* nonlinear_iteration;

// Frees records an earlier job left, then creates both zero-filled (with
// recompute_reference_norm 1). Allocation failures end the job through
// checked_calloc's report.
void create_solver_settings();

// Frees both records and nulls the holders (start state). The vectors the
// records point to belong to the solvers and drivers that allocate them.
void free_solver_settings();

// ICCG_CONV of the job's linear-solver settings; 0 before block 3 is read.
double linear_solver_tolerance();
