// The circuit between reader and solve: supply unknowns and series
// coupling lists, the impedance the supplies see through a full
// connection, the supply block of the step and AC matrices, the currents
// after a solve with parallel paths, the static solve and the rotor check.
#include "circuit/circuit_coupling.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "circuit/circuit_data.h"
#include "circuit/circuit_rhs.h"
#include "circuit/circuit_static.h"
#include "io/analysis_type.h"
#include "io/theta_weights.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_vector.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

class CircuitCouplingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  void TearDown() override {
    free_circuit();
    free_field_sources();
    free_unknown_list_pools();
    free_time_functions(&time_functions.time_function_count);
    analysis_type = _ANALYSIS_TYPE{};
    free_theta_weights();
  }
  // n current-carrying sources (ids 1 .. n), each with a unit load vector
  // on its own field unknown k + 1.
  static void make_sources(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      _FIELD_SOURCE* s = add_field_source();
      s->series_id = static_cast<uint32_t>(k + 1);
      s->index = k;
      s->kind = SOURCE_SDEFCOIL;
      s->state = static_cast<_SOURCE_STATE*>(calloc(1, sizeof(_SOURCE_STATE)));
      s->load_vector = sparse_vector_single(k, 1.0);
    }
    field_sources.source_resistance = static_cast<double*>(calloc(n, sizeof(double)));
    field_sources.coil_inductance = static_cast<double*>(calloc(n * n, sizeof(double)));
  }
  // Time function 1, the constant c.
  static void add_constant_time_function(double c) {
    _TIME_FUNCTION* f = add_time_function();
    f->time_id = 1;
    f->kind = TIME_ANALYTIC;
    f->parameters.analytic = static_cast<_TIME_ANALYTIC*>(calloc(1, sizeof(_TIME_ANALYTIC)));
    f->parameters.analytic->C0 = c;
  }
  // A circuit over series 1 .. series of the given supply types.
  static void make_circuit(uint32_t series, const std::vector<int32_t>& types,
                           const std::vector<double>& connection, double parallel = 1.0) {
    allocate_circuit(series, static_cast<int32_t>(types.size()), 1.0, parallel);
    for (uint32_t j = 0; j < series; ++j) circuit.series_ids[j] = static_cast<int32_t>(j + 1);
    for (size_t k = 0; k < types.size(); ++k) {
      circuit.power_supplies[k].ps_id = static_cast<int32_t>(k + 1);
      circuit.power_supplies[k].type = types[k];
    }
    if (!connection.empty()) {
      circuit.connection_matrix_given = 1;
      circuit.connection_matrix = static_cast<double*>(calloc(connection.size(), sizeof(double)));
      for (size_t k = 0; k < connection.size(); ++k) circuit.connection_matrix[k] = connection[k];
    }
    resolve_circuit_series();
  }
};

// Two voltage-driven supplies around a current-driven one get unknowns
// n + 1 and n + 2; C = [[1, 0, 0], [1, 1, 1]] (series rows) puts both supply
// unknowns into series 2's list and makes the supply matrices C^T M C.
TEST_F(CircuitCouplingTest, FullConnectionNumbersSuppliesAndTransformsTheImpedance) {
  make_sources(2);
  make_circuit(2, {1, 0, 1}, {1, 0, 0, 1, 1, 1});
  // Coil inductance 1, 2; 2, 5 (by index), external 0.5 on the diagonal,
  // source resistances 3 and 7.
  field_sources.coil_inductance[0] = 1;
  field_sources.coil_inductance[1] = field_sources.coil_inductance[2] = 2;
  field_sources.coil_inductance[3] = 5;
  circuit.external_inductance[0] = circuit.external_inductance[3] = 0.5;
  field_sources.source_resistance[0] = 3;
  field_sources.source_resistance[1] = 7;

  EXPECT_EQ(number_circuit_current_unknowns(10), 12);
  EXPECT_EQ(supply_unknown(&circuit.power_supplies[0]), 11);
  EXPECT_EQ(circuit.power_supplies[1].coupling, nullptr);
  EXPECT_EQ(supply_unknown(&circuit.power_supplies[2]), 12);
  const _UNKNOWN_LIST* first = field_source_at(0)->state->coupling;
  const _UNKNOWN_LIST* second = field_source_at(1)->state->coupling;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->count, 1u);
  ASSERT_EQ(second->count, 2u);
  EXPECT_EQ(second->links[0].unknown, 11);
  EXPECT_EQ(second->links[1].unknown, 12);
  EXPECT_EQ(second->links[1].code, CIRCUIT_CURRENT);

  assemble_circuit_impedance();
  // Series L = [[1.5, 2], [2, 5.5]], R = diag(3, 7); C = [[1, 0, 0], [1, 1, 1]].
  const double c[2][3] = {{1, 0, 0}, {1, 1, 1}};
  const double l[2][2] = {{1.5, 2}, {2, 5.5}}, r[2][2] = {{3, 0}, {0, 7}};
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t m = 0; m < 3; ++m) {
      double expect_l = 0, expect_r = 0;
      for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 2; ++j) {
          expect_l += c[i][k] * l[i][j] * c[j][m];
          expect_r += c[i][k] * r[i][j] * c[j][m];
        }
      EXPECT_DOUBLE_EQ(circuit.supply_inductance[k * 3 + m], expect_l) << k << m;
      EXPECT_DOUBLE_EQ(circuit.supply_resistance[k * 3 + m], expect_r) << k << m;
    }
}

