// Initial state from "old_solutions", the start of "solutions", and the
// difference formulas over stored steps.
#include "post/initial_solution.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/regular_mesh_pot.h"
#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/time_axis.h"
#include "io/work_file_seal.h"
#include "matrix/make_r_t_matrices.h"
#include "matrix/matrix_services.h"
#include "mesh/meshed_model.h"
#include "option/time_periodic_correction.h"
#include "post/solution_services.h"
#include "post/solutions_file.h"
#include "potential/link_owner_services.h"
#include "potential/potentials_file.h"
#include "property/material_input.h"

double* previous_step_solution = nullptr;
int32_t previous_step_solution_count = 0;

void free_previous_step_solution() {
  free_and_null(&previous_step_solution);
  previous_step_solution_count = 0;
}

namespace {

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

// Moves the stored values (old numbering) into x through the link records
// of the unknown-link block; the file stands at its first record.
void transfer_stored_values(_BLOCKED_FILE* file, const double* old_values, int32_t stored_count,
                            int32_t kind, double* x) {
  const bool sliding = analysis_type.motion_sliding != 0;
  for (;;) {
    const int32_t tag = read_int(file);
    if (tag == END_OF_LINK_RECORDS) return;
    if (tag == EDGE_LINK_RECORD || tag == NODE_LINK_RECORD) {
      const bool edge = tag == EDGE_LINK_RECORD;
      const int32_t position = read_int(file);
      const int32_t limit = edge ? no_edges : no_nodes;
      if (position < 0 || position >= limit)
        fail_logic_error(std::string(edge ? "Edge number " : "Node number ") +
                         std::to_string(int64_t{position} + 1) +
                         " in file old_solutions is greater than " +
                         (edge ? "no_edges " : "no_nodes ") + std::to_string(limit));
      if (edge && sliding && edges[position].slide != 0) {
        skip_link_list_record(file);
        continue;
      }
      const _UNKNOWN_LIST* list = edge ? edges[position].unknowns : nodes[position].unknowns;
      if (transfer_link_values(file, kind, list, old_values, x) != 0)
        fail_logic_error(std::string(edge ? "Edge" : "Node") +
                         " data in old_solutions is conflict for " + (edge ? "Edge" : "Node") +
                         " No." + std::to_string(position + 1));
    } else if (tag == POWER_SUPPLY_LINK_RECORD) {
      const int32_t id = read_int(file);
      const _POWER_SUPPLY* supply = find_power_supply(id);
      if (transfer_supply_current_values(file, kind, supply != nullptr ? supply->coupling : nullptr,
                                         old_values, stored_count, x) != 0)
        fail_logic_error("The branch current of power supply " + std::to_string(id) +
                         " in old_solutions does not match the supply of this model: start "
                         "from a stored step of a run with the same CIRCUIT.");
    } else if (!read_owner_link_record(tag, file, true)) {
      fail_runtime_error("file old_solutions holds an unknown record tag " + std::to_string(tag) +
                         ".");
    }
  }
}

// Moves a stored vector of the earlier run (n_old values, width per
// unknown) into x in this run's numbering through the unknown-link block.
void move_into_this_numbering(_BLOCKED_FILE* file, const _POTENTIALS_HEADER& header,
                              const double* old_values, int32_t n_old, int32_t width, int32_t n,
                              double* x) {
  open_file(file, "r");
  read_potentials_header(file);
  transfer_stored_values(file, old_values, n_old, width, x);
  // The interface unknowns follow the others in both numberings; an AC
  // start takes them as (re, im) pairs.
  if (analysis_type.motion_sliding != 0 && no_unknowns < n) {
    for (int32_t k = 0; k < n - no_unknowns && header.unknowns + k < n_old; ++k)
      for (int32_t c = 0; c < width; ++c) {
        const size_t to = static_cast<size_t>(width) * size_t(no_unknowns + k);
        const size_t from = static_cast<size_t>(width) * size_t(header.unknowns + k);
        x[to + c] = old_values[from + c];
      }
  }
  close_file(file);
}

// A transient variant started from the AC variant's phasor (re, im pairs of
// the earlier run, n_old of them): x and the step before it, one step
// length earlier, in this run's numbering. A step's node potentials pair
// with the difference of A that ends at it, (A_n - A_(n-1)) / dt, the rate
// half a step before t_n: they take the phasor half a step earlier than A.
// Taken at the step's own phase, they left both halves of a split ring a
// lasting charge of one sign (-1.2e-15 C against the phasor's 4e-15 C); so
// taken, -2e-17 C.
void start_variant_from_phasor(_BLOCKED_FILE* file, const _POTENTIALS_HEADER& header,
                               const std::vector<double>& stored, int32_t n_old, int32_t n,
                               double* x) {
  std::vector<double> re_old(static_cast<size_t>(n_old > 0 ? n_old : 1), 0.0);
  std::vector<double> im_old(re_old.size(), 0.0);
  for (int32_t i = 0; i < n_old; ++i) {
    re_old[static_cast<size_t>(i)] = stored[2 * static_cast<size_t>(i)];
    im_old[static_cast<size_t>(i)] = stored[2 * static_cast<size_t>(i) + 1];
  }
  std::vector<double> re(static_cast<size_t>(n > 0 ? n : 1), 0.0), im(re.size(), 0.0);
  move_into_this_numbering(file, header, re_old.data(), n_old, 1, n, re.data());
  move_into_this_numbering(file, header, im_old.data(), n_old, 1, n, im.data());
  unsigned char* field = non_phi_unknown_mask(n, no_nodes, nodes);
  const double cycle = cycle_ac != 0.0 ? cycle_ac : 1.0;
  const double w = 2.0 * M_PI / cycle;
  const double dt = step_groups != nullptr ? step_groups[0].delta_time : 0.0;
  const auto at_phase = [&](double phase, double* out) {
    const double c = std::cos(phase), s = std::sin(phase);
    const double cv = std::cos(phase - 0.5 * w * dt), sv = std::sin(phase - 0.5 * w * dt);
    for (int32_t i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(i);
      out[i] = field[i] != 0 ? re[k] * c - im[k] * s : re[k] * cv - im[k] * sv;
    }
  };
  at_phase(initial_phase, x);
  free_previous_step_solution();
  previous_step_solution = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  previous_step_solution_count = n;
  at_phase(initial_phase - w * dt, previous_step_solution);
  std::free(field);
}

}  // namespace

