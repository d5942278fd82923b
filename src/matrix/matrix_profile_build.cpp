// The pattern of the magnetic system over the current mesh view: one clique
// per volume element and per coupled surface element.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "circuit/circuit_coupling.h"
#include "circuit/circuit_data.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"
#include "matrix/matrix_services.h"
#include "source/network/network_equations.h"
#include "mesh/meshed_model.h"
#include "mesh/mesh_settings.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "source/waveguide_port.h"
#include "matrix/source_h_matrix.h"
#include "source/coil/coil_source_vector.h"

namespace {

// Cliques in order: volume elements, generated surface elements (POTENTIAL
// 1 or 3), impedance and thin-conductor surfaces, far-boundary surfaces.
struct CliqueTable {
  int64_t volume, generated, impedance, far;
  int64_t circuit;  // 1: the dense block of the power-supply unknowns
  int64_t network;  // one clique per network element and mutual inductance
  // Conductor sources with a current-unknown coupling list (circuit series).
  _FIELD_SOURCE** coupled;
  int32_t coupled_count;
  // COIL sources with a coupling list: their load vectors reach the edges
  // of the source-adjacent elements (the region faces and the source-edge
  // stiffness terms).
  std::vector<const _FIELD_SOURCE*> coupled_coils;
  // Surface-current series with a coupling list: their load vectors live on
  // the parts' surface-current unknowns, one clique each after the network.
  std::vector<const _FIELD_SOURCE*> coupled_surfaces;
  _S_ELEMENT** generated_elements;
  _S_ELEMENT** impedance_elements;
  _S_ELEMENT** far_elements;
  // The faces of the voltage-driven waveguide ports with the coupling list
  // of their series, one clique each.
  int64_t port;
  std::vector<std::pair<const _S_ELEMENT*, const _UNKNOWN_LIST*>> port_faces;
  bool reduced;  // the counting walk of the folded system
  const int32_t* sole = nullptr;  // sole_edge_unknowns, or null
};

void add_node_codes(_NODE* const* element_nodes, int32_t count, int32_t code, _INT_LIST* list) {
  for (int32_t k = 0; k < count; ++k) int_list_add_unknowns(element_nodes[k]->unknowns, code, list);
}

void add_edge_codes(_EDGE* const* element_edges, int32_t count, int32_t code, _INT_LIST* list) {
  if (element_edges == nullptr) return;
  for (int32_t k = 0; k < count; ++k) int_list_add_unknowns(element_edges[k]->unknowns, code, list);
}

// The A_EDGE unknowns of the element's edges: the sole unknown where the
// edge has one, else those of its list.
void add_edge_unknowns(const _V_ELEMENT* e, const CliqueTable& table, _INT_LIST* list) {
  const int32_t edge_count = e->type->edge_count;
  if (e->edges == nullptr) return;
  if (table.sole == nullptr) {
    // The lists' links asked for together: their misses overlap instead of
    // coming one after another in the walk below.
    for (int32_t k = 0; k < edge_count; ++k)
      if (const _UNKNOWN_LIST* l = e->edges[k]->unknowns) __builtin_prefetch(l->links);
    return add_edge_codes(e->edges, edge_count, A_EDGE, list);
  }
  for (int32_t k = 0; k < edge_count; ++k) {
    const int32_t at = edge_table_index(e->edges[k]);
    const int32_t sole = at >= 0 ? table.sole[at] : 0;
    if (sole > 0)
      int_list_append(list, sole);
    else
      int_list_add_unknowns(e->edges[k]->unknowns, A_EDGE, list);
  }
}

void collect_volume(const _V_ELEMENT* e, const CliqueTable& table, _INT_LIST* list) {
  const int32_t node_count = e->type->node_count;
  const int32_t edge_count = e->type->edge_count;
  add_edge_unknowns(e, table, list);
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  if (materials.has_conductivity(e->material) || materials.has_permittivity(e->material)) {
    if (!table.reduced) {
      add_node_codes(e->nodes, node_count, PHI_NODE, list);
      add_node_codes(e->nodes, node_count, GAUGE_NODE, list);
      add_node_codes(e->nodes, node_count, CHARGE_NODE, list);
    }
    add_node_codes(e->nodes, node_count, PHI_NODE_GIVEN, list);
  }
  if (analysis_type.analysis_steady_current && materials.has_conductivity(e->material)) {
    const double rate = element_layer_shift_rate(e);
    if (rate != 0.0) {
      const int32_t code = rate > 0.0 ? UPWIND : DOWNWIND;
      add_edge_codes(e->edges, edge_count, code, list);
      if (!table.reduced) add_node_codes(e->nodes, node_count, code, list);
    }
  }
  if (!table.reduced && potential_option_b && v_element_rgn(e) != 0)
    add_node_codes(e->nodes, node_count, OMEGA_NODE, list);
  // The current unknowns of the series whose conductor holds the element
  // couple to its edges through the series' load vector.
  for (int32_t i = 0; i < table.coupled_count; ++i) {
    const _FIELD_SOURCE* s = table.coupled[i];
    const int32_t parts = conductor_part_count(s);
    for (int32_t k = 0; k < parts; ++k) {
      if (!conductor_part_covers(s, k, e)) continue;
      int_list_add_unknowns(s->state->coupling, CIRCUIT_CURRENT, list);
      break;
    }
  }
  // Under POTENTIAL 1 or 3 a coil's vector also reaches the scalar nodes of
  // its whole region: the outer faces' flux and the balance of a free part.
  for (const _FIELD_SOURCE* s : table.coupled_coils)
    if (source_adjacent_element(e) ||
        (potential_option_b != 0 &&
         v_element_rgn(e) == coil_source_region(static_cast<const _COIL_SOURCE*>(s->kind_data))))
      int_list_add_unknowns(s->state->coupling, CIRCUIT_CURRENT, list);
}

// The supply unknowns that drive a surface-current series with the
// surface-current unknown of each of its parts.
void add_surface_current_clique(const _FIELD_SOURCE* s, _INT_LIST* list) {
  int_list_add_unknowns(s->state->coupling, CIRCUIT_CURRENT, list);
  const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(s->kind_data);
  const int32_t parts = data == nullptr ? 0 : data->part_count;
  for (int32_t k = 0; k < parts; ++k) {
    const _SOURCE_SURFACE_LINK* entry = surface_current_link(s, k);
    if (entry == nullptr || entry->links == nullptr) continue;
    for (uint32_t j = 0; j < entry->links->count; ++j) int_list_append(list, entry->links->links[j].unknown);
  }
}

void collect_clique(int64_t c, _INT_LIST* list, const void* context) {
  const CliqueTable& table = *static_cast<const CliqueTable*>(context);
  if (c < table.volume) return collect_volume(&v_elements[c], table, list);
  c -= table.volume;
  if (c < table.generated) {
    const _S_ELEMENT* s = table.generated_elements[c];
    add_edge_codes(s->edges, s->type->edge_count, A_EDGE, list);
    if (!table.reduced) add_node_codes(s->nodes, s->type->node_count, OMEGA_NODE, list);
    // A coil's vector holds its tangential field on the edges of the faces
    // of its region.
    for (const _FIELD_SOURCE* coil : table.coupled_coils)
      if (coil_region_face(*s, coil_source_region(static_cast<const _COIL_SOURCE*>(coil->kind_data))))
        int_list_add_unknowns(coil->state->coupling, CIRCUIT_CURRENT, list);
    return;
  }
  c -= table.generated;
  if (c < table.impedance) {
    const _S_ELEMENT* s = table.impedance_elements[c];
    add_edge_codes(s->edges, s->type->edge_count, A_EDGE, list);
    if (!table.reduced) add_node_codes(s->nodes, s->type->node_count, PHI_NODE, list);
    add_node_codes(s->nodes, s->type->node_count, PHI_NODE_GIVEN, list);
    return;
  }
  c -= table.impedance;
  if (c >= table.far + table.port + table.circuit + table.network)
    return add_surface_current_clique(
        table.coupled_surfaces[static_cast<size_t>(c - table.far - table.port - table.circuit -
                                                   table.network)],
        list);
  if (c >= table.far + table.port + table.circuit)
    return add_network_profile_clique(c - table.far - table.port - table.circuit, list);
  if (c >= table.far + table.port) return add_circuit_matrix_profile_clique(list);
  if (c >= table.far) {
    // The series current of a port couples to the port faces' unknowns
    // through the port's load vector.
    const auto& [s, coupling] = table.port_faces[static_cast<size_t>(c - table.far)];
    add_edge_codes(s->edges, s->type->edge_count, A_EDGE, list);
    if (!table.reduced) add_node_codes(s->nodes, s->type->node_count, PHI_NODE, list);
    int_list_add_unknowns(coupling, CIRCUIT_CURRENT, list);
    return;
  }
  const _S_ELEMENT* s = table.far_elements[c];
  add_edge_codes(s->edges, s->type->edge_count, A_EDGE, list);
  add_node_codes(s->nodes, s->type->node_count, A_EDGE, list);
}

_S_ELEMENT** chain_array(_S_ELEMENT* head, int64_t* count, bool (*take)(const _S_ELEMENT*)) {
  *count = 0;
  for (_S_ELEMENT* s = head; s != nullptr; s = s->next)
    if (take(s)) ++*count;
  _S_ELEMENT** array = static_cast<_S_ELEMENT**>(std::calloc(static_cast<size_t>(*count) + 1, sizeof(_S_ELEMENT*)));
  if (array == nullptr) fail_runtime_error("Out of memory for the surface cliques.\n");
  int64_t k = 0;
  for (_S_ELEMENT* s = head; s != nullptr; s = s->next)
    if (take(s)) array[k++] = s;
  return array;
}

bool any_element(const _S_ELEMENT*) { return true; }
bool impedance_or_thin(const _S_ELEMENT* s) {
  return s->kind == S_KIND_IMPEDANCE || s->kind == S_KIND_THIN_CONDUCTOR;
}

// Surface tables after "mesh_data" are arrays; while pre-processing they are
// chains. Both are walked by index here through a pointer array.
_S_ELEMENT** table_array(_S_ELEMENT* table, int32_t count, int64_t* taken, bool (*take)(const _S_ELEMENT*)) {
  *taken = 0;
  _S_ELEMENT** array = static_cast<_S_ELEMENT**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(_S_ELEMENT*)));
  if (array == nullptr) fail_runtime_error("Out of memory for the surface cliques.\n");
  for (int32_t k = 0; k < count; ++k)
    if (take(&table[k])) array[(*taken)++] = &table[k];
  return array;
}

