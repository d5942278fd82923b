// The supply terms of the transient and AC right-hand sides, and the supply
// and series state after a solve.
#include "circuit/circuit_rhs.h"

#include <cmath>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "circuit/circuit_coupling.h"
#include "circuit/circuit_data.h"
#include "circuit/circuit_services.h"
#include "circuit/circuit_static.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/sparse_matrix.h"
#include "matrix/sparse_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

size_t at(int32_t i, int32_t j) {
  return static_cast<size_t>(i) * static_cast<size_t>(circuit.no_power_supplies) +
         static_cast<size_t>(j);
}

bool voltage_driven(const _POWER_SUPPLY& s) { return s.type != SUPPLY_CURRENT_DRIVEN; }

// f(load vector, coefficient) for every series that supply k feeds.
template <typename F>
void for_each_fed_series(int32_t k, F f) {
  const _CIRCUIT& c = circuit;
  if (c.connection_matrix_given == 0) {
    if (static_cast<uint32_t>(k) < c.no_series) f(c.series_sources[k], 1.0);
    return;
  }
  for (uint32_t j = 0; j < c.no_series; ++j) {
    const double coefficient = connection_coefficient(j, k);
    if (coefficient != 0.0) f(c.series_sources[j], coefficient);
  }
}

// The field weight g of supply k: dt with PHI_OPTION when the series at the
// supply's position is a surface current, else 1.
double sufcur_weight(int32_t k, double dt) {
  const _CIRCUIT& c = circuit;
  if (phi_option == 0 || static_cast<uint32_t>(k) >= c.no_series) return 1.0;
  return c.series_sources[k]->kind == SOURCE_SUFCUR ? dt : 1.0;
}

double supply_value(const _POWER_SUPPLY& s, double t, int32_t side) {
  return time_function_value(t, s.time_function, side);
}

// rhs[r_j] += coefficient(j) x I for every voltage-driven supply j.
template <typename F>
void add_to_supply_rows(double* rhs, F coefficient) {
  for (int32_t j = 0; j < circuit.no_power_supplies; ++j) {
    const int32_t r = supply_unknown(&circuit.power_supplies[j]);
    if (voltage_driven(circuit.power_supplies[j]) && r > 0) rhs[r - 1] += coefficient(j);
  }
}

// The linkage of the coils carrying their own time function with every series that supply
// k feeds, at t.
double supply_own_current_coils_linkage(int32_t k, double t) {
  double flux = 0.0;
  for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double c) {
    flux += c * own_current_coils_linkage(s, t);
  });
  return flux;
}

// Their phasor linkage with every series that supply k feeds, from each coil's AMPLITUDE
// e^(j PHASE).
void supply_own_current_coils_phasor(int32_t k, double* re, double* im) {
  *re = *im = 0.0;
  for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double c) {
    double r, i;
    own_current_coils_phasor_linkage(s, &r, &i);
    *re += c * r;
    *im += c * i;
  });
}

// The flux and voltage of every series at each recorded step of a run with circuit-fed
// moving coils: post-processing has neither the inductances nor the vectors of each
// step's positions, nor the change of the flux between steps.
struct MovingCircuitStep {
  double time;
  std::vector<double> flux, voltage;
};
std::vector<MovingCircuitStep> moving_circuit_steps;

double series_flux_now(uint32_t i) {
  const _CIRCUIT& c = circuit;
  const uint32_t n = c.no_series;
  double flux = 0.0;
  for (uint32_t j = 0; j < n; ++j) {
    const _SOURCE_STATE* other = c.series_sources[j]->state;
    if (other != nullptr) flux += c.series_inductance[i * n + j] * other->current;
  }
  return flux;
}

}  // namespace

void record_moving_circuit_step(double t, double dt, const double* x, int32_t first) {
  if (!circuit_follows_moving_coils()) return;
  const _CIRCUIT& c = circuit;
  const uint32_t n = c.no_series;
  if (first != 0) moving_circuit_steps.clear();
  MovingCircuitStep step{t, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (uint32_t i = 0; i < n; ++i) {
    const _FIELD_SOURCE* source = c.series_sources[i];
    double flux = series_flux_now(i);
    if (source->load_vector != nullptr && x != nullptr) flux += sparse_vector_dot(source->load_vector, x);
    step.flux[i] = flux * c.matrix_scale;
    if (first != 0 || moving_circuit_steps.empty() || dt <= 0.0) continue;
    double resistive = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
      const _SOURCE_STATE* other = c.series_sources[j]->state;
      if (other != nullptr) resistive += c.series_resistance[i * n + j] * other->current;
    }
    step.voltage[i] = resistive * c.matrix_scale + (step.flux[i] - moving_circuit_steps.back().flux[i]) / dt;
  }
  moving_circuit_steps.push_back(std::move(step));
}

