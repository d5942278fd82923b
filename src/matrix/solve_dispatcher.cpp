// The solve dispatcher and the MatrixMarket dumps.
#include "matrix/solve_dispatcher.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/job_file_names.h"
#include "io/thread_settings.h"
#include "io/time_axis.h"
#include "matrix/ordering.h"
#include "matrix/preconditioner.h"
#include "solver/block_iccg.h"
#include "solver/complex_iccg.h"
#include "solver/iccg_real.h"
#include "solver/ilu_bicgstab.h"
#include "solver/ilu_gmres.h"
#include "solver/ilu_krylov.h"
#include "solver/solver_kernels.h"
#include "solver/solver_services.h"
#include "solver/symmetric_krylov.h"
#include "solver/system_equation.h"

namespace {

// Real systems; codes 0 and 1 take the block solver, code 6 the solver
// over per-thread blocks, in parallel solves.
const _SOLVER_ENTRY kRealSolvers[SOLVER_CODE_COUNT] = {
    {iccg_real, nullptr, 1},                   // 0
    {iccg_real, nullptr, 1},                   // 1: symmetric Gauss-Seidel preconditioner
    {cg_real_code2, nullptr, 1},               // 2
    {ic_min_residual_real_code3, nullptr, 1},  // 3
    {ic_bicgstab_real_code4, nullptr, 1},      // 4
    {nullptr, ilu_krylov_real_code5, 1},       // 5
    {nullptr, ilubcgstab_real, 1},             // 6
    {nullptr, ilu_krylov_real_code7, 1},       // 7
    {nullptr, ilu_krylov_real_code8, 1},       // 8
    {nullptr, nullptr, 0},                     // 9
    {nullptr, nullptr, 0},                     // 10
    {nullptr, nullptr, 0},                     // 11
    {iccr_real_code12, nullptr, 1},            // 12
    {nullptr, nullptr, 0},                     // 13
    {nullptr, nullptr, 0},                     // 14
    {nullptr, nullptr, 0},                     // 15
    {nullptr, ilugmres_real, 1},               // 16
    {nullptr, ilugmres_real_code17, 1},        // 17
    {iccg_real_code18, nullptr, 0},            // 18
};
static_assert(sizeof(kRealSolvers) / sizeof(kRealSolvers[0]) == SOLVER_CODE_COUNT,
              "one entry per internal solver code");

// Indexed by the internal solver code, so the position of a row is its meaning. Only codes 0, 5,
// 6, 12, 13 and 14 have a complex solver; the double-null rows make solve_sparse_system end the
// job with a logic error.
const _SOLVER_ENTRY kComplexSolvers[SOLVER_CODE_COUNT] = {
    {iccg_complex, nullptr, 1},                     // 0
    {nullptr, nullptr, 0},                          // 1
    {nullptr, nullptr, 0},                          // 2
    {nullptr, nullptr, 0},                          // 3
    {nullptr, nullptr, 0},                          // 4
    {nullptr, ilu_krylov_complex_code5, 1},         // 5
    {nullptr, ilubcgstab_complex, 1},               // 6
    {nullptr, nullptr, 0},                          // 7
    {nullptr, nullptr, 0},                          // 8
    {nullptr, nullptr, 0},                          // 9
    {nullptr, nullptr, 0},                          // 10
    {nullptr, nullptr, 0},                          // 11
    {ic_cocr_complex_code12, nullptr, 1},           // 12
    {iccg_complex_code13, nullptr, 1},              // 13
    {ic_cocr_smoothed_complex_code14, nullptr, 1},  // 14
    {nullptr, nullptr, 0},                          // 15
    {nullptr, nullptr, 0},                          // 16
    {nullptr, nullptr, 0},                          // 17
    {nullptr, nullptr, 0},                          // 18
};
static_assert(sizeof(kComplexSolvers) / sizeof(kComplexSolvers[0]) == SOLVER_CODE_COUNT,
              "one entry per internal solver code");

// Folds a missing file object and a file without a stream into one null, so callers need a single
// test before they write.
FILE* stream_of(_BLOCKED_FILE* file) { return file != nullptr ? file->stream : nullptr; }

void write_both(const char* check_text, const char* output_text) {
  if (FILE* f = stream_of(check_file)) std::fputs(check_text, f);
  if (FILE* f = stream_of(output_file)) std::fputs(output_text, f);
}

// The extension pattern lies directly behind the parent's arrays, so one count spans both: 1000
// regular and 200 extension entries give 1200. Without a view it is the parent's count alone.
int32_t entry_count(const _SPARSE_MATRIX* m) {
  return m->nnz + (m->sliding_view != nullptr ? m->sliding_view->nnz : 0);
}

// Changes the profile's column array in place, extension columns included. Whoever reads the
// pattern between a shift and its reversal sees the wrong base, so the two calls must stay paired.
void shift_columns(_SPARSE_MATRIX* m, int32_t by) {
  int32_t* cols = m->profile->columns;
  const int32_t count = entry_count(m);
  for (int32_t k = 0; k < count; ++k) cols[k] += by;
}

// Runs the entry's solver on the system (b already scaled and permuted).
void run_solver(const _SOLVER_ENTRY& entry, int32_t n, _SPARSE_MATRIX* m, const double* b,
                double* x, _SYSTEM_EQUATION* system, _CG_ITERATION* settings) {
  // The symmetric solvers take the stored 1-based columns as they are, so this path returns before
  // any shift.
  if (entry.symmetric != nullptr) {
    entry.symmetric(n, m, b, x, system->work, settings);
    return;
  }
  const _MATRIX_PROFILE* p = m->profile;
  // Column 1 becomes 0 for the duration of the call, as the ILU solvers expect. Shifting in place
  // avoids a second copy of the pattern, at the price of having to undo it on both ways out.
  shift_columns(m, -1);
  try {
    entry.ilu(n, entry_count(m), p->columns, p->row_counts, p->row_start, m->values,
              m->upper_values, m->factor, m->upper_factor, x, b, system->work, settings);
  } catch (...) {
    // A solver that throws must not leave the pattern 0-based: the next user of the profile would
    // address columns one too low.
    shift_columns(m, 1);
    throw;
  }
  shift_columns(m, 1);
}

// Turns the solver's status into text and result: 1 is converged, 0 not converged, and -1 means no
// iteration was needed, which counts as converged with 0 iterations. With another status nothing
// is printed and the result keeps its former content.
void report(const _CG_ITERATION* settings, _SOLVE_RESULT* result) {
  FILE* out = stream_of(output_file);
  FILE* check = stream_of(check_file);
  const int32_t status = settings->solve_status;
  if (status == 1 || status == 0) {
    const char* head = status == 1 ? "*** ICCG converges ***\n" : "*** ICCG doesn't converge ***\n";
    for (FILE* f : {out, check}) {
      if (f == nullptr) continue;
      std::fputs(head, f);
      std::fprintf(f, "     %5d  %12.5e\n\n", settings->iterations, settings->final_residual);
      std::fflush(f);
    }
    if (result != nullptr)
      *result = {settings->iterations, settings->final_residual,
                 static_cast<uint8_t>(status == 1 ? 1 : 0)};
  } else if (status == -1) {
    write_both("*** No ICCG iteration ***\n", "*** No ICCG iteration ***\n\n");
    if (result != nullptr) *result = {0, settings->final_residual, 1};
  }
}

}  // namespace

