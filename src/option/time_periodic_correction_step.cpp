// The correction step: the run state and the dispatch to the full
// correction, and the simplified variant: at the start of a cycle c = -x/2,
// at its end c -= x/2 and x += c, so that x becomes half the difference of
// the solutions one cycle apart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "io/work_file_seal.h"
#include "property/jiles_atherton_state.h"
#include "property/play_model_state.h"
#include "source/magnet/magnet_states.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/time_periodic_correction.h"
#include "solver/solver_services.h"
#include "solver/system_equation.h"
#include "source/network/network_equations.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

[[noreturn]] void unbuilt(const std::string& what) {
  fail_logic_error(what + " is not available in this build.\n");
}

// MAX_NO_CORRECTION > 0 allows that many corrections; 0 corrects until the
// norm test has switched the correction off.
bool correcting(const _TP_EEC* tp) {
  const int32_t m = tp->max_corrections, d = tp->corrections_done;
  if (m > 0 && d > m) return false;
  if (m > 0 && d < m) return true;
  return tp->converged == 0;
}

// A correction whose size grows more than 2.5-fold from one cycle to the
// next (while small) no longer removes a decaying run-in: it is not applied
// and the correction stays off for the rest of the run.
bool passes_norm_test(_TP_EEC* tp, double* c, int32_t n) {
  double norm2 = 0.0;
  for (int32_t u = 0; u < n; ++u) norm2 += c[u] * c[u];
  const bool grows = tp->max_corrections == 0 && tp->last_norm > 0.0 && norm2 < 1.0 &&
                     tp->last_norm < 0.4 * norm2;
  tp->last_norm = norm2;
  std::fprintf(check_file->stream, "   Simplified TP-EEC norm2 = %e\n", norm2);
  if (grows) {
    std::fputs("   Converge Simplified TP-EEC. no need to correct anymore\n", check_file->stream);
    tp->converged = 1;
    for (int32_t u = 0; u < n; ++u) c[u] = 0.0;
  }
  std::fflush(check_file->stream);
  return !grows;
}

// The potential correction pairs the edge potentials of the sectors of a
// moving mesh, which only a sliding-motion run has, and its phase matrix
// holds only for phases that the steady state maps onto each other.
void refuse_unfit_potential_correction(const _TP_EEC* tp) {
  const std::string option = "TP_EEC_OPTION " + std::to_string(tp->option);
  if (analysis_type.motion_sliding == 0)
    fail_invalid_argument(
        "The potential correction (SOURCE_CORRECTION -1 or 0) of the polyphase and dq "
        "time-periodic corrections (" +
        option +
        ") pairs the edge potentials of the sectors of a sliding mesh: it needs a SLIDE_MOTION "
        "(block \"19_Motion\"). Use SOURCE_CORRECTION 1 to correct the source currents.\n");
  if (tp->option <= -2 && tp->period_sign > 0)
    fail_invalid_argument(
        "The polyphase potential correction (" + option +
        ") maps each phase onto the next, and the last onto minus the first, over a cycle of 1/(2 "
        "x phases) of a period: give N_CORRECT as minus the steps of that cycle (N_CORRECT = " +
        std::to_string(tp->period_steps) + ").\n");
  // The interleaved sectors 0, 2, 1 of a pole pitch, the middle one
  // reversed, stand 0, 120 and 240 degrees apart: a balanced three-phase
  // set, not phases 60 degrees apart as the polyphase matrix takes.
  if (tp->option_settings->source_correction < 0 && tp->option != 3)
    fail_invalid_argument(
        "SOURCE_CORRECTION -1 takes the sectors of a pole pitch in the order 0 2 1, the middle "
        "one reversed, as a balanced three-phase set (0, 120 and 240 degrees), which only the dq "
        "correction of three phases (TP_EEC_OPTION 3) corrects; with " +
        option + " give SOURCE_CORRECTION 0 (sectors in order, each lagging the one before by "
        "180 / phases degrees).\n");
}

