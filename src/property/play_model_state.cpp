// The play-model element states and the kind-7 h_and_tensor callback
// (property/play_model_state.h).
#include "property/play_model_state.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_records.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/play_model.h"
#include "property/play_model_law.h"
#include "property/element_state_slot.h"

_PLAY_MODEL_STORE play_model_store = {nullptr, 0,       nullptr, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, 0, 0};

namespace {

const _PLAY_PARAMETERS* play_parameters(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  if (m == nullptr || m->magnetic == nullptr || m->magnetic->kind != MAGNETIC_PLAY_MODEL)
    return nullptr;
  return static_cast<const _PLAY_PARAMETERS*>(m->magnetic->payload);
}

int32_t evaluation_points(const _V_ELEMENT& e) {
  if (mat_points == 0) return 1;
  return (*e.type->gauss_rule)->point_count;
}

int32_t mat_id_of(const _V_ELEMENT* e) { return e->material.property->mat_id; }

}  // namespace

void allocate_play_model_state(int32_t n, const _V_ELEMENT* table) {
  free_play_model_state();
  _PLAY_MODEL_STORE& s = play_model_store;
  const size_t elements = static_cast<size_t>(n > 0 ? n : 1);
  s.first = QVX_CALLOC(int64_t, elements);
  s.points = QVX_CALLOC(int32_t, elements);
  s.widths = QVX_CALLOC(int32_t, elements);
  int64_t count = 0, values = 0;
  for (int32_t i = 0; i < n; ++i) {
    const _PLAY_PARAMETERS* p = play_parameters(table[i]);
    if (p == nullptr) {
      s.first[i] = -1;
      continue;
    }
    QVX_CHECK(p->model != nullptr);
    s.first[i] = count;
    s.points[i] = evaluation_points(table[i]);
    s.widths[i] = p->model->getNoHysteron() * p->model->getDimension();
    count += s.points[i];
    values += static_cast<int64_t>(s.points[i]) * s.widths[i];
  }
  s.states = QVX_CALLOC(_PLAY_STATE, static_cast<size_t>(count > 0 ? count : 1));
  s.state_first = QVX_CALLOC(int64_t, static_cast<size_t>(count > 0 ? count : 1));
  s.hysteron_states = QVX_CALLOC(double, static_cast<size_t>(values > 0 ? values : 1));
  int64_t at = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (s.first[i] < 0) continue;
    for (int32_t k = 0; k < s.points[i]; ++k) {
      s.state_first[s.first[i] + k] = at;
      at += s.widths[i];
    }
  }
  s.count = count;
  s.state_values = values;
  s.table = table;
  s.elements = n;
  s.update_mode = 0;
}

void free_play_model_state() {
  _PLAY_MODEL_STORE& s = play_model_store;
  free_and_null(&s.states);
  free_and_null(&s.hysteron_states);
  free_and_null(&s.state_first);
  free_and_null(&s.first);
  free_and_null(&s.points);
  free_and_null(&s.widths);
  s = {nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
}

void set_play_model_update_mode(int32_t mode) { play_model_store.update_mode = mode; }

_PLAY_STATE* play_model_record(const _V_ELEMENT* element, double u, double v, double w) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  if (s.states == nullptr) return nullptr;
  const int64_t k = element_state_slot(s.table, s.elements, s.first, s.points, element, u, v, w);
  return k < 0 ? nullptr : &s.states[k];
}

double* play_model_record_states(const _PLAY_STATE* record) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  return s.hysteron_states + s.state_first[record - s.states];
}

bool play_model_coarse_sub_steps() {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
    if (law == nullptr || law->kind != MAGNETIC_PLAY_MODEL) continue;
    const double f = static_cast<const _PLAY_PARAMETERS*>(law->payload)->db_factor;
    if (f > 1.0) return true;
  }
  return false;
}

double play_model_sub_step(const _PLAY_PARAMETERS* p) {
  return p->db_factor > 0.0 && play_model_db_mode == 0 ? p->db_cal * p->db_factor : p->db_cal;
}

namespace {

// H at B walked from the point's committed record, committed in update
// mode; the tangent when tensor is given, the energy density of the
// history (the record's sum and the walk's) when energy is.
void evaluate_point(const double B[3], const _V_ELEMENT* element, double u, double v, double w,
                    double H[3], double* tensor, double* energy_density) {
  const _PLAY_PARAMETERS* p = static_cast<const _PLAY_PARAMETERS*>(magnetic_payload(element));
  _PLAY_STATE* r = play_model_record(element, u, v, w);
  if (r == nullptr)
    fail_logic_error("Element " + std::to_string(element->number) + " of material " +
                     std::to_string(mat_id_of(element)) +
                     " has no play-model state at the point evaluated.\n");
  BaseModel& model = *p->model;
  const int thread = omp_get_thread_num();
  QVX_CHECK(thread < model.getThreadCount());
  const int d = model.getDimension();
  double point[3];
  const double* at = nullptr;
  if (p->coordinate != nullptr && p->coordinate->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, point);
    at = point;
  }
  double b[3];
  vector_to_local(p->coordinate, B, b, at);
  double* states = play_model_record_states(r);
  model.copyStatesIn(thread, states);

