// The job run sequence and the exit protocol.
#include "controller/run_phases.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "analysis/conductor_charges.h"
#include "analysis/regular_mesh_region.h"
#include "analysis/scalar_analysis.h"
#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "controller/gui_bridge.h"
#include "controller/phase_drivers.h"
#include "controller/run_settings.h"
#include "fem/element_library.h"
#include "io/console_progress.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/job_folder_lock.h"
#include "io/post_settings.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "io/work_file_seal.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_pools.h"
#include "post/convergence_history.h"
#include "post/dravk_writer.h"
#include "post/gap_flux_density.h"
#include "post/gid_writer.h"
#include "post/gmsh_writer.h"
#include "post/abaqus_writer.h"
#include "post/femap_writer.h"
#include "post/hyperview_writer.h"
#include "post/json_post_writer.h"
#include "post/h5_writer.h"
#include "post/parallel_rows.h"
#include "post/prostar_writer.h"
#include "post/velmo_writer.h"
#include "post/mesh_info_json.h"
#include "post/motion_json.h"
#include "option/dynamic_motion/motion_steps.h"
#include "option/deformation/deform_set.h"
#include "post/output_json.h"
#include "potential/compact_storage.h"
#include "potential/potentials_file.h"
#include "property/mat_property.h"
#include "property/material_input.h"
#include "solver/head_ordered_blocks.h"
#include "solver/unconverged_solve.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/network/network_model.h"
#include "option/dynamic_motion/motion_block.h"
#include "time_function/time_function.h"

int32_t exit_code_of_current_exception(std::string* message) {
  try {
    throw;
  } catch (const input_ended_error& e) {
    *message = std::string("Invalid argument error: ") + e.what();
    return JOB_EXIT_COIL_INPUT_SHORT;
  } catch (const std::invalid_argument& e) {
    *message = std::string("Invalid argument error: ") + e.what();
    return JOB_EXIT_INVALID_ARGUMENT;
  } catch (const std::logic_error& e) {
    *message = std::string("Logic error: ") + e.what();
    return JOB_EXIT_LOGIC_ERROR;
  } catch (const std::runtime_error& e) {
    *message = std::string("Runtime error: ") + e.what();
    return JOB_EXIT_RUNTIME_ERROR;
  } catch (const std::exception& e) {
    *message = std::string("An unexpected error occurred: ") + e.what();
    return JOB_EXIT_OTHER_EXCEPTION;
  } catch (...) {
    *message = "An unexpected error occurred: unknown exception";
    return JOB_EXIT_OTHER_EXCEPTION;
  }
}

void monitor_title(const char* text) { gui_show_status(text); }

void job_start_init() { bit_word_width = 32; }

void free_job_data() {
  free_scalar_analysis();
  free_conductor_charge_records();
  free_material_tables();
  reset_material_input();
  free_control_input();
  free_time_functions(&time_functions.time_function_count);
  free_circuit();
  free_network();
  clear_coil_places();
  free_field_sources();
  free_motions();
  free_regular_mesh();
  free_deform_sets();
  free_element_library();
  free_solver_settings();
  free_shared_block_heads();
  free_unknown_list_pools();
  free_compact_link_storage();
  reset_unknown_counts();
  reset_compact_mode();
  free_mesh_file_tables();
  free_meshed_models_if_any();
  free_mesh_pools();
  clear_convergence_history();
  clear_unconverged_solve();
  clear_result_json();
  free_mesh_info_json();
  free_motion_json();
  free_gap_b_json();
  free_dynamic_motion_history();
  free_h5_writer();
  free_gmsh_writer();
  free_json_post_writer();
  free_abaqus_writer();
  free_hyperview_writer();
  free_femap_writer();
  free_gid_writer();
  free_velmo_writer();
  free_prostar_writer();
  free_dravk_writer();
  free_parallel_rows_buffers();
  reset_work_file_lineage();
}

void close_job_listings() {
  if (output_file != nullptr) close_file(output_file);
  if (check_file != nullptr) close_file(check_file);
  if (error_stream != nullptr && error_stream != stderr) {
    std::fclose(error_stream);
    error_stream = nullptr;
  }
}

static void end_job_records(int32_t code) {
  if (code == 0) return;
  input_card_file = delete_file(input_card_file);
  check_file = delete_file(check_file);
}

void job_exit(int32_t code) {
  end_job_records(code);
  if (batch_mode == 0) {
    gui_end_job(code);
    return;
  }
  std::fflush(nullptr);
  std::exit(code);
}