// The range test comes first because the code indexes the tables directly. Complex systems are
// settled before the parallel flag is looked at, so the flag matters only for real systems with
// code 0, 1 or 6.
_SOLVER_ENTRY solver_for_code(int32_t code, int32_t complex_values, bool parallel) {
  if (code < 0 || code >= SOLVER_CODE_COUNT) return {nullptr, nullptr, 0};
  if (complex_values) return kComplexSolvers[code];
  if (parallel && (code == 0 || code == 1)) return {Block_ICCG_real_openmp, nullptr, 1};
  if (parallel && code == 6) return {nullptr, ILUBCGSTAB_real_openmp, 1};
  return kRealSolvers[code];
}

// Works in nested steps that are undone in reverse: copy, reorder, prepare the preconditioner,
// scale, solve, unscale, restore the order, report. A new step has to respect this nesting, since
// the scale factors are applied by position in the reordered system.
void solve_sparse_system(_SPARSE_MATRIX* m, const double* b, double* x, _SYSTEM_EQUATION* system,
                         _CG_ITERATION* settings, _SOLVE_RESULT* result) {
  int32_t n = system->n;
  // Nothing to solve is no failure to converge.
  if (n == 0) {
    if (result != nullptr) *result = {0, 0.0, 1};
    return;
  }
  // From here on n is the number of rows really solved; the copies, the scaling loops and the
  // solver call all use the reduced count.
  if (settings->reduced_system) n = m->reduced_n;
  const bool complex_values = system->complex_values != 0;
  const int32_t code = system->solver_code;
  // For real systems with code 0 or 1 the block solver itself decides whether it runs; the other
  // cases follow the global thread state.
  const bool parallel = !complex_values && (code == 0 || code == 1)
                            ? block_iccg_runs(n, code, settings)
                            : parallel_on == 1 && parallel_state != 0;
  const _SOLVER_ENTRY entry = solver_for_code(code, complex_values ? 1 : 0, parallel);
  // A code without a solver would leave x as it came and report an earlier
  // outcome as this solve's.
  if (entry.symmetric == nullptr && entry.ilu == nullptr)
    fail_logic_error("No linear solver for the internal solver code " +
                     std::to_string(system->solver_code) + " of a " +
                     (complex_values ? "complex" : "real") + " system.\n");
  // The solvers of non-symmetric systems read both triangles and the LDU
  // factors, which a symmetric system does not have.
  if (entry.ilu != nullptr && !m->asymmetric)
    fail_invalid_argument("SOLVER code " + std::to_string(system->solver_code) +
                          " solves non-symmetric systems only; this system is symmetric.\n"
                          "Set SOLVER to 0, 1, 2, 3 or 4.\n");
  // Has to precede the use of rhs_work below. It stands after the two checks, so a rejected solver
  // code ends the job before work arrays are requested.
  allocate_solver_work(system);
  // Complex vectors hold (real, imaginary) pairs, so 100 complex unknowns take 200 doubles.
  const int32_t width = complex_values ? 2 : 1;
  const size_t values = static_cast<size_t>(n) * width;
  // The solve scales and permutes copies: the caller's b and reference
  // vector stay as they were given.
  double* rhs = system->rhs_work;
  // Second half of the same buffer: rhs_work must have room for twice the vector length. For 100
  // complex unknowns the reference starts at offset 200 and the buffer needs 400 doubles.
  double* reference = system->rhs_work + values;
  std::memcpy(rhs, b, sizeof(double) * values);
  double* const caller_reference = settings->reference_vector;
  // The destructor puts the caller's pointer back on each way out, exceptions included. Otherwise
  // the settings would keep pointing into the solver's work buffer.
  struct RestoreReference {
    _CG_ITERATION* settings;
    double* vector;
    ~RestoreReference() { settings->reference_vector = vector; }
  } restore{settings, caller_reference};
  if (caller_reference != nullptr) {
    std::memcpy(reference, caller_reference, sizeof(double) * values);
    settings->reference_vector = reference;
  }
  double* scratch = system->work;
  std::vector<double> own_scratch;
  // A system may come without a work array; the reordering still needs one vector of scratch
  // space, which then lives until the function returns.
  if (scratch == nullptr) {
    own_scratch.resize(values);
    scratch = own_scratch.data();
  }
  // Comes before the preconditioner, which has to be prepared for the order in which the system is
  // solved.
  reorder_system(n, m, rhs, x, scratch);
  // The reordering above was given only the right-hand side and x, so the reference copy must be
  // permuted separately to keep its entries on the same rows. The permuted vector is built in
  // scratch and then copied back.
  if (m->ordering != 0 && caller_reference != nullptr) {
    permute_vector(n, m->permutation, reference, scratch, width);
    std::memcpy(reference, scratch, sizeof(double) * values);
  }
  prepare_preconditioner(m, system, settings);
  if (FILE* f = stream_of(check_file))
    std::fputs("*** ICCG iteration **\n       No.       Error\n", f);
  if (FILE* f = stream_of(output_file))
    std::fputs("*** ICCG iteration ***\n       No.       Error\n", f);

  const double* s = m->scale;
  const bool scaled = m->scaling && s != nullptr;
  if (complex_values) {
    // The test runs over all 2n doubles, so a source with only an imaginary part passes. It
    // applies to complex systems alone; a real zero right-hand side goes on to the solver.
    if (dot_product(2 * n, rhs, rhs) == 0.0)
      fail_runtime_error(" RHS of equation=0, No source term is given. Job stops! \n");
    // Scaling by S on both sides gives S A S y = S b with y = x / s, hence the division here and
    // the multiplication there. With s = 0.5 a start value of 3 enters as 6, and a solution of 6
    // returns as 3.
    if (scaled)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t w = 0; w < 2; ++w) {
          x[2 * i + w] /= s[i];
          rhs[2 * i + w] *= s[i];
        }
    reference_norm_squared(settings, 2 * n, rhs);
  } else if (scaled) {
    for (int32_t i = 0; i < n; ++i) {
      x[i] /= s[i];
      rhs[i] *= s[i];
    }
    // The reference copy takes the same factors as the right-hand side, so both are measured in
    // the scaled system.
    if (caller_reference != nullptr)
      for (int32_t i = 0; i < n; ++i) reference[i] *= s[i];
  }
  run_solver(entry, n, m, rhs, x, system, settings);
  // Must come before the order is restored: s[i] belongs to position i of the reordered system,
  // not to the caller's numbering.
  if (scaled)
    for (int32_t i = 0; i < n; ++i)
      for (int32_t w = 0; w < width; ++w) x[width * i + w] *= s[i];
  restore_system_order(n, m, x, scratch);
  report(settings, result);
}

