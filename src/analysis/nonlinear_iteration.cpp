// The nonlinear iteration of a static or transient step: per iteration the
// step's right-hand side is restored, the nonlinear terms at the iterate are
// assembled, one linear solve gives the increment (methods 0, 2: Newton),
// the new solution (method 1: secant) or the mapped solution (method 3:
// fixed point), an optional three-point line search scales the Newton
// increment, and the relative residual of the solve's start decides
// convergence.
#include "analysis/nonlinear_iteration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/driver_services.h"
#include "analysis/transient_driver.h"
#include "basic/allocation.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deformed_element_matrices.h"
#include "option/deformation/mesh_deformation.h"
#include "post/convergence_history.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/jiles_atherton_state.h"
#include "property/play_model_law.h"
#include "property/play_model_state.h"
#include "source/magnet/magnet_states.h"
#include "property/material_input.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/network/network_equations.h"

namespace {

// The work of the iteration, one vector per role, no_total_unknowns values
// each; made once per run.
struct _NONLINEAR_WORK {
  int32_t n = 0;
  double* increment = nullptr;        // d
  double* saved_rhs = nullptr;        // b0, the step's right-hand side
  double* reference = nullptr;        // DELTA_A 0: the first right-hand side
  double* search_residual = nullptr;  // LINE_SEARCH: residual at the iterate
  double* best = nullptr;             // the iterate of the lowest error so far
  double* start = nullptr;            // line search: the iterate before the update
  double* trial = nullptr;            // line search: residual at a trial point
  double* commit = nullptr;           // hysteresis: scratch of the commit pass
};
_NONLINEAR_WORK work;

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double* vector_of(int32_t n) {
  return double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
}

bool newton_form(int32_t method) { return method == 0 || method == 2; }

// The assembly form that fits the system and the run's threads.
NONLINEAR_ASSEMBLY assembly_form(int32_t method) {
  const _DRIVER_MATRIX_OPERATIONS& ops = driver_matrix_operations;
  const bool parallel = parallel_on == 1 && parallel_priority_memory == 0 && parallel_state != 0;
  if (matrix_asymmetric)
    return parallel ? ops.assemble_non_linear_asymmetric_matrix_openmp
                    : ops.assemble_non_linear_asymmetric_matrix;
  if (method == 1) return ops.assemble_non_linear_matrix_2;
  return parallel ? ops.assemble_non_linear_matrix_openmp : ops.assemble_non_linear_matrix;
}

// residual = b0 - A x (Newton forms) + the nonlinear terms at x; returns
// residual . d.
double residual_along(_SPARSE_MATRIX* a, int32_t n, int32_t method, const double* x, double* d) {
  std::memcpy(work.trial, work.saved_rhs, sizeof(double) * static_cast<size_t>(n));
  if (newton_form(method)) subtract_matrix_vector_product(n, a, x, work.trial);
  if (analysis_type.analysis_non_linear == 1) {
    const bool parallel = parallel_on == 1 && parallel_state != 0;
    (parallel ? driver_matrix_operations.non_linear_residual_openmp
              : driver_matrix_operations.non_linear_residual)(d, work.trial);
  }
  return dot(n, work.trial, d);
}

// Three-point line search along d from x_k (work.start): x = x_k + tau d.
double line_search(_SYSTEM_EQUATION* s, int32_t n, int32_t method, double* x, double* d) {
  for (int32_t i = 0; i < n; ++i) x[i] = work.start[i] + d[i];
  _SPARSE_MATRIX* a = load_system_matrix(s);
  if (analysis_type.motion_deform != 0) assemble_deformed_element_matrices(a);
  a->factor_done = 0;
  a->scaled = 0;
  solution = x;
  const double r0 = dot(n, work.search_residual, d);
  return search_along_step(r0, static_cast<size_t>(n), work.start, d, x,
                           [&] { return residual_along(a, n, method, x, d); });
}

// The reference of the step's relative residual (DELTA_A 0): the step's
// right-hand side b0, or the field's own term b0 - r (A x plus the nonlinear
// terms, r the residual at the start value) when the source is numerically
// zero beside it, as for a sine source at its zero crossing. Measured
// against a vanishing b0 the start value would look either exact (the
// previous step's field kept) or hopelessly far off. Forms other than
// Newton's solve for the solution itself and take r when b0 is exactly 0.
void judge_against_the_field(int32_t n, bool newton, const double* r) {
  double* reference = work.reference;
  const double source = dot(n, reference, reference);
  if (!newton) {
    if (source == 0.0) std::memcpy(reference, r, sizeof(double) * static_cast<size_t>(n));
    return;
  }
  double field = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double term = reference[i] - r[i];
    field += term * term;
  }
  // |b0| below 1e-6 |A x + N(x)|.
  if (source > 1e-12 * field) return;
  for (int32_t i = 0; i < n; ++i) reference[i] -= r[i];
}

