// The right-hand side of a time step of the theta method.
#include "matrix/update_rhs_vector.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "circuit/circuit_coupling.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/assemble_non_linear_matrix.h"
#include "matrix/calculate_load_vector.h"
#include "matrix/conductivity_update.h"
#include "matrix/preconditioner.h"
#include "matrix/sliding_conductor_terms.h"
#include "matrix/sliding_source_terms.h"
#include "matrix/sparse_vector.h"
#include "matrix/step_services.h"
#include "option/dynamic_motion/motion_block.h"
#include "potential/potentials_file.h"
#include "solver/solver_services.h"
#include "solver/system_equation.h"
#include "source/coil/coil_source.h"
#include "source/field_sources.h"
#include "source/network/network_equations.h"
#include "source/source_services.h"
#include "source/source_vectors.h"
#include "time_function/time_function.h"

namespace {

// The stored-cycle sources at the time of step cyclic_step, and at that of the step before.
double* cyclic_buffer = nullptr;
double* cyclic_start = nullptr;
int32_t cyclic_buffer_n = 0;
int32_t cyclic_step = -1, cyclic_start_step = -1;

// Meshed conductors without a circuit: their vectors carry the part
// currents as given, as in a static step, so a transient run sees the
// currents switched on at its start.
bool conductor_at_given_current(const _FIELD_SOURCE* s) {
  return s->kind == SOURCE_ELMCUR || s->kind == SOURCE_SDEFCOIL || s->kind == SOURCE_PHICOIL ||
         s->kind == SOURCE_DCCURR;
}

bool takes_source_term(const _FIELD_SOURCE* s) {
  return !s->circuit_driven && s->load_vector != nullptr &&
         (s->kind == SOURCE_COIL || s->kind == SOURCE_MAGNET || s->kind == SOURCE_SUFCUR ||
          s->kind == SOURCE_MPOTSUF || conductor_at_given_current(s));
}

double amplitude(const _FIELD_SOURCE* s, double t) {
  if (conductor_at_given_current(s)) return 1.0;
  return s->time_function != nullptr ? time_function_value(t, s->time_function, 0) : 0.0;
}

// A MAGNET in the design domain or in a deforming material changes its
// vector with the geometry: rebuilt before it is used.
void rebuild_magnet_vector(_FIELD_SOURCE* s, int32_t n) {
  double* dense = double_calloc(n > 0 ? static_cast<size_t>(n) : 1, __FILE__, __LINE__);
  free_sparse_vector(s->load_vector);
  s->load_vector = nullptr;
  make_conductor_source_vector(s, n, dense, nullptr);
  s->load_vector = sparse_vector_from_dense(n, dense);
  std::free(dense);
}

// The product of R (read from its lower triangle, or from both triangles
// when R holds them) with x.
void r_times_x(_SPARSE_MATRIX* r, const double* x, double* b, const unsigned char* mask) {
  const _ANALYSIS_TYPE& a = analysis_type;
  const bool both =
      r->asymmetric && r->upper_values != nullptr &&
      (a.analysis_steady_current != 0 || (a.analysis_variant != 0 && matrix_asymmetric != 0));
  if (both)
    asymmetric_matrix_vector_product_with_sliding(r, x, b, a.analysis_variant != 0 ? nullptr : mask,
                                                  1);
  else
    matrix_vector_product_with_sliding(r, x, b, mask, 1);
}

}  // namespace

void add_source_vectors_to_rhs(double* b, double t, double weight) {
  if (weight == 0.0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (s->circuit_driven) continue;
    if (s->kind == SOURCE_MAGNET && (s->design_domain || s->rebuild_load_vector))
      rebuild_magnet_vector(s, no_unknowns);
    if (!takes_source_term(s)) continue;
    sparse_vector_axpy(s->load_vector, weight * amplitude(s, t), b);
  }
}

namespace {

// Coils driven by the field force stand where the run puts them, which the stored cycle
// cannot know: their terms are taken at each step as without a cycle.
bool driven_coil(const _FIELD_SOURCE* s) {
  if (s->kind != SOURCE_COIL || s->kind_data == nullptr) return false;
  const _MOTION* motion = static_cast<const _COIL_SOURCE*>(s->kind_data)->motion;
  return motion != nullptr && motion_is_driven(motion);
}

void form_cyclic_sources(int32_t n, double t, double* sum) {
  std::memset(sum, 0, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (takes_source_term(s) && !driven_coil(s))
      sparse_vector_axpy(s->load_vector, amplitude(s, t), sum);
  }
}

}  // namespace