// A plainer path than solve_sparse_system: it neither reorders nor reports, and takes no parallel
// solver. The files are written before the preconditioner is prepared, so they show the system as
// it was passed in.
void solve_sparse_system_with_dump(_SPARSE_MATRIX* m, const double* b, double* x,
                                   _SYSTEM_EQUATION* system, _CG_ITERATION* settings) {
  const int32_t n = system->n;
  if (n == 0) return;
  allocate_solver_work(system);
  write_matrix_market_matrix(n, m);
  write_matrix_market_rhs(n, b, system->complex_values);
  prepare_preconditioner(m, system, settings);
  if (system->complex_values) return;
  SYMMETRIC_SOLVER solver = system->solver_code == 18   ? iccg_real_code18
                            : system->solver_code == 12 ? iccr_real_code12
                            : system->solver_code == 0  ? iccg_real
                                                        : nullptr;
  // For a code outside the three above, the files are written and the preconditioner prepared, but
  // x stays as it came. The same holds for complex systems, which have already returned.
  if (solver == nullptr) return;
  double* rhs = system->rhs_work;
  std::memcpy(rhs, b, sizeof(double) * static_cast<size_t>(n));
  double* const caller_reference = settings->reference_vector;
  const double* s = m->scale;
  const bool scaled = m->scaling && s != nullptr;
  // Only a scaled system needs its own reference copy, placed behind the n values of the
  // right-hand side; without scaling the solver reads the caller's vector directly.
  if (scaled) {
    for (int32_t i = 0; i < n; ++i) {
      x[i] /= s[i];
      rhs[i] *= s[i];
    }
    if (caller_reference != nullptr) {
      double* reference = system->rhs_work + n;
      for (int32_t i = 0; i < n; ++i) reference[i] = caller_reference[i] * s[i];
      settings->reference_vector = reference;
    }
  }
  solver(n, m, rhs, x, system->work, settings);
  settings->reference_vector = caller_reference;
  if (scaled)
    for (int32_t i = 0; i < n; ++i) x[i] *= s[i];
}

