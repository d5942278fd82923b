// The parts of a MAGNET source in both input forms: a vector per material,
// a vector per element (from the input or the initial-magnetization file), a
// sine series over the angle and three formulas of position.
#include "source/magnet/magnet_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "parser/formula.h"
#include "post/solution_services.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/magnet/magnetization_file.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"
#include "source/source_values.h"

namespace {

// Turns one MAGNET source, given as JSON or cards, into magnet records tied to materials.
// read_magnet_source checks the analysis type and the count, creates the records and hands them to
// the reader of the input type. The readers check the values, keep a JSON copy of them (the echo
// for JSON input, the input document itself for cards), fill the records and bind them to their
// materials. Sine terms and parsed formulas are shared between the records of a source, with
// record 0 holding them first. The two nonlinear forms also replace the material's magnetic
// property and may raise nonlinear_magnet_mode.
const char* const MAGNETIZATION_FILE = "initial_magnetization.dat";

std::string series_text(const _FIELD_SOURCE* source) {
  return "MAGNET SERIES_ID " + std::to_string(source->series_id);
}

// Nothing is sized by a count before the input shows it holds that many
// entries: a damaged count would otherwise ask for gigabytes.
void refuse_count_beyond_input(const _FIELD_SOURCE* source, const Json::Value& magnet,
                               int32_t count, const char* advice) {
  // Cards have no list whose length could be looked up, so the count is judged against the input
  // file; for JSON it is compared with the length of "data".
  if (!is_json_input()) {
    refuse_count_beyond_input(input_card_file, count);
    return;
  }
  const Json::Value& given = magnet["data"];
  // A missing "data" or one that is not a list counts as 0 entries, so it is refused for a count
  // of 1 or more. A list longer than count passes this test.
  const int32_t held = given.isArray() ? static_cast<int32_t>(given.size()) : 0;
  if (held < count)
    fail_invalid_argument(series_text(source) + ": NO_ELEMS is " + std::to_string(count) +
                          ", but \"data\" holds " + std::to_string(held) +
                          " entries: " + advice + "\n");
}

// A key of the MAGNET object or of its items that the input type does not
// take would be read by nobody: refused, naming the type that takes it.
void refuse_foreign_keys(const Json::Value& object, const std::set<std::string>& taken,
                         int32_t input_type) {
  // Asking a value that is not an object for its member names would fail inside the JSON library,
  // so such a value is left for the caller's own checks to report.
  if (!object.isObject()) return;
  for (const std::string& name : object.getMemberNames()) {
    if (taken.count(name) != 0) continue;
    json_key_error("%s is not used by MAGNET INPUT_TYPE " + std::to_string(input_type) +
                       ": remove it or give the INPUT_TYPE that takes it.",
                   name);
  }
}

// The keys accepted at the level of the MAGNET object whatever the input type; with_head adds
// those of a single type. A new common key has to be entered here, or refuse_foreign_keys rejects
// documents that use it.
const std::set<std::string> head_keys = {"SERIES_ID", "TIME_ID", "INPUT_TYPE", "NO_ELEMS",
                                         "IN_ROTOR",  "data",    "comment"};

std::set<std::string> with_head(std::initializer_list<const char*> more) {
  std::set<std::string> keys(head_keys);
  for (const char* k : more) keys.insert(k);
  return keys;
}

// JSON "MXYZ" of item: exactly three numbers or expressions. Required: a
// magnet whose vector was left out would carry no magnetization.
void json_mxyz(const Json::Value& item, double m[3]) {
  m[0] = m[1] = m[2] = 0.0;
  if (!item.isMember("MXYZ")) json_fatal_error(" No MXYZ keys found.", item);
  std::vector<double> v;
  json_double_array(item, "MXYZ", v);
  if (v.size() != 3) json_key_error("%s must hold three values: MX, MY and MZ.", "MXYZ");
  for (int i = 0; i < 3; ++i) m[i] = v[static_cast<size_t>(i)];
}

// A key missing from the input is echoed as null instead of being left out, so the echo shows the
// full set of keys listed by the caller.
void echo_keys(const Json::Value& from, Json::Value& to, std::initializer_list<const char*> keys) {
  for (const char* k : keys) to[k] = from.isMember(k) ? from[k] : Json::Value();
}

// The material of MAT_ID, which the magnet reaches through its element
// table, sine series or formulas.
_MAT_PROPERTY* magnet_material(const _FIELD_SOURCE* source, int32_t mat_id) {
  return source_material(source, "MAT_ID", mat_id);
}

// Ties entry i of the source to its material and to record i. The entry keeps the address of the
// record, so data->magnets must be allocated before this call and must not be moved afterwards.
void bind_entry(_CONDUCTOR_SOURCE* data, int32_t i, _MAT_PROPERTY* material, int32_t mat_id) {
  data->list.entries[i].key_material = material;
  data->list.entries[i].parts[0].mat_ids = {mat_id};
  data->list.entries[i].parts[0].reference = &data->magnets[i];
}

// One material item of INPUT_TYPE 0 and 2 (with_vector) or 3: MAT_ID,
// COORD_ID and, with a vector, MX, MY, MZ. heading: written before the card
// (null: none).
void read_material_item(int32_t input_type, int32_t i, bool with_vector, const char* heading,
                        Json::Value& magnet, Json::Value& echo, int32_t* mat_id, int32_t* coord_id,
                        double m[3]) {
  *mat_id = *coord_id = 0;
  // For the formula form no vector is read: m stays zero and read_formulas does not use it.
  m[0] = m[1] = m[2] = 0.0;
  if (is_json_input()) {
    // Look-ups go through a const reference because operator[] on a non-const Json::Value would
    // insert a missing key into the document.
    const Json::Value& in = magnet;
    if (!in.isMember("data") || !in["data"].isArray())
      json_fatal_error(
          input_type == MAGNET_SINE_SERIES ? " No data keys found." : "No data key found in MAGNET",
          in);
    const Json::Value& item = in["data"][static_cast<Json::ArrayIndex>(i)];
    if (!item.isObject() || !json_int_member(item, "MAT_ID", mat_id))
      json_fatal_error(" No MAT_ID keys found.", item);
    if (*mat_id < 1) json_block_error("MAT_ID");
    // COORD_ID is optional and stays 0 when it is left out; a negative number is refused.
    if (json_int_member(item, "COORD_ID", coord_id) && *coord_id < 0) json_block_error("COORD_ID");
    if (with_vector) {
      refuse_foreign_keys(item, {"MAT_ID", "COORD_ID", "MXYZ"}, input_type);
      json_mxyz(item, m);
      echo_keys(item, echo["data"][i], {"MAT_ID", "COORD_ID", "MXYZ"});
    } else {
      // Of the input types that use this function, only the formulas come without a vector, so the
      // type is named directly.
      refuse_foreign_keys(item, {"MAT_ID", "COORD_ID"}, MAGNET_FORMULAS);
      echo_keys(item, echo["data"][i], {"MAT_ID", "COORD_ID"});
    }
    return;
  }
  if (heading != nullptr) write_card_heading(heading);
  Json::Value object;
  if (with_vector) {
    read_card_values(input_card_file, "%d %d %lf %lf %lf", mat_id, coord_id, &m[0], &m[1], &m[2]);
  } else {
    read_card_values(input_card_file, "%d %d", mat_id, coord_id);
  }
  if (*mat_id < 1 || *coord_id < 0) card_error(input_card_file);
  // From here on the card is rebuilt as the JSON item it corresponds to. Appending it to "data"
  // keeps the card order, so a converted document lists the magnets in the same sequence.
  object["MAT_ID"] = *mat_id;
  object["COORD_ID"] = *coord_id;
  if (with_vector) {
    Json::Value v(Json::arrayValue);
    for (int k = 0; k < 3; ++k) v.append(m[k]);
    object["MXYZ"] = v;
  }
  magnet["data"].append(object);
}

// Gives each of the count materials one constant vector. The card heading is written before the
// first item only, as the cards of this form follow each other without other cards between them.
void read_vectors(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data, int32_t count,
                  Json::Value& magnet, Json::Value& echo) {
  if (is_json_input()) refuse_foreign_keys(magnet, head_keys, MAGNET_VECTOR);
  for (int32_t i = 0; i < count; ++i) {
    int32_t mat_id = 0, coord_id = 0;
    double m[3];
    read_material_item(
        MAGNET_VECTOR, i, true,
        i == 0 ? "* MAT_ID   *  COORD_ID   *   MX(MR)    *    MY(MT)   *     MZ    *\n" : nullptr,
        magnet, echo, &mat_id, &coord_id, m);
    _MAGNET_INPUT& r = data->magnets[i];
    r.input_type = MAGNET_VECTOR;
    r.coord_id = coord_id;
    for (int k = 0; k < 3; ++k) r.vector[k] = m[k];
    bind_entry(data, i, magnet_material(source, mat_id), mat_id);
  }
}

// Fills a single record, whatever the count: all rows go into one table under one material. The
// rows come from the input with READ_OPTION 0 and from a magnetization file with READ_OPTION 1.
void read_element_vectors(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data, int32_t count,
                          Json::Value& magnet, Json::Value& echo) {
  const bool json = is_json_input();
  int32_t mat_id = 0, coord_id = 0, read_option = 0;
  if (json) {
    if (!json_int_member(magnet, "MAT_ID", &mat_id))
      json_fatal_error(" No MAT_ID keys found.", magnet);
    if (mat_id < 1) json_block_error("MAT_ID");
    if (json_int_member(magnet, "COORD_ID", &coord_id) && coord_id < 0)
      json_block_error("COORD_ID");
    if (json_int_member(magnet, "READ_OPTION", &read_option) && read_option != 0 &&
        read_option != 1)
      json_block_error("READ_OPTION");
    // The test above needs a successful read to see a wrong number. This one catches a READ_OPTION
    // that is present but cannot be read as an integer, which would otherwise pass as 0.
    if (magnet.isMember("READ_OPTION") && !json_int_member(magnet, "READ_OPTION", &read_option))
      json_block_error("READ_OPTION");
    // The accepted keys depend on READ_OPTION, so it has to be read and checked first: a file name
    // given with READ_OPTION 0 is refused as a key without effect.
    refuse_foreign_keys(magnet,
                        read_option == 1 ? with_head({"MAT_ID", "COORD_ID", "READ_OPTION",
                                                      "INITIAL_MAGNETIZATION_FILE_NAME"})
                                         : with_head({"MAT_ID", "COORD_ID", "READ_OPTION"}),
                        MAGNET_ELEMENT_VECTORS);
    echo_keys(magnet, echo, {"MAT_ID", "COORD_ID", "READ_OPTION"});
  } else {
    write_card_heading("*  MAT_ID   *  COORD_ID   *  READ_OPTION *\n");
    read_card_values(input_card_file, "%d %d %d", &mat_id, &coord_id, &read_option);
    if (mat_id < 1 || coord_id < 0 || (read_option != 0 && read_option != 1))
      card_error(input_card_file);
    magnet["comment"] = "Linear magnetization vector input";
    magnet["MAT_ID"] = mat_id;
    magnet["COORD_ID"] = coord_id;
    magnet["READ_OPTION"] = read_option;
  }
  _MAGNET_INPUT& r = data->magnets[0];
  r.input_type = MAGNET_ELEMENT_VECTORS;
  r.coord_id = coord_id;
  r.table = QVX_CALLOC(_MAGNET_ELEMENT_TABLE, 1);
  // Provisional: with READ_OPTION 1 the number of rows delivered by the file reader replaces it
  // below.
  r.table->count = count;
  r.table->read_option = read_option;
  bind_entry(data, 0, magnet_material(source, mat_id), mat_id);
  if (read_option == 1) {
    // The default name holds for card input, which has no field for a name, and for JSON without
    // INITIAL_MAGNETIZATION_FILE_NAME.
    std::string name = MAGNETIZATION_FILE;
    if (json) {
      // The rows of a "data" list would be read by nobody.
      if (magnet.isMember("data"))
        json_key_error(
            "%s is not used with READ_OPTION 1, whose vectors come from the "
            "magnetization file: remove it, or give READ_OPTION 0.",
            "data");
      echo["NO_ELEMS"] = magnet.isMember("NO_ELEMS") ? magnet["NO_ELEMS"] : Json::Value();
      if (magnet.isMember("INITIAL_MAGNETIZATION_FILE_NAME")) {
        if (!magnet["INITIAL_MAGNETIZATION_FILE_NAME"].isString())
          json_block_error("INITIAL_MAGNETIZATION_FILE_NAME");
        name = magnet["INITIAL_MAGNETIZATION_FILE_NAME"].asString();
        echo["INITIAL_MAGNETIZATION_FILE_NAME"] = name;
      }
    } else {
      magnet["NO_ELEMS"] = count;
      magnet["INITIAL_MAGNETIZATION_FILE_NAME"] = name;
    }
    const std::vector<_MAGNET_ELEMENT_VALUE> rows =
        read_initial_magnetization_file(name, count, mat_id);
    // The length of the table is the number of rows returned, not the count from the input. Count
    // and entries have to agree, since the table carries no other end mark.
    r.table->count = static_cast<int32_t>(rows.size());
    r.table->entries = QVX_CALLOC(_MAGNET_ELEMENT_VALUE, rows.size());
    // The rows live in a local vector, so they are copied into the table's own array before the
    // function returns.
    std::copy(rows.begin(), rows.end(), r.table->entries);
    return;
  }
  if (json && (!magnet.isMember("data") || !magnet["data"].isArray()))
    json_fatal_error(" No data keys found.", magnet);
  // Comes before the allocation below, which is sized by count. It is placed after the file branch
  // because there the rows are not held by the input.
  refuse_count_beyond_input(source, magnet, count, "give one entry per element.");
  r.table->entries = QVX_CALLOC(_MAGNET_ELEMENT_VALUE, static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t elem_id = 0;
    double m[3] = {0.0, 0.0, 0.0};
    if (json) {
      if (!magnet.isMember("data") || !magnet["data"].isArray())
        json_fatal_error(" No data keys found.", magnet);
      const Json::Value& in = magnet;
      const Json::Value& item = in["data"][static_cast<Json::ArrayIndex>(i)];
      if (!item.isObject() || !json_int_member(item, "ELEM_ID", &elem_id))
        json_fatal_error(" No ELEM_ID keys found.", item);
      // Only the lower limit is tested here; whether the element exists or is listed twice is not
      // examined in this loop.
      if (elem_id < 1) json_block_error("ELEM_ID");
      refuse_foreign_keys(item, {"ELEM_ID", "MXYZ"}, MAGNET_ELEMENT_VECTORS);
      json_mxyz(item, m);
      echo_keys(item, echo["data"][i], {"ELEM_ID", "MXYZ"});
    } else {
      if (i == 0) write_card_heading("*  ELEM_ID    *   MX(MR)    *    MY(MT)   *     MZ    *\n");
      read_card_values(input_card_file, "%d %lf %lf %lf", &elem_id, &m[0], &m[1], &m[2]);
      if (elem_id < 1) card_error(input_card_file);
      Json::Value object;
      object["ELEM_ID"] = elem_id;
      Json::Value v(Json::arrayValue);
      for (int k = 0; k < 3; ++k) v.append(m[k]);
      object["MXYZ"] = v;
      magnet["data"].append(object);
    }
    // Rows keep the order of the input; they are neither sorted nor merged by element number.
    _MAGNET_ELEMENT_VALUE& e = r.table->entries[i];
    e.elem_id = elem_id;
    for (int k = 0; k < 3; ++k) e.values[k] = m[k];
  }
}

// The terms of a sine series from JSON: "ORDERS" and "AMPLITUDES" of one
// length, which is the number of terms; "ORDER", which documents written by
// earlier versions carry for the count, must agree when present.
std::vector<_MAGNET_SINE_ORDER> json_sine_terms(const Json::Value& magnet, Json::Value& echo) {
  std::vector<int32_t> orders;
  std::vector<double> amplitudes;
  if (!magnet.isMember("ORDERS")) json_fatal_error(" No ORDERS keys found.", magnet);
  if (!magnet.isMember("AMPLITUDES")) json_fatal_error(" No AMPLITUDES keys found.", magnet);
  json_int_array(magnet, "ORDERS", orders);
  json_double_array(magnet, "AMPLITUDES", amplitudes);
  if (orders.empty()) json_key_error("%s holds no term of the sine series.", "ORDERS");
  if (amplitudes.size() != orders.size())
    json_key_error("%s must hold one amplitude per element of ORDERS.", "AMPLITUDES");
  // Only the length of ORDER is compared, its values are not used: with ORDERS [1, 3, 5] any list
  // of three elements is accepted.
  if (magnet.isMember("ORDER") &&
      (!magnet["ORDER"].isArray() || magnet["ORDER"].size() != orders.size()))
    json_key_error("%s must hold as many elements as ORDERS.", "ORDER");
  std::vector<_MAGNET_SINE_ORDER> terms;
  for (size_t k = 0; k < orders.size(); ++k) {
    if (orders[k] < 1) json_range_error("ORDERS", orders[k], "at least 1");
    // Pairs the two lists by position: ORDERS [1, 3] with AMPLITUDES [1.2, 0.4] gives the terms
    // (1, 1.2) and (3, 0.4).
    terms.push_back({orders[k], amplitudes[k]});
  }
  echo_keys(magnet, echo, {"ORDERS", "AMPLITUDES"});
  if (magnet.isMember("ORDER")) echo["ORDER"] = magnet["ORDER"];
  return terms;
}

// Reads the terms, the pole count and the angle once for the whole source, then one material item
// with its own vector per magnet. The records differ only in material, coordinate system and
// vector.
void read_sine_series(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data, int32_t count,
                      Json::Value& magnet, Json::Value& echo) {
  const bool json = is_json_input();
  int32_t no_orders = 0, no_poles = 0;
  double angle = 0.0;
  std::vector<_MAGNET_SINE_ORDER> terms;
  if (json) {
    refuse_foreign_keys(magnet, with_head({"NO_POLES", "ORDER", "ANGLE", "ORDERS", "AMPLITUDES"}),
                        MAGNET_SINE_SERIES);
    if (!json_int_member(magnet, "NO_POLES", &no_poles))
      json_fatal_error(" No NO_POLES keys found.", magnet);
    if (no_poles < 1) json_block_error("NO_POLES");
    // ANGLE may be left out and is then 0. It is read as an expression, so a formula text is
    // possible as well as a number.
    if (magnet.isMember("ANGLE")) angle = json_expression_value(magnet, "ANGLE");
    echo_keys(magnet, echo, {"NO_POLES", "ANGLE"});
    terms = json_sine_terms(magnet, echo);
    // JSON states no separate number of terms: the length of ORDERS decides, whereas a card gives
    // the number before the terms follow.
    no_orders = static_cast<int32_t>(terms.size());
  } else {
    write_card_heading("* NO_ORDERS   *   NO_POLES  *   ANGLE(deg)   *\n");
    read_card_values(input_card_file, "%d %d %lf", &no_orders, &no_poles, &angle);
    if (no_orders < 1 || no_poles < 1) card_error(input_card_file);
    magnet["comment"] = "Linear magnetization by sin function input";
    magnet["NO_POLES"] = no_poles;
    magnet["ANGLE"] = angle;
    Json::Value orders(Json::arrayValue), amplitudes(Json::arrayValue);
    for (int32_t k = 0; k < no_orders; ++k) {
      if (k == 0) write_card_heading("* ORDER_NO * AMPLITUDE *\n");
      _MAGNET_SINE_ORDER t{0, 0.0};
      read_card_values(input_card_file, "%d %lf", &t.order, &t.amplitude);
      if (t.order < 1) card_error(input_card_file);
      terms.push_back(t);
      orders.append(t.order);
      amplitudes.append(t.amplitude);
    }
    magnet["ORDERS"] = orders;
    magnet["AMPLITUDES"] = amplitudes;
  }
  // One pole gives no pole pair: every term would vanish and the magnet
  // would carry no magnetization anywhere.
  if (no_poles < 2)
    fail_invalid_argument(series_text(source) +
                          ": NO_POLES 1 has no pole pair, so its sine series is zero "
                          "everywhere. Give NO_POLES 2 or more.\n");
  // One array of terms serves the whole source. Each record's series points to it, so it must be
  // freed once and not once per record, and a change through one record shows in the others.
  _MAGNET_SINE_ORDER* orders = QVX_CALLOC(_MAGNET_SINE_ORDER, static_cast<size_t>(no_orders));
  for (int32_t k = 0; k < no_orders; ++k) orders[k] = terms[static_cast<size_t>(k)];
  // Record 0 takes the array before any item is read, because a failure while reading an item
  // would otherwise leave the array without an owner.
  data->magnets[0].series = QVX_CALLOC(_MAGNET_SINE_SERIES, 1);
  *data->magnets[0].series = {no_orders, no_poles, {0.0, 0.0, 0.0}, angle, orders};
  for (int32_t n = 0; n < count; ++n) {
    // Each record holds its series before its item is read, so that the
    // orders always have an owner.
    if (n > 0) data->magnets[n].series = QVX_CALLOC(_MAGNET_SINE_SERIES, 1);
    // The zero vector is a placeholder until the item has been read; the loop below then fills it
    // in from MX, MY and MZ.
    if (n > 0) *data->magnets[n].series = {no_orders, no_poles, {0.0, 0.0, 0.0}, angle, orders};
    int32_t mat_id = 0, coord_id = 0;
    double m[3];
    read_material_item(MAGNET_SINE_SERIES, n, true,
                       "* MAT_ID  *  COORD_ID   *   MX(MR)   *   MY(MT)   *   MZ   *\n", magnet,
                       echo, &mat_id, &coord_id, m);
    // The input type is not set here, as read_magnet_source has already entered it in each record.
    _MAGNET_INPUT& r = data->magnets[n];
    r.coord_id = coord_id;
    for (int k = 0; k < 3; ++k) r.series->vector[k] = m[k];
    bind_entry(data, n, magnet_material(source, mat_id), mat_id);
  }
}

// Parses three formulas, one per component of the magnetization in x, y and z, and lets the listed
// magnets share them. The items after them carry only material and coordinate system.
void read_formulas(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data, int32_t count,
                   Json::Value& magnet, Json::Value& echo) {
  const bool json = is_json_input();
  const char* const keys[3] = {"FUNCTION_MX", "FUNCTION_MY", "FUNCTION_MZ"};
  const char* const headings[3] = {"* FUNCTION MX(x,y,z) * x(m) or x(m) *\n",
                                   "* FUNCTION MY(x,y,z) * y(m) or y(rad) *\n",
                                   "* FUNCTION MZ(x,y,z) *  z(m) *\n"};
  if (json)
    refuse_foreign_keys(magnet, with_head({"FUNCTION_MX", "FUNCTION_MY", "FUNCTION_MZ"}),
                        MAGNET_FORMULAS);
  // Held by the first record at once, so that a failure below leaves
  // nothing unowned.
  _MAGNET_INPUT& first = data->magnets[0];
  // The array has three slots, for MX, MY and MZ in this order. Slots not yet parsed have to read
  // as null if a failure stops the loop halfway.
  first.functions = QVX_CALLOC(_PARSED_FUNCTIONS*, 3);
  for (int k = 0; k < 3; ++k) {
    if (json) {
      if (!magnet.isMember(keys[k]) || !magnet[keys[k]].isString())
        json_fatal_error(std::string(" No ") + keys[k] + " keys found.", magnet);
      const std::string text = magnet[keys[k]].asString();
      first.functions[k] = parse_function_definition_text(text.c_str(), "x", "y", "z", nullptr);
      echo[keys[k]] = text;
    } else {
      write_card_heading(headings[k]);
      int32_t lines = 0;
      first.functions[k] = parse_function_definitions(input_card_file, "x", "y", "z", nullptr,
                                                      &lines, &magnet, keys[k]);
      // The parser takes its lines straight from the card file and reports how many it used.
      // Without this addition, the card counter would fall behind the file by the length of the
      // formulas.
      input_card_file->card_counter += lines;
    }
  }
  for (int32_t n = 0; n < count; ++n) {
    int32_t mat_id = 0, coord_id = 0;
    double m[3];
    read_material_item(MAGNET_FORMULAS, n, false, "* MAT_ID  *  COORD_ID  *\n", magnet, echo,
                       &mat_id, &coord_id, m);
    _MAGNET_INPUT& r = data->magnets[n];
    r.input_type = MAGNET_FORMULAS;
    r.coord_id = coord_id;
    if (n > 0) {
      // Each further record gets its own array of three pointers, but the pointers lead to the
      // formulas parsed for record 0. A release has to free the arrays per record and the formulas
      // once.
      r.functions = QVX_CALLOC(_PARSED_FUNCTIONS*, 3);
      for (int k = 0; k < 3; ++k) r.functions[k] = first.functions[k];
    }
    bind_entry(data, n, magnet_material(source, mat_id), mat_id);
  }
}

// The coordinate system and magnetization vector of a nonlinear magnet's
// part, after its material line: the JSON keys (echoed), or with echo null
// the card, whose values item takes for the converted document.
void read_magnet_part_vector(Json::Value& item, Json::Value* echo, int32_t* coord_id, double m[3]) {
  if (echo != nullptr) {
    // The caller starts coord_id at 0, which stays in force when the key is left out. MXYZ, in
    // contrast, is required by json_mxyz.
    if (json_int_member(item, "COORD_ID", coord_id) && *coord_id < 0) json_block_error("COORD_ID");
    json_mxyz(item, m);
    echo_keys(item, *echo, {"COORD_ID", "MXYZ"});
    return;
  }
  write_card_heading("* COORD_ID * MX(MR) * MY(MT) * MZ *\n");
  read_card_values(input_card_file, "%d %lf %lf %lf", coord_id, &m[0], &m[1], &m[2]);
  if (*coord_id < 0) card_error(input_card_file);
  // The values join those already in item, so the material line and the vector line, two separate
  // cards, end up as one object in the converted document.
  item["COORD_ID"] = *coord_id;
  Json::Value v(Json::arrayValue);
  for (int c = 0; c < 3; ++c) v.append(m[c]);
  item["MXYZ"] = v;
}

// INPUT_TYPE 4: per material its material line (law kind 8) and its
// magnetization vector; the material's magnetic property becomes the new
// kind-8 property.
void read_nonlinear_magnets(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data, int32_t count,
                            Json::Value& magnet, Json::Value& echo) {
  const bool json = is_json_input();
  if (json) {
    refuse_foreign_keys(magnet, head_keys, MAGNET_NONLINEAR);
    if (!magnet.isMember("data") || !magnet["data"].isArray())
      json_fatal_error("No data key found in MAGNET", magnet);
  }
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    _MAGNET_INPUT& r = data->magnets[i];
    r.input_type = MAGNET_NONLINEAR;
    // Created before the item is read, because the material reader writes straight into the
    // payload of the property.
    _MAGNETIC_PROPERTY* property = create_magnetic_property(MAGNETIC_NONLINEAR_MAGNET);
    auto* payload = static_cast<_NONLINEAR_MAGNET_PARAMETERS*>(property->payload);
    int32_t mat_id = 0, coord_id = 0;
    double m[3] = {0.0, 0.0, 0.0};
    // Until the property is handed to its material further down, nothing else owns it. A failure
    // in this stretch must therefore release first its contents and then the block itself, before
    // the exception travels on.
    try {
      if (json) {
        Json::Value& item = magnet["data"][k];
        refuse_foreign_keys(
            item, {"MAT_ID", "TYPE", "BH_MAGNET_CURVE_ID", "MU", "INPUT_TYPE", "COORD_ID", "MXYZ"},
            MAGNET_NONLINEAR);
        mat_id = read_nonlinear_magnet_materials(payload, item, echo["data"][k]);
        read_magnet_part_vector(item, &echo["data"][k], &coord_id, m);
      } else {
        Json::Value item(Json::objectValue);
        // Card input has no echo, but the material reader expects one; this value takes it and is
        // dropped.
        Json::Value unused;
        mat_id = read_nonlinear_magnet_materials(payload, item, unused);
        read_magnet_part_vector(item, nullptr, &coord_id, m);
        magnet["data"].append(item);
      }
    } catch (...) {
      free_magnetic_property(property);
      std::free(property);
      throw;
    }
    r.coord_id = coord_id;
    for (int c = 0; c < 3; ++c) r.vector[c] = m[c];
    // The property's payload points back to the record that holds vector and coordinate system.
    // The record array therefore has to outlive the property, or the payload must no longer be
    // used.
    payload->magnet_part = &r;
    // Demagnetizable magnets keep states: one such material is enough.
    if (payload->type + 1 > nonlinear_magnet_mode) nonlinear_magnet_mode = payload->type + 1;
    _MAT_PROPERTY* material = nullptr;
    try {
      // The material is looked up before its old property is touched, so an unknown MAT_ID leaves
      // the existing materials as they were. The new property is still unowned here, hence the
      // second handler.
      material = magnet_material(source, mat_id);
    } catch (...) {
      free_magnetic_property(property);
      std::free(property);
      throw;
    }
    // The material owns a single magnetic property, so the one from its own definition is released
    // before the pointer is overwritten.
    if (material->magnetic != nullptr) {
      free_magnetic_property(material->magnetic);
      std::free(material->magnetic);
    }
    material->magnetic = property;
    bind_entry(data, i, material, mat_id);
  }
}

