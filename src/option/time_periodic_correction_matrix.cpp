// The full time-periodic correction (TP_EEC_OPTION 0): the correction matrix
// built from the step matrices, and its solve at every cycle end.
//
// With the step T x(k) = R x(k-1) + f(k), a cycle of N steps from x(0) to
// x(N) and the steady state approximated by x(k) + c for k = 1 .. N, the
// sign-reversing cycle (x(0) = -x(N) in the steady state) gives
//   (N T + (2 - N) R) c = -R x(0) - R x(N),
// that is (w2 T + w3 R) c = w0 R x(0) + w1 R x(N) with the weights of
// tp_eec_weights (a repeating cycle would give N (T - R) c = N H c, whose
// matrix lacks the conductivity terms). R here is the whole solution side
// of the step, circuit or network rows included; the source terms of a
// periodic source cancel between the two ends of the cycle. The conductivity terms
// of temperature-dependent conductors, formed at every step, stand on both
// sides of the step: the matrix takes (w2 + w3) times them. A nonlinear
// material enters through its Newton Jacobian at each step's solution,
// summed over the cycle, as its N H would in a linear run.
//
// The network's loop rows of R carry the flux linkage -THETA s . x of
// their series while its field rows carry (1 - THETA) s i, so M is not
// symmetric; but its loop and capacitor rows differ from their columns by
// the one factor
//   alpha = (w2 THETA - w3 (1 - THETA)) / ((w2 + w3) THETA)
// (N / 2 with THETA 1), and those rows times alpha, with the right-hand
// side's, give a symmetric system of the form of the step's own, which
// the step's symmetric solver takes (the non-symmetric solvers stall on
// the gradient fields of the air, which no gauge holds). The rows of a
// circuit's voltage-driven supplies carry -w s . x with w the previous-step
// weight of the circuit coupling: their factor is
//   (w2 THETA - w3 (1 - THETA)) / (w2 THETA + w3 w),
// the same with the weights of THETA_NETWORK mode 0. A positive cycle, whose
// supply rows hold no flux linkage at all, keeps the non-symmetric form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "circuit/circuit_data.h"
#include "circuit/circuit_rhs.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "matrix/assemble_non_linear_matrix.h"
#include "matrix/solve_dispatcher.h"
#include "matrix/sparse_matrix.h"
#include "option/time_periodic_correction.h"
#include "potential/node_potentials.h"
#include "solver/system_equation.h"
#include "solver/unconverged_solve.h"
#include "source/network/network_currents.h"
#include "source/network/network_equations.h"
#include "source/source_services.h"

// Owned by tp_eec->correction_system; made by tp_eec_open_full_correction.
struct _TP_EEC_SYSTEM {
  _SPARSE_MATRIX* matrix;    // M = w2 T + w3 R, the pattern of the system matrix
  _SYSTEM_EQUATION* system;  // the solve record around M (matrix borrowed)
  _CG_ITERATION settings;    // the run's solver settings for the correction solve
  double* r_values;          // R of the step (first triangle), as last built
  double* rhs_sum;           // w0 R x(0) + w1 R x(N)
  double* work;              // one R side
  // M as the step matrices built it, when the conductivity terms of the
  // step's temperatures are added to it at every cycle end; else null.
  double* base_values;
  double* base_upper_values;
  // A network run's M made symmetric: its network rows times row_scale
  // (1 in the field rows). upper_build holds the upper triangle of M while
  // the step matrices put it together; both null otherwise.
  double* row_scale;
  double* upper_build;
  int32_t n;                 // the regular rows
  int32_t total;             // n plus the interface rows of a sliding mesh
  int32_t ready;             // 1 once the step matrices have filled M
};

