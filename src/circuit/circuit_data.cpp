// The circuit record: allocation, series resolution, the rotor check, the
// supply look-up, the time functions, the matrices of "load_vector" and the
// release.
#include "circuit/circuit_data.h"

#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_coupling.h"
#include "circuit/circuit_rhs.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "matrix/matrix_services.h"
#include "matrix/step_services.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

// Holds the one circuit record of the run and manages it from allocation to release. The input
// reader allocates it, fills the series ids, matrices and supplies, has the series resolved to
// field sources, and calls finish_circuit_input at the END card. The resolved sources then serve
// the rotor check, whose supply flags the AC terms and circuit_feeds_rotor_coils read. The series
// and supply matrices can be written to a file and read back into a record of the same size.
_CIRCUIT circuit = {};
int32_t circuit_present = 0;
// Set to 1 by resolve_circuit_series when at least one series is a coil;
// circuit_follows_moving_coils depends on it.
int32_t coil_inductance_coupling = 0;

namespace {

// Widening before the product avoids 32-bit overflow: 70000 squared is 4.9e9, more than a uint32_t
// holds.
size_t square(uint32_t n) { return static_cast<size_t>(n) * static_cast<size_t>(n); }

// The arrays belong to the circuit record. Of series_sources just the pointer array is freed; the
// field sources it points to are not.
void release_arrays() {
  _CIRCUIT& c = circuit;
  free_and_null(&c.series_ids);
  free_and_null(&c.series_sources);
  free_and_null(&c.external_inductance);
  free_and_null(&c.external_resistance);
  free_and_null(&c.series_inductance);
  free_and_null(&c.series_resistance);
  free_and_null(&c.power_supplies);
  free_and_null(&c.supply_inductance);
  free_and_null(&c.supply_resistance);
  free_and_null(&c.connection_matrix);
  free_and_null(&c.static_inverse);
  free_and_null(&c.static_rhs);
}

// At least one element is requested, so a count of zero does not become an allocation of size
// zero.
double* zeroed(size_t count) { return double_calloc(count > 0 ? count : 1, __FILE__, __LINE__); }

}  // namespace

void allocate_circuit(uint32_t no_series, int32_t no_power_supplies, double factor,
                      double parallel) {
  // The old arrays must go before the record is overwritten, or their pointers would be lost. A
  // second description in the input thus replaces the one before it.
  release_arrays();
  circuit = _CIRCUIT{};
  _CIRCUIT& c = circuit;
  circuit_present = 1;
  c.no_series = no_series;
  c.no_power_supplies = no_power_supplies;
  // The card reader divides the external matrices by this scale, so it has to be nonzero before
  // they are read.
  c.matrix_scale = 1.0;
  // Zero stands for the default 1 in both numbers, which also keeps the divisions below defined.
  // Factor 4 with parallel 2 gives region_factor 2 and inverse 0.5; two zeros give 1 and 1.
  if (factor == 0.0) factor = 1.0;
  if (parallel == 0.0) parallel = 1.0;
  region_factor = factor / parallel;
  region_parallel_inverse = 1.0 / parallel;
  const size_t s = no_series > 0 ? no_series : 1;
  const size_t p = no_power_supplies > 0 ? static_cast<size_t>(no_power_supplies) : 1;
  c.series_ids = int_calloc(s, __FILE__, __LINE__);
  c.series_sources = QVX_CALLOC(_FIELD_SOURCE*, s);
  c.external_inductance = zeroed(square(no_series));
  c.external_resistance = zeroed(square(no_series));
  c.series_inductance = zeroed(square(no_series));
  c.series_resistance = zeroed(square(no_series));
  c.power_supplies = QVX_CALLOC(_POWER_SUPPLY, p);
  // p is the supply count raised to at least 1, so p * p covers the square supply matrices.
  c.supply_inductance = zeroed(p * p);
  c.supply_resistance = zeroed(p * p);
}