void free_moving_circuit_steps() { std::vector<MovingCircuitStep>().swap(moving_circuit_steps); }

void add_circuit_coil_row(int32_t k, double value, double* y) {
  if (value == 0.0) return;
  for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double c) {
    if (s->load_vector != nullptr) sparse_vector_axpy(s->load_vector, c * value, y);
  });
}

void add_circuit_coil_row_complex(int32_t k, double re, double im, double* y) {
  if (re == 0.0 && im == 0.0) return;
  for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double c) {
    if (s->load_vector != nullptr) sparse_vector_axpy_complex(s->load_vector, c * re, c * im, y);
  });
}

double supply_flux_linkage(int32_t k, const double* x) {
  double flux = 0.0;
  for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double c) {
    if (phi_option != 0 && s->kind == SOURCE_SUFCUR) return;
    if (s->load_vector != nullptr) flux += c * sparse_vector_dot(s->load_vector, x);
  });
  return flux;
}

// New-time terms: -THETA THETA_NETWORK dt V_k(t) in the row of a
// voltage-driven supply; THETA g I_l b_l in the field rows and
// (THETA L + THETA THETA_NETWORK dt R) I_l in the supply rows for a
// current-driven supply l.
void add_circuit_supply_rhs(double* rhs, double t, double dt) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    const _POWER_SUPPLY& supply = c.power_supplies[k];
    if (voltage_driven(supply)) {
      const int32_t r = supply_unknown(&supply);
      if (r > 0)
        rhs[r - 1] += theta * supply_own_current_coils_linkage(k, t) -
                      theta * theta_network * dt * supply_value(supply, t, -1) / c.matrix_scale;
      continue;
    }
    const double current = supply_value(supply, t, 0) * region_parallel_inverse;
    add_circuit_coil_row(k, theta * sufcur_weight(k, dt) * current, rhs);
    add_to_supply_rows(rhs, [&](int32_t j) {
      return (theta * c.supply_inductance[at(k, j)] +
              theta * theta_network * dt * c.supply_resistance[at(k, j)]) *
             current;
    });
  }
}

// Previous-time terms with beta_k the previous branch current: (1 - THETA)
// g beta_k b_k in the field rows; -w3 Phi_k(old) - w4 dt V_k(old) in the
// row of a voltage-driven supply; (w4 dt R - w3 L) beta in the supply rows.
void circuit_rhs_from_solution(int32_t, double* rhs, const double* x_prev, double t0, double dt) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  const _THETA_WEIGHTS& w = theta_weights;
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    const _POWER_SUPPLY& supply = c.power_supplies[k];
    const int32_t r = supply_unknown(&supply);
    const double beta = voltage_driven(supply)
                            ? (r > 0 ? x_prev[r - 1] : 0.0)
                            : supply_value(supply, t0, 0) * region_parallel_inverse;
    if (w.theta != 1.0) add_circuit_coil_row(k, (1.0 - w.theta) * beta * sufcur_weight(k, dt), rhs);
    if (voltage_driven(supply) && r > 0) {
      rhs[r - 1] -= w.previous_weight *
                    (supply_flux_linkage(k, x_prev) + supply_own_current_coils_linkage(k, t0));
      rhs[r - 1] -= w.previous_network_weight * dt * supply_value(supply, t0, 1) / c.matrix_scale;
    }
    add_to_supply_rows(rhs, [&](int32_t j) {
      return (w.previous_network_weight * dt * c.supply_resistance[at(k, j)] -
              w.previous_weight * c.supply_inductance[at(k, j)]) *
             beta;
    });
  }
}

// Column r_k of a voltage-driven supply k (branch current beta_k = x[r_k]):
// (1 - THETA) g_k b_k in the field rows, (w4 dt R - w3 L)(k, j) in the row
// of every voltage-driven supply j; its row r_k: -w3 b_k (the flux linkage).
void add_circuit_time_periodic_terms(double* lower, double* upper, const _MATRIX_PROFILE* profile,
                                     double dt) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  const _THETA_WEIGHTS& w = theta_weights;
  const auto add = [&](int32_t i, int32_t j, double v) {
    if (v != 0.0) add_asymmetric_entry(i, j, v, lower, upper, profile->row_start, profile->columns);
  };
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    const _POWER_SUPPLY& supply = c.power_supplies[k];
    const int32_t r = supply_unknown(&supply);
    if (!voltage_driven(supply) || r <= 0) continue;
    const double g = (1.0 - w.theta) * sufcur_weight(k, dt);
    for_each_fed_series(k, [&](const _FIELD_SOURCE* s, double weight) {
      const _SPARSE_VECTOR* b = s->load_vector;
      if (b == nullptr) return;
      const bool linked = !(phi_option != 0 && s->kind == SOURCE_SUFCUR);
      for (int32_t e = 0; e < b->n; ++e) {
        if (w.theta != 1.0) add(b->index[e] + 1, r, g * weight * b->value[e]);
        if (linked) add(r, b->index[e] + 1, -w.previous_weight * weight * b->value[e]);
      }
    });
    for (int32_t j = 0; j < c.no_power_supplies; ++j) {
      const int32_t rj = supply_unknown(&c.power_supplies[j]);
      if (voltage_driven(c.power_supplies[j]) && rj > 0)
        add(rj, r,
            w.previous_network_weight * dt * c.supply_resistance[at(k, j)] -
                w.previous_weight * c.supply_inductance[at(k, j)]);
    }
  }
}

