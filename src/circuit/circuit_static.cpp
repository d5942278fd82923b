// The circuit of a static run, solved by itself.
#include "circuit/circuit_static.h"

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_data.h"
#include "circuit/circuit_rhs.h"
#include "matrix/symmetric_matrix.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

// The supplies of the static block in supply order.
std::vector<int32_t> voltage_driven_supplies() {
  // Position p in this list is row and column p of static_inverse and entry p of static_rhs. With
  // supplies voltage, current, voltage the list is {0, 2}, so row 1 belongs to supply 2.
  std::vector<int32_t> list;
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    if (circuit.power_supplies[k].type != SUPPLY_CURRENT_DRIVEN) list.push_back(k);
  return list;
}

// The table is row-major over all supplies, so k and l are supply numbers, not positions in the
// block: with 3 supplies, (2, 1) is entry 7.
double resistance(int32_t k, int32_t l) {
  return circuit
      .supply_resistance[static_cast<size_t>(k) * static_cast<size_t>(circuit.no_power_supplies) +
                         static_cast<size_t>(l)];
}

}  // namespace

void setup_static_circuit() {
  if (circuit_present == 0) return;
  _CIRCUIT& c = circuit;
  // Drops the arrays of an earlier setup, whose size may differ; without a voltage-driven supply
  // they then stay null.
  free_circuit_work();
  const std::vector<int32_t> block = voltage_driven_supplies();
  const int32_t m = static_cast<int32_t>(block.size());
  c.static_supply_count = m;
  if (m == 0) return;
  const size_t size = static_cast<size_t>(m);
  c.static_inverse = double_calloc(size * size, __FILE__, __LINE__);
  c.static_rhs = double_calloc(size, __FILE__, __LINE__);
  for (int32_t p = 0; p < m; ++p)
    for (int32_t q = 0; q < m; ++q) c.static_inverse[p * size + q] = resistance(block[p], block[q]);
  std::vector<int32_t> column_pivots(size), row_pivots(size);
  double determinant = 0.0;
  // Without resistance a voltage-driven supply has no static current.
  if (invert_dense_matrix(c.static_inverse, m, &determinant, column_pivots.data(),
                          row_pivots.data()) != 0)
    fail_logic_error(
        "The resistance seen by the voltage-driven power supplies of the static CIRCUIT is "
        "singular: each needs a resistance (SERIES_EXTERNAL_RESISTANCE or a conducting series).");
}

// V_k(t) for a voltage-driven supply k, I_k(t) for a current-driven one;
// then I_k = (R^-1 (V - R_vc I_c))_k / region_parallel_inverse over the
// voltage-driven block.
void solve_static_circuit(double t) {
  if (circuit_present == 0) return;
  _CIRCUIT& c = circuit;
  const std::vector<int32_t> block = voltage_driven_supplies();
  c.static_supply_count = static_cast<int32_t>(block.size());
  // The right-hand sides below read the current-driven currents at t, so this pass over all
  // supplies has to finish first, whatever their order.
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = c.power_supplies[k];
    if (supply.type != SUPPLY_CURRENT_DRIVEN)
      supply.voltage = time_function_value(t, supply.time_function, -1) / c.matrix_scale;
    else
      supply.current = time_function_value(t, supply.time_function, 0);
  }
  if (block.empty()) return;
  // The inverse is kept between calls: a change of supply_resistance takes effect only after a new
  // setup or free_circuit_work.
  if (c.static_inverse == nullptr) setup_static_circuit();
  const size_t m = block.size();
  for (size_t p = 0; p < m; ++p) {
    // With V = 10, a coupling resistance of 2 and I_c = 3 the right-hand side is 4; an inverse of
    // 0.5 gives 2, stored as 4 when region_parallel_inverse is 0.5.
    double rhs = c.power_supplies[block[p]].voltage;
    for (int32_t l = 0; l < c.no_power_supplies; ++l)
      if (c.power_supplies[l].type == SUPPLY_CURRENT_DRIVEN)
        rhs -= resistance(block[p], l) * c.power_supplies[l].current;
    c.static_rhs[p] = rhs;
  }
  for (size_t p = 0; p < m; ++p) {
    double current = 0.0;
    for (size_t q = 0; q < m; ++q) current += c.static_inverse[p * m + q] * c.static_rhs[q];
    c.power_supplies[block[p]].current = current / region_parallel_inverse;
  }
}

// Adds to what rhs already holds. The factor undoes the division in solve_static_circuit for
// voltage-driven supplies, while for current-driven ones it scales I_k(t) itself.
void add_static_circuit_currents(double t, double* rhs) {
  if (circuit_present == 0) return;
  solve_static_circuit(t);
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    add_circuit_coil_row(k, circuit.power_supplies[k].current * region_parallel_inverse, rhs);
}

// The null static_inverse left here makes the next solve_static_circuit build the inverse again.
void free_circuit_work() {
  free_and_null(&circuit.static_inverse);
  free_and_null(&circuit.static_rhs);
}
