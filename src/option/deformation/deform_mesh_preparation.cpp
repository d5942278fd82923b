// Pre-processing of a deforming job
// (option/deformation/deform_mesh_preparation.h).
#include "option/deformation/deform_mesh_preparation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "option/deformation/control_volume_interpolation.h"
#include "option/deformation/deform_set.h"
#include "option/deformation/mesh_deformation.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "matrix/non_linear_element_matrix.h"
#include "matrix/sparse_vector.h"
#include "potential/potentials_file.h"
#include "post/femap_writer.h"
#include "solver/unconverged_solve.h"
#include "source/conduction_problem.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"

namespace {

// A control volume element kept by node number: the node table of the
// model may be rebuilt between the reading of the mesh and its use.
struct _KEPT_CONTROL_ELEMENT {
  int32_t set;
  int32_t number;
  _V_ELEMENT_TYPE* type;
  int32_t mesh_index;
  std::vector<int32_t> node_numbers;
};

std::vector<_KEPT_CONTROL_ELEMENT> kept_elements;

int32_t set_of_control_material(int32_t mesh_index, int32_t mat_id) {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    if (set.control_elem_mat_id > 0 && set.control_elem_mat_id == mat_id &&
        set.mesh_no == mesh_index)
      return s;
  }
  return -1;
}

_NODE* node_of_number(_MESHED_MODEL* model, int32_t number) {
  _NODE* begin = model->nodes;
  _NODE* end = model->nodes + model->no_nodes;
  _NODE* at = std::lower_bound(begin, end, number,
                               [](const _NODE& n, int32_t k) { return n.number < k; });
  if (at != end && at->number == number) return at;
  for (_NODE* n = begin; n != end; ++n)
    if (n->number == number) return n;
  return nullptr;
}

int32_t kind_of(const _V_ELEMENT& e) {
  return e.material.property == nullptr ? MOTION_KIND_FIXED
                                        : material_motion_kind(e.material.property);
}

bool has_link(const _NODE* node, int32_t code) {
  return find_unknown_link(node->unknowns, code) != nullptr;
}

// The first link of a border node becomes given, with the weight of the
// region it borders.
void make_given(_NODE* node, double weight) {
  if (!has_link(node, DEFORM_NODE) || has_link(node, DEFORM_GIVEN_NODE)) return;
  _UNKNOWN_LINK& first = node->unknowns->links[0];
  first.coefficient = weight;
  first.code = DEFORM_GIVEN_NODE;
}

// Every node of a deforming element gets a DEFORM_NODE link of weight 0;
// the borders with fixed (0) and rigid (1) regions and the rigid
// thin-conductor surfaces make their nodes given.
void classify_nodes(_MESHED_MODEL* m) {
  int32_t last = 0;
  for (int32_t i = 0; i < m->no_v_elements; ++i) {
    _V_ELEMENT& e = m->v_elements[i];
    if (kind_of(e) != MOTION_KIND_DEFORMING) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      _NODE* node = e.nodes[k];
      if (has_link(node, DEFORM_NODE)) continue;
      last = add_unknown_link(node, last, DEFORM_NODE);
      node->unknowns->links[0].coefficient = 0.0;
    }
  }
  for (int32_t i = 0; i < m->no_v_elements; ++i) {
    _V_ELEMENT& e = m->v_elements[i];
    const int32_t kind = kind_of(e);
    if (kind != MOTION_KIND_FIXED && kind != MOTION_KIND_RIGID) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k)
      make_given(e.nodes[k], kind == MOTION_KIND_RIGID ? 1.0 : 0.0);
  }
  for (int32_t i = 0; i < m->no_input_s_elements; ++i) {
    const _S_ELEMENT& s = m->input_s_elements[i];
    if (s.kind != S_KIND_THIN_CONDUCTOR || s.material.property == nullptr) continue;
    if (surface_material_motion_kind(s.material.property) != MOTION_KIND_RIGID) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k) make_given(s.nodes[k], 1.0);
  }
}

