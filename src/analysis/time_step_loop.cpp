// The time-step loop of static and transient runs: step 0, the step groups
// with their step lengths, and the end of the run's files and timings.
#include "option/deformation/mesh_deformation.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/driver_services.h"
#include "analysis/periodic_start_files.h"
#include "analysis/temperature_steps.h"
#include "analysis/transient_driver.h"
#include "basic/allocation.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "boundary/sliding_links.h"
#include "boundary/sliding_faces.h"
#include "circuit/circuit_coupling.h"
#include "circuit/circuit_rhs.h"
#include "controller/gui_bridge.h"
#include "io/analysis_type.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/sliding_matrix.h"
#include "matrix/update_rhs_vector.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_steps.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/blocked_io.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "mesh/meshed_model.h"
#include "option/time_periodic_correction.h"
#include "post/convergence_history.h"
#include "post/initial_solution.h"
#include "post/real_time_output.h"
#include "post/solutions_file.h"
#include "potential/compact_storage.h"
#include "property/temperature_depend/temperature.h"
#include "potential/potentials_file.h"
#include "property/jiles_atherton_state.h"
#include "property/jiles_atherton_state_file.h"
#include "property/play_model_state_file.h"
#include "source/source_vectors.h"
#include "source/magnet/demagnetization_file.h"
#include "source/magnet/magnet_states.h"
#include "property/material_input.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/field_sources.h"
#include "source/network/network_currents.h"
#include "source/network/network_equations.h"
#include "source/network/network_results.h"

double current_time = 0.0;
int32_t current_step = 0;
int32_t group_step = 0;
double* step_vector = nullptr;
double* previous_solution = nullptr;
double* step_solution = nullptr;
_CLOCK* phase_timers[PHASE_TIMER_COUNT] = {};
_REAL_TIME_OUTPUT real_time_output = {};

int32_t current_step_number() { return current_step; }

namespace {

void copy_vector(const double* from, double* to) {
  if (no_total_unknowns > 0)
    std::memcpy(to, from, sizeof(double) * static_cast<size_t>(no_total_unknowns));
}

// Every evaluation point of a hysteresis material starts demagnetised, or,
// when the run starts from a stored step, with the states the stored run
// had there (a field without its histories would not be the state of
// anything). The states of step 0 open "hysteresis_states".
void start_hysteresis_states() {
  allocate_jiles_atherton_state(no_v_elements, v_elements);
  if (initial_step != -1) {
    _BLOCKED_FILE* file = old_hysteresis_states_file;
    if (try_open_file(file, "r") == nullptr)
      fail_logic_error(
          "The run starts from stored step " + std::to_string(initial_step) +
          " of a model with Jiles-Atherton materials and needs the states of that step: copy "
          "the file hysteresis_states of the stored run to old_hysteresis_states, as its "
          "solutions to old_solutions.\n");
    // A continued static run takes its step k from stored step
    // INITIAL_STEP + k - 1, so it starts from the states of the step before.
    const int32_t step =
        initial_step - (data_type == 3 && analysis_type.analysis_static != 0 ? 1 : 0);
    double time = 0.0;
    read_jiles_atherton_states(file, step, &time);
    close_file(file);
  }
  open_jiles_atherton_state_file(hysteresis_states_file, current_time);
}

// Every state of a demagnetizable magnet starts on its curve, or, when the
// run starts from a stored step, with the demagnetization the stored run
// had there. The states of step 0 open "demagnetization_solution".
void start_magnet_states() {
  allocate_magnet_states(no_v_elements, v_elements);
  if (initial_step != -1) {
    _BLOCKED_FILE* file = old_demagnetization_solution_file;
    if (try_open_file(file, "r") == nullptr)
      fail_logic_error(
          "The run starts from stored step " + std::to_string(initial_step) +
          " of a model with demagnetizable magnets (TYPE 1) and needs their states of that "
          "step: copy the file demagnetization_solution of the stored run to "
          "old_demagnetization_solution, as its solutions to old_solutions.\n");
    const int32_t step =
        initial_step - (data_type == 3 && analysis_type.analysis_static != 0 ? 1 : 0);
    double time = 0.0;
    read_demagnetization_layout(file);
    read_magnet_states(file, step, &time);
    close_file(file);
  }
  open_demagnetization_file(demagnetization_solution_file, current_time);
}

// The interface rows at the start position: the first step's right-hand
// side takes -(1 - THETA) H of that position. The interface values of a
// stored step belong to the position of its time, so a run started from it
// must start at that time.
void start_sliding_steps(double stored_time) {
  if (initial_step != -1 &&
      std::fabs(stored_time - current_time) > 1e-9 * std::max(1.0, std::fabs(stored_time))) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "The sliding-mesh run starts from step %d of old_solutions, stored at time "
                  "%.9g, but its INITIAL_TIME is %.9g: the interface values of the stored step "
                  "belong to the rotor's position at the stored time. Set INITIAL_TIME (block "
                  "\"8_Calculation_Step\") to %.9g.\n",
                  initial_step, stored_time, current_time, stored_time);
    fail_invalid_argument(line);
  }
  QVX_CHECK(step_groups != nullptr && step_group_count > 0);
  // R's interface rows hold the previous position's terms while T takes the
  // new one's: they cannot share one value array.
  if (system_equation->shared_storage == 1)
    fail_runtime_error(
        "The sliding-mesh run has no memory for a second system matrix (R of the theta "
        "step): run it on a machine with more memory or with fewer unknowns.\n");
  init_sliding_matrix(current_time, step_vector, system_equation->matrix,
                      system_equation->r_matrix, step_groups[0].delta_time);
  copy_vector(step_vector, system_equation->x);
}

