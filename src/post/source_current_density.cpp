// Current and Joule densities of the conductor sources at a point of a
// volume element, for the post-processing passes and the source losses.
#include <cstring>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

bool carries_conductor_current(int32_t kind) {
  return kind == SOURCE_ELMCUR || kind == SOURCE_SDEFCOIL || kind == SOURCE_PHICOIL ||
         kind == SOURCE_DCCURR;
}

}  // namespace

bool source_current_density_at_point(const _V_ELEMENT* element, double a, double b, double c,
                                     double w, double* current_density, double* joule_density) {
  current_density[0] = current_density[1] = current_density[2] = 0.0;
  *joule_density = 0.0;
  bool covered = false;
  double det = 0.0;
  _ELEMENT_POINT_DATA point;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (!carries_conductor_current(s->kind) || s->ops == nullptr) continue;
    const int32_t parts = conductor_part_count(s);
    for (int32_t k = 0; k < parts; ++k) {
      if (!conductor_part_covers(s, k, element)) continue;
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
      if (!covered) det = element_jacobian_det(element, a, b, c, &point);
      covered = true;
      s->joule_loss += det * w * q;
      // Only the first part of a source that covers the element counts.
      break;
    }
  }
  return covered;
}
