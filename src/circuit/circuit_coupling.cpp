// Supply unknowns, the impedance seen by the supplies and the circuit terms
// of the transient and AC system matrices.
#include "circuit/circuit_coupling.h"

#include "circuit/circuit_data.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "matrix/sparse_vector.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/source_services.h"

// Turns the branch currents of voltage-driven supplies into unknowns, reduces the series
// inductances and resistances to supply matrices, and adds the resulting rows to the transient and
// AC system matrices. Numbering has to run before the profile clique and the matrix terms, because
// both find a supply's row through the coupling list made there. The matrix terms also read the
// supply matrices that assemble_circuit_impedance leaves in the shared circuit record. Load
// vectors reach a supply's row weighted by the connection matrix, or by position when none was
// given.
int32_t circuit_unknown_count = 0;

namespace {

// Supply matrices are stored by rows of no_power_supplies entries: with 3 supplies, (2, 1) is
// entry 2 * 3 + 1 = 7. The casts keep the product out of 32-bit arithmetic.
size_t at(int32_t i, int32_t j) {
  return static_cast<size_t>(i) * static_cast<size_t>(circuit.no_power_supplies) +
         static_cast<size_t>(j);
}

// The supply's unknown and its link coefficient; false without a list.
bool supply_link(const _POWER_SUPPLY& supply, int32_t* unknown, double* coefficient) {
  // Supplies of another type have no current unknown, so callers skip their rows and columns. The
  // outputs are left untouched when the result is false.
  if (supply.type != SUPPLY_VOLTAGE_DRIVEN) return false;
  const _UNKNOWN_LINK* link = find_unknown_link(supply.coupling, CIRCUIT_CURRENT);
  if (link == nullptr) return false;
  *unknown = link->unknown;
  *coefficient = link->coefficient;
  return true;
}

// A surface-current series under PHI_OPTION couples through its rate; the
// kind tested is that of the series at the supply's position.
bool phi_sufcur(int32_t i) {
  // The range test comes before the array access, since a given connection matrix allows more
  // supplies than series.
  return phi_option != 0 && static_cast<uint32_t>(i) < circuit.no_series &&
         circuit.series_sources[i]->kind == SOURCE_SUFCUR;
}

// add(load vector, weight) for every series that supply i feeds.
template <typename F>
void for_each_fed_series(int32_t i, F add) {
  const _CIRCUIT& c = circuit;
  if (c.connection_matrix_given == 0) {
    // The load vector may be null; the callbacks passed in test for that themselves.
    if (static_cast<uint32_t>(i) < c.no_series) add(c.series_sources[i]->load_vector, 1.0);
    return;
  }
  for (uint32_t j = 0; j < c.no_series; ++j) {
    const double weight = connection_coefficient(j, i);
    if (weight != 0.0) add(c.series_sources[j]->load_vector, weight);
  }
}

}  // namespace

int32_t number_circuit_current_unknowns(int32_t n) {
  // A static run adds no current unknowns and leaves the coupling lists as they are.
  if (circuit_present == 0 || analysis_type.analysis_static != 0) return n;
  _CIRCUIT& c = circuit;
  for (int32_t k = 0; k < c.no_power_supplies; ++k) {
    _POWER_SUPPLY& supply = c.power_supplies[k];
    supply.coupling = nullptr;
    if (supply.type != SUPPLY_VOLTAGE_DRIVEN) continue;
    supply.coupling = new_unknown_list(1);
    // n is the highest number in use, so it is raised before it is assigned. With n = 100 and
    // three supplies of which the second is not voltage-driven, the others get 101 and 102, and
    // 102 is returned.
    supply.coupling->links[0] = {1.0, ++n, CIRCUIT_CURRENT};
  }
  for (uint32_t j = 0; j < c.no_series; ++j) {
    _SOURCE_STATE* state = c.series_sources[j]->state;
    if (state == nullptr) continue;
    state->coupling = nullptr;
    if (c.connection_matrix_given == 0) {
      if (static_cast<int32_t>(j) < c.no_power_supplies)
        state->coupling = append_scaled_links(nullptr, c.power_supplies[j].coupling, 1.0);
      continue;
    }
    // The series list grows over the supplies, so the returned pointer must be stored again after
    // each append. This loop relies on the supply lists completed above.
    for (int32_t k = 0; k < c.no_power_supplies; ++k)
      state->coupling = append_scaled_links(state->coupling, c.power_supplies[k].coupling,
                                            connection_coefficient(j, k));
  }
  return n;
}

