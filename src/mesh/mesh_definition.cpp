// The mesh definition chain over the meshed models.
#include "mesh/mesh_definition.h"

#include <omp.h>

#include <cstddef>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/tree_gauge.h"
#include "io/analysis_type.h"
#include "io/control_input.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/quad_tri_joints.h"
#include "mesh/boundary_surface_output.h"
#include "mesh/edge_numbering.h"
#include "mesh/element_access.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/second_order.h"
#include "mesh/surface_definition.h"

namespace {

// The edges being created, found by their lower-indexed end node: row n
// holds, for every edge whose lower end index is n, the other end's index
// and the edge's creation index (times two, plus one when the edge starts at
// the higher end). A row is sized beforehand by the element edges that meet
// there, so a look-up scans a few adjacent entries instead of chasing edge
// records through the node's list.
struct EDGE_ROW_ENTRY {
  int32_t other;
  int32_t code;
};
struct EDGE_ROWS {
  std::vector<size_t> start;  // no_nodes + 1 row offsets into entries
  std::vector<int32_t> used;  // entries taken in each row
  std::vector<EDGE_ROW_ENTRY> entries;
  std::vector<_EDGE*> created;  // by creation index
  int32_t active = 0;
};
EDGE_ROWS edge_rows;

// Below this many elements the passes run on one thread: a team costs more
// than it saves (and its waiting threads take cores from a loaded machine).
constexpr int32_t PARALLEL_FROM_ELEMENTS = 100000;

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

namespace {

// The creation index of the edge joining a (index ia) and b (index ib), a
// new edge a -> b when there is none; *sign as find_or_create_edge gives it.
int32_t edge_index_of(_NODE* a, _NODE* b, int32_t ia, int32_t ib, int32_t* sign) {
  const int32_t lo = ia < ib ? ia : ib;
  const int32_t hi = ia < ib ? ib : ia;
  EDGE_ROW_ENTRY* row = edge_rows.entries.data() + edge_rows.start[lo];
  const int32_t used = edge_rows.used[lo];
  for (int32_t k = 0; k < used; ++k) {
    if (row[k].other != hi) continue;
    const bool starts_at_lo = (row[k].code & 1) == 0;
    *sign = starts_at_lo == (ia == lo) ? 1 : -1;
    return row[k].code >> 1;
  }
  QVX_CHECK(edge_rows.start[lo] + static_cast<size_t>(used) < edge_rows.start[lo + 1]);
  QVX_CHECK(edge_rows.created.size() < static_cast<size_t>(INT32_MAX / 2));
  *sign = 1;
  _EDGE* edge = static_cast<_EDGE*>(blocked_array_alloc(mesh_pools.edges, 1));
  edge->start = a;
  edge->end = b;
  edge->next = edges;
  edges = edge;
  edge->number = ++no_edges;
  edge->flags &= ~(EDGE_CND | EDGE_NONCONFORMAL_INSIDE);
  edge->extra_flags &= static_cast<uint8_t>(~EDGE_ELIMINATED);
  const int32_t index = static_cast<int32_t>(edge_rows.created.size());
  row[used] = {hi, 2 * index + (ia == lo ? 0 : 1)};
  edge_rows.used[lo] = used + 1;
  edge_rows.created.push_back(edge);
  return index;
}

// Sizes the look-up rows: one entry per element edge at its lower end, a
// bound on the distinct edges met there.
void size_edge_rows() {
  std::vector<size_t>& start = edge_rows.start;
  start.assign(static_cast<size_t>(no_nodes) + 1, 0);
  auto count = [&start](_NODE* const* element_nodes, const int32_t(*edge_nodes)[2],
                        int32_t edge_count) {
    for (int32_t k = 0; k < edge_count; ++k) {
      const int32_t ia = view_node_index(element_nodes[edge_nodes[k][0] - 1]);
      const int32_t ib = view_node_index(element_nodes[edge_nodes[k][1] - 1]);
      ++start[static_cast<size_t>(ia < ib ? ia : ib) + 1];
    }
  };
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (potential_option_b && v_element_rgn(&e) != 0) continue;
    count(e.nodes, e.type->edge_nodes, e.type->edge_count);
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    count(s.nodes, s.type->edge_nodes, s.type->edge_count);
  }
  for (size_t n = 1; n < start.size(); ++n) start[n] += start[n - 1];
  edge_rows.used.assign(static_cast<size_t>(no_nodes), 0);
  edge_rows.entries.resize(start.back());
  edge_rows.created.clear();
}

// Flag bits gathered per edge while the elements are walked, set on the
// edge records in one pass afterwards (the walk then reads no edge record).
constexpr uint8_t GATHERED_CND = 1;
constexpr uint8_t GATHERED_IN_VOLUME = 2;  // some volume element gave it a direction
constexpr uint8_t GATHERED_FORWARD = 4;    // the direction the last one gave

// The edges of one element: slots, direction bits and gathered flags.
void element_edges(_NODE* const* element_nodes, const int32_t (*edge_nodes)[2], int32_t edge_count,
                   _EDGE** slots, uint32_t* directions, uint8_t set, bool in_volume,
                   std::vector<uint8_t>* gathered) {
  for (int32_t k = 0; k < edge_count; ++k) {
    _NODE* a = element_nodes[edge_nodes[k][0] - 1];
    _NODE* b = element_nodes[edge_nodes[k][1] - 1];
    int32_t sign = 0;
    const int32_t index = edge_index_of(a, b, view_node_index(a), view_node_index(b), &sign);
    if (static_cast<size_t>(index) >= gathered->size()) gathered->push_back(0);
    slots[k] = edge_rows.created[static_cast<size_t>(index)];
    const int32_t direction = sign > 0 ? 1 : 0;
    bit_set(directions, k, direction);
    uint8_t& bits = (*gathered)[static_cast<size_t>(index)];
    bits |= set;
    if (in_volume)
      bits = static_cast<uint8_t>((bits & ~GATHERED_FORWARD) | GATHERED_IN_VOLUME |
                                  (direction ? GATHERED_FORWARD : 0));
  }
}

}  // namespace

