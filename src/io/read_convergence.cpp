// Blocks "5_Convergence_Conditions" and "5_2_Nonlinear_Convergence_Condition":
// linear-solver settings, theta weights and the nonlinear iteration.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"

// Reads the linear-solver, theta and nonlinear-iteration settings and stores them in cg_iteration,
// theta_weights and nonlinear_iteration. Each reader fills the shared card_values slots from JSON,
// with defaults laid down first, or from a card, whose values are range-checked and entered into
// input_json; it then copies the slots into the records. The analysis type and the matrix symmetry
// must be known beforehand, as they decide the solver code and theta. The nonlinear block comes
// after the convergence block, because it derives values from the linear tolerance stored there.
_THETA_WEIGHTS theta_weights = {};
double theta = 0.0;
double theta_network = 0.0;
double theta_motion = 0.0;

// Derives the four weights from the two thetas. With theta 2/3 and theta_network 0.5, mode 0 gives
// network weights of 1/3 and 1/3, which sum to theta; mode 1 gives 0.5 and 0.5, which sum to 1,
// and a previous_weight of -1/3. Any other mode leaves the weights as they were, and a change of
// mode or theta takes effect only after another call.
void update_theta_weights(_THETA_WEIGHTS* weights) {
  const double a = weights->theta;
  const double b = weights->theta_network;
  if (weights->mode == 0) {
    weights->current_weight = a;
    weights->current_network_weight = a * b;
    weights->previous_weight = a;
    weights->previous_network_weight = (1.0 - b) * a;
  } else if (weights->mode == 1) {
    weights->current_weight = a;
    weights->current_network_weight = b;
    weights->previous_weight = a - 1.0;
    weights->previous_network_weight = 1.0 - b;
  }
}

// Clears the separate theta variables along with the record, since they hold copies of the same
// values.
void free_theta_weights() {
  theta_weights = _THETA_WEIGHTS{};
  theta = 0.0;
  theta_network = 0.0;
  theta_motion = 0.0;
}

static const char* const CONVERGENCE_BLOCK = "5_Convergence_Conditions";
// In JSON this block is nested inside the convergence block, not placed at the top level.
static const char* const NONLINEAR_BLOCK = "5_2_Nonlinear_Convergence_Condition";

// Excluding 0 also protects the division by NON_LINEAR_CONV in the nonlinear reader.
static bool open_unit_interval(double v) { return v > 0.0 && v < 1.0; }
// 0 is let through because the theta settings use it to mean "take the default".
static bool unit_interval(double v) { return v >= 0.0 && v <= 1.0; }
static bool positive(double v) { return v > 0.0; }
// 0 is accepted for ICCG_CONV_RATIO and asks for a derived ratio.
static bool non_negative(double v) { return v >= 0.0; }
// The sign of ACCEL_FACTOR fixes the factor, so both forms take either sign.
static bool accel_factor_allowed(double v) { return v > -10.0 && v < 10.0; }
static bool solver_allowed(double v) { return (v >= 0 && v <= 4) || v == 10 || v == 11 || v == 20; }

// Real slots 0 to 5: ICCG_CONV, ACCEL_FACTOR, DIV_FACTOR, THETA,
// THETA_NETWORK, THETA_MOTION; int slots 0 to 2: DIV_ITERATIONS, SOLVER,
// MAX_ITERATIONS.
static const _BLOCK_KEY CONVERGENCE_KEYS[] = {
    {"ICCG_CONV", BLOCK_KEY_NUMBER, 0, 1e-6, open_unit_interval},
    {"ACCEL_FACTOR", BLOCK_KEY_NUMBER, 1, 1.02, accel_factor_allowed},
    {"DIV_FACTOR", BLOCK_KEY_NUMBER, 2, 10.0, positive},
    {"DIV_ITERATIONS", BLOCK_KEY_INT, 0, 10, value_at_least<3>},
    {"SOLVER", BLOCK_KEY_INT, 1, 0, solver_allowed},
    {"MAX_ITERATIONS", BLOCK_KEY_INT, 2, 0, value_at_least<0>},
    {"THETA", BLOCK_KEY_EXPRESSION, 3, 0.0, unit_interval},
    {"THETA_NETWORK", BLOCK_KEY_EXPRESSION, 4, 0.0, unit_interval},
    {"THETA_MOTION", BLOCK_KEY_EXPRESSION, 5, 0.0, unit_interval},
};