void assemble_circuit_impedance() {
  if (circuit_present == 0) return;
  _CIRCUIT& c = circuit;
  const uint32_t n = c.no_series;
  const int32_t s = field_sources.count;
  for (uint32_t i = 0; i < n; ++i) {
    // p and q are positions in the table of field sources, while i and j count the circuit's own
    // series. The coil inductances and source resistances are indexed by the former.
    const int32_t p = c.series_sources[i]->index;
    for (uint32_t j = 0; j < n; ++j) {
      const int32_t q = c.series_sources[j]->index;
      const double coil = field_sources.coil_inductance != nullptr
                              ? field_sources.coil_inductance[static_cast<size_t>(q) * s + p]
                              : 0.0;
      // The sums are assigned afresh from the stored external parts, so a repeated call, for
      // example after coils have moved, does not accumulate.
      c.series_inductance[i * n + j] = coil + c.external_inductance[i * n + j];
      c.series_resistance[i * n + j] = c.external_resistance[i * n + j];
    }
    if (field_sources.source_resistance != nullptr)
      c.series_resistance[i * n + i] += field_sources.source_resistance[p];
  }
  const int32_t m = c.no_power_supplies;
  if (c.connection_matrix_given == 0) {
    // Supply k feeds series k: the readers made the counts equal.
    for (int32_t k = 0; k < m; ++k)
      for (int32_t l = 0; l < m; ++l) {
        c.supply_inductance[at(k, l)] = c.series_inductance[k * n + l];
        c.supply_resistance[at(k, l)] = c.series_resistance[k * n + l];
      }
    return;
  }
  // (k, l) = sum over series i, j of C[i][k] series(i, j) C[j][l].
  for (int32_t k = 0; k < m; ++k)
    for (int32_t l = 0; l < m; ++l) {
      // For one supply feeding two series with weights 1 and 1, and series inductances 2 and 3
      // with mutual 0.5, this gives 2 + 0.5 + 0.5 + 3 = 6.
      double inductance = 0.0, resistance = 0.0;
      for (uint32_t i = 0; i < n; ++i) {
        const double cik = connection_coefficient(i, k);
        if (cik == 0.0) continue;
        for (uint32_t j = 0; j < n; ++j) {
          const double w = cik * connection_coefficient(j, l);
          inductance += w * c.series_inductance[i * n + j];
          resistance += w * c.series_resistance[i * n + j];
        }
      }
      c.supply_inductance[at(k, l)] = inductance;
      c.supply_resistance[at(k, l)] = resistance;
    }
}

bool circuit_follows_moving_coils() {
  return circuit_present != 0 && analysis_type.motion_coil != 0 && coil_inductance_coupling != 0;
}

void add_circuit_matrix_profile_clique(_INT_LIST* list) {
  // A cleared circuit record has no supplies, so the loop is empty without a test of
  // circuit_present. Collecting the unknowns in one list gives the profile the supply-to-supply
  // entries that the matrix terms later locate.
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    int_list_add_unknowns(circuit.power_supplies[k].coupling, CIRCUIT_CURRENT, list);
}

void add_circuit_coupling_to_matrix(double* values, const _MATRIX_PROFILE* profile, double dt) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  const _THETA_WEIGHTS& w = theta_weights;
  for (int32_t i = 0; i < c.no_power_supplies; ++i) {
    int32_t r = 0;
    double cr = 0.0;
    if (!supply_link(c.power_supplies[i], &r, &cr)) continue;
    double e = -cr * w.theta;
    // The excitation of such a series is already a rate, so its row term takes the step length dt
    // as an extra factor.
    if (phi_sufcur(i)) e *= dt;
    for_each_fed_series(i, [&](const _SPARSE_VECTOR* v, double weight) {
      if (v != nullptr)
        sparse_vector_add_to_matrix(v, e * weight, r, values, profile->row_start, profile->columns);
    });
    // Supply unknowns rise with the supply's position, so m <= i keeps the entries in the stored
    // lower triangle.
    for (int32_t m = 0; m <= i; ++m) {
      int32_t s = 0;
      double d = 0.0;
      if (!supply_link(c.power_supplies[m], &s, &d)) continue;
      // With current weight 1, network weight 0.5, dt = 0.1, L = 4, R = 2 and link coefficients 1,
      // the entry receives -4 - 0.5 * 0.1 * 2 = -4.1.
      values[locate_matrix_entry(r, s, profile->row_start, profile->columns)] +=
          (-w.current_weight * c.supply_inductance[at(i, m)] -
           w.current_network_weight * dt * c.supply_resistance[at(i, m)]) *
          cr * d;
    }
  }
}

void add_circuit_terms_to_ac_matrix(double* values, const _MATRIX_PROFILE* profile, double omega,
                                    double rotor_factor) {
  if (circuit_present == 0) return;
  const _CIRCUIT& c = circuit;
  for (int32_t i = 0; i < c.no_power_supplies; ++i) {
    const _POWER_SUPPLY& supply = c.power_supplies[i];
    int32_t r = 0;
    double cr = 0.0;
    if (!supply_link(supply, &r, &cr)) continue;
    // Bit 1 of the flags is set by check_power_supply_regions and marks a supply of rotor sources.
    // The resulting f is a divisor below and must not be zero.
    const double f = (supply.flags & 1) != 0 ? omega * rotor_factor : omega;
    const bool rate = phi_sufcur(i);
    for_each_fed_series(i, [&](const _SPARSE_VECTOR* v, double weight) {
      if (v == nullptr) return;
      // A rate-coupled series has its term divided by j f, and -1 / (j f) = j / f: the weight
      // moves to the imaginary part with a positive sign.
      if (rate)
        sparse_vector_add_to_matrix_complex(v, 0.0, weight * cr / f, r, values, profile->row_start,
                                            profile->columns);
      else
        sparse_vector_add_to_matrix_complex(v, -weight * cr, 0.0, r, values, profile->row_start,
                                            profile->columns);
    });
    for (int32_t m = 0; m <= i; ++m) {
      int32_t s = 0;
      double d = 0.0;
      if (!supply_link(c.power_supplies[m], &s, &d)) continue;
      const size_t k =
          2 * static_cast<size_t>(locate_matrix_entry(r, s, profile->row_start, profile->columns));
      // This is -(L - j R / f) split into its parts. With L = 0.02, R = 3, f = 300 and
      // coefficients 1, the real part changes by -0.02 and the imaginary part by +0.01.
      values[k] -= c.supply_inductance[at(i, m)] * cr * d;
      values[k + 1] += c.supply_resistance[at(i, m)] / f * cr * d;
    }
  }
}
