// One step of a static or transient run: the right-hand side of the step,
// the solve (one linear solve or the nonlinear iteration) and the records
// the step leaves for post-processing and the next step.
#include "option/deformation/deformed_element_matrices.h"
#include "option/deformation/mesh_deformation.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/driver_services.h"
#include "analysis/regular_mesh_pot.h"
#include "analysis/nonlinear_iteration.h"
#include "analysis/temperature_steps.h"
#include "analysis/transient_driver.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "circuit/circuit_coupling.h"
#include "circuit/circuit_rhs.h"
#include "io/analysis_type.h"
#include "boundary/sliding_links.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/sliding_matrix.h"
#include "matrix/sliding_conductor_terms.h"
#include "matrix/sliding_source_terms.h"
#include "io/theta_weights.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_steps.h"
#include "io/files.h"
#include "io/shape_function_order.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/update_rhs_vector.h"
#include "post/convergence_history.h"
#include "post/initial_solution.h"
#include "post/output_step.h"
#include "post/real_time_output.h"
#include "post/solutions_file.h"
#include "property/jiles_atherton_state.h"
#include "property/jiles_atherton_state_file.h"
#include "property/play_model_state.h"
#include "property/play_model_state_file.h"
#include "source/magnet/demagnetization_file.h"
#include "source/source_services.h"
#include "source/magnet/magnet_states.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "property/temperature_depend/temperature.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/field_sources.h"
#include "source/network/network_currents.h"
#include "source/network/network_equations.h"
#include "source/network/network_results.h"

int32_t matrix_reload_flag = 0;