static bool matrix_dumped = false, rhs_dumped = false;

void reset_matrix_market_dumps() {
  matrix_dumped = false;
  rhs_dumped = false;
}

// The flag is set only once the file is open, so a failed attempt does not turn the next one into
// an append. The caller closes the returned stream.
static FILE* open_dump(const char* name, bool* dumped) {
  FILE* f = fopen_in_workdir(name, *dumped ? "a" : "w");
  if (f == nullptr) fail_logic_error(std::string("Cannot open the file ") + name + "\n");
  *dumped = true;
  return f;
}

void write_matrix_market_matrix(int32_t n, const _SPARSE_MATRIX* m) {
  FILE* f = open_dump(MATRIX_DUMP_NAME, &matrix_dumped);
  const bool complex_values = m->complex_values != 0;
  // fprintf halves the percent signs: four in the format give the two that start a MatrixMarket
  // header.
  std::fprintf(f, complex_values ? "%%%%MatrixMarket matrix coordinate complex general\n"
                                 : "%%%%MatrixMarket matrix coordinate real general\n");
  // The profile stores one triangle with its diagonal, while the file lists both triangles.
  // Off-diagonal entries count twice and the diagonal once: 3 rows with 5 stored entries give 2 *
  // 5 - 3 = 7 lines. This relies on every row storing its diagonal.
  std::fprintf(f, "%d  %d  %d\n", n, n, 2 * m->profile->row_start[n] - n);
  const _MATRIX_PROFILE* p = m->profile;
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t k = p->row_start[r - 1]; k < p->row_start[r]; ++k) {
      const int32_t c = p->columns[k];
      if (complex_values) {
        const double* a = m->values + 2 * k;
        // Value of the mirrored entry (c, r): from the upper triangle of a non-symmetric matrix,
        // otherwise the stored value again.
        const double* u = m->asymmetric ? m->upper_values + 2 * k : a;
        std::fprintf(f, "%6d  %6d  %23.15e  %+23.15ei\n", r, c, a[0], a[1]);
        if (c != r) std::fprintf(f, "%6d  %6d  %23.15e  %+23.15ei\n", c, r, u[0], u[1]);
      } else {
        const double a = m->values[k];
        std::fprintf(f, "%6d  %6d  %23.15e\n", r, c, a);
        if (c != r)
          std::fprintf(f, "%6d  %6d  %23.15e\n", c, r, m->asymmetric ? m->upper_values[k] : a);
      }
    }
  // The blank line separates this system from the next one appended to the file.
  std::fputc('\n', f);
  std::fclose(f);
}