void add_cyclic_source_rhs(int32_t n, double* b, int32_t k, double t, double weight,
                           int32_t store) {
  if (cyclic_buffer == nullptr || cyclic_buffer_n != n) {
    free_cyclic_source_buffer();
    const size_t size = n > 0 ? static_cast<size_t>(n) : 1;
    cyclic_buffer = double_calloc(size, __FILE__, __LINE__);
    cyclic_start = double_calloc(size, __FILE__, __LINE__);
    cyclic_buffer_n = n;
  }
  // A step solved again (the position iteration of driven parts) builds its right-hand side
  // again: it takes the vectors its first build stored or read, and the file moves on once
  // a step.
  const double* sum = cyclic_buffer;
  if (store) {
    if (k != cyclic_step) {
      std::swap(cyclic_buffer, cyclic_start);
      cyclic_start_step = cyclic_step;
      if (k <= cycle) {
        form_cyclic_sources(n, t, cyclic_buffer);
        blocked_fwrite(cyclic_buffer, 8, static_cast<size_t>(n), cyclic_source_file);
      } else {
        if ((k - 1) % cycle == 0) blocked_rewind(cyclic_source_file);
        blocked_fread_exact(cyclic_buffer, 8, static_cast<size_t>(n), cyclic_source_file);
      }
      cyclic_step = k;
    }
    sum = cyclic_buffer;
  } else if (k > 1 && cyclic_step == k - 1) {
    sum = cyclic_buffer;
  } else if (k > 1 && cyclic_step == k && cyclic_start_step == k - 1) {
    sum = cyclic_start;
  } else {
    // The run's first step: its start has no stored step before it.
    if (cyclic_step == k) cyclic_start_step = k - 1;
    form_cyclic_sources(n, t, cyclic_start);
    sum = cyclic_start;
  }
  for (int32_t i = 0; i < n; ++i) b[i] += weight * sum[i];
}

void add_driven_coil_vectors_to_rhs(double* b, double t, double weight) {
  if (weight == 0.0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (takes_source_term(s) && driven_coil(s))
      sparse_vector_axpy(s->load_vector, weight * amplitude(s, t), b);
  }
}

void free_cyclic_source_buffer() {
  free_and_null(&cyclic_buffer);
  free_and_null(&cyclic_start);
  cyclic_buffer_n = 0;
  cyclic_step = cyclic_start_step = -1;
}

namespace {

// The R2 block of the variant's permittivity terms, read after R.
_SPARSE_MATRIX* next_r2_matrix(_SYSTEM_EQUATION* system, double dt) {
  _SPARSE_MATRIX* r2 = load_next_r_matrix(system, dt);
  if (r2 == nullptr)
    fail_logic_error("The R2 matrix of the analysis variant is missing from system_r_matrix.\n");
  if (analysis_type.motion_sliding) assemble_sliding_r2_blocks(r2, dt);
  return r2;
}

// y (+)= R2 x, the terms of x weighed by the mask bytes when mask is given.
void r2_times_x(const _SPARSE_MATRIX* r2, const double* x, double* y, const unsigned char* mask,
                int32_t clear) {
  if (r2->asymmetric && r2->upper_values != nullptr && matrix_asymmetric != 0)
    asymmetric_matrix_vector_product_with_sliding(r2, x, y, mask, clear);
  else
    matrix_vector_product_with_sliding(r2, x, y, mask, clear);
}

}  // namespace

void add_potential_rhs_terms(int32_t n, const double* x, double* b, _SYSTEM_EQUATION* system,
                             double dt) {
  _SPARSE_MATRIX* r2 = next_r2_matrix(system, dt);
  r2_times_x(r2, x, b, nullptr, 0);
  // A step may build its right-hand side more than once (the field-force
  // iteration of moving parts): the previous step's part stays in extra
  // until the step is accepted, so every build takes the same one.
  const double* w_old = system->extra;
  double* w_new = system->extra_next;
  QVX_CHECK(w_old != nullptr && w_new != nullptr);
  r2_times_x(r2, x, w_new, system->mask, 1);
  for (int32_t i = 0; i < n; ++i) b[i] += w_new[i] - w_old[i];
}