// Static runs number nothing; the diagonal connection copies the series
// matrices.
TEST_F(CircuitCouplingTest, StaticRunHasNoSupplyUnknowns) {
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_static = 1;
  make_sources(1);
  make_circuit(1, {1}, {});
  field_sources.source_resistance[0] = 4;
  EXPECT_EQ(number_circuit_current_unknowns(7), 7);
  EXPECT_EQ(circuit.power_supplies[0].coupling, nullptr);
  assemble_circuit_impedance();
  EXPECT_EQ(circuit.supply_resistance[0], 4.0);
}

// With THETA 1 and THETA_NETWORK 0.5 the supply block of T is
// -(L + 0.5 dt R), and the field coupling -THETA b; the AC block is
// -(L - j R / omega) and the field coupling -b.
TEST_F(CircuitCouplingTest, SupplyBlockOfTheStepAndAcMatrices) {
  make_sources(1);
  make_circuit(1, {1}, {});
  circuit.supply_inductance[0] = 2e-3;
  circuit.supply_resistance[0] = 0.5;
  ASSERT_EQ(number_circuit_current_unknowns(1), 2);
  // Lower profile of the field unknown 1 and the supply unknown 2.
  _MATRIX_PROFILE* profile = create_matrix_profile(2);
  profile->kind = PROFILE_LOWER;
  fill_profile_from_cliques(
      profile, 1,
      [](int64_t, _INT_LIST* list, const void*) {
        int_list_append(list, 1);
        int_list_append(list, 2);
      },
      nullptr, 1);
  std::vector<double> values(static_cast<size_t>(profile->nnz), 0.0);
  theta_weights.theta = 1.0;
  theta_weights.theta_network = 0.5;
  theta_weights.mode = 0;
  update_theta_weights(&theta_weights);
  add_circuit_coupling_to_matrix(values.data(), profile, 0.01);
  const int32_t diagonal = locate_matrix_entry(2, 2, profile->row_start, profile->columns);
  const int32_t field = locate_matrix_entry(2, 1, profile->row_start, profile->columns);
  EXPECT_DOUBLE_EQ(values[diagonal], -(2e-3 + 0.5 * 0.01 * 0.5));
  EXPECT_DOUBLE_EQ(values[field], -1.0);

  std::vector<double> complex_values(2 * values.size(), 0.0);
  add_circuit_terms_to_ac_matrix(complex_values.data(), profile, 100.0, 1.0);
  EXPECT_DOUBLE_EQ(complex_values[2 * diagonal], -2e-3);
  EXPECT_DOUBLE_EQ(complex_values[2 * diagonal + 1], 0.5 / 100.0);
  EXPECT_DOUBLE_EQ(complex_values[2 * field], -1.0);
  EXPECT_DOUBLE_EQ(complex_values[2 * field + 1], 0.0);
  free_matrix_profile(&profile);
}

// REGION_PARALLEL 2: a voltage-driven unknown of 3 A is a supply current of
// 6 A and, with the diagonal connection, a series current of 3 A.
TEST_F(CircuitCouplingTest, ParallelPathsSplitTheSupplyCurrent) {
  make_sources(1);
  make_circuit(1, {1}, {}, 2.0);
  ASSERT_EQ(number_circuit_current_unknowns(1), 2);
  const double x[2] = {0.0, 3.0};
  update_circuit_currents(0.0, x);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[0].current, 6.0);
  EXPECT_DOUBLE_EQ(field_source_at(0)->state->current, 3.0);
  EXPECT_DOUBLE_EQ(field_source_at(0)->amplitude, 3.0);
}