CliqueTable make_clique_table(bool reduced) {
  CliqueTable table{};
  table.coupled = static_cast<_FIELD_SOURCE**>(std::calloc(static_cast<size_t>(field_sources.count) + 1, sizeof(_FIELD_SOURCE*)));
  if (table.coupled == nullptr) fail_runtime_error("Out of memory for the surface cliques.\n");
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    const bool conductor = s->kind == SOURCE_ELMCUR || s->kind == SOURCE_SDEFCOIL ||
                           s->kind == SOURCE_PHICOIL || s->kind == SOURCE_DCCURR;
    if (conductor && s->state != nullptr && s->state->coupling != nullptr) table.coupled[table.coupled_count++] = s;
    if (s->kind == SOURCE_COIL && s->state != nullptr && s->state->coupling != nullptr)
      table.coupled_coils.push_back(s);
    if (s->kind == SOURCE_SUFCUR && s->state != nullptr && s->state->coupling != nullptr)
      table.coupled_surfaces.push_back(s);
  }
  for (int32_t k = 0; k < circuit.no_power_supplies && circuit_present != 0; ++k)
    if (circuit.power_supplies[k].coupling != nullptr) table.circuit = 1;
  table.network = network_profile_clique_count();
  table.reduced = reduced;
  table.volume = no_v_elements;
  table.generated_elements = table_array(s_elements, potential_option_b ? no_s_elements : 0,
                                         &table.generated, any_element);
  const bool impedance = (no_impedance_elements != 0 || no_thin_conductors != 0) && potential_without_phi == 0;
  table.impedance_elements =
      table_array(input_s_elements, impedance ? no_input_s_elements : 0, &table.impedance, impedance_or_thin);
  const bool far = mesh_settings.far_boundary_condition == 2 && far_boundary_terms.be_normal != 0;
  table.far_elements = chain_array(far ? global_s_elements : nullptr, &table.far, any_element);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_WGMODE || s->state == nullptr || s->state->coupling == nullptr) continue;
    const int32_t surface_id = static_cast<const _WAVEGUIDE_PORT*>(s->kind_data)->surface_id;
    for (int32_t k = 0; k < no_input_s_elements; ++k) {
      const _S_ELEMENT& face = input_s_elements[k];
      if (face.edges != nullptr && waveguide_port_face(face, surface_id))
        table.port_faces.push_back({&face, s->state->coupling});
    }
  }
  table.port = static_cast<int64_t>(table.port_faces.size());
  return table;
}