namespace {

// The step writes its record unless RESTART_FILE_OPTION 1 keeps only the
// output steps and, in transient runs of the vector-potential formulations,
// the steps their time derivative takes: the step before (every TIME_DIFF)
// and with TIME_DIFF 3 the step after. A derivative over the stored steps
// alone would span several steps and give losses of the wrong size.
bool step_writes_record(int32_t n) {
  if (output_step_sets.restart_file_option != 1) return true;
  const bool rate = analysis_type.analysis_transient && potential_option_c == 0;
  const int32_t before = rate ? 1 : 0, after = rate && time_diff == 3 ? 1 : 0;
  for (int32_t k = n - after; k <= n + before; ++k)
    if (is_output_step(k)) return true;
  return false;
}

// POTENTIAL 4 drives the conductors by the coils' rate. A moving coil's is
// that of the backward step from where it stood at t - dt, its motion's part
// included: its load vector at either position, each times its value then.
void moving_coil_rate_load(double t, double dt, double* load) {
  std::vector<double> earlier(static_cast<size_t>(no_unknowns > 0 ? no_unknowns : 1));
  update_motions(t - dt);
  calculate_load_vector(no_unknowns);
  driver_matrix_operations.load_vector_at_time(t - dt, no_unknowns, earlier.data());
  update_motions(t);
  calculate_load_vector(no_unknowns);
  driver_matrix_operations.load_vector_at_time(t, no_unknowns, load);
  for (int32_t i = 0; i < no_unknowns; ++i)
    load[i] = (load[i] - earlier[static_cast<size_t>(i)]) / dt;
}

// A static run (and POTENTIAL 4): b = the sources at t on the system rows,
// 0 on the sliding rows.
void static_right_hand_side(double t, double dt, double* b, double* load) {
  if (analysis_type.motion_coil != 0 && potential_option_c != 0 &&
      analysis_type.analysis_transient != 0) {
    moving_coil_rate_load(t, dt, load);
  } else {
    // Moving coils: their vectors where the motions put them at t.
    if (analysis_type.motion_coil != 0) calculate_load_vector(no_unknowns);
    driver_matrix_operations.load_vector_at_time(t, no_unknowns, load);
  }
  for (int32_t i = 0; i < no_unknowns; ++i) b[i] = load[i];
  for (int32_t i = no_unknowns; i < no_total_unknowns; ++i) b[i] = 0.0;
}

// The interface rows at the position the motions give the moving sides at
// t. A transient step solves THETA H + C / dt there, of the new position;
// R keeps the C / dt of that position for the next step's right-hand side.
// A reload of the matrix reads its regular rows only, so the nonlinear
// iteration keeps these rows through all its iterations.
// With t the step's right-hand side is complete and takes the magnets'
// terms on these rows at t, THETA of them in a transient step, and the
// turning conductors' previous-step terms in the rows of the new links.
void set_step_sliding_rows(_SPARSE_MATRIX* a, double dt, _SYSTEM_EQUATION* s,
                           const double* t = nullptr) {
  if (!analysis_type.motion_sliding) return;
  const bool stepping = analysis_type.analysis_transient != 0 && potential_option_c == 0;
  clock_start(phase_timers[SLIDING_INTERFACE_TIMER]);
  set_sliding_matrix(a, stepping ? s->r_matrix : nullptr, dt, 0);
  if (stepping) theta_combine_sliding_blocks(a, s->r_matrix);
  if (t != nullptr) add_sliding_magnet_terms(s->b, no_unknowns, *t, stepping ? theta : 1.0);
  if (t != nullptr && stepping) put_back_turning_conductor_rows(s->b, no_unknowns);
  clock_stop(phase_timers[SLIDING_INTERFACE_TIMER]);
}

// A rotor turned by its equation of motion was last solved at an iterate of its angle, the
// previous step's or, solved again by the position iteration, this step's: the step's
// right-hand side takes the interface rows of the angle the step starts from, as T and R
// held them after the previous step.
struct _START_ROWS {
  _SYSTEM_EQUATION* system;
  double dt;
};
void set_rows_where_step_starts(void* context) {
  const _START_ROWS* c = static_cast<const _START_ROWS*>(context);
  set_step_sliding_rows(c->system->matrix, c->dt, c->system);
}

void linear_solve(int32_t step, double t, double dt, _SYSTEM_EQUATION* s, double* x,
                  _CONVERGENCE_LISTS* lists) {
  _SPARSE_MATRIX* a = load_system_matrix(s);
  set_step_sliding_rows(a, dt, s, &t);
  // The reloaded matrix lacks the circuit terms of moving coils: those of
  // the vectors and inductances where the coils stand at t.
  if (circuit_follows_moving_coils()) add_circuit_coupling_to_matrix(a->values, a->profile, dt);
  add_network_motion_terms(a->values, a->profile, dt);
  // The reloaded matrix lacks the deforming elements: they are added at the
  // shape the motions give them at t.
  if (analysis_type.motion_deform != 0) {
    deform_nodes();
    assemble_deformed_element_matrices(a);
  }
  // Switches and variable resistors: the step matrix was reloaded for their
  // resistances at t.
  if (analysis_type.analysis_transient && potential_option_c == 0)
    add_network_variable_resistances(a, t, dt);
  if (nonlinear_iteration != nullptr && nonlinear_iteration->init_option == 1 &&
      no_total_unknowns > 0)
    std::memset(x, 0, sizeof(double) * static_cast<size_t>(no_total_unknowns));
  parallel_state = 1;
  _SOLVE_RESULT result{0, 0.0, 0};
  clock_start(phase_timers[0]);
  try {
    // Only time-periodic runs have a start value to offer beside x.
    if (tp_step != 0 && cg_iteration->periodic_start_vector != nullptr)
      set_periodic_initial_value(a, s->b, x, cg_iteration->periodic_start_vector, s,
                                 cg_iteration);
    solve_sparse_system(a, s->b, x, s, cg_iteration, &result);
  } catch (...) {
    parallel_state = 0;
    throw;
  }
  clock_stop(phase_timers[0]);
  parallel_state = 0;
  const bool finite = std::isfinite(result.residual);
  lists->converged.push_back(result.converged != 0);
  lists->iterations.push_back(result.iterations);
  lists->residuals.push_back(finite ? result.residual : 0.0);
  // The top level reports it ("Runtime error: ...") and ends with exit code 3.
  if (!finite) throw std::runtime_error("Residual has NaN");
  if (result.converged == 0)
    note_unconverged_solve("The linear solve of step " + std::to_string(step), "residual",
                           result.residual, result.iterations, cg_iteration->iccg_conv,
                           linear_solve_advice(result.residual, cg_iteration->iccg_conv));
}

}  // namespace

