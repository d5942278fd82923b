// Block "20_BH_Curve": the curve counts, the curve sections in their order,
// and the resolution of every curve id the material payloads hold.
#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "io/time_axis.h"
#include "matrix/non_linear_element_matrix.h"
#include "property/play_model_law.h"
#include "property/curve_services.h"
#include "property/material_input.h"
#include "property/packing.h"
#include "property/surface_material.h"
#include "post/solution_services.h"
#include "source/magnet/magnetization_curve.h"
#include "source/magnet/nonlinear_magnet.h"
#include "property/temperature_depend/tdep_magnet_curves.h"
#include "source/magnet/tdep_magnet.h"

// Reads the magnetic curve sections of a job from JSON or cards and then connects the materials to
// their curves. The counts come first, from array sizes or from one card, and decide which
// sections are read, passed over or refused for the kind of analysis. Resolution must follow the
// reading, because it turns the curve ids in the material payloads into pointers to loaded curves,
// and the final checks follow resolution. Counts and flags are kept in globals, which a reset
// returns to zero.
int32_t aniso2d_curve_used = 0;

namespace {

// The fields stand in the order of the count card and of MEMBERS, and the brace initialisation
// from JSON depends on that order.
struct _CURVE_COUNTS {
  int32_t curves;
  int32_t t_depend_curves;
  int32_t vector_curves;
  int32_t magnet_curves;
  int32_t t_depend_magnet_curves;
};

// Entry i names the section of count i. The magnetization block "20_6_Magnetization_BH_Curve" has
// no count and is tested by name instead.
const char* const MEMBERS[5] = {"20_BH_Curve", "20_2_TempDepend_BH_Curve",
                                "20_3_Anisotropy2D_BH_Curve", "20_4_Magnet_BH_Curve",
                                "20_5_TempDepend_Magnet_BH_Curve"};

// A missing member and a member that is not an array both count as zero curves.
int32_t member_size(const char* name) {
  if (!input_json.isObject() || !input_json.isMember(name)) return 0;
  const Json::Value& member = input_json[name];
  return member.isArray() ? static_cast<int32_t>(member.size()) : 0;
}

// A linear card run does not use the B-H curves, but their cards follow
// the counts: each curve card "BH_CURVE_ID NO_DATA" and its point cards
// are passed over so that the next block starts at its own cards.
void skip_card_bh_curves(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    int32_t points = 0;
    write_card_heading("* BH_CURVE_ID * NO_DATA *\n");
    read_card_values(input_card_file, "%d %d", &id, &points);
    // The number of points tells how many cards to pass over, so it is checked even though the
    // values are dropped. A card "3 2" is followed by exactly two point cards.
    if (id < 1 || points < 2) card_error(input_card_file);
    write_card_heading("*   H_AT/M     *      B_T    *\n");
    for (int32_t k = 0; k < points; ++k) {
      double h = 0.0;
      double b = 0.0;
      read_card_values(input_card_file, "%lf %lf", &h, &b);
    }
  }
}

// Sections this run does not read but whose cards would follow.
void refuse_unread_card_sections(const _CURVE_COUNTS& n) {
  // Only plain B-H curve cards can be passed over here. Cards of the other sections would be left
  // in the file and taken for the start of the next block.
  if (n.t_depend_curves > 0 || n.vector_curves > 0 || n.magnet_curves > 0 ||
      n.t_depend_magnet_curves > 0) {
    fail_invalid_argument(
        "Curve sections of block 20 other than the B-H curves cannot be passed over in a linear "
        "analysis; remove them or set their counts to 0.\n");
  }
}

// The magnet curve sets serve the temperature-dependent magnets only, which
// exist in nonlinear analyses alone (the block itself makes a JSON job
// temperature-dependent).
void refuse_unread_magnet_sets() {
  fail_invalid_argument(
      "\"20_5_TempDepend_Magnet_BH_Curve\" is read in nonlinear analyses only, for the "
      "temperature-dependent magnets (MAGNET INPUT_TYPE 5): set NON_LINEAR 1 in "
      "\"2_Analysis_Type\" or remove the block.\n");
}

const Json::Value& member_or_null(const char* name) {
  // Static, so that the reference returned for an absent member stays valid after the call.
  static const Json::Value null_value;
  return input_json.isObject() && input_json.isMember(name) ? input_json[name] : null_value;
}

}  // namespace

int32_t no_curves = 0;
int32_t no_t_depend_curves = 0;
int32_t no_b_h_magnet_curves = 0;
int32_t no_t_depend_b_h_magnet_curves = 0;

