// Block "3_Potential_Gauge_Conditions": potential formulation, gauge and
// matrix form; creates the solver-settings records of the job.
#include <cstdio>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"

// Reads the potential formulation and the matrix form as two halves, from JSON or from two cards,
// and derives the solver's switches from them. Both halves use the same int slots of card_values
// (slot 0 holds POTENTIAL first and TREE_GAUGE later), so the first has to be derived before the
// second is read. Between them the two settings records are created anew, because the second
// derivation writes into them. The analysis flags have to be set beforehand: they refuse some
// potentials and override some keys.
int32_t potential_without_phi = 1;
int32_t potential_without_phi_input = 1;
int32_t potential_option_b = 0;
int32_t potential_option_c = 0;
int32_t nodal_force_option = 0;
int32_t phi_option = 1;
int32_t fixed_coordinate = 0;
int32_t fixed_coordinate_copy = 0;
int32_t tree_gauge = 0;
int32_t matrix_asymmetric = 0;

void free_potential_gauge() {
  potential_without_phi = 1;
  potential_without_phi_input = 1;
  potential_option_b = 0;
  potential_option_c = 0;
  nodal_force_option = 0;
  phi_option = 1;
  fixed_coordinate = 0;
  fixed_coordinate_copy = 0;
  tree_gauge = 0;
  matrix_asymmetric = 0;
}

_CG_ITERATION* cg_iteration = nullptr;
_NONLINEAR_ITERATION* nonlinear_iteration = nullptr;

// Frees the records of an earlier job first, so a second call does not leak them. Fields start at
// zero from the allocation; recompute_reference_norm is the one set to 1.
void create_solver_settings() {
  free_solver_settings();
  cg_iteration = QVX_CALLOC(_CG_ITERATION, 1);
  cg_iteration->recompute_reference_norm = 1;
  nonlinear_iteration = QVX_CALLOC(_NONLINEAR_ITERATION, 1);
}

void free_solver_settings() {
  free_and_null(&cg_iteration);
  free_and_null(&nonlinear_iteration);
}

static const char* const GAUGE_BLOCK = "3_Potential_Gauge_Conditions";
static const char* const MISSING_BLOCK =
    "No '3_Potential_Gauge_Conditions' key found in JSON. Use default parameters instead.";

// First half: int slots 0 to 3.
static const _BLOCK_KEY FORMULATION_KEYS[] = {
    {"POTENTIAL", BLOCK_KEY_INT, 0, 0, value_between<0, 4>},
    {"NODAL_FORCE_OPTION", BLOCK_KEY_INT, 1, 0, value_between<0, 1>},
    {"PHI_OPTION", BLOCK_KEY_INT, 2, 0, value_between<0, 1>},
    {"FIXED_COORDINATE", BLOCK_KEY_INT, 3, 0, value_between<0, 1>},
};
// Second half, in JSON reading order; the card columns are TREE_GAUGE,
// REGULARIZATION, RENUMBERING, SCALING, LINE_SEARCH, MATRIX_ASYMMETRICITY.
enum MATRIX_SLOT : int32_t {
  // The slots are not the card's columns: RENUMBERING is the third column but goes to slot 4,
  // which is why the card read names each slot.
  SLOT_TREE_GAUGE = 0,
  SLOT_REGULARIZATION,
  SLOT_SCALING,
  SLOT_LINE_SEARCH,
  SLOT_RENUMBERING,
  SLOT_MATRIX_ASYMMETRICITY,
};
static const _BLOCK_KEY MATRIX_KEYS[] = {
    {"TREE_GAUGE", BLOCK_KEY_INT, SLOT_TREE_GAUGE, -1, value_between<-1, 4>},
    {"REGULARIZATION", BLOCK_KEY_INT, SLOT_REGULARIZATION, 0, value_between<0, 2>},
    {"RENUMBERING", BLOCK_KEY_INT, SLOT_RENUMBERING, 0, value_between<-1, 1>},
    {"SCALING", BLOCK_KEY_INT, SLOT_SCALING, 0, value_between<-1, 0>},
    {"LINE_SEARCH", BLOCK_KEY_INT, SLOT_LINE_SEARCH, 0, value_between<0, 1>},
    {"MATRIX_ASYMMETRICITY", BLOCK_KEY_INT, SLOT_MATRIX_ASYMMETRICITY, 0, value_between<0, 1>},
};

// JSON form of one half: defaults, then the keys the block holds.
static void read_json_half(const _BLOCK_KEY* keys, int32_t count) {
  // Defaults go in first, so that a missing block or key does not leave a value of an earlier
  // block in the slots.
  put_block_defaults(keys, count);
  if (!input_json.isMember(GAUGE_BLOCK)) {
    print_message(MISSING_BLOCK);
    return;
  }
  read_json_block_keys(input_json[GAUGE_BLOCK], keys, count, {GAUGE_BLOCK});
}

