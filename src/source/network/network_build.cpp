// One entry of the NETWORK part, whichever form it was read from, into the
// network record.
#include "source/network/network_build.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "source/field_sources.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_services.h"

namespace {

// Turns one decoded network entry into parts of the shared network record. The keyword table and
// the entry kinds share one order, so a table index is a kind. A reader first asks
// network_entry_rule_broken for the first value out of range, then hands the entry to
// add_network_entry, which relies on that check having passed. Elements, tables and sources that
// an entry refers to must exist before it is added. Initial values come after their element, and
// finish_network_input closes the part with checks that need the whole network.
const char* const keywords[ENTRY_KIND_COUNT] = {"R",   "SWITCH", "VR",   "L",   "C",
                                                "FEM", "VPS",    "CPS1", "CPS", "D1",
                                                "D2",  "EQ",     "TAB",  "M",   "TABLE"};

bool is_finite(double v) { return std::isfinite(v); }

int32_t element_type(int32_t kind) {
  switch (kind) {
    case ENTRY_R:
      return NETWORK_R;
    case ENTRY_SWITCH:
      return NETWORK_SWITCH;
    case ENTRY_VR:
      return NETWORK_VR;
    case ENTRY_L:
      return NETWORK_L;
    case ENTRY_C:
      return NETWORK_C;
    case ENTRY_FEM:
      return NETWORK_FEM;
    case ENTRY_VPS:
      return NETWORK_VPS;
    case ENTRY_CPS1:
    case ENTRY_CPS:
      return NETWORK_CPS;
    default:
      return NETWORK_NONLINEAR;
  }
}

// Nonlinear elements make the time steps iterate.
void mark_nonlinear() {
  // The network flag is set in every analysis, the general one only in a transient analysis, so
  // analysis_transient must be settled before the network is read.
  analysis_type.network_non_linear = 1;
  if (analysis_type.analysis_transient == 1) analysis_type.non_linear_any = 1;
}

_FIELD_SOURCE* fem_source(const _NETWORK_ELEMENT* e, int32_t series_id) {
  _FIELD_SOURCE* source = find_field_source(static_cast<uint32_t>(series_id));
  // A source without a state cannot be a circuit branch, as it has no current to solve for.
  if (source->state == nullptr)
    fail_invalid_argument("The network " + network_element_name(e) + " names series " +
                          std::to_string(series_id) + ", a " + source_kind_name(source->kind) +
                          " source, which carries no current.");
  // One source may stand behind one FEM element only. The new element gets its source after this
  // returns, so the scan does not meet it as its own rival.
  for (const _NETWORK_ELEMENT* other : network->elements)
    if (other->type == NETWORK_FEM && other->source == source)
      fail_invalid_argument("The network " + network_element_name(e) + " names series " +
                            std::to_string(series_id) + ", which FEM element ID=" +
                            std::to_string(other->id) + " already takes into the network.");
  return source;
}

}  // namespace

int32_t network_entry_kind(const std::string& keyword) {
  // The position found is the kind: "CPS1" gives 7 and "CPS" gives 8.
  for (int32_t k = 0; k < ENTRY_KIND_COUNT; ++k)
    if (keyword == keywords[k]) return k;
  return -1;
}

const char* network_entry_keyword(int32_t kind) {
  return kind >= 0 && kind < ENTRY_KIND_COUNT ? keywords[kind] : "?";
}

std::string network_entry_rule_broken(const _NETWORK_ENTRY& e) {
  // A TABLE entry has no ID or nodes, so it leaves before those checks.
  if (e.kind == ENTRY_TABLE) return "";
  if (e.id <= 0) return "ID";
  // M keeps its two inductor IDs in number and number2 and has no nodes; it must return before the
  // node rules, which would refuse its zeros.
  if (e.kind == ENTRY_M) {
    if (e.number <= 0) return "L1_ID";
    if (e.number2 <= 0 || e.number2 == e.number) return "L2_ID";
    if (!is_finite(e.value)) return "MUTUAL_INDUCTANCE";
    return "";
  }
  if (e.node1 <= 0) return "START";
  if (e.node2 <= 0 || e.node2 == e.node1) return "END";
  switch (e.kind) {
    case ENTRY_R:
      // NaN already fails the >= comparison, so is_finite is left to stop infinity.
      return e.value >= 0.0 && is_finite(e.value) ? "" : "RESISTANCE";
    case ENTRY_L:
      // Sign is not restricted here: a negative inductance passes, unlike a negative resistance or
      // capacitance.
      return is_finite(e.value) ? "" : "INDUCTANCE";
    case ENTRY_C:
      return e.value >= 0.0 && is_finite(e.value) ? "" : "CAPACITANCE";
    case ENTRY_VR:
    case ENTRY_VPS:
    case ENTRY_CPS:
      return e.number >= 0 ? "" : "TIME_ID";
    case ENTRY_CPS1:
      if (e.number < 0) return "TIME_ID";
      if (!(e.value >= 0.0) || !is_finite(e.value)) return "INTERNAL_RESISTANCE";
      return e.number2 == 0 || e.number2 == 1 ? "" : "WRITE_OPTION";
    case ENTRY_FEM:
      return e.number > 0 ? "" : "SERIES_ID";
    case ENTRY_D1:
      if (!(e.value >= 0.0) || !is_finite(e.value)) return "R1";
      return e.value2 >= 0.0 && is_finite(e.value2) ? "" : "R2";
    case ENTRY_D2:
      if (!(e.value > 0.0) || !is_finite(e.value)) return "V0";
      return e.value2 > 0.0 && is_finite(e.value2) ? "" : "I0";
    case ENTRY_TAB:
      return e.number > 0 ? "" : "TABLE_ID";
    case ENTRY_SWITCH:
      if (!is_finite(e.value)) return "ON_RES";
      if (!is_finite(e.value2)) return "OFF_RES";
      // Both lists are passed on as bare pointers with the single count of on_times, so unequal
      // lengths must be caught first.
      if (e.on_times.size() != e.off_times.size()) return "OFF_TIME";
      return switch_rule_broken(e.value, e.value2, e.cycle, e.phase_op, e.schedule_time_id,
                                static_cast<int32_t>(e.on_times.size()), e.on_times.data(),
                                e.off_times.data());
    // EQ ends here with only its ID and nodes checked; the formula is judged when it is compiled.
    default:
      return "";
  }
}

