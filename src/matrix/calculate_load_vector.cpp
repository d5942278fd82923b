// Source terms of the system from the unit load vectors of the field
// sources, the load vectors of moving coils and their history.
#include "matrix/calculate_load_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "matrix/sparse_vector.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "potential/potentials_file.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_vectors.h"
#include "source/network/network_rotor_parts.h"
#include "source/coil/source_edge_matrix.h"
#include "time_function/time_function.h"

double* source_values = nullptr;
_BLOCKED_FILE* coil_inductances_file = nullptr;

namespace {

int32_t* edge_work = nullptr;
int32_t edge_work_size = 0;

// The edge marks of the coil vectors, one per edge of the mesh view in
// force: the view the solve loads can come after the work data.
int32_t* edge_marks() {
  if (edge_work == nullptr || edge_work_size < no_edges) {
    free_and_null(&edge_work);
  edge_work_size = 0;
    edge_work_size = no_edges > 0 ? no_edges : 1;
    edge_work = int_calloc(static_cast<size_t>(edge_work_size), __FILE__, __LINE__);
  }
  return edge_work;
}
bool source_edge_matrix_loaded = false;

double value_at(const _FIELD_SOURCE* s, double t) {
  return s->time_function != nullptr ? time_function_value(t, s->time_function, 0) : 0.0;
}

// The amplitude rule of a static or transient step; false for the kinds
// that take no part.
bool amplitude_at(const _FIELD_SOURCE* s, double t, double* amplitude) {
  switch (s->kind) {
    case SOURCE_COIL:
    case SOURCE_MAGNET:
    case SOURCE_EPOTVOL:
    case SOURCE_HEATVOL:
    case SOURCE_MPOTSUF:
      // POTENTIAL 4 carries the source as a rate.
      if (potential_option_c != 0 && analysis_type.motion_coil == 0)
        *amplitude =
            s->time_function != nullptr ? time_function_derivative(t, s->time_function) : 0.0;
      else
        *amplitude = value_at(s, t);
      return true;
    case SOURCE_EPOTSUF:
      *amplitude = value_at(s, t);
      if (analysis_type.analysis_electric == 1) *amplitude *= epotsuf_static_scale(s);
      return true;
    case SOURCE_POTNODE:
      *amplitude = value_at(s, t);
      return true;
    case SOURCE_TEMPSUF:
      *amplitude = tempsuf_is_constant(s) ? 1.0 : value_at(s, t);
      return true;
    case SOURCE_ELMCUR:
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
    case SOURCE_DCCURR:
      // Their vectors carry the part currents as given; without a circuit
      // they drive the field with those currents.
      *amplitude = 1.0;
      return true;
    default:
      return false;
  }
}

bool is_coil(const _FIELD_SOURCE* s) { return s->kind == SOURCE_COIL; }

// Empties history slot k; the vector is freed unless another slot or the
// load vector still names it (scheme 3 makes slot 3 name slot k-1).
void release_slot(_FIELD_SOURCE* s, int32_t k) {
  _SPARSE_VECTOR* v = s->coil_vectors[k];
  s->coil_vectors[k] = nullptr;
  if (v == nullptr || v == s->load_vector) return;
  for (_SPARSE_VECTOR* other : s->coil_vectors)
    if (other == v) return;
  free_sparse_vector(v);
}

// The load vector becomes v; the one it replaces is freed unless a history
// slot still names it.
void set_load_vector(_FIELD_SOURCE* s, _SPARSE_VECTOR* v) {
  _SPARSE_VECTOR* old = s->load_vector;
  s->load_vector = v;
  if (old == nullptr || old == v) return;
  for (_SPARSE_VECTOR* slot : s->coil_vectors)
    if (slot == old) return;
  free_sparse_vector(old);
}

}  // namespace