// Works in four stages: get the counts, read or refuse the sections, drop empty echo members, then
// resolve and check. The last stage runs even when the block is absent. The result is always 0;
// errors leave through the failure calls.
int32_t read_magnetic_curves() {
  _CURVE_COUNTS n{0, 0, 0, 0, 0};
  const bool json = is_json_input();
  bool present = true;
  bool magnetization_read = false;
  if (json) {
    n = {member_size(MEMBERS[0]), member_size(MEMBERS[1]), member_size(MEMBERS[2]),
         member_size(MEMBERS[3]), member_size(MEMBERS[4])};
    // A magnetization block alone makes the block present, so that a nonlinear analysis still
    // reaches its reader.
    present = n.curves + n.t_depend_curves + n.vector_curves + n.magnet_curves +
                      n.t_depend_magnet_curves >
                  0 ||
              (input_json.isObject() && input_json.isMember("20_6_Magnetization_BH_Curve"));
  } else if (input_card_file == nullptr || input_card_file->stream == nullptr ||
             !card_file_has_value_card(input_card_file)) {
    // With no value card left the block is taken as absent. A count card of five zeros, by
    // contrast, makes it present.
    present = false;
  } else {
    write_card_heading(
        "* NO_CURVES * NO_T_DEPEND_CURVES * NO_2D_B_H * NO_B_H_MAGNET_CURVES * "
        "NO_T_DEPEND_B_H_MAGNET_CURVES *\n");
    read_card_values(input_card_file, "%d %d %d %d %d", &n.curves, &n.t_depend_curves,
                     &n.vector_curves, &n.magnet_curves, &n.t_depend_magnet_curves);
    // Negative counts are stopped before they reach the globals and the section readers.
    if (n.curves < 0 || n.t_depend_curves < 0 || n.vector_curves < 0 || n.magnet_curves < 0 ||
        n.t_depend_magnet_curves < 0)
      card_error(input_card_file);
  }
  if (present) {
    const bool temperature = analysis_type.analysis_temp_depend != 0;
    // The plain counts are published before any section is read, and in a linear analysis too,
    // where the curves themselves are not loaded.
    no_curves = n.curves;
    no_2d_b_h = n.vector_curves;
    no_b_h_magnet_curves = n.magnet_curves;
    // Without temperature dependence these two globals keep their value, whatever the block
    // declares.
    if (temperature) {
      no_t_depend_curves = n.t_depend_curves;
      no_t_depend_b_h_magnet_curves = n.t_depend_magnet_curves;
    }
    if (analysis_type.analysis_non_linear == 0) {
      if (!json) {
        // The B-H cards come first in the file, so they are passed over before the other sections
        // are judged.
        skip_card_bh_curves(n.curves);
        refuse_unread_card_sections(n);
      }
      // Only nonlinear magnets read these curves, and only nonlinear
      // analyses have them.
      if (json && n.t_depend_magnet_curves > 0) refuse_unread_magnet_sets();
      if (json && n.magnet_curves > 0)
        fail_invalid_argument(
            "\"20_4_Magnet_BH_Curve\" is read in nonlinear analyses only, for the nonlinear "
            "magnets (MAGNET INPUT_TYPE 4): set NON_LINEAR 1 in \"2_Analysis_Type\" or remove "
            "the block.\n");
    } else {
      // The sections are read in the order of their counts. For cards this is essential, since all
      // readers take from the same file and each starts where the previous one stopped.
      if (n.curves > 0)
        read_bh_curve_section(n.curves, member_or_null(MEMBERS[0]), echo_json[MEMBERS[0]]);
      if (temperature && n.t_depend_curves > 0)
        read_temperature_dependent_bh_curves(n.t_depend_curves, member_or_null(MEMBERS[1]),
                                             echo_json[MEMBERS[1]]);
      // In a card file the unread temperature-dependent cards would come next and be taken for the
      // following section, so the run stops before reading on. A JSON member is found by name and
      // can be left unread.
      if (!temperature && !json && n.t_depend_curves > 0) refuse_unread_card_sections(n);
      if (n.vector_curves > 0) read_bh_curves_2d(n.vector_curves, input_json, echo_json);
      if (n.magnet_curves > 0) read_magnet_bh_curves(n.magnet_curves, input_json, echo_json);
      if (temperature && n.t_depend_magnet_curves > 0)
        read_temperature_dependent_magnet_curves(n.t_depend_magnet_curves,
                                                 member_or_null(MEMBERS[4]), echo_json[MEMBERS[4]]);
      // The same rule for the last counted section.
      if (!temperature && !json && n.t_depend_magnet_curves > 0) refuse_unread_card_sections(n);
      // Called without a count test because this block has none.
      read_magnetization_curves(input_json, echo_json);
      magnetization_read = true;
    }
  }
  // Only the materials with a B-H curve of a nonlinear analysis are
  // magnetized; elsewhere the block would be passed over.
  if (json && !magnetization_read && input_json.isObject() &&
      input_json.isMember("20_6_Magnetization_BH_Curve"))
    fail_invalid_argument(
        "\"20_6_Magnetization_BH_Curve\" is read in nonlinear analyses with curve blocks only, "
        "for the materials with a B-H curve: set NON_LINEAR 1 in \"2_Analysis_Type\" and give "
        "the B-H curves, or remove the block.\n");
  // Indexing the echo with a name creates a null member, which would remain when a reader writes
  // nothing to it. Such members are removed so that the echo shows no empty sections.
  if (json && echo_json.isObject()) {
    for (const char* name : MEMBERS)
      if (echo_json.isMember(name) && echo_json[name].isNull()) echo_json.removeMember(name);
  }
  // Every curve id is resolved, also without a curve block: a material
  // that names a curve that does not exist is reported here.
  resolve_material_curve_ids();
  check_magnetization_curve_materials();
  // The field method of block 5 and the laws are both known now.
  check_non_linear_method_laws();
  return 0;
}

