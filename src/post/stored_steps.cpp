// Forward reading of the stored steps of "solutions" through a window of
// consecutive steps.
#include "post/stored_steps.h"

#include <cstdint>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "boundary/sliding_links.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/time_axis.h"
#include "io/work_file_seal.h"
#include "option/time_periodic_correction.h"
#include "post/initial_solution.h"
#include "post/output_step.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"
#include "post/solution_services.h"
#include "post/sliding_mean_links.h"
#include "post/solved_input.h"
#include "source/magnet/demagnetization_file.h"

[[noreturn]] static void no_stored_step() {
  fail_runtime_error("file solutions holds no stored step; rerun the solve (SOLVE_EQUATION 1).\n");
}

_STORED_STEPS::~_STORED_STEPS() { close_stored_steps(this); }

int32_t run_stored_step_scheme() {
  if (analysis_type.analysis_transient == 0 || potential_option_c != 0) return STORED_LATEST;
  return time_diff == 1 || time_diff == 2 ? time_diff : STORED_CENTRAL;
}

// A mean of two steps of a turning rotor, whose faces link the two steps'
// interfaces differently.
static bool sliding_mean(int32_t scheme) {
  return scheme == STORED_MEAN && analysis_type.motion_sliding != 0 &&
         analysis_type.analysis_transient != 0;
}

// The copies of the interface slots a scheme's rate of a turning rotor
// takes: one per step beside the reported one.
static int32_t sliding_copies(int32_t scheme) {
  if (scheme == STORED_LATEST || analysis_type.motion_sliding == 0 ||
      analysis_type.analysis_transient == 0)
    return 0;
  return (no_unknowns_with_sliding - no_unknowns) * (scheme == STORED_CENTRAL ? 2 : 1);
}

void open_stored_steps(_STORED_STEPS* s, int32_t scheme) {
  open_file(solutions_file, "r");
  s->open = true;
  // A sliding run's lists and unknown count are those the solve wrote at the
  // head of the file (its interface unknowns are numbered there).
  if (analysis_type.motion_sliding != 0)
    read_potentials_file(solutions_file);
  else
    check_solution_unknowns(solutions_file);
  s->unknowns = no_unknowns_with_sliding;
  // The differences of sliding-mesh steps keep the other steps' interface
  // values in copies after the run's slots (post/sliding_mean_links.h).
  const int32_t copies = sliding_copies(scheme);
  const _SOLUTION_HEADER header = read_solution_header(solutions_file);
  // The vectors are sized only once the file holds one step of them.
  const int64_t left = blocked_bytes_left(solutions_file);
  if (left == 0) no_stored_step();
  if (left < 12 + 8 * static_cast<int64_t>(s->unknowns))
    fail_runtime_error("file solutions is truncated in the record of step -1.");
  const size_t size = static_cast<size_t>(s->unknowns > 0 ? s->unknowns : 1);
  s->scheme = scheme;
  s->kept = scheme == STORED_CENTRAL ? 3 : 2;
  s->filled = 0;
  s->trailing = false;
  for (auto& slot : s->slots) slot.assign(size, 0.0);
  s->present.assign(size + static_cast<size_t>(copies), 0.0);
  s->rate.assign(size + static_cast<size_t>(copies), 0.0);
  s->present_valued = present_potential_mask(s->unknowns);
  s->ready = false;
  solution = s->present.data();
  second_solution = s->rate.data();
  // Stored steps of a corrected run read without their corrections, or the
  // other way round, would list a field with jumps at every cycle end.
  if (work_file_lineage.solutions_corrected != tp_eec_corrects_run())
    fail_logic_error(work_file_lineage.solutions_corrected
                         ? "file solutions holds the steps of a run with the time-periodic "
                           "correction (N_CORRECT), which this input does not have: restore it "
                           "or rerun the solve (SOLVE_EQUATION 1).\n"
                         : "file solutions holds the steps of a run without the time-periodic "
                           "correction, which this input has (N_CORRECT): rerun the solve "
                           "(SOLVE_EQUATION 1).\n");
  // After the refusal above, which says more than that the input changed.
  check_solved_input(header);
  if (tp_eec_corrects_run()) open_tp_eec_corrections(s->unknowns);
}