int32_t set_initial_solution(int32_t n, double* time, double* x) {
  const bool ac = analysis_type.analysis_ac != 0;
  const bool transient = analysis_type.analysis_transient != 0;
  const int32_t width = ac ? 2 : 1;
  int32_t result = 0;
  if (!(data_type == 3 && analysis_type.analysis_static != 0 && play_model_used == 0)) {
    for (int64_t i = 0; i < static_cast<int64_t>(width) * n; ++i) x[i] = 0.0;
    if (data_type == 2 && multi != 0) {
      // The input refuses this start outside STEADY_CURRENT runs, whose
      // matrix phase took the unknowns of the layers.
      read_regular_mesh_pot(x, n, multi);
    } else if (initial_step != -1) {
      _BLOCKED_FILE* file = old_solutions_file;
      open_file(file, "r");
      const _POTENTIALS_HEADER header = read_potentials_header(file);
      result = header.unknowns;
      const int32_t n_old = header.unknowns_with_sliding;
      const int32_t extra = header.source_values;
      int32_t first = 0;
      skip_potential_block(file, &first);
      const bool complex_values = data_type == 1 || (data_type == 3 && ac);
      // The counts size allocations: a file that cannot hold one stored
      // vector of them is refused before anything is allocated.
      const int64_t stored64 = (complex_values ? 2 : 1) * static_cast<int64_t>(n_old);
      if (n_old < 0 || extra < 0 || 8 * stored64 > blocked_bytes_left(file))
        fail_runtime_error("file old_solutions is truncated: it cannot hold a solution of " +
                           std::to_string(n_old) + " unknowns.");
      // Its links name unknowns up to the header's count, and index the
      // stored vector.
      if (n_old < header.unknowns)
        fail_runtime_error("file old_solutions holds a solution of " + std::to_string(n_old) +
                           " unknowns, its links name " + std::to_string(header.unknowns) + ".");
      const int32_t stored = static_cast<int32_t>(stored64);
      // Room for the larger of the two counts, so that neither the stored
      // vector nor a copy of n values runs past it.
      const int64_t room = std::max<int64_t>(stored, static_cast<int64_t>(width) * n);
      std::vector<double> old_values(static_cast<size_t>(room > 0 ? room : 1), 0.0);
      int32_t step = -1;
      int32_t positioned = 0;
      // The permittivity terms of the first step take the difference of
      // the stored step and the step before it.
      if (transient && analysis_type.analysis_variant != 0 && (data_type == 0 || data_type == 3)) {
        free_previous_step_solution();
        previous_step_solution =
            double_calloc(static_cast<size_t>(n_old > 0 ? n_old : 1), __FILE__, __LINE__);
        previous_step_solution_count = n_old;
        read_initial_solution(initial_step - 1, &step, time, n_old, previous_step_solution, extra,
                              0);
        positioned = 1;
      }
      read_initial_solution(initial_step, &step, time, stored, old_values.data(), extra,
                            positioned);
      // The stored step is the field as solved; the earlier run went on
      // from it with the correction it added after that step.
      if (transient && !complex_values && work_file_lineage.foreign_corrected)
        add_old_tp_eec_correction(step, old_values.data(), n_old);
      close_file(file);
      bool moved = false;
      if (!ac && transient && data_type == 1 && analysis_type.analysis_variant != 0) {
        start_variant_from_phasor(file, header, old_values, n_old, n, x);
        moved = true;
      } else if (!ac && data_type == 1) {
        // The real value of the stored phasor at INITIAL_PHASE.
        const double c = std::cos(initial_phase), s = std::sin(initial_phase);
        for (int32_t i = 0; i < n_old; ++i)
          old_values[static_cast<size_t>(i)] = old_values[2 * static_cast<size_t>(i)] * c -
                                               old_values[2 * static_cast<size_t>(i) + 1] * s;
      }
      if (data_type == 3) {
        // Same unknowns as stored: a stored vector of another length does
        // not belong to this model.
        if (n_old != n)
          fail_logic_error("The stored solution of old_solutions has " + std::to_string(n_old) +
                           " unknowns, this model " + std::to_string(n) + ".");
        for (int64_t i = 0; i < static_cast<int64_t>(width) * n; ++i)
          x[i] = old_values[static_cast<size_t>(i)];
      } else if (!moved) {
        move_into_this_numbering(file, header, old_values.data(), n_old, width, n, x);
        // The step before is read in the earlier run's numbering too; the
        // time step takes it in this run's.
        if (previous_step_solution != nullptr) {
          double* moved = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
          move_into_this_numbering(file, header, previous_step_solution, n_old, 1, n, moved);
          free_previous_step_solution();
          previous_step_solution = moved;
          previous_step_solution_count = n;
        }
      }
    }
    if (transient) {
      if (circuit_or_network_present()) apply_circuit_initial_values(x);
      if (tp_eec != nullptr && tp_eec->correction_term != nullptr && n > 0) {
        const double* r = tp_eec->correction_term;
        const bool masked = analysis_type.motion_sliding != 0 && tp_eec->period_sign < 0 &&
                            tp_eec->unknown_mask != nullptr;
        for (int32_t i = 0; i < n; ++i) {
          const double s = masked ? (tp_eec->unknown_mask[i] != 0 ? 1.0 : -1.0)
                                  : (tp_eec->period_sign < 0 ? -1.0 : 1.0);
          x[i] += s * r[i];
        }
      }
    }
  }
  open_file_replacing(solutions_file);
  write_potentials_file(solutions_file);
  write_solution_header();
  return result;
}

