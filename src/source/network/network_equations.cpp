// Network terms of the transient step matrix and right-hand side.
//
// With THETA = a and THETA_NETWORK = b the loop row of a series R-L loop
// driven by a VPS f reads
//   -a (L + b dt R) i = a [(1 - b) dt R i0 - L i0 - b dt f(t) - (1 - b) dt f(t0)],
// i.e. L (i - i0) + dt R (b i + (1 - b) i0) = dt (b f(t) + (1 - b) f(t0)).
#include "source/network/network_equations.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/sparse_matrix.h"
#include "matrix/sparse_vector.h"
#include "potential/link_assembly.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/network/network_currents.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/network/network_rotor_parts.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

double source_resistance(const _NETWORK_ELEMENT* e) {
  return field_sources.source_resistance != nullptr
             ? field_sources.source_resistance[e->source->index]
             : 0.0;
}

// The field weight of a FEM series: dt for a surface current with
// PHI_OPTION, else 1.
double field_weight(const _NETWORK_ELEMENT* e, double dt) {
  return phi_option != 0 && e->source->kind == SOURCE_SUFCUR ? dt : 1.0;
}

int32_t capacitor_unknown(const _NETWORK_ELEMENT* e) { return e->voltage_list->links[0].unknown; }

// rhs(l, y): y c_i into the row of every link of l.
void add_to_loop_rows(const _NETWORK_ELEMENT* e, double y, double* rhs) {
  if (e->coupling_list != nullptr && y != 0.0) add_links_to_vector(rhs, e->coupling_list, y);
}

double resistance_at(const _NETWORK_ELEMENT* e, double t, int32_t side) {
  return e->type == NETWORK_SWITCH ? switch_resistance_at(e->switch_data, t, side)
                                   : time_function_value(t, e->time_function, side);
}

void pair(double* values, const _MATRIX_PROFILE* p, const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b,
          double x) {
  if (a != nullptr && b != nullptr) assemble_link_pair(values, p->row_start, p->columns, a, b, x);
}

// The FEM elements whose series is a COIL: their windings' own and mutual
// inductances (the coil inductance matrix) act in the loops as L and M
// elements would, beside the reaction's flux that the load vector carries.
std::vector<_NETWORK_ELEMENT*> coil_elements() {
  std::vector<_NETWORK_ELEMENT*> coils;
  if (field_sources.coil_inductance == nullptr) return coils;
  for (_NETWORK_ELEMENT* e : network->elements)
    if (e->type == NETWORK_FEM && e->source->kind == SOURCE_COIL) coils.push_back(e);
  return coils;
}

double coil_inductance(const _NETWORK_ELEMENT* a, const _NETWORK_ELEMENT* b) {
  return field_sources.coil_inductance[static_cast<size_t>(a->source->index) *
                                           static_cast<size_t>(field_sources.count) +
                                       static_cast<size_t>(b->source->index)];
}

// f(a, b, L_ab) for each unordered pair of coil elements (a == b once).
template <typename F>
void each_coil_pair(const std::vector<_NETWORK_ELEMENT*>& coils, F f) {
  for (size_t i = 0; i < coils.size(); ++i)
    for (size_t j = 0; j <= i; ++j) f(coils[i], coils[j], coil_inductance(coils[i], coils[j]));
}

// voltage += sign L i of the coils' windings: each element the voltage of
// every winding's current, its own included, and the flux of the coils carrying
// their own time function at t, as a current source's coil element would send it.
void add_coil_voltages(double sign, double t) {
  const std::vector<_NETWORK_ELEMENT*> coils = coil_elements();
  for (_NETWORK_ELEMENT* a : coils) {
    for (const _NETWORK_ELEMENT* b : coils) a->voltage += sign * coil_inductance(a, b) * b->current;
    a->voltage += sign * own_current_coils_linkage(a->source, t);
  }
}

}  // namespace

bool network_flags_set() { return network != nullptr && network->has_variable_resistance != 0; }

