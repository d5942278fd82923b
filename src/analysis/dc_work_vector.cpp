// The DC work vector of the POTENTIAL 4 formulation.
#include "analysis/dc_work_vector.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "basic/allocation.h"
#include "io/potential_gauge.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion_block.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

double* dc_work_vector = nullptr;

namespace {

int32_t dc_work_length = 0;

// The work vector of n values, zeroed. A later call for another length
// makes it anew: a vector kept at its first length would be read and
// written past its end.
double* work_vector(int32_t n) {
  if (dc_work_vector != nullptr && dc_work_length != n) free_dc_work_vector();
  if (dc_work_vector == nullptr) {
    dc_work_vector = double_calloc(static_cast<size_t>(n > 0 ? n : 1), __FILE__, __LINE__);
    dc_work_length = n;
  } else if (n > 0) {
    std::memset(dc_work_vector, 0, sizeof(double) * static_cast<size_t>(n));
  }
  return dc_work_vector;
}

// dc_work_vector[e] = the sum over the COIL sources of their amplitude
// derivative times their value on edge e, for e < n.
void add_coil_rates(int32_t n) {
  double* v = work_vector(n);
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* source = field_sources.sources[k];
    if (source->kind != SOURCE_COIL) continue;
    const double* edge_values = *coil_edge_values_slot(source);
    if (edge_values == nullptr) continue;
    // Under POTENTIAL 4 the post-processing keeps every coil's values by
    // edge (fill_coil_values_by_edge); otherwise the coil keeps values of
    // its source edges only.
    const int32_t held = potential_option_c != 0 ? no_edges : coil_source_edge_count();
    const int32_t count = n < held ? n : held;
    for (int32_t e = 0; e < count; ++e) v[e] += source->amplitude_derivative * edge_values[e];
  }
}

}  // namespace

void dc_source_derivative_vector(double t, int32_t n) {
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* source = field_sources.sources[k];
    source->amplitude_derivative = source->circuit_driven != 0 || source->time_function == nullptr
                                       ? 0.0
                                       : time_function_derivative(t, source->time_function);
  }
  add_coil_rates(n);
}

void dc_source_phasor_rate_vector(double omega, double phi, int32_t n) {
  // d/dt Re(A e^(j (omega t + p))) = -omega A sin(omega t + p) at omega t = phi:
  // the rate of the same phasor the AC solve took.
  for (int32_t k = 0; k < field_sources.count; ++k) {
    _FIELD_SOURCE* source = field_sources.sources[k];
    const _TIME_FUNCTION* f = source->time_function;
    source->amplitude_derivative = source->circuit_driven != 0 || f == nullptr
                                       ? 0.0
                                       : -omega * f->amplitude * std::sin(phi + f->phase);
  }
  add_coil_rates(n);
}

void dc_moving_coil_rate_vector(double t0, double t1, int32_t n) {
  double* v = work_vector(n);
  std::vector<double> values(static_cast<size_t>(no_edges > 0 ? no_edges : 1));
  std::vector<int32_t> marks(values.size());
  const int32_t count = n < no_edges ? n : no_edges;
  for (const double t : {t0, t1}) {
    update_motions(t);
    const double sign = t == t1 ? 1.0 : -1.0;
    for (int32_t k = 0; k < field_sources.count; ++k) {
      const _FIELD_SOURCE* source = field_sources.sources[k];
      if (source->kind != SOURCE_COIL || source->kind_data == nullptr ||
          source->circuit_driven != 0 || source->time_function == nullptr)
        continue;
      const double amplitude = sign * time_function_value(t, source->time_function, 0) / (t1 - t0);
      std::fill(values.begin(), values.end(), 0.0);
      std::fill(marks.begin(), marks.end(), 0);
      coil_source_values_by_edge(static_cast<const _COIL_SOURCE*>(source->kind_data),
                                 values.data(), marks.data());
      for (int32_t e = 0; e < count; ++e) v[e] += amplitude * values[static_cast<size_t>(e)];
    }
  }
}

void dc_rate_from_values(const double* values, int32_t n) {
  double* v = work_vector(n);
  for (int32_t i = 0; i < n; ++i) v[i] = values[i];
}

void dc_time_derivative(double* const pair[2], double dt, int32_t n) {
  double* v = work_vector(n);
  for (int32_t i = 0; i < n; ++i) v[i] = (pair[1][i] - pair[0][i]) / dt;
}

void free_dc_work_vector() {
  free_and_null(&dc_work_vector);
  dc_work_length = 0;
}
