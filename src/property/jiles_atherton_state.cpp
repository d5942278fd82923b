// The Jiles-Atherton element states and the kind-6 h_and_tensor callback
// (property/jiles_atherton_state.h).
#include "property/jiles_atherton_state.h"

#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_records.h"
#include "property/jiles_atherton.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/material_law_services.h"
#include "property/element_state_slot.h"

_JA_STORE jiles_atherton_store = {nullptr, 0, nullptr, nullptr, nullptr, 0, 0};

namespace {

bool is_jiles_atherton(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && m->magnetic != nullptr && m->magnetic->kind == MAGNETIC_JILES_ATHERTON;
}

int32_t evaluation_points(const _V_ELEMENT& e) {
  if (mat_points == 0) return 1;
  const _GAUSS_RULE* rule = *e.type->gauss_rule;
  return rule->point_count;
}

int32_t mat_id_of(const _V_ELEMENT* e) { return e->material.property->mat_id; }

}  // namespace

void allocate_jiles_atherton_state(int32_t n, const _V_ELEMENT* table) {
  free_jiles_atherton_state();
  _JA_STORE& s = jiles_atherton_store;
  const size_t elements = static_cast<size_t>(n > 0 ? n : 1);
  s.first = QVX_CALLOC(int64_t, elements);
  s.points = QVX_CALLOC(int32_t, elements);
  int64_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!is_jiles_atherton(table[i])) {
      s.first[i] = -1;
      continue;
    }
    s.first[i] = count;
    s.points[i] = evaluation_points(table[i]);
    count += s.points[i];
  }
  s.states = QVX_CALLOC(_JA_STATE, static_cast<size_t>(count > 0 ? count : 1));
  s.count = count;
  s.table = table;
  s.elements = n;
  s.update_mode = 0;
}

void free_jiles_atherton_state() {
  _JA_STORE& s = jiles_atherton_store;
  free_and_null(&s.states);
  free_and_null(&s.first);
  free_and_null(&s.points);
  s = {nullptr, 0, nullptr, nullptr, nullptr, 0, 0};
}

void set_jiles_atherton_update_mode(int32_t mode) { jiles_atherton_store.update_mode = mode; }

_JA_STATE* jiles_atherton_record(const _V_ELEMENT* element, double u, double v, double w) {
  const _JA_STORE& s = jiles_atherton_store;
  if (s.states == nullptr) return nullptr;
  const int64_t k = element_state_slot(s.table, s.elements, s.first, s.points, element, u, v, w);
  return k < 0 ? nullptr : &s.states[k];
}

namespace {

// A point's state after the walk from its committed record to the local b,
// and the integrals of that walk (without the third axis).
struct _JA_WALK {
  _JA_STEP s;
  double energy, coenergy;
  const double* at;  // the point for a cylindrical frame, else null
  double point[3];
  double b[3];       // B in the material's frame
};

// The walk from the committed state: whole steps of DB_CAL along dB and
// one shorter last step, so that H is a continuous function of B (equal
// steps of |dB| / n would make H jump wherever n changes, and the Newton
// iteration stall at the height of the jumps). The trapezoid of each step
// adds to the integrals of H . dB and B . dH. The record is not changed.
void walk_from_record(const _JA_PARAMETERS* p, const _V_ELEMENT* element, const _JA_STATE* r,
                      const double B[3], double u, double v, double w, _JA_WALK* k) {
  k->at = nullptr;
  if (p->coordinate != nullptr && p->coordinate->type == COORDINATE_CYLINDRICAL) {
    magnetic_law_point(element, u, v, w, k->point);
    k->at = k->point;
  }
  vector_to_local(p->coordinate, B, k->b, k->at);
  const double dbx = k->b[0] - r->b_x, dby = k->b[1] - r->b_y;
  const double dnorm = std::sqrt(dbx * dbx + dby * dby);
  _JA_STEP& s = k->s;
  s = {r->b_x, r->b_y, r->h_x, r->h_y, 0.0, 0.0};
  double dmdb[4];
  k->energy = k->coenergy = 0.0;
  double walked = 0.0;
  while (walked < dnorm) {
    const double length = std::fmin(p->db_cal, dnorm - walked);
    walked = length < p->db_cal ? dnorm : walked + length;
    s.db_x = dbx / dnorm * length;
    s.db_y = dby / dnorm * length;
    const double b0[2] = {s.b_x, s.b_y}, h0[2] = {s.h_x, s.h_y};
    if (jiles_atherton_step(p, &s, dmdb) != JA_STEP_OK)
      fail_jiles_atherton_no_root(mat_id_of(element), &s);
    k->energy += 0.5 * ((h0[0] + s.h_x) * (s.b_x - b0[0]) + (h0[1] + s.h_y) * (s.b_y - b0[1]));
    k->coenergy += 0.5 * ((b0[0] + s.b_x) * (s.h_x - h0[0]) + (b0[1] + s.b_y) * (s.h_y - h0[1]));
  }
  // The last step ends on B itself, free of the round-off of the sums.
  if (dnorm != 0.0) {
    s.b_x = k->b[0];
    s.b_y = k->b[1];
  }
}

_JA_STATE* record_or_fail(const _V_ELEMENT* element, double u, double v, double w) {
  _JA_STATE* r = jiles_atherton_record(element, u, v, w);
  if (r == nullptr)
    fail_logic_error("Element " + std::to_string(element->number) + " of material " +
                     std::to_string(mat_id_of(element)) +
                     " has no Jiles-Atherton state at the point evaluated.\n");
  return r;
}

}  // namespace

