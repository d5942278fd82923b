// The mesh definition chain over the meshed models.
#include "mesh/mesh_definition.h"

#include <cstddef>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/tree_gauge.h"
#include "io/analysis_type.h"
#include "io/format_codes.h"
#include "io/control_input.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/boundary_surface_output.h"
#include "mesh/element_access.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/second_order.h"
#include "mesh/surface_definition.h"

namespace {

// Per-node adjacency of the edges being created: head[node] is the newest
// edge at the node, and every edge links on to the next one at its start
// and at its end.
struct EDGE_ADJACENCY {
  std::vector<int32_t> head;
  std::vector<_EDGE*> created;
  std::vector<int32_t> next_at_start;
  std::vector<int32_t> next_at_end;
  int32_t active = 0;
};
EDGE_ADJACENCY adjacency;

int32_t edge_int_of(const _EDGE* edge) {
  return static_cast<int32_t>((edge->flags & EDGE_INT_MASK) >> EDGE_INT_SHIFT);
}

void progress(const char* line) { write_check_message(line); }

}  // namespace

void trim_element_region_flags() {
  for (int32_t i = 0; i < no_nodes; ++i) nodes[i].flags &= ~NODE_TOTAL;
  auto mark_thin_conductors = [] {
    for (int32_t i = 0; i < no_input_s_elements; ++i) {
      const _S_ELEMENT& s = input_s_elements[i];
      if (s.kind != S_KIND_THIN_CONDUCTOR) continue;
      for (int32_t k = 0; k < s.type->node_count; ++k) s.nodes[k]->flags |= NODE_TOTAL;
    }
  };
  if (mesh_settings.extend_total != 0) {
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (v_element_rgn(&e) != 0) continue;
      for (int32_t k = 0; k < e.type->node_count; ++k) e.nodes[k]->flags |= NODE_TOTAL;
    }
    if (no_thin_conductors > 0) mark_thin_conductors();
  } else {
    if (no_thin_conductors == 0) return;
    mark_thin_conductors();
  }
  for (int32_t i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) == 0) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      if (e.nodes[k]->flags & NODE_TOTAL) {
        e.flags &= ~V_ELEMENT_RGN_MASK;
        break;
      }
    }
  }
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) != 0) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) e.nodes[k]->flags |= NODE_TOTAL;
  }
}

_EDGE* find_or_create_edge(_NODE* a, _NODE* b, int32_t* sign) {
  QVX_CHECK(adjacency.active);
  const int32_t ia = view_node_index(a);
  for (int32_t k = adjacency.head[ia]; k >= 0;) {
    _EDGE* edge = adjacency.created[k];
    if (edge->start == a && edge->end == b) {
      *sign = 1;
      return edge;
    }
    if (edge->start == b && edge->end == a) {
      *sign = -1;
      return edge;
    }
    k = edge->start == a ? adjacency.next_at_start[k] : adjacency.next_at_end[k];
  }
  *sign = 1;
  _EDGE* edge = static_cast<_EDGE*>(blocked_array_alloc(mesh_pools.edges, 1));
  edge->start = a;
  edge->end = b;
  edge->next = edges;
  edges = edge;
  edge->number = ++no_edges;
  edge->flags &= ~(EDGE_CND | EDGE_NONCONFORMAL_INSIDE);
  edge->extra_flags &= static_cast<uint8_t>(~EDGE_ELIMINATED);
  const int32_t k = static_cast<int32_t>(adjacency.created.size());
  const int32_t ib = view_node_index(b);
  adjacency.created.push_back(edge);
  adjacency.next_at_start.push_back(adjacency.head[ia]);
  adjacency.next_at_end.push_back(adjacency.head[ib]);
  adjacency.head[ia] = k;
  adjacency.head[ib] = k;
  return edge;
}

void define_edges() {
  QVX_CHECK(mesh_pools.edges != nullptr && mesh_pools.edge_lists != nullptr);
  no_edges = 0;
  edges = nullptr;
  adjacency.head.assign(static_cast<size_t>(no_nodes), -1);
  adjacency.created.clear();
  adjacency.next_at_start.clear();
  adjacency.next_at_end.clear();
  adjacency.active = 1;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT& e = v_elements[i];
    if (potential_option_b && v_element_rgn(&e) != 0) {
      e.edges = nullptr;
      continue;
    }
    const _V_ELEMENT_TYPE* type = e.type;
    QVX_CHECK(type->edge_count <= 64);
    e.edges = static_cast<_EDGE**>(blocked_array_alloc(mesh_pools.edge_lists, type->edge_count));
    const bool conducting = mesh_settings.materials.conducting(e.material) != 0;
    for (int32_t k = 0; k < type->edge_count; ++k) {
      int32_t sign = 0;
      _EDGE* edge = find_or_create_edge(e.nodes[type->edge_nodes[k][0] - 1],
                                        e.nodes[type->edge_nodes[k][1] - 1], &sign);
      e.edges[k] = edge;
      const int32_t direction = sign > 0 ? 1 : 0;
      if (conducting) edge->flags |= EDGE_CND;
      bit_set(e.edge_directions, k, direction);
      if (direction)
        edge->flags |= EDGE_FORWARD;
      else
        edge->flags &= ~EDGE_FORWARD;
    }
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT& s = input_s_elements[i];
    const _S_ELEMENT_TYPE* type = s.type;
    QVX_CHECK(type->edge_count <= 32);
    s.edges = static_cast<_EDGE**>(blocked_array_alloc(mesh_pools.edge_lists, type->edge_count));
    const bool conducting = s.kind == S_KIND_IMPEDANCE || s.kind == S_KIND_THIN_CONDUCTOR;
    for (int32_t k = 0; k < type->edge_count; ++k) {
      int32_t sign = 0;
      _EDGE* edge = find_or_create_edge(s.nodes[type->edge_nodes[k][0] - 1],
                                        s.nodes[type->edge_nodes[k][1] - 1], &sign);
      s.edges[k] = edge;
      if (conducting) edge->flags |= EDGE_CND;
      bit_set(&s.edge_directions, k, sign > 0 ? 1 : 0);
    }
  }
  // Numbered from the head of the chain: the edge created last is 1.
  int32_t number = 0;
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) edge->number = ++number;
  adjacency = EDGE_ADJACENCY();
}

