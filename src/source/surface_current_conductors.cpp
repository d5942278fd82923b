// The conductors into which a SUFCUR surface current flows: the current
// enters the conducting nodes of its surface and spreads through every
// conductor joined to them, so that is where its field lives.
#include <algorithm>
#include <vector>

#include "fem/element_types.h"
#include "mesh/material_services.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "source/source_services.h"
#include "source/surface_sources.h"

namespace {

// A conductor of the solve (the SIGMA a DCCURR part lends is none).
bool solved_conductor(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && m->conductivity != nullptr && !conductivity_lent_by_dccurr(m);
}

}  // namespace

std::vector<int32_t> surface_current_conductor_materials(int32_t surface_id) {
  const size_t node_count = static_cast<size_t>(std::max(no_nodes, 0));
  std::vector<char> reached_node(node_count, 0);
  for (int32_t s = 0; s < no_input_s_elements; ++s) {
    const _S_ELEMENT& face = input_s_elements[s];
    if (face.kind == S_KIND_GAP || s_element_surface_id(face) != surface_id) continue;
    for (int32_t j = 0; j < face.type->node_count; ++j)
      reached_node[static_cast<size_t>(face.nodes[j] - nodes)] = 1;
  }
  // Conducting elements by node (compressed rows), then a breadth-first
  // walk from the surface's nodes through the nodes they share.
  std::vector<int32_t> start(node_count + 1, 0), element_of;
  for (int32_t i = 0; i < no_v_elements; ++i)
    if (solved_conductor(v_elements[i]))
      for (int32_t k = 0; k < v_elements[i].type->node_count; ++k)
        ++start[static_cast<size_t>(v_elements[i].nodes[k] - nodes) + 1];
  for (size_t p = 0; p < node_count; ++p) start[p + 1] += start[p];
  element_of.resize(static_cast<size_t>(start[node_count]));
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < no_v_elements; ++i)
    if (solved_conductor(v_elements[i]))
      for (int32_t k = 0; k < v_elements[i].type->node_count; ++k)
        element_of[static_cast<size_t>(fill[static_cast<size_t>(v_elements[i].nodes[k] - nodes)]++)] = i;
  std::vector<int32_t> queue;
  for (size_t p = 0; p < node_count; ++p)
    if (reached_node[p] != 0) queue.push_back(static_cast<int32_t>(p));
  std::vector<char> reached_element(static_cast<size_t>(std::max(no_v_elements, 0)), 0);
  std::vector<int32_t> materials;
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t p = static_cast<size_t>(queue[head]);
    for (int32_t j = start[p]; j < start[p + 1]; ++j) {
      const int32_t i = element_of[static_cast<size_t>(j)];
      if (reached_element[static_cast<size_t>(i)] != 0) continue;
      reached_element[static_cast<size_t>(i)] = 1;
      const int32_t id = v_elements[i].material.property->mat_id;
      if (std::find(materials.begin(), materials.end(), id) == materials.end()) materials.push_back(id);
      for (int32_t k = 0; k < v_elements[i].type->node_count; ++k) {
        const size_t q = static_cast<size_t>(v_elements[i].nodes[k] - nodes);
        if (reached_node[q] == 0) {
          reached_node[q] = 1;
          queue.push_back(static_cast<int32_t>(q));
        }
      }
    }
  }
  std::sort(materials.begin(), materials.end());
  return materials;
}
