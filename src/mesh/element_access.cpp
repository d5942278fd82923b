// Node and edge counts, corner rotations and centres of mesh elements, read
// through the type descriptors of the element library.
#include "mesh/element_access.h"

#include "fem/element_types.h"

int32_t s_element_node_count(const _S_ELEMENT* element) { return element->type->node_count; }

int32_t s_element_edge_count(const _S_ELEMENT* element) { return element->type->edge_count; }

int32_t rotation_node_order(const _S_ELEMENT_TYPE* type, int32_t r, int32_t j) {
  return type->rotation_node_orders[r * type->node_count + j];
}

int32_t rotation_edge_order(const _S_ELEMENT_TYPE* type, int32_t r, int32_t j) {
  return type->rotation_edge_orders[r * type->edge_count + j];
}

void element_reference_center(const _V_ELEMENT* element, MY_POINT* center) {
  // x = sum_i N_i(centre) x_i with the geometry shape functions.
  const _V_ELEMENT_TYPE* type = element->type;
  double N[27];
  type->geometry_shape_functions(type->center[0], type->center[1], type->center[2], N);
  *center = {0, 0, 0};
  for (int32_t i = 0; i < type->node_count; ++i) {
    const MY_POINT& p = element->nodes[i]->position;
    center->x += N[i] * p.x;
    center->y += N[i] * p.y;
    center->z += N[i] * p.z;
  }
}
