// The nonlinear AC iteration: the complex twin of the time-domain loop on
// the fundamental harmonic of the field. Per iteration the complex system
// is reloaded and the terms that depend on the iterate are added: for
// nonlinear materials (NON_LINEAR 1) the Jacobian, so that one solve gives
// the Newton increment, which the line search (or RELAXATION) scales; for
// nonlinear surface impedances (NON_LINEAR 2) the impedance terms, so that
// the solve, started from the iterate, gives the next iterate itself. The
// relative residual of the solve's start decides convergence.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "analysis/driver_services.h"
#include "analysis/nonlinear_iteration.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/solver_settings.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/meshed_model.h"
#include "post/convergence_history.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"

namespace {

struct _AC_WORK {
  double* saved_rhs = nullptr;  // b0
  double* residual = nullptr;   // at the iterate and at the trial points
  double* start = nullptr;      // the iterate before a line search
  double* best = nullptr;       // the iterate of the lowest error so far
  bool harmonics = false;       // the transform of the phase samples is prepared
};
_AC_WORK ac_work;

// Output phases of block 8_2 that sample one period: their count. The
// fundamental taken from the samples is the field's only when they cover
// 360 degrees exactly, so any other range is refused.
int32_t phase_samples() {
  const double span = post_last_phase - post_initial_phase;
  const int32_t samples = post_phase_interval > 0.0
                              ? static_cast<int32_t>(std::floor(span / post_phase_interval + 1e-9))
                              : 0;
  if (samples < 2 || std::fabs(samples * post_phase_interval - 360.0) > 1e-9 * 360.0)
    fail_invalid_argument(
        "The output phases of block \"8_2_Calculation_Frequency\" (INITIAL_PHASE, LAST_PHSE, "
        "PHASE_INTERVAL) must "
        "cover one period of 360 degrees in at least two steps for a nonlinear AC analysis.\n");
  return samples;
}

// residual = b0 - A iterate + the nonlinear terms at the iterate; returns
// Re(conj(residual) . d) over the 2 n stored doubles.
double residual_product(double w, int32_t n, const double* iterate, double* d, _SPARSE_MATRIX* a) {
  std::memcpy(ac_work.residual, ac_work.saved_rhs, sizeof(double) * 2 * static_cast<size_t>(n));
  subtract_matrix_vector_product_complex(n, a, iterate, ac_work.residual);
  driver_matrix_operations.non_linear_ac_residual(w, d, ac_work.residual);
  double sum = 0.0;
  for (int32_t i = 0; i < 2 * n; ++i) sum += ac_work.residual[i] * d[i];
  return sum;
}

double ac_line_search(double w, _SYSTEM_EQUATION* s, int32_t n, double* iterate, double* d,
                      double r0) {
  const size_t count = 2 * static_cast<size_t>(n);
  std::memcpy(ac_work.start, iterate, sizeof(double) * count);
  for (size_t i = 0; i < count; ++i) iterate[i] = ac_work.start[i] + d[i];
  _SPARSE_MATRIX* a = load_system_matrix(s);
  a->factor_done = 0;
  a->scaled = 0;
  solution = iterate;
  return search_along_step(r0, count, ac_work.start, d, iterate,
                           [&] { return residual_product(w, n, iterate, d, a); });
}

}  // namespace