void set_state_update_modes(int32_t mode) {
  set_jiles_atherton_update_mode(mode);
  set_play_model_update_mode(mode);
  set_magnet_update_mode(mode);
}

// The hysteresis histories and the magnet states advance once per step, to
// the solution the step ends with: one residual pass in update mode, its
// vector thrown away. The iterations before it evaluate trial fields from
// the committed states of the step before, so a demagnetizing field of a
// step shows in the field and the states of that same step.
void commit_hysteresis_states(int32_t n) {
  if (jiles_atherton_store.states == nullptr && play_model_store.states == nullptr &&
      magnet_state_store.states == nullptr)
    return;
  QVX_CHECK(work.commit != nullptr);
  std::memset(work.commit, 0, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1));
  const bool parallel = parallel_on == 1 && parallel_state != 0;
  set_state_update_modes(1);
  const ScopeExit back([] { set_state_update_modes(0); });
  (parallel ? driver_matrix_operations.non_linear_residual_openmp
            : driver_matrix_operations.non_linear_residual)(nullptr, work.commit);
}

}  // namespace

double line_search_tau(double r0, double r05, double r1) {
  if (r0 < 0.0) {
    r0 = -r0;
    r05 = -r05;
    r1 = -r1;
  }
  double tau = 1.0;
  if (r05 >= 0.0) {
    // Zero of the line through the points at 0.5 and 1.
    if (r05 < r0 && r1 < r05) tau = 0.5 - 0.5 * r05 / (r1 - r05);
  } else if (r05 >= -10.0 * r0) {
    // Zero of the line through the points at 0 and 0.5.
    tau = -0.5 * r0 / (r05 - r0);
  }
  if (tau < 0.1) tau = 0.1;
  if (tau > 2.0) tau = 2.0;
  return tau;
}

double search_along_step(double r0, size_t count, const double* start, const double* d,
                         double* x, const std::function<double()>& residual) {
  FILE* check = check_file->stream;
  std::fprintf(check, "tau= %12.4e  residual= %12.4e\n", 0.0, r0);
  // A residual already orthogonal to the step: the full step stays, and the
  // flux-density test sees the step that was taken.
  if (r0 == 0.0) return 1.0;
  double r[2];
  const double taus[2] = {0.5, 1.0};
  for (int k = 0; k < 2; ++k) {
    for (size_t i = 0; i < count; ++i) x[i] = start[i] + taus[k] * d[i];
    r[k] = residual();
    std::fprintf(check, "tau= %12.4e  residual= %12.4e\n", taus[k], r[k]);
  }
  const double tau = line_search_tau(r0, r[0], r[1]);
  for (size_t i = 0; i < count; ++i) x[i] = start[i] + tau * d[i];
  std::fprintf(check, "searched tau= %12.4e\n\n", tau);
  std::fprintf(output_file->stream, "searched tau= %12.4e\n", tau);
  return tau;
}

void allocate_non_linear_work(int32_t n) {
  QVX_CHECK(nonlinear_iteration != nullptr);
  const _NONLINEAR_ITERATION& it = *nonlinear_iteration;
  free_non_linear_work();
  work.n = n;
  work.increment = vector_of(n);
  work.saved_rhs = vector_of(n);
  if (it.delta_a == 0) work.reference = vector_of(n);
  if (it.line_search != 0) {
    work.search_residual = vector_of(n);
    work.start = vector_of(n);
    work.trial = vector_of(n);
  }
  work.best = vector_of(n);
  if (jiles_atherton_store.states != nullptr || jiles_atherton_used != 0 || play_model_used != 0 ||
      magnet_states_needed())
    work.commit = vector_of(n);
  nonlinear_iteration->work_vector = work.increment;
}

void free_non_linear_work() {
  if (work.increment != nullptr && nonlinear_iteration != nullptr &&
      nonlinear_iteration->method == 3)
    driver_matrix_operations.free_fix_point_storage();
  for (double** v : {&work.increment, &work.saved_rhs, &work.reference, &work.search_residual,
                     &work.best, &work.start, &work.trial, &work.commit})
    free_and_null(v);
  if (nonlinear_iteration != nullptr) nonlinear_iteration->work_vector = nullptr;
  work = _NONLINEAR_WORK{};
}