void accept_potential_rhs_terms(_SYSTEM_EQUATION* system) {
  if (system->extra == nullptr || system->extra_next == nullptr) return;
  std::swap(system->extra, system->extra_next);
}

void start_potential_rhs_terms(const double* y, _SYSTEM_EQUATION* system, double dt) {
  QVX_CHECK(system->extra != nullptr);
  // R2 is the block after R in the file.
  if (load_r_matrix(system, dt) == nullptr)
    fail_logic_error("The R matrix of the analysis variant is missing from system_r_matrix.\n");
  r2_times_x(next_r2_matrix(system, dt), y, system->extra, system->mask, 1);
}

// b = R x(n-1) + the nonlinear, potential, circuit and network terms
//     + (1 - THETA) f(t - dt) + THETA f(t).
void update_rhs_vector(int32_t n, const double* x, double* b, double t, double dt, double dt_prev,
                       _SYSTEM_EQUATION* system, int32_t without_sources) {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (!a.analysis_transient) return;
  const double t0 = t - dt;
  _SPARSE_MATRIX* r = load_r_matrix(system, dt);
  if (r == nullptr)
    fail_logic_error(
        "The right-hand side of a time step needs the R matrix, which this run does not have "
        "(POTENTIAL 4 forms its right-hand side without it).\n");
  add_stored_c_values(r, system->temperature_matrix);

  if (a.motion_sliding) {
    _SPARSE_MATRIX* t_matrix = system->matrix;
    unscale_sliding_block(t_matrix);
    subtract_sliding_block(t_matrix, r);
    if (dt != dt_prev || a.analysis_temp_depend) assemble_sliding_r_blocks(r, dt);
    add_theta_complement_sliding_block(t_matrix, r);
    reset_sliding_r_matrix(r, dt);
  }
  r_times_x(r, x, b, system->mask);
  if (a.motion_sliding) take_out_turning_conductor_rows(b, x, n, dt);

  if ((a.analysis_non_linear == 1 || a.motion_deform) && theta != 1.0)
    non_linear_residual_for_rhs(b, const_cast<double*>(x));
  if (a.analysis_variant != 0) add_potential_rhs_terms(n, x, b, system, dt);
  if (circuit_present)
    circuit_rhs_from_solution(n, b, x, t0, dt);
  else if (network_present)
    network_rhs_from_solution(n, b, x, t0, dt);
  if (without_sources) return;

  const int32_t k = cycle > 0 ? current_step_number() : 0;
  if (cycle > 0) {
    add_cyclic_source_rhs(n, b, k, t0, 1.0 - theta, 0);
    add_driven_coil_vectors_to_rhs(b, t0, 1.0 - theta);
  } else {
    add_source_vectors_to_rhs(b, t0, 1.0 - theta);
    // The previous step's part of the magnets at the sliding face takes the
    // links of its own position, as R x(n-1) does; the new time's part is
    // added where the step sets its position's links.
    if (a.motion_sliding) add_sliding_magnet_terms(b, n, t0, 1.0 - theta);
  }
  if (a.motion_coil && a.motion_position_iteration) return;
  if (cycle > 0) {
    if (a.motion_coil && (k <= cycle || a.dynamic_motion_on != 0)) calculate_load_vector(n);
    add_cyclic_source_rhs(n, b, k, t, theta, 1);
    add_driven_coil_vectors_to_rhs(b, t, theta);
  } else {
    if (a.motion_coil) calculate_load_vector(n);
    add_source_vectors_to_rhs(b, t, theta);
  }
  // The previous step's terms above took the inductances of the previous
  // positions; the new-time terms and the step matrix take those of t.
  if (circuit_follows_moving_coils()) {
    update_coil_inductance_matrix();
    assemble_circuit_impedance();
  } else if (network_follows_moving_coils()) {
    update_coil_inductance_matrix();
  }
  if (circuit_present)
    add_circuit_supply_rhs(b, t, dt);
  else if (network_present)
    network_rhs_update(n, b, t, dt);
}
