// The entries of the field-source block whose headers this reader takes
// itself: the conductor sources (ELMCUR, SDEFCOIL, PHICOIL, DCCURR), the
// surface sources (SUFCUR2, SUFCUR, MPOTSUF), the scalar-analysis and
// waveguide entries with their analysis restrictions, CIRCUIT and NETWORK.
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/potential_gauge.h"
#include "potential/unknown_numbering.h"
#include "source/magnet/magnet_input.h"
#include "source/source_input_internal.h"
#include "source/source_services.h"
#include "source/source_values.h"
#include "source/surface_sources.h"

namespace {

// Turns one entry of the field-source block into a _FIELD_SOURCE, or into circuit or network data.
// The source readers share one path: refuse the entry if the analysis kind cannot take it, read
// and check the header from JSON keys or card columns, create the record with new_source, read the
// kind's data and close with finish_source. In JSON form they copy the accepted keys to the echo;
// in card form they write the values into the converted entry, which is the same object that JSON
// form uses as input. The running index, the part counters and a few global settings carry over
// from entry to entry.
bool flag(int32_t v) { return v == 0 || v == 1; }
bool at_least_0(int32_t v) { return v >= 0; }
bool at_least_1(int32_t v) { return v >= 1; }

// The required SERIES_ID of a JSON entry; shown goes with a missing one.
int32_t json_series_id(const Json::Value& object, const Json::Value& shown) {
  // Starts at 0 so that the value is defined before the key is read. The lower bound of 1 matches
  // the card checks and lets new_source cast the id to uint32_t without wrapping a negative
  // number.
  int32_t id = 0;
  if (!json_int_member(object, "SERIES_ID", &id)) json_fatal_error(" No SERIES_ID keys found.", shown);
  if (id < 1) json_range_error("SERIES_ID", id, "at least 1");
  return id;
}

// An optional integer key: taken when present as an integer, then checked.
bool json_optional_int(const Json::Value& object, const char* key, int32_t* value,
                       bool (*valid)(int32_t)) {
  // A false return skips the check, so the default that a caller has preset may lie outside the
  // range a written value must meet: parts of a MAGNET starts at 0, while a written NO_ELEMS must
  // be at least 1.
  if (!json_int_member(object, key, value)) return false;
  if (!valid(*value)) json_block_error(key);
  return true;
}

// The input's member as it stands; null when absent.
Json::Value as_given(const Json::Value& object, const char* key) {
  // Takes the object as const, so asking for an absent key does not add it to the entry. An echo
  // filled through this function shows the absent key as null.
  return object.isMember(key) ? object[key] : Json::Value();
}

// The card's next values, in template order.
void card_ints(std::initializer_list<int32_t*> targets) {
  // Each call takes the next value of the card, so the order of the pointers is the order of the
  // columns. The targets are all integers: two swapped pointers would compile and exchange, for
  // instance, TIME_ID and SMAT_ID.
  for (int32_t* t : targets) convert_card_value(input_card_file, t);
}

// Called last, after the kind's data have been read: it overwrites circuit_driven, load_vector and
// ops, so a kind reader cannot set these itself. The index is taken here too, which numbers the
// sources in the order in which they are completed.
void finish_source(_FIELD_SOURCE* s, _SOURCE_BLOCK_STATE& block, bool with_state,
                   const _SOURCE_OPS* ops) {
  s->index = block.running_index++;
  s->circuit_driven = 0;
  s->load_vector = nullptr;
  // A state that the kind's reader has already made is kept; replacing it would lose its contents
  // and leak it.
  if (with_state && s->state == nullptr) s->state = QVX_CALLOC(_SOURCE_STATE, 1);
  s->ops = ops;
}

// The record joins the list as soon as it is created, so callers check the header values first.
// Index, state and ops are still to be set by finish_source.
_FIELD_SOURCE* new_source(int32_t series_id, int32_t kind, int32_t time_id, int32_t in_rotor) {
  _FIELD_SOURCE* s = add_field_source();
  s->series_id = static_cast<uint32_t>(series_id);
  s->kind = kind;
  s->time_id = time_id;
  s->in_rotor = static_cast<int16_t>(in_rotor);
  return s;
}

// Works as a pair with the steady-current refusal below. A static run without steady current stops
// here, a run with steady current stops there, and SUFCUR and SUFCUR2 go on when neither flag is
// set.
bool static_not_steady_current() {
  return analysis_type.analysis_static != 0 && analysis_type.analysis_steady_current == 0;
}

// The surface-current unknown is not joined to the up-wind conduction
// system: a static steady-current run passed the source over and listed no
// current with exit 0, and a stepped one broke down at its first iteration.
void refuse_surface_current_in_steady_current_run(const _SOURCE_ENTRY& e, const char* kind,
                                                  const Json::Value& in) {
  if (analysis_type.analysis_steady_current == 0) return;
  refuse_source_entry(e,
                      std::string(kind) +
                          " cannot be used in a STEADY_CURRENT run: feed the conductor through "
                          "the electrodes of a DCCURR or PHICOIL source.",
                      in);
}

// Called with the four conductor kinds, so the default stands for DCCURR. conductor_heading and
// the data switch of read_conductor_entry use the same default: a new conductor kind needs a case
// in all three or it is read as a DCCURR.
const _SOURCE_OPS* conductor_ops(int32_t kind) {
  switch (kind) {
    case SOURCE_ELMCUR:
      return &elmcur_source_ops;
    case SOURCE_SDEFCOIL:
      return &sdefcoil_source_ops;
    case SOURCE_PHICOIL:
      return &phi_coil_source_ops;
    default:
      return &dccurr_source_ops;
  }
}

const char* conductor_heading(int32_t kind) {
  switch (kind) {
    case SOURCE_ELMCUR:
      return "*ELMCUR  *SERIES_ID *NO_MAT_IDS *OPTION * IN_ROTOR *\n";
    case SOURCE_SDEFCOIL:
      return "*SDEFCOIL  *SERIES_ID *NO_PARTS * IN_ROTOR *\n";
    case SOURCE_PHICOIL:
      return "*PHICOIL  *SERIES_ID * NO_PARTS * IN_ROTOR *\n";
    default:
      return "*DCCURR  * SERIES_NO * NO_PARTS * IN_ROTOR *\n";
  }
}

}  // namespace