void add_network_entry(_NETWORK_ENTRY& in) {
  if (in.kind == ENTRY_M) {
    // Both inductors must already be in the network. Only the value and the two elements are kept;
    // the ID of the M entry is dropped.
    _NETWORK_ELEMENT* first = require_network_element(in.number);
    _NETWORK_ELEMENT* second = require_network_element(in.number2);
    network->mutual_inductances.push_back(new _MUTUAL_INDUCTANCE{in.value, first, second});
    return;
  }
  _NETWORK_ELEMENT* e = new_network_element(in.id, element_type(in.kind));
  bind_element_nodes(e, in.node1, in.node2);
  switch (in.kind) {
    case ENTRY_R:
    case ENTRY_L:
    case ENTRY_C:
      e->value = in.value;
      break;
    case ENTRY_VR:
    case ENTRY_VPS:
    case ENTRY_CPS:
    case ENTRY_CPS1:
      // For CPS1 this covers only the current source; its internal resistance becomes a separate
      // element further down.
      e->time_id = in.number;
      break;
    case ENTRY_FEM:
      e->source = fem_source(e, in.number);
      // Marks the field source as driven by the circuit. The count kept below is compared with the
      // number of current sources in finish_network_input.
      e->source->circuit_driven = 1;
      if (e->source->kind == SOURCE_COIL) coil_inductance_coupling = 1;
      ++network->fem_count;
      break;
    case ENTRY_D1:
      e->nonlinear = create_d1_element(in.value, in.value2);
      break;
    case ENTRY_D2:
      e->nonlinear = create_d2_element(in.value, in.value2);
      break;
    case ENTRY_EQ:
      // The card form brings a compiled function, the JSON form brings text. The compiled one
      // changes owner, so the entry's pointer is cleared to leave a single holder.
      if (in.compiled != nullptr) {
        e->nonlinear = create_eq_element(in.compiled);
        in.compiled = nullptr;
      } else {
        e->nonlinear = create_eq_element(in.formula);
      }
      break;
    case ENTRY_TAB: {
      const _XY_TABLE* table = find_network_table(in.number);
      if (table == nullptr) {
        // The element is not yet in the network, so nothing else would release it once the failure
        // ends this call.
        delete e;
        fail_invalid_argument("The network TAB element ID=" + std::to_string(in.id) +
                              " names TABLE_ID " + std::to_string(in.number) +
                              ", which no TABLE entry before it holds.");
      }
      e->nonlinear = create_tab_element(table);
      break;
    }
    case ENTRY_SWITCH:
      e->switch_data = create_switch(in.value, in.value2, in.cycle, in.phase_op,
                                     in.schedule_time_id, static_cast<int32_t>(in.on_times.size()),
                                     in.on_times.data(), in.off_times.data());
      break;
    default:
      break;
  }
  // Added only after the switch, so an entry whose lookup failed never reaches the element list.
  add_network_element(e, true);
  if (in.kind == ENTRY_VR || in.kind == ENTRY_SWITCH) network->has_variable_resistance = 1;
  if (e->type == NETWORK_NONLINEAR) mark_nonlinear();
  if (in.kind == ENTRY_CPS1) {
    // A CPS1 becomes two parallel elements. With ID 5, nodes 1 and 2 and INTERNAL_RESISTANCE 100
    // it gives current source 5 and resistor -5 of 100 between the same nodes. Read IDs are above
    // 0, so the negative one cannot clash with them. WRITE_OPTION is passed on for the resistor
    // alone.
    _NETWORK_ELEMENT* r = new_network_element(-in.id, NETWORK_R);
    r->node1 = e->node1;
    r->node2 = e->node2;
    r->value = in.value;
    add_network_element(r, in.number2 == 1);
  }
}

void set_network_initial_voltage(int32_t id, double voltage) {
  _NETWORK_ELEMENT* e = require_network_element(id);
  // D1, D2, EQ and TAB share the type NETWORK_NONLINEAR, so this one test admits all four.
  if (e->type != NETWORK_R && e->type != NETWORK_C && e->type != NETWORK_NONLINEAR)
    fail_invalid_argument("SETV names the network " + network_element_name(e) +
                          ": an initial voltage is given only to R, C, D1, D2, EQ and TAB "
                          "elements.");
  e->initial_voltage = voltage;
}

void set_network_initial_current(int32_t id, double current) {
  _NETWORK_ELEMENT* e = require_network_element(id);
  if (e->type != NETWORK_VPS)
    fail_invalid_argument("SETI names the network " + network_element_name(e) +
                          ": an initial current is given only to VPS elements.");
  e->current = current;
  // The flag separates a given current of 0 from none given.
  e->flags |= NETWORK_HAS_INITIAL_CURRENT;
}

void set_network_tables(std::vector<_XY_TABLE*> tables) {
  replace_network_tables(std::move(tables));
}

void finish_network_input() {
  // A mismatch only warns and the run goes on. Each FEM element holds a different source, so the
  // count is not inflated by one source named twice.
  if (network->fem_count != count_current_sources())
    write_check_message("*** warning *** No. of field sources != no. of coils in network.****\n");
  check_network_element_ids();
}
