// Block "2_Analysis_Type": the analysis-kind record and its combinations.
#include <cstdio>
#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/block_keys.h"
#include "io/card_reader.h"
#include "io/control_block_readers.h"
#include "io/files.h"
#include "io/json_input.h"

// Reads the analysis kind from JSON or a card into eight integers and turns them into the
// analysis_type record, which the convergence readers consult later. Both input forms fill the
// shared card_values.ints. From there derive_analysis_type unfolds the raw codes into flags,
// check_static_transient decides which kind wins when several are set, and set_motion_flags splits
// the motion value. The order matters, because the check works in place on the derived flags.
static const char* const ANALYSIS_BLOCK = "2_Analysis_Type";

// Slots of the block's eight values, in card column order.
enum ANALYSIS_SLOT : int32_t {
  // The slots index card_values.ints directly, and the card reader fills v[0] to v[7] by position,
  // so moving an entry here means moving the card column and its echo header too.
  SLOT_STATIC = 0,
  SLOT_STEP,
  SLOT_AC,
  SLOT_TRANSIENT,
  SLOT_MOTION,
  SLOT_NON_LINEAR,
  SLOT_TEMP_DEPEND,
  SLOT_STEADY_CURRENT,
};

// The gap at -1 matters: derive_analysis_type would take -1 for "no AC run" and go on to the
// transient codes.
static bool ac_allowed(double v) { return (v >= -6 && v <= -2) || (v >= 0 && v <= 4); }
// 3 and 5 are variants of a transient run; derive_analysis_type folds both to 1 when AC is 0.
static bool transient_allowed(double v) { return v == 0 || v == 1 || v == 3 || v == 5; }
static bool non_linear_allowed(double v) { return v >= -3 && v <= 3 && v != -2 && v != -1; }

// The kind keys of the JSON form, in reading order.
static const _BLOCK_KEY KIND_KEYS[] = {
    {"STATIC", BLOCK_KEY_INT, SLOT_STATIC, 0, value_between<0, 4>},
    {"AC", BLOCK_KEY_INT, SLOT_AC, 0, ac_allowed},
    {"TRANSIENT", BLOCK_KEY_INT, SLOT_TRANSIENT, 0, transient_allowed},
    {"STEADY_CURRENT", BLOCK_KEY_INT, SLOT_STEADY_CURRENT, 0, value_between<0, 1>},
};
// Kept apart from the kind keys so that a block holding NON_LINEAR alone still counts as having no
// analysis kind.
static const _BLOCK_KEY NON_LINEAR_KEY[] = {
    {"NON_LINEAR", BLOCK_KEY_INT, SLOT_NON_LINEAR, 0, non_linear_allowed}};
// The card's columns that the JSON form takes from other blocks or ignores.
static const _BLOCK_KEY CARD_ONLY_KEYS[] = {
    {"STEP", BLOCK_KEY_INT, SLOT_STEP, 0, value_between<0, 1>},
    {"MOTION", BLOCK_KEY_INT, SLOT_MOTION, 0, value_between<0, 5>},
    {"TEMP_DEPEND", BLOCK_KEY_INT, SLOT_TEMP_DEPEND, 0, value_between<0, 1>},
};
// Must equal the number of rows in KIND_KEYS; with a smaller count the last rows would be neither
// read nor checked.
static const int32_t KIND_KEY_COUNT = 4;

// Condenses the motion entries into one value that set_motion_flags can split again. Three flags
// are collected rather than counts, so repeated entries of a type change nothing, and entries with
// an unknown or non-string type are skipped. A missing block gives 0.
int32_t motion_value_of_document(const Json::Value& document) {
  if (!document.isObject() || !document.isMember("19_Motion")) return 0;
  bool coil = false, slide = false, deform = false;
  for (const Json::Value& entry : document["19_Motion"]) {
    if (!entry.isObject() || !entry["type"].isString()) continue;
    const std::string type = entry["type"].asString();
    if (type == "COIL_MOTION" || type == "MESH_MOTION_for_COIL")
      coil = true;
    else if (type == "SLIDE_MOTION")
      slide = true;
    else if (type == "DEFORM_MOTION")
      deform = true;
  }
  // A deformation combines with moving coils or a sliding mesh as the card
  // values 4 and 5 do. Moving coils beside a sliding mesh have no card value:
  // 6 (7 with a deformation) is reached from the JSON form only.
  if (coil && slide) return deform ? 7 : 6;
  // Example: one COIL_MOTION and one DEFORM_MOTION entry give 4, a SLIDE_MOTION entry alone gives
  // 2.
  if (coil) return deform ? 4 : 1;
  if (slide) return deform ? 5 : 2;
  return deform ? 3 : 0;
}