// The simplified correction takes every unknown to reverse its sign over
// the cycle. A moving mesh's unknowns hold its field in its own frame,
// which reverses with the stator's only when the motion itself repeats
// over the cycle (a rotor at rest, or one moved back and forth with it):
// then the whole run reverses its sign. A rotor turning on sees its field
// at another frequency, and the correction of a half period would hold
// back its run-in (the bar rotor at half the field's speed: 1.2e-2 of the
// steady peak after 5 periods against 6.6e-3 uncorrected).
//
// The full correction takes the step matrices of one position for every
// step of the cycle, the interface rows included, and the reversal of
// every unknown: it holds for a rotor at rest. A turning rotor's interface
// rows change at every step, and its field in its own frame does not
// reverse with the stator's over half a period of the supply (the bar
// rotor at half the field's speed, corrected with the rows of each cycle
// end: 0.24 of the steady peak after 3 periods, 5.0e-2 uncorrected).
void refuse_moving_mesh_correction(const _TP_EEC* tp) {
  if (analysis_type.motion_sliding == 0) return;
  const bool full = tp->option == 0;
  const std::string option = full ? "TP_EEC_OPTION 0" : "TP_EEC_OPTION 1";
  const char* other =
      " Use the potential correction (TP_EEC_OPTION 3, SOURCE_CORRECTION 0, FUNDAMENTAL_FREQUENCY "
      "the frequency the rotor sees), the source correction of a CIRCUIT's supply currents "
      "(SOURCE_CORRECTION 1) or no correction.\n";
  if (analysis_type.dynamic_motion_on != 0)
    fail_invalid_argument(option + " in a sliding-mesh run needs " +
                          (full ? "the rotor at rest" : "a motion that repeats over each correction cycle") +
                          "; a motion that follows the field's force (DYNAMIC) does not give it." +
                          other);
  const double dt = step_groups[0].delta_time;
  const int32_t n = tp->period_steps;
  for (int32_t m = 0; m < sliding_motion_count; ++m) {
    const _MOTION* motion = sliding_motions[m];
    const _TIME_FUNCTION* parts[4] = {motion->x_function, motion->y_function, motion->z_function,
                                      motion->phi_function};
    const char* names[4] = {"x", "y", "z", "angle"};
    for (int32_t c = 0; c < 4; ++c) {
      if (parts[c] == nullptr) continue;
      const double start = time_function_value(initial_time, parts[c], 0);
      for (int32_t k = 0; k + (full ? 0 : n) <= total_steps; ++k) {
        const double t = initial_time + k * dt;
        const double a = full ? start : time_function_value(t, parts[c], 0);
        const double later = full ? t : t + n * dt;
        const double b = time_function_value(later, parts[c], 0);
        if (std::abs(b - a) <= 1e-9 * std::max(1.0, std::abs(a))) continue;
        const std::string where = "the " + std::string(names[c]) + " of SLIDE_MOTION " +
                                  std::to_string(motion->motion_id) + " is " + std::to_string(a) +
                                  " at time " + std::to_string(full ? initial_time : t) + " and " +
                                  std::to_string(b);
        if (full)
          fail_invalid_argument(
              "TP_EEC_OPTION 0 in a sliding-mesh run takes the step matrices of one position of "
              "the rotor, its interface rows included, for every step of the cycle and every "
              "unknown to reverse its sign over |N_CORRECT| steps, which holds for a rotor at "
              "rest: " + where + " at time " + std::to_string(later) + "." + other);
        fail_invalid_argument(
            "TP_EEC_OPTION 1 in a sliding-mesh run takes every unknown to reverse its sign over "
            "|N_CORRECT| steps, which the moving mesh's own field does only when its motion "
            "repeats over that cycle (a rotor at rest): " + where + " " + std::to_string(n) +
            " steps later." + other);
      }
    }
  }
}

}  // namespace