void job_exit_with_message(int32_t code, const char* message) {
  end_job_records(code);
  if (batch_mode == 0) {
    gui_end_job_with_message(code, message);
    return;
  }
  std::fflush(nullptr);
  std::exit(code);
}

// Start of the phase now running, for its wall time: with many threads the
// CPU times say little about how long a phase took.
static std::chrono::steady_clock::time_point phase_start;

// The wall time since the previous banner and the process's peak memory so
// far, in "check".
static void phase_wall_line(FILE* check) {
  const auto now = std::chrono::steady_clock::now();
  const double wall = std::chrono::duration<double>(now - phase_start).count();
  phase_start = now;
  std::fprintf(check, "          wall   %10.2f  peak memory %10.1f MB\n", wall, peak_memory_mb());
}

// The console's end line of the phase (title), the lap pair into
// phase_times[phase], then the completed banner and the times lines in
// "check", flushed so the listing shows a running job's progress.
static void phase_banner(PHASE_INDEX phase, const char* completed, const char* title) {
  progress_phase_ended(title);
  _PHASE_TIME& pair = phase_times[phase];
  lap_time(&pair.utime, &pair.stime);
  FILE* check = check_file->stream;
  std::fprintf(check, "*******  %s is completed ********\n", completed);
  std::fprintf(check, "          utime  %10.1f  stime  %10.1f\n", pair.utime, pair.stime);
  phase_wall_line(check);
  std::fflush(check);
}

// The window's status text and the console's start line of a phase.
static void start_phase(const char* title) {
  monitor_title(title);
  progress_phase_started(title);
}

int run_phases(int argc, char** argv) {
  // Before the first large table: the scratch of each phase goes back to
  // the system when the phase frees it, not into the peak of the next.
  map_large_blocks_on_their_own();
  scan_job_options(argc, argv);
  refuse_input_clashing_with_job_files();
  // Before "stderr", "check" and "output" are opened: a job refused here
  // truncates none of the files of the job that holds the folder.
  lock_job_folder();
  if (open_error_stream_hook != nullptr) open_error_stream_hook();

  for (_PHASE_TIME& pair : phase_times) pair = {0.0, 0.0};
  // A job that ended by a failure never reached free_job_data.
  free_job_data();
  reset_lap_time();
  phase_start = std::chrono::steady_clock::now();
  open_start_files();
  _PHASE_TIME scratch;
  lap_time(&scratch.utime, &scratch.stime);
  monitor_title("Velquorant has started.");

  job_start_init();
  progress_phase_started("Control input");
  read_control_input_head();
  read_control_input();
  create_post_files(post_data_format);
  progress_phase_ended("Control input");
  progress_thread_count(parallel_threads);

  start_phase("Pre-processing");
  pre_processing();
  phase_banner(PHASE_PRE_PROCESSING, "Pre_processing", "Pre-processing");

  start_phase("Make system matrices");
  make_system_matrices();
  phase_banner(PHASE_MATRIX_MAKING, "Make_system_matrices", "Make system matrices");

  monitor_title("Solve equation");
  if (coupled_run_stops_after_matrices()) {
    // The outside circuit simulator drives the solve; this run ends here.
    close_job_listings();
    return 0;
  }
  progress_phase_started("Solve equation");
  solve_equation();
  phase_banner(PHASE_EQUATION_SOLVING, "Solve_equation", "Solve equation");

  start_phase("Post-processing");
  post_processing();
  phase_banner(PHASE_POST_PROCESSING, "Post_processing", "Post-processing");
  // A solve that did not converge left its best iterate, which the
  // post-processing has shown; the job still ends as a failure.
  end_job_if_a_solve_did_not_converge();

  monitor_title("End");
  finish_work_files();
  close_post_files();
  // "check" is closed by now: the closing of the result files goes to the
  // console.
  std::printf("*******  Result files are closed ********\n");
  phase_wall_line(stdout);
  free_job_data();
  return 0;
}

int run_job(int argc, char** argv) {
  batch_mode = 0;
  try {
    run_phases(argc, argv);
    unlock_job_folder();
    return 0;
  } catch (...) {
    std::string message;
    const int32_t code = exit_code_of_current_exception(&message);
    job_exit_with_message(code, message.c_str());
    // As the normal end does: every subsystem's tables are released.
    free_job_data();
    unlock_job_folder();
    return code;
  }
}