// The four conductor kinds differ in few header values, so they share this header code and part
// ways at the data switch. None of the headers has a time function, hence the time id 0 given to
// new_source.
void read_conductor_entry(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  int32_t series = 0, parts = 0, option = 0, in_rotor = 0;
  if (e.json) {
    series = json_series_id(in, in);
    echo["SERIES_ID"] = in["SERIES_ID"];
    // JSON input does not state the number of parts; it is the length of this list. MAT_IDS [4, 7]
    // gives a DCCURR two parts. A missing list leaves 0, which is refused here for PHICOIL, while
    // the other kinds go on to their reader with 0.
    const char* list = kind == SOURCE_DCCURR ? "MAT_IDS" : "data";
    if (in.isMember(list) && in[list].isArray()) parts = static_cast<int32_t>(in[list].size());
    if (kind == SOURCE_PHICOIL && parts == 0) json_fatal_error(" No data keys found.", in);
    if (kind == SOURCE_ELMCUR && json_optional_int(in, "OPTION", &option, flag))
      echo["OPTION"] = in["OPTION"];
    if (json_optional_int(in, "IN_ROTOR", &in_rotor, flag)) echo["IN_ROTOR"] = in["IN_ROTOR"];
  } else {
    std::string keyword;
    // ELMCUR has one column more than the others, OPTION before IN_ROTOR, so it needs its own
    // template and target list. The keyword is the first value of the template and must be taken
    // before the integers.
    if (kind == SOURCE_ELMCUR) {
      begin_source_card(conductor_heading(kind), "%s %d %d %d %d");
      convert_card_value(input_card_file, &keyword);
      card_ints({&series, &parts, &option, &in_rotor});
    } else {
      begin_source_card(conductor_heading(kind), "%s %d %d %d");
      convert_card_value(input_card_file, &keyword);
      card_ints({&series, &parts, &in_rotor});
    }
    // One test serves all four kinds: option keeps its 0 where the card has no such column and
    // passes.
    if (series < 1 || parts < 1 || !flag(in_rotor) || !flag(option)) card_error(input_card_file);
  }
  _FIELD_SOURCE* s = new_source(series, kind, 0, in_rotor);
  if (!e.json) {
    // In card form this object is the converted entry, so the header is written once it has passed
    // its checks. In JSON form it already holds the values as given.
    in["SERIES_ID"] = series;
    if (kind == SOURCE_ELMCUR) in["OPTION"] = option;
    in["IN_ROTOR"] = in_rotor;
  }
  Json::Value scratch;
  Json::Value& echo_data = e.json ? echo["data"] : scratch;
  switch (kind) {
    case SOURCE_ELMCUR:
      read_elmcur(s, parts, option, in["data"], echo_data);
      break;
    case SOURCE_SDEFCOIL:
      // The counter is passed by address so that the reader can continue the part numbers from the
      // previous source of the same kind. PHICOIL and DCCURR have their own counters; ELMCUR has
      // none.
      read_sdefcoil(s, parts, &block.sdefcoil_parts, in["data"], echo_data);
      break;
    case SOURCE_PHICOIL:
      read_phicoil(s, parts, &block.phicoil_parts, in["data"], echo_data);
      break;
    default:
      read_dccurr(s, series, parts, &block.dccurr_parts, in, e.json ? echo : scratch);
      break;
  }
  finish_source(s, block, true, conductor_ops(kind));
}