namespace {

// b = the solution side of a step that starts from x at time t0: R x and
// the circuit or network terms of x (with the supply values at t0, which
// cancel between the two ends of a cycle of a periodic supply).
void solution_side(const _TP_EEC_SYSTEM* f, const double* x, double t0, double dt, double* b) {
  _SPARSE_MATRIX r = *f->matrix;
  r.asymmetric = 0;
  r.values = f->r_values;
  r.upper_values = nullptr;
  // The interface rows of a sliding mesh: R's of the step, on the pattern
  // take_interface_rows gave M.
  if (f->total > f->n) {
    const _SPARSE_MATRIX* vr = system_equation->r_matrix->sliding_view;
    std::memcpy(f->r_values + f->matrix->nnz, vr->values,
                sizeof(double) * static_cast<size_t>(vr->nnz));
  } else {
    r.sliding_view = nullptr;
  }
  matrix_vector_product_with_sliding(&r, x, b, nullptr, 1);
  r.sliding_view = nullptr;
  // The conductivity terms of the step's temperatures stand on both sides
  // of the step, as the stored C / dt does.
  const _SPARSE_MATRIX* temperature = system_equation->temperature_matrix;
  if (temperature != nullptr) {
    r.values = temperature->values;
    matrix_vector_product_with_sliding(&r, x, b, nullptr, 0);
  }
  if (circuit_present)
    circuit_rhs_from_solution(f->n, b, x, t0, dt);
  else if (network_present)
    network_rhs_from_solution(f->n, b, x, t0, dt);
}

// A sliding mesh at rest: M's interface rows are w2 T + w3 R of the rows
// the step solved (T's and R's sliding extensions, one pattern), at the
// rotor's one position. A solve scales M in place, so they are written
// only while the regular rows are unscaled too (after the step matrices
// or a cycle start set them); the position does not change in between.
void take_interface_rows(_TP_EEC_SYSTEM* f) {
  if (f->total == f->n || f->matrix->scaled != 0) return;
  const _SPARSE_MATRIX* vt = system_equation->matrix->sliding_view;
  const _SPARSE_MATRIX* vr = system_equation->r_matrix->sliding_view;
  _SPARSE_MATRIX* v = f->matrix->sliding_view;
  QVX_CHECK(vt != nullptr && vr != nullptr && v != nullptr && vt->n == f->total - f->n &&
            vr->nnz == vt->nnz && vt->nnz <= v->capacity);
  const int32_t rows = vt->n, entries = vt->nnz;
  std::memcpy(v->profile->row_start, vt->profile->row_start,
              sizeof(int32_t) * (static_cast<size_t>(rows) + 1));
  std::memcpy(v->profile->row_counts, vt->profile->row_counts,
              sizeof(int32_t) * static_cast<size_t>(rows));
  std::memcpy(v->profile->columns, vt->profile->columns,
              sizeof(int32_t) * static_cast<size_t>(entries));
  v->profile->n = rows;
  v->profile->nnz = entries;
  v->nnz = entries;
  const double w2 = tp_eec->weights[2], w3 = tp_eec->weights[3];
  for (int32_t k = 0; k < entries; ++k) v->values[k] = w2 * vt->values[k] + w3 * vr->values[k];
  // The step's solve left T scaled in place: its interface rows divided by
  // the scale of their row and column.
  const _SPARSE_MATRIX* t = system_equation->matrix;
  if (vt->scaled != 0 && t->scale != nullptr) {
    const int32_t first = t->nnz;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = vt->profile->row_start[r]; k < vt->profile->row_start[r + 1]; ++k) {
        const double scale = t->scale[t->n + r] * t->scale[t->profile->columns[k] - 1];
        v->values[k - first] = w2 * vt->values[k - first] / scale + w3 * vr->values[k - first];
      }
  }
  if (v->upper_values != nullptr)
    std::memcpy(v->upper_values, v->values, sizeof(double) * static_cast<size_t>(entries));
  v->scaled = 0;
  v->factor_done = 0;
  f->matrix->factor_done = 0;
  f->matrix->modified = 1;
}

// M back to the step matrices' w2 T + w3 R (a cycle start), before the
// terms of the cycle's own steps are added.
void reset_to_step_matrices(_TP_EEC_SYSTEM* f) {
  if (f->base_values == nullptr) return;
  _SPARSE_MATRIX* m = f->matrix;
  const size_t nnz = static_cast<size_t>(m->nnz);
  std::memcpy(m->values, f->base_values, sizeof(double) * nnz);
  if (m->upper_values != nullptr && f->base_upper_values != nullptr)
    std::memcpy(m->upper_values, f->base_upper_values, sizeof(double) * nnz);
  m->scaled = 0;
  m->factor_done = 0;
}

// M += (w2 + w3) times the conductivity terms of the present temperatures,
// which the step matrices lack.
void add_temperature_terms(_TP_EEC_SYSTEM* f) {
  const _SPARSE_MATRIX* temperature = system_equation->temperature_matrix;
  if (temperature == nullptr || f->base_values == nullptr) return;
  _SPARSE_MATRIX* m = f->matrix;
  const size_t nnz = static_cast<size_t>(m->nnz);
  const double w = tp_eec->weights[2] + tp_eec->weights[3];
  for (size_t k = 0; k < nnz; ++k) m->values[k] += w * temperature->values[k];
  if (m->upper_values != nullptr) {
    const double* upper =
        temperature->upper_values != nullptr ? temperature->upper_values : temperature->values;
    for (size_t k = 0; k < nnz; ++k) m->upper_values[k] += w * upper[k];
  }
  m->scaled = 0;
  m->factor_done = 0;
}