void define_nodes(_MESHED_MODEL* model) {
  const uint32_t index = model->mesh_index;
  for (int32_t i = 0; i < model->no_nodes; ++i) {
    _NODE& node = model->nodes[i];
    node.material_flags &= ~NODE_CND;
    node.flags &= ~(NODE_GAP | (1u << 7) | NODE_MESH_INDEX_MASK);
    node.flags |= index << NODE_MESH_INDEX_SHIFT;
  }
  const bool dielectric_analysis = analysis_type.analysis_electric != 0 ||
                                   analysis_type.analysis_ac_4 != 0 ||
                                   analysis_type.analysis_variant != 0;
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    const bool cnd = materials.has_conductivity(e.material) != 0;
    const bool dielectric = dielectric_analysis && materials.has_permittivity(e.material) != 0;
    if (!cnd && !dielectric) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      if (cnd) e.nodes[k]->material_flags |= NODE_CND;
      if (dielectric) e.nodes[k]->material_flags |= NODE_DIELECTRIC;
    }
  }
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    const _S_ELEMENT& s = model->input_s_elements[i];
    for (int32_t k = 0; k < s.type->node_count; ++k) {
      if (s.kind == S_KIND_IMPEDANCE || s.kind == S_KIND_THIN_CONDUCTOR)
        s.nodes[k]->material_flags |= NODE_CND;
      else if (s.kind == S_KIND_GAP)
        s.nodes[k]->flags |= NODE_GAP;
    }
  }
}

void define_v_elements(_MESHED_MODEL* model) {
  QVX_CHECK(mesh_pools.centers != nullptr);
  const uint32_t index = model->mesh_index;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT& e = model->v_elements[i];
    uint32_t flags = e.flags & ~(V_ELEMENT_MESH_INDEX_MASK | V_ELEMENT_INT_MASK);
    flags |= index << V_ELEMENT_MESH_INDEX_SHIFT;
    const int32_t edge_count = e.edges != nullptr ? e.type->edge_count : 0;
    if (!potential_option_b && v_element_rgn(&e) != 0) {
      for (int32_t k = 0; k < edge_count; ++k) {
        if (edge_int_of(e.edges[k]) != 0) {
          flags |= 1u << V_ELEMENT_INT_SHIFT;
          break;
        }
      }
    }
    flags &= ~V_ELEMENT_SLIDE;
    if (analysis_type.motion_sliding) {
      for (int32_t k = 0; k < edge_count; ++k) {
        if (e.edges[k]->slide != 0) {
          flags |= V_ELEMENT_SLIDE;
          break;
        }
      }
    }
    flags &= ~V_ELEMENT_DESIGN_MASK;
    if (mesh_settings.materials.design_domain(e.material) != 0)
      flags |= 1u << V_ELEMENT_DESIGN_SHIFT;
    e.flags = flags;
    e.center = static_cast<MY_POINT*>(blocked_array_alloc(mesh_pools.centers, 1));
    element_reference_center(&e, e.center);
  }
}

void set_potential_region_on_edges() {
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) edge->flags &= ~EDGE_TOTAL;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) != 0 || e.edges == nullptr) continue;
    for (int32_t k = 0; k < e.type->edge_count; ++k) e.edges[k]->flags |= EDGE_TOTAL;
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != S_KIND_IMPEDANCE && s.kind != S_KIND_THIN_CONDUCTOR) continue;
    if (s.edges == nullptr) continue;
    for (int32_t k = 0; k < s.type->edge_count; ++k) s.edges[k]->flags |= EDGE_TOTAL;
  }
}

void define_mesh(_MESHED_MODEL* models) {
  _FACE_CODE_SET property_set;
  // The face codes of a job start at 1 also when an earlier job of the same
  // process wrote no boundary-surface output (which would have reset them).
  face_code_base = 0;
  for (_MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    load_mesh_view(model);
    no_edges = 0;
    edges = nullptr;
    trim_element_region_flags();
    define_edges();
    progress("end of define_edges\n");
    model->no_edges = no_edges;
    model->edges = edges;
    if (node_order == 2 && edge_order == 1) {
      convert_to_second_order(model);
      load_mesh_view(model);
    }
    define_nodes(model);
    progress("end of define_nodes\n");
    model->no_s_elements = no_s_elements;
    model->s_elements = s_elements;
  }
  if (analysis_type.motion_sliding || quad_tri != 0) prepare_interface_tables(models);
  if (post_data_format != 0) {
    prepare_output_boundary_surfaces();
    progress("end of prepare_output_boundary_surfaces\n");
  }
  for (_MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    load_mesh_view(model);
    define_surface(model, &property_set);
    progress("end of define_surface\n");
    define_v_elements(model);
    progress("end of define_v_elements\n");
    set_potential_region_on_edges();
    progress("end of set_potential_region_on_edges\n");
    identify_tree();
    store_mesh_view(model);
  }
  if (post_data_format != 0) {
    if (post_data_format == MESH_FORMAT_FEMAP) write_boundary_surfaces_set(property_set);
    write_boundary_surfaces_gmsh(property_set);
    end_output_boundary_surfaces();
    progress("end of end_output_boundary_surfaces\n");
  }
}