// Step 0: the initial state, the start of "solutions" and the matrix files
// of the steps.
void transient_first_step() {
  step_vector = double_calloc(static_cast<size_t>(no_total_unknowns > 0 ? no_total_unknowns : 1),
                              __FILE__, __LINE__);
  double stored_time = current_time;
  set_initial_solution(no_total_unknowns, &stored_time, step_vector);
  // The compact tables hold one meshed model and a compact node table: a
  // sliding run keeps its models whole (its interface rows change with
  // every position), a deforming mesh its full node table (the sets point
  // into it), a coil driven by the field of the mesh every element, and so
  // does a moving coil under POTENTIAL 4, whose load is made again at every
  // step from the element matrices of the whole mesh.
  if (analysis_type.motion_sliding == 0 && analysis_type.motion_deform == 0 &&
      !(analysis_type.dynamic_motion_on != 0 && dynamic_force_needs_field()) &&
      !(analysis_type.motion_coil != 0 && potential_option_c != 0))
    read_compressed_potentials();

  double* x = system_equation->x;
  copy_vector(step_vector, x);
  previous_solution = step_vector;
  step_solution = step_vector;
  if (no_total_unknowns > 0)
    std::memset(load_buffer, 0, sizeof(double) * static_cast<size_t>(no_total_unknowns));

  set_source_amplitudes(current_time);
  update_circuit_currents(current_time, step_vector);
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_temp_depend != 0) {
    // Links the elements of the solve's mesh view (built here when neither
    // earlier phase ran in this job).
    init_element_temperatures(no_v_elements, v_elements, no_nodes, nodes);
    interpolate_temperatures_in_time(current_time);
    start_temperature_run(current_time);
  }
  if (a.analysis_transient && potential_option_c == 0) {
    // The matrix phase made the coil vectors at rest: moving coils start
    // from where their motions put them at the start time.
    if (a.motion_present != 0) update_motions(current_time);
    // The first step's explicit part takes the deforming elements at the
    // shape of the start time.
    if (a.motion_deform != 0) deform_nodes();
    // Parts driven by the field force start from their initial state.
    if (a.dynamic_motion_on != 0) start_dynamic_motions(current_time, step_vector);
    if (a.motion_coil != 0) {
      calculate_load_vector(no_unknowns);
      append_moving_coil_source_values();
      // The first step's previous terms take the circuit's inductances at
      // the start positions.
      if (circuit_follows_moving_coils()) {
        update_coil_inductance_matrix();
        assemble_circuit_impedance();
        record_moving_circuit_step(current_time, 0.0, step_vector, 1);
      }
      if (network_follows_moving_coils()) {
        update_coil_inductance_matrix();
        update_network_currents(current_time, step_vector);
        record_moving_network_step(current_time, 0.0, step_vector, 1);
      }
    }
    if (a.motion_sliding != 0) start_sliding_steps(stored_time);
    write_solution_record(0, current_time, no_total_unknowns, step_vector, solutions_file);
    if (a.motion_sliding != 0) write_sliding_links(&sliding_faces, solutions_file);
    // Each formation of R and T rewrites them.
    open_file(system_t_matrix_file, "w+");
    open_file(system_r_matrix_file, "w+");
  } else {
    open_file(system_t_matrix_file, "r");
  }
  // The fixed-point store follows the elements of the compact view.
  if ((a.non_linear_any || a.motion_position_iteration) && nonlinear_iteration != nullptr &&
      nonlinear_iteration->method == 3)
    driver_matrix_operations.alloc_fix_point_store();
  if (jiles_atherton_used != 0 && a.analysis_non_linear != 0) start_hysteresis_states();
  if (play_model_used != 0 && a.analysis_non_linear != 0) start_play_model_states(current_time);
  if (magnet_states_needed() && a.analysis_non_linear != 0) start_magnet_states();
}