// The deformed positions of every set's nodes, for looking at in a
// viewer: "deform.neu" in the job folder, coordinates in m.
void write_deform_neu() {
  _BLOCKED_FILE* file = new_file("deform.neu", 0);
  const ScopeExit release([&] { delete_file(file); });
  FILE* stream = open_file(file, "w");
  std::vector<int32_t> numbers;
  std::vector<double> positions;
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    for (int32_t k = 0; k < set.node_count; ++k) {
      numbers.push_back(set.node_pointers[k]->number);
      positions.insert(positions.end(), set.deformed + 3 * k, set.deformed + 3 * k + 3);
    }
  }
  femap_write_node_file(stream, numbers.data(), positions.data(),
                        static_cast<int32_t>(numbers.size()));
  close_written_file(file);
}

void clear_node_lists(_MESHED_MODEL* models) {
  free_unknown_list_pools();
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    for (int32_t i = 0; i < m->no_nodes; ++i) m->nodes[i].unknowns = nullptr;
}

// The node arrays of the sets go; the nodes were never moved (both states
// are still global here, so restore_original_nodes would turn rotating
// sets).
void drop_set_nodes() {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    free_and_null(&set.node_pointers);
    free_and_null(&set.undeformed);
    free_and_null(&set.deformed);
  }
}

double mesh_unit_in_metres() {
  return mesh_unit == 1 ? 0.001 : mesh_unit == 2 ? 1e-6 : 1.0;
}

// "deform_mesh" for the later phases, and "deform.neu" when asked.
void write_deformed_state() {
  write_deform_mesh(mesh_unit_in_metres());
  if (deform_sets.sets[0].femap_out != 0) write_deform_neu();
}

// The deformed mesh the user gives is read as the solve will read it, so
// that a node it leaves out, a damaged line or a file computed by another
// run ends pre-processing rather than the solve.
void check_given_deform_mesh(_MESHED_MODEL* m) {
  QVX_CHECK(m != nullptr);
  mark_moving_nodes(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes, m->no_s_regions,
                    m->s_regions, m->no_input_s_elements, m->input_s_elements);
  const ScopeExit drop([] { drop_set_nodes(); });
  read_deform_mesh(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes, m->no_s_regions,
                   m->s_regions, mesh_unit_in_metres());
}

// The smoothed deformation: the weight of every free node solves the
// Laplace problem over the deforming elements, 0 on the borders with fixed
// regions and 1 on those with rigid ones (each displacement component of a
// translation is that weight times the component, so the three components
// share one scalar problem; a rotation turns a node by its weight times the
// angle, as the control volume mode does).
void smooth_deform_mesh(_MESHED_MODEL* models) {
  _MESHED_MODEL* m = models;
  QVX_CHECK(m != nullptr);
  const _DEFORM_SET& set = deform_sets.sets[0];
  mark_moving_nodes(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes, m->no_s_regions,
                    m->s_regions, m->no_input_s_elements, m->input_s_elements);
  const ScopeExit release([&] {
    drop_set_nodes();
    clear_node_lists(models);
  });
  classify_nodes(m);
  _CONDUCTION_PROBLEM problem;
  problem.name = "DEFORM_MOTION MOTION_ID " + std::to_string(set.deform_motion_id);
  problem.tag = DEFORM_NODE;
  problem.electrode = 0;
  problem.current = 0.0;
  for (int32_t i = 0; i < m->no_v_elements; ++i)
    if (kind_of(m->v_elements[i]) == MOTION_KIND_DEFORMING) {
      problem.elements.push_back(&m->v_elements[i]);
      problem.sigma.push_back(nullptr);
    }
  // The free nodes numbered 1, 2, ... in node order (periodic partners
  // keep sharing their number); the rigid borders carry the weight 1 as
  // the problem's given value, the fixed ones drop out at 0.
  std::vector<int32_t> renumbered;
  int32_t n = 0;
  for (int32_t i = 0; i < m->no_nodes; ++i) {
    _UNKNOWN_LIST* list = m->nodes[i].unknowns;
    if (list == nullptr || list->count == 0) continue;
    _UNKNOWN_LINK& first = list->links[0];
    if (first.code == DEFORM_GIVEN_NODE && first.coefficient == 1.0) {
      first.code = ELECTRODE_LINK;
      continue;
    }
    if (first.code != DEFORM_NODE) continue;
    const size_t old = static_cast<size_t>(first.unknown);
    if (renumbered.size() <= old) renumbered.resize(old + 1, 0);
    if (renumbered[old] == 0) renumbered[old] = ++n;
    first.unknown = renumbered[old];
    first.coefficient = 1.0;
  }
  std::vector<double> weight(static_cast<size_t>(n), 0.0), rhs(static_cast<size_t>(n), 0.0);
  const bool noted_before = unconverged_solve_noted();
  solve_node_problem(problem, n, rhs.data(), weight.data(), "the smoothed deformation");
  // A "deform_mesh" from weights that did not converge would carry no mark
  // of it into the later phases: none is written.
  if (!noted_before && unconverged_solve_noted())
    fail_runtime_error(unconverged_solve_text() +
                       "The deformed mesh (\"deform_mesh\") is not written.\n");
  build_deform_set_nodes(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes);
  _DEFORM_SET& target = deform_sets.sets[0];
  const _SET_DISPLACEMENT d = set_displacement(target);
  for (int32_t k = 0; k < target.node_count; ++k) {
    const _NODE* node = target.node_pointers[k];
    const _UNKNOWN_LIST* list = node->unknowns;
    if (list != nullptr && list->count > 0 && list->links[0].code == DEFORM_NODE)
      weighted_node_position(target, d, node, weight[static_cast<size_t>(list->links[0].unknown - 1)],
                             &target.deformed[3 * k]);
    else
      rigid_node_position(target, d, node, &target.deformed[3 * k]);
  }
  write_deformed_state();
}

}  // namespace

