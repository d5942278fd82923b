// The COIL entry of the field-source block in both forms: its header, its
// source record with the element list, the release of its kind data, and
// the checks that keep a coil that could give no field from passing.
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "option/dynamic_motion/motion_block.h"
#include "property/mat_property.h"
#include "source/coil/coil_source.h"
#include "source/ex_mag.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"

// Turns one COIL entry, in JSON or card form, into a field source whose kind_data owns a
// _COIL_SOURCE, and later takes that data apart again. read_coil_source refuses bad header values
// first, then allocates and registers the record, and only then has the element list read into it.
// Two steps need state from beyond the entry and so stand apart: check_coil_sources_after_block
// looks at circuit_driven, which the reader starts at 0, and resolve_coil_motion turns the stored
// motion_id into a record pointer.
_COIL_SOURCE* new_coil_source(int32_t n) {
  _COIL_SOURCE* s = QVX_CALLOC(_COIL_SOURCE, 1);
  s->element_count = n;
  return s;
}

// Accepts null and a record whose list was never read: new_coil_source sets the count while the
// arrays are still null, so the loop tests the pointers as well as the count. The motion record is
// only pointed to and is not released here.
void free_coil_source(_COIL_SOURCE* s) {
  if (s == nullptr) return;
  for (int32_t i = 0; i < s->element_count && s->entries != nullptr; ++i) {
    // The one distribution goes with the sources that use it.
    if (s->element_types != nullptr && s->element_types[i] == COIL_TYPE_EXMAG) free_exmag_data();
    // The elements hang on the entries array, so they must go before it is freed below.
    delete s->entries[i].element;
  }
  free_and_null(&s->entries);
  free_and_null(&s->element_types);
  free_and_null(&s->integ_record);
  free_and_null(&s->symmetry_record);
  free_and_null(&s->edge_values);
  std::free(s);
}

// Clearing kind_data makes a repeated call harmless, since free_coil_source returns on null. The
// conversion notes are reset even when the source had no kind data.
void free_coil_kind_data(_FIELD_SOURCE* source) {
  free_coil_source(static_cast<_COIL_SOURCE*>(source->kind_data));
  source->kind_data = nullptr;
  reset_arc_conversion_note();
  reset_gce_conversion_note();
  reset_loop_conversion_note();
}

namespace {

bool flag(int32_t v) { return v == 0 || v == 1; }

// POTENTIAL 0 gives region code 1; others keep their two low bits.
uint32_t region_of(int32_t potential) {
  // Since 0 is mapped to 1, code 0 has to be asked for by a nonzero multiple of 4: 4 & 3 = 0,
  // while 6 & 3 = 2.
  return potential == 0 ? 1u : static_cast<uint32_t>(potential) & 3u;
}

// A coil acts only on the elements whose material has its region code: a
// code that no volume material carries would give no load at all.
void check_region(int32_t series, int32_t potential, uint32_t region, bool json) {
  // Without materials there are no codes to compare with, so the check passes.
  if (no_mat_ids <= 0) return;
  std::string codes;
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const uint32_t c = (mat_properties[i].flags & MAT_POTENTIAL_MASK) >> MAT_POTENTIAL_SHIFT;
    if (c == region) return;
    const std::string t = std::to_string(c);
    // Lists each code once for the message: materials with codes 0, 0 and 2 give "0, 2".
    if (codes.find(t) == std::string::npos) codes += (codes.empty() ? "" : ", ") + t;
  }
  const std::string message = "COIL SERIES_ID " + std::to_string(series) + ": POTENTIAL " +
                              std::to_string(potential) + " gives the region code " +
                              std::to_string(region) +
                              ", which no volume material carries (their codes: " + codes +
                              "), so the coil would act on no element: give POTENTIAL the code of "
                              "the materials it acts in (4 for code 0), or those materials this "
                              "POTENTIAL.";
  if (json) json_key_error(message + " Check key %s.", "POTENTIAL");
  write_card_heading(message + "\n");
  card_error(input_card_file);
}

}  // namespace