// Closes the documents and files of the run.
void transient_end() {
  finish_real_time_output(&real_time_output);
  write_convergence_history_json();
  // The stored steps become "solutions" only now that they are all there.
  close_file_replacing(solutions_file);
  if (hysteresis_states_file != nullptr && hysteresis_states_file->state == FILE_WRITING)
    close_file_replacing(hysteresis_states_file);
  if (demagnetization_solution_file != nullptr &&
      demagnetization_solution_file->state == FILE_WRITING)
    close_file_replacing(demagnetization_solution_file);
  close_file(old_solutions_file);
  close_file(system_matrices_file);
  close_file(cyclic_source_file);
  free_cyclic_source_buffer();
  if (analysis_type.dynamic_motion_on != 0) end_dynamic_motions();
  if (analysis_type.motion_deform != 0) restore_original_nodes();
}

// A run that continues a stored run step by step (DATA_TYPE 3 with
// INITIAL_STEP) takes each step's start value from "old_solutions".
struct _RESTART {
  bool on = false;
  int32_t counter = 0;  // the stored step of the run's step 0
  int32_t offset = 0;   // -1 for a static run, whose stored steps start at 1
  // A run with moving coils stores the source values of each step before its record.
  int32_t source_values = 0;
  int32_t has_source_values = 0;
};

_RESTART open_restart() {
  _RESTART r;
  if (data_type != 3 || initial_step == -1) return r;
  open_file(old_solutions_file, "r");
  const _POTENTIALS_HEADER potentials = read_potentials_header(old_solutions_file);
  int32_t first = 0;
  const int32_t stored = skip_potential_block(old_solutions_file, &first);
  const _SOLUTION_HEADER header = read_solution_header(old_solutions_file);
  if (stored != no_total_unknowns)
    fail_runtime_error("File old_solutions holds " + std::to_string(stored) +
                       " unknowns, this run " + std::to_string(no_total_unknowns) + ".\n");
  if (header.moving_coils != 0) {
    // Skipped before every record: a count the file cannot hold is a damaged file.
    if (potentials.source_values < 0 ||
        8 * static_cast<int64_t>(potentials.source_values) > blocked_bytes_left(old_solutions_file))
      fail_runtime_error("File old_solutions is damaged: it names " +
                         std::to_string(potentials.source_values) +
                         " source values per step, more than it holds.\n");
    r.source_values = potentials.source_values;
    r.has_source_values = 1;
  }
  r.on = true;
  r.counter = initial_step;
  r.offset = analysis_type.analysis_static ? -1 : 0;
  return r;
}

// The stored step that continues the run into x. A missing or short record
// ends the job: going on would solve the step from a stale start value.
void read_restart_step(_RESTART* r, double* x) {
  const int32_t wanted = r->counter + r->offset + 1;
  int32_t step = -1;
  double time = 0.0;
  read_previous_solution(wanted, &step, &time, no_total_unknowns, x, r->source_values,
                         r->has_source_values, old_solutions_file);
  if (step != wanted)
    fail_runtime_error("Step " + std::to_string(wanted) +
                       " of file old_solutions cannot be read.\n");
  r->counter += 1;
}

