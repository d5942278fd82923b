// The run-time side of mesh deformation (option/deformation/mesh_deformation.h).
#include "option/deformation/mesh_deformation.h"

#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/work_file_seal.h"
#include "mesh/mesh_records.h"
#include "option/deformation/deform_mesh_file.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion.h"
#include "property/mat_property.h"

namespace {

// Moves mesh nodes between two stored shapes by the present state of each set's motion.
// mark_moving_nodes decides which nodes may move; read_deform_mesh then has build_deform_set_nodes
// collect them and record their positions, loads the second shape and turns rotating sets to
// cylindrical coordinates. After that deform_nodes can run for one motion state after another
// until restore_original_nodes puts the first shape back and releases the arrays. The node
// pointers kept in deform_sets hold for one node table, which rebase_deform_node_pointers can
// exchange.
int32_t element_kind(const _V_ELEMENT& e) { return material_motion_kind(e.material.property); }

bool moving_kind(int32_t kind) {
  return kind == MOTION_KIND_RIGID || kind == MOTION_KIND_DEFORMING;
}

bool in_set_lists(const _DEFORM_SET& set, int32_t mat_id) {
  for (int32_t i = 0; i < set.rigid_count; ++i)
    if (set.rigid_mat_ids[i] == mat_id) return true;
  for (int32_t i = 0; i < set.deform_count; ++i)
    if (set.deform_mat_ids[i] == mat_id) return true;
  return false;
}

void put_position(_NODE* node, const double p[3]) {
  node->position.x = p[0];
  node->position.y = p[1];
  node->position.z = p[2];
}

// Walks the set's elements in table order and calls take(node) on each
// marked node of them not yet taken.
template <typename TAKE>
void walk_set_nodes(const _DEFORM_SET& set, int32_t element_count, const _V_ELEMENT* elements,
                    const _NODE* nodes, std::vector<char>& taken, TAKE take) {
  // Starting with no node taken makes two walks over unchanged elements and marks meet the nodes
  // in the same order, which the count and fill walks of build_deform_set_nodes depend on.
  std::fill(taken.begin(), taken.end(), 0);
  for (int32_t i = 0; i < element_count; ++i) {
    const _V_ELEMENT& e = elements[i];
    if (!moving_kind(element_kind(e)) || !in_set_lists(set, e.material.property->mat_id)) continue;
    for (int32_t j = 0; j < e.type->node_count; ++j) {
      _NODE* n = e.nodes[j];
      // The index is a pointer difference, so the elements must point into the very table passed
      // as nodes.
      const size_t index = static_cast<size_t>(n - nodes);
      if ((n->flags & NODE_MOVING) == 0 || taken[index] != 0) continue;
      taken[index] = 1;
      take(n);
    }
  }
}

// The region-interface partner of the set node numbered number: the
// surface node at the first position whose side-2 (then side-1) node has
// that number; null when none.
_NODE* interface_partner(int32_t number, int32_t region_count, const _S_REGION* regions) {
  for (int32_t r = 0; r < region_count; ++r) {
    const _S_REGION& g = regions[r];
    const int32_t n = g.surface->type->node_count;
    for (int32_t k = 0; k < n; ++k) {
      _NODE* surface_node = g.surface->nodes[k];
      if (surface_node == nullptr) continue;
      if (g.element_b != nullptr && g.nodes_b[k] != nullptr && g.nodes_b[k]->number == number)
        return surface_node;
      if (g.element_a != nullptr && g.nodes_a[k] != nullptr && g.nodes_a[k]->number == number)
        return surface_node;
    }
  }
  return nullptr;
}

[[noreturn]] void node_not_found(int32_t number) {
  fail_logic_error("Node data for ID=" + std::to_string(number) + " is not found in deform_mesh\n");
}

}  // namespace