bool network_follows_moving_coils() {
  return network != nullptr && analysis_type.motion_coil != 0 && coil_inductance_coupling != 0;
}

int64_t network_profile_clique_count() {
  if (network == nullptr) return 0;
  return static_cast<int64_t>(network->elements.size() + network->mutual_inductances.size()) + 1;
}

void add_network_profile_clique(int64_t k, _INT_LIST* list) {
  const size_t count = network->elements.size();
  // The last clique: the loops of the COIL windings, coupled by their
  // mutual inductances.
  if (static_cast<size_t>(k) == count + network->mutual_inductances.size()) {
    for (const _NETWORK_ELEMENT* e : network->elements)
      if (e->type == NETWORK_FEM && e->source->kind == SOURCE_COIL)
        int_list_add_unknowns(e->coupling_list, CIRCUIT_CURRENT, list);
    return;
  }
  if (static_cast<size_t>(k) < count) {
    const _NETWORK_ELEMENT* e = network->elements[static_cast<size_t>(k)];
    int_list_add_unknowns(e->coupling_list, CIRCUIT_CURRENT, list);
    if (e->type == NETWORK_C) int_list_add_unknowns(e->voltage_list, CAPACITOR_VOLTAGE, list);
    return;
  }
  const _MUTUAL_INDUCTANCE* m = network->mutual_inductances[static_cast<size_t>(k) - count];
  int_list_add_unknowns(m->element1->coupling_list, CIRCUIT_CURRENT, list);
  int_list_add_unknowns(m->element2->coupling_list, CIRCUIT_CURRENT, list);
}

void add_network_terms_to_r_t_matrix(double* values, const _MATRIX_PROFILE* p, double dt) {
  if (network == nullptr) return;
  const double a = theta_weights.theta;
  const double ab = theta_weights.current_network_weight;
  // Those of the coils' vectors and inductances join each step's matrix where the coils
  // stand (add_network_motion_terms).
  const bool moving = network_follows_moving_coils();
  for (const _NETWORK_ELEMENT* e : network->elements) {
    const _UNKNOWN_LIST* l = e->coupling_list;
    switch (e->type) {
      case NETWORK_R:
        pair(values, p, l, l, -ab * dt * e->value);
        break;
      case NETWORK_L:
        pair(values, p, l, l, -a * e->value);
        break;
      case NETWORK_C:
        pair(values, p, e->voltage_list, e->voltage_list, a * e->value);
        pair(values, p, e->voltage_list, l, ab * dt);
        break;
      case NETWORK_FEM:
        if (l != nullptr && e->source->load_vector != nullptr &&
            !(moving && e->source->kind == SOURCE_COIL))
          assemble_link_vector(values, p->row_start, p->columns, l, e->source->load_vector,
                               -a * field_weight(e, dt));
        pair(values, p, l, l, -ab * dt * source_resistance(e));
        break;
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances)
    pair(values, p, m->element1->coupling_list, m->element2->coupling_list, -a * m->value);
  if (moving) return;
  each_coil_pair(coil_elements(), [&](const _NETWORK_ELEMENT* x, const _NETWORK_ELEMENT* y, double L) {
    pair(values, p, x->coupling_list, y->coupling_list, -a * L);
  });
}

void add_network_motion_terms(double* values, const _MATRIX_PROFILE* p, double dt) {
  if (!network_follows_moving_coils()) return;
  const double a = theta_weights.theta;
  for (const _NETWORK_ELEMENT* e : network->elements)
    if (e->type == NETWORK_FEM && e->source->kind == SOURCE_COIL && e->coupling_list != nullptr &&
        e->source->load_vector != nullptr)
      assemble_link_vector(values, p->row_start, p->columns, e->coupling_list,
                           e->source->load_vector, -a * field_weight(e, dt));
  each_coil_pair(coil_elements(), [&](const _NETWORK_ELEMENT* x, const _NETWORK_ELEMENT* y, double L) {
    pair(values, p, x->coupling_list, y->coupling_list, -a * L);
  });
}

void add_network_variable_resistances(_SPARSE_MATRIX* matrix, double t, double dt) {
  if (network == nullptr || network->has_variable_resistance == 0) return;
  const double factor = -theta_weights.current_network_weight * dt;
  const _MATRIX_PROFILE* p = matrix->profile;
  for (const _NETWORK_ELEMENT* e : network->elements) {
    if (e->type != NETWORK_SWITCH && e->type != NETWORK_VR) continue;
    const double r = resistance_at(e, t, -1);
    pair(matrix->values, p, e->coupling_list, e->coupling_list, factor * r);
    if (matrix->asymmetric != 0 && matrix->upper_values != nullptr)
      pair(matrix->upper_values, p, e->coupling_list, e->coupling_list, factor * r);
  }
}

bool network_newton_terms() {
  return network != nullptr && analysis_type.network_non_linear != 0 &&
         analysis_type.analysis_transient == 1;
}

void add_nonlinear_network_jacobian(_SPARSE_MATRIX* matrix, double* rhs, const double* x, double t,
                                    double dt) {
  if (network == nullptr) return;
  const double factor = -theta_weights.current_network_weight * dt;
  update_network_currents(t, x);
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (e->type != NETWORK_NONLINEAR || e->coupling_list == nullptr) continue;
    double v = 0.0, slope = 0.0;
    call_nonlinear_element(e->nonlinear, e->current, &v, &slope);
    pair(matrix->values, matrix->profile, e->coupling_list, e->coupling_list, -factor * slope);
    if (matrix->asymmetric != 0 && matrix->upper_values != nullptr)
      pair(matrix->upper_values, matrix->profile, e->coupling_list, e->coupling_list,
           -factor * slope);
    if (rhs != nullptr) add_to_loop_rows(e, v * factor, rhs);
  }
}