int32_t transient_time_step(int32_t n, double* t, double* dt, double dt_prev, double* x,
                         double** x_prev, double* load, _SYSTEM_EQUATION* s, int16_t first_step) {
  const _ANALYSIS_TYPE& a = analysis_type;
  // Without motion R and T change only with the step length, i.e. in the
  // first step of a group.
  const int32_t rebuild = first_step;

  // The motions at the step's time: the right-hand side takes the moving
  // coils' vectors there. The parts driven by the field force move first.
  // The force of the step's positions is that of the step's currents.
  if (a.dynamic_motion_on != 0) {
    set_source_amplitudes(*t);
    advance_dynamic_motions(*t, *dt);
  }
  if (a.motion_present != 0) update_motions(*t);
  // The temperatures of the step's time, before anything is assembled.
  if (a.analysis_temp_depend != 0) interpolate_temperatures_in_time(*t);
  std::fprintf(output_file->stream, "----- Time step %5d  Time %13.5e ------- \n", n, *t);
  std::fprintf(check_file->stream, "----- Time step %5d  Time %13.5e ------- \n", n, *t);
  std::fflush(check_file->stream);
  json_add_convergence_step(n, *t);

  double* b = s->b;
  _CONVERGENCE_LISTS lists;
  // A field force on moving coils that depends on the field is iterated with the solve:
  // each solve gives the force at the position it was made at, the equation of motion a
  // new position, and the step is solved again there until the position settles.
  for (int32_t solves = 0;;) {
    if (a.analysis_transient && potential_option_c == 0) {
      matrix_reload_flag = 0;
      if (rebuild && solves == 0) {
        driver_matrix_operations.make_r_t_matrices(
            system_matrices_file, s->matrix->profile, s->matrix->values,
            s->r_matrix != nullptr ? s->r_matrix->values : nullptr, *dt);
        matrix_reload_flag = 1;
        // Fresh R and T: the loaded values and the factor belong to the old
        // step length.
        s->matrix->loaded = 0;
        if (s->r_matrix != nullptr) s->r_matrix->loaded = 0;
      }
      // The conductivity of the step's temperatures enters R and T.
      if (a.analysis_temp_depend != 0 && solves == 0) form_step_conductivity_terms(s, *dt);
      // A run continued from a stored step takes the permittivity terms'
      // previous-step part from the step before it, as the stored run had it.
      if (a.analysis_variant != 0 && previous_step_solution != nullptr && solves == 0) {
        start_potential_rhs_terms(previous_step_solution, s, *dt);
        free_previous_step_solution();
      }
      if (a.motion_sliding != 0 && a.dynamic_motion_on != 0) {
        _START_ROWS rows{s, *dt};
        at_accepted_positions(*t, *dt, set_rows_where_step_starts, &rows);
      }
      driver_matrix_operations.update_rhs_vector(no_unknowns, *x_prev, b, *t, *dt, dt_prev, s, 0);
    } else {
      static_right_hand_side(*t, *dt, b, load);
    }
    std::fputs("end of free_sliding_edge_potentials\n", check_file->stream);
    std::fflush(check_file->stream);

    if (a.non_linear_any || a.motion_position_iteration) {
      if (solves == 0 && nonlinear_iteration != nullptr && nonlinear_iteration->init_option == 1 &&
          a.analysis_non_linear != 3 && no_total_unknowns > 0)
        std::memset(x, 0, sizeof(double) * static_cast<size_t>(no_total_unknowns));
      // The linearised step is one pass from the step before: solved again at
      // a new angle it starts there again, not from the pass at the last one.
      if (solves > 0 && (a.analysis_non_linear == 3 || a.analysis_non_linear == -3) &&
          no_total_unknowns > 0)
        std::memcpy(x, *x_prev, sizeof(double) * static_cast<size_t>(no_total_unknowns));
      set_source_amplitudes(*t);
      set_step_sliding_rows(load_system_matrix(s), *dt, s, t);
      parallel_state = 1;
      try {
        loop_of_non_linear_iteration(no_unknowns, no_total_unknowns, b, x, t, dt, dt_prev, s, *x_prev,
                                     &lists);
      } catch (...) {
        parallel_state = 0;
        throw;
      }
      parallel_state = 0;
    } else {
      linear_solve(n, *t, *dt, s, x, &lists);
    }
    ++solves;
    if (a.dynamic_motion_on == 0 || !dynamic_force_needs_field()) break;
    if (second_solution != nullptr && a.analysis_transient)
      for (int32_t i = 0; i < no_total_unknowns; ++i)
        second_solution[i] = (x[i] - (*x_prev)[i]) / *dt;
    if (dynamic_motions_settled(*t, *dt, x, solves)) break;
  }
  json_add_convergence_record(&lists);
  // The coils stand where the step's solve left them.
  // A circuit or network listed them with the step's right-hand side, at the same positions.
  if (a.motion_coil != 0 && calc_ind != 0 && !circuit_follows_moving_coils() &&
      !network_follows_moving_coils())
    list_moving_coil_inductances();

  set_source_amplitudes(*t);
  update_circuit_currents(*t, x);
  record_moving_circuit_step(*t, *dt, x, 0);
  update_network_currents(*t, x);
  record_moving_network_step(*t, *dt, x, 0);
  const bool corrects = tp_eec != nullptr && a.analysis_transient && potential_option_c == 0;
  // A step the correction's roll-back solves again is stored and listed then.
  const bool held = corrects && tp_eec_holds_step(n);
  if (!held && step_writes_record(n)) {
    append_moving_coil_source_values();
    write_solution_record(n, *t, no_total_unknowns, x, solutions_file);
    if (a.motion_sliding) write_sliding_links(&sliding_faces, solutions_file);
    if (jiles_atherton_store.states != nullptr)
      write_jiles_atherton_states(hysteresis_states_file, n, *t);
    if (play_model_store.states != nullptr) write_play_model_states(hysteresis_states_file, n, *t);
    if (magnet_state_store.states != nullptr)
      write_magnet_states(demagnetization_solution_file, n, *t);
  }
  if (!held) write_real_time_step(&real_time_output, n, *t, x);
  if (a.analysis_steady_current) write_regular_mesh_pot(x);
  if (second_solution != nullptr && a.analysis_transient)
    for (int32_t i = 0; i < no_total_unknowns; ++i)
      second_solution[i] = (x[i] - (*x_prev)[i]) / *dt;
  if (a.dynamic_motion_on != 0) record_dynamic_motion_step(n, *t, x);
  // The stored and listed step keep the field as solved; post-processing
  // adds the correction from "time_correction_solutions", the next step
  // starts from it.
  int32_t back = 0;
  if (corrects) {
    const int32_t result = tp_eec_after_step(n, *t, *dt, *x_prev, x);
    if (result != 0) {
      back = result - 1;
      // The circuit state and the listed window follow the corrected field,
      // at the time of the step it belongs to.
      const double at = *t - back * *dt;
      set_source_amplitudes(at);
      update_circuit_currents(at, x);
      update_network_currents(at, x);
      shift_real_time_steps(&real_time_output, tp_eec->correction_term);
    }
  }
  if (no_total_unknowns > 0)
    std::memcpy(*x_prev, x, sizeof(double) * static_cast<size_t>(no_total_unknowns));
  if (a.analysis_variant != 0 && a.analysis_transient && potential_option_c == 0)
    accept_potential_rhs_terms(s);
  if (a.analysis_temp_depend != 0) end_temperature_step(*t, *dt);
  return back;
}