void load_vector_at_time(double t, int32_t n, double* rhs) {
  if (n > 0) std::memset(rhs, 0, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    double amplitude = 0.0;
    if (s->circuit_driven || s->load_vector == nullptr || !amplitude_at(s, t, &amplitude)) continue;
    sparse_vector_axpy(s->load_vector, amplitude, rhs);
  }
  if (analysis_type.analysis_static) {
    if (circuit_present)
      add_static_circuit_currents(t, rhs);
    else if (network_present)
      add_static_network_currents(t, rhs);
  }
}

void circuit_load_vector_complex(double w, int32_t n, double* rhs) {
  const double s = analysis_type.analysis_ac && analysis_type.motion_sliding == 1
                       ? first_sliding_motion_slip()
                       : 1.0;
  std::memset(rhs, 0, 2 * sizeof(double) * static_cast<size_t>(n));
  int32_t sufcur_driven = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (!source->circuit_driven) {
      if (source->time_function == nullptr)
        fail_logic_error("No set Field_sources in CIRCUIT or NETWORK, id=" +
                         std::to_string(source->series_id) + "\n");
      const double A = source->time_function->amplitude;
      const double p = source->time_function->phase;
      double re = A * std::cos(p), im = A * std::sin(p);
      // POTENTIAL 4 drives the node potentials V by the coil's rate, the
      // phasor j w F of its amplitude F; the node rows of the AC system are
      // the transient ones times j w (j w C V = j w (j w F) b), so the
      // solution holds V itself, as a transient run's does.
      if (potential_option_c != 0 && source->kind == SOURCE_COIL) re *= -w * w, im *= -w * w;
      if (source->load_vector != nullptr)
        sparse_vector_axpy_complex(source->load_vector, re, im, rhs);
    } else if (source->kind == SOURCE_SUFCUR) {
      // Its current comes from the supply terms below: the input refuses a
      // circuit-driven surface current with a time function of its own.
      sufcur_driven = 1;
    }
  }
  if (circuit_present) {
    // A rotor at synchronous speed sees no frequency: the supply terms
    // A / (w s scale) and R / (w s) have no value there.
    if (s == 0.0 && circuit_feeds_rotor_coils())
      fail_invalid_argument(
          "SUBERI=0 leaves the CIRCUIT supplies of the rotor coils without frequency; give a "
          "non-zero slip.\n");
    add_circuit_supplies_complex(w, s, sufcur_driven, rhs);
  }
  if (network_present) {
    if (s == 0.0 && network_feeds_rotor())
      fail_invalid_argument(
          "SUBERI=0 leaves the NETWORK's loops through the rotor's series without frequency; "
          "give a non-zero slip.\n");
    network_ac_sources(n, rhs, w, s);
  }
}

void calculate_load_vector(int32_t n) {
  double* q = double_calloc(n > 0 ? static_cast<size_t>(n) : 1, __FILE__, __LINE__);
  // The history serves the induced voltages of circuit-driven moving coils, which read
  // their vectors from the inductance file.
  const bool keep_history = analysis_type.motion_coil != 0 && calc_ind != 0 &&
                            coil_inductances_file != nullptr &&
                            coil_inductances_file->stream != nullptr;
  const bool regularize = cg_iteration != nullptr && cg_iteration->regularization != 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s)) continue;
    _SPARSE_VECTOR* old = s->load_vector;
    s->load_vector = nullptr;
    if (keep_history) {
      release_slot(s, 3);
      s->coil_vectors[3] = old;
    } else {
      bool in_history = false;
      for (_SPARSE_VECTOR* v : s->coil_vectors) in_history = in_history || v == old;
      if (!in_history) free_sparse_vector(old);
    }
    if (regularize) clear_regularization_potential();
    std::memset(q, 0, sizeof(double) * static_cast<size_t>(n));
    make_coil_source_vector(n, s, q, edge_marks());
    if (regularize) calculate_regularization_potential(n, q);
    for (int32_t k = 0; k < n; ++k) q[k] *= region_factor;
    s->load_vector = sparse_vector_from_dense(n, q);
  }
  std::free(q);
  if (coil_inductances_file != nullptr && coil_inductances_file->stream != nullptr)
    for (int32_t i = 0; i < field_sources.count; ++i)
      if (is_coil(field_source_at(i)))
        write_sparse_vector(field_source_at(i)->load_vector, coil_inductances_file);
}

