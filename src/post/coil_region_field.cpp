// The own field of the COIL sources inside their regions, added to the
// reaction field of the solution.
#include "post/coil_region_field.h"

#include "basic/blocked_array.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"

void add_coil_field_of_region(int32_t region, const MY_POINT& p, double B[3]) {
  if (region == 0 || field_sources.coil_source_present == 0) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr || s->amplitude == 0.0) continue;
    const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
    if (coil_source_region(coil) != region) continue;
    MY_POINT b;
    coil_source_b_at(coil, &p, &b);
    B[0] += s->amplitude * b.x;
    B[1] += s->amplitude * b.y;
    B[2] += s->amplitude * b.z;
  }
}

void add_coil_field_in_element(const _V_ELEMENT* element, double a, double b, double c,
                               double B[3]) {
  const int32_t region = v_element_rgn(element);
  if (region == 0 || field_sources.coil_source_present == 0) return;
  MY_POINT p;
  _ELEMENT_POINT_DATA scratch;
  element_local_to_global_ws(element, a, b, c, &p, &scratch);
  add_coil_field_of_region(region, p, B);
}

void remove_coil_part_on_region_boundary(const _V_ELEMENT* element, double* values) {
  const int32_t region = v_element_rgn(element);
  if (region == 0 || field_sources.coil_source_present == 0 || element->edges == nullptr) return;
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const _EDGE* edge = element->edges[k];
    if (edge == nullptr || (edge->flags & EDGE_INT_MASK) == 0) continue;
    const double coil = coil_source_edge_integral_in_region(edge, region);
    values[k] -= bit_test(element->edge_directions, k) != 0 ? coil : -coil;
  }
}