// The internal solver code of SOLVER for the run's system. AC runs with a
// symmetric matrix take their complex codes here; the other runs are mapped
// when the system equation is built. SOLVER codes that would reach no solver
// of the run's system kind are refused here, before any work is done.
static void set_solver(int32_t solver) {
  _CG_ITERATION& cg = *cg_iteration;
  // Cleared first, since only SOLVER 10 and 11 of the symmetric AC case set it.
  cg.reduced_system = 0;
  const bool ac = analysis_type.analysis_ac != 0;
  if (ac && matrix_asymmetric == 0) {
    switch (solver) {
      case 0:
        cg.solver = 0;
        break;
      case 1:
        cg.solver = 12;
        break;
      case 2:
        break;  // complex ICCG: the 0 of the new record
      case 3:
        cg.solver = 13;
        break;
      case 4:
        cg.solver = 14;
        break;
      case 10:
        // 10 and 11 are the codes of SOLVER 0 and 1 with the reduced system switched on.
        cg.solver = 0, cg.reduced_system = 1;
        break;
      case 11:
        cg.solver = 12, cg.reduced_system = 1;
        break;
      case 20:
        // The direct solver this code once named is not part of the system.
        fail_invalid_argument(
            "SOLVER 20 asks for a direct solver that this program does not have.\n"
            "Set SOLVER to 0 (COCG), 1 (COCR), 3 (smoothed COCG), 4 (smoothed COCR), "
            "10 or 11.\n");
    }
    // Returning here keeps the raw SOLVER value below from overwriting the mapped code.
    return;
  }
  if (!ac && matrix_asymmetric == 0 && (solver == 10 || solver == 11 || solver == 20))
    fail_invalid_argument("SOLVER " + std::to_string(solver) +
                          " has no solver for the real symmetric system of this analysis.\n"
                          "Set SOLVER to 0, 1, 2, 3 or 4.\n");
  if (ac && matrix_asymmetric != 0 && solver >= 2 && solver <= 4)
    fail_invalid_argument("SOLVER " + std::to_string(solver) +
                          " has no solver for the complex non-symmetric system of this "
                          "analysis.\nSet SOLVER to 0, 1, 10 or 11.\n");
  // Runs outside the symmetric AC case keep the number as the user gave it, with reduced_system 0
  // even for 10 and 11.
  cg.solver = solver;
}

int32_t read_convergence_conditions() {
  QVX_CHECK(cg_iteration != nullptr);  // created by block 3
  int32_t* n = card_values.ints;
  double* r = card_values.reals;
  if (is_json_input()) {
    // Laid down before the block is looked up, so a missing block and a missing single key both
    // end with the table's defaults.
    put_block_defaults(CONVERGENCE_KEYS, 9);
    if (!input_json.isMember(CONVERGENCE_BLOCK))
      print_message(
          "No '5_Convergence_Conditions' key found in JSON. Use default parameters instead.\n");
    else
      read_json_block_keys(input_json[CONVERGENCE_BLOCK], CONVERGENCE_KEYS, 9, {CONVERGENCE_BLOCK});
  } else {
    std::fputs(
        "* ICCG_CONV * ACCEL_FACTOR * DIV_FACTOR * DIV_ITERATIONS * SOLVER * THETA * "
        "THETA_NETWORK * THETA_MOTION * MAX_ITERATIONS *\n",
        card_echo_file);
    // The card's columns do not follow the slot order: MAX_ITERATIONS comes last but goes to n[2],
    // and the thetas go to r[3] to r[5].
    read_card_values(input_card_file, "%lf %lf %lf %d %d %lf %lf %lf %d", &r[0], &r[1], &r[2],
                     &n[0], &n[1], &r[3], &r[4], &r[5], &n[2]);
    if (!block_values_allowed(CONVERGENCE_KEYS, 9)) card_error(input_card_file);
    enter_block_values(CONVERGENCE_KEYS, 9, input_json[CONVERGENCE_BLOCK]);
  }
  _CG_ITERATION& cg = *cg_iteration;
  cg.iccg_conv = r[0];
  // The sign is a switch and the size is the factor: -1.05 gives a factor of 1.05 with
  // accel_factor_fixed 1.
  cg.accel_factor = std::fabs(r[1]);
  cg.accel_factor_fixed = r[1] < 0.0 ? 1 : 0;
  cg.div_factor = r[2];
  cg.div_iterations = n[0];
  set_solver(n[1]);
  // A static run takes theta 1 whatever THETA says. Otherwise 0 stands for 2/3, so an explicit
  // THETA of 0 cannot be told from an absent one.
  if (analysis_type.analysis_static == 1)
    theta = 1.0;
  else
    theta = r[3] != 0.0 ? r[3] : 2.0 / 3.0;
  // As with THETA, a 0 is replaced, here by 0.5, so neither weight can be set to exactly 0.
  theta_network = r[4] != 0.0 ? r[4] : 0.5;
  theta_motion = r[5] != 0.0 ? r[5] : 0.5;
  theta_weights.mode = 0;
  theta_weights.theta = theta;
  theta_weights.theta_network = theta_network;
  theta_weights.theta_motion = theta_motion;
  // Must follow the assignments above, as the weights are computed from mode, theta and
  // theta_network.
  update_theta_weights(&theta_weights);
  cg.max_iterations = n[2];
  cg.nonlinear_tolerance_mode = 0;
  return 0;
}

