// The compact mode of the solve and the reload of the full model.
#include "potential/compact_storage.h"

#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "mesh/material_services.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"
#include "potential/link_owner_services.h"
#include "potential/potentials_file.h"

// Shrinks the loaded model to the records the solve steps need, and later restores it from file.
// Records are first marked in _KEEP, then numbered consecutively, and the resulting maps steer the
// reading of the mesh and potentials files into smaller tables. The link lists that survive are
// counted in list_count while the full model is still in memory, because the mapped read needs
// their totals. Only after that may the full tables be freed.
_COMPACT_MATERIAL_QUERIES compact_material_queries = material_subsystem_compact_queries();

namespace {

bool compact_active = false;

// Kept lists and entries while the compact storage is counted.
struct _LIST_COUNT {
  int32_t lists = 0;
  int64_t entries = 0;
} list_count;

struct _KEEP {
  // An entry is -1 for a dropped record and 0 for a marked one, until number_kept turns the marks
  // into positions. All marking must be finished by then, since 0 is also the first position.
  std::vector<int32_t> v, s, input, node, edge;
  int32_t node_refs = 0;
  int32_t edge_refs = 0;

  void nodes_and_edges(int32_t node_count, _NODE* const* element_nodes, int32_t edge_count,
                       _EDGE* const* element_edges) {
    for (int32_t k = 0; k < node_count; ++k) node[element_nodes[k] - nodes] = 0;
    // References are counted per element, repeats included: two 4-node elements sharing a face add
    // 8 references but mark only 5 nodes. The edge ends marked below add none.
    node_refs += node_count;
    if (element_edges == nullptr) return;
    // An edge inside a gap surface keeps the nodes of the gap face as its
    // ends, which the elements of both sides have replaced by copies.
    for (int32_t k = 0; k < edge_count; ++k) {
      edge[element_edges[k] - edges] = 0;
      node[element_edges[k]->start - nodes] = 0;
      node[element_edges[k]->end - nodes] = 0;
    }
    edge_refs += edge_count;
  }
  void volume(int32_t i) {
    // An element can be reached both by its material and through a force region; the early return
    // keeps its references from being counted twice.
    if (v[i] == 0) return;
    v[i] = 0;
    const _V_ELEMENT& e = v_elements[i];
    nodes_and_edges(e.type->node_count, e.nodes, e.type->edge_count, e.edges);
  }
  void surface(std::vector<int32_t>* map, const _S_ELEMENT* table, int32_t i) {
    if ((*map)[i] == 0) return;
    (*map)[i] = 0;
    const _S_ELEMENT& e = table[i];
    nodes_and_edges(e.type->node_count, e.nodes, e.type->edge_count, e.edges);
  }
};

bool keep_volume_element(const _V_ELEMENT& e) {
  const _ANALYSIS_TYPE& a = analysis_type;
  // In electric or thermal runs the answer is the same for every element: all are kept if the run
  // is electric and temperature dependent, otherwise none is kept by this test.
  if (a.analysis_electric != 0 || a.analysis_thermal != 0)
    return a.analysis_electric != 0 && a.analysis_temp_depend != 0;
  if (compact_material_queries.conducts(e.material)) return true;
  if ((e.flags & V_ELEMENT_DESIGN_MASK) != 0) return true;
  if (compact_material_queries.bound_source_kind(e.material) != 0) return true;
  // The iterations of a nonlinear run assemble the iron elements again at
  // every step, conducting or not.
  if (a.analysis_non_linear != 0 && compact_material_queries.non_linear(e.material)) return true;
  if (a.motion_coil != 0 && (e.flags & V_ELEMENT_INT_MASK) != 0) return true;
  // A moving coil drives a scalar region through its outer faces too.
  if (a.motion_coil != 0 && potential_option_b != 0 && v_element_rgn(&e) != 0) return true;
  if (a.motion_sliding != 0 && (e.flags & V_ELEMENT_SLIDE) != 0) return true;
  return a.motion_deform != 0 && compact_material_queries.deform_kind(e.material) == 2;
}

// Consecutive positions for the marked records (0), in table order.
int32_t number_kept(std::vector<int32_t>* map) {
  // Table order is preserved: marks {-1, 0, -1, 0, 0} become {-1, 0, -1, 1, 2} and the result is
  // 3.
  int32_t kept = 0;
  for (int32_t& position : *map)
    if (position == 0) position = kept++;
  return kept;
}

}  // namespace

