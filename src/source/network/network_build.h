// What both network readers share: one entry of the NETWORK part as plain
// values, its rules, and the step that turns it into elements, a mutual
// inductance or the table set. The card and the JSON reader each decode
// their own form into a _NETWORK_ENTRY and report a broken rule in their
// own way (card error, key error); everything after that is one code path,
// so both forms give one network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parser/formula_types.h"

struct _XY_TABLE;

// The entry kinds by input keyword ("CPS1" before "CPS": a prefix match
// never applies, the comparison is whole-word).
enum NETWORK_ENTRY_KIND : int32_t {
  ENTRY_R,
  ENTRY_SWITCH,
  ENTRY_VR,
  ENTRY_L,
  ENTRY_C,
  ENTRY_FEM,
  ENTRY_VPS,
  ENTRY_CPS1,
  ENTRY_CPS,
  ENTRY_D1,
  ENTRY_D2,
  ENTRY_EQ,
  ENTRY_TAB,
  ENTRY_M,
  ENTRY_TABLE,
  ENTRY_KIND_COUNT
};

// The kind of a keyword, compared exactly (the card reader upper-cases
// first); -1 for none.
int32_t network_entry_kind(const std::string& keyword);
const char* network_entry_keyword(int32_t kind);

struct _NETWORK_ENTRY {
  int32_t kind;
  int32_t id;
  int32_t node1, node2;         // NODE1/NODE2, "START"/"END"
  int32_t number;               // TIME_ID, SERIES_ID or TABLE_ID of the kind; M: L1_ID
  int32_t number2;              // CPS1: WRITE_OPTION; M: L2_ID
  double value;                 // RESISTANCE, INDUCTANCE, CAPACITANCE, INTERNAL_RESISTANCE,
                                // MUTUAL_INDUCTANCE; R1, V0; SWITCH: ON_RES
  double value2;                // R2, I0; SWITCH: OFF_RES
  std::string formula;          // EQ text (JSON form)
  _PARSED_FUNCTIONS* compiled;  // EQ compiled by the card form; taken over
  // SWITCH schedule.
  double cycle;
  int32_t phase_op;
  int32_t schedule_time_id;
  std::vector<double> on_times, off_times;
};

// The input name of the first value of entry that breaks its rule, or
// empty. Rules: ID > 0; both nodes > 0 and different; RESISTANCE,
// CAPACITANCE, INTERNAL_RESISTANCE, R1, R2 >= 0; V0, I0 > 0; TIME_ID >= 0;
// SERIES_ID, TABLE_ID > 0; WRITE_OPTION 0 or 1; M: L1_ID, L2_ID > 0 and
// different; SWITCH: the schedule rules of switch_rule_broken. Every real
// must be finite.
std::string network_entry_rule_broken(const _NETWORK_ENTRY& entry);

// Builds the entry into the network (create_network first). Lookups that
// fail end the job: an M naming an element not read before it ("Network
// element ID=<id> cannot be found."), a FEM series that does not exist
// (find_field_source) or carries no current, a TAB whose TABLE_ID no table
// read before it has.
void add_network_entry(_NETWORK_ENTRY& entry);

// SETV: the element must be R, C or nonlinear; SETI: a VPS. Otherwise, or
// without such an element: "Network element ID=<id> cannot be found." (or
// the kind the element would need), std::invalid_argument.
void set_network_initial_voltage(int32_t id, double voltage);
void set_network_initial_current(int32_t id, double current);

// Makes tables the table set (see replace_network_tables).
void set_network_tables(std::vector<_XY_TABLE*> tables);

// At the end of the NETWORK part: the warning when the FEM elements and the
// current-carrying sources differ in number, then the ID check.
void finish_network_input();