// Static: one voltage-driven supply alone carries V / R x REGION_PARALLEL;
// with a current-driven one beside it, the resistive coupling is taken off
// first; a supply without resistance is refused rather than solved.
TEST_F(CircuitCouplingTest, StaticSolveOfTheVoltageDrivenBlock) {
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_static = 1;
  add_constant_time_function(6.0);
  make_sources(2);
  make_circuit(2, {1, 0}, {}, 2.0);
  for (int32_t k = 0; k < 2; ++k) circuit.power_supplies[k].time_function = find_time_function(1);
  // R = [[2, 1], [1, 4]]
  circuit.supply_resistance[0] = 2;
  circuit.supply_resistance[1] = circuit.supply_resistance[2] = 1;
  circuit.supply_resistance[3] = 4;
  setup_static_circuit();
  solve_static_circuit(0.0);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[1].current, 6.0);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[0].voltage, 6.0);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[0].current, (6.0 - 1.0 * 6.0) / 2.0 * 2.0);
  // The field sees both: b_k x current x 1 / REGION_PARALLEL.
  std::vector<double> rhs(2, 0.0);
  add_static_circuit_currents(0.0, rhs.data());
  EXPECT_DOUBLE_EQ(rhs[0], 0.0);
  EXPECT_DOUBLE_EQ(rhs[1], 3.0);

  circuit.supply_resistance[0] = 0;
  EXPECT_THROW(setup_static_circuit(), std::logic_error);
}

// A current-driven supply takes the voltage of the series it feeds. The entries read are
// divided by matrix_scale and the outputs multiplied by it once: R read as 3 with scale 2
// is 6 ohm, and 5 A through it is 30 V on the series and on the supply alike.
TEST_F(CircuitCouplingTest, CurrentDrivenSupplyVoltageScaledOnce) {
  _TIME_FUNCTION* f = add_time_function();
  f->time_id = 1;
  f->kind = TIME_ANALYTIC;
  f->parameters.analytic = static_cast<_TIME_ANALYTIC*>(calloc(1, sizeof(_TIME_ANALYTIC)));
  f->parameters.analytic->C0 = 5.0;
  make_sources(1);
  make_circuit(1, {0}, {});
  circuit.power_supplies[0].time_function = find_time_function(1);
  circuit.matrix_scale = 2.0;
  circuit.series_resistance[0] = 3.0;
  update_circuit_currents(0.0, nullptr);
  circuit_transient_step(0.0, nullptr, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(field_source_at(0)->state->voltage, 30.0);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[0].voltage, 30.0);
}

// Rotor flags follow the series the supply feeds; a full connection that
// mixes rotor and stator series is refused with the supply's PS_ID.
TEST_F(CircuitCouplingTest, RotorCheckOfTheSupplies) {
  make_sources(2);
  field_source_at(1)->in_rotor = 1;
  make_circuit(2, {0, 0}, {});
  check_power_supply_regions();
  EXPECT_EQ(circuit.power_supplies[0].flags & 1, 0);
  EXPECT_EQ(circuit.power_supplies[1].flags & 1, 1);
  free_circuit();
  make_circuit(2, {0, 0}, {1, 0, 1, 1});
  try {
    check_power_supply_regions();
    FAIL() << "no refusal";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Power supply 1 is connected to sources in rotor and stator regions.");
  }
}

}  // namespace

// The listed voltage of a current-driven supply is the sum of its series'
// voltages, which are in volts already: a circuit read with a matrix scale
// (values stored divided by it) lists R I, not the scale times R I.
TEST_F(CircuitCouplingTest, CurrentDrivenSupplyListsItsSeriesVoltageOnce) {
  add_constant_time_function(6.0);
  make_sources(1);
  make_circuit(1, {0}, {});
  circuit.matrix_scale = 10.0;
  circuit.power_supplies[0].time_function = find_time_function(1);
  ASSERT_EQ(number_circuit_current_unknowns(1), 1);
  circuit.external_resistance[0] = 2.0 / circuit.matrix_scale;
  assemble_circuit_impedance();
  const double x[1] = {0.0}, x_dot[1] = {0.0};
  update_circuit_currents(0.0, x);
  circuit_transient_step(0.0, x, x_dot, nullptr);
  EXPECT_DOUBLE_EQ(field_source_at(0)->state->voltage, 12.0);
  EXPECT_DOUBLE_EQ(circuit.power_supplies[0].voltage, 12.0);
}
