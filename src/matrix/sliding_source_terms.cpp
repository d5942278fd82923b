// The magnets' terms on the interface rows of a sliding mesh.
#include "matrix/sliding_source_terms.h"

#include <cmath>

#include "basic/blocked_array.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "matrix/element_walk.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

bool drives_at_face(const _FIELD_SOURCE* s) {
  return s->kind == SOURCE_MAGNET && !s->circuit_driven && s->ops != nullptr &&
         s->ops->element != nullptr;
}

// The part of s that claims element e, or null.
const void* part_of(const _FIELD_SOURCE* s, const _V_ELEMENT* e) {
  if (e->material.property == nullptr) return nullptr;
  const int32_t parts = conductor_part_count(s);
  for (int32_t k = 0; k < parts; ++k)
    if (e->material.property->mat_id == conductor_part_material_id(s, k))
      return conductor_part(s, k);
  return nullptr;
}

// add(u, value) for every interface link u > n of the sliding elements'
// edges, value = the element term of the edge times its orientation and
// the link's coefficient (region_factor applied, as in the load vectors).
template <typename Add>
void walk_magnet_terms(const _FIELD_SOURCE* s, int32_t n, Add add) {
  double values[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    if ((e->flags & V_ELEMENT_SLIDE) == 0 || e->edges == nullptr) continue;
    const void* part = part_of(s, e);
    if (part == nullptr) continue;
    double joule = 0.0;
    s->ops->element(const_cast<_FIELD_SOURCE*>(s), part, e, values, &joule);
    for_each_interface_link(*e, values, n,
                            [&](int32_t at, double v) { add(at, v * region_factor); });
  }
}

}  // namespace

bool magnet_at_sliding_face() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (!drives_at_face(s)) continue;
    for (int32_t k = 0; k < no_v_elements; ++k)
      if ((v_elements[k].flags & V_ELEMENT_SLIDE) != 0 && part_of(s, &v_elements[k]) != nullptr)
        return true;
  }
  return false;
}

bool conductor_source_at(const _V_ELEMENT* e) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind == SOURCE_ELMCUR || s->kind == SOURCE_SDEFCOIL) {
      if (part_of(s, e) != nullptr) return true;
    } else if (s->kind == SOURCE_PHICOIL || s->kind == SOURCE_DCCURR) {
      // Their parts are found by other keys: every conductor may be one.
      if (e->material.property != nullptr && e->material.property->conductivity != nullptr)
        return true;
    }
  }
  return false;
}

void add_sliding_magnet_terms(double* b, int32_t n, double t, double weight) {
  if (weight == 0.0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (!drives_at_face(s) || s->time_function == nullptr) continue;
    const double a = weight * time_function_value(t, s->time_function, 0);
    if (a == 0.0) continue;
    walk_magnet_terms(s, n, [&](int32_t at, double v) { b[at] += a * v; });
  }
}

void add_sliding_magnet_terms_complex(double* b, int32_t n) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (!drives_at_face(s) || s->time_function == nullptr) continue;
    const double A = s->time_function->amplitude, p = s->time_function->phase;
    const double re = A * std::cos(p), im = A * std::sin(p);
    walk_magnet_terms(s, n, [&](int32_t at, double v) {
      b[2 * at] += re * v;
      b[2 * at + 1] += im * v;
    });
  }
}