void network_rhs_from_solution(int32_t, double* rhs, const double* x_prev, double t0, double dt) {
  if (network == nullptr) return;
  const double a = theta_weights.theta;
  const double b = theta_weights.theta_network;
  update_network_currents(t0, x_prev);
  for (_NETWORK_ELEMENT* e : network->elements) {
    double v = 0.0;
    // The first step takes a given initial voltage in place of the
    // element's resistive voltage.
    const bool first = t0 == initial_time && e->initial_voltage != NETWORK_VOLTAGE_UNSET;
    const double i = e->current;
    switch (e->type) {
      case NETWORK_R:
        v = -(1.0 - b) * dt * (first ? e->initial_voltage : -e->value * i);
        break;
      case NETWORK_VR:
      case NETWORK_SWITCH:
        v = -(1.0 - b) * dt * (first ? e->initial_voltage : -resistance_at(e, t0, 1) * i);
        break;
      case NETWORK_NONLINEAR: {
        double w = 0.0, slope = 0.0;
        if (first)
          w = e->initial_voltage;
        else
          call_nonlinear_element(e->nonlinear, i, &w, &slope);
        v = -(1.0 - b) * dt * w;
        break;
      }
      case NETWORK_L:
        v = -e->value * i;
        break;
      case NETWORK_C: {
        const int32_t u = capacitor_unknown(e);
        const double vc = x_prev[u - 1];
        v = -(1.0 - b) * dt * vc;
        rhs[u - 1] = a * (e->value * vc - (1.0 - b) * dt * i);
        break;
      }
      case NETWORK_FEM:
        if (!(phi_option != 0 && e->source->kind == SOURCE_SUFCUR) &&
            e->source->load_vector != nullptr)
          v = -sparse_vector_dot(e->source->load_vector, x_prev);
        v += (1.0 - b) * dt * source_resistance(e) * i;
        if (e->source->load_vector != nullptr)
          sparse_vector_axpy(e->source->load_vector, (1.0 - a) * i * field_weight(e, dt), rhs);
        break;
      case NETWORK_VPS:
        v = -(1.0 - b) * dt * time_function_value(t0, e->time_function, 1);
        break;
      default:
        break;
    }
    e->voltage = v;
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances) {
    m->element1->voltage -= m->value * m->element2->current;
    m->element2->voltage -= m->value * m->element1->current;
  }
  add_coil_voltages(-1.0, t0);
  for (const _NETWORK_ELEMENT* e : network->elements) add_to_loop_rows(e, a * e->voltage, rhs);
}

