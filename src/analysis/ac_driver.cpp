// The AC driver: one complex system at the run's angular frequency, solved
// once (or by the nonlinear AC iteration), written as the single record of
// "solutions".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "analysis/driver_services.h"
#include "analysis/nonlinear_iteration.h"
#include "analysis/transient_driver.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_interface.h"
#include "boundary/sliding_links.h"
#include "boundary/sliding_faces.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "io/time_axis.h"
#include "matrix/ac_system_matrix.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/conductivity_update.h"
#include "matrix/sliding_source_terms.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "matrix/sliding_assembly.h"
#include "matrix/sliding_matrix.h"
#include "matrix/solve_dispatcher.h"
#include "post/convergence_history.h"
#include "post/initial_solution.h"
#include "post/solutions_file.h"
#include "potential/compact_storage.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_check.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion_block.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/source_services.h"

void AC_calculation() {
  const _ANALYSIS_TYPE& a = analysis_type;
  QVX_CHECK(frequency != nullptr && cg_iteration != nullptr);
  // A rotor stands still at the position its motion gives at time 0; its
  // conductors see the slip frequency through their conductivity terms.
  // Moving coils stand where their motions put them at time 0 too.
  const bool sliding = a.motion_sliding != 0;
  const bool moving_coils = a.motion_coil != 0;
  if (a.motion_present && !sliding && !moving_coils)
    fail_logic_error(
        "Motion in the AC solve other than a sliding mesh (SLIDE_MOTION) and moving coils "
        "(COIL_MOTION, MESH_MOTION_for_COIL) is not available in this build.\n");
  // Sources and B-H curves at the sliding face are refused as in the
  // time-stepped runs: the interface rows carry neither.
  if (sliding) refuse_unsolved_sliding_meshes();
  if (quad_tri == 2)
    fail_logic_error(
        "Nonconformal faces (QUAD_TRI 2 of block \"4_Shape_Function_Order_Added_Features\") "
        "in an AC run are not available in this build: they are solved in static and "
        "transient runs.\n");
  const double w = frequency->angular_frequency;

  const bool reduced = cg_iteration->reduced_system != 0;
  // Read with the input already; kept here for a solve phase run alone.
  if (sliding && a.non_linear_any != 0 && a.analysis_non_linear != 1)
    fail_logic_error(
        "A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") in nonlinear AC runs other "
        "than NON_LINEAR 1 is not available in this build.\n");

  open_file(system_matrices_file, "r");
  int32_t nnz = 0;
  int32_t folded[2] = {0, 0};  // unknowns and non-zeros before the node unknowns
  if (reduced) {
    int32_t stored = 0;
    read_matrix_profile_counts(system_matrices_file, 1, &stored, &nnz, folded);
    if (stored != no_unknowns)
      fail_logic_error(std::string("file ") + system_matrices_file->name + " holds a system of " +
                       std::to_string(stored) + " unknowns, the model has " +
                       std::to_string(no_unknowns) +
                       "; rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n");
  } else {
    read_system_matrix_counts(system_matrices_file, no_unknowns, &nnz);
  }
  const int32_t full = no_unknowns;
  no_total_unknowns = no_unknowns;
  if (sliding) {
    // The room for the extension is counted at the one position solved.
    update_motions(0.0);
    no_total_unknowns += add_sliding_unknowns(no_unknowns);
    no_unknowns_with_sliding = no_total_unknowns;
  }
  // The solution keeps a slot for every unknown: post-processing reads the
  // node links too, and in the reduced system their potentials are folded
  // into the edge unknowns (a* = a + G phi), so they stay 0.
  const size_t pairs = 2 * static_cast<size_t>(no_total_unknowns);

  double* x0 = double_calloc(pairs > 0 ? pairs : 1, __FILE__, __LINE__);
  _SYSTEM_EQUATION* s = nullptr;
  try {
    double stored_time = 0.0;
    set_initial_solution(no_total_unknowns, &stored_time, x0);
    // The compact tables hold one meshed model: a sliding run keeps both, and a moving
    // coil under POTENTIAL 4 the whole mesh, whose element matrices its load is made from.
    if (!reduced && !sliding && !(moving_coils && potential_option_c != 0))
      read_compressed_potentials();
    // The stored unit loads cover the regular rows; the interface rows of a
    // sliding mesh take the magnets at the face once their links are set.
    driver_matrix_operations.prepare_load_vectors(no_unknowns);
    // The matrix phase made the coil vectors at rest.
    if (moving_coils) {
      update_motions(0.0);
      calculate_load_vector(no_unknowns);
    }
    s = create_system_equation(full, nnz);
    if (reduced) {
      // Only the edge rows (and supply rows) are solved: they are numbered
      // before the node rows, so their lower-triangle entries reach edge
      // columns only and form the system of a* by themselves.
      s->full_unknowns = full;
      s->n = folded[0];
      s->matrix->reduced_n = folded[0];
      s->matrix->reduced_nnz = folded[1];
      no_edge_unknowns = full;
    }
    // The interface rows lie behind the node rows, which the reduced solve
    // leaves out: beside a sliding mesh it solves every row, the folded
    // node rows held at 0 by identity rows (make_ac_system_matrix), so the
    // edge rows still give a* and the interface rows join them.
    const bool folded_nodes = reduced && sliding && folded[0] != full;
    if (reduced && sliding) s->n = no_total_unknowns;
    if (pairs > 0) std::memcpy(s->x, x0, sizeof(double) * pairs);
    // The start is in the solve's own array now; held on, the copy would
    // add a vector to the peak of the solve.
    free_and_null(&x0);
    // The temperatures and conductivities the solve applies, on the
    // elements of the solve's mesh view.
    if (a.analysis_temp_depend != 0) {
      init_element_temperatures(no_v_elements, v_elements, no_nodes, nodes);
      interpolate_temperatures_in_time(initial_time);
      write_temperature_check(0, initial_time);
    }
    driver_matrix_operations.circuit_load_vector_complex(w, no_total_unknowns, s->b);
    driver_matrix_operations.free_load_vectors();
    make_ac_system_matrix(system_matrices_file, w, s->matrix);
    close_file(system_matrices_file);
    if (reduced) gradient_matrix(full - folded[0], s);
    if (reduced) {
      // The folded node potentials are 0, and so are their rows' sources.
      const size_t first = 2 * static_cast<size_t>(folded[0]), last = 2 * static_cast<size_t>(full);
      std::fill(s->x + first, s->x + last, 0.0);
      if (folded_nodes) std::fill(s->b + first, s->b + last, 0.0);
    }
    if (reduced && sliding) s->matrix->reduced_n = no_total_unknowns;
    if (sliding) {
      // The interface rows of the rotor's position: the curl-curl terms of
      // every sliding element and the eddy currents of its conductors.
      setup_sliding_faces(no_unknowns, &sliding_faces, false, false, false);
      build_sliding_profile(s->matrix);
      assemble_sliding_h(s->matrix);
      assemble_sliding_c_complex(s->matrix, w);
      set_sliding_disconnected_variables(s->matrix);
      add_sliding_magnet_terms_complex(s->b, no_unknowns);
      if (reduced)
        s->matrix->reduced_nnz =
            (folded_nodes ? s->matrix->nnz : folded[1]) + s->matrix->sliding_view->nnz;
      // The conductors stay off the face, so no interface row reaches a
      // node potential; one that did would lose its coupling to the held row.
      if (folded_nodes)
        if (const int32_t row = first_interface_row_on_folded_nodes(s->matrix, folded[0]))
          fail_logic_error("Interface row " + std::to_string(row) +
                           " of the sliding face couples to a node potential, which the reduced "
                           "system (SOLVER 10 or 11 of block \"5_Convergence_Conditions\") "
                           "folds into the edge unknowns. Set SOLVER 0 or 1.\n");
    }

    json_start_convergence_history(a.analysis_non_linear != 0);
    _CONVERGENCE_LISTS lists;
    if (a.non_linear_any) {
      // The iteration returns its own array; it becomes the solution.
      double* iterate = loop_of_non_linear_AC_iteration(w, s->b, s->x, s);
      if (iterate != s->x && reduced) {
        // The iterate covers the solved edge rows only; the record needs
        // every unknown, the folded ones at 0.
        std::memcpy(s->x, iterate, sizeof(double) * 2 * static_cast<size_t>(s->n));
        free_and_null(&iterate);
      } else if (iterate != s->x) {
        free_and_null(&s->x);
        s->x = iterate;
      }
    } else {
      _SOLVE_RESULT result{0, 0.0, 0};
      solve_sparse_system(s->matrix, s->b, s->x, s, cg_iteration, &result);
      const bool finite = std::isfinite(result.residual);
      lists.converged.push_back(result.converged != 0);
      lists.iterations.push_back(result.iterations);
      lists.residuals.push_back(finite ? result.residual : 0.0);
      // The top level reports it ("Runtime error: ...") and ends with exit
      // code 3; nothing of the run is written.
      if (!finite) throw std::runtime_error("Residual has NaN");
      if (result.converged == 0)
        note_unconverged_solve("The linear AC solve", "residual", result.residual,
                               result.iterations, cg_iteration->iccg_conv,
                               linear_solve_advice(result.residual, cg_iteration->iccg_conv));
    }
    json_add_convergence_step(1, 0.0);
    json_add_convergence_record(&lists);
    write_convergence_history_json();

    // The coils stand where the solve put them.
    if (moving_coils && calc_ind != 0) list_moving_coil_inductances();
    // A moving-coil run's records follow its source values, as the stepped runs' do.
    if (moving_coils) append_moving_coil_source_values();
    write_solution_record(0, 0.0, static_cast<int32_t>(pairs), s->x, solutions_file);
    if (sliding) write_sliding_links(&sliding_faces, solutions_file);
    close_file_replacing(solutions_file);
    free_system_equation(&s);
    if (a.non_linear_any) free_non_linear_ac_work();
    solution = nullptr;
  } catch (...) {
    free_and_null(&x0);
    free_system_equation(&s);
    free_non_linear_ac_work();
    solution = nullptr;
    throw;
  }
}