static void read_json_block() {
  int32_t* v = card_values.ints;
  // Absent keys must read as 0, and STEP has no JSON source, so its slot keeps this 0.
  for (int32_t k = 0; k < 8; ++k) v[k] = 0;
  if (!input_json.isMember(ANALYSIS_BLOCK))
    json_fatal_error("No '2_Analysis_Type' key found in JSON.\n", input_json);
  // Indexing a non-const Json::Value adds a missing member, so the isMember test has to come
  // first.
  const Json::Value& block = input_json[ANALYSIS_BLOCK];
  if (read_json_block_keys(block, KIND_KEYS, KIND_KEY_COUNT, {ANALYSIS_BLOCK}) == 0)
    json_fatal_error(" No STATIC or AC or TRANSIENT or STEADY_CURRENT keys found.", block);
  v[SLOT_MOTION] = motion_value_of_document(input_json);
  read_json_block_keys(block, NON_LINEAR_KEY, 1, {ANALYSIS_BLOCK});
  // The mere presence of one of these three blocks switches temperature dependence on; their
  // contents are not looked at here.
  v[SLOT_TEMP_DEPEND] = input_json.isMember("20_2_TempDepend_BH_Curve") ||
                                input_json.isMember("20_5_TempDepend_Magnet_BH_Curve") ||
                                input_json.isMember("21_TempDepend_Sigma_Curve")
                            ? 1
                            : 0;
}

