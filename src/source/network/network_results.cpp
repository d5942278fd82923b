// Network element voltages, fluxes and their listing.
#include "source/network/network_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "matrix/sparse_vector.h"
#include "post/output_json.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/network/network_equations.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

// Sums two parts: the series' load vector times the solution, and its row of the coil inductance
// matrix times the currents of the FEM elements. The currents are read from the elements, so they
// must already belong to the same step as x. A null load vector or null x drops only the first
// part.
double fem_flux(const _NETWORK_ELEMENT* e, const double* x) {
  double flux = 0.0;
  const _SPARSE_VECTOR* s = e->source->load_vector;
  if (s != nullptr && x != nullptr) flux += sparse_vector_dot(s, x);
  const double* m = field_sources.coil_inductance;
  if (m == nullptr) return flux;
  // The matrix is stored row by row and indexed by source index, not element index: with count 3,
  // row 1 and column 2 is entry 5.
  const size_t count = static_cast<size_t>(field_sources.count);
  for (const _NETWORK_ELEMENT* other : network->elements)
    if (other->type == NETWORK_FEM)
      flux += m[static_cast<size_t>(e->source->index) * count +
                static_cast<size_t>(other->source->index)] *
              other->current;
  return flux;
}

// The solve's record of the step at t beside moving coils; null for other runs.
const _NETWORK_MOVING_STEP* recorded_moving_step(double t) {
  // The null result also tells network_element_values to form the FEM voltages from x_dot instead.
  if (!network_follows_moving_coils()) return nullptr;
  const _NETWORK_MOVING_STEP* recorded = nullptr;
  // The loop runs on after a match, so the latest matching record wins. The tolerance is relative:
  // at t = 2 a record within 2e-12 matches.
  for (const _NETWORK_MOVING_STEP& step : network->moving_steps)
    if (std::fabs(step.time - t) <= 1e-12 * std::fabs(t) + 1e-300) recorded = &step;
  if (recorded == nullptr)
    fail_logic_error("The flux and voltage of the network-fed moving coils at time " + std::to_string(t) +
                     " were not recorded by the solve: post-process a run of network-fed moving coils in "
                     "the job that solves it (SOLVE_EQUATION 1 and POST_PROCESSING 1).\n");
  return recorded;
}

}  // namespace

// Each call appends one record whose voltage is a backward difference against the record before
// it, so calls must follow the time order of the steps and come once the elements hold the
// currents of step t.
void record_moving_network_step(double t, double dt, const double* x, int32_t first) {
  if (!network_follows_moving_coils()) return;
  std::vector<_NETWORK_MOVING_STEP>& steps = network->moving_steps;
  if (first != 0) steps.clear();
  // The vectors are addressed by element index, so they reach up to the largest one; entries of
  // other element types stay 0.
  size_t count = 0;
  for (const _NETWORK_ELEMENT* e : network->elements)
    count = std::max(count, static_cast<size_t>(e->index) + 1);
  _NETWORK_MOVING_STEP step{t, std::vector<double>(count, 0.0), std::vector<double>(count, 0.0)};
  for (const _NETWORK_ELEMENT* e : network->elements) {
    if (e->type != NETWORK_FEM) continue;
    const size_t k = static_cast<size_t>(e->index);
    step.flux[k] = fem_flux(e, x);
    // Without a preceding record, or with dt not positive, the voltage stays 0. A linkage going
    // from 0.10 to 0.13 Wb in 0.01 s gives -3 V.
    if (first == 0 && !steps.empty() && dt > 0.0)
      step.emf[k] = -(step.flux[k] - steps.back().flux[k]) / dt;
  }
  // Appended only after the loop, because steps.back() above has to be the previous step.
  steps.push_back(std::move(step));
}

