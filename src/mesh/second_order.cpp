// Second-order conversion of the elements that carry nodal potentials.
#include "mesh/second_order.h"

#include <cstring>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"

namespace {

// Turns the elements that carry nodal potentials into second-order ones by adding a node at the
// middle of each of their edges. convert_to_second_order first gives every edge concerned an index
// in a map, then grows the node table, has rebase_node_pointers redirect the pointers into it, and
// only then swaps node lists and types. Elements that share an edge share its mid node through the
// map. The edges must already be built and numbered from 1. When nodes are added, the models after
// this one are renumbered at the end.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

_NODE* rebased(_NODE* p, const _NODE* old_nodes, _NODE* new_nodes) {
  return p == nullptr ? nullptr : new_nodes + (p - old_nodes);
}

}  // namespace

// Keeps each pointer's index, so new_nodes must hold the same nodes at the same positions. Run it
// before an element's type changes, because node_count bounds the loops over the lists. No two
// elements may share a node list, since a second visit would shift pointers already moved.
void rebase_node_pointers(_MESHED_MODEL* model, const _NODE* old_nodes, _NODE* new_nodes) {
  model->nodes = new_nodes;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT& e = model->v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k)
      e.nodes[k] = rebased(e.nodes[k], old_nodes, new_nodes);
  }
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    _S_ELEMENT& s = model->input_s_elements[i];
    for (int32_t k = 0; k < s.type->node_count; ++k)
      s.nodes[k] = rebased(s.nodes[k], old_nodes, new_nodes);
  }
  for (_EDGE* edge = model->edges; edge != nullptr; edge = edge->next) {
    edge->start = rebased(edge->start, old_nodes, new_nodes);
    edge->end = rebased(edge->end, old_nodes, new_nodes);
  }
  // The line elements a sliding face keeps until its edges are chained.
  for (int32_t f = 0; f < sliding_faces.no_faces; ++f) {
    _SLIDING_FACE& face = sliding_faces.faces[f];
    if (face.mesh_no != static_cast<int32_t>(model->mesh_index)) continue;
    for (int32_t k = 0; face.sliding_edges != nullptr && k < face.no_sliding_edges; ++k) {
      face.sliding_edges[k].start = rebased(face.sliding_edges[k].start, old_nodes, new_nodes);
      face.sliding_edges[k].end = rebased(face.sliding_edges[k].end, old_nodes, new_nodes);
    }
    for (int32_t k = 0; face.moving_direction_edges != nullptr && k < face.no_moving_direction_edges;
         ++k) {
      _EDGE& e = face.moving_direction_edges[k];
      e.start = rebased(e.start, old_nodes, new_nodes);
      e.end = rebased(e.end, old_nodes, new_nodes);
    }
  }
}