// M += factor times the Jacobian of the nonlinear materials at x: the step
// matrices hold only their linear part, and over a cycle the correction
// takes the Jacobian of every step's solution once.
void add_step_jacobian(_TP_EEC_SYSTEM* f, const double* x, double factor) {
  if (analysis_type.analysis_non_linear == 0) return;
  _SPARSE_MATRIX* m = f->matrix;
  double* const kept = solution;
  solution = const_cast<double*>(x);
  if (m->upper_values != nullptr)
    assemble_non_linear_matrix_periodic(m, factor, nullptr);
  else
    assemble_non_linear_matrix(m, nullptr, nullptr, factor, 0.0);
  solution = kept;
  m->scaled = 0;
  m->factor_done = 0;
}

// True when the R side has circuit or network rows: a voltage-driven supply
// with its branch-current unknown (the count of the matrix phase is not
// kept by a run that starts at the solve), or network loops, whose flux
// rows and field columns differ.
bool has_supply_unknowns() {
  if (network_present != 0) return true;
  if (circuit_present == 0) return false;
  for (int32_t k = 0; k < circuit.no_power_supplies; ++k)
    if (supply_unknown(&circuit.power_supplies[k]) > 0) return true;
  return false;
}

// M's lower triangle times row_scale of its rows; the upper triangle
// times that of its columns must give the same values (else the network
// rows are not what the factor assumes: an internal fault).
void symmetrize_network_rows(_TP_EEC_SYSTEM* f) {
  _SPARSE_MATRIX* m = f->matrix;
  const _MATRIX_PROFILE* p = m->profile;
  double largest = 0.0, worst = 0.0;
  for (int32_t i = 0; i < f->n; ++i)
    for (int32_t k = p->row_start[i]; k < p->row_start[i + 1]; ++k) {
      m->values[k] *= f->row_scale[i];
      const double mirror = f->upper_build[k] * f->row_scale[p->columns[k] - 1];
      largest = std::max(largest, std::abs(m->values[k]));
      worst = std::max(worst, std::abs(m->values[k] - mirror));
    }
  QVX_CHECK(worst <= 1e-10 * largest);
}

_TP_EEC_SYSTEM* full_system() {
  QVX_CHECK(tp_eec != nullptr && tp_eec->correction_system != nullptr);
  return tp_eec->correction_system;
}

}  // namespace

void tp_eec_weights(int32_t steps, int32_t sign, double* w) {
  const double n = steps;
  w[0] = -1.0;
  w[1] = sign > 0 ? 1.0 : -1.0;
  w[2] = n;
  w[3] = sign > 0 ? -n : 2.0 - n;
  w[4] = n;
  w[5] = sign > 0 ? 0.0 : 2.0;
}