void refuse_unbuilt_deform_modes() {
  if (deform_sets.count == 0) return;
  const int32_t mode = deform_sets.sets[0].control_elem_mat_id;
  if (mode == 0 && deform_sets.sets[0].femap_out != 0)
    fail_invalid_argument(
        "DEFORM_MOTION MOTION_ID " + std::to_string(deform_sets.sets[0].deform_motion_id) +
        " of block \"19_Motion\": FEMAP_out 1 writes the deformed mesh computed here as "
        "\"deform.neu\"; a deformed mesh given by the user (CONTROL_ELEM_MAT_ID 0) is your own "
        "file already. Give FEMAP_out 0.\n");
  // One weight field carries the smoothed deformation: it follows one
  // motion.
  if (mode == -1 && deform_sets.count > 1)
    fail_invalid_argument(
        "DEFORM_MOTION MOTION_ID " + std::to_string(deform_sets.sets[1].deform_motion_id) +
        " of block \"19_Motion\": the smoothed deformation (CONTROL_VOLUME_ID -1) follows one "
        "DEFORM_MOTION; give the others control volume elements, or join them in one.\n");
  // The first set decides how the deformed mesh is obtained.
  for (int32_t s = 1; mode > 0 && s < deform_sets.count; ++s)
    if (deform_sets.sets[s].control_elem_mat_id <= 0)
      fail_invalid_argument(
          "DEFORM_MOTION MOTION_ID " + std::to_string(deform_sets.sets[s].deform_motion_id) +
          " of block \"19_Motion\": every DEFORM_MOTION of a job needs CONTROL_ELEM_MAT_ID "
          "when the first one has control volume elements.\n");
}

void set_aside_control_volume_elements(_MESHED_MODEL* model) {
  if (model->mesh_index == 0) kept_elements.clear();
  int32_t kept = 0;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    _V_ELEMENT& e = model->v_elements[i];
    const int32_t s = set_of_control_material(model->mesh_index, e.material.id);
    if (s < 0) {
      model->v_elements[kept++] = e;
      continue;
    }
    _KEPT_CONTROL_ELEMENT c{s, e.number, e.type, static_cast<int32_t>(model->mesh_index), {}};
    for (int32_t k = 0; k < e.type->node_count; ++k) c.node_numbers.push_back(e.nodes[k]->number);
    kept_elements.push_back(std::move(c));
  }
  model->no_v_elements = kept;
}