bool circuit_rows_link_every_series() {
  if (circuit_present == 0 || phi_option == 0) return true;
  for (uint32_t j = 0; j < circuit.no_series; ++j)
    if (circuit.series_sources[j]->kind == SOURCE_SUFCUR) return false;
  return true;
}

void set_circuit_row_values(double* per_unknown, double value) {
  if (circuit_present == 0) return;
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
    const _POWER_SUPPLY& supply = circuit.power_supplies[k];
    const int32_t r = supply_unknown(&supply);
    if (voltage_driven(supply) && r > 0) per_unknown[r - 1] = value;
  }
}

// A supply of amplitude A and phase p at c = w (w s for a rotor supply):
// voltage-driven, j A e^{jp} / c in its row (the circuit row is divided by
// -j w); current-driven, h + j o = A e^{jp} x region_parallel_inverse into
// the field rows through b_k, and (L - j R / c)(h + j o) into the rows of
// the voltage-driven supplies.
void add_circuit_supplies_complex(double w, double s, int32_t sufcur_driven, double* rhs) {
  if (circuit_present == 0) return;
  const _CIRCUIT& circ = circuit;
  const bool phi_sufcur = sufcur_driven != 0 && phi_option != 0 && matrix_asymmetric == 0;
  for (int32_t i = 0; i < circ.no_power_supplies; ++i) {
    const _POWER_SUPPLY& supply = circ.power_supplies[i];
    const int32_t u = supply_unknown(&supply);
    // The flux of coils carrying their own time function, also through a supply of 0 V.
    if (supply.type == SUPPLY_VOLTAGE_DRIVEN && u > 0) {
      double re, im;
      supply_own_current_coils_phasor(i, &re, &im);
      rhs[2 * static_cast<size_t>(u - 1)] += re;
      rhs[2 * static_cast<size_t>(u - 1) + 1] += im;
    }
    if (supply.time_function == nullptr) continue;
    const double A = supply.time_function->amplitude;
    const double p = supply.time_function->phase;
    const double c = (supply.flags & 1) != 0 ? w * s : w;
    if (supply.type == SUPPLY_VOLTAGE_DRIVEN) {
      if (u <= 0) continue;
      const double d = A / (c * circ.matrix_scale);
      rhs[2 * static_cast<size_t>(u - 1)] -= d * std::sin(p);
      rhs[2 * static_cast<size_t>(u - 1) + 1] += d * std::cos(p);
      continue;
    }
    if (supply.type != SUPPLY_CURRENT_DRIVEN) continue;
    double h = A * std::cos(p) * region_parallel_inverse;
    double o = A * std::sin(p) * region_parallel_inverse;
    if (phi_sufcur) {
      h = A * std::sin(p) * region_parallel_inverse / c;
      o = -A * std::cos(p) * region_parallel_inverse / c;
    }
    add_circuit_coil_row_complex(i, h, o, rhs);
    for (int32_t j = 0; j < circ.no_power_supplies; ++j) {
      const _POWER_SUPPLY& other = circ.power_supplies[j];
      const int32_t u = supply_unknown(&other);
      if (other.type != SUPPLY_VOLTAGE_DRIVEN || u <= 0) continue;
      const double L = circ.supply_inductance[at(j, i)];
      const double R = circ.supply_resistance[at(j, i)];
      rhs[2 * static_cast<size_t>(u - 1)] += L * h + (R / c) * o;
      rhs[2 * static_cast<size_t>(u - 1) + 1] += L * o - (R / c) * h;
    }
  }
}

