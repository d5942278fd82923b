/*
 * Maps an element and a local point to an index in a per-point store by comparing the point with
 * the element's Gauss points.
 */
#include "property/element_state_slot.h"

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/gauss_points.h"
#include "mesh/mesh_records.h"

int64_t element_state_slot(const _V_ELEMENT* table, int32_t elements, const int64_t* first,
                           const int32_t* points, const _V_ELEMENT* element, double u, double v,
                           double w) {
  if (element < table || element >= table + elements) return -1;
  const int64_t i = element - table;
  if (first[i] < 0) return -1;
  if (mat_points == 0) return first[i];
  const _GAUSS_RULE* rule = *element->type->gauss_rule;
  if (rule->point_count != points[i]) return -1;
  // The comparison is exact, so callers must pass the rule's own coordinates: a value that differs
  // in its last bit gives -1.
  for (int32_t p = 0; p < rule->point_count; ++p)
    if (rule->coordinates[0][p] == u && rule->coordinates[1][p] == v &&
        rule->coordinates[2][p] == w)
      return first[i] + p;
  return -1;
}