// Works in passes whose order matters: current rates first, then voltages and fluxes from each
// element's own law, then the mutual and coil matrix terms, then the current sources, which sum
// finished voltages, and last the copy into the source states. Element currents are input here and
// are not changed.
void network_element_values(double t, const double* x, const double* x_dot,
                            const _DIFFERENCE_WINDOW* window) {
  if (network == nullptr) return;
  const bool transient = analysis_type.analysis_static == 0;
  const _NETWORK_MOVING_STEP* recorded = transient ? recorded_moving_step(t) : nullptr;
  for (_NETWORK_ELEMENT* e : network->elements) {
    e->current_rate = 0.0;
    if (!transient) continue;
    // An element's rate is the signed sum of its loop unknowns' rates: coefficients +1 and -1 with
    // rates 5 and 2 A/s give 3 A/s. Unknown numbers are 1-based, hence the - 1.
    if (e->coupling_list != nullptr && x_dot != nullptr)
      for (uint32_t k = 0; k < e->coupling_list->count; ++k)
        e->current_rate +=
            e->coupling_list->links[k].coefficient * x_dot[e->coupling_list->links[k].unknown - 1];
    // A current source has no loop unknown, so its rate comes from its time function.
    if (e->type == NETWORK_CPS)
      e->current_rate = time_function_rate(t, e->time_function, window) * region_parallel_inverse;
  }
  // A separate pass, since an element may stand before the current source whose loop it lies on.
  // Current sources are skipped because their own loop list names themselves, which would double
  // their rate.
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (!transient || e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& p : e->loop_list)
      if (p.element->type == NETWORK_CPS)
        e->current_rate += p.element->current_rate * p.coefficient;
  }
  for (_NETWORK_ELEMENT* e : network->elements) {
    e->flux = 0.0;
    double v = 0.0, slope = 0.0;
    switch (e->type) {
      case NETWORK_R:
        v = -e->value * e->current;
        break;
      case NETWORK_VR:
        v = -time_function_value(t, e->time_function, -1) * e->current;
        break;
      case NETWORK_SWITCH:
        v = -switch_resistance_at(e->switch_data, t, -1) * e->current;
        break;
      case NETWORK_VPS:
        v = time_function_value(t, e->time_function, -1);
        break;
      case NETWORK_NONLINEAR:
        call_nonlinear_element(e->nonlinear, e->current, &v, &slope);
        break;
      case NETWORK_L:
        e->flux = e->value * e->current;
        // Subtracting from 0.0 gives +0 rather than -0 when the rate is zero.
        v = 0.0 - e->value * e->current_rate;
        break;
      case NETWORK_C:
        // The capacitor voltage is itself an unknown of the solution; in a static run it shows 0.
        if (transient && x != nullptr && e->voltage_list != nullptr)
          v = x[e->voltage_list->links[0].unknown - 1];
        break;
      case NETWORK_FEM:
        v = 0.0 - (field_sources.source_resistance != nullptr
                       ? field_sources.source_resistance[e->source->index]
                       : 0.0) *
                      e->current;
        // The recorded voltage is the change of the whole linkage s . x + L I, so the break keeps
        // the x_dot term from counting it again.
        if (recorded != nullptr) {
          v += recorded->emf[static_cast<size_t>(e->index)];
          e->flux = recorded->flux[static_cast<size_t>(e->index)];
          break;
        }
        if (transient && x_dot != nullptr && e->source->load_vector != nullptr)
          v -= sparse_vector_dot(e->source->load_vector, x_dot);
        // The coils carrying their own time function in the winding's region.
        if (transient) v -= own_current_coils_linkage_rate(e->source, t, window);
        // Evaluated in static runs too, unlike the rate terms above.
        e->flux = fem_flux(e, x) + own_current_coils_linkage(e->source, t);
        break;
      default:
        break;
    }
    e->voltage = v;
  }
  // Has to follow the loop above, which assigns flux and voltage afresh. Both directions use only
  // currents and rates, so the order of the entries does not matter: M = 0.1 H with 2 A in
  // element2 adds 0.2 Wb to element1.
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances) {
    m->element1->flux += m->value * m->element2->current;
    m->element2->flux += m->value * m->element1->current;
    m->element1->voltage -= m->value * m->element2->current_rate;
    m->element2->voltage -= m->value * m->element1->current_rate;
  }
  // The windings of COIL series: L di/dt of the coil inductance matrix (beside moving
  // coils the recorded change of the linkage holds it).
  if (field_sources.coil_inductance != nullptr && recorded == nullptr) {
    // The pair a = b is included and gives the self-inductance term. Only voltages change here, as
    // fem_flux has already added the matrix to the linkage.
    const size_t count = static_cast<size_t>(field_sources.count);
    for (_NETWORK_ELEMENT* a : network->elements)
      for (const _NETWORK_ELEMENT* b : network->elements)
        if (a->type == NETWORK_FEM && b->type == NETWORK_FEM && a->source->kind == SOURCE_COIL &&
            b->source->kind == SOURCE_COIL)
          a->voltage -= field_sources.coil_inductance[static_cast<size_t>(a->source->index) * count +
                                                      static_cast<size_t>(b->source->index)] *
                        b->current_rate;
  }
  // A current source shows the voltage that closes its loop.
  for (const _NETWORK_ELEMENT* e : network->elements) {
    // A current source enters with voltage 0 and collects the negated, signed voltages around its
    // loop: with one 2 ohm resistor carrying 3 A at coefficient +1, the resistor has -6 V and the
    // source shows 6 V.
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& p : e->loop_list)
      if (p.element->type == NETWORK_CPS) p.element->voltage -= e->voltage * p.coefficient;
  }
  for (_NETWORK_ELEMENT* e : network->elements)
    if (e->type == NETWORK_FEM && e->source->state != nullptr) {
      e->source->state->voltage = e->voltage;
      e->source->state->flux = e->flux;
    }
}

bool network_element_has_flux(const _NETWORK_ELEMENT* e) {
  return e->type == NETWORK_L || e->type == NETWORK_FEM;
}

bool network_element_listed(const _NETWORK_ELEMENT* e) {
  // The ID test hides the internal resistor of a CPS1, which carries a negative ID.
  return network_element_has_flux(e) || (e->id > 0 && (e->flags & NETWORK_WRITE_OUTPUT) != 0);
}

// Prints the values as they stand in the elements, so network_element_values must have run for the
// step.
void print_network_elements(FILE* out, int32_t wide) {
  if (network == nullptr) return;
  std::fputs("***  Network elements  ***************************************************\n", out);
  std::fputs("       ID No.         Current            Voltage            Flux          \n", out);
  int32_t row = 0;
  for (const _NETWORK_ELEMENT* e : network->elements) {
    const bool with_flux = network_element_has_flux(e);
    if (!network_element_listed(e)) continue;
    if (with_flux) {
      std::fprintf(out,
                   wide != 0 ? "       %6d     %16.8e       %16.8e     %16.8e\n"
                             : "       %6d     %13.5e       %13.5e     %13.5e\n",
                   e->id, e->current, e->voltage, e->flux);
    } else {
      std::fprintf(out,
                   wide != 0 ? "       %6d     %16.8e       %16.8e\n"
                             : "       %6d     %13.5e       %13.5e\n",
                   e->id, e->current, e->voltage);
    }
    // row advances only for listed elements, so the JSON rows number from 0 without gaps.
    json_add_network_value(row++, e->id, with_flux ? 1 : 0, e->current, e->voltage, e->flux);
  }
  std::fputs("\n", out);
}