namespace {

// Id 0 means no curve and gives a null pointer without a lookup; every other id is looked up among
// the loaded curves.
void resolve(_CURVE_REF* reference) {
  reference->curve = reference->id != 0 ? find_bh_curve(reference->id) : nullptr;
}

}  // namespace

// The payload is an untyped pointer, and the kind alone tells what it points to. Each case must
// cast to the type stored for that kind; a new kind that holds curve ids needs its own case here,
// since the default leaves the payload untouched.
void resolve_material_curve_ids() {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    _MAGNETIC_PROPERTY* property = mat_properties[i].magnetic;
    if (property == nullptr) continue;
    switch (property->kind) {
      case MAGNETIC_BH_CURVE:
        resolve(static_cast<_CURVE_REF*>(property->payload));
        break;
      case MAGNETIC_PACKING:
        resolve(&static_cast<_PACKING*>(property->payload)->curve);
        break;
      case MAGNETIC_ORTHOTROPIC: {
        // Each axis has its own reference, so one axis may have no curve while the others do.
        auto* law = static_cast<_ORTHOTROPIC_BH*>(property->payload);
        resolve(&law->curve_x);
        resolve(&law->curve_y);
        resolve(&law->curve_z);
        break;
      }
      case MAGNETIC_VECTOR_2D: {
        auto* law = static_cast<_VECTOR_BH*>(property->payload);
        // One material of this kind switches both settings for the whole run, and nothing in this
        // function switches them back.
        nodal_force_option = 1;
        aniso2d_curve_used = 1;
        // This id goes straight to the lookup, without the exemption for 0 that the curve of the
        // third axis has.
        law->curve_2d = find_bh_curve_2d(law->curve_2d_id);
        resolve(&law->curve_z);
        break;
      }
      case MAGNETIC_TDEP_BH:
        resolve_temperature_dependent_bh_curve(static_cast<_TDEP_BH_REF*>(property->payload));
        break;
      case MAGNETIC_NONLINEAR_MAGNET:
        resolve_nonlinear_magnet_curve(
            static_cast<_NONLINEAR_MAGNET_PARAMETERS*>(property->payload));
        break;
      case MAGNETIC_TDEP_MAGNET:
        resolve_temperature_dependent_magnet_curve(
            static_cast<_TDEP_MAGNET_PARAMETERS*>(property->payload));
        break;
      default:
        break;
    }
  }
  // Remembers whether at least one surface material has a nonlinear impedance, so the update below
  // is made once, after all their curves are set.
  bool nonlinear_impedance = false;
  for (int32_t i = 0; i < no_smat_ids; ++i) {
    if (smat_properties[i].type != SMAT_NONLINEAR_IMPEDANCE) continue;
    resolve(&static_cast<_NONLINEAR_IMPEDANCE*>(smat_properties[i].data)->curve);
    nonlinear_impedance = true;
  }
  // The update needs an angular frequency, so it is limited to AC analyses.
  if (analysis_type.analysis_ac != 0 && nonlinear_impedance)
    update_nonlinear_impedances(frequency->angular_frequency);
}

// Returns the flags and counts to their start values. This matters when another job follows in the
// same process: a flag such as aniso2d_curve_used is only ever raised while materials are resolved
// and would otherwise carry over.
void reset_material_input() {
  nonlinear_magnet_mode = 0;
  jiles_atherton_used = 0;
  play_model_used = 0;
  play_model_db_mode = 0;
  b_min_loss_correction = 0.0;
  aniso2d_curve_used = 0;
  no_curves = 0;
  no_t_depend_curves = 0;
  no_2d_b_h = 0;
  no_b_h_magnet_curves = 0;
  no_t_depend_b_h_magnet_curves = 0;
  reset_surface_material_flags();
}