// INPUT_TYPE 5: per material its material line (law kind 9) and its
// magnetization vector, of which only the direction counts; the material's
// magnetic property becomes the new kind-9 property. As with INPUT_TYPE 4,
// a demagnetizable (TYPE 1) magnet sets the mode 2, in which the run keeps
// magnet states; reversible ones need none.
void read_temperature_dependent_magnets(_FIELD_SOURCE* source, _CONDUCTOR_SOURCE* data,
                                        int32_t count, Json::Value& magnet, Json::Value& echo) {
  const bool json = is_json_input();
  if (json) {
    refuse_foreign_keys(magnet, head_keys, MAGNET_TEMPERATURE);
    if (!magnet.isMember("data") || !magnet["data"].isArray())
      json_fatal_error("No data key found in MAGNET", magnet);
  }
  for (int32_t i = 0; i < count; ++i) {
    const Json::ArrayIndex k = static_cast<Json::ArrayIndex>(i);
    _MAGNET_INPUT& r = data->magnets[i];
    // Follows the same path as read_nonlinear_magnets, with a different payload and curve key. A
    // change to ownership or order in one of the two functions usually concerns the other.
    r.input_type = MAGNET_TEMPERATURE;
    _MAGNETIC_PROPERTY* property = create_magnetic_property(MAGNETIC_TDEP_MAGNET);
    auto* payload = static_cast<_TDEP_MAGNET_PARAMETERS*>(property->payload);
    int32_t mat_id = 0, coord_id = 0;
    double m[3] = {0.0, 0.0, 0.0};
    _MAT_PROPERTY* material = nullptr;
    try {
      if (json) {
        Json::Value& item = magnet["data"][k];
        // Unlike the items of INPUT_TYPE 4, these may not repeat the key INPUT_TYPE.
        refuse_foreign_keys(
            item, {"MAT_ID", "TYPE", "TEMP_DEPEND_BH_MAGNET_CURVE_ID", "MU", "COORD_ID", "MXYZ"},
            MAGNET_TEMPERATURE);
        mat_id = read_temperature_dependent_magnet_materials(payload, item, echo["data"][k]);
        read_magnet_part_vector(item, &echo["data"][k], &coord_id, m);
      } else {
        Json::Value item(Json::objectValue);
        Json::Value unused;
        mat_id = read_temperature_dependent_magnet_materials(payload, item, unused);
        read_magnet_part_vector(item, nullptr, &coord_id, m);
        magnet["data"].append(item);
      }
      // The look-up sits in the same try block as the reading, so one handler releases the
      // property for both kinds of failure.
      material = magnet_material(source, mat_id);
    } catch (...) {
      free_magnetic_property(property);
      std::free(property);
      throw;
    }
    r.coord_id = coord_id;
    for (int c = 0; c < 3; ++c) r.vector[c] = m[c];
    payload->magnet_part = &r;
    if (material->magnetic != nullptr) {
      free_magnetic_property(material->magnetic);
      std::free(material->magnetic);
    }
    // Ownership passes to the material here. The statements after it have no handler for the
    // property, so a new step that can fail belongs above this line.
    material->magnetic = property;
    bind_entry(data, i, material, mat_id);
    // Raised only after the magnet has been read and bound, so an item that fails leaves the mode
    // unchanged.
    if (payload->type + 1 > nonlinear_magnet_mode) nonlinear_magnet_mode = payload->type + 1;
  }
}

}  // namespace

