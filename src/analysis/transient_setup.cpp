// The set-up and release of a static or transient run: the system equation,
// the stopwatches and the run-wide vectors that the time loop and the step
// work in.
#include "option/deformation/deform_mesh_preparation.h"
#include <cstdio>
#include <string>

#include "analysis/driver_services.h"
#include "analysis/nonlinear_iteration.h"
#include "analysis/periodic_start_files.h"
#include "analysis/temperature_steps.h"
#include "analysis/transient_driver.h"
#include "basic/allocation.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "circuit/circuit_static.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "matrix/sliding_matrix.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/make_r_t_matrices.h"
#include "option/dynamic_motion/motion_block.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "io/time_axis.h"
#include "option/time_periodic_correction.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "mesh/meshed_model.h"
#include "post/initial_solution.h"
#include "post/real_time_output.h"
#include "post/average_period.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "potential/unknown_numbering.h"
#include "property/jiles_atherton_state.h"
#include "property/material_input.h"
#include "property/play_model_state.h"
#include "source/magnet/magnet_states.h"
#include "solver/system_equation.h"
#include "source/source_services.h"
#include "property/temperature_depend/temperature.h"

int32_t no_total_unknowns = 0;
double* solution = nullptr;
double* second_solution = nullptr;
double* given_potentials = nullptr;
double* load_buffer = nullptr;
_CLOCK* iteration_clocks[ITERATION_CLOCK_COUNT] = {};

namespace {
// 1 while the per-thread arrays of the parallel assembly are held.
bool partial_arrays_held = false;
}  // namespace