int32_t next_stored_step(_STORED_STEPS* s) {
  // The link reader moves the lists it finds to the older generations.
  restore_sliding_mean_links(&s->mean_links);
  const int32_t k = s->kept;
  // The window slides by exchanging vectors: the oldest buffer takes the
  // next read.
  if (s->filled == k) {
    for (int32_t i = 0; i + 1 < k; ++i) {
      std::swap(s->slots[i], s->slots[i + 1]);
      s->slot_step[i] = s->slot_step[i + 1];
      s->slot_time[i] = s->slot_time[i + 1];
    }
    --s->filled;
  }
  const int32_t at = s->filled;
  int32_t step = 0;
  double time = 0.0;
  if (s->trailing) return 0;
  if (read_stored_step_extra(no_source_values, nullptr) != 1 ||
      read_stored_step(&step, &time, s->unknowns, s->slots[at].data()) != 1) {
    // Results of no step at all would be taken for a model without field.
    if (at == 0) no_stored_step();
    if (s->scheme != STORED_CENTRAL || at < 2) return 0;
    // The last stored step has no step after it: it is reported with the
    // backward difference, so that an output step at the end of the run
    // is not lost.
    s->trailing = true;
    s->ready = true;
    if (analysis_type.motion_sliding != 0) take_newest_sliding_links(&sliding_faces);
    s->step = s->slot_step[at - 1];
    s->time = s->slot_time[at - 1];
    s->dt = s->slot_time[at - 1] - s->slot_time[at - 2];
    return 1;
  }
  const int32_t step_before = at > 0 ? s->slot_step[at - 1] : -1;
  if (step < 0 || (at > 0 && step <= step_before))
    fail_runtime_error("file solutions holds step " + std::to_string(step) + " after step " +
                       std::to_string(step_before) + "; rerun the solve (SOLVE_EQUATION 1).\n");
  // The steps held were solved before the corrections that the solve
  // added after them; the window continues the corrected field.
  add_tp_eec_corrections(at > 0 ? step_before : INT32_MIN, step, s->slots, at);
  s->slot_step[at] = step;
  s->slot_time[at] = time;
  s->filled = at + 1;
  // The links read keep those of the step before the last for the central
  // difference; the other schemes report the step read last, with its own
  // links, where the rotor stood when it was solved.
  if (analysis_type.motion_sliding != 0 && analysis_type.analysis_transient != 0 &&
      s->scheme != STORED_CENTRAL)
    take_newest_sliding_links(&sliding_faces);
  const double* t = s->slot_time;
  switch (s->scheme) {
    case STORED_LATEST:
      s->ready = true;
      s->step = step;
      s->time = time;
      s->dt = at > 0 ? time - t[at - 1] : 0.0;
      break;
    case STORED_MEAN:
      s->ready = s->filled == 2;
      s->step = step;
      s->time = s->ready ? 0.5 * (t[0] + t[1]) : time;
      s->dt = 0.0;
      break;
    case STORED_CENTRAL:
      s->ready = s->filled == 3;
      s->step = s->ready ? s->slot_step[1] : step;
      s->time = s->ready ? t[1] : time;
      s->dt = s->ready ? t[2] - t[1] : 0.0;
      break;
    default:  // STORED_BACKWARD
      s->ready = s->filled == 2;
      s->step = step;
      s->time = time;
      s->dt = s->ready ? t[1] - t[0] : 0.0;
      break;
  }
  return 1;
}

namespace {

// The step the window lacks between two stored steps, or -1.
int32_t missing_step_of(const _STORED_STEPS& s) {
  for (int32_t i = 1; i < s.filled; ++i)
    if (s.slot_step[i] != s.slot_step[i - 1] + 1) return s.slot_step[i - 1] + 1;
  return -1;
}

}  // namespace

namespace {

// The interface slots of the step before (x0) and, for the central scheme,
// the step after (x2) follow the run's slots; the face lists take each
// step's values through its own links, so that the face value is L1 x1 and
// its rate that of L0 x0, L1 x1 (and L2 x2) at their times.
bool potential_slot(const _STORED_STEPS& s, size_t k) {
  return !s.present_valued.empty() && s.present_valued[k] == 0;
}

void put_backward_on_step_links(_STORED_STEPS* s, double d) {
  const size_t n = static_cast<size_t>(s->unknowns), regular = static_cast<size_t>(no_unknowns);
  const std::vector<double>&x0 = s->slots[0], &x1 = s->slots[1];
  for (size_t k = regular; k < n; ++k) {
    const size_t before = k + n - regular;
    s->present[k] = x1[k];
    s->present[before] = 0.0;
    const bool value = potential_slot(*s, k);
    s->rate[k] = value ? x1[k] : x1[k] / d;
    s->rate[before] = value ? 0.0 : -x0[k] / d;
  }
  set_sliding_step_links(&sliding_faces, no_unknowns, s->unknowns, false, &s->mean_links);
}

void put_central_on_step_links(_STORED_STEPS* s, double d0, double d1) {
  const size_t n = static_cast<size_t>(s->unknowns), regular = static_cast<size_t>(no_unknowns);
  const std::vector<double>&x0 = s->slots[0], &x1 = s->slots[1], &x2 = s->slots[2];
  for (size_t k = regular; k < n; ++k) {
    const size_t before = k + n - regular, after = before + n - regular;
    s->present[k] = x1[k];
    s->present[before] = s->present[after] = 0.0;
    const bool value = potential_slot(*s, k);
    s->rate[k] = value ? 0.5 * x1[k] : 0.5 * x1[k] * (1.0 / d0 - 1.0 / d1);
    s->rate[before] = value ? 0.0 : -0.5 * x0[k] / d0;
    s->rate[after] = 0.5 * (value ? x2[k] : x2[k] / d1);
  }
  set_sliding_step_links(&sliding_faces, no_unknowns, s->unknowns, true, &s->mean_links);
}

}  // namespace