void read_magnet_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  int32_t series = 0, time_id = 0, parts = 0, input_type = 0, in_rotor = 0;
  if (e.json) {
    series = json_series_id(in, *e.block);
    // A JSON magnet must name its time function, at least 1. In card form the column is always
    // read, and the value 0 gets its own message further down.
    if (!json_int_member(in, "TIME_ID", &time_id))
      json_fatal_error(" No TIME_ID keys found.", *e.block);
    if (time_id < 1) json_block_error("TIME_ID");
    const bool rotor_given = json_optional_int(in, "IN_ROTOR", &in_rotor, flag);
    echo["SERIES_ID"] = in["SERIES_ID"];
    echo["TIME_ID"] = in["TIME_ID"];
    if (rotor_given) echo["IN_ROTOR"] = in["IN_ROTOR"];
    // "data" wins over "NO_ELEMS".
    const Json::Value& given = in;
    // The length of the list decides: with three items in "data" and NO_ELEMS 5, parts is 3 and
    // NO_ELEMS is neither checked nor echoed.
    if (given.isMember("data") && given["data"].isArray())
      parts = static_cast<int32_t>(given["data"].size());
    else if (json_optional_int(in, "NO_ELEMS", &parts, at_least_1))
      echo["NO_ELEMS"] = in["NO_ELEMS"];
    if (json_optional_int(in, "INPUT_TYPE", &input_type,
                          [](int32_t v) { return v >= 0 && v <= 5; }))
      echo["INPUT_TYPE"] = in["INPUT_TYPE"];
    // An INPUT_TYPE 1 part with vectors in the input lists its elements in
    // "data"; its element count is the count of that list.
  } else {
    std::string keyword;
    begin_source_card("* MAGNET *  SERIES_NO * TIME_ID *  NO_DATA * INPUT_TYPE *\n",
                      "%s %d %d %d %d");
    convert_card_value(input_card_file, &keyword);
    card_ints({&series, &time_id, &parts, &input_type});
    // TIME_ID 0 passes this test on purpose, so that the explanation below is shown instead of a
    // plain card error.
    if (series < 1 || time_id < 0 || parts < 1 || input_type < 0 || input_type > 5)
      card_error(input_card_file);
    // Without a time function the magnet's amplitude is 0 at every step,
    // so it would act on nothing.
    if (time_id == 0)
      fail_invalid_argument("MAGNET SERIES_NO " + std::to_string(series) +
                            " has TIME_ID 0, so its magnetization would be zero at every step: "
                            "give it a time function (one of constant value 1 for a permanent "
                            "magnet).\n");
  }
  // In a phasor solve a linear magnet is a source like any other, its
  // magnetization times the phasor of its time function. A nonlinear
  // magnet's law holds its remanence as a static bias, which a phasor of
  // one frequency cannot carry.
  if (analysis_type.analysis_ac != 0 && (input_type == 4 || input_type == 5))
    refuse_source_entry(e,
                        "MAGNET INPUT_TYPE " + std::to_string(input_type) +
                            " (a nonlinear magnet) cannot be used in AC calculation: give the "
                            "magnet in a static or transient analysis, or as a linear magnet "
                            "(INPUT_TYPE 0 to 3).",
                        in);
  _FIELD_SOURCE* s = new_source(series, SOURCE_MAGNET, time_id, 0);
  if (!e.json) {
    in["SERIES_ID"] = series;
    in["TIME_ID"] = time_id;
    in["INPUT_TYPE"] = input_type;
  }
  Json::Value scratch;
  // Takes the whole entry, not just its "data" member as most conductor readers do.
  read_magnet_source(s, parts, input_type, in, e.json ? echo : scratch);
  // A magnet gets no _SOURCE_STATE from here, unlike the conductor, surface-current and waveguide
  // sources.
  finish_source(s, block, false, &magnet_source_ops);
  s->in_rotor = 0;
}