// Copies the lower triangle over the upper one in place, so entry (0, 1) takes the value of (1,
// 0). Anything stored above the diagonal before the call is lost; a diagonal matrix stays
// diagonal.
void mirror_lower_triangle(double* matrix, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) matrix[i * n + j] = matrix[j * n + i];
}

void resolve_circuit_series() {
  // Cleared here so that the flag reflects the present series and not those of an earlier
  // description.
  coil_inductance_coupling = 0;
  for (uint32_t j = 0; j < circuit.no_series; ++j) {
    const int32_t id = circuit.series_ids[j];
    _FIELD_SOURCE* source = lookup_field_source(static_cast<uint32_t>(id));
    if (source == nullptr)
      fail_invalid_argument("Field source is not found for Field_source ID " + std::to_string(id));
    // One source is one series: its coupling list and its row of the
    // series matrices cannot stand for two.
    for (uint32_t i = 0; i < j; ++i)
      if (circuit.series_sources[i] == source)
        fail_invalid_argument("Field source " + std::to_string(id) +
                              " is named twice in SERIES_IDS of the CIRCUIT.");
    // Stored after the duplicate test, which compares with the entries before j; those are already
    // resolved at this point.
    circuit.series_sources[j] = source;
    // The circuit gives a series its current; a surface current's own time
    // function would be a second current in AC runs and none in transient
    // ones.
    if (source->kind == SOURCE_SUFCUR && source->time_id != 0)
      fail_invalid_argument("SUFCUR SERIES_ID " + std::to_string(id) + " has TIME_ID " +
                            std::to_string(source->time_id) +
                            ", but the CIRCUIT that names it gives its current. Give the SUFCUR "
                            "source TIME_ID 0.");
    source->circuit_driven = 1;
    if (source->kind == SOURCE_COIL) coil_inductance_coupling = 1;
  }
}

void finish_circuit_input() {
  // Rotor and stator supplies work at different frequencies just in AC runs with sliding motion,
  // so a supply's sources need to agree on their region in that case alone.
  if (analysis_type.analysis_ac != 0 && analysis_type.motion_sliding != 0)
    check_power_supply_regions();
  // A differing count is reported but accepted: current sources may exist outside the circuit.
  if (static_cast<int32_t>(circuit.no_series) != count_current_sources())
    write_check_message("*** warning *** No. of field sources != no. of coils in circuit.****\n");
}

void check_power_supply_regions() {
  const _CIRCUIT& c = circuit;
  if (circuit_present == 0) return;
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = c.power_supplies[k];
    // The rotor bit is cleared before it is set again, so the check can be repeated without
    // keeping an old result. The other flag bits stay.
    supply.flags &= ~1;
    if (c.connection_matrix_given == 0) {
      if (static_cast<uint32_t>(k) < c.no_series && c.series_sources[k] != nullptr &&
          c.series_sources[k]->in_rotor != 0)
        supply.flags |= 1;
      continue;
    }
    // One pass finds whether any connected series lies in the rotor, and the next requires every
    // connected series to agree. Series with coefficient 0 are not fed by this supply and do not
    // count.
    for (uint32_t j = 0; j < c.no_series; ++j)
      if (connection_coefficient(j, k) != 0.0 && c.series_sources[j]->in_rotor != 0)
        supply.flags |= 1;
    const int32_t rotor = supply.flags & 1;
    for (uint32_t j = 0; j < c.no_series; ++j) {
      if (connection_coefficient(j, k) == 0.0) continue;
      // in_rotor is reduced to 0 or 1 before the comparison, as any nonzero value means rotor and
      // would otherwise differ from the flag bit.
      if ((c.series_sources[j]->in_rotor != 0 ? 1 : 0) != rotor)
        fail_invalid_argument("Power supply " + std::to_string(supply.ps_id) +
                              " is connected to sources in rotor and stator regions.");
    }
  }
}

// A linear search that returns the first match, so of two supplies with the same id the later one
// is not found. An unknown id gives null.
_POWER_SUPPLY* find_power_supply(int32_t ps_id) {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    if (circuit.power_supplies[k].ps_id == ps_id) return &circuit.power_supplies[k];
  return nullptr;
}

