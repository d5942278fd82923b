// The own field of the COIL sources inside their regions, added to the
// reaction field of the solution.
#include "post/coil_region_field.h"

#include <cmath>
#include <string>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/gauss_rules.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "time_function/time_function.h"

namespace {

// Adds the coils' own field to a flux density and takes their share out of edge values, working
// from the shared field_sources table, which it only reads. The field functions all end in
// add_coil_field_scaled; the element forms first turn the reference point into a global one. A
// null amplitudes pointer selects each source's present amplitude, while an array is indexed by
// position in the source table. For AC, ac_source_phasors fills one such array for the real and
// one for the imaginary part, and the forms ending in _at take them one at a time.
double amplitude_of(int32_t i, const _FIELD_SOURCE* s, const double* amplitudes) {
  return amplitudes != nullptr ? amplitudes[i] : s->amplitude;
}

// B is added to, not set, so the caller must give it a starting value. Two coils of the region
// with amplitudes 2 and -1 and unit b.x of 0.5 and 0.25 add 1.0 - 0.25 = 0.75 to B[0].
void add_coil_field_scaled(int32_t region, const MY_POINT& p, const double* amplitudes, double B[3]) {
  if (region == 0 || field_sources.coil_source_present == 0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    // Read before the kind is tested, so an explicit array needs an entry for every source, not
    // just for the coils.
    const double amplitude = amplitude_of(i, s, amplitudes);
    // The kind must be tested before the cast below, because kind_data is untyped. A zero
    // amplitude saves the field evaluation.
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr || amplitude == 0.0) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
    if (coil_source_region(coil) != region) continue;
    MY_POINT b;
    coil_source_b_at(coil, &p, &b);
    B[0] += amplitude * b.x;
    B[1] += amplitude * b.y;
    B[2] += amplitude * b.z;
  }
}

}  // namespace

void add_coil_field_of_region(int32_t region, const MY_POINT& p, double B[3]) {
  add_coil_field_scaled(region, p, nullptr, B);
}

void add_coil_field_in_element_at(const _V_ELEMENT* element, double a, double b, double c,
                                  const double* amplitudes, double B[3]) {
  const int32_t region = v_element_rgn(element);
  // add_coil_field_scaled makes the same test; made here too, it saves mapping the point.
  if (region == 0 || field_sources.coil_source_present == 0) return;
  MY_POINT p;
  // Workspace on the stack, so that concurrent calls share nothing.
  _ELEMENT_POINT_DATA scratch;
  element_local_to_global_ws(element, a, b, c, &p, &scratch);
  add_coil_field_scaled(region, p, amplitudes, B);
}

void add_coil_field_in_element(const _V_ELEMENT* element, double a, double b, double c,
                               double B[3]) {
  add_coil_field_in_element_at(element, a, b, c, nullptr, B);
}

void remove_coil_part_on_region_boundary(const _V_ELEMENT* element, double* values) {
  const int32_t region = v_element_rgn(element);
  if (region == 0 || field_sources.coil_source_present == 0 || element->edges == nullptr) return;
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const _EDGE* edge = element->edges[k];
    if (edge == nullptr || (edge->flags & EDGE_INT_MASK) == 0) continue;
    const double coil = coil_source_edge_integral_in_region(edge, region);
    // A set direction bit means the element's value runs with the edge, a clear one against it.
    // With coil = 0.2, a value of 0.5 becomes 0.3 when the bit is set, and -0.5 becomes -0.3 when
    // it is clear.
    values[k] -= bit_test(element->edge_directions, k) != 0 ? coil : -coil;
  }
}

void remove_coil_part_on_region_boundary_at(const _V_ELEMENT* element, const double* amplitudes,
                                            double* values) {
  // Unlike the field functions, this one has no fallback to the present amplitudes: the array must
  // not be null.
  const int32_t region = v_element_rgn(element);
  if (region == 0 || field_sources.coil_source_present == 0 || element->edges == nullptr) return;
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const _EDGE* edge = element->edges[k];
    if (edge == nullptr || (edge->flags & EDGE_INT_MASK) == 0) continue;
    // The straight-edge integral of the solve's edge values, with the
    // active line rule.
    double coil = 0.0;
    // The sum runs from the edge's start to its end for every source; the element's direction is
    // applied once, afterwards.
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _FIELD_SOURCE* s = field_source_at(i);
      if (s->kind != SOURCE_COIL || s->kind_data == nullptr || amplitudes[i] == 0.0) continue;
      const auto* source = static_cast<const _COIL_SOURCE*>(s->kind_data);
      if (coil_source_region(source) != region) continue;
      coil += amplitudes[i] * coil_source_edge_line_integral(source, &edge->start->position,
                                                             &edge->end->position, nullptr, 1,
                                                             active_gauss_rules[GAUSS_SLOT_LINE]);
    }
    values[k] -= bit_test(element->edge_directions, k) != 0 ? coil : -coil;
  }
}

void ac_source_phasors(std::vector<double>* re, std::vector<double>* im) {
  const size_t n = static_cast<size_t>(field_sources.count > 0 ? field_sources.count : 0);
  re->assign(n, 0.0);
  im->assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const _FIELD_SOURCE* s = field_source_at(static_cast<int32_t>(i));
    // A circuit's coil current is a solution unknown, not a time function:
    // these averages would miss the coil's own field in its region.
    if (s->circuit_driven && s->kind == SOURCE_COIL)
      fail_logic_error("COIL SERIES_ID " + std::to_string(s->series_id) +
                       " is driven by a CIRCUIT or NETWORK: the cycle averages of an AC run (the "
                       "magnetic energy with AVERAGE, IRON_LOSS) in its region are not available for "
                       "it in this build. Remove AVERAGE and IRON_LOSS, or feed the coil a current "
                       "(TIME_ID without a CIRCUIT).\n");
    // Skipped sources keep the 0 set by assign, so the arrays stay aligned with the source table.
    if (s->circuit_driven || s->time_function == nullptr) continue;
    // Amplitude 2 with phase pi/2 gives re = 0 and im = 2, up to rounding.
    const double A = s->time_function->amplitude, phase = s->time_function->phase;
    (*re)[i] = A * std::cos(phase);
    (*im)[i] = A * std::sin(phase);
  }
}