void append_source_values_to_solution() { append_solution_values(source_values, no_source_values); }

void add_coil_source_vectors(double* values, int32_t n) {
  for (int32_t k = 0; k < n; ++k) values[k] = 0.0;
  const int32_t count = std::min(n, coil_source_edge_count());
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s) || s->kind_data == nullptr) continue;
    const double* edge_values = *coil_edge_values_slot(s);
    if (edge_values == nullptr) continue;
    for (int32_t k = 0; k < count; ++k) values[k] += s->amplitude * edge_values[k];
  }
}

void append_moving_coil_source_values() {
  // POTENTIAL 4 keeps no source values: post-processing takes the coils' rate again.
  if (analysis_type.motion_coil == 0 || potential_option_c != 0 || no_source_values <= 0 ||
      source_values == nullptr)
    return;
  add_coil_source_vectors(source_values, no_source_values);
  append_source_values_to_solution();
}

void read_coil_vectors(int32_t k) {
  if (coil_inductances_file == nullptr || coil_inductances_file->stream == nullptr) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s)) continue;
    if (s->load_vector == s->coil_vectors[k]) s->load_vector = nullptr;
    release_slot(s, k);
    s->coil_vectors[k] = read_sparse_vector(coil_inductances_file, no_unknowns);
  }
}

void clear_coil_vectors(int32_t k) {
  if (coil_inductances_file == nullptr || coil_inductances_file->stream == nullptr) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (is_coil(s) && s->coil_vectors[k] != nullptr) sparse_vector_clear(s->coil_vectors[k]);
  }
}

void shift_coil_vector_history(int32_t m) {
  if (!analysis_type.analysis_transient || calc_ind == 0 || m < 1) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s)) continue;
    if (m == 1) {
      std::swap(s->coil_vectors[0], s->coil_vectors[1]);
    } else {
      const int32_t last = m - 1 < 3 ? m - 1 : 3;
      _SPARSE_VECTOR* first = s->coil_vectors[0];
      for (int32_t k = 0; k < last; ++k) s->coil_vectors[k] = s->coil_vectors[k + 1];
      s->coil_vectors[last] = first;
    }
  }
}

_SPARSE_VECTOR* sparse_vector_mean(const _SPARSE_VECTOR* a, const _SPARSE_VECTOR* b) {
  const int32_t na = a != nullptr ? a->n : 0, nb = b != nullptr ? b->n : 0;
  int32_t count = 0;
  for (int32_t i = 0, j = 0; i < na || j < nb; ++count) {
    if (j >= nb || (i < na && a->index[i] < b->index[j]))
      ++i;
    else if (i >= na || b->index[j] < a->index[i])
      ++j;
    else
      ++i, ++j;
  }
  _SPARSE_VECTOR* mean = create_sparse_vector(count);
  int32_t k = 0;
  for (int32_t i = 0, j = 0; i < na || j < nb; ++k) {
    if (j >= nb || (i < na && a->index[i] < b->index[j])) {
      mean->index[k] = a->index[i];
      mean->value[k] = 0.5 * a->value[i++];
    } else if (i >= na || b->index[j] < a->index[i]) {
      mean->index[k] = b->index[j];
      mean->value[k] = 0.5 * b->value[j++];
    } else {
      mean->index[k] = a->index[i];
      mean->value[k] = 0.5 * (a->value[i++] + b->value[j++]);
    }
  }
  return mean;
}