// The weight of supply k in series j. The matrix is stored by series rows: with 2 supplies, (3, 1)
// is entry 3 * 2 + 1 = 7. The indices are not checked, so callers must keep them within the two
// counts; without a matrix the identity is returned.
double connection_coefficient(uint32_t j, int32_t k) {
  if (circuit.connection_matrix_given == 0) return static_cast<int32_t>(j) == k ? 1.0 : 0.0;
  return circuit
      .connection_matrix[static_cast<size_t>(j) * static_cast<size_t>(circuit.no_power_supplies) +
                         static_cast<size_t>(k)];
}

// Returns 0 for a supply without a current unknown. Numbering raises the count before assigning
// it, so 0 is not a valid number.
int32_t supply_unknown(const _POWER_SUPPLY* supply) {
  const _UNKNOWN_LINK* link = find_unknown_link(supply->coupling, CIRCUIT_CURRENT);
  return link != nullptr ? link->unknown : 0;
}

void resolve_power_supply_time_functions() {
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = circuit.power_supplies[k];
    supply.time_function = find_time_function(supply.time_id);
  }
}

// Writes bare values without counts. read_circuit_matrices relies on this order, resistance before
// inductance and series before supply, and on a circuit allocated with the same counts.
void write_circuit_matrices(_BLOCKED_FILE* file) {
  const size_t s = square(circuit.no_series);
  const size_t p = square(static_cast<uint32_t>(circuit.no_power_supplies));
  blocked_fwrite(circuit.series_resistance, sizeof(double), s, file);
  blocked_fwrite(circuit.series_inductance, sizeof(double), s, file);
  blocked_fwrite(circuit.supply_resistance, sizeof(double), p, file);
  blocked_fwrite(circuit.supply_inductance, sizeof(double), p, file);
}

void read_circuit_matrices(_BLOCKED_FILE* file) {
  const size_t s = square(circuit.no_series);
  const size_t p = square(static_cast<uint32_t>(circuit.no_power_supplies));
  double* targets[4] = {circuit.series_resistance, circuit.series_inductance,
                        circuit.supply_resistance, circuit.supply_inductance};
  const size_t counts[4] = {s, s, p, p};
  for (int m = 0; m < 4; ++m) {
    // An empty matrix has to be skipped: its remainder of 0 would make the test below expect a
    // full piece.
    if (counts[m] == 0) continue;
    // blocked_fread gives the bytes of the last piece it delivered.
    const size_t bytes = counts[m] * sizeof(double);
    // A matrix of two full pieces plus 80 bytes must report 80, and one of exactly two pieces must
    // report a whole piece. Any other result means the file does not hold the expected data.
    const size_t rest = bytes % BLOCKED_IO_PIECE_BYTES;
    const int64_t last = static_cast<int64_t>(rest == 0 ? BLOCKED_IO_PIECE_BYTES : rest);
    if (blocked_fread(targets[m], sizeof(double), counts[m], file) != last)
      fail_logic_error("File load_vector is incorrect.");
  }
}

void free_circuit() {
  // Must come before the record is cleared, since it reads the array pointers from it.
  release_arrays();
  free_moving_circuit_steps();
  circuit = _CIRCUIT{};
  circuit_present = 0;
  circuit_unknown_count = 0;
  coil_inductance_coupling = 0;
  // Both factors return to 1 so that a later model without a circuit is not scaled by this one's
  // region factor.
  region_factor = 1.0;
  region_parallel_inverse = 1.0;
}

bool circuit_or_network_present() { return circuit_present != 0 || network_present != 0; }

bool circuit_feeds_rotor_coils() {
  if (circuit_present == 0) return false;
  // Relies on the flags from check_power_supply_regions; until that check has run, the answer is
  // false even for rotor coils.
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    if ((circuit.power_supplies[k].flags & 1) != 0) return true;
  return false;
}
