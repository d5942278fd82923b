// The unknown lists that the circuit owns in file "potentials": the
// coupling list of every circuit series (tag 4) and of every power supply
// (tag 5), with the records of the surface sources (tags 2, 11) in table
// order among them, and the network's records (tags 6, 7; source/network).
// The scalar-potential sources' records (tags 3, 10) are theirs
// (source/scalar_source_links).
#include <string>

#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "potential/link_owner_services.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "solver/solver_services.h"
#include "source/field_sources.h"
#include "source/network/network_links.h"
#include "source/scalar_source_links.h"
#include "source/source_services.h"
#include "source/surface_sources.h"

namespace {

void write_int(_BLOCKED_FILE* file, int32_t value) {
  blocked_fwrite(&value, sizeof value, 1, file);
}

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

}  // namespace

// Counted from the circuit itself, not from the list pointers: a later
// phase counts before it has read the lists back. Every voltage-driven
// supply of a non-static run holds one link, and every series one link per
// voltage-driven supply that feeds it (number_circuit_current_unknowns).
void count_owner_link_lists(int32_t* lists, int64_t* entries) {
  count_surface_source_link_lists(lists, entries);
  count_scalar_source_link_lists(lists, entries);
  if (network_present != 0) {
    int32_t network_lists = 0;
    int64_t network_entries = 0;
    count_network_lists(&network_lists, &network_entries);
    *lists += network_lists;
    *entries += network_entries;
    return;
  }
  if (circuit_present == 0 || analysis_type.analysis_static != 0) return;
  const _CIRCUIT& c = circuit;
  for (int32_t k = 0; k < c.no_power_supplies; ++k)
    if (c.power_supplies[k].type == SUPPLY_VOLTAGE_DRIVEN) ++*lists, ++*entries;
  for (uint32_t j = 0; j < c.no_series; ++j) {
    if (c.series_sources[j]->state == nullptr) continue;
    int64_t links = 0;
    for (int32_t k = 0; k < c.no_power_supplies; ++k)
      if (c.power_supplies[k].type == SUPPLY_VOLTAGE_DRIVEN && connection_coefficient(j, k) != 0.0)
        ++links;
    if (links > 0) ++*lists, *entries += links;
  }
}

void write_owner_link_records(_BLOCKED_FILE* file) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    write_surface_source_link_record(file, s);
    write_scalar_source_link_record(file, s);
    if (s->state == nullptr || s->state->coupling == nullptr || s->state->coupling->count == 0)
      continue;
    write_int(file, SOURCE_COUPLING_RECORD);
    write_int(file, static_cast<int32_t>(s->series_id));
    write_link_list(file, s->state->coupling);
  }
  write_network_lists(file);
  if (circuit_present == 0) return;
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    write_int(file, POWER_SUPPLY_LINK_RECORD);
    write_int(file, circuit.power_supplies[k].ps_id);
    write_link_list(file, circuit.power_supplies[k].coupling);
  }
}

void clear_owner_link_lists() {
  clear_surface_source_link_lists();
  clear_scalar_source_link_lists();
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (s->state != nullptr) s->state->coupling = nullptr;
  }
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    circuit.power_supplies[k].coupling = nullptr;
  clear_network_lists();
}

bool read_owner_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip) {
  switch (tag) {
    case SOURCE_COUPLING_RECORD: {
      const int32_t id = read_int(file);
      if (skip) {
        skip_link_list_record(file);
        return true;
      }
      _FIELD_SOURCE* source = find_field_source(static_cast<uint32_t>(id));
      _UNKNOWN_LIST* list = read_link_list(file);
      if (source->state == nullptr)
        fail_logic_error("File potentials gives a coupling list to field source " +
                         std::to_string(id) + ", which carries no current.");
      source->state->coupling = list;
      return true;
    }
    case POWER_SUPPLY_LINK_RECORD: {
      const int32_t id = read_int(file);
      if (skip) {
        skip_link_list_record(file);
        return true;
      }
      _POWER_SUPPLY* supply = find_power_supply(id);
      if (supply == nullptr)
        fail_logic_error("File potentials names power supply " + std::to_string(id) +
                         ", which the CIRCUIT does not have.");
      supply->coupling = read_link_list(file);
      return true;
    }
    case SUFCUR_LINK_RECORD:
    case MPOTSUF_LINK_RECORD:
      read_surface_source_link_record(tag, file, skip);
      return true;
    case POTENTIAL_SOURCE_LINK_RECORD:
    case TEMPSUF_LINK_RECORD:
      read_scalar_source_link_record(tag, file, skip);
      return true;
    case NETWORK_LINK_RECORD:
    case NETWORK_ITEM_LINK_RECORD:
      read_network_list_record(tag, file, skip);
      return true;
    default:
      return false;
  }
}

// Supplies are numbered after the ordering, so only lists that exist are
// renumbered; unknowns beyond the ordered ones keep their numbers.
void renumber_power_supply_unknowns(const int32_t* permutation, int32_t) {
  (void)permutation;
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    QVX_CHECK(circuit.power_supplies[k].coupling == nullptr);
}