void free_clique_table(CliqueTable* table) {
  std::free(table->generated_elements);
  std::free(table->impedance_elements);
  std::free(table->far_elements);
  std::free(table->coupled);
}

}  // namespace

void build_matrix_profile(_MATRIX_PROFILE* profile) {
  CliqueTable table = make_clique_table(false);
  const std::vector<int32_t> sole = sole_edge_unknowns(std::max(parallel_threads, 1));
  if (!sole.empty()) table.sole = sole.data();
  const int64_t cliques = table.volume + table.generated + table.impedance + table.far + table.port +
                         table.circuit + table.network +
                         static_cast<int64_t>(table.coupled_surfaces.size());
  try {
    fill_profile_from_cliques(profile, cliques, collect_clique, &table, parallel_threads);
  } catch (...) {
    free_clique_table(&table);
    throw;
  }
  free_clique_table(&table);
}

bool matrix_profile_from_mesh_alone() {
  CliqueTable table = make_clique_table(false);
  const bool alone = table.circuit == 0 && table.network == 0 && table.port == 0 &&
                     table.coupled_count == 0 && table.coupled_coils.empty() &&
                     table.coupled_surfaces.empty();
  free_clique_table(&table);
  return alone;
}

void build_matrix_profile_alternative(_MATRIX_PROFILE* profile, int32_t edge_unknowns) {
  // The folded system's count comes from a pattern of the reduced walk,
  // built on a scratch profile and dropped.
  CliqueTable table = make_clique_table(true);
  const int64_t cliques = table.volume + table.generated + table.impedance + table.far + table.port +
                         table.circuit + table.network +
                         static_cast<int64_t>(table.coupled_surfaces.size());
  _MATRIX_PROFILE* scratch = create_matrix_profile(profile->n);
  scratch->kind = profile->kind;
  try {
    fill_profile_from_cliques(scratch, cliques, collect_clique, &table, parallel_threads);
  } catch (...) {
    free_clique_table(&table);
    free_matrix_profile(&scratch);
    throw;
  }
  free_clique_table(&table);
  profile->reduced_n = edge_unknowns;
  profile->reduced_nnz = scratch->nnz + profile->reduced_n - profile->n;
  free_matrix_profile(&scratch);
}