void tp_eec_open_full_correction(const _SPARSE_MATRIX* s) {
  _TP_EEC* tp = tp_eec;
  QVX_CHECK(tp != nullptr && s != nullptr && s->profile != nullptr);
  free_tp_eec_full_correction();
  tp_eec_weights(tp->period_steps, tp->period_sign, tp->weights);
  const _MATRIX_PROFILE* sp = s->profile;
  const int32_t n = sp->n, nnz = sp->nnz;
  // Circuit and network rows make R, and so M, non-symmetric, until they
  // are scaled.
  const double a = theta_weights.theta, w2 = tp->weights[2], w3 = tp->weights[3];
  const double supply_denominator = w2 * a + w3 * theta_weights.previous_weight;
  const double supply_scale = (w2 * a - w3 * (1.0 - a)) / supply_denominator;
  const bool circuit_symmetrized = circuit_present != 0 && has_supply_unknowns() &&
                                   circuit_rows_link_every_series() &&
                                   supply_denominator != 0.0 && std::isfinite(supply_scale) &&
                                   supply_scale > 0.0;
  const bool symmetrized =
      (network_present != 0 && network_rows_link_every_series()) || circuit_symmetrized;
  const int32_t asymmetric = has_supply_unknowns() && !symmetrized ? 1 : 0;
  const int32_t code = asymmetric ? 5 : 0;
  auto* f = QVX_CALLOC(_TP_EEC_SYSTEM, 1);
  tp->correction_system = f;
  f->n = n;
  // A sliding mesh's interface rows follow the regular ones, in the room
  // the system matrix keeps for them.
  const int32_t extension = analysis_type.motion_sliding != 0 ? sliding_faces.no_added_unknowns : 0;
  const int32_t room = extension > 0 ? s->capacity : nnz;
  f->total = n + extension;
  f->matrix = create_sparse_matrix_for(f->total, room, asymmetric, 0, code);
  // The pattern of the interface rows is that of the step, not one kept
  // in a reordered form.
  f->matrix->ordering = 0;
  _MATRIX_PROFILE* p = f->matrix->profile;
  std::memcpy(p->row_counts, sp->row_counts, sizeof(int32_t) * static_cast<size_t>(n));
  std::memcpy(p->row_start, sp->row_start, sizeof(int32_t) * (static_cast<size_t>(n) + 1));
  std::memcpy(p->columns, sp->columns, sizeof(int32_t) * static_cast<size_t>(nnz));
  f->system = create_system_equation_for(f->matrix, code);
  if (extension > 0) {
    f->matrix->n = p->n = n;
    f->matrix->nnz = p->nnz = nnz;
    create_sparse_sub_matrix(f->matrix, room, 0, 0, extension);
  }
  QVX_CHECK(cg_iteration != nullptr);
  f->settings = *cg_iteration;
  f->settings.solver = code;
  f->settings.nonlinear_tolerance_mode = 0;
  f->settings.recompute_reference_norm = 1;
  f->settings.reference_vector = nullptr;
  f->settings.periodic_start_vector = nullptr;
  const size_t count = static_cast<size_t>(f->total > 0 ? f->total : 1);
  f->r_values = double_calloc(static_cast<size_t>(room > 0 ? room : 1), __FILE__, __LINE__);
  f->rhs_sum = double_calloc(count, __FILE__, __LINE__);
  f->work = double_calloc(count, __FILE__, __LINE__);
  if (symmetrized) {
    f->row_scale = double_calloc(count, __FILE__, __LINE__);
    for (int32_t u = 0; u < f->total; ++u) f->row_scale[u] = 1.0;
    if (circuit_symmetrized) {
      set_circuit_row_values(f->row_scale, supply_scale);
    } else {
      QVX_CHECK(a > 0.0 && w2 + w3 != 0.0);
      set_network_row_values(f->row_scale, (w2 * a - w3 * (1.0 - a)) / ((w2 + w3) * a));
    }
    f->upper_build = double_calloc(static_cast<size_t>(nnz > 0 ? nnz : 1), __FILE__, __LINE__);
  }
  if (system_equation != nullptr &&
      (system_equation->temperature_matrix != nullptr || analysis_type.analysis_non_linear != 0)) {
    const size_t values = static_cast<size_t>(nnz > 0 ? nnz : 1);
    f->base_values = double_calloc(values, __FILE__, __LINE__);
    if (asymmetric) f->base_upper_values = double_calloc(values, __FILE__, __LINE__);
  }
}

void free_tp_eec_full_correction() {
  if (tp_eec == nullptr || tp_eec->correction_system == nullptr) return;
  _TP_EEC_SYSTEM* f = tp_eec->correction_system;
  free_system_equation(&f->system);
  free_sparse_matrix(&f->matrix);
  free_and_null(&f->r_values);
  free_and_null(&f->rhs_sum);
  free_and_null(&f->work);
  free_and_null(&f->base_values);
  free_and_null(&f->base_upper_values);
  free_and_null(&f->row_scale);
  free_and_null(&f->upper_build);
  free_and_null(&tp_eec->correction_system);
}

// R has just been written: M = w3 (R + the circuit rows' R terms).
void tp_eec_set_matrix_values(const double* r_values, double dt) {
  _TP_EEC_SYSTEM* f = full_system();
  _SPARSE_MATRIX* m = f->matrix;
  const size_t nnz = static_cast<size_t>(m->nnz);
  std::memcpy(f->r_values, r_values, sizeof(double) * nnz);
  std::memcpy(m->values, r_values, sizeof(double) * nnz);
  double* upper = f->upper_build != nullptr ? f->upper_build : m->upper_values;
  if (upper != nullptr) {
    std::memcpy(upper, r_values, sizeof(double) * nnz);
    add_circuit_time_periodic_terms(m->values, upper, m->profile, dt);
    if (network_present != 0) add_network_time_periodic_terms(m->values, upper, m->profile, dt);
  }
  const double w3 = tp_eec->weights[3];
  for (size_t k = 0; k < nnz; ++k) m->values[k] *= w3;
  if (upper != nullptr)
    for (size_t k = 0; k < nnz; ++k) upper[k] *= w3;
  f->ready = 0;
}