// The form with a list of parts. The analysis checks come before the header is read, so a refused
// entry leaves no record in the source list.
void read_sufcur2_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  // Refused in both forms: the JSON form ran a static job with a source it
  // cannot carry.
  if (static_not_steady_current())
    refuse_source_entry(e, "SUFCUR2 cannot be used in static calculation.", in);
  refuse_surface_current_in_steady_current_run(e, "SUFCUR2", in);
  int32_t series = 0, parts = 0, in_rotor = 0;
  if (e.json) {
    series = json_series_id(in, *e.block);
    if (in.isMember("data") && in["data"].isArray()) parts = static_cast<int32_t>(in["data"].size());
    const bool rotor_given = json_optional_int(in, "IN_ROTOR", &in_rotor, flag);
    echo["SERIES_ID"] = in["SERIES_ID"];
    if (rotor_given) echo["IN_ROTOR"] = in["IN_ROTOR"];
  } else {
    std::string keyword;
    begin_source_card("* SUFCUR2 * SERIES_NO * NO_PARTS * IN_ROTOR *\n", "%s %d %d %d");
    convert_card_value(input_card_file, &keyword);
    card_ints({&series, &parts, &in_rotor});
    if (series < 1 || parts < 1) card_error(input_card_file);
  }
  // Stored under the same kind as a SUFCUR entry, so later code sees one kind with one or more
  // parts. The time id is 0 because this header has no time function.
  _FIELD_SOURCE* s = new_source(series, SOURCE_SUFCUR, 0, in_rotor);
  if (!e.json) {
    in["SERIES_ID"] = series;
    in["IN_ROTOR"] = in_rotor;
  }
  Json::Value scratch;
  read_sufcur(s, parts, in["data"], e.json ? echo["data"] : scratch);
  // A global setting, not part of the source. One surface-current entry of either form clears it,
  // and the readers here do not set it again, so the order of the entries does not matter.
  potential_without_phi = 0;
  finish_source(s, block, true, nullptr);
}

// The short form: one surface, one current and one time function, stored as a surface-current
// source with a single part. The analysis checks are those of SUFCUR2.
void read_sufcur_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  if (static_not_steady_current())
    refuse_source_entry(e, "SUFCUR cannot be used in static calculation.", in);
  refuse_surface_current_in_steady_current_run(e, "SUFCUR", in);
  int32_t series = 0, time_id = 0, smat_id = 0, in_rotor = 0, conductor = 0;
  double current = 0.0;
  bool current_given = false;
  if (e.json) {
    series = json_series_id(in, *e.block);
    json_optional_int(in, "TIME_ID", &time_id, at_least_0);
    json_optional_int(in, "SMAT_ID", &smat_id, at_least_1);
    // Presence is noted apart from the value, because a CURRENT that was left out and one written
    // as 0 both end as 1 A, but the written one is reported.
    if (in.isMember("CURRENT")) {
      current = json_expression_value(in, "CURRENT");
      current_given = true;
    }
    const bool rotor_given = json_optional_int(in, "IN_ROTOR", &in_rotor, flag);
    for (const char* key : {"SERIES_ID", "TIME_ID", "SMAT_ID", "CURRENT"})
      echo[key] = as_given(in, key);
    if (rotor_given) echo["IN_ROTOR"] = in["IN_ROTOR"];
  } else {
    std::string keyword;
    // The template has one column more than the heading names: a volume id after IN_ROTOR. The
    // JSON form has no key for it, so conductor stays 0 there.
    begin_source_card("* SUFCUR  *  SERIES_NO * TIME_ID * SMAT_ID * CURRENT * IN_ROTOR * \n",
                      "%s %d %d %d %lf %d %d");
    convert_card_value(input_card_file, &keyword);
    card_ints({&series, &time_id, &smat_id});
    // The keyword and three integers come before CURRENT, so it is the fifth token. "SUFCUR 1 2 5"
    // has four tokens and counts as not given; "SUFCUR 1 2 5 0" has five and leads to the warning.
    current_given = card_tokens.size() > 4;
    convert_card_value(input_card_file, &current);
    card_ints({&in_rotor, &conductor});
    if (series < 1 || time_id < 0 || smat_id < 1 || !flag(in_rotor) || conductor < 0)
      card_error(input_card_file);
  }
  if (current == 0.0) {
    // 0 stands for the unit current; say so when the input wrote it.
    if (current_given)
      write_card_heading(" *** warning *** CURRENT 0 of SUFCUR SERIES_ID=" +
                         std::to_string(series) + " is taken as 1 A.\n");
    current = 1.0;
  }
  _FIELD_SOURCE* s = new_source(series, SOURCE_SUFCUR, time_id, in_rotor);
  if (!e.json) {
    in["SERIES_ID"] = series;
    in["TIME_ID"] = time_id;
    in["SMAT_ID"] = smat_id;
    // Holds the current in use, so a card with 0 or no CURRENT is converted to 1. The JSON echo
    // keeps what the input wrote.
    in["CURRENT"] = current;
    in["IN_ROTOR"] = in_rotor;
  }
  _SURFACE_CURRENT_SOURCE* data = create_surface_current_source(1);
  s->kind_data = data;
  data->parts[0].surface_id = smat_id;
  data->parts[0].current = current;
  // A volume id limits nothing when it is 0: the part then gets no volume list. Otherwise the list
  // has this one id.
  if (conductor >= 1) {
    data->parts[0].volume_id_count = 1;
    data->parts[0].volume_ids = int_calloc(1, __FILE__, __LINE__);
    data->parts[0].volume_ids[0] = conductor;
  }
  potential_without_phi = 0;
  finish_source(s, block, true, nullptr);
}

