// Current and Joule densities of the conductor sources (ELMCUR, SDEFCOIL,
// PHICOIL, DCCURR) at a point of a volume element, for the post-processing
// passes and the source losses.
#include <cstdint>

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

}  // namespace

int32_t source_current_density_at_point(const _V_ELEMENT* element, double a, double b, double c,
                                        double w, double* current_density, double* joule_density) {
  current_density[0] = current_density[1] = current_density[2] = 0.0;
  *joule_density = 0.0;
  int32_t code = 0;
  double det = 0.0;
  _ELEMENT_POINT_DATA point;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    const int32_t kind_code = source_code(s->kind);
    if (kind_code == 0 || s->ops == nullptr) continue;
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
      if (code == 0) det = element_jacobian_det(element, a, b, c, &point);
      code = kind_code;
      // joule_loss += det J x w x Q, and the DCCURR sub-region's share.
      const double loss = det * w * q;
      s->joule_loss += loss;
      if (s->kind == SOURCE_DCCURR) conductor_source(s)->dccurr[k].loss += loss;
      // Only the first part of a source that covers the element counts.
      break;
    }
  }
  return code;
}
