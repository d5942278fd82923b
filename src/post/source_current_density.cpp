// The current density and Joule density that the conductor sources (ELMCUR,
// SDEFCOIL, PHICOIL, DCCURR) drive at a point of a volume element, each
// source at its present amplitude, and the Joule losses of the sources
// accumulated from them.
#include <cstdint>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// Result codes of the kinds, as the current-density records report them.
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

// The first part of the source whose conductor is the element's material,
// or -1.
int32_t covering_part(const _FIELD_SOURCE* source, const _V_ELEMENT* element) {
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  if (data == nullptr) return -1;
  for (int32_t k = 0; k < data->part_count; ++k) {
    bool covers = false;
    switch (source->kind) {
      case SOURCE_PHICOIL:
        covers = phi_coil_claims(&data->phi_coil[k], element);
        break;
      case SOURCE_DCCURR:
        covers = element->material.property == data->dccurr[k].material;
        break;
      default:
        covers = element->material.property != nullptr &&
                 element->material.property == data->list.entries[k].key_material;
        break;
    }
    if (covers) return k;
  }
  return -1;
}

}  // namespace

int32_t source_current_density_at_point(const _V_ELEMENT* element, double a, double b, double c,
                                        double w, double* current_density, double* joule_density) {
  current_density[0] = current_density[1] = current_density[2] = 0.0;
  *joule_density = 0.0;
  int32_t code = 0;
  double edge_values[MAX_ELEMENT_EDGES];
  _ELEMENT_POINT_DATA point;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    const int32_t kind_code = source_code(source->kind);
    if (kind_code == 0 || source->ops == nullptr) continue;
    const int32_t k = covering_part(source, element);
    if (k < 0) continue;
    const void* part = conductor_part(source, k);
    // The ELMCUR edge coefficients of the element; the switch of the Joule
    // power is the part's SIGMA (0: the part has no loss).
    const double g = conductor_part_joule_switch(source, part, element, edge_values);
    double J[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    // The parts carry their currents as given, and so drive the field solve
    // unless a circuit sets the source's amplitude.
    const double scale = source->circuit_driven != 0 ? source->amplitude : 1.0;
    source->ops->point(source, part, scale, element, a, b, c, edge_values, J, &q, 1);
    if (g == 0.0) q = 0.0;
    for (int32_t d = 0; d < 3; ++d) current_density[d] += J[d];
    *joule_density += q;
    if (w != 0.0 && q != 0.0) {
      // joule_loss += w x det J x Q
      const double loss = w * element_jacobian_det(element, a, b, c, &point) * q;
      source->joule_loss += loss;
      if (source->kind == SOURCE_DCCURR) conductor_source(source)->dccurr[k].loss += loss;
    }
    code = kind_code;
  }
  return code;
}