void jiles_atherton_h_and_tensor(const double B[3], const _V_ELEMENT* element, double u, double v,
                                 double w, double H[3], double* tensor) {
  const _JA_PARAMETERS* p = static_cast<const _JA_PARAMETERS*>(magnetic_payload(element));
  _JA_STATE* r = record_or_fail(element, u, v, w);
  _JA_WALK k;
  walk_from_record(p, element, r, B, u, v, w, &k);
  const _JA_STEP& s = k.s;
  const double* b = k.b;
  const double* at = k.at;
  const double h_z = b[2] / p->mu_z;
  if (jiles_atherton_store.update_mode != 0) {
    // The third axis is linear: its share of either integral is the
    // difference of b h / 2.
    const double z = 0.5 * (b[2] * h_z - r->b_z * r->h_z);
    r->b_x = s.b_x;
    r->b_y = s.b_y;
    r->h_x = s.h_x;
    r->h_y = s.h_y;
    r->b_z = b[2];
    r->h_z = h_z;
    r->energy_sum += k.energy + z;
    r->coenergy_sum += k.coenergy + z;
  }
  const double h[3] = {s.h_x, s.h_y, h_z};
  vector_to_global(p->coordinate, h, H, at);

  // The tangent of the state reached for the direction just walked (with
  // no change of B, the reversible tangent); the probe leaves s as it is.
  _JA_STEP probe = s;
  double dmdb[4];
  if (jiles_atherton_step(p, &probe, dmdb) != JA_STEP_OK)
    fail_jiles_atherton_no_root(mat_id_of(element), &s);
  double plane[4];
  jiles_atherton_in_plane_reluctivity(dmdb, matrix_asymmetric == 0, plane);
  const double local[9] = {plane[0], plane[1], 0.0, plane[2],     plane[3],
                           0.0,      0.0,      0.0, 1.0 / p->mu_z};
  tensor_to_global(p->coordinate, local, tensor, at);
}

void jiles_atherton_point_energy(const double B[3], const _V_ELEMENT* element, double u, double v,
                                 double w, double H[3], double* energy) {
  const _JA_PARAMETERS* p = static_cast<const _JA_PARAMETERS*>(magnetic_payload(element));
  const _JA_STATE* r = record_or_fail(element, u, v, w);
  _JA_WALK k;
  walk_from_record(p, element, r, B, u, v, w, &k);
  const double h_z = k.b[2] / p->mu_z;
  const double h[3] = {k.s.h_x, k.s.h_y, h_z};
  vector_to_global(p->coordinate, h, H, k.at);
  *energy = r->energy_sum + k.energy + 0.5 * (k.b[2] * h_z - r->b_z * r->h_z);
}

void jiles_atherton_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double u,
                                   double v, double w, double H[3], double* coenergy) {
  double energy = 0.0;
  jiles_atherton_point_energy(B, element, u, v, w, H, &energy);
  // The callers take B . H - w' as the energy density: for a hysteresis
  // law that is the integral of H . dB along the history, loss included.
  *coenergy = B[0] * H[0] + B[1] * H[1] + B[2] * H[2] - energy;
}
