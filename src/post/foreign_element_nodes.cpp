// Element node lists of the bulk-data formats.
#include "post/foreign_element_nodes.h"

#include <algorithm>

#include "fem/element_types.h"

int32_t native_code_nodes(int32_t code) {
  switch (code) {
    case 102: return 2;
    case 203: return 3;
    case 204: return 4;
    case 206: return 6;
    case 208: return 8;
    case 304: return 4;
    case 305: return 5;
    case 306: return 6;
    case 308: return 8;
    case 310: return 10;
    case 313: return 13;
    case 315: return 15;
    case 320: return 20;
    default: return 0;
  }
}

// The output order of a type holds one 1-based position per output node,
// and never more entries than its native code has nodes.
static int32_t ordered(int32_t count, int32_t code, const int32_t* order, const int32_t* nodes,
                       int32_t* out) {
  const int32_t fixed = native_code_nodes(code);
  if (fixed > 0) count = std::min(count, fixed);
  count = std::min(count, FOREIGN_MAX_NODES);
  for (int32_t k = 0; k < count; ++k) out[k] = nodes[order != nullptr ? order[k] - 1 : k];
  return count;
}

int32_t foreign_volume_nodes(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* out, int32_t* code) {
  // A pyramid kept as a collapsed prism in the native files (more file
  // nodes than nodes) is a pyramid to the outside formats: its corners once.
  if (type->file_node_count > type->node_count) {
    for (int32_t i = 0; i < v_element_type_count; ++i) {
      const _V_ELEMENT_TYPE* t = v_element_types[i];
      if (t->node_count != type->node_count || t->file_node_count != t->node_count ||
          t->node_coords != type->node_coords)
        continue;
      *code = t->native_code;
      return ordered(t->node_count, t->native_code, t->nastran_node_order, nodes, out);
    }
  }
  *code = type->native_code;
  return ordered(type->file_node_count, type->native_code, type->nastran_node_order, nodes, out);
}

int32_t foreign_surface_nodes(const _S_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* out, int32_t* code) {
  const int32_t count = ordered(type->node_count, type->native_code, type->nastran_node_order, nodes, out);
  // Some 6-node triangle types carry no native code of their own.
  *code = type->native_code != 0 ? type->native_code
          : count == 3           ? 203
          : count == 4           ? 204
          : count == 6           ? 206
          : count == 8           ? 208
                                 : 0;
  return count;
}