void convert_to_second_order(_MESHED_MODEL* model) {
  const bool electric = analysis_type.analysis_electric != 0;
  if (!electric && potential_without_phi) return;
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  auto volume_selected = [&](const _V_ELEMENT& e) {
    if (e.type->quadratic_type == nullptr || e.edges == nullptr) return false;
    return electric || materials.conducting(e.material) != 0;
  };
  // Decides only which surfaces call for new nodes; the last element loop also converts others
  // whose edges are all mapped.
  auto surface_marks = [&](const _S_ELEMENT& s) {
    if (s.type->quadratic_type == nullptr || s.edges == nullptr) return false;
    return electric || s.kind == S_KIND_THIN_CONDUCTOR;
  };
  std::vector<int32_t> map(static_cast<size_t>(model->no_edges), -1);
  int32_t added = 0;
  // The first visit to an edge hands out the next index and later visits keep it: edges 7, 3, 7
  // give 0, 1, 0 and added = 2.
  auto mark = [&](_EDGE* edge) {
    int32_t& entry = map[static_cast<size_t>(edge->number - 1)];
    if (entry < 0) entry = added++;
  };
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    if (!volume_selected(e)) continue;
    for (int32_t k = 0; k < e.type->edge_count; ++k) mark(e.edges[k]);
  }
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    const _S_ELEMENT& s = model->input_s_elements[i];
    if (!surface_marks(s)) continue;
    for (int32_t k = 0; k < s.type->edge_count; ++k) mark(s.edges[k]);
  }
  if (added == 0) return;

  const int32_t d = model->max_node_number;
  const int32_t count = model->no_nodes;
  // New numbers start just above the first multiple of 1000 that is not below d: d = 2345 and d =
  // 3000 both give base 2000 and first number 3001. An empty model needs the floor: d = 0 gives
  // base -1000 and first number 1, where truncating division would give 1001.
  const int64_t base = 1000 * floor_div(static_cast<int64_t>(d) - 1, 1000);
  // base is 64-bit so that the sum can pass INT32_MAX and be caught here, before the numbers are
  // cast.
  if (base + 1000 + added > INT32_MAX)
    fail_runtime_error("Node numbers of the second-order mesh overflow.\n");
  _NODE* old_nodes = model->nodes;
  _NODE* grown = QVX_CALLOC(_NODE, static_cast<size_t>(count + added));
  if (count > 0) std::memcpy(grown, old_nodes, sizeof(_NODE) * static_cast<size_t>(count));
  // Must precede the free below, and also mid_node, which reads the edge ends from the new table.
  rebase_node_pointers(model, old_nodes, grown);
  std::free(old_nodes);

  auto mid_node = [&](_EDGE* edge) {
    const int32_t index = map[static_cast<size_t>(edge->number - 1)];
    _NODE* node = &grown[count + index];
    // Number 0 marks a slot not yet filled, so the added part of the table must start zeroed.
    // Later elements on the same edge get the finished node back.
    if (node->number == 0) {
      node->number = static_cast<int32_t>(index + base + 1001);
      node->position = {0.5 * (edge->start->position.x + edge->end->position.x),
                        0.5 * (edge->start->position.y + edge->end->position.y),
                        0.5 * (edge->start->position.z + edge->end->position.z)};
    }
    return node;
  };
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT& e = model->v_elements[i];
    if (!volume_selected(e)) continue;
    const _V_ELEMENT_TYPE* old_type = e.type;
    _V_ELEMENT_TYPE* new_type = old_type->quadratic_type;
    _NODE** list =
        static_cast<_NODE**>(blocked_array_alloc(mesh_pools.node_lists, new_type->node_count));
    std::memcpy(list, e.nodes, sizeof(_NODE*) * static_cast<size_t>(old_type->node_count));
    // mid_edge_nodes counts positions from 1, hence the - 1; the nodes copied above keep their
    // places.
    for (int32_t k = 0; k < old_type->edge_count; ++k)
      list[old_type->mid_edge_nodes[k] - 1] = mid_node(e.edges[k]);
    e.nodes = list;
    e.type = new_type;
  }
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    _S_ELEMENT& s = model->input_s_elements[i];
    const _S_ELEMENT_TYPE* old_type = s.type;
    if (old_type->quadratic_type == nullptr || s.edges == nullptr) continue;
    // Every edge must have its mid node: an element of another kind is
    // converted only when all its edges belong to converted elements.
    bool all_mapped = true;
    for (int32_t k = 0; k < old_type->edge_count && all_mapped; ++k)
      all_mapped = map[static_cast<size_t>(s.edges[k]->number - 1)] >= 0;
    if (!all_mapped) continue;
    _S_ELEMENT_TYPE* new_type = old_type->quadratic_type;
    _NODE** list =
        static_cast<_NODE**>(blocked_array_alloc(mesh_pools.node_lists, new_type->node_count));
    std::memcpy(list, s.nodes, sizeof(_NODE*) * static_cast<size_t>(old_type->node_count));
    for (int32_t k = 0; k < old_type->edge_count; ++k)
      list[old_type->mid_edge_nodes[k] - 1] = mid_node(s.edges[k]);
    s.nodes = list;
    s.type = new_type;
  }
  // This is the last number handed out: index added - 1 gives base + 1000 + added.
  model->max_node_number = static_cast<int32_t>(base + 1000 + added);
  model->no_nodes = count + added;
  // Every later model must stay above the one before it, also when a later
  // model itself gets no mid-edge nodes.
  for (_MESHED_MODEL* previous = model; previous->next != nullptr; previous = previous->next)
    renumber_rotor_mesh(previous, previous->next);
}