void refuse_unbuilt_tp_eec() {
  const _TP_EEC* tp = tp_eec;
  if (tp == nullptr) return;
  const _ANALYSIS_TYPE& a = analysis_type;
  if (tp->option == 0) {
    // The correction matrix takes the Newton Jacobian of every step of a
    // cycle; the solution side of a step has no nonlinear terms only with
    // THETA 1.
    if ((a.non_linear_any != 0 || a.analysis_non_linear != 0) &&
        (a.analysis_non_linear != 1 || theta != 1.0))
      unbuilt(
          "The full time-periodic correction of nonlinear runs other than NON_LINEAR 1 with THETA "
          "1 (TP_EEC_OPTION 0: the nonlinear terms of the step's solution side; use "
          "TP_EEC_OPTION 1 with N_CORRECT < 0)");
    // Over a whole period the conductivity terms cancel: N H c = R x(N) -
    // R x(0) leaves the gradient fields of the conductors without an
    // equation, and the solvers do not converge on it.
    if (tp->period_sign > 0)
      fail_invalid_argument(
          "TP_EEC_OPTION 0 corrects over half a period in this build: give N_CORRECT as minus "
          "the steps of half a period (N_CORRECT = " +
          std::to_string(tp->period_steps) +
          " asks for a correction over a whole period, whose system has no solution for the "
          "gradient fields of the conductors).\n");
    if (tp->max_corrections != 0)
      fail_invalid_argument(
          "MAX_NO_CORRECTION limits the simplified correction (TP_EEC_OPTION 1) only; the full "
          "correction (TP_EEC_OPTION 0) corrects at every cycle end: set MAX_NO_CORRECTION 0.\n");
  } else if (tp->option != 1) {
    const _TP_EEC_OPTION_SETTINGS* s = tp->option_settings;
    QVX_CHECK(s != nullptr);
    if (s->source_correction <= 0) refuse_unfit_potential_correction(tp);
  }
  if (tp->back_steps != 0) {
    if (tp->back_steps >= tp->period_steps)
      fail_invalid_argument(
          "N_BACK sets the loop back from the end of a correction cycle to a step within it: give "
          "N_BACK less than |N_CORRECT| (N_BACK = " +
          std::to_string(tp->back_steps) + ", |N_CORRECT| = " + std::to_string(tp->period_steps) +
          ").\n");
    // The steps solved again would read a periodic start value of the
    // discarded steps and step the states that follow the field forward twice.
    if (tp_step != 0)
      unbuilt("The periodic start value (TP_STEP) together with the roll-back of N_BACK");
    if (network_present != 0)
      unbuilt("The roll-back of the time-periodic correction (N_BACK) in runs with a NETWORK");
    if (a.analysis_temp_depend != 0)
      unbuilt(
          "The roll-back of the time-periodic correction (N_BACK) in temperature-dependent runs");
    if (data_type == 3 && initial_step != -1)
      unbuilt(
          "The roll-back of the time-periodic correction (N_BACK) in a run that takes every step "
          "from old_solutions (DATA_TYPE 3)");
  }
  if (tp->option == 1 && tp->period_sign > 0)
    fail_invalid_argument(
        "TP_EEC_OPTION 1 corrects a solution that reverses its sign after |N_CORRECT| steps: "
        "give N_CORRECT as minus the steps of half a period (with N_CORRECT = " +
        std::to_string(tp->period_steps) +
        " a periodic solution would be corrected to zero), or use TP_EEC_OPTION 0.\n");
  if (tp->option == 0 || tp->option == 1) refuse_moving_mesh_correction(tp);
  // A cycle of N steps spans one (half a) period only when every step is as
  // long.
  for (int32_t g = 1; g < step_group_count; ++g)
    if (step_groups[g].no_steps > 0 && step_groups[g].delta_time != step_groups[0].delta_time)
      fail_invalid_argument(
          "The time-periodic correction needs one step length: every DELTA_TIME of "
          "8_Calculation_Step must be the same, so that |N_CORRECT| steps span a period or half "
          "of one.\n");
}

void tp_eec_start_run(int32_t n) {
  _TP_EEC* tp = tp_eec;
  QVX_CHECK(tp != nullptr && n >= 0);
  free_and_null(&tp->correction_term);
  free_and_null(&tp->start_value_term);
  free_and_null(&tp->back_term);
  // The steps solved again after a roll-back would step these states a
  // second time.
  if (tp->back_steps != 0 &&
      (jiles_atherton_store.states != nullptr || play_model_store.states != nullptr ||
       magnet_state_store.states != nullptr))
    unbuilt(
        "The roll-back of the time-periodic correction (N_BACK) with hysteresis or magnet "
        "states");
  // The Jacobian of a hysteresis or a demagnetizing magnet depends on its
  // history, which the correction of a cycle does not follow.
  if (tp->option == 0 &&
      (jiles_atherton_store.states != nullptr || play_model_store.states != nullptr ||
       magnet_state_store.states != nullptr))
    unbuilt("The full time-periodic correction (TP_EEC_OPTION 0) with hysteresis or magnet states");
  // The correction matrix takes the network's R side of one step for every
  // step of the cycle, which holds only while no element changes with time
  // or current.
  if (tp->option == 0 && network_present != 0 &&
      (network_flags_set() || analysis_type.network_non_linear != 0))
    unbuilt(
        "The full time-periodic correction (TP_EEC_OPTION 0) of a NETWORK with switches, variable "
        "resistors or nonlinear elements (their resistance changes within the cycle; use "
        "TP_EEC_OPTION 1 with N_CORRECT < 0)");
  tp->vector_length = n;
  tp->correction_term = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  tp->start_value_term = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  if (tp->back_steps != 0)
    tp->back_term = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
  tp->steps_in_period = 0;
  tp->cycle_open = 0;
  tp->last_norm = 0.0;
  tp->converged = 0;
  tp->corrections_done = tp->restored_corrections;
  if (tp->option == 0) tp_eec_open_full_correction(system_equation->matrix);
  if (tp->option >= 3 || tp->option <= -2) {
    if (tp->option_settings->source_correction >= 1)
      tp_eec_setup_phase_lists(n);
    else
      tp_eec_polynomial_setup(n);
  }
  open_tp_eec_correction_file(n);
  work_file_lineage.solutions_corrected = true;
}