void solution_value_and_derivative(int32_t scheme, int32_t n, const double* t, double* const* v,
                                   double* out, const char* keep) {
  if (scheme == 1 || scheme == 2) {
    const double dt = t[1] - t[0];
    for (int32_t k = 0; k < n; ++k)
      out[k] = keep != nullptr && keep[k] == 0 ? v[1][k] : (v[1][k] - v[0][k]) / dt;
  } else if (scheme == 3) {
    const double d0 = t[1] - t[0], d1 = t[2] - t[1];
    for (int32_t k = 0; k < n; ++k)
      out[k] = keep != nullptr && keep[k] == 0
                   ? (v[1][k] + v[2][k]) / 2.0
                   : ((v[2][k] - v[1][k]) / d1 + (v[1][k] - v[0][k]) / d0) / 2.0;
  }
}

_DIFFERENCE_WINDOW solution_difference_window(int32_t scheme, const double* t) {
  _DIFFERENCE_WINDOW w;
  if (scheme == 3) {
    const double d0 = t[1] - t[0], d1 = t[2] - t[1];
    w.count = 3;
    w.weights[0] = -0.5 / d0;
    w.weights[1] = 0.5 / d0 - 0.5 / d1;
    w.weights[2] = 0.5 / d1;
  } else {
    const double dt = t[1] - t[0];
    w.count = 2;
    w.weights[0] = -1.0 / dt;
    w.weights[1] = 1.0 / dt;
  }
  for (int32_t k = 0; k < w.count; ++k) w.times[k] = t[k];
  return w;
}

double solution_time_derivative(int32_t i, int32_t n, const double* t, double* const* v,
                                double* out) {
  const double dt = t[i] - t[i - 1];
  for (int32_t k = 0; k < n; ++k) out[k] = (v[i][k] - v[i - 1][k]) / dt;
  return dt;
}
