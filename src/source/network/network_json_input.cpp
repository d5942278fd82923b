// The "data" array of the NETWORK entry of "17_Field_Source" in a JSON
// control input.
//
// Every member of an entry is read or refused: a key that its kind does not
// take, and a "type" that names no kind, end the job naming the entry, so
// no part of the network is passed over.
#include <json/json.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basic/xy_table.h"
#include "io/json_input.h"
#include "source/network/network_build.h"
#include "source/network/network_model.h"
#include "source/source_services.h"

namespace {

// The keys each kind takes besides "type", "ID", "START" and "END".
const char* const* kind_keys(int32_t kind) {
  // Each list ends in a null pointer, because takes_key walks it without a count. SETV or SETI
  // appears only for kinds that may carry an initial value. "comment" is accepted for EQ and TAB
  // and reaches the echo, but no element field is read from it.
  static const char* const r[] = {"RESISTANCE", "SETV", nullptr};
  static const char* const time[] = {"TIME_ID", nullptr};
  static const char* const vps[] = {"TIME_ID", "SETI", nullptr};
  static const char* const l[] = {"INDUCTANCE", nullptr};
  static const char* const c[] = {"CAPACITANCE", "SETV", nullptr};
  static const char* const fem[] = {"SERIES_ID", nullptr};
  static const char* const cps1[] = {"TIME_ID", "INTERNAL_RESISTANCE", "WRITE_OPTION", nullptr};
  static const char* const d1[] = {"R1", "R2", "SETV", nullptr};
  static const char* const d2[] = {"V0", "I0", "SETV", nullptr};
  static const char* const eq[] = {"MATH_EQ", "SETV", "comment", nullptr};
  static const char* const tab[] = {"TABLE_ID", "SETV", "comment", nullptr};
  static const char* const sw[] = {"ON_RES",  "OFF_RES", "CYCLE",    "PHASE_OP",
                                   "TIME_ID", "ON_TIME", "OFF_TIME", nullptr};
  static const char* const none[] = {nullptr};
  // TABLE and M never get here, since takes_key settles them itself, so the empty default list
  // leaves any other kind with only the common keys. A new kind needs its keys here and its reads
  // in read_values, otherwise its entries are refused or its values stay 0.
  switch (kind) {
    case ENTRY_R:
      return r;
    case ENTRY_VR:
    case ENTRY_CPS:
      return time;
    case ENTRY_VPS:
      return vps;
    case ENTRY_L:
      return l;
    case ENTRY_C:
      return c;
    case ENTRY_FEM:
      return fem;
    case ENTRY_CPS1:
      return cps1;
    case ENTRY_D1:
      return d1;
    case ENTRY_D2:
      return d2;
    case ENTRY_EQ:
      return eq;
    case ENTRY_TAB:
      return tab;
    case ENTRY_SWITCH:
      return sw;
    default:
      return none;
  }
}

// The order of the tests carries the rules. TABLE takes nothing but "type" and "data", so it
// returns before "ID" is allowed, and M returns before START and END, because it couples two
// elements by ID and has no nodes of its own.
bool takes_key(int32_t kind, const std::string& key) {
  if (key == "type") return true;
  if (kind == ENTRY_TABLE) return key == "data";
  if (key == "ID") return true;
  if (kind == ENTRY_M) return key == "L1_ID" || key == "L2_ID" || key == "MUTUAL_INDUCTANCE";
  if (key == "START" || key == "END") return true;
  for (const char* const* k = kind_keys(kind); *k != nullptr; ++k)
    if (key == *k) return true;
  return false;
}

// An integer key: a JSON integer in the 32-bit range, else absent (0).
int32_t int_key(const Json::Value& entry, const char* key) {
  // The const lookup yields a null value for a missing key and adds nothing to the entry. A
  // fraction such as 2.5, a text or a number beyond 32 bits gives 0 just as a missing key does.
  const Json::Value& v = entry[key];
  return v.isInt() ? v.asInt() : 0;
}

// A missing key gives 0.0, while a key that is present always goes through the expression reader,
// even when its value is null.
double real_key(const Json::Value& entry, const char* key) {
  return entry.isMember(key) ? json_expression_value(entry, key) : 0.0;
}

// A value the element needs: its absence would leave it undefined.
double required_real(const Json::Value& entry, const char* key) {
  if (!entry.isMember(key)) json_key_error("%s is required and missing.", key);
  return json_expression_value(entry, key);
}

// SETV and SETI are left out here because read_initial_value echoes them itself once their
// contents have passed its checks.
void echo_keys(const Json::Value& entry, Json::Value& out) {
  for (const std::string& key : entry.getMemberNames())
    if (key != "SETV" && key != "SETI") out[key] = entry[key];
}

// Reads all tables of one TABLE entry and hands them over together at the end. A missing "data"
// counts as an empty array, so set_network_tables is then called with no tables.
void read_tables(const Json::Value& entry, Json::Value& echo) {
  const Json::Value& data = entry["data"];
  if (!data.isNull() && !data.isArray()) json_key_error("%s is not array.", "data");
  std::vector<_XY_TABLE*> tables;
  for (Json::ArrayIndex k = 0; data.isArray() && k < data.size(); ++k) {
    const Json::Value& t = data[k];
    if (!t.isObject() || !t["TABLE_ID"].isInt())
      json_fatal_error(" No TABLE_ID keys found.", entry);
    const int32_t id = t["TABLE_ID"].asInt();
    const std::string owner = "TABLE_ID " + std::to_string(id) + " of the NETWORK";
    // From here on the messages concern this one table; the object lasts until the end of the loop
    // pass, and the owner text, declared before it, outlives it.
    JsonInputOwner naming(owner);
    if (id <= 0) json_block_error("TABLE_ID");
    for (const std::string& key : t.getMemberNames())
      if (key != "TABLE_ID" && key != "CURRENT" && key != "VOLTAGE")
        json_key_error("%s is not a key of a network table.", key);
    std::vector<double> current, voltage;
    json_double_array(t, "CURRENT", current);
    json_double_array(t, "VOLTAGE", voltage);
    // Interpolation works on intervals between neighbouring currents, so one point is not enough.
    if (current.size() < 2) json_key_error("%s needs at least two values.", "CURRENT");
    if (voltage.size() != current.size())
      json_key_error("%s needs as many values as CURRENT.", "VOLTAGE");
    // Written as a negated "greater than" so that equal neighbours and NaN are refused too: 0, 1,
    // 1 stops at i = 2. Strict rise keeps every interval width above zero.
    for (size_t i = 1; i < current.size(); ++i)
      if (!(current[i] > current[i - 1]))
        json_key_error("%s must rise from value to value.", "CURRENT");
    // The current becomes the x column and the voltage the first value column, matching V(I) in
    // tab_voltage.
    _XY_TABLE* table = create_xy_table(id, static_cast<int32_t>(current.size()), 2);
    for (size_t i = 0; i < current.size(); ++i) {
      table->x[i] = current[i];
      table->values[0][i] = voltage[i];
    }
    tables.push_back(table);
    echo["data"][k] = t;
  }
  set_network_tables(tables);
}

// Copies the switch keys without judging their ranges or converting degrees; only the array
// lengths are checked here.
void read_schedule(const Json::Value& entry, _NETWORK_ENTRY& e) {
  e.value = real_key(entry, "ON_RES");
  e.value2 = real_key(entry, "OFF_RES");
  e.cycle = real_key(entry, "CYCLE");
  e.phase_op = int_key(entry, "PHASE_OP");
  e.schedule_time_id = int_key(entry, "TIME_ID");
  json_double_array(entry, "ON_TIME", e.on_times);
  json_double_array(entry, "OFF_TIME", e.off_times);
  // One count serves both arrays later on, as in switch_rule_broken, so a shorter OFF_TIME would
  // be read past its end.
  if (e.on_times.size() != e.off_times.size())
    json_fatal_error("ON_TIME and OFF_TIME is not the same array length.", entry);
}

// The generic fields change meaning with the kind: number is a time function ID for VPS, a series
// for FEM and the first inductance for M. The caller passes a zeroed entry, so fields a kind does
// not use stay 0.
void read_values(const Json::Value& entry, _NETWORK_ENTRY& e) {
  e.node1 = int_key(entry, "START");
  e.node2 = int_key(entry, "END");
  switch (e.kind) {
    case ENTRY_R:
      e.value = real_key(entry, "RESISTANCE");
      break;
    case ENTRY_L:
      e.value = real_key(entry, "INDUCTANCE");
      break;
    case ENTRY_C:
      e.value = real_key(entry, "CAPACITANCE");
      break;
    case ENTRY_VR:
    case ENTRY_VPS:
    case ENTRY_CPS:
      e.number = int_key(entry, "TIME_ID");
      break;
    case ENTRY_CPS1:
      e.number = int_key(entry, "TIME_ID");
      // Unlike the other reals, this one may not default to 0 when the key is missing.
      e.value = required_real(entry, "INTERNAL_RESISTANCE");
      e.number2 = int_key(entry, "WRITE_OPTION");
      break;
    case ENTRY_FEM:
      e.number = int_key(entry, "SERIES_ID");
      break;
    case ENTRY_D1:
      e.value = real_key(entry, "R1");
      e.value2 = real_key(entry, "R2");
      break;
    case ENTRY_D2:
      e.value = real_key(entry, "V0");
      e.value2 = real_key(entry, "I0");
      break;
    case ENTRY_EQ:
      if (!entry["MATH_EQ"].isString())
        json_key_error("%s is required and must be a text.", "MATH_EQ");
      e.formula = entry["MATH_EQ"].asString();
      break;
    case ENTRY_TAB:
      e.number = int_key(entry, "TABLE_ID");
      break;
    case ENTRY_SWITCH:
      read_schedule(entry, e);
      break;
    case ENTRY_M:
      e.number = int_key(entry, "L1_ID");
      e.number2 = int_key(entry, "L2_ID");
      e.value = real_key(entry, "MUTUAL_INDUCTANCE");
      break;
    default:
      break;
  }
}

// SETV / SETI: an object holding the one initial value; either sign.
void read_initial_value(const Json::Value& entry, Json::Value& echo, int32_t id) {
  // takes_key has already refused a member that does not fit the kind, so at most the allowed one
  // is found here. The fourth letter, V or I, selects both the key expected inside the object and
  // the setter called below.
  for (const char* member : {"SETV", "SETI"}) {
    if (!entry.isMember(member)) continue;
    const Json::Value& object = entry[member];
    const char* key = member[3] == 'V' ? "INITIAL_VOLTAGE" : "INITIAL_CURRENT";
    // The size test refuses extra keys beside the expected one, so nothing in the object is
    // silently ignored.
    if (!object.isObject() || object.size() != 1 || !object.isMember(key))
      json_key_error(std::string("%s holds one key, ") + key + ".", member);
    const double value = json_expression_value(object, key);
    if (!std::isfinite(value)) json_block_error(key);
    echo[member] = object;
    if (member[3] == 'V')
      set_network_initial_voltage(id, value);
    else
      set_network_initial_current(id, value);
  }
}

}  // namespace

