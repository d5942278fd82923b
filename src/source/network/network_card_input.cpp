// The network cards of the SOURCE block in the card form of the control
// input, from the card after "NETWORK" up to END: each card is echoed to
// "check" with its heading and written into the converted document as the
// JSON entry that describes the same element, so the converted document
// read back gives the same network.
#include <json/json.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/xy_table.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "parser/formula.h"
#include "source/network/network_build.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_services.h"

namespace {

// Reads the network cards one by one until END, building the network and its JSON echo side by
// side. For each card the keyword picks a heading and a format, the values are converted into an
// entry, the shared rules are applied, and the entry is added to the network and then to the echo.
// The current card, its format and the position within it are state of the card reader, so values
// must be converted in exactly the order of the format, and a new card ends the reading of the
// last.
struct _CARD_FORM {
  const char* heading;
  const char* format;  // after the keyword
};

// Heading and format of each element kind's card, by NETWORK_ENTRY_KIND.
const _CARD_FORM card_forms[ENTRY_KIND_COUNT] = {
    {"*R   * ID * NODE1 * NODE2 * RESISTANCE *\n", "%d %d %d %lf"},
    {"*SWITCH  * ID * NODE1 * NODE2 * ON_RES * OFF_RES *\n", "%d %d %d %lf %lf"},
    {"*VR   * ID * NODE1 * NODE2 * TIME_ID *\n", "%d %d %d %d"},
    {"*L   * ID * NODE1 * NODE2 * INDUCTANCE *\n", "%d %d %d %lf"},
    {"*C   * ID * NODE1 * NODE2 * CAPACITANCE *\n", "%d %d %d %lf"},
    {"*FEM * ID * NODE1 * NODE2 * SERIES_ID *\n", "%d %d %d %d"},
    {"*VPS * ID * NODE1 * NODE2 * TIME_ID *\n", "%d %d %d %d"},
    {"*CPS * ID * NODE1 * NODE2 * TIME_ID * INTERNAL_RESISTANCE * WRITE_OPTION *\n",
     "%d %d %d %d %lf %d"},
    {"*CPS * ID * NODE1 * NODE2 * TIME_ID *\n", "%d %d %d %d"},
    {"*D1  * ID * NODE1 * NODE2 *  R1   *   R2  *\n", "%d %d %d %lf %lf"},
    {"*D2  * ID * NODE1 * NODE2 *  V0   *   I0  *\n", "%d %d %d %lf %lf"},
    {"*EQ  * ID * NODE1 * NODE2 *\n", "%d %d %d"},
    {"*TAB  * ID * NODE1 * NODE2 * TABLE_ID *\n", "%d %d %d %d"},
    {"*M   * ID * L1_ID * L2_ID * MUTUAL_INDUCTANCE *\n", "%d %d %d %lf"},
    {"*TABLE  * NO_TABLE *\n", "%d"},
};

// The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Expects next_card to have left the card in card_line_buffer. It echoes the card, sets the format
// and consumes the keyword, so the caller's next conversion yields the first value after it.
void begin_card(const char* heading, const std::string& format) {
  write_card_heading(heading);
  write_card_heading(card_line_buffer);
  set_card_format(format);
  std::string keyword;
  convert_card_value(input_card_file, &keyword);
}

// The next value card of the NETWORK part; the end of the file is a card
// error.
void next_card(_BLOCKED_FILE* file, std::string& first) {
  if (!card_file_has_value_card(file)) card_error(file);
  read_card(file, first);
}

// The values of an element card in the order of its format.
void convert_element_card(_BLOCKED_FILE* file, _NETWORK_ENTRY& e) {
  // The card "CPS1 7 1 2 3 50.0 1" gives id 7, nodes 1 and 2, number 3, value 50 and number2 1. EQ
  // takes the default branch, since its card ends after the nodes.
  convert_card_value(file, &e.id);
  convert_card_value(file, &e.node1);
  convert_card_value(file, &e.node2);
  switch (e.kind) {
    case ENTRY_R:
    case ENTRY_L:
    case ENTRY_C:
      convert_card_value(file, &e.value);
      break;
    case ENTRY_VR:
    case ENTRY_VPS:
    case ENTRY_CPS:
    case ENTRY_FEM:
    case ENTRY_TAB:
      convert_card_value(file, &e.number);
      break;
    case ENTRY_CPS1:
      convert_card_value(file, &e.number);
      convert_card_value(file, &e.value);
      convert_card_value(file, &e.number2);
      break;
    case ENTRY_D1:
    case ENTRY_D2:
    case ENTRY_SWITCH:
      convert_card_value(file, &e.value);
      convert_card_value(file, &e.value2);
      break;
    default:
      break;
  }
}

// The switching schedule after a SWITCH card: one card NO_DATA CYCLE
// PHASE_OP TIME_ID, then NO_DATA cards ON_TIME OFF_TIME.
void read_schedule_cards(_BLOCKED_FILE* file, _NETWORK_ENTRY& e) {
  // Appends to the entry's two lists, which must be empty on entry; one on and one off time per
  // card keeps them equally long, as the rule check requires.
  std::string first;
  write_card_heading("* NO_DATA * CYCLE * PHASE_OP *  TIME_ID *\n");
  next_card(file, first);
  write_card_heading(card_line_buffer);
  set_card_format("%d %lf %d %d");
  int32_t count = 0;
  convert_card_value(file, &count);
  convert_card_value(file, &e.cycle);
  convert_card_value(file, &e.phase_op);
  convert_card_value(file, &e.schedule_time_id);
  // A schedule needs at least one card, and a count larger than the input can hold is refused
  // before the loop starts.
  if (count <= 0) card_error(file);
  refuse_count_beyond_input(file, count);
  write_card_heading("* ON_TIME   *   OFF_TIME  *\n");
  for (int32_t i = 0; i < count; ++i) {
    next_card(file, first);
    write_card_heading(card_line_buffer);
    set_card_format("%lf %lf");
    double on = 0.0, off = 0.0;
    convert_card_value(file, &on);
    convert_card_value(file, &off);
    e.on_times.push_back(on);
    e.off_times.push_back(off);
  }
}

Json::Value real_array(const std::vector<double>& values) {
  Json::Value out(Json::arrayValue);
  for (double v : values) out.append(v);
  return out;
}

// The member names match those returned by network_entry_rule_broken. For EQ only the frame is
// made here; read_network has the parser add the function text under MATH_EQ.
Json::Value element_echo(const _NETWORK_ENTRY& e) {
  Json::Value out(Json::objectValue);
  out["type"] = network_entry_keyword(e.kind);
  out["ID"] = e.id;
  // M has no nodes, so it returns before START and END are written.
  if (e.kind == ENTRY_M) {
    out["L1_ID"] = e.number;
    out["L2_ID"] = e.number2;
    out["MUTUAL_INDUCTANCE"] = e.value;
    return out;
  }
  out["START"] = e.node1;
  out["END"] = e.node2;
  switch (e.kind) {
    case ENTRY_R:
      out["RESISTANCE"] = e.value;
      break;
    case ENTRY_L:
      out["INDUCTANCE"] = e.value;
      break;
    case ENTRY_C:
      out["CAPACITANCE"] = e.value;
      break;
    case ENTRY_VR:
    case ENTRY_VPS:
    case ENTRY_CPS:
      out["TIME_ID"] = e.number;
      break;
    case ENTRY_FEM:
      out["SERIES_ID"] = e.number;
      break;
    case ENTRY_CPS1:
      out["TIME_ID"] = e.number;
      out["INTERNAL_RESISTANCE"] = e.value;
      out["WRITE_OPTION"] = e.number2;
      break;
    case ENTRY_D1:
      out["R1"] = e.value;
      out["R2"] = e.value2;
      break;
    case ENTRY_D2:
      out["V0"] = e.value;
      out["I0"] = e.value2;
      break;
    case ENTRY_EQ:
      out["comment"] = "FUNCTION V(I) : I(A), V(V) ";
      break;
    case ENTRY_TAB:
      out["TABLE_ID"] = e.number;
      out["comment"] = "TABLE should be defined before TAB.";
      break;
    case ENTRY_SWITCH:
      out["ON_RES"] = e.value;
      out["OFF_RES"] = e.value2;
      out["CYCLE"] = e.cycle;
      out["PHASE_OP"] = e.phase_op;
      out["TIME_ID"] = e.schedule_time_id;
      out["ON_TIME"] = real_array(e.on_times);
      out["OFF_TIME"] = real_array(e.off_times);
      break;
    default:
      break;
  }
  return out;
}

void read_table_card(_BLOCKED_FILE* file, Json::Value& echo) {
  int32_t count = 0;
  convert_card_value(file, &count);
  // Zero is accepted: no table is read, the echo gets no "data" member and the table set becomes
  // empty.
  if (count < 0) card_error(file);
  refuse_count_beyond_input(file, count);
  Json::Value out(Json::objectValue);
  out["type"] = network_entry_keyword(ENTRY_TABLE);
  std::vector<_XY_TABLE*> tables;
  for (int32_t k = 0; k < count; ++k) {
    std::string first;
    write_card_heading("*ID  * NO_DATA *\n");
    next_card(file, first);
    write_card_heading(card_line_buffer);
    set_card_format("%d %d");
    int32_t id = 0, points = 0;
    convert_card_value(file, &id);
    convert_card_value(file, &points);
    // A curve needs at least two points. The tables read so far still belong to this function, so
    // they are freed before the card error leaves it.
    if (id <= 0 || points <= 1) {
      for (_XY_TABLE* t : tables) free_xy_table(&t);
      card_error(file);
    }
    _XY_TABLE* table = read_xy_table(file, id, points, "* CURRENT * VOLTAGE *\n", 2);
    tables.push_back(table);
    Json::Value item(Json::objectValue);
    item["TABLE_ID"] = id;
    Json::Value current(Json::arrayValue), voltage(Json::arrayValue);
    // The x column is the current and the first value column the voltage, as in the heading passed
    // to read_xy_table.
    for (int32_t i = 0; i < points; ++i) {
      current.append(table->x[i]);
      voltage.append(table->values[0][i]);
    }
    item["CURRENT"] = current;
    item["VOLTAGE"] = voltage;
    out["data"].append(item);
  }
  // The set is handed over in one step after the last table, so an error midway leaves the
  // network's current tables as they were. TAB cards that follow look their IDs up in this set.
  set_network_tables(tables);
  echo.append(out);
}

// SETV / SETI: the initial value goes to the element and into every echo
// object of that ID.
void read_initial_value_card(_BLOCKED_FILE* file, bool voltage, Json::Value& echo) {
  begin_card(voltage ? "*SETV  * ID * INITIAL_VOLTAGE *\n" : "*SETI  * ID * INITIAL_CURRENT *\n",
             "%s %d %lf");
  int32_t id = 0;
  double value = 0.0;
  convert_card_value(file, &id);
  convert_card_value(file, &value);
  if (id < 1) card_error(file);
  // The element must have been read already. Setting it first also means that a refused ID or
  // element kind leaves the echo unchanged.
  if (voltage)
    set_network_initial_voltage(id, value);
  else
    set_network_initial_current(id, value);
  const char* member = voltage ? "SETV" : "SETI";
  const char* key = voltage ? "INITIAL_VOLTAGE" : "INITIAL_CURRENT";
  // An M may carry the same ID as an element, so it is skipped by kind; TABLE objects have no ID
  // member. "SETV 3 12.5" adds SETV with INITIAL_VOLTAGE 12.5 to object 3, and a later SETV for 3
  // overwrites it.
  for (Json::ArrayIndex i = 0; i < echo.size(); ++i)
    if (echo[i].isMember("ID") && echo[i]["ID"] == id &&
        network_entry_kind(echo[i]["type"].asString()) != ENTRY_M)
      echo[i][member][key] = value;
}

}  // namespace