// In JSON form entry is the input and echo receives the keys consulted; in card form entry is the
// output, filled with the JSON equivalent of the cards. Optional values that are absent keep the 0
// they start with.
void read_coil_source(int32_t* running_index, Json::Value& entry, Json::Value& echo) {
  const bool json = is_json_input();
  int32_t series = 0, time_id = 0, n = 0, motion = 0, in_rotor = 0, potential = 0, to_meshed = 0;
  if (json) {
    if (!json_int_member(entry, "SERIES_ID", &series))
      json_fatal_error(" No SERIES_ID keys found.", entry);
    if (series < 1) json_range_error("SERIES_ID", series, "at least 1");
    // The range is tested only when the key is present. TIME_ID 0 is accepted here because a
    // circuit may still come to drive the coil; check_coil_sources_after_block decides that.
    if (json_int_member(entry, "TIME_ID", &time_id) && time_id < 0)
      json_range_error("TIME_ID", time_id, "at least 0");
    echo["SERIES_ID"] = entry["SERIES_ID"];
    echo["TIME_ID"] = entry.isMember("TIME_ID") ? entry["TIME_ID"] : Json::Value();
    if (entry.isMember("data") && entry["data"].isArray())
      n = static_cast<int32_t>(entry["data"].size());
    if (json_int_member(entry, "MOTION_ID", &motion) && motion < 0)
      json_range_error("MOTION_ID", motion, "at least 0");
    if (analysis_type.motion_coil != 0)
      echo["MOTION_ID"] = entry.isMember("MOTION_ID") ? entry["MOTION_ID"] : Json::Value();
    // An absent key leaves the default and gets no echo, unlike TIME_ID, which is echoed as null.
    // The test is a plain function pointer, so a lambda passed as ok must capture nothing.
    auto optional = [&](const char* key, int32_t* v, bool (*ok)(int32_t), const char* allowed) {
      if (!json_int_member(entry, key, v)) return;
      if (!ok(*v)) json_range_error(key, *v, allowed);
      echo[key] = entry[key];
    };
    optional("IN_ROTOR", &in_rotor, flag, "0 or 1");
    optional(
        "POTENTIAL", &potential, [](int32_t v) { return v >= 0; }, "at least 0");
    optional("TO_MESHED_COIL", &to_meshed, flag, "0 or 1");
    check_region(series, potential, region_of(potential), true);
  } else {
    begin_source_card(
        "*COIL   * SERIES_ID  *  TIME_ID * NO_ELEMENTS * MOTIN_ID * IN_ROTOR * "
        "POTENTIAL * TO_MESHED_COIL *\n",
        "%s %d %d %d %d %d %d %d");
    std::string keyword;
    convert_card_value(input_card_file, &keyword);
    // The order of the pointers is the column order of the card. For example, 3 1 12 0 0 2 0 gives
    // series 3, time function 1, 12 elements, no motion, IN_ROTOR 0, POTENTIAL 2 (region code 2)
    // and TO_MESHED_COIL 0.
    for (int32_t* v : {&series, &time_id, &n, &motion, &in_rotor, &potential, &to_meshed})
      convert_card_value(input_card_file, v);
    if (series < 1 || time_id < 0 || n < 1 || motion < 0 || !flag(in_rotor) || potential < 0 ||
        !flag(to_meshed))
      card_error(input_card_file);
    // A count the rest of the file cannot hold is a bad card, not a giant
    // allocation.
    refuse_count_beyond_input(input_card_file, n);
    check_region(series, potential, region_of(potential), false);
  }
  // Without moving coils the motion would be passed over.
  if (motion != 0 && analysis_type.motion_coil == 0)
    fail_invalid_argument("COIL SERIES_ID " + std::to_string(series) + ": MOTION_ID " +
                          std::to_string(motion) +
                          " moves the coil, and the job has no moving coils (a COIL_MOTION of "
                          "block \"19_Motion\"; card form: MOTION 1 or 4 of block "
                          "\"2_Analysis_Type\"). Give the motion or set MOTION_ID 0.\n");
  // A coil's field is taken in the fixed frame and its region must lie in
  // the stator, so the flag would only run a CIRCUIT supply of the coil at
  // the rotor's slip frequency, beside a field at the run's.
  if (in_rotor != 0) {
    const std::string head = "COIL SERIES_ID " + std::to_string(series) +
                             " is marked IN_ROTOR 1, and its region (the volume elements of "
                             "POTENTIAL region code " +
                             std::to_string(region_of(potential)) + ")";
    // Both outcomes end the job; the test only picks the explanation. Past this block in_rotor is
    // 0.
    if (analysis_type.motion_sliding == 0)
      fail_invalid_argument(head + " has no rotor to lie in: the job has no sliding mesh "
                                   "(SLIDE_MOTION of block \"19_Motion\"). Set IN_ROTOR 0.\n");
    fail_invalid_argument(head + " lies in the stator: a coil's field is taken in the fixed "
                                 "frame, whatever the rotor does. Set IN_ROTOR 0; for a winding "
                                 "that turns with the rotor give a conductor source (ELMCUR) with "
                                 "IN_ROTOR 1.\n");
  }
  total_coil_elements += n;
  _COIL_SOURCE* coil = new_coil_source(n);
  coil->motion_id = motion;
  coil->region = region_of(potential);
  coil->to_meshed_coil = static_cast<uint32_t>(to_meshed);
  _FIELD_SOURCE* s = add_field_source();
  s->series_id = static_cast<uint32_t>(series);
  s->kind = SOURCE_COIL;
  s->time_id = time_id;
  s->in_rotor = static_cast<int16_t>(in_rotor);
  // From here the source owns the coil record, and free_coil_kind_data releases it.
  s->kind_data = coil;
  if (json) {
    if (n > 0) read_coil_elements_json(coil, entry["data"], echo["data"]);
  } else {
    entry["SERIES_ID"] = series;
    entry["TIME_ID"] = time_id;
    // Written under the same condition as the JSON echo; without moving coils a nonzero motion has
    // already been refused.
    if (analysis_type.motion_coil != 0) entry["MOTION_ID"] = motion;
    entry["IN_ROTOR"] = in_rotor;
    entry["POTENTIAL"] = potential;
    entry["TO_MESHED_COIL"] = to_meshed;
    // Indexing with "data" creates the member as null, and the list reader fills it.
    read_coil_elements(coil, entry["data"]);
  }
  s->index = (*running_index)++;
  s->circuit_driven = 0;
  s->load_vector = nullptr;
  s->state = QVX_CALLOC(_SOURCE_STATE, 1);
  field_sources.coil_source_present = 1;
}