void read_network_json(Json::Value& input, Json::Value& echo) {
  // The const view matters: indexing a non-const Json::Value with a missing key would insert a
  // null member into the input.
  const Json::Value& data = input;
  // The network is created before the data is looked at, so a NETWORK entry without data still
  // gives an empty network that goes through finish_network_input.
  create_network();
  if (!data.isNull() && !data.isArray()) json_key_error("%s of NETWORK is not array.", "data");
  for (Json::ArrayIndex i = 0; data.isArray() && i < data.size(); ++i) {
    const Json::Value& entry = data[i];
    // The type is echoed before it is checked, and for TABLE this is the only place that echoes
    // it, since echo_keys is not called for tables.
    echo[i]["type"] = entry.isObject() ? entry["type"] : Json::Value::nullSingleton();
    const int32_t kind = entry.isObject() && entry["type"].isString()
                             ? network_entry_kind(entry["type"].asString())
                             : -1;
    if (kind < 0)
      json_fatal_error(
          "This NETWORK entry has no \"type\" of a network entry (R, VR, L, C, FEM, VPS, CPS, "
          "CPS1, D1, D2, EQ, TAB, SWITCH, M, TABLE).",
          entry);
    // A missing or non-integer ID shows up as "ID 0" in this text; the entry itself is refused
    // further down.
    const std::string owner = std::string("NETWORK ") + network_entry_keyword(kind) +
                              (kind == ENTRY_TABLE ? std::string(" entry")
                                                   : " ID " + std::to_string(int_key(entry, "ID")));
    JsonInputOwner naming(owner);
    // Keys are checked before any value is read, so a misspelt key is reported as such and not
    // taken for a missing value that defaults to 0.
    for (const std::string& key : entry.getMemberNames())
      if (!takes_key(kind, key)) json_key_error("%s is not a key of this network entry.", key);
    if (kind == ENTRY_TABLE) {
      read_tables(entry, echo[i]);
      continue;
    }
    // Value initialization zeroes every plain field, which read_values relies on.
    _NETWORK_ENTRY e{};
    e.kind = kind;
    if (!entry["ID"].isInt()) json_fatal_error(" No ID keys found.", entry);
    e.id = entry["ID"].asInt();
    read_values(entry, e);
    // The returned text is empty when the values keep the rules of their kind, and otherwise goes
    // into the error. The check comes before add_network_entry, so an entry that breaks a rule is
    // never added.
    const std::string broken = network_entry_rule_broken(e);
    if (!broken.empty()) json_block_error(broken);
    echo_keys(entry, echo[i]);
    add_network_entry(e);
    // The setters know the element only by its ID, so this has to follow add_network_entry.
    read_initial_value(entry, echo[i], e.id);
  }
  // Runs once, after the last entry, so entries may refer to tables or elements that stand later
  // in the array.
  finish_network_input();
}