void read_network(Json::Value& echo) {
  _BLOCKED_FILE* file = input_card_file;
  // Must come before the first card, because every later step adds to or searches this network.
  create_network();
  // Entries already in an echo array are kept and added to; any other value is replaced by an
  // empty array.
  if (!echo.isArray()) echo = Json::Value(Json::arrayValue);
  for (;;) {
    std::string first;
    next_card(file, first);
    const std::string keyword = upper(first);
    if (keyword == "END") {
      begin_card("*END *\n", "%s");
      // Pushes the echoed cards out before the closing checks, which may end the job.
      if (check_file != nullptr && check_file->stream != nullptr) std::fflush(check_file->stream);
      finish_network_input();
      return;
    }
    // SETV and SETI change an existing element and are not entry kinds, so they are taken out
    // before the lookup that would reject them.
    if (keyword == "SETV" || keyword == "SETI") {
      read_initial_value_card(file, keyword == "SETV", echo);
      continue;
    }
    const int32_t kind = network_entry_kind(keyword);
    if (kind < 0) {
      write_card_heading("* " + first +
                         " is no network card (R, VR, L, C, FEM, VPS, CPS, CPS1, D1, D2, EQ, "
                         "TAB, SWITCH, M, SETV, SETI, TABLE, END).\n");
      // This must not return: a kind of -1 would index in front of card_forms.
      card_error(file);
    }
    // The leading "%s" stands for the keyword, which begin_card consumes; an R card is read with
    // "%s %d %d %d %lf".
    begin_card(card_forms[kind].heading, std::string("%s ") + card_forms[kind].format);
    if (kind == ENTRY_TABLE) {
      read_table_card(file, echo);
      continue;
    }
    // Zeroing matters: values a card does not have stay 0, the schedule lists start empty and
    // compiled starts null.
    _NETWORK_ENTRY e{};
    e.kind = kind;
    // Same layout as an element card, but the second and third integers are inductor IDs and not
    // nodes.
    if (kind == ENTRY_M) {
      convert_card_value(file, &e.id);
      convert_card_value(file, &e.number);
      convert_card_value(file, &e.number2);
      convert_card_value(file, &e.value);
    } else {
      convert_element_card(file, e);
    }
    // Checked here with the schedule still empty, so a bad ID, node or resistance is reported at
    // the SWITCH card itself; the same rules run again below with the times filled in.
    if (kind == ENTRY_SWITCH && !network_entry_rule_broken(e).empty()) card_error(file);
    if (kind == ENTRY_SWITCH) read_schedule_cards(file, e);
    if (!network_entry_rule_broken(e).empty()) card_error(file);
    Json::Value out = element_echo(e);
    if (kind == ENTRY_EQ) {
      write_card_heading("* FUNCTION V(I)  * I(A), V(V) *\n");
      int32_t lines_read = 0;
      // The parser takes the function lines from the file itself and reports how many, so the card
      // counter is moved on by hand to keep later card numbers right. The compiled result passes
      // to the element in add_network_entry.
      e.compiled = parse_function_definitions(file, NETWORK_CURRENT_VARIABLE, nullptr, nullptr,
                                              nullptr, &lines_read, &out, "MATH_EQ");
      file->card_counter += lines_read;
    }
    // Building comes first, so an entry that fails is never echoed. Appending in card order keeps
    // tables ahead of their TAB and inductors ahead of their M when the document is read back.
    add_network_entry(e);
    echo.append(out);
  }
}