void build_stored_state(_STORED_STEPS* s) {
  QVX_CHECK(s->ready);
  // The laws of demagnetizable magnets evaluate a stored field with the
  // states stored beside it; a mean of two steps has no such states.
  if (nonlinear_magnet_mode == 2) {
    if (s->scheme == STORED_MEAN)
      fail_logic_error(
          "The mean of two stored steps (TIME_DIFF 2) has no magnet "
          "states for demagnetizable magnets (TYPE 1): choose TIME_DIFF 1 or 3.\n");
    load_stored_magnet_states(s->step);
  }
  const size_t n = static_cast<size_t>(s->unknowns);
  const int32_t last = s->filled - 1;
  const double* t = s->slot_time;
  // The node potentials of PHI_OPTION are the potential itself, taken in
  // the rate's place: the solve pairs V of a step with the difference of A
  // that ends at it, so each scheme takes V of the steps its differences end
  // at (E = -dA/dt - grad V then keeps the balance the solve holds, without
  // which the charges of conductors would take a spurious part).
  const uint8_t* potential = s->present_valued.empty() ? nullptr : s->present_valued.data();
  auto is_potential = [potential](size_t k) { return potential != nullptr && potential[k] == 0; };
  s->window = _DIFFERENCE_WINDOW{};
  if (s->scheme == STORED_LATEST) {
    const std::vector<double>& x = s->slots[last];
    const std::vector<double>& before = s->slots[last > 0 ? last - 1 : 0];
    // The load steps of a static run are states of their own, not instants
    // of one history: their field has no rate, and its conductors carry no
    // eddy current, however the sources or the motions changed between them.
    const bool rated = analysis_type.analysis_static == 0;
    for (size_t k = 0; k < n; ++k) {
      s->present[k] = x[k];
      s->rate[k] = !rated                     ? 0.0
                   : is_potential(k)          ? x[k]
                   : last > 0 && s->dt != 0.0 ? (x[k] - before[k]) / s->dt
                                              : 0.0;
    }
    return;
  }
  const int32_t missing = missing_step_of(*s);
  if (missing >= 0)
    fail_logic_error("file solutions lacks step " + std::to_string(missing) +
                     ", which the time derivative of step " + std::to_string(s->step) +
                     " needs (TIME_DIFF " + std::to_string(s->scheme) +
                     "): rerun the solve (SOLVE_EQUATION 1) with this 9_Output_Step, or with "
                     "RESTART_FILE_OPTION 0.\n");
  // The trailing step of the central scheme is slot 1, after the window
  // slid for a read that found the end of the file.
  const std::vector<double>&x0 = s->slots[0], &x1 = s->slots[1];
  if (s->scheme == STORED_CENTRAL && !s->trailing) {
    // dA/dt = ((x2 - x1) / (t2 - t1) + (x1 - x0) / (t1 - t0)) / 2 at t1.
    const std::vector<double>& x2 = s->slots[2];
    const double d0 = t[1] - t[0], d1 = t[2] - t[1];
    for (size_t k = 0; k < n; ++k) {
      s->present[k] = x1[k];
      s->rate[k] = is_potential(k) ? 0.5 * (x1[k] + x2[k])
                                   : 0.5 * ((x2[k] - x1[k]) / d1 + (x1[k] - x0[k]) / d0);
    }
    s->window = solution_difference_window(3, t);
    if (sliding_copies(s->scheme) > 0) put_central_on_step_links(s, d0, d1);
    return;
  }
  // dA/dt = (x1 - x0) / (t1 - t0), at t1 or at the mid time of the mean.
  const double d = t[1] - t[0];
  const bool mean = s->scheme == STORED_MEAN;
  s->window = solution_difference_window(1, t);
  for (size_t k = 0; k < n; ++k) {
    s->present[k] = mean ? 0.5 * (x0[k] + x1[k]) : x1[k];
    s->rate[k] = is_potential(k) ? x1[k] : (x1[k] - x0[k]) / d;
  }
  if (!mean && sliding_copies(s->scheme) > 0) put_backward_on_step_links(s, d);
  if (!mean || !sliding_mean(s->scheme)) return;
  // The face lists take each interface slot at half weight from both
  // steps: x1 on the slots, x0 on the copy, so that a face value is
  // (L0 x0 + L1 x1) / 2 and its rate (L1 x1 - L0 x0) / d.
  const size_t regular = static_cast<size_t>(no_unknowns);
  for (size_t k = regular; k < n; ++k) {
    const size_t copy = k + n - regular;
    s->present[k] = x1[k];
    s->present[copy] = x0[k];
    s->rate[k] = 2.0 * x1[k] / d;
    s->rate[copy] = -2.0 * x0[k] / d;
  }
  set_sliding_mean_links(&sliding_faces, no_unknowns, s->unknowns, &s->mean_links);
}

const _DIFFERENCE_WINDOW* stored_rate_window(const _STORED_STEPS& s) {
  return s.window.count > 0 ? &s.window : nullptr;
}

void close_stored_steps(_STORED_STEPS* s) {
  restore_sliding_mean_links(&s->mean_links);
  if (s->open) close_file(solutions_file);
  finish_stored_magnet_states();
  close_tp_eec_corrections();
  s->open = false;
  solution = nullptr;
  second_solution = nullptr;
}