void write_matrix_market_rhs(int32_t n, const double* b, int32_t complex_values) {
  FILE* f = open_dump(RHS_DUMP_NAME, &rhs_dumped);
  std::fprintf(f, complex_values ? "%%%%MatrixMarket vector coordinate complex general\n"
                                 : "%%%%MatrixMarket vector coordinate real general\n");
  std::fprintf(f, "%d\n", n);
  for (int32_t i = 0; i < n; ++i) {
    if (complex_values)
      std::fprintf(f, " %6d   %23.15e   %23.15e\n", i + 1, b[2 * i], b[2 * i + 1]);
    else
      std::fprintf(f, " %6d   %23.15e\n", i + 1, b[i]);
  }
  std::fputc('\n', f);
  std::fclose(f);
}

void set_periodic_initial_value(_SPARSE_MATRIX* m, const double* b, double* x, double* x0,
                                _SYSTEM_EQUATION* system, _CG_ITERATION* settings) {
  const int32_t n = system->n;
  allocate_solver_work(system);
  double* r = system->rhs_work;
  std::memcpy(r, b, sizeof(double) * static_cast<size_t>(n));
  const bool scaled = !system->complex_values && m->scaling && m->scaled && m->scale != nullptr;
  if (scaled)
    for (int32_t i = 0; i < n; ++i) r[i] *= m->scale[i];
  const double b2 = reference_norm_squared(settings, n, r);
  // Also keeps the divisions by b2 below away from zero.
  if (b2 < 1e-20) return;
  std::vector<double> work(2 * static_cast<size_t>(n));
  const double r_x = std::sqrt(residual_norm_squared(m, b, x, n, work.data()) / b2);
  // A start this far off is worse than none, since x = 0 has a relative residual of 1. The
  // clearing precedes the return below, so it takes effect even when no periodic candidate is
  // available.
  if (r_x > 100000.0) std::memset(x, 0, sizeof(double) * static_cast<size_t>(n));
  // The candidate is considered only after tp_step * tp_step_option steps: with 20 and 2, step 40
  // still returns and step 41 goes on. The product is formed in 64 bits so that it cannot
  // overflow.
  if (tp_step == 0 || settings->periodic_start_vector == nullptr ||
      current_step_number() <= static_cast<int64_t>(tp_step) * tp_step_option)
    return;
  if (const double* correction = tp_correction_vector())
    for (int32_t i = 0; i < n; ++i) x0[i] += correction[i];
  // With a negative sign the candidate is negated, except for the unknowns marked in the mask,
  // which keep their sign. The mask is consulted only with sliding motion; without it all n
  // entries are negated.
  const double g = tp_step_sign < 0 ? -1.0 : 1.0;
  const unsigned char* mask = analysis_type.motion_sliding ? tp_unknown_mask() : nullptr;
  for (int32_t i = 0; i < n; ++i)
    if (!(g < 0 && mask != nullptr && mask[i])) x0[i] *= g;
  const double r_x0 = std::sqrt(residual_norm_squared(m, b, x0, n, work.data()) / b2);
  if (FILE* f = stream_of(check_file))
    std::fprintf(f, "   r_x = %e, r_x0 = %e, b2 = %e\n", r_x, r_x0, b2);
  // A zero candidate leaves b itself as residual, a ratio of 1, and is not worth taking. Otherwise
  // x0 must be better than half: with r_x = 0.8 it needs a residual below 0.4.
  if (r_x0 != 1.0 && r_x0 < 0.5 * r_x) {
    if (FILE* f = stream_of(output_file)) std::fputs("*** set periodic initial value ***\n", f);
    std::memcpy(x, x0, sizeof(double) * static_cast<size_t>(n));
  }
}