int32_t tp_eec_after_step(int32_t step, double t, double dt, const double* x_start, double* x) {
  _TP_EEC* tp = tp_eec;
  QVX_CHECK(tp != nullptr && tp->correction_term != nullptr);
  if (tp->option == 0) return tp_eec_full_after_step(step, t, dt, x_start, x);
  if (tp->option != 1) return tp_eec_phase_after_step(step, t, dt, x_start, x);
  const int32_t n = tp->vector_length;
  double* c = tp->correction_term;
  if (tp->steps_in_period == 0 && correcting(tp) && tp->converged == 0) {
    tp->corrections_done += 1;
    // The correction applied last stays readable beside the new one.
    for (int32_t u = 0; u < n; ++u) tp->start_value_term[u] = c[u];
    for (int32_t u = 0; u < n; ++u) c[u] = -0.5 * x_start[u];
    tp->cycle_open = 1;
  }
  tp->steps_in_period += 1;
  tp_eec_keep_back_solution(x);
  if (tp->steps_in_period < tp->period_steps) return 0;

  tp->steps_in_period = 0;
  const bool open = tp->cycle_open != 0;
  tp->cycle_open = 0;
  if (!open || !correcting(tp)) {
    for (int32_t u = 0; u < n; ++u) c[u] = 0.0;
    return 0;
  }
  for (int32_t u = 0; u < n; ++u) c[u] -= 0.5 * x[u];
  if (tp->back_steps != 0) return tp_eec_roll_back(step, c, x);
  if (!passes_norm_test(tp, c, n)) return 0;
  for (int32_t u = 0; u < n; ++u) x[u] += c[u];
  write_tp_eec_correction(step, c, n);
  return 1;
}

void tp_eec_keep_back_solution(const double* x) {
  _TP_EEC* tp = tp_eec;
  if (tp->back_steps == 0 || tp->steps_in_period != tp->period_steps - tp->back_steps) return;
  std::memcpy(tp->back_term, x, sizeof(double) * static_cast<size_t>(tp->vector_length));
}

int32_t tp_eec_roll_back(int32_t step, const double* c, double* x) {
  _TP_EEC* tp = tp_eec;
  const int32_t n = tp->vector_length;
  for (int32_t u = 0; u < n; ++u) x[u] = tp->back_term[u] + c[u];
  // The stored step the loop goes back to holds the field as solved; the
  // steps after it start from the corrected one.
  write_tp_eec_correction(step - tp->back_steps, c, n);
  return 1 + tp->back_steps;
}

bool tp_eec_holds_step(int32_t step) {
  const _TP_EEC* tp = tp_eec;
  if (tp == nullptr || tp->back_steps == 0 || tp->correction_term == nullptr) return false;
  const int32_t position = tp->steps_in_period + 1, n = tp->period_steps;
  if (position <= n - tp->back_steps) return false;
  // A cycle that ends after the run, or whose end will not correct, is
  // not rolled back: its steps are the run's.
  if (static_cast<int64_t>(step) - position + n > total_steps) return false;
  if (tp->option == 0) return true;
  return tp->cycle_open != 0 && correcting(tp);
}

const double* tp_correction_vector() {
  return tp_eec != nullptr ? tp_eec->start_value_term : nullptr;
}

void free_tp_eec_run_data() {
  if (tp_eec == nullptr) return;
  close_tp_eec_correction_file();
  free_tp_eec_full_correction();
  free_tp_eec_phase_lists();
  free_and_null(&tp_eec->correction_term);
  free_and_null(&tp_eec->start_value_term);
  free_and_null(&tp_eec->back_term);
  tp_eec->vector_length = 0;
}