void update_circuit_currents(double t, const double* x) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  if (analysis_type.analysis_static != 0) {
    solve_static_circuit(t);
  } else {
    for (int32_t k = 0; k < c.no_power_supplies; ++k) {
      _POWER_SUPPLY& supply = c.power_supplies[k];
      const int32_t r = supply_unknown(&supply);
      if (voltage_driven(supply)) {
        if (x != nullptr && r > 0) supply.current = x[r - 1] / region_parallel_inverse;
      } else {
        supply.current = supply_value(supply, t, 0);
      }
    }
  }
  for (uint32_t j = 0; j < c.no_series; ++j) {
    double current = 0.0;
    for (int32_t k = 0; k < c.no_power_supplies; ++k)
      current +=
          connection_coefficient(j, k) * c.power_supplies[k].current * region_parallel_inverse;
    _FIELD_SOURCE* source = c.series_sources[j];
    if (source->state != nullptr) source->state->current = current;
    source->amplitude += current;
  }
}

void circuit_transient_step(double t, const double* x, const double* x_dot,
                            const _DIFFERENCE_WINDOW* window) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  const _ANALYSIS_TYPE& a = analysis_type;
  const bool is_static = a.analysis_static != 0;
  const double alpha = a.analysis_ac != 0 && phi_option != 0 && frequency != nullptr
                           ? frequency->angular_frequency
                           : 1.0;
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = c.power_supplies[k];
    const int32_t r = supply_unknown(&supply);
    if (is_static)
      supply.current_derivative = 0.0;
    else if (voltage_driven(supply))
      supply.current_derivative = x_dot != nullptr && r > 0 ? x_dot[r - 1] : 0.0;
    else
      supply.current_derivative = time_function_rate(t, supply.time_function, window);
  }
  const uint32_t n = c.no_series;
  for (uint32_t i = 0; i < n; ++i) {
    _FIELD_SOURCE* source = c.series_sources[i];
    if (source->state == nullptr) continue;
    _SOURCE_STATE& state = *source->state;
    double derivative = 0.0;
    for (int32_t k = 0; k < c.no_power_supplies; ++k)
      derivative += connection_coefficient(i, k) * c.power_supplies[k].current_derivative;
    state.current_derivative = derivative;
  }
  const MovingCircuitStep* recorded = nullptr;
  if (circuit_follows_moving_coils()) {
    for (const MovingCircuitStep& step : moving_circuit_steps)
      if (std::fabs(step.time - t) <= 1e-12 * std::fabs(t) + 1e-300) recorded = &step;
    if (recorded == nullptr)
      fail_logic_error(
          "The flux and voltage of the circuit-fed moving coils at time " + std::to_string(t) +
          " were not recorded by the solve: post-process a run of circuit-fed moving coils in "
          "the job that solves it (SOLVE_EQUATION 1 and POST_PROCESSING 1).\n");
  }
  for (uint32_t i = 0; i < n; ++i) {
    _FIELD_SOURCE* source = c.series_sources[i];
    if (source->state == nullptr) continue;
    _SOURCE_STATE& state = *source->state;
    if (recorded != nullptr) {
      state.flux = recorded->flux[i];
      state.voltage = recorded->voltage[i];
      continue;
    }
    double flux = 0.0, voltage = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
      const _SOURCE_STATE* other = c.series_sources[j]->state;
      const double current = other != nullptr ? other->current : 0.0;
      const double rate = other != nullptr ? other->current_derivative : 0.0;
      flux += c.series_inductance[i * n + j] * current;
      voltage += c.series_resistance[i * n + j] * current + c.series_inductance[i * n + j] * rate;
    }
    if (!is_static) {
      flux += own_current_coils_linkage(source, t);
      voltage += own_current_coils_linkage_rate(source, t, window);
    }
    if (source->load_vector != nullptr && x != nullptr) {
      if (source->kind == SOURCE_SUFCUR)
        flux += sufcur_load_vector_dot(source, x);
      else
        flux += sparse_vector_dot(source->load_vector, x) / alpha;
    }
    if (source->load_vector != nullptr) {
      if (!is_static && x_dot != nullptr)
        voltage += sparse_vector_dot(source->load_vector, x_dot);
      else if (is_static && source->kind == SOURCE_SUFCUR && a.analysis_steady_current != 0 &&
               x != nullptr)
        voltage += sparse_vector_dot(source->load_vector, x);
    }
    state.flux = flux * c.matrix_scale;
    state.voltage = voltage * c.matrix_scale;
  }
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = c.power_supplies[k];
    if (voltage_driven(supply)) {
      supply.voltage = supply_value(supply, t, -1);
      continue;
    }
    double voltage = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
      const _SOURCE_STATE* state = c.series_sources[j]->state;
      if (state != nullptr) voltage += connection_coefficient(j, k) * state->voltage;
    }
    // The series voltages are in volts already.
    supply.voltage = voltage;
  }
}