namespace {

[[noreturn]] void unbuilt(const std::string& what) {
  fail_logic_error(what + " is not available in this build.\n");
}

// What this build's drivers cannot serve ends the job before anything is
// made, naming it.
void refuse_unbuilt_requests() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_electric || a.analysis_thermal)
    unbuilt("The solve phase of electric and thermal analyses");
  // The layer tables of "regular_mesh_pot" are built with the matrices.
  if (a.analysis_steady_current && !execution_control.execute_make_system_matrices)
    unbuilt("SOLVE_EQUATION without MAKE_SYSTEM_MATRICES in the same job of a STEADY_CURRENT run "
            "(the layer tables of the file regular_mesh_pot)");
  // Moving coils of a transient run are solved; the input refuses the rest
  // of what they would meet.
  const bool moving_coils = a.motion_coil != 0 &&
                            (a.analysis_transient != 0 || a.analysis_static != 0);
  // A deforming mesh is solved in static and transient steps, beside coils
  // moved by their own motions; the conductivity and the nonlinear law of a
  // deforming element are refused where the deformation starts.
  if (a.motion_deform && a.analysis_static == 0 && a.analysis_transient == 0)
    unbuilt("Mesh deformation (DEFORM_MOTION) outside static and transient runs (AC runs)");
  if (a.motion_sliding) refuse_unsolved_sliding_meshes();
  refuse_averaging_interval_of_no_common_period(0);
  // A meshed part driven by the field force deforms the mesh of a transient run or turns
  // its rotor across a sliding face.
  const bool driven_mesh =
      (a.motion_deform != 0 || a.motion_sliding != 0) && a.analysis_transient != 0;
  if ((a.dynamic_motion_on && !moving_coils && !driven_mesh) || a.motion_position_iteration ||
      (a.motion_present && !moving_coils && !a.motion_sliding && !a.motion_deform))
    unbuilt(
        "Motion in the solve phase other than moving coils of static and transient runs and "
        "sliding meshes of linear static runs and deforming meshes of static and transient runs "
        "(the field force on moving parts other than coils and meshed parts of a "
        "DEFORM_MOTION or SLIDE_MOTION)");
  refuse_unbuilt_tp_eec();
  refuse_unbuilt_temperature_uses();
  refuse_unserved_conductivity_curves();
  // PHI_OPTION outside steady-current runs comes only with a variant.
  if (a.analysis_variant != 0 && a.analysis_transient == 0)
    unbuilt(
        "The static solve of the analysis variants (static runs with AC 3 or -2 to -6; the AC "
        "variants AC 3, -2, -3, -5 and -6 and the transient ones, TRANSIENT 3 and 5, run)");
  // TRANSIENT 5 numbers its unknowns as AC -5 does; TRANSIENT 3 has no AC
  // twin (AC -2 gives its conductor nodes a gauge variable).
  if (a.analysis_variant == 1 && a.analysis_transient != 0 && initial_step != -1 && data_type == 1)
    fail_invalid_argument(
        "TRANSIENT 3 cannot start from a stored AC solution (DATA_TYPE 1 in "
        "\"7_Initial_Conditions\"): no AC run numbers its unknowns as TRANSIENT 3 does. Start "
        "TRANSIENT 5 from a stored AC -5 solution, or TRANSIENT 3 from rest (INITIAL_STEP -1) or "
        "from a stored step of a TRANSIENT 3 run (DATA_TYPE 0).\n");
  // The first step continued takes the step before the stored one.
  if (a.analysis_variant != 0 && a.analysis_transient != 0 && initial_step == 0 &&
      (data_type == 0 || data_type == 3))
    fail_invalid_argument(
        "The transient analysis variants (TRANSIENT 3 and 5) continue from a stored step with "
        "the step before it, which step 0 does not have: set INITIAL_STEP to 1 or more in "
        "\"7_Initial_Conditions\", or -1 to start from rest.\n");
  // The permittivity terms' previous-step part is kept from one right-hand
  // side to the next, one per step. The Newton iteration over B-H curves
  // reuses the step's right-hand side and adds only the iron's curl terms;
  // conductivity curves change only R and T, once per step, with the block
  // factors of the node potential; a network's loop rows join the one
  // right-hand side of the step; the states of demagnetizable magnets
  // advance once per step, after its iteration, and touch only the iron's
  // terms. A step that builds its right-hand side again (the field-force
  // iteration of a moving system) takes the same previous-step part each
  // time. Moving coils are COIL sources, which the variants refuse (the
  // coil's own field in its region would be missing from E); a deforming
  // mesh leaves the permittivity terms of its old shape, the heat of a step
  // reads the rate of the potential, the correction moves the state after
  // the step and rolls steps back; the histories of hysteresis are not shown
  // beside it.
  const bool curves_only =
      a.analysis_non_linear == 0 ||
      (a.analysis_non_linear == 1 && jiles_atherton_used == 0 && play_model_used == 0);
  if (a.analysis_variant != 0 && a.analysis_transient != 0 &&
      (!curves_only || a.motion_present != 0 ||
       (a.analysis_temp_depend != 0 && run_heats_conductors() != 0) || tp_eec != nullptr))
    unbuilt(
        "The transient analysis variants (TRANSIENT 3 and 5) with NON_LINEAR other than 1, "
        "hysteresis (Jiles-Atherton or play-model materials), motion, Joule heating of "
        "conductivity curves (DENSITY and HEAT_CAPACITY) or the time-periodic correction "
        "(TP_EEC)");
  // The second solve of method 2 has no right-hand side of its own, so its
  // line search would compute nothing; the method is refused rather than
  // run as method 0 under another name.
  if ((a.non_linear_any || a.analysis_non_linear != 0) && nonlinear_iteration != nullptr &&
      nonlinear_iteration->method == 2)
    fail_invalid_argument(
        "NON_LINEAR_METHOD 2 is not available: use 0 (Newton-Raphson), 1 (secant) or 3 (fixed "
        "point).\n");
}

double* run_vector(int64_t count) {
  return count > 0 ? double_calloc(static_cast<size_t>(count), __FILE__, __LINE__) : nullptr;
}

}  // namespace