void print_phase_timings() {
  static const struct {
    int32_t slot;
    const char* line;
  } lines[] = {
      {0, "*** Time for Block_ICCG_real_openmp  %10.3f (sec)\n"},
      {1, "*** Time for assemble  %10.3f (sec)\n"},
      {2, "*** Time for sparse_matrix_preconditioning  %10.3f (sec)\n"},
      {3, "*** Time for sparse_matrix_solver  %10.3f (sec)\n"},
      {4, "*** Time for line_search  %10.3f (sec)\n"},
      {9, "*** Time for renumbering  %10.3f (sec)\n"},
      {10, "*** Time for scaling  %10.3f (sec)\n"},
      {11, "*** Time for assemble nonlinear matrix of network  %10.3f (sec)\n"},
  };
  for (const auto& entry : lines)
    std::fprintf(check_file->stream, entry.line, clock_elapsed(phase_timers[entry.slot]));
  if (analysis_type.motion_sliding != 0)
    std::fprintf(check_file->stream, "*** Time for sliding interface  %10.3f (sec)\n",
                 clock_elapsed(phase_timers[SLIDING_INTERFACE_TIMER]));
  std::fflush(check_file->stream);
}

}  // namespace

void transient_calculation() {
  for (_CLOCK*& clock : phase_timers) clock = create_clock();
  current_time = initial_time;
  current_step = 0;
  json_start_convergence_history(analysis_type.analysis_non_linear != 0 ||
                                analysis_type.non_linear_any != 0);
  open_file(system_matrices_file, "r");
  // The steps of the first source cycle store their source terms, the later steps read
  // them back.
  if (cycle != 0) open_file(cyclic_source_file, "w+");
  free_cyclic_source_buffer();

  transient_first_step();
  open_real_time_output(&real_time_output, no_total_unknowns, current_time, step_vector);
  if (cg_iteration != nullptr) cg_iteration->periodic_start_vector = nullptr;
  open_periodic_start_files(no_total_unknowns);

  if (tp_eec != nullptr) tp_eec_start_run(no_total_unknowns);
  _RESTART restart = open_restart();
  double* x = system_equation->x;
  // A step that did not converge ends the stepping: the steps after it
  // would start from a field that is not the solution and cannot be right
  // either. The steps up to it are kept for post-processing, and the job
  // then ends as a failure.
  const bool noted_before = unconverged_solve_noted();
  // Group g, k of its steps done; the correction's roll-back moves (g, k)
  // back over the steps it solves again.
  int32_t g = 0, k = 0;
  while (g < step_group_count) {
    _TIME_STEP_GROUP& group = step_groups[g];
    if (k >= group.no_steps) {
      ++g;
      k = 0;
      continue;
    }
    group_step = k + 1;
    const int16_t first_step = k == 0 ? 1 : 0;
    // The first step of a later group gets the length of the group of the
    // step before it: that step's terms are weighed with the length it had.
    double dt_prev = group.delta_time;
    if (g > 0 && k == 0) {
      int32_t previous = g - 1;
      while (previous > 0 && step_groups[previous].no_steps <= 0) --previous;
      dt_prev = step_groups[previous].delta_time;
    }
    swap_periodic_start_files(current_step);
    current_step += 1;
    current_time += group.delta_time;
    gui_show_step(current_step);
    if (restart.on)
      read_restart_step(&restart, x);
    else
      read_periodic_start_value(current_step);
    const int32_t back = transient_time_step(current_step, &current_time, &group.delta_time,
                                             dt_prev, x, &previous_solution, load_buffer,
                                             system_equation, first_step);
    write_periodic_start_value(current_step, current_time, x);
    ++k;
    if (!noted_before && unconverged_solve_noted()) break;
    if (back > 0) {
      // The correction needs one step length, so the steps gone back over
      // are as long as this one.
      current_step -= back;
      current_time -= back * group.delta_time;
      k -= back;
      while (k < 0 && g > 0) {
        --g;
        k += step_groups[g].no_steps > 0 ? step_groups[g].no_steps : 0;
      }
      QVX_CHECK(k >= 0);
    }
  }
  close_periodic_start_files();
  free_tp_eec_run_data();
  transient_end();
  print_phase_timings();
  for (_CLOCK*& clock : phase_timers) free_and_null(&clock);
}