bool compact_mode_active() { return compact_active; }

void reset_compact_mode() { compact_active = false; }

void number_compact_entity(const _UNKNOWN_LIST* list) {
  // Null and empty lists take no storage in the count, so they add neither a list nor entries.
  if (list == nullptr || list->count == 0) return;
  ++list_count.lists;
  list_count.entries += list->count;
}

void read_compressed_potentials() {
  _MESHED_MODEL* model = meshed_models;
  QVX_CHECK(model != nullptr && model->next == nullptr);
  _KEEP keep;
  keep.v.assign(no_v_elements, -1);
  keep.s.assign(no_s_elements, -1);
  keep.input.assign(no_input_s_elements, -1);
  keep.node.assign(no_nodes, -1);
  keep.edge.assign(no_edges, -1);

  for (int32_t i = 0; i < no_v_elements; ++i)
    if (keep_volume_element(v_elements[i])) keep.volume(i);
  _V_ELEMENT** region_elements = nullptr;
  const int32_t region_count = force_region_elements(&region_elements);
  for (int32_t k = 0; k < region_count; ++k)
    keep.volume(static_cast<int32_t>(region_elements[k] - v_elements));
  if (analysis_type.motion_coil != 0)
    for (int32_t i = 0; i < no_s_elements; ++i) keep.surface(&keep.s, s_elements, i);
  if (analysis_type.analysis_ac != 0)
    for (int32_t i = 0; i < no_input_s_elements; ++i)
      if (input_s_elements[i].kind == S_KIND_IMPEDANCE)
        keep.surface(&keep.input, input_s_elements, i);

  _MESH_FILE_MAPS maps = {};
  // The full counts are saved before the tables are replaced. The mapped read of the potentials
  // uses them as the lengths of the edge and node maps.
  const int32_t full[5] = {no_v_elements, no_s_elements, no_input_s_elements, no_nodes, no_edges};
  for (int32_t k = 0; k < 5; ++k) maps.full[k] = full[k];
  maps.kept[0] = number_kept(&keep.v);
  maps.kept[1] = number_kept(&keep.s);
  maps.kept[2] = number_kept(&keep.input);
  maps.kept[3] = number_kept(&keep.node);
  maps.kept[4] = number_kept(&keep.edge);
  // maps borrows the vectors' memory, so keep must stay alive and unresized until both files have
  // been read.
  maps.v_elements = keep.v.data();
  maps.s_elements = keep.s.data();
  maps.input_s_elements = keep.input.data();
  maps.nodes = keep.node.data();
  maps.edges = keep.edge.data();
  maps.node_refs = keep.node_refs;
  maps.edge_refs = keep.edge_refs;

  // Counting starts from zero and has to happen before the model is freed, because it follows the
  // unknown lists of the full nodes and edges.
  list_count = _LIST_COUNT();
  for (int32_t i = 0; i < no_nodes; ++i)
    if (keep.node[i] >= 0) number_compact_entity(nodes[i].unknowns);
  for (int32_t i = 0; i < no_edges; ++i)
    if (keep.edge[i] >= 0) number_compact_entity(edges[i].unknowns);
  int32_t owner_lists = 0;
  int64_t owner_entries = 0;
  count_owner_link_lists(&owner_lists, &owner_entries);
  list_count.lists += owner_lists;
  list_count.entries += owner_entries;

  // The force regions point into the element table about to be freed. Their pointers become
  // positions here and are turned back only after the new table and potentials are in place.
  rebase_force_element_pointers();
  free_mesh_file_model(model);
  free_compact_link_storage();
  read_compact_mesh_file(maps, model);
  open_file(potentials_file, "r");
  read_potentials_file_mapped(potentials_file, keep.edge.data(), maps.full[4], keep.node.data(),
                              maps.full[3], list_count.lists, list_count.entries);
  close_file(potentials_file);
  restore_force_element_pointers();
  if (analysis_type.motion_deform != 0)
    fail_logic_error(
        "Rebasing the deformation sets onto the compact nodes is not available in "
        "this build.\n");
  compact_active = true;
}

void reload_mesh_and_potentials() {
  if (!compact_active) return;
  // The flag stays set, so each further call frees the current tables and reads both files again.
  free_mesh_file_model(meshed_models);
  free_compact_link_storage();
  input_mesh_file(meshed_models);
  open_file(potentials_file, "r");
  read_potentials_file(potentials_file);
  close_file(potentials_file);
}