// Must run once the circuits have marked the sources they drive, or a coil fed by a circuit with
// TIME_ID 0 would be refused. A coil passes with either a nonzero time_id or a nonzero
// circuit_driven.
void check_coil_sources_after_block() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->circuit_driven != 0 || s->time_id != 0) continue;
    fail_invalid_argument("COIL SERIES_ID " + std::to_string(s->series_id) +
                          " has TIME_ID 0 and no CIRCUIT drives it, so its current would be 0 at "
                          "every step: give it the TIME_ID of its time function.\n");
  }
}

// Must run before a moving coil's field is evaluated: until then coil->motion is null, which means
// at rest. With motion_id 0 it stays null for good.
void resolve_coil_motion(_FIELD_SOURCE* source) {
  auto* coil = static_cast<_COIL_SOURCE*>(source->kind_data);
  if (coil == nullptr || coil->motion_id == 0) return;
  const _MOTION* motion = find_motion(coil->motion_id);
  if (motion->type != MOTION_COIL)
    fail_invalid_argument("COIL SERIES_ID " + std::to_string(source->series_id) +
                          ": MOTION_ID " + std::to_string(coil->motion_id) +
                          " is not a COIL_MOTION of block \"19_Motion\"; a coil moves by a "
                          "COIL_MOTION entry.\n");
  // Bound only after the type test, so a coil never points to another kind of motion. The pointer
  // is borrowed, and the motion record has to outlive its use by the coil.
  coil->motion = motion;
}