// Expects POTENTIAL to be checked already: the switch has no default, and a value above 4 would
// leave potential_without_phi as it was.
static void derive_formulation() {
  const int32_t* v = card_values.ints;
  const int32_t potential = v[0];
  // The steady-current analysis builds its up-wind blocks from the
  // stiffness matrix, which the node-node conductivity form never makes.
  if (potential == 4 && analysis_type.analysis_steady_current != 0)
    fail_invalid_argument(
        "POTENTIAL=4 cannot be used in a STEADY_CURRENT calculation.\n"
        "Set POTENTIAL to 2 or 3.\n");
  // With edge unknowns alone the up-wind difference holds only the part of
  // the electric potential that changes along the motion: the rest of
  // grad V, which balances v x B, cannot be represented, and the solve
  // stalls or ends at a wrong current.
  if (potential <= 1 && analysis_type.analysis_steady_current != 0)
    fail_invalid_argument(
        "POTENTIAL=" + std::to_string(potential) +
        " cannot be used in a STEADY_CURRENT calculation: without node potentials in the moving "
        "conductors their current sigma (v x B - grad V) has no electric potential to balance "
        "v x B.\nSet POTENTIAL to 2 or 3.\n");
  // Cleared ahead of the switch because only case 4 sets it.
  potential_option_c = 0;
  switch (potential) {
    case 0:
      potential_without_phi = 1, potential_option_b = 0;
      break;
    case 1:
      potential_without_phi = 1, potential_option_b = 1;
      break;
    case 2:
      potential_without_phi = 0, potential_option_b = 0;
      break;
    case 3:
      potential_without_phi = 0, potential_option_b = 1;
      break;
    case 4:
      potential_without_phi = 0, potential_option_c = 1;
      break;
  }
  potential_without_phi_input = potential <= 1 ? 1 : 0;
  phi_option = v[2];
  // PHI_OPTION counts only in a steady-current run without a variant. A variant forces 1 and other
  // runs get 0, so an input of 1 with both flags at 0 ends as 0.
  if (analysis_type.analysis_variant != 0)
    phi_option = 1;
  else if (analysis_type.analysis_steady_current == 0)
    phi_option = 0;
  fixed_coordinate = v[3];
  fixed_coordinate_copy = v[3];
  nodal_force_option = v[1];
}

// Writes through both settings records without a null test, so create_solver_settings has to run
// first.
static void derive_matrix_form() {
  const int32_t* v = card_values.ints;
  tree_gauge = v[SLOT_TREE_GAUGE];
  cg_iteration->regularization = v[SLOT_REGULARIZATION];
  // SCALING is -1 or 0: the default 0 gives 1 here, and -1 gives 0.
  cg_iteration->diagonal_scaling = v[SLOT_SCALING] != -1 ? 1 : 0;
  // Shifts -1, 0, 1 to 0, 1, 2; the default 0 becomes ordering 1.
  if (v[SLOT_RENUMBERING] >= -1 && v[SLOT_RENUMBERING] <= 1)
    cg_iteration->ordering = v[SLOT_RENUMBERING] + 1;
  nonlinear_iteration->line_search = v[SLOT_LINE_SEARCH];
  // A steady-current run is asymmetric whatever the key says.
  if (v[SLOT_MATRIX_ASYMMETRICITY] != 0 || analysis_type.analysis_steady_current != 0) {
    matrix_asymmetric = 1;
    // This changes the shared analysis flags, so code that runs later sees variant 2; it stays
    // nonzero, and tests for a variant still hold.
    if (analysis_type.analysis_variant == 1) analysis_type.analysis_variant = 2;
  } else {
    matrix_asymmetric = 0;
  }
}

int32_t read_potential_gauge_conditions() {
  int32_t* v = card_values.ints;
  if (is_json_input()) {
    read_json_half(FORMULATION_KEYS, 4);
  } else {
    std::fputs("* POTENTIAL * NODAL_FORCE_OPTION * PHI_OPTION * FIXED_COORDINATE *\n",
               card_echo_file);
    read_card_values(input_card_file, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
    if (!block_values_allowed(FORMULATION_KEYS, 4)) card_error(input_card_file);
    enter_block_values(FORMULATION_KEYS, 4, input_json[GAUGE_BLOCK]);
  }
  derive_formulation();
  create_solver_settings();
  if (is_json_input()) {
    read_json_half(MATRIX_KEYS, 6);
  } else {
    // The card's columns put RENUMBERING third and SCALING fourth.
    std::fputs(
        "* TREE_GAUGE * REGULARIZATION * RENUMBERING * SCALING * LINE_SEARCH * "
        "MATRIX_ASYMMETRICITY *\n",
        card_echo_file);
    read_card_values(input_card_file, "%d %d %d %d %d %d", &v[SLOT_TREE_GAUGE],
                     &v[SLOT_REGULARIZATION], &v[SLOT_RENUMBERING], &v[SLOT_SCALING],
                     &v[SLOT_LINE_SEARCH], &v[SLOT_MATRIX_ASYMMETRICITY]);
    if (!block_values_allowed(MATRIX_KEYS, 6)) card_error(input_card_file);
    enter_block_values(MATRIX_KEYS, 6, input_json[GAUGE_BLOCK]);
  }
  derive_matrix_form();
  return 0;
}

// Returns 0.0 while no settings records exist, so the residual monitor can ask before a job has
// created them; its chart range is then 0 decades.
double linear_solver_tolerance() {
  return cg_iteration != nullptr ? cg_iteration->iccg_conv : 0.0;
}