static void read_card_block() {
  int32_t* v = card_values.ints;
  std::fputs(
      "* STATIC * STEP * AC * TRANSIENT * MOTION * NON_LINEAR * TEMP_DEPEND * STEADY_CURRENT *\n",
      card_echo_file);
  read_card_values(input_card_file, "%d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7]);
  // The three tables together cover all eight columns: four kinds, NON_LINEAR, and the three
  // card-only ones.
  if (!block_values_allowed(KIND_KEYS, KIND_KEY_COUNT) ||
      !block_values_allowed(NON_LINEAR_KEY, 1) || !block_values_allowed(CARD_ONLY_KEYS, 3))
    card_error(input_card_file);
  // The index creates the block in input_json if it is absent. STEP, MOTION and TEMP_DEPEND are
  // checked above but not entered.
  Json::Value& entry = input_json[ANALYSIS_BLOCK];
  enter_block_values(KIND_KEYS, KIND_KEY_COUNT, entry);
  enter_block_values(NON_LINEAR_KEY, 1, entry);
}

// The record from the eight values.
static void derive_analysis_type() {
  const int32_t* v = card_values.ints;
  _ANALYSIS_TYPE& a = analysis_type;
  const int32_t ac = v[SLOT_AC];
  // A local copy, because the variants 3 and 5 are rewritten to 1 below before the value is
  // stored.
  int32_t transient = v[SLOT_TRANSIENT];
  // Cleared up front, since STATIC 4 is the one case that sets it.
  a.analysis_thermal = 0;
  // There is no default case: the range check on STATIC has to hold, or the static and electric
  // flags would keep their former values.
  switch (v[SLOT_STATIC]) {
    case 0:
      a.analysis_static = 0, a.analysis_electric = 0;
      break;
    case 1:
      a.analysis_static = 1, a.analysis_electric = 0;
      break;
    case 2:
      a.analysis_static = 1, a.analysis_electric = 1;
      break;
    case 3:
      a.analysis_static = 1, a.analysis_electric = 2;
      break;
    case 4:
      a.analysis_static = 1, a.analysis_electric = 0, a.analysis_thermal = 1;
      break;
  }
  a.analysis_ac = ac;
  // Taken from the raw code. AC 2 is also the one value that leaves analysis_ac at 2; the other AC
  // kinds become 1.
  a.complex_material = ac == 2 ? 1 : 0;
  if (ac == 3) {
    a.analysis_ac = 1, a.analysis_variant = 3, a.analysis_ac_4 = 0;
  } else if (ac == 4) {
    a.analysis_ac = 1, a.analysis_variant = 0, a.analysis_ac_4 = 1;
  } else if (ac <= -2) {
    // The negative codes carry the variant in their size: AC -5 gives analysis_ac 1 and
    // analysis_variant 5.
    a.analysis_ac = 1, a.analysis_variant = -ac, a.analysis_ac_4 = 0;
  } else if (ac == 1) {
    // AC 1 clears the static flag, so STATIC 1 with AC 1 runs as AC, while STATIC 1 with AC 2 or 3
    // is turned into a static run by check_static_transient.
    a.analysis_ac = 1, a.analysis_static = 0, a.analysis_variant = 0, a.analysis_ac_4 = 0;
  } else if (ac == 2) {
    a.analysis_electric = 0, a.analysis_variant = 0, a.analysis_ac_4 = 0;
  } else {
    // With the allowed codes this branch means AC 0. TRANSIENT 5 becomes variant 5 and TRANSIENT 3
    // becomes variant 1, both with the plain transient flag 1.
    a.analysis_ac = 0, a.analysis_ac_4 = 0;
    if (transient == 5) {
      a.analysis_variant = 5, transient = 1;
    } else if (transient == 3) {
      a.analysis_variant = 1, transient = 1;
    } else {
      a.analysis_variant = 0;
    }
  }
  a.analysis_transient = transient;
  a.analysis_non_linear = v[SLOT_NON_LINEAR];
  a.analysis_temp_depend = v[SLOT_TEMP_DEPEND];
  a.analysis_steady_current = v[SLOT_STEADY_CURRENT];
}

// Leaves one kind standing, tested in the order steady current, static, AC, transient, and clears
// the flags of the losing kinds. It needs the record from derive_analysis_type.
void check_static_transient() {
  _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_steady_current != 0 && a.analysis_transient == 0) {
    a.analysis_static = 1, a.analysis_ac = 0, a.analysis_transient = 0;
    if (a.analysis_electric != 0) a.analysis_non_linear = 0;
  } else if (a.analysis_static != 0) {
    // TRANSIENT 3 and 5 are refused here as well when AC is 0, because they have already been
    // folded to 1.
    if (a.analysis_transient == 1)
      fail_invalid_argument(
          "Velquorant does not allow 'STATIC=1 and TRANSIENT=1' calculations.\n"
          "Set correctly 'STATIC=1 and TRANSIENT=0' or 'STATIC=0 and TRANSIENT=1'.\n");
    a.analysis_ac = 0, a.analysis_transient = 0;
    if (a.analysis_electric != 0) a.analysis_non_linear = 0;
  } else if (a.analysis_ac != 0) {
    a.analysis_transient = 0;
    if (a.analysis_electric != 0) a.analysis_non_linear = 0;
  } else {
    // Neither static nor AC: the job is a transient analysis.
    a.analysis_electric = 0, a.analysis_transient = 1;
  }
  // NON_LINEAR 2 makes the surface impedances of an AC run nonlinear; the
  // iteration of other runs would add the whole solution again each time.
  if (a.analysis_non_linear == 2 && a.analysis_ac == 0)
    fail_invalid_argument(
        "NON_LINEAR 2 (nonlinear surface impedances) is for AC runs only: a static or transient "
        "run with B-H curves takes NON_LINEAR 1.\n");
  a.network_non_linear = 0;
  a.motion_position_iteration = 0;
  a.non_linear_any = a.analysis_non_linear;
}

// True for every nonzero variant: AC 3, AC -2 to -6, and TRANSIENT 3 or 5. AC 4 is recognised by
// analysis_ac_4, since its analysis_ac has become 1.
bool electric_field_terms() {
  return analysis_type.analysis_variant != 0 || analysis_type.analysis_ac == 4 ||
         analysis_type.analysis_ac_4 != 0;
}

// Example: 5 sets sliding and deform, 7 sets all three. A value outside 1 to 7 clears all four
// flags.
void set_motion_flags(int32_t motion) {
  _ANALYSIS_TYPE& a = analysis_type;
  a.motion_coil = motion == 1 || motion == 4 || motion == 6 || motion == 7 ? 1 : 0;
  a.motion_sliding = motion == 2 || motion == 5 || motion == 6 || motion == 7 ? 1 : 0;
  a.motion_deform = (motion >= 3 && motion <= 5) || motion == 7 ? 1 : 0;
  a.motion_present = motion >= 1 && motion <= 7 ? 1 : 0;
}

int32_t read_analysis_type() {
  if (is_json_input())
    read_json_block();
  else
    read_card_block();
  derive_analysis_type();
  check_static_transient();
  // Takes the motion slot while it still holds this block; the convergence readers reuse the same
  // card_values.
  set_motion_flags(card_values.ints[SLOT_MOTION]);
  return 0;
}