void select_coil_vectors(int32_t scheme, int32_t k) {
  const bool file_open =
      coil_inductances_file != nullptr && coil_inductances_file->stream != nullptr;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s)) continue;
    if (!file_open || !coil_source_moves(s)) {
      set_load_vector(s, s->coil_vectors[k]);
    } else if (scheme == 2 && k >= 1) {
      // The coil moved between the two steps, so the two vectors need not
      // share a pattern: merged by unknown.
      _SPARSE_VECTOR* mean = sparse_vector_mean(s->coil_vectors[k - 1], s->coil_vectors[k]);
      if (s->load_vector == s->coil_vectors[k]) s->load_vector = nullptr;
      release_slot(s, k);
      s->coil_vectors[k] = mean;
      set_load_vector(s, mean);
    } else if (scheme == 3 && k >= 1) {
      set_load_vector(s, s->coil_vectors[k]);
      if (s->coil_vectors[3] != s->coil_vectors[k - 1]) {
        release_slot(s, 3);
        s->coil_vectors[3] = s->coil_vectors[k - 1];
      }
    } else {
      set_load_vector(s, s->coil_vectors[0]);
    }
  }
}

void coil_induced_voltages(int32_t scheme, const double* t, const double* const* x,
                           const double* const* dx) {
  if (analysis_type.motion_coil == 0 || calc_ind == 0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s) || !coil_source_moves(s)) continue;
    double V = 0.0;
    const _SPARSE_VECTOR* const* v = s->coil_vectors;
    if (scheme == 1 || scheme == 2 || scheme == 3) {
      V = (sparse_vector_dot(v[1], x[1]) - sparse_vector_dot(v[0], x[1])) / (t[1] - t[0]) +
          sparse_vector_dot(v[0], dx[1]);
      if (scheme == 3)
        V += (sparse_vector_dot(v[2], x[2]) - sparse_vector_dot(v[1], x[2])) / (t[2] - t[1]) +
             sparse_vector_dot(v[1], dx[2]);
    }
    s->induced_voltage = V;
  }
}

void prepare_load_vectors(int32_t n) {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (!(a.analysis_electric != 0 && a.analysis_temp_depend)) read_source_vectors(n);
  bool coil = false;
  for (int32_t i = 0; i < field_sources.count && !coil; ++i) coil = is_coil(field_source_at(i));
  if (potential_option_b != 0) {
    // A scalar region takes no source-edge terms, but moving coils make their loads again at
    // every position, regularized by the system kept beside the empty matrix.
    if (a.motion_coil && coil && cg_iteration != nullptr && cg_iteration->regularization != 0) {
      load_source_edge_matrix(n);
      source_edge_matrix_loaded = true;
    }
    return;
  }
  if (a.motion_coil ? !coil : has_free_coil_source() == 0) return;
  if (potential_option_c != 0) {
    no_source_values = no_edges;
    if (no_source_values == 0) return;
  } else {
    load_source_edge_matrix(n);
    source_edge_matrix_loaded = true;
    if (no_source_values == 0) return;
  }
  edge_marks();
  if (a.motion_coil)
    source_values = double_calloc(static_cast<size_t>(no_source_values), __FILE__, __LINE__);
}

void free_load_vectors() {
  bool coil = false;
  for (int32_t i = 0; i < field_sources.count && !coil; ++i) coil = is_coil(field_source_at(i));
  if (potential_option_b != 0 && source_edge_matrix_loaded) free_source_edge_matrix();
  if (potential_option_b == 0 && coil) {
    if (source_edge_matrix_loaded) free_source_edge_matrix();
    for (int32_t i = 0; i < field_sources.count; ++i)
      if (is_coil(field_source_at(i)) && field_source_at(i)->kind_data != nullptr)
        free_coil_work_array(field_source_at(i));
  }
  // The history slots end with the run; the load vector stays with its
  // source.
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!is_coil(s)) continue;
    for (int32_t k = 0; k < 4; ++k) release_slot(s, k);
  }
  source_edge_matrix_loaded = false;
  free_and_null(&edge_work);
  edge_work_size = 0;
  free_and_null(&source_values);
}