double* loop_of_non_linear_AC_iteration(double w, double* rhs, double* x, _SYSTEM_EQUATION* s) {
  QVX_CHECK(nonlinear_iteration != nullptr && cg_iteration != nullptr);
  _NONLINEAR_ITERATION& it = *nonlinear_iteration;
  _CG_ITERATION& cg = *cg_iteration;
  const int32_t non_linear = analysis_type.analysis_non_linear;
  // The single step would take the path of the impedances and solve once
  // without the B-H curves, a linear answer reported as nonlinear.
  if (non_linear == 3 || non_linear == -3)
    fail_invalid_argument("NON_LINEAR " + std::to_string(non_linear) +
                          " (one linearised step) is not available in an AC analysis: use "
                          "NON_LINEAR 1.\n");
  if (non_linear != 1 && non_linear != 2)
    fail_logic_error("The nonlinear AC iteration of networks is not available in this build.\n");
  const bool material_law = non_linear == 1;
  // Only the Newton form updates the iterate from its increment; the other
  // methods would leave the start value unchanged and report it as a result.
  // The impedance iteration has no increment: every method is the same.
  if (material_law && it.method != 0)
    fail_invalid_argument(
        "NON_LINEAR_METHOD " + std::to_string(it.method_negative ? -1 : it.method) +
        " is not available in a nonlinear AC analysis: use 0 (Newton-Raphson).\n");
  const int32_t n = s->n;
  const size_t count = 2 * static_cast<size_t>(n);
  const size_t bytes = sizeof(double) * count;
  FILE* out = output_file->stream;

  free_non_linear_ac_work();
  // The impedances follow the peak of the phasor directly: only the
  // material law needs the phase samples of one period.
  if (material_law) {
    driver_matrix_operations.prepare_ac_harmonics(phase_samples());
    ac_work.harmonics = true;
  }
  open_file(system_t_matrix_file, "r");
  cg.nonlinear_tolerance_mode = 1;
  // The material law solves for increments of its own iterate; the
  // impedance iteration's iterate is the solve's own vector.
  double* iterate = material_law ? double_calloc(count > 0 ? count : 1, __FILE__, __LINE__) : x;
  solution = iterate;
  const bool line_search = material_law && it.line_search != 0;
  ac_work.saved_rhs = double_calloc(count > 0 ? count : 1, __FILE__, __LINE__);
  ac_work.residual = double_calloc(count > 0 ? count : 1, __FILE__, __LINE__);
  if (line_search) ac_work.start = double_calloc(count > 0 ? count : 1, __FILE__, __LINE__);
  ac_work.best = double_calloc(count > 0 ? count : 1, __FILE__, __LINE__);
  std::memcpy(ac_work.saved_rhs, rhs, bytes);
  if (material_law) std::memcpy(iterate, x, bytes);

  std::vector<double> values;
  bool converged = false;
  int32_t iterations = 0, best_iteration = 0;
  double max_b = 0.0, best_error = 0.0;
  try {
    for (int32_t k = 0; k < it.no_iterations; ++k) {
      it.total_iterations += 1;
      _SPARSE_MATRIX* a = load_system_matrix(s);
      if (!material_law) driver_matrix_operations.add_nonlinear_impedance_terms(w, a, iterate);
      a->factor_done = 0;
      a->scaled = 0;
      std::memcpy(rhs, ac_work.saved_rhs, bytes);
      if (material_law) {
        subtract_matrix_vector_product_complex(n, a, iterate, rhs);  // rhs = b0 - A iterate
        driver_matrix_operations.assemble_non_linear_ac_matrix(w, a, rhs);
        std::memset(x, 0, bytes);  // the increment starts from zero
      }
      cg.recompute_reference_norm = k == 0 ? 1 : 0;
      _SOLVE_RESULT result{0, 0.0, 0};
      solve_sparse_system(a, rhs, x, s, &cg, &result);
      if (!std::isfinite(result.residual) || !std::isfinite(cg.initial_residual))
        throw std::runtime_error("Residual has NaN");
      const double r0 = cg.initial_residual;

      // RELAXATION damps increments; the impedance iteration has none, so
      // its step is the whole solve.
      double tau = material_law ? it.relaxation : 1.0;
      if (!material_law) {
        // x is the iterate: the solve has already moved it.
      } else if (line_search) {
        // r(0) is the residual at the iterate, which the assembled right-hand
        // side still holds (b0 - A iterate - the nonlinear terms); the
        // matrix now also holds the Jacobian, so it cannot give it again.
        double product = 0.0;
        for (size_t i = 0; i < count; ++i) product += rhs[i] * x[i];
        tau = ac_line_search(w, s, n, iterate, x, product);
        if (it.relaxation != 1.0) {
          for (size_t i = 0; i < count; ++i) iterate[i] += (it.relaxation - 1.0) * tau * x[i];
          tau *= it.relaxation;
        }
      } else {
        for (size_t i = 0; i < count; ++i) iterate[i] += it.relaxation * x[i];
      }
      std::fprintf(out, "Non_linear iteration No.%5d   error = %13.5e \n", k + 1, r0);
      if (material_law && it.check_b != 0.0) {
        int32_t unsatisfied = 0, element = 0;
        max_delta_B_complex(v_elements, no_v_elements, w, x, tau, it.check_b, &unsatisfied, &max_b,
                            &element);
        print_max_delta_B(out, unsatisfied, max_b, element);
      }
      std::fflush(out);
      // Without nonlinear materials there is no flux-density change to
      // measure: the residual decides.
      const bool by_flux = material_law && it.check_b_negative;
      const double error = by_flux ? max_b : r0;
      values.push_back(error);
      iterations = k + 1;
      // The iterate of the lowest error is what a limit hands back, never
      // the start value.
      if (k == 0 || error < best_error) {
        best_error = error;
        best_iteration = k + 1;
        std::memcpy(ac_work.best, iterate, bytes);
      }

      const bool criterion = by_flux ? it.check_b * tau > max_b : r0 < it.non_linear_conv;
      const bool solve_short = cg.solve_status == 1 && result.residual >= cg.iccg_conv;
      const bool solver_done = cg.solve_status == 1 || cg.solve_status == -1;
      converged = (criterion && !solve_short) || (solver_done && r0 == result.residual);
      // The first iteration only starts the harmonic balance: it never ends
      // the loop.
      if (converged && k >= 1) break;
      converged = false;
    }
  } catch (...) {
    if (iterate != x) free_and_null(&iterate);
    solution = nullptr;
    throw;
  }
  if (!converged) {
    std::fputs("Max non_linear iteration.\n", out);
    if (iterations > 0) {
      std::fprintf(out, "Non_linear iteration No.%5d   error = %13.5e \n", best_iteration,
                   best_error);
      std::memcpy(iterate, ac_work.best, bytes);
    }
    std::fflush(out);
    std::fprintf(check_file->stream, "Non_linear AC iteration did not converge in %d iterations.\n",
                 iterations);
    std::fflush(check_file->stream);
    if (material_law && it.check_b_negative)
      note_unconverged_solve("The nonlinear AC iteration", "max delta B (T)", best_error,
                             iterations, it.check_b, kNonlinearIterationAdvice);
    else
      note_unconverged_solve("The nonlinear AC iteration", "residual", best_error, iterations,
                             it.non_linear_conv, kNonlinearIterationAdvice);
  }
  json_add_convergence_flag(1, converged, iterations);
  json_add_convergence_values(1, &values);
  return iterate;
}

void free_non_linear_ac_work() {
  free_and_null(&ac_work.saved_rhs);
  free_and_null(&ac_work.residual);
  free_and_null(&ac_work.start);
  free_and_null(&ac_work.best);
  if (ac_work.harmonics) driver_matrix_operations.release_ac_harmonics();
  ac_work = _AC_WORK{};
}