void mark_moving_nodes(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                       _NODE* nodes, int32_t region_count, const _S_REGION* regions,
                       int32_t surface_count, const _S_ELEMENT* surfaces) {
  // Marks from an earlier call would otherwise survive on nodes that no longer move. The later
  // steps override one another, so their order decides the result.
  for (int32_t i = 0; i < node_count; ++i) nodes[i].flags &= ~NODE_MOVING;
  for (int32_t i = 0; i < element_count; ++i)
    if (moving_kind(element_kind(elements[i])))
      for (int32_t j = 0; j < elements[i].type->node_count; ++j)
        elements[i].nodes[j]->flags |= NODE_MOVING;
  // A node shared with a fixed element stays where it is.
  for (int32_t i = 0; i < element_count; ++i)
    if (element_kind(elements[i]) == MOTION_KIND_FIXED)
      for (int32_t j = 0; j < elements[i].type->node_count; ++j)
        elements[i].nodes[j]->flags &= ~NODE_MOVING;
  // The doubled nodes of a region interface move only as a pair.
  for (int32_t r = 0; r < region_count; ++r) {
    const _S_REGION& g = regions[r];
    const int32_t n = g.surface->type->node_count;
    if (g.element_a != nullptr && g.element_b != nullptr)
      for (int32_t k = 0; k < n; ++k)
        if ((g.nodes_a[k]->flags & NODE_MOVING) != 0 && (g.nodes_b[k]->flags & NODE_MOVING) != 0)
          g.surface->nodes[k]->flags |= NODE_MOVING;
    // An unmarked surface node takes the mark from its side nodes too. If the side 1 node is
    // marked and its side 2 partner is not, the surface node gets no mark above and the side 1
    // node loses its own here, so the doubled nodes stay together.
    for (int32_t k = 0; k < n; ++k) {
      if ((g.surface->nodes[k]->flags & NODE_MOVING) != 0) continue;
      if (g.element_a != nullptr) g.nodes_a[k]->flags &= ~NODE_MOVING;
      if (g.element_b != nullptr) g.nodes_b[k]->flags &= ~NODE_MOVING;
    }
  }
  for (int32_t i = 0; i < surface_count; ++i) {
    const _S_ELEMENT& s = surfaces[i];
    if (s.kind != S_KIND_THIN_CONDUCTOR || s.material.property == nullptr) continue;
    if (!moving_kind(surface_material_motion_kind(s.material.property))) continue;
    // Runs last, so a moving thin conductor marks its nodes even where a fixed element or an
    // interface cleared them.
    for (int32_t j = 0; j < s.type->node_count; ++j) s.nodes[j]->flags |= NODE_MOVING;
  }
}

// Needs the marks of mark_moving_nodes and the nodes at their original positions, since the
// present positions become the undeformed state.
void build_deform_set_nodes(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                            _NODE* nodes) {
  std::vector<char> taken(static_cast<size_t>(node_count), 0);
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    free_and_null(&set.node_pointers);
    free_and_null(&set.undeformed);
    free_and_null(&set.deformed);
    int32_t count = 0;
    walk_set_nodes(set, element_count, elements, nodes, taken, [&](_NODE*) { ++count; });
    set.node_count = count;
    const size_t n = static_cast<size_t>(count);
    set.node_pointers = QVX_CALLOC(_NODE*, n);
    set.undeformed = double_calloc(3 * n, __FILE__, __LINE__);
    set.deformed = double_calloc(3 * n, __FILE__, __LINE__);
    int32_t k = 0;
    walk_set_nodes(set, element_count, elements, nodes, taken, [&](_NODE* node) {
      set.node_pointers[k] = node;
      const double p[3] = {node->position.x, node->position.y, node->position.z};
      // Both states start equal, so a set whose deformed state is not filled in later stays in
      // place at every motion position.
      for (int c = 0; c < 3; ++c) set.undeformed[3 * k + c] = set.deformed[3 * k + c] = p[c];
      ++k;
    });
  }
}

void read_deform_mesh(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                      _NODE* nodes, int32_t region_count, const _S_REGION* regions,
                      double unit_factor) {
  build_deform_set_nodes(element_count, elements, node_count, nodes);
  // A deformed mesh the user gives (CONTROL_ELEM_MAT_ID 0) is input, not a
  // work file: it carries no seal. One that does was computed by a run with
  // control volume elements, and taking it for the user's would move the
  // nodes to another model's deformation.
  const bool given = deform_sets.count > 0 && deform_sets.sets[0].control_elem_mat_id == 0;
  _BLOCKED_FILE* record = given ? new_file("deform_mesh", 0) : deform_mesh_file;
  const ScopeExit release([&] {
    if (given) delete_file(record);
  });
  FILE* stream = open_file(record, "r");
  if (given) {
    int32_t head = 0;
    if (std::fread(&head, sizeof head, 1, stream) == 1 && head == WORK_FILE_SEAL_MAGIC)
      fail_invalid_argument(
          "File deform_mesh holds the deformed mesh that a run with control volume elements "
          "computed (CONTROL_ELEM_MAT_ID > 0); with CONTROL_ELEM_MAT_ID 0 it must be the "
          "deformed mesh you give: put it there (in the mesh input format), or give "
          "CONTROL_ELEM_MAT_ID again.\n");
    // The probe consumed the first bytes, and the blocks must be read from the start; rewind also
    // clears an end-of-file mark left by a very short file.
    std::rewind(stream);
  }
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    std::vector<int32_t> numbers(static_cast<size_t>(set.node_count));
    for (int32_t k = 0; k < set.node_count; ++k) numbers[k] = set.node_pointers[k]->number;
    std::vector<int32_t> found(numbers.size(), 0);
    // Reading goes on in the same stream from set to set, so the blocks must stand in table order,
    // the order write_deform_mesh uses.
    read_deform_mesh_block(stream, record->name, unit_factor,
                           make_deform_node_index(numbers), set.deformed, found.data());
    // A doubled node of a region interface that the file leaves out follows
    // its partner; the partner must have a deformed state of its own.
    for (int32_t k = 0; k < set.node_count; ++k) {
      if (found[k] != 0) continue;
      const _NODE* partner = interface_partner(numbers[k], region_count, regions);
      int32_t j = 0;
      while (partner != nullptr && j < set.node_count && set.node_pointers[j] != partner) ++j;
      // Three cases end here: no interface holds the number, the partner is outside this set, or
      // the partner has no deformed state either.
      if (partner == nullptr || j == set.node_count || found[j] == 0) node_not_found(numbers[k]);
      for (int c = 0; c < 3; ++c) set.deformed[3 * k + c] = set.deformed[3 * j + c];
      found[k] = 1;
    }
  }
  close_file(record);
  convert_rotating_sets();
}

