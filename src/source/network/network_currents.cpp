// Element currents of the network and its DC solve.
#include "source/network/network_currents.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "matrix/sparse_vector.h"
#include "matrix/step_services.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/network/network_laws.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

// Counts solves, not applied corrections: the convergence test comes before the limit test, so a
// 200th solve that settles is still accepted.
constexpr int32_t DC_ITERATION_LIMIT = 200;

// Reads e->source, so it is meant for FEM elements only. Without a resistance table every series
// counts as 0 ohm.
double source_resistance(const _NETWORK_ELEMENT* e) {
  return field_sources.source_resistance != nullptr
             ? field_sources.source_resistance[e->source->index]
             : 0.0;
}

// The DC resistance x of an element and its voltage at the present
// current: R, FEM the source resistance, SWITCH and VR their resistance at
// t, nonlinear the negative slope of its law; VPS the source voltage.
// Others (L, C, CPS) nothing.
double dc_resistance(_NETWORK_ELEMENT* e, double t, double* voltage) {
  *voltage = 0.0;
  // Voltages are gains along the element's current, hence the minus signs. A 10 V source with 5
  // ohm at zero current leaves a loop sum of 10 and a correction of 10 / 5 = 2 A, after which the
  // resistor's -10 V cancels the source.
  switch (e->type) {
    case NETWORK_R:
      *voltage = -e->value * e->current;
      return e->value;
    case NETWORK_FEM: {
      const double r = source_resistance(e);
      *voltage = -r * e->current;
      return r;
    }
    case NETWORK_VPS:
      *voltage = time_function_value(t, e->time_function, -1);
      return 0.0;
    // A load step at t sees the resistance in force just before t: an open
    // switch is not a short circuit.
    case NETWORK_SWITCH: {
      const double r = switch_resistance_at(e->switch_data, t, -1);
      *voltage = -r * e->current;
      return r;
    }
    case NETWORK_VR: {
      const double r = time_function_value(t, e->time_function, -1);
      *voltage = -r * e->current;
      return r;
    }
    case NETWORK_NONLINEAR: {
      double slope = 0.0;
      call_nonlinear_element(e->nonlinear, e->current, voltage, &slope);
      // The law gives V and dV/dI as a gain, so a resistive law has a negative slope and enters
      // the matrix as a positive resistance.
      return -slope;
    }
    default:
      return 0.0;
  }
}

// Loop-resistance matrix K = sum_e x_e c_e c_e^T (dense, m x m) and the
// loop voltage sums b_i = sum_e c_ei V_e.
void dc_system(double t, int32_t m, std::vector<double>& k, std::vector<double>& b) {
  // The caller reuses both arrays, and solve_dense has overwritten them since the last pass.
  std::fill(k.begin(), k.end(), 0.0);
  std::fill(b.begin(), b.end(), 0.0);
  for (_NETWORK_ELEMENT* e : network->elements) {
    double v = 0.0;
    const double x = dc_resistance(e, t, &v);
    e->voltage = v;
    // A CPS has a prescribed current, so it adds nothing to the loop equations.
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& p : e->loop_list) {
      const int32_t i = p.element->loop_index;
      // A negative loop_index has no row in the system; add_corrections skips the same terms.
      if (i < 0) continue;
      b[static_cast<size_t>(i)] += v * p.coefficient;
      for (const _NETWORK_TERM& r : e->loop_list) {
        const int32_t j = r.element->loop_index;
        // A 2 ohm resistor with coefficients 1 in loop 0 and -1 in loop 1 adds 2 to both diagonal
        // entries and -2 to both off-diagonal ones.
        if (j >= 0) k[static_cast<size_t>(i) * m + j] += x * p.coefficient * r.coefficient;
      }
    }
  }
}

// Gaussian elimination with partial pivoting of the small dense system;
// b becomes the solution. A loop without resistance was refused before.
void solve_dense(int32_t m, std::vector<double>& a, std::vector<double>& b) {
  const size_t n = static_cast<size_t>(m);
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    if (a[pivot * n + c] == 0.0)
      fail_logic_error(
          "The loop-resistance matrix of the static NETWORK is singular: its loops need "
          "resistances that tell their currents apart.");
    // Swapping b along with the rows keeps each equation whole; the unknowns keep their order, so
    // the solution needs no reordering.
    if (pivot != c) {
      for (size_t j = 0; j < n; ++j) std::swap(a[c * n + j], a[pivot * n + j]);
      std::swap(b[c], b[pivot]);
    }
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      if (f == 0.0) continue;
      for (size_t j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
      b[r] -= f * b[c];
    }
  }
  // Back substitution from the last row up: b[j] for j > c already holds solved values. The test
  // decrements after comparing, so the unsigned index stops at 0 without wrapping.
  for (size_t c = n; c-- > 0;) {
    double s = b[c];
    for (size_t j = c + 1; j < n; ++j) s -= a[c * n + j] * b[j];
    b[c] = s / a[c * n + c];
  }
}