void network_rhs_update(int32_t, double* rhs, double t, double dt) {
  if (network == nullptr) return;
  const double a = theta_weights.theta;
  const double b = theta_weights.theta_network;
  apply_network_source_currents(t);
  for (_NETWORK_ELEMENT* e : network->elements) {
    double v = 0.0;
    const double i = e->current;
    switch (e->type) {
      case NETWORK_R:
        v = b * dt * e->value * i;
        break;
      case NETWORK_L:
        v = e->value * i;
        break;
      case NETWORK_C:
        rhs[capacitor_unknown(e) - 1] -= a * b * dt * i;
        break;
      case NETWORK_FEM:
        v = b * dt * source_resistance(e) * i;
        if (e->source->load_vector != nullptr)
          sparse_vector_axpy(e->source->load_vector, a * i * field_weight(e, dt), rhs);
        break;
      case NETWORK_VPS:
        v = -b * dt * time_function_value(t, e->time_function, -1);
        break;
      case NETWORK_SWITCH:
      case NETWORK_VR:
        v = b * dt * resistance_at(e, t, -1) * i;
        break;
      default:
        break;
    }
    e->voltage = v;
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances) {
    m->element1->voltage += m->value * m->element2->current;
    m->element2->voltage += m->value * m->element1->current;
  }
  add_coil_voltages(1.0, t);
  for (const _NETWORK_ELEMENT* e : network->elements) add_to_loop_rows(e, a * e->voltage, rhs);
}