void read_magnet_source(_FIELD_SOURCE* source, int32_t count, int32_t input_type,
                        Json::Value& magnet, Json::Value& echo) {
  // The tests of analysis type and count stand before the creation of the source data, so a source
  // refused by them has allocated nothing here.
  if (input_type == MAGNET_TEMPERATURE &&
      (analysis_type.analysis_non_linear != 1 || analysis_type.analysis_temp_depend != 1))
    fail_invalid_argument(" Need to NON_LINEAR=1 and TEMP_DEPEND=1 for MAGNET INPUT_TYPE=5!\n");
  // The curve of a nonlinear magnet is read only in nonlinear analyses.
  if (input_type == MAGNET_NONLINEAR && analysis_type.analysis_non_linear != 1)
    fail_invalid_argument(" Need to NON_LINEAR=1 for MAGNET INPUT_TYPE=4!\n");
  // A source without a magnet material would be passed over silently.
  if (count < 1)
    fail_invalid_argument(series_text(source) +
                          " lists no magnet (its \"data\" is empty or missing): give at least "
                          "one entry.\n");
  // For element vectors, count is a number of rows and not of magnets: 500 elements give one entry
  // whose table holds 500 rows. For the other types, each item is an entry of its own.
  const int32_t entries = input_type == MAGNET_ELEMENT_VECTORS ? 1 : count;
  // Element vectors are checked where their READ_OPTION says whether the
  // rows come from the input or from the magnetization file.
  if (input_type != MAGNET_ELEMENT_VECTORS)
    refuse_count_beyond_input(source, magnet, count, "give one entry per magnet.");
  _CONDUCTOR_SOURCE* data = create_conductor_source(source, entries);
  // The list of entries and the array of records have the same length, since bind_entry pairs them
  // by index.
  data->magnets = QVX_CALLOC(_MAGNET_INPUT, static_cast<size_t>(entries));
  data->magnet_count = entries;
  // Entered for all records before reading starts, so a record the reader has not reached yet
  // already tells which form it belongs to.
  for (int32_t i = 0; i < entries; ++i) data->magnets[i].input_type = input_type;
  switch (input_type) {
    case MAGNET_VECTOR:
      read_vectors(source, data, count, magnet, echo);
      break;
    case MAGNET_ELEMENT_VECTORS:
      read_element_vectors(source, data, count, magnet, echo);
      break;
    case MAGNET_SINE_SERIES:
      read_sine_series(source, data, count, magnet, echo);
      break;
    case MAGNET_NONLINEAR:
      read_nonlinear_magnets(source, data, count, magnet, echo);
      break;
    case MAGNET_TEMPERATURE:
      read_temperature_dependent_magnets(source, data, count, magnet, echo);
      break;
    // Takes MAGNET_FORMULAS and also any number not named above, so the range of input_type has to
    // be checked by the caller.
    default:
      read_formulas(source, data, count, magnet, echo);
      break;
  }
}

// The index is not tested: k must lie between 0 and magnet_count - 1, and source must have been
// read as a magnet. For element vectors the only valid k is 0.
const _MAGNET_INPUT* magnet_source_record(const _FIELD_SOURCE* source, int32_t k) {
  return &conductor_source(source)->magnets[k];
}