// T has just been written (symmetric, circuit rows included): M += w2 T.
void tp_eec_add_matrix_values(double* t_values) {
  _TP_EEC_SYSTEM* f = full_system();
  _SPARSE_MATRIX* m = f->matrix;
  const int32_t nnz = m->nnz;
  const double w2 = tp_eec->weights[2];
  for (int32_t k = 0; k < nnz; ++k) m->values[k] += w2 * t_values[k];
  if (m->upper_values != nullptr)
    for (int32_t k = 0; k < nnz; ++k) m->upper_values[k] += w2 * t_values[k];
  if (f->upper_build != nullptr) {
    for (int32_t k = 0; k < nnz; ++k) f->upper_build[k] += w2 * t_values[k];
    symmetrize_network_rows(f);
  }
  if (f->base_values != nullptr)
    std::memcpy(f->base_values, m->values, sizeof(double) * static_cast<size_t>(nnz));
  if (f->base_upper_values != nullptr && m->upper_values != nullptr)
    std::memcpy(f->base_upper_values, m->upper_values, sizeof(double) * static_cast<size_t>(nnz));
  m->scaled = 0;
  m->factor_done = 0;
  f->ready = 1;
}

int32_t tp_eec_full_after_step(int32_t step, double t, double dt, const double* x_start,
                               double* x) {
  _TP_EEC* tp = tp_eec;
  _TP_EEC_SYSTEM* f = full_system();
  QVX_CHECK(f->ready == 1 && tp->correction_term != nullptr && tp->vector_length == f->total);
  const int32_t n = f->total;
  double* c = tp->correction_term;
  if (tp->steps_in_period == 0) {
    take_interface_rows(f);
    solution_side(f, x_start, t - dt, dt, f->work);
    for (int32_t u = 0; u < n; ++u) f->rhs_sum[u] = tp->weights[0] * f->work[u];
    // The network's element currents stay those of the step just solved.
    if (network_present != 0) update_network_currents(t, x);
    // The correction applied last stays readable beside the new one.
    std::memcpy(tp->start_value_term, c, sizeof(double) * static_cast<size_t>(n));
    reset_to_step_matrices(f);
  }
  tp->steps_in_period += 1;
  // At the end of a sign-reversing cycle the step's Jacobian enters with
  // 2 THETA - 1.
  const bool last = tp->steps_in_period == tp->period_steps;
  add_step_jacobian(f, x, last && tp->period_sign < 0 ? 2.0 * theta - 1.0 : 1.0);
  tp_eec_keep_back_solution(x);
  if (tp->steps_in_period < tp->period_steps) return 0;

  tp->steps_in_period = 0;
  take_interface_rows(f);
  solution_side(f, x, t, dt, f->work);
  double norm2 = 0.0;
  for (int32_t u = 0; u < n; ++u) {
    f->rhs_sum[u] += tp->weights[1] * f->work[u];
    norm2 += f->rhs_sum[u] * f->rhs_sum[u];
  }
  std::fputs("*** TP-EEC calculation ***\n", output_file->stream);
  add_temperature_terms(f);
  std::memset(c, 0, sizeof(double) * static_cast<size_t>(n));
  // A cycle that already repeats itself exactly needs no correction. The
  // solve's residual is measured against the R side of the cycle end, the
  // size of the step's own right-hand side: once the cycle is periodic to
  // round-off, the right-hand side is round-off too, and a residual
  // relative to it could not fall below the tolerance.
  if (norm2 > 0.0) {
    if (f->row_scale != nullptr)
      for (int32_t u = 0; u < n; ++u) {
        f->rhs_sum[u] *= f->row_scale[u];
        f->work[u] *= f->row_scale[u];
      }
    _SOLVE_RESULT result{0, 0.0, 0};
    f->settings.reference_vector = f->work;
    f->settings.recompute_reference_norm = 1;
    solve_sparse_system(f->matrix, f->rhs_sum, c, f->system, &f->settings, &result);
    f->settings.reference_vector = nullptr;
    if (!std::isfinite(result.residual))
      fail_runtime_error("The time-periodic correction after step " + std::to_string(step) +
                         " has no finite solution (residual NaN).\n");
    // The correction would be added to the field: a wrong one is not kept.
    if (result.converged == 0) {
      note_unconverged_solve("The time-periodic correction solve after step " +
                                 std::to_string(step),
                             "residual", result.residual, result.iterations,
                             f->settings.iccg_conv,
                             linear_solve_advice(result.residual, f->settings.iccg_conv));
      return 0;
    }
  }
  if (tp->back_steps != 0) return tp_eec_roll_back(step, c, x);
  for (int32_t u = 0; u < n; ++u) x[u] += c[u];
  write_tp_eec_correction(step, c, n);
  return 1;
}