// Entry by entry, with c the loop coefficients, s the series' load vector,
// q a capacitor's voltage unknown, a = THETA, b = THETA_NETWORK:
//   R, FEM resistance:  (l, l)  a (1 - b) dt R c c
//   L, mutual M:        (l, l') -a L c c'
//   C:                  (q, q)  a C,  (q, l) and (l, q)  -a (1 - b) dt c
//   FEM flux linkage:   (l, k)  -a c s_k  (not for a surface current with PHI_OPTION)
//   FEM field rows:     (k, l)  (1 - a) g s_k c,  g the field weight.
// The symmetric ones go into both triangles alike.
void add_network_time_periodic_terms(double* lower, double* upper, const _MATRIX_PROFILE* p,
                                     double dt) {
  if (network == nullptr) return;
  const double a = theta_weights.theta;
  const double b = theta_weights.theta_network;
  const auto both = [&](const _UNKNOWN_LIST* x, const _UNKNOWN_LIST* y, double v) {
    pair(lower, p, x, y, v);
    pair(upper, p, x, y, v);
  };
  const auto add = [&](int32_t i, int32_t j, double v) {
    if (v != 0.0) add_asymmetric_entry(i, j, v, lower, upper, p->row_start, p->columns);
  };
  for (const _NETWORK_ELEMENT* e : network->elements) {
    const _UNKNOWN_LIST* l = e->coupling_list;
    switch (e->type) {
      case NETWORK_R:
        both(l, l, a * (1.0 - b) * dt * e->value);
        break;
      case NETWORK_L:
        both(l, l, -a * e->value);
        break;
      case NETWORK_C:
        both(e->voltage_list, e->voltage_list, a * e->value);
        both(e->voltage_list, l, -a * (1.0 - b) * dt);
        break;
      case NETWORK_FEM: {
        both(l, l, a * (1.0 - b) * dt * source_resistance(e));
        const _SPARSE_VECTOR* s = e->source->load_vector;
        if (l == nullptr || s == nullptr) break;
        const bool linked = !(phi_option != 0 && e->source->kind == SOURCE_SUFCUR);
        const double g = (1.0 - a) * field_weight(e, dt);
        for (uint32_t i = 0; i < l->count; ++i) {
          const int32_t u = l->links[i].unknown;
          const double c = l->links[i].coefficient;
          for (int32_t k = 0; k < s->n; ++k) {
            if (linked) add(u, s->index[k] + 1, -a * c * s->value[k]);
            add(s->index[k] + 1, u, g * c * s->value[k]);
          }
        }
        break;
      }
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances)
    both(m->element1->coupling_list, m->element2->coupling_list, -a * m->value);
  each_coil_pair(coil_elements(), [&](const _NETWORK_ELEMENT* x, const _NETWORK_ELEMENT* y, double L) {
    both(x->coupling_list, y->coupling_list, -a * L);
  });
}

void set_network_row_values(double* per_unknown, double value) {
  if (network == nullptr) return;
  const auto set = [&](const _UNKNOWN_LIST* l) {
    if (l == nullptr) return;
    for (uint32_t i = 0; i < l->count; ++i) per_unknown[l->links[i].unknown - 1] = value;
  };
  for (const _NETWORK_ELEMENT* e : network->elements) {
    set(e->coupling_list);
    if (e->type == NETWORK_C) set(e->voltage_list);
  }
}

bool network_rows_link_every_series() {
  if (network == nullptr) return true;
  for (const _NETWORK_ELEMENT* e : network->elements)
    if (e->type == NETWORK_FEM && phi_option != 0 && e->source->kind == SOURCE_SUFCUR) return false;
  return true;
}

void add_network_terms_to_ac_matrix(double* values, const _MATRIX_PROFILE* p, double omega,
                                    double rotor_factor) {
  if (network == nullptr) return;
  auto cpair = [&](const _UNKNOWN_LIST* a, const _UNKNOWN_LIST* b, double re, double im) {
    if (a != nullptr && b != nullptr) assemble_link_pair_complex(values, p, a, b, re, im);
  };
  // Each row is divided by j w at the frequency of its element's part.
  const std::vector<uint8_t> rotor = network_rotor_elements();
  for (size_t i = 0; i < network->elements.size(); ++i) {
    const _NETWORK_ELEMENT* e = network->elements[i];
    const double w = rotor[i] != 0 ? omega * rotor_factor : omega;
    const _UNKNOWN_LIST* l = e->coupling_list;
    switch (e->type) {
      case NETWORK_R:
        cpair(l, l, 0.0, e->value / w);
        break;
      case NETWORK_L:
        cpair(l, l, -e->value, 0.0);
        break;
      case NETWORK_C:
        cpair(e->voltage_list, e->voltage_list, e->value, 0.0);
        cpair(e->voltage_list, l, 0.0, -1.0 / w);
        break;
      case NETWORK_FEM:
        if (l != nullptr && e->source->load_vector != nullptr) {
          if (phi_option != 0 && e->source->kind == SOURCE_SUFCUR)
            assemble_link_vector_complex(values, p, l, e->source->load_vector, 0.0, 1.0 / w);
          else
            assemble_link_vector_complex(values, p, l, e->source->load_vector, -1.0, 0.0);
        }
        cpair(l, l, 0.0, source_resistance(e) / w);
        break;
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances)
    cpair(m->element1->coupling_list, m->element2->coupling_list, -m->value, 0.0);
  each_coil_pair(coil_elements(), [&](const _NETWORK_ELEMENT* x, const _NETWORK_ELEMENT* y, double L) {
    cpair(x->coupling_list, y->coupling_list, -L, 0.0);
  });
}

// V(e) (complex) of the sources at amplitude A and phase p, the current
// sources carried around their loops; then the rows: -c V / (j w) per link.
void network_ac_sources(int32_t, double* rhs, double omega, double rotor_factor) {
  if (network == nullptr) return;
  // The frequency of each element's part: the rotor's slip times the run's
  // where the part feeds a rotor series.
  const std::vector<uint8_t> rotor = network_rotor_elements();
  std::unordered_map<const _NETWORK_ELEMENT*, double> frequency;
  for (size_t i = 0; i < network->elements.size(); ++i)
    frequency[network->elements[i]] = rotor[i] != 0 ? omega * rotor_factor : omega;
  for (_NETWORK_ELEMENT* e : network->elements) {
    e->voltage = e->voltage_imag = 0.0;
    e->current = e->current_imag = 0.0;
    const _TIME_FUNCTION* f = e->time_function;
    if (f == nullptr) continue;
    if (e->type == NETWORK_VPS) {
      e->voltage = f->amplitude * std::cos(f->phase);
      e->voltage_imag = f->amplitude * std::sin(f->phase);
    }
    if (e->type == NETWORK_CPS) {
      e->current = f->amplitude * region_parallel_inverse * std::cos(f->phase);
      e->current_imag = f->amplitude * region_parallel_inverse * std::sin(f->phase);
    }
  }
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& t : e->loop_list)
      if (t.element->type == NETWORK_CPS) {
        e->current += t.coefficient * t.element->current;
        e->current_imag += t.coefficient * t.element->current_imag;
      }
  }
  // V -= Z I for the elements that carry a source current.
  for (_NETWORK_ELEMENT* e : network->elements) {
    const double ir = e->current, ii = e->current_imag, w = frequency.at(e);
    switch (e->type) {
      case NETWORK_R:
        e->voltage -= e->value * ir;
        e->voltage_imag -= e->value * ii;
        break;
      case NETWORK_L:  // -j w L I
        e->voltage += w * e->value * ii;
        e->voltage_imag -= w * e->value * ir;
        break;
      case NETWORK_C: {  // rhs -= I / (j w) = j I / w
        const size_t u = 2 * static_cast<size_t>(capacitor_unknown(e) - 1);
        rhs[u] -= ii / w;
        rhs[u + 1] += ir / w;
        break;
      }
      case NETWORK_FEM: {
        const double r = source_resistance(e);
        e->voltage -= r * ir;
        e->voltage_imag -= r * ii;
        if (e->source->load_vector != nullptr && (ir != 0.0 || ii != 0.0))
          sparse_vector_axpy_complex(e->source->load_vector, ir, ii, rhs);
        break;
      }
      default:
        break;
    }
  }
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances) {
    _NETWORK_ELEMENT* e1 = m->element1;
    _NETWORK_ELEMENT* e2 = m->element2;
    const double w = frequency.at(e1);  // e2's part runs at it too
    e1->voltage += w * m->value * e2->current_imag;
    e1->voltage_imag -= w * m->value * e2->current;
    e2->voltage += w * m->value * e1->current_imag;
    e2->voltage_imag -= w * m->value * e1->current;
  }
  const std::vector<_NETWORK_ELEMENT*> coils = coil_elements();
  for (_NETWORK_ELEMENT* x : coils) {
    const double w = frequency.at(x);
    for (const _NETWORK_ELEMENT* y : coils) {
      x->voltage += w * coil_inductance(x, y) * y->current_imag;
      x->voltage_imag -= w * coil_inductance(x, y) * y->current;
    }
    double re, im;
    own_current_coils_phasor_linkage(x->source, &re, &im);
    x->voltage += w * im;
    x->voltage_imag -= w * re;
  }
  // -c V / (j w) = j c V / w.
  for (const _NETWORK_ELEMENT* e : network->elements) {
    const _UNKNOWN_LIST* l = e->coupling_list;
    if (l == nullptr) continue;
    const double w = frequency.at(e);
    for (uint32_t k = 0; k < l->count; ++k) {
      const size_t u = 2 * static_cast<size_t>(l->links[k].unknown - 1);
      const double c = l->links[k].coefficient;
      rhs[u] -= c * e->voltage_imag / w;
      rhs[u + 1] += c * e->voltage / w;
    }
  }
}