void locate_deform_mesh_nodes(_MESHED_MODEL* models) {
  if (deform_sets.sets[0].control_elem_mat_id == 0) {
    check_given_deform_mesh(models);
    return;
  }
  if (deform_sets.sets[0].control_elem_mat_id == -1) {
    smooth_deform_mesh(models);
    return;
  }
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    bool any = false;
    for (const _KEPT_CONTROL_ELEMENT& c : kept_elements) any = any || c.set == s;
    if (!any)
      fail_invalid_argument(
          "DEFORM_MOTION MOTION_ID " + std::to_string(deform_sets.sets[s].deform_motion_id) +
          " of block \"19_Motion\": the mesh of model MESH_NO " +
          std::to_string(deform_sets.sets[s].mesh_no) + " has no element of CONTROL_ELEM_MAT_ID " +
          std::to_string(deform_sets.sets[s].control_elem_mat_id) +
          ". Mesh the control volume elements with that material id.\n");
  }
  _MESHED_MODEL* m = models;
  // The deformation acts on one model: the first one's tables.
  QVX_CHECK(m != nullptr);
  mark_moving_nodes(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes, m->no_s_regions,
                    m->s_regions, m->no_input_s_elements, m->input_s_elements);
  const ScopeExit release([&] {
    drop_set_nodes();
    clear_node_lists(models);
    free_control_volume_elements();
  });
  classify_nodes(m);
  // The control elements as elements over the model's nodes.
  std::vector<std::vector<_NODE*>> node_lists(kept_elements.size());
  std::vector<_V_ELEMENT> elements(kept_elements.size());
  for (size_t i = 0; i < kept_elements.size(); ++i) {
    const _KEPT_CONTROL_ELEMENT& c = kept_elements[i];
    for (int32_t number : c.node_numbers) {
      _NODE* node = node_of_number(m, number);
      if (node == nullptr || node->unknowns == nullptr || node->unknowns->count == 0)
        fail_logic_error("Node ID=" + std::to_string(number) +
                         " is not connected to FE mesh in control volume element\n");
      node_lists[i].push_back(node);
    }
    elements[i] = _V_ELEMENT{};
    elements[i].number = c.number;
    elements[i].type = c.type;
    elements[i].nodes = node_lists[i].data();
  }
  build_deform_set_nodes(m->no_v_elements, m->v_elements, m->no_nodes, m->nodes);
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    std::vector<_CONTROL_VOLUME> volumes;
    for (size_t i = 0; i < kept_elements.size(); ++i)
      if (kept_elements[i].set == s)
        volumes.push_back(control_volume_of(elements[i], distance_judge));
    const _SET_DISPLACEMENT d = set_displacement(set);
    for (int32_t k = 0; k < set.node_count; ++k) {
      const _NODE* node = set.node_pointers[k];
      const _UNKNOWN_LIST* list = node->unknowns;
      const bool free_node =
          list != nullptr && list->count > 0 && list->links[0].code == DEFORM_NODE;
      if (free_node)
        deform_node_position(set, d, volumes, node, &set.deformed[3 * k]);
      else
        rigid_node_position(set, d, node, &set.deformed[3 * k]);
    }
  }
  write_deformed_state();
}

void free_control_volume_elements() {
  kept_elements.clear();
  kept_elements.shrink_to_fit();
}