void transient_initial() {
  refuse_unbuilt_requests();
  for (_CLOCK*& clock : iteration_clocks) clock = create_clock();

  open_file(system_matrices_file, "r");
  int32_t nnz = 0;
  read_system_matrix_counts(system_matrices_file, no_unknowns, &nnz);
  no_total_unknowns = no_unknowns;
  // The interface unknowns of the sliding faces follow the regular ones; the
  // system is created with room for their rows.
  if (analysis_type.motion_sliding) {
    no_total_unknowns += add_sliding_unknowns(no_unknowns);
    // The potentials block at the head of "solutions" records the count.
    no_unknowns_with_sliding = no_total_unknowns;
  }

  driver_matrix_operations.prepare_load_vectors(no_unknowns);
  if (analysis_type.analysis_static != 0 && circuit_present != 0) setup_static_circuit();
  if (analysis_type.motion_deform != 0) start_mesh_deformation();
  system_equation = create_system_equation(no_unknowns, nnz);

  // Only the nonlinear assembly works on per-thread slices; the linear
  // kernels keep their own.
  if (parallel_threads >= 2 && analysis_type.non_linear_any) {
    driver_matrix_operations.alloc_thread_partial_arrays(
        parallel_threads, system_equation->n, system_equation->capacity,
        analysis_type.analysis_non_linear == 1 && parallel_priority_memory == 0 ? 1 : 0,
        matrix_asymmetric);
    partial_arrays_held = true;
  }
  // One value at least: the load routines take the buffer even for a system
  // without unknowns.
  load_buffer = run_vector(no_total_unknowns > 0 ? no_total_unknowns : 1);
  if (analysis_type.non_linear_any || analysis_type.motion_position_iteration)
    allocate_non_linear_work(no_total_unknowns);
  if (given_potentials == nullptr) given_potentials = run_vector(no_given_potentials);
  // The Joule heat of each step reads the step's rate (x - x_prev) / dt.
  // So does the field of the eddy currents on a coil driven by the field force.
  if ((run_heats_conductors() != 0 || analysis_type.dynamic_motion_on != 0) &&
      second_solution == nullptr)
    second_solution = run_vector(no_total_unknowns > 0 ? no_total_unknowns : 1);
  // With PHI_OPTION the node potentials are the potential of the step, not
  // its time integral: R takes no part of them, and the masked product of
  // the permittivity terms keeps the previous step's edge part.
  system_equation->mask = nullptr;
  if (phi_option != 0 && analysis_type.analysis_steady_current == 0)
    system_equation->mask = non_phi_unknown_mask(no_total_unknowns, no_nodes, nodes);
  // The masked R2 product of the previous step: zero before the first step
  // of a run that starts from rest.
  if (analysis_type.analysis_variant != 0) {
    system_equation->extra = run_vector(no_total_unknowns > 0 ? no_total_unknowns : 1);
    system_equation->extra_next = run_vector(no_total_unknowns > 0 ? no_total_unknowns : 1);
  }
}

void transient_finish() {
  close_periodic_start_files();
  free_real_time_output(&real_time_output);
  free_system_equation(&system_equation);
  close_file(system_t_matrix_file);
  close_file(system_r_matrix_file);
  free_and_null(&load_buffer);
  free_and_null(&step_vector);
  previous_solution = nullptr;
  step_solution = nullptr;
  solution = nullptr;
  if (analysis_type.non_linear_any || analysis_type.motion_position_iteration)
    free_non_linear_work();
  free_jiles_atherton_state();
  free_play_model_state();
  free_magnet_states();
  free_and_null(&second_solution);
  free_and_null(&given_potentials);
  free_previous_step_solution();
  finish_temperature_run();
  if (iteration_clocks[0] != nullptr) {
    std::fprintf(check_file->stream,
                 "********** ICCG:%d: %15.5e, PRE_COND:%d: %15.5e, MATRIX :%d:%15.5e, ELEM_MATRIX "
                 ":%d:%15.5e, LINE_SERACH:%d: %15.5e\n",
                 iteration_clocks[0]->stops, clock_elapsed(iteration_clocks[0]),
                 iteration_clocks[1]->stops, clock_elapsed(iteration_clocks[1]),
                 iteration_clocks[2]->stops, clock_elapsed(iteration_clocks[2]),
                 iteration_clocks[3]->stops, clock_elapsed(iteration_clocks[3]),
                 iteration_clocks[4]->stops, clock_elapsed(iteration_clocks[4]));
    std::fflush(check_file->stream);
  }
  for (_CLOCK*& clock : iteration_clocks) free_and_null(&clock);
  if (partial_arrays_held) driver_matrix_operations.free_thread_partial_arrays();
  partial_arrays_held = false;
}
