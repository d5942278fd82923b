// Current and Joule densities of the conductor sources (ELMCUR, SDEFCOIL,
// PHICOIL, DCCURR) at a point of a volume element, for the post-processing
// passes and the source losses, and their cycle averages in AC runs.
#include <cmath>
#include <cstdint>
#include <vector>

#include "basic/allocation.h"
#include "circuit/circuit_rhs.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// Result codes of the kinds, as the current-density records report them;
// 0 for a kind that carries no conductor current.
int32_t source_code(int32_t kind) {
  switch (kind) {
    case SOURCE_ELMCUR:
      return 2;
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
      return 3;
    case SOURCE_DCCURR:
      return 4;
    default:
      return 0;
  }
}

// Part of a conductor source that covers the element (only the first such
// part counts), or -1.
int32_t covering_part(const _FIELD_SOURCE* s, const _V_ELEMENT* element) {
  const int32_t parts = conductor_part_count(s);
  for (int32_t k = 0; k < parts; ++k)
    if (conductor_part_covers(s, k, element)) return k;
  return -1;
}

// Joule density of one part of a source at a point, the source at scale.
double part_joule_density(_FIELD_SOURCE* s, const void* part, double scale,
                          const _V_ELEMENT* element, double a, double b, double c) {
  double edge_values[MAX_ELEMENT_EDGES] = {};
  conductor_part_joule_switch(s, part, element, edge_values);
  double J[3] = {0.0, 0.0, 0.0};
  double q = 0.0;
  s->ops->point(s, part, scale, element, a, b, c, edge_values, J, &q, 1);
  return q;
}

}  // namespace

namespace {

// The densities at a point; each covering source's loss w x det J x Q goes
// to losses[table index] when losses is given, else it is added to the
// source's joule_loss (and its DCCURR sub-region's).
int32_t point_densities(const _V_ELEMENT* element, double a, double b, double c, double w,
                        double* current_density, double* joule_density, double* losses) {
  current_density[0] = current_density[1] = current_density[2] = 0.0;
  *joule_density = 0.0;
  int32_t code = 0;
  double det = 0.0;
  _ELEMENT_POINT_DATA point;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    const int32_t kind_code = source_code(s->kind);
    if (kind_code == 0 || s->ops == nullptr) continue;
    const int32_t k = covering_part(s, element);
    if (k < 0) continue;
    const void* part = conductor_part(s, k);
    double edge_values[MAX_ELEMENT_EDGES] = {};
    conductor_part_joule_switch(s, part, element, edge_values);
    // The load vector drives a source that no circuit feeds with the part
    // currents as given, so the field it solved belongs to scale 1.
    const double scale = s->circuit_driven != 0 ? s->amplitude : 1.0;
    double J[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    s->ops->point(s, part, scale, element, a, b, c, edge_values, J, &q, 1);
    for (int32_t d = 0; d < 3; ++d) current_density[d] += J[d];
    *joule_density += q;
    if (code == 0) det = element_jacobian_det(element, a, b, c, &point);
    code = kind_code;
    // joule_loss += det J x w x Q, and the DCCURR sub-region's share.
    const double loss = det * w * q;
    if (losses != nullptr) {
      losses[i] = loss;
      continue;
    }
    s->joule_loss += loss;
    if (s->kind == SOURCE_DCCURR) conductor_source(s)->dccurr[k].loss += loss;
  }
  return code;
}

}  // namespace

int32_t source_current_density_at_point(const _V_ELEMENT* element, double a, double b, double c,
                                        double w, double* current_density, double* joule_density) {
  return point_densities(element, a, b, c, w, current_density, joule_density, nullptr);
}

int32_t source_point_losses(const _V_ELEMENT* element, double a, double b, double c, double w,
                            double* current_density, double* joule_density, double* losses) {
  return point_densities(element, a, b, c, w, current_density, joule_density, losses);
}