void write_deform_mesh(double unit) {
  // The states go out as they stand, while read_deform_mesh converts rotating sets after reading,
  // so writing has to come before convert_rotating_sets.
  FILE* stream = open_file_replacing(deform_mesh_file);
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    std::vector<int32_t> numbers(static_cast<size_t>(set.node_count));
    for (int32_t k = 0; k < set.node_count; ++k) numbers[k] = set.node_pointers[k]->number;
    write_deform_mesh_block(stream, numbers.data(), set.deformed, set.node_count, unit);
  }
  end_deform_mesh(stream);
  close_file_replacing(deform_mesh_file);
}

// Rewrites both states in place, so it may run once per loaded mesh: a second run would take
// radius and angle for x and y.
void convert_rotating_sets() {
  const double pi = 3.141592653589793;
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    if (!motion_rotates(set.motion)) continue;
    const _COORDINATE_SYSTEM* axis = motion_axis(set.motion);
    const double d = set.position1 - set.position0;
    for (int32_t k = 0; k < set.node_count; ++k) {
      double* u = &set.undeformed[3 * k];
      double* v = &set.deformed[3 * k];
      point_to_local_cylindrical(axis, u);
      point_to_local_cylindrical(axis, v);
      const double delta = v[1] - u[1];
      // Keeps the angle difference on the side the motion turns to. With u at 170 degrees, v at
      // -170 and d = 20, delta is -340, below -180, so v becomes 190 and the interpolation sweeps
      // 20 degrees forward instead of 340 back.
      if (d > 0.0 && delta < -pi) v[1] += 2.0 * pi;
      if (d < 0.0 && delta > pi) v[1] -= 2.0 * pi;
    }
  }
}

// Works from the two stored states and not from the present node positions, so repeated calls do
// not accumulate.
void deform_nodes() {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    QVX_CHECK(set.node_count == 0 || set.node_pointers != nullptr);
    const _MOTION* m = set.motion;
    const double span = set.position1 - set.position0;
    const bool rotates = motion_rotates(m);
    // b is 0 at position0 and 1 at position1, and extrapolates beyond them: positions 0 and 10
    // with the motion at 2.5 give 0.25.
    const double b = (motion_component(m, 0) - set.position0) / span;
    const int32_t further = motion_component_count(m);
    for (int32_t k = 0; k < set.node_count; ++k) {
      const double* u = &set.undeformed[3 * k];
      const double* v = &set.deformed[3 * k];
      // x = D b + U (1 - b)
      double p[3];
      for (int c = 0; c < 3; ++c) p[c] = v[c] * b + u[c] * (1.0 - b);
      // Interpolating radius and angle before this conversion keeps the node on an arc;
      // interpolating global points would cut along the chord.
      if (rotates) cylindrical_point_to_global(motion_axis(m), p);
      for (int32_t i = 1; i <= further; ++i) {
        const double bi = (motion_component(m, i) - set.position0) / span;
        // Each further component adds its own share of the displacement, bi (v - u). With b = 0.25
        // and bi = 0.5, a set that does not rotate ends at u + 0.75 (v - u).
        for (int c = 0; c < 3; ++c) p[c] += v[c] * bi + u[c] * (1.0 - bi) - u[c];
      }
      put_position(set.node_pointers[k], p);
    }
  }
}

void restore_original_nodes() {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    // The null test makes a second call write nothing, as node_count keeps its value after the
    // arrays are released.
    for (int32_t k = 0; k < set.node_count && set.node_pointers != nullptr; ++k) {
      double p[3] = {set.undeformed[3 * k], set.undeformed[3 * k + 1], set.undeformed[3 * k + 2]};
      if (motion_rotates(set.motion)) cylindrical_point_to_global(motion_axis(set.motion), p);
      put_position(set.node_pointers[k], p);
    }
    free_and_null(&set.node_pointers);
    free_and_null(&set.undeformed);
    free_and_null(&set.deformed);
  }
}

void rebase_deform_node_pointers(const _NODE* old_table, _NODE* new_table, const int32_t* map) {
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    _DEFORM_SET& set = deform_sets.sets[s];
    if (set.node_pointers == nullptr) continue;
    for (int32_t k = 0; k < set.node_count; ++k) {
      // map gives the new index for each old one; a negative entry means the node has no place in
      // the new table, which must not happen to a set node. The stored states stay valid because
      // the order of k does not change.
      const int32_t j = map[set.node_pointers[k] - old_table];
      QVX_CHECK(j >= 0);
      set.node_pointers[k] = &new_table[j];
    }
  }
}