  // The local field strength of the point x with the model output h: the
  // model's components, the linear law beyond them.
  auto complete = [&](const double* x, const double* h, double* out) {
    for (int k = 0; k < 3; ++k) out[k] = k < d ? h[k] : x[k] / p->mu_z;
  };
  double delta[3] = {b[0] - r->b[0], b[1] - r->b[1], b[2] - r->b[2]};
  double length2 = 0.0;
  for (int k = 0; k < d; ++k) length2 += delta[k] * delta[k];
  const double D = std::sqrt(length2);
  const double step = play_model_sub_step(p);
  double x[3] = {r->b[0], r->b[1], r->b[2]};
  double h[3] = {0.0, 0.0, 0.0};
  double h_local[3] = {r->h[0], r->h[1], r->h[2]};
  double energy = 0.0, coenergy = 0.0;
  // The walk from the committed state along the straight line to b: each
  // sub-step a play step of every hysteron, and its trapezoid added to the
  // integrals of H . dB and B . dH.
  auto advance = [&](double fraction) {
    const double b0[3] = {x[0], x[1], x[2]}, h0[3] = {h_local[0], h_local[1], h_local[2]};
    for (int k = 0; k < 3; ++k) x[k] += fraction * delta[k];
    model.evaluate(thread, x, h);
    complete(x, h, h_local);
    for (int k = 0; k < 3; ++k) {
      energy += 0.5 * (h0[k] + h_local[k]) * (x[k] - b0[k]);
      coenergy += 0.5 * (b0[k] + x[k]) * (h_local[k] - h0[k]);
    }
  };
  if (D == 0.0) {
    model.evaluateFromStates(thread, x, h);
    // Only the linear components can have changed: their trapezoid is exact.
    for (int k = d; k < 3; ++k) {
      const double h1 = b[k] / p->mu_z;
      energy += 0.5 * (h_local[k] + h1) * (b[k] - x[k]);
      coenergy += 0.5 * (x[k] + b[k]) * (h1 - h_local[k]);
    }
  } else if (p->db_factor < 0.0) {
    const int n = static_cast<int>(-p->db_factor);
    for (int i = 0; i < n; ++i) advance(1.0 / n);
  } else {
    // Whole steps and one shorter last one: with equal steps of D / n the
    // field would jump wherever n changes, and Newton stall on the jumps.
    double walked = 0.0;
    while (walked < D) {
      const double length = std::fmin(step, D - walked);
      walked = length < step ? D : walked + length;
      advance(length / D);
    }
  }
  // The walk ends on b itself, free of the round-off of the sums.
  for (int k = 0; k < 3; ++k) x[k] = b[k];
  complete(b, h, h_local);
  const double before = r->energy_sum;
  if (play_model_store.update_mode != 0) {
    for (int k = 0; k < 3; ++k) {
      r->b[k] = b[k];
      r->h[k] = h_local[k];
    }
    r->energy_sum += energy;
    r->coenergy_sum += coenergy;
    model.copyStatesOut(thread, states);
  }
  vector_to_global(p->coordinate, h_local, H, at);
  if (energy_density != nullptr) *energy_density = before + energy;
  if (tensor == nullptr) return;

  // The tangent of the states reached for one more sub-step along the
  // direction walked: a hysteron that moved with B is differentiated as
  // still moving (with no change of B, only the reversible part remains).
  double probe[3] = {b[0], b[1], b[2]};
  if (D != 0.0) {
    const double ahead = p->db_factor < 0.0 ? D / static_cast<int>(-p->db_factor) : step;
    for (int k = 0; k < d; ++k) probe[k] += ahead * delta[k] / D;
  }
  double T[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  model.differentialTensor(thread, probe, h, T);
  double M[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 3; ++k) M[4 * k] = 1.0 / p->mu_z;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) M[3 * i + j] = T[3 * i + j];
  if (matrix_asymmetric == 0)
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j) M[3 * i + j] = M[3 * j + i] = 0.5 * (M[3 * i + j] + M[3 * j + i]);
  tensor_to_global(p->coordinate, M, tensor, at);
}

}  // namespace

void play_model_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                             double w, double H[3], double* tensor) {
  evaluate_point(B, element, u, v, w, H, tensor, nullptr);
}

void play_model_point_energy(const double B[3], const _V_ELEMENT* element, double u, double v,
                             double w, double H[3], double* energy) {
  QVX_CHECK(play_model_store.update_mode == 0);
  evaluate_point(B, element, u, v, w, H, nullptr, energy);
}

void play_model_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u, double v,
                               double w, double H[3], double* coenergy) {
  double energy = 0.0;
  play_model_point_energy(B, element, u, v, w, H, &energy);
  // The callers take B . H - w' as the energy density: for a hysteresis
  // law that is the integral of H . dB along the history, loss included.
  *coenergy = B[0] * H[0] + B[1] * H[1] + B[2] * H[2] - energy;
}