void source_point_current_density(const _V_ELEMENT* element, double a, double b, double c,
                                  double J[3]) {
  J[0] = J[1] = J[2] = 0.0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (source_code(s->kind) == 0 || s->ops == nullptr) continue;
    const int32_t k = covering_part(s, element);
    if (k < 0) continue;
    const void* part = conductor_part(s, k);
    double edge_values[MAX_ELEMENT_EDGES] = {};
    conductor_part_joule_switch(s, part, element, edge_values);
    const double scale = s->circuit_driven != 0 ? s->amplitude : 1.0;
    double j[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    s->ops->point(s, part, scale, element, a, b, c, edge_values, j, &q, 1);
    for (int32_t d = 0; d < 3; ++d) J[d] += j[d];
  }
}

bool conductor_source_covers(const _V_ELEMENT* element) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (source_code(s->kind) != 0 && s->ops != nullptr && covering_part(s, element) >= 0) return true;
  }
  return false;
}

void prepare_ac_solution_data(double omega, int32_t n, const double* x, _AC_SOLUTION_DATA* ac) {
  ac->omega = omega;
  ac->n = n;
  ac->x = x;
  const size_t sources = static_cast<size_t>(field_sources.count > 0 ? field_sources.count : 1);
  ac->real_amplitudes = double_calloc(sources, __FILE__, __LINE__);
  ac->imaginary_amplitudes = double_calloc(sources, __FILE__, __LINE__);
  std::vector<double> part(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  // x(t) = Re(X e^{j omega t}): the real part is the field at t = 0, the
  // imaginary part the field at t = -T/4, where a supply A cos(omega t + p)
  // gives A sin p.
  for (int32_t state = 0; state < 2; ++state) {
    for (int32_t i = 0; i < n; ++i)
      part[static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + state];
    const double t = state == 0 ? 0.0 : (M_PI / 180.0) * -90.0 / omega;
    set_source_amplitudes(t);
    update_circuit_currents(t, part.data());
    double* amplitudes = state == 0 ? ac->real_amplitudes : ac->imaginary_amplitudes;
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      // A conductor source that no circuit feeds carries its part currents
      // as given: the real phasor of scale 1.
      const bool given = s->circuit_driven == 0 && s->time_function == nullptr;
      amplitudes[i] = given ? (state == 0 ? 1.0 : 0.0) : s->amplitude;
    }
  }
}

void free_ac_solution_data(_AC_SOLUTION_DATA* ac) {
  free_and_null(&ac->real_amplitudes);
  free_and_null(&ac->imaginary_amplitudes);
}

namespace {

// The cycle-mean density at a point; each covering source's loss goes to
// losses[table index] when losses is given, else to its joule_loss.
double cycle_density(const _V_ELEMENT* element, const _AC_SOLUTION_DATA* ac, double a, double b,
                     double c, double w, double* losses) {
  double sum = 0.0, det = 0.0;
  bool have_det = false;
  _ELEMENT_POINT_DATA point;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (source_code(s->kind) == 0 || s->ops == nullptr) continue;
    const int32_t k = covering_part(s, element);
    if (k < 0) continue;
    const void* part = conductor_part(s, k);
    // The mean over a cycle of (Re J)^2 and (Im J)^2 densities: (Q_re + Q_im) / 2.
    const double q_re = part_joule_density(s, part, ac->real_amplitudes[i], element, a, b, c);
    const double q_im = part_joule_density(s, part, ac->imaginary_amplitudes[i], element, a, b, c);
    const double q = 0.5 * (q_re + q_im);
    sum += q;
    if (!have_det) det = element_jacobian_det(element, a, b, c, &point), have_det = true;
    if (losses != nullptr)
      losses[i] = det * w * q;
    else
      s->joule_loss += det * w * q;
  }
  return sum;
}

}  // namespace

double source_current_density(const _V_ELEMENT* element, const _AC_SOLUTION_DATA* ac, double a,
                              double b, double c, double w) {
  return cycle_density(element, ac, a, b, c, w, nullptr);
}

double source_cycle_losses(const _V_ELEMENT* element, const _AC_SOLUTION_DATA* ac, double a,
                           double b, double c, double w, double* losses) {
  return cycle_density(element, ac, a, b, c, w, losses);
}