void loop_of_non_linear_iteration(int32_t no_unknowns_arg, int32_t n, double* rhs, double* x,
                                  double* t, double* dt, double, _SYSTEM_EQUATION* s,
                                  double* x_prev, _CONVERGENCE_LISTS* lists) {
  (void)no_unknowns_arg;
  QVX_CHECK(nonlinear_iteration != nullptr && cg_iteration != nullptr && work.n == n);
  _NONLINEAR_ITERATION& it = *nonlinear_iteration;
  _CG_ITERATION& cg = *cg_iteration;
  const int32_t method = it.method;
  const int32_t non_linear = analysis_type.analysis_non_linear;
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  FILE* out = output_file->stream;

  cg.nonlinear_tolerance_mode = 1;
  step_solution = x_prev;
  solution = x;
  std::memcpy(work.saved_rhs, rhs, bytes);
  cg.recompute_reference_norm = 1;
  std::vector<double> values;
  double* d = work.increment;
  double tau = 1.0, best_error = 0.0, max_b = 0.0;
  int32_t best_iteration = 0, count = 0;
  bool converged = false, have_best = false;
  // Play-model materials with a DB_FACTOR above 1 first converge on coarse
  // sub-steps, then go on with DB_CAL alone until they converge again.
  if (play_model_db_mode >= 0) play_model_db_mode = play_model_coarse_sub_steps() ? 0 : 1;

  // The deforming elements take the shape the motions give them at t once;
  // every reload of the matrix lacks their stiffness.
  if (analysis_type.motion_deform != 0) deform_nodes();
  for (int32_t k = 0; k < it.no_iterations; ++k) {
    it.total_iterations += 1;
    _SPARSE_MATRIX* a = load_system_matrix(s);
    if (analysis_type.motion_deform != 0) assemble_deformed_element_matrices(a);
    // Beside moving coils every reload lacks the network's coil terms: those of the
    // vectors and inductances where the coils stand at t, as in a linear step.
    add_network_motion_terms(a->values, a->profile, *dt);
    a->factor_done = 0;
    a->scaled = 0;
    std::memcpy(rhs, work.saved_rhs, bytes);

    clock_start(iteration_clocks[2]);
    if (it.delta_a == 0 && k == 0) std::memcpy(work.reference, rhs, bytes);
    if (newton_form(method) && non_linear == 1) {
      if (k == 0) set_periodic_initial_value(a, rhs, x, cg.periodic_start_vector, s, &cg);
      subtract_matrix_vector_product(n, a, x, rhs);  // rhs = b0 - A x
    }
    // The network's nonlinear elements of a linear field: the Newton terms
    // of their laws at x on the residual b0 - A x.
    if (network_newton_terms()) {
      if (non_linear != 1) subtract_matrix_vector_product(n, a, x, rhs);
      add_nonlinear_network_jacobian(a, rhs, x, *t, *dt);
    }
    if (non_linear == 1 || non_linear == 3 || non_linear == -3) {
      if (method == 3) driver_matrix_operations.reset_fix_point_cursor();
      clock_start(phase_timers[1]);
      assembly_form(method)(a, rhs, d, theta, -theta);
      clock_stop(phase_timers[1]);
    }
    if (it.line_search != 0) std::memcpy(work.search_residual, rhs, bytes);
    clock_stop(iteration_clocks[2]);

    // Newton forms solve for the increment from zero; the others for the
    // new solution from the present one.
    if (newton_form(method))
      std::memset(d, 0, bytes);
    else
      std::memcpy(d, x, bytes);
    if (k == 0) {
      if (it.delta_a == 0) judge_against_the_field(n, newton_form(method) && non_linear == 1, rhs);
      cg.recompute_reference_norm = 1;
      cg.reference_vector = it.delta_a == 0 ? work.reference : nullptr;
    } else {
      cg.recompute_reference_norm = 0;
      cg.reference_vector = nullptr;
    }

    clock_start(iteration_clocks[0]);
    clock_start(phase_timers[3]);
    _SOLVE_RESULT result{0, 0.0, 0};
    solve_sparse_system(a, rhs, d, s, &cg, &result);
    clock_stop(phase_timers[3]);
    clock_stop(iteration_clocks[0]);
    const bool finite = std::isfinite(result.residual) && std::isfinite(cg.initial_residual);
    lists->converged.push_back(result.converged != 0);
    lists->iterations.push_back(result.iterations);
    lists->residuals.push_back(finite ? result.residual : 0.0);
    if (!finite) throw std::runtime_error("Residual has NaN");
    const double r0 = cg.initial_residual;

    double fixed_point_error = 0.0;
    tau = 1.0;
    if (newton_form(method)) {
      if (it.line_search != 0 && non_linear == 1) {
        clock_start(iteration_clocks[4]);
        std::memcpy(work.start, x, bytes);
        tau = line_search(s, n, method, x, d);
        clock_stop(iteration_clocks[4]);
      } else {
        for (int32_t i = 0; i < n; ++i) x[i] += d[i];
      }
    } else if (method == 1) {
      for (int32_t i = 0; i < n; ++i) {
        const double change = d[i] - x[i];
        fixed_point_error = std::fmax(fixed_point_error, std::fabs(change));
        x[i] = d[i];
        d[i] = change;
      }
    } else {
      std::memcpy(x, d, bytes);
    }

    if (method == 1)
      std::fprintf(out,
                   "Non_linear iteration No.%5d   error = %13.5e   Fixed-Point error = %13.5e \n",
                   k + 1, r0, fixed_point_error);
    else
      std::fprintf(out, "Non_linear iteration No.%5d   error = %13.5e \n", k + 1, r0);

    if (non_linear == 1 && it.check_b != 0.0) {
      int32_t element = 0, unsatisfied = 0;
      max_delta_B(v_elements, no_v_elements, d, tau, it.check_b, &unsatisfied, &max_b, &element);
      print_max_delta_B(out, unsatisfied, max_b, element);
      // A first step that changes B by more than 2.2 T is damped once.
      if (k == 0 && it.line_search != 0 && max_b > 2.2 && it.relaxation < 1.0) {
        for (int32_t i = 0; i < n; ++i) {
          x[i] += (it.relaxation - 1.0) * d[i];
          d[i] *= it.relaxation;
        }
        max_delta_B(v_elements, no_v_elements, d, tau, it.check_b, &unsatisfied, &max_b, &element);
        print_max_delta_B(out, unsatisfied, max_b, element);
      }
    }
    const double error = it.check_b_negative ? max_b : r0;
    values.push_back(error);
    // The best iterate starts as the first one, so the limit never hands
    // back zeros or an earlier step's solution.
    if (!have_best || error < best_error) {
      have_best = true;
      best_error = error;
      best_iteration = k + 1;
      std::memcpy(work.best, x, bytes);
    }
    std::fflush(out);

    const bool criterion = it.check_b_negative ? it.check_b * tau > max_b : r0 < it.non_linear_conv;
    const bool solve_short = cg.solve_status == 1 && result.residual >= cg.iccg_conv;
    if (non_linear == 3 || non_linear == -3) {
      // The linearised step is one solve by design: it is done when that
      // solve converged (to its tolerance relative to its start). Its start
      // residual only says how far the field it started from was, and would
      // fail every step.
      converged = result.converged != 0;
    } else if (criterion && !solve_short) {
      converged = true;
    } else {
      // A solve that needed no iterations leaves r0 equal to its final
      // residual; one that diverged and returned its start does so too, and
      // proves nothing.
      const bool solver_done = cg.solve_status == 1 || cg.solve_status == -1;
      converged = (solver_done && r0 == result.residual) ||
                  (analysis_type.non_linear_any == 0 && result.residual < cg.iccg_conv);
    }
    count = k + 1;
    if (converged && play_model_db_mode == 0 && analysis_type.motion_position_iteration == 0) {
      play_model_db_mode = 1;
      converged = false;
      have_best = false;  // the fine law's residuals are not comparable
    }
    if (converged) break;
    if (k + 1 == it.no_iterations) {
      std::fputs("Max non_linear iteration.\n", out);
      if (have_best) {
        if (it.check_b_negative)
          std::fprintf(out, "Non_linear iteration No.%5d   Max delta B = %11.2e\n", best_iteration,
                       best_error);
        else
          std::fprintf(out, "Non_linear iteration No.%5d   error = %13.5e \n", best_iteration,
                       best_error);
        std::memcpy(x, work.best, bytes);
      }
      std::fflush(out);
    }
  }
  if (!converged) {
    std::fprintf(check_file->stream, "Non_linear iteration did not converge in %d iterations.\n",
                 count);
    std::fflush(check_file->stream);
    if (it.check_b_negative)
      note_unconverged_solve("The nonlinear iteration of step " + std::to_string(current_step),
                             "max delta B (T)", best_error, count, it.check_b,
                             kNonlinearIterationAdvice);
    else
      note_unconverged_solve("The nonlinear iteration of step " + std::to_string(current_step),
                             "residual", best_error, count, it.non_linear_conv,
                             kNonlinearIterationAdvice);
  }
  commit_hysteresis_states(n);
  json_add_convergence_flag(current_step, converged, count);
  json_add_convergence_values(current_step, &values);
}