// Real slots 0 to 3: NON_LINEAR_CONV, RELAXATION, CHECK_B, ICCG_CONV_RATIO;
// int slots 0 to 3: NO_ITERATIONS, INIT_OPTION, DELTA_A, NON_LINEAR_METHOD.
static bool relaxation_allowed(double v) { return v > 0.0 && v <= 2.0; }
// The rows follow the card's columns, but ICCG_CONV_RATIO uses real slot 3 and CHECK_B slot 2.
// CHECK_B has no range function; both of its signs are used.
static const _BLOCK_KEY NONLINEAR_KEYS[] = {
    {"NON_LINEAR_CONV", BLOCK_KEY_NUMBER, 0, 0.001, open_unit_interval},
    {"RELAXATION", BLOCK_KEY_NUMBER, 1, 1.0, relaxation_allowed},
    {"NO_ITERATIONS", BLOCK_KEY_INT, 0, 20, value_at_least<2>},
    {"INIT_OPTION", BLOCK_KEY_INT, 1, 0, value_between<0, 1>},
    {"ICCG_CONV_RATIO", BLOCK_KEY_NUMBER, 3, 0.0, non_negative},
    {"CHECK_B", BLOCK_KEY_NUMBER, 2, 0.0, nullptr},
    {"DELTA_A", BLOCK_KEY_INT, 2, 0, value_between<0, 1>},
    {"NON_LINEAR_METHOD", BLOCK_KEY_INT, 3, 0, value_between<-1, 3>},
};

int32_t read_nonlinear_convergence_condition() {
  // The linear record is needed as well, because its tolerance enters the ratio below.
  QVX_CHECK(cg_iteration != nullptr && nonlinear_iteration != nullptr);
  int32_t* n = card_values.ints;
  double* r = card_values.reals;
  if (is_json_input()) {
    // card_values may still hold the numbers of another block, so every slot read below needs its
    // default even when no JSON block follows.
    put_block_defaults(NONLINEAR_KEYS, 8);
    // A missing block 5 was reported by its own reader.
    if (input_json.isMember(CONVERGENCE_BLOCK)) {
      const Json::Value& block = input_json[CONVERGENCE_BLOCK];
      if (!block.isMember(NONLINEAR_BLOCK))
        print_message(
            "No '5_Convergence_Conditions''5_2_Nonlinear_Convergence_Condition' key found in "
            "JSON. Use default parameters instead.\n");
      else
        read_json_block_keys(block[NONLINEAR_BLOCK], NONLINEAR_KEYS, 8,
                             {CONVERGENCE_BLOCK, NONLINEAR_BLOCK});
    }
  } else {
    std::fputs(
        "* NON_LINEAR_CONV * RELAXATION * NO_ITERATIONS * INIT_OPTION * ICCG_CONV_RATIO * "
        "CHECK_B * DELTA_A * NON_LINEAR_METHOD *\n",
        card_echo_file);
    // r[3] stands before r[2] on purpose, matching the column order ICCG_CONV_RATIO, CHECK_B.
    read_card_values(input_card_file, "%lf %lf %d %d %lf %lf %d %d", &r[0], &r[1], &n[0], &n[1],
                     &r[3], &r[2], &n[2], &n[3]);
    if (!block_values_allowed(NONLINEAR_KEYS, 8)) card_error(input_card_file);
    enter_block_values(NONLINEAR_KEYS, 8, input_json[CONVERGENCE_BLOCK][NONLINEAR_BLOCK]);
  }
  _NONLINEAR_ITERATION& nl = *nonlinear_iteration;
  nl.non_linear_conv = r[0];
  nl.relaxation = r[1];
  nl.no_iterations = n[0];
  nl.init_option = n[1];
  const double check_b = r[2];
  // Size and sign are split: -2.0 is stored as 2.0 with check_b_negative 1.
  nl.check_b = std::fabs(check_b);
  nl.check_b_negative = check_b < 0.0 ? 1 : 0;
  // Without a positive ratio it is the linear tolerance over the nonlinear one: the defaults 1e-6
  // and 0.001 give 1e-3.
  nl.iccg_conv_ratio = r[3] > 0.0 ? r[3] : cg_iteration->iccg_conv / r[0];
  // Method -1 is method 1 with a flag; the other values pass unchanged with the flag 0.
  nl.method_negative = n[3] == -1 ? 1 : 0;
  nl.method = n[3] == -1 ? 1 : n[3];
  nl.delta_a = n[2];
  // NON_LINEAR 3 and -3: one linearised step of the nonlinear iteration.
  if (analysis_type.analysis_non_linear == 3 || analysis_type.analysis_non_linear == -3) {
    nl.non_linear_conv = cg_iteration->iccg_conv;
    nl.iccg_conv_ratio = cg_iteration->iccg_conv;
    // Here check_b keeps its sign, unlike the split stored above, and the sign flag is cleared to
    // match.
    nl.check_b = check_b;
    nl.check_b_negative = 0;
    nl.line_search = 0;
    // Set directly, since NO_ITERATIONS itself must be at least 2 in the input.
    nl.no_iterations = 1;
    nl.method = 1;
  }
  return 0;
}
