// The node lists that the outside formats write of an element: the
// element's node numbers taken through its type's output order.
#pragma once

#include <cstdint>

#include "fem/element_types.h"

// Nodes written of a volume element. The 27-node hexahedron shares the
// 20-node output order, so only its corner and mid-edge nodes are written
// (a 20-node hexahedron in the file); reading past the order is never done.
inline int32_t volume_output_count(const _V_ELEMENT_TYPE* type) {
  return type->node_count == 27 ? 20 : type->file_node_count;
}

// written[k] = nodes[order[k] - 1] for the volume_output_count(type) nodes.
inline void volume_output_nodes(const _V_ELEMENT_TYPE* type, const int32_t* nodes,
                                int32_t* written) {
  const int32_t n = volume_output_count(type);
  for (int32_t k = 0; k < n; ++k) written[k] = nodes[type->native_node_order[k] - 1];
}

// Nodes written of a surface element: the 9-node quadrilateral shares the
// 8-node order (its native code is that of 8 nodes), so its centre node is
// not written.
inline int32_t surface_output_count(const _S_ELEMENT_TYPE* type) {
  return type->node_count == 9 ? 8 : type->node_count;
}

inline void surface_output_nodes(const _S_ELEMENT_TYPE* type, const int32_t* nodes,
                                 int32_t* written) {
  const int32_t n = surface_output_count(type);
  for (int32_t k = 0; k < n; ++k) written[k] = nodes[type->native_node_order[k] - 1];
}