// Makes a surface potential source that is either given, with a time function, or not given. It
// has no operation table and gets no state from finish_source.
void read_mpotsuf_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  // Refused in both forms: the JSON form let an electro-static job take it.
  if (analysis_type.analysis_static != 0 && analysis_type.analysis_electric == 1)
    refuse_source_entry(e, "MPOTSUF can be used only in magnetic calculation.", in);
  int32_t series = 0, smat_id = 0, time_id = 0;
  if (e.json) {
    series = json_series_id(in, *e.block);
    json_optional_int(in, "SMAT_ID", &smat_id, at_least_1);
    json_optional_int(in, "TIME_ID", &time_id, at_least_0);
    for (const char* key : {"SERIES_ID", "SMAT_ID", "TIME_ID"}) echo[key] = as_given(in, key);
  } else {
    std::string keyword;
    begin_source_card("*MPOTSUF  *  SERIES_NO  * SMAT_ID * TIME_ID *\n", "%s %d %d %d");
    convert_card_value(input_card_file, &keyword);
    card_ints({&series, &smat_id, &time_id});
    if (series < 1 || smat_id < 1 || time_id < 0) card_error(input_card_file);
  }
  _FIELD_SOURCE* s = new_source(series, SOURCE_MPOTSUF, time_id, 0);
  if (!e.json) {
    in["SERIES_ID"] = series;
    in["SMAT_ID"] = smat_id;
    in["TIME_ID"] = time_id;
  }
  _SURFACE_POTENTIAL_SOURCE* data = QVX_CALLOC(_SURFACE_POTENTIAL_SOURCE, 1);
  data->surface_id = smat_id;
  // TIME_ID decides: three entries with TIME_ID 0, 3 and 4 give the flags 0, 1 and 1 and raise
  // no_given_potentials by 2. The flag and the counter must change together.
  data->given = time_id != 0 ? 1 : 0;
  s->kind_data = data;
  if (time_id != 0) ++no_given_potentials;
  finish_source(s, block, false, nullptr);
}

// Checks the analysis kind and leaves the reading to read_scalar_source. EPOTSUF, EPOTVOL and
// POTNODE need the electric analysis; the other two kinds that dispatch sends here, TEMPSUF and
// HEATVOL, need the thermal one.
void read_scalar_entry(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  const bool electric = kind == SOURCE_EPOTSUF || kind == SOURCE_EPOTVOL || kind == SOURCE_POTNODE;
  const bool accepted = electric ? analysis_type.analysis_electric != 0
                                 : analysis_type.analysis_thermal != 0;
  if (!accepted)
    refuse_source_entry(e,
                        std::string(source_kind_name(kind)) + " can be used only in " +
                            (electric ? "electro_static" : "thermal_static") + " calculation.",
                        *e.input);
  read_scalar_source(kind, block, e);
}