namespace {

[[noreturn]] void refuse_moving(const std::string& what) {
  fail_invalid_argument("Mesh deformation (DEFORM_MOTION of block \"19_Motion\"): " + what +
                        " is not available in this build; the terms it brings would stay at "
                        "the mesh as read.\n");
}

bool moves(const _NODE* node) { return (node->flags & NODE_MOVING) != 0; }

// What the deformed element matrices do not follow: elements of a moving
// material without edge unknowns (a scalar-potential region), surface
// elements with terms of their own on moving nodes, and sources whose load
// reaches an unknown of a moving edge or node (a coil's source-edge terms,
// a magnet or a current in a moving material).
void refuse_unfollowed_terms() {
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    // A rigid conductor keeps its conductivity matrix as it moves; that of a
    // deforming one would change with its shape.
    if (kind_of(e) == MOTION_KIND_DEFORMING && analysis_type.analysis_transient != 0 &&
        e.material.property->conductivity != nullptr)
      refuse_moving("the deforming MAT_ID " + std::to_string(e.material.property->mat_id) +
                    " conducts; a deforming conductor in a transient run (let the conductors "
                    "move rigidly, is_RIGID, and the air around them deform)");
    // Its stiffness is added as the linear curl-curl term at every shape;
    // the nonlinear assembly would add it a second time.
    if (kind_of(e) == MOTION_KIND_DEFORMING && element_is_non_linear(&e))
      refuse_moving("the deforming MAT_ID " + std::to_string(e.material.property->mat_id) +
                    " is nonlinear; a deforming nonlinear material (let the iron move rigidly, "
                    "is_RIGID, and the air around it deform)");
  }
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (kind_of(e) != MOTION_KIND_DEFORMING || e.edges != nullptr) continue;
    refuse_moving("element No. " + std::to_string(e.number) + " of the deforming MAT_ID " +
                  std::to_string(e.material.property->mat_id) +
                  " has no edge unknowns (a POTENTIAL region); a deforming scalar-potential "
                  "region");
  }
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != S_KIND_IMPEDANCE && s.kind != S_KIND_GAP && s.kind != S_KIND_THIN_CONDUCTOR &&
        s.kind != S_KIND_SHELL_COIL)
      continue;
    for (int32_t k = 0; k < s.type->node_count; ++k)
      if (moves(s.nodes[k]))
        refuse_moving("surface element No. " + std::to_string(s.number) +
                      " (surface impedance, gap element, thin conductor or shell coil) on "
                      "moving nodes");
  }
  std::vector<char> moving(static_cast<size_t>(no_unknowns > 0 ? no_unknowns : 0), 0);
  auto mark = [&](const _UNKNOWN_LIST* list) {
    if (list == nullptr) return;
    for (uint32_t l = 0; l < list->count; ++l) {
      const int32_t u = list->links[l].unknown - 1;
      if (u >= 0 && u < no_unknowns) moving[static_cast<size_t>(u)] = 1;
    }
  };
  for (int32_t i = 0; i < no_edges; ++i)
    if (moves(edges[i].start) || moves(edges[i].end)) mark(edges[i].unknowns);
  for (int32_t i = 0; i < no_nodes; ++i)
    if (moves(&nodes[i])) mark(nodes[i].unknowns);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_sources.sources[i];
    const std::string name = "the field source SERIES_ID " + std::to_string(source->series_id);
    // A coil's field is taken in its region and through the region's faces, both made
    // once at the shape as read: the region must stand still.
    if (source->kind == SOURCE_COIL) {
      const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
      const int32_t region = coil != nullptr ? coil_source_region(coil) : 0;
      if (region == 0)
        refuse_moving(name + " (COIL) without a region of its own (a POTENTIAL region code) "
                             "beside a deforming mesh");
      for (int32_t e = 0; e < no_v_elements; ++e) {
        if (v_element_rgn(&v_elements[e]) != region) continue;
        for (int32_t k = 0; k < v_elements[e].type->node_count; ++k)
          if (moves(v_elements[e].nodes[k]))
            refuse_moving(name + " (COIL) whose region (POTENTIAL " + std::to_string(region) +
                          ") holds the moving node " +
                          std::to_string(v_elements[e].nodes[k]->number) +
                          "; a coil's region that moves or deforms (keep the moving part and "
                          "the air that stretches out of it)");
      }
    }
    const _SPARSE_VECTOR* v = source->load_vector;
    if (v == nullptr) continue;
    for (int32_t k = 0; k < v->n; ++k) {
      const int32_t u = v->index[k];
      if (u >= 0 && u < no_unknowns && moving[static_cast<size_t>(u)] && v->value[k] != 0.0)
        refuse_moving(name + " with its load in moving or deforming elements");
    }
  }
}

}  // namespace

void start_mesh_deformation() {
  mark_moving_nodes(no_v_elements, v_elements, no_nodes, nodes, no_s_regions, s_regions,
                    no_input_s_elements, input_s_elements);
  refuse_unfollowed_terms();
  read_deform_mesh(no_v_elements, v_elements, no_nodes, nodes, no_s_regions, s_regions,
                   mesh_unit_in_metres());
}