_EDGE* find_or_create_edge(_NODE* a, _NODE* b, int32_t* sign) {
  QVX_CHECK(edge_rows.active);
  return edge_rows.created[static_cast<size_t>(
      edge_index_of(a, b, view_node_index(a), view_node_index(b), sign))];
}

void define_edges() {
  if (omp_get_max_threads() > 1 && no_v_elements >= PARALLEL_FROM_ELEMENTS) {
    define_edges_in_parallel();
    return;
  }
  QVX_CHECK(mesh_pools.edges != nullptr && mesh_pools.edge_lists != nullptr);
  no_edges = 0;
  edges = nullptr;
  size_edge_rows();
  edge_rows.active = 1;
  std::vector<uint8_t> gathered;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT& e = v_elements[i];
    if (potential_option_b && v_element_rgn(&e) != 0) {
      e.edges = nullptr;
      continue;
    }
    const _V_ELEMENT_TYPE* type = e.type;
    QVX_CHECK(type->edge_count <= 64);
    e.edges = static_cast<_EDGE**>(blocked_array_alloc(mesh_pools.edge_lists, type->edge_count));
    const uint8_t cnd = mesh_settings.materials.conducting(e.material) != 0 ? GATHERED_CND : 0;
    element_edges(e.nodes, type->edge_nodes, type->edge_count, e.edges, e.edge_directions, cnd,
                  true, &gathered);
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT& s = input_s_elements[i];
    const _S_ELEMENT_TYPE* type = s.type;
    QVX_CHECK(type->edge_count <= 32);
    s.edges = static_cast<_EDGE**>(blocked_array_alloc(mesh_pools.edge_lists, type->edge_count));
    const bool conducting = s.kind == S_KIND_IMPEDANCE || s.kind == S_KIND_THIN_CONDUCTOR;
    element_edges(s.nodes, type->edge_nodes, type->edge_count, s.edges, &s.edge_directions,
                  conducting ? GATHERED_CND : 0, false, &gathered);
  }
  for (size_t k = 0; k < edge_rows.created.size(); ++k) {
    _EDGE* edge = edge_rows.created[k];
    const uint8_t bits = gathered[k];
    if (bits & GATHERED_CND) edge->flags |= EDGE_CND;
    if (bits & GATHERED_IN_VOLUME) {
      if (bits & GATHERED_FORWARD)
        edge->flags |= EDGE_FORWARD;
      else
        edge->flags &= ~EDGE_FORWARD;
    }
  }
  // Numbered from the head of the chain: the edge created last is 1.
  int32_t number = 0;
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) edge->number = ++number;
  edge_rows = EDGE_ROWS();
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
  const int32_t count = model->no_v_elements;
  // The centres in one piece of the pool, so that the elements are a
  // data-parallel pass.
  MY_POINT* centers =
      count > 0 ? static_cast<MY_POINT*>(blocked_array_alloc(mesh_pools.centers, count)) : nullptr;
  const _MESH_MATERIAL_QUERIES& materials = mesh_settings.materials;
  const bool sliding = analysis_type.motion_sliding != 0;
#pragma omp parallel for schedule(static) if (count >= PARALLEL_FROM_ELEMENTS)
  for (int32_t i = 0; i < count; ++i) {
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
    if (sliding) {
      for (int32_t k = 0; k < edge_count; ++k) {
        if (e.edges[k]->slide != 0) {
          flags |= V_ELEMENT_SLIDE;
          break;
        }
      }
    }
    flags &= ~V_ELEMENT_DESIGN_MASK;
    if (materials.design_domain(e.material) != 0) flags |= 1u << V_ELEMENT_DESIGN_SHIFT;
    e.flags = flags;
    e.center = &centers[i];
    element_reference_center(&e, e.center);
  }
}

void set_potential_region_on_edges() {
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) edge->flags &= ~EDGE_TOTAL;
  // Edges only gain the mark, so the elements may set it in any order; an
  // edge is shared by elements of several threads.
#pragma omp parallel for schedule(static) if (no_v_elements >= PARALLEL_FROM_ELEMENTS)
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (v_element_rgn(&e) != 0 || e.edges == nullptr) continue;
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      uint32_t& flags = e.edges[k]->flags;
      uint32_t now;
#pragma omp atomic read
      now = flags;
      if ((now & EDGE_TOTAL) != 0) continue;
#pragma omp atomic update
      flags |= EDGE_TOTAL;
    }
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
  clear_quad_tri_joints();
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