// Stride m + 1 walks the diagonal: with m = 3, loop 1 is entry 4. The negated comparison refuses
// negative and NaN values as well as 0.
void refuse_loops_without_resistance(int32_t m, const std::vector<double>& k) {
  for (const _NETWORK_ELEMENT* j : network->independent_elements)
    if (j->loop_index >= 0 && !(k[static_cast<size_t>(j->loop_index) * (m + 1)] > 0.0))
      fail_logic_error("In a static run the loop of network " + network_element_name(j) +
                       " has no resistance (inductors are short circuits and capacitors carry no "
                       "DC current): give the loop a resistor.");
}

// Turns loop corrections into element currents, adding to what is there so that the source-driven
// part stays. A CPS keeps its prescribed value.
void add_corrections(const std::vector<double>& b) {
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& p : e->loop_list)
      if (p.element->loop_index >= 0)
        e->current += b[static_cast<size_t>(p.element->loop_index)] * p.coefficient;
  }
}

double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

void publish_currents() {
  for (_NETWORK_ELEMENT* e : network->elements) {
    // Undoes the scaling from apply_network_source_currents: with a factor of 0.25, a CPS at 8 A
    // carries 2 A in its loop and is reported as 8 A. The division is in place, so currents must
    // be computed afresh before each call.
    if (e->type == NETWORK_VPS || e->type == NETWORK_CPS) e->current /= region_parallel_inverse;
    if (e->type == NETWORK_FEM) {
      e->source->amplitude = e->current;
      if (e->source->state != nullptr) e->source->state->current = e->current;
    }
  }
}

}  // namespace

void apply_network_source_currents(double t) {
  if (network == nullptr) return;
  for (_NETWORK_ELEMENT* e : network->elements)
    e->current = e->type == NETWORK_CPS
                     ? time_function_value(t, e->time_function, 0) * region_parallel_inverse
                     : 0.0;
  // A second pass, because an element may precede in the list the CPS whose current it needs.
  for (_NETWORK_ELEMENT* e : network->elements) {
    if (e->type == NETWORK_CPS) continue;
    for (const _NETWORK_TERM& p : e->loop_list)
      if (p.element->type == NETWORK_CPS) e->current += p.element->current * p.coefficient;
  }
}

void solve_network_dc(double t) {
  if (network == nullptr) return;
  apply_network_source_currents(t);
  const int32_t m = network->loop_count;
  // With no unknown loop current, the source currents are already the answer.
  if (m == 0) return;
  const size_t n = static_cast<size_t>(m);
  std::vector<double> k(n * n), b(n), accumulated(n, 0.0);
  const bool nonlinear = analysis_type.network_non_linear != 0;
  for (int32_t iteration = 0;; ++iteration) {
    dc_system(t, m, k, b);
    // Must come before solve_dense, which destroys k in its elimination.
    if (iteration == 0) refuse_loops_without_resistance(m, k);
    solve_dense(m, k, b);
    if (!nonlinear) {
      add_corrections(b);
      return;
    }
    const double step = largest(b);
    // The first pass never ends the iteration, even with a zero step, so the laws are evaluated at
    // least twice. If the largest accumulated change is 5 A, a step below 5e-10 A settles it, and
    // that last step is still added.
    if (iteration > 0 && (largest(accumulated) * 1e-10 > step || step == 0.0)) {
      add_corrections(b);
      return;
    }
    if (!std::isfinite(step) || iteration + 1 >= DC_ITERATION_LIMIT)
      fail_runtime_error("The static NETWORK solve at t=" + std::to_string(t) +
                         " did not settle in " + std::to_string(DC_ITERATION_LIMIT) +
                         " Newton steps: check the laws of its D1, D2, EQ and TAB elements.");
    // Signed sums per loop, so this measures the net change from the starting currents, not the
    // path length.
    for (size_t i = 0; i < n; ++i) accumulated[i] += b[i];
    add_corrections(b);
  }
}

void update_network_currents(double t, const double* x) {
  if (network == nullptr) return;
  if (analysis_type.analysis_static == 1) {
    solve_network_dc(t);
  } else {
    // Source currents come first because this call overwrites every element current; the loop
    // currents of x are then added on top.
    apply_network_source_currents(t);
    for (_NETWORK_ELEMENT* e : network->elements) {
      if (e->coupling_list == nullptr) continue;
      for (uint32_t l = 0; l < e->coupling_list->count; ++l)
        e->current +=
            e->coupling_list->links[l].coefficient * x[e->coupling_list->links[l].unknown - 1];
    }
  }
  // Comes last, since the loop sums above need CPS currents per parallel region.
  publish_currents();
}

void add_static_network_currents(double t, double* rhs) {
  if (network == nullptr) return;
  // The null x is allowed only because a static run never reads it; in any other analysis the
  // coupling lists would index it. FEM currents stay per region, and rhs is added to, not cleared.
  update_network_currents(t, nullptr);
  for (const _NETWORK_ELEMENT* e : network->elements)
    if (e->type == NETWORK_FEM && e->source->load_vector != nullptr)
      sparse_vector_axpy(e->source->load_vector, e->current, rhs);
}