void read_wgmode_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  Json::Value& echo = *e.echo;
  if (analysis_type.analysis_ac_4 == 0)
    refuse_source_entry(e, "WGMODE can be used only in microwave calculation.", in);
  // Both forms deliver the header through this shared buffer, in the order series, surface
  // material, coordinate system, type, matching.
  int32_t* v = card_values.ints;
  if (e.json) {
    // The buffer still holds the values of whatever was read before. Without clearing it, an
    // optional key that is absent would take over an old number.
    for (int k = 0; k < 6; ++k) v[k] = 0;
    card_values.reals[0] = 0.0;
    if (!json_read_positive_int(in, "SERIES_ID"))
      json_fatal_error(" No SERIES_ID keys found.", *e.block);
    json_read_positive_int_2(in, "SMAT_ID");
    json_read_nonnegative_int_3(in, "COORD_ID");
    json_read_int_4(in, "TYPE");
    json_read_flag_5(in, "MATCHING");
    for (const char* key : {"SERIES_ID", "SMAT_ID", "COORD_ID", "TYPE", "MATCHING"})
      echo[key] = as_given(in, key);
  } else {
    std::string keyword;
    read_wgmode_line(input_card_file, keyword);
    if (v[0] < 1 || v[1] < 1 || v[2] < 0 || v[3] < 0 || !flag(v[4])) card_error(input_card_file);
  }
  // Copied out of the shared buffer at once, so a later read through card_values cannot change
  // them before read_waveguide_port gets them.
  const int32_t series = v[0], smat_id = v[1], coord_id = v[2], type = v[3], matching = v[4];
  _FIELD_SOURCE* s = new_source(series, SOURCE_WGMODE, 0, 0);
  if (!e.json) {
    in["SERIES_ID"] = series;
    in["SMAT_ID"] = smat_id;
    in["COORD_ID"] = coord_id;
    in["TYPE"] = type;
    in["MATCHING"] = matching;
  }
  read_waveguide_port(s, smat_id, coord_id, type, matching, in, echo);
  finish_source(s, block, true, nullptr);
}

// Creates no source and takes no index. In card form the header line has to be consumed before
// read_circuit can go on with the cards behind it.
void read_circuit_entry(const _SOURCE_ENTRY& e) {
  if (e.json) {
    read_circuit_json(*e.input, *e.echo);
    return;
  }
  std::string keyword;
  read_circuit_line(input_card_file, keyword);
  read_circuit(*e.input);
}

// Sets the two region factors and then reads the network itself. Like CIRCUIT it creates no source
// record here.
void read_network_entry(const _SOURCE_ENTRY& e) {
  Json::Value& in = *e.input;
  double factor = 1.0, parallel = 1.0;
  if (e.json) {
    // Preset because the values come back through the shared buffer: an absent REGION_PARALLEL
    // then reads as 1 instead of a number left by an earlier entry.
    card_values.reals[0] = 1.0;
    card_values.reals[1] = 1.0;
    if (!json_read_factor_1(in, "REGION_FACTOR"))
      json_fatal_error(" No REGION_FACTOR keys found.", *e.block);
    const bool parallel_given = json_read_factor_2(in, "REGION_PARALLEL") != 0;
    factor = card_values.reals[0];
    parallel = card_values.reals[1];
    (*e.echo)["REGION_FACTOR"] = in["REGION_FACTOR"];
    if (parallel_given) (*e.echo)["REGION_PARALLEL"] = in["REGION_PARALLEL"];
  } else {
    std::string keyword;
    read_network_line(input_card_file, keyword);
    // A 0 on the card, for either value, stands for 1. This also keeps the division below from
    // dividing by zero, and the converted entry gets the replaced value.
    factor = card_values.reals[0] == 0.0 ? 1.0 : card_values.reals[0];
    parallel = card_values.reals[1] == 0.0 ? 1.0 : card_values.reals[1];
    in["REGION_FACTOR"] = factor;
    in["REGION_PARALLEL"] = parallel;
  }
  // The inverse is computed first because the factor is built from it: REGION_FACTOR 4 with
  // REGION_PARALLEL 2 gives an inverse of 0.5 and a region_factor of 2. Both are set before the
  // network data are read.
  region_parallel_inverse = 1.0 / parallel;
  region_factor = factor * region_parallel_inverse;
  if (e.json) {
    read_network_json(in["data"], (*e.echo)["data"]);
  } else {
    read_network(in["data"]);
  }
}
