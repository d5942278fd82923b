// Nodal forces by virtual work, force regions and the force arrays of a step.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "controller/output_signal.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "io/potential_gauge.h"
#include "io/post_settings.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/forces.h"
#include "post/force_records.h"
#include "potential/compact_storage.h"
#include "property/gap_element.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"

double* element_force = nullptr;
double* element_nodal_force = nullptr;
double* node_jxb_force = nullptr;
double* node_nodal_force = nullptr;
double* thin_conductor_force = nullptr;
double* shell_coil_force = nullptr;
double* thin_conductor_nodal_force = nullptr;
double* shell_coil_nodal_force = nullptr;
double force_total[3] = {0.0, 0.0, 0.0};
double* region_force = nullptr;
double* material_nodal_force = nullptr;
double* material_jxb_force = nullptr;
_BLOCKED_FILE* solutions_force_file = nullptr;

namespace {

// Per element and local node the three components of its term; sized once
// for the mesh so the element pass allocates nothing.
std::vector<double> element_terms;
// Number of nodal-force elements holding each node (element shares).
std::vector<int32_t> node_shares;
// Number of thin-conductor faces holding each node (their face rows).
std::vector<int32_t> sheet_faces_of_node;

int32_t region_count() {
  return force_regions.region_list != nullptr ? force_regions.region_list->region_count : 0;
}

size_t slots(int64_t n) { return static_cast<size_t>(n > 0 ? n : 1); }

// Element shares when the caller keeps no element array.
std::vector<double> element_share_scratch;
double* element_terms_scratch() {
  element_share_scratch.resize(slots(3 * static_cast<int64_t>(no_v_elements)));
  return element_share_scratch.data();
}

}  // namespace

void resolve_force_region_materials() {
  const int32_t regions = region_count();
  for (int32_t r = 0; r < regions; ++r) {
    _FORCE_REGION& region = force_regions.region_list->region_table[r];
    for (int32_t k = 0; k < region.member_count; ++k) {
      const int32_t id = region.members[k].mat_id;
      _MAT_PROPERTY* found = nullptr;
      for (int32_t m = 0; m < no_mat_ids && found == nullptr; ++m)
        if (mat_properties[m].mat_id == id) found = &mat_properties[m];
      if (found == nullptr)
        fail_invalid_argument("Material ID " + std::to_string(id) + " of FORCE_REGIONS is not found.");
      region.members[k].material = found;
    }
  }
}

void setup_nodal_force_marks(_FORCE_REGION* region) {
  if (region->element_list != nullptr) return;
  std::vector<uint8_t> node_mark(slots(no_nodes), 0);
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _MAT_PROPERTY* m = v_elements[i].material.property;
    bool member = false;
    for (int32_t k = 0; k < region->member_count && !member; ++k) member = region->members[k].material == m;
    if (!member || m == nullptr) continue;
    chosen.push_back(i);
    const _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k) node_mark[static_cast<size_t>(e.nodes[k] - nodes)] = 1;
  }
  region->element_count = static_cast<int32_t>(chosen.size());
  region->element_list = int_calloc(slots(region->element_count), __FILE__, __LINE__);
  std::copy(chosen.begin(), chosen.end(), region->element_list);
  int32_t count = 0;
  for (int32_t n = 0; n < no_nodes; ++n) count += node_mark[static_cast<size_t>(n)];
  region->node_count = count;
  region->node_list = int_calloc(slots(count), __FILE__, __LINE__);
  count = 0;
  for (int32_t n = 0; n < no_nodes; ++n)
    if (node_mark[static_cast<size_t>(n)] != 0) region->node_list[count++] = n;
}

namespace {

// The elements that the compact reload keeps for the force regions.
std::vector<_V_ELEMENT*> compact_region_elements;

bool region_member(const _FORCE_REGION& region, const _MAT_PROPERTY* m) {
  if (m == nullptr) return false;
  for (int32_t k = 0; k < region.member_count; ++k)
    if (region.members[k].material == m) return true;
  return false;
}

}  // namespace

// The force on a region's nodes takes the terms of every element at those
// nodes: the region's own elements and the layer around them are kept.
int32_t force_region_elements(_V_ELEMENT*** elements) {
  compact_region_elements.clear();
  *elements = nullptr;
  const int32_t regions = region_count();
  if (regions == 0) return 0;
  std::vector<uint8_t> node_mark(slots(no_nodes), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    bool member = false;
    for (int32_t r = 0; r < regions && !member; ++r)
      member = region_member(force_regions.region_list->region_table[r], e.material.property);
    if (!member) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) node_mark[static_cast<size_t>(e.nodes[k] - nodes)] = 1;
  }
  for (int32_t i = 0; i < no_v_elements; ++i) {
    _V_ELEMENT& e = v_elements[i];
    for (int32_t k = 0; k < e.type->node_count; ++k)
      if (node_mark[static_cast<size_t>(e.nodes[k] - nodes)] != 0) {
        compact_region_elements.push_back(&e);
        break;
      }
  }
  *elements = compact_region_elements.data();
  return static_cast<int32_t>(compact_region_elements.size());
}

// The region lists hold table positions: lists made on the table before the
// reload are dropped and made again on first use.
void rebase_force_element_pointers() {
  for (int32_t r = 0; r < region_count(); ++r) free_force_region_lists(&force_regions.region_list->region_table[r], 0);
  std::vector<_V_ELEMENT*>().swap(compact_region_elements);
}
void restore_force_element_pointers() {}

void free_force_region_lists(_FORCE_REGION* region, int32_t flag) {
  free_and_null(&region->element_list);
  free_and_null(&region->node_list);
  region->element_count = region->node_count = 0;
  if (flag != 0) {
    free_and_null(&region->members);
    region->member_count = 0;
  }
}

namespace {

// The per-step force arrays; the region forces and their signals stay.
void free_step_force_arrays() {
  free_and_null(&element_force);
  free_and_null(&element_nodal_force);
  free_and_null(&node_jxb_force);
  free_and_null(&node_nodal_force);
  free_and_null(&thin_conductor_force);
  free_and_null(&shell_coil_force);
  free_and_null(&thin_conductor_nodal_force);
  free_and_null(&shell_coil_nodal_force);
  free_and_null(&material_nodal_force);
  free_and_null(&material_jxb_force);
}

}  // namespace

void alloc_force_arrays() {
  const size_t e3 = slots(3 * static_cast<int64_t>(no_v_elements));
  const size_t n3 = slots(3 * static_cast<int64_t>(no_nodes));
  const size_t m6 = slots(6 * static_cast<int64_t>(no_mat_ids));
  free_step_force_arrays();
  element_force = double_calloc(e3, __FILE__, __LINE__);
  element_nodal_force = double_calloc(e3, __FILE__, __LINE__);
  node_jxb_force = double_calloc(n3, __FILE__, __LINE__);
  node_nodal_force = double_calloc(n3, __FILE__, __LINE__);
  thin_conductor_force = double_calloc(slots(3 * static_cast<int64_t>(no_thin_conductors)), __FILE__, __LINE__);
  shell_coil_force = double_calloc(slots(3 * static_cast<int64_t>(no_shell_coils)), __FILE__, __LINE__);
  thin_conductor_nodal_force =
      double_calloc(slots(3 * static_cast<int64_t>(no_thin_conductors)), __FILE__, __LINE__);
  shell_coil_nodal_force = double_calloc(slots(3 * static_cast<int64_t>(no_shell_coils)), __FILE__, __LINE__);
  material_nodal_force = double_calloc(m6, __FILE__, __LINE__);
  material_jxb_force = double_calloc(m6, __FILE__, __LINE__);
  if (region_force == nullptr) region_force = double_calloc(slots(6 * static_cast<int64_t>(region_count())), __FILE__, __LINE__);
}

void bind_force_signals() {
  free_and_null(&region_force);
  region_force = double_calloc(slots(6 * static_cast<int64_t>(region_count())), __FILE__, __LINE__);
  force_total[0] = force_total[1] = force_total[2] = 0.0;
  free_surface_force_marks();
  bind_output_signal(force_total, "FORCT");
  bind_output_signal(region_force, "FORC");
}

void free_nodal_force_data(int32_t flag) {
  free_step_force_arrays();
  free_and_null(&region_force);
  force_total[0] = force_total[1] = force_total[2] = 0.0;
  free_surface_force_marks();
  std::vector<double>().swap(element_terms);
  std::vector<int32_t>().swap(node_shares);
  std::vector<double>().swap(element_share_scratch);
  std::vector<_V_ELEMENT*>().swap(compact_region_elements);
  if (flag != 0)
    for (int32_t r = 0; r < region_count(); ++r)
      free_force_region_lists(&force_regions.region_list->region_table[r], 0);
}

bool nodal_force_element(const _V_ELEMENT* element) {
  if (nodal_force_option == 0) return true;
  if (nodal_force_option != 1) return false;
  const _MAT_PROPERTY* m = element->material.property;
  return m == nullptr || m->magnetic == nullptr || m->magnetic->kind != MAGNETIC_PACKING;
}

void element_nodal_force_terms(const _V_ELEMENT* element, const double* values, double* out) {
  const _V_ELEMENT_TYPE* type = element->type;
  const int32_t n = type->node_count;
  std::fill(out, out + 3 * n, 0.0);
  const _GAUSS_RULE& rule = **type->gauss_rule;
  const _MAT_PROPERTY* m = element->material.property;
  const _MAGNETIC_PROPERTY* law = m != nullptr ? m->magnetic : nullptr;
  _ELEMENT_POINT_DATA rec;
  MY_POINT grad[MAX_ELEMENT_NODES];
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    double B[3];
    element_B_from_values_at(element, values, a, b, c, B);
    add_coil_field_in_element(element, a, b, c, B);
    double H[3], w_co;
    if (law != nullptr && law->h_and_coenergy != nullptr) {
      law->h_and_coenergy(B, element, a, b, c, H, &w_co);
    } else {
      for (int32_t s = 0; s < 3; ++s) H[s] = B[s] / MU0;
      w_co = 0.5 * (B[0] * H[0] + B[1] * H[1] + B[2] * H[2]);
    }
    const double det = element_jacobian_det(element, a, b, c, &rec);
    transform_vectors(n, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives), rec.inverse_jacobian, grad);
    const double dv = rule.weights[g] * std::fabs(det);
    // T = H (x) B - w' I; F_k -= T grad N_k dV.
    double T[9];
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t s = 0; s < 3; ++s) T[3 * r + s] = H[r] * B[s] - (r == s ? w_co : 0.0);
    for (int32_t k = 0; k < n; ++k) {
      const double gk[3] = {grad[k].x, grad[k].y, grad[k].z};
      for (int32_t r = 0; r < 3; ++r)
        out[3 * k + r] -= (T[3 * r] * gk[0] + T[3 * r + 1] * gk[1] + T[3 * r + 2] * gk[2]) * dv;
    }
  }
}

void force_and_torque_of_nodes(const int32_t* node_positions, int32_t count,
                               const double* node_forces, double out[6]) {
  const _COORDINATE_SYSTEM* system = post_coordinate != nullptr ? post_coordinate : &global_coordinate;
  const bool sliding = analysis_type.motion_sliding != 0;
  double F[3] = {0.0, 0.0, 0.0}, T[3] = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = node_positions != nullptr ? node_positions[i] : i;
    const double* f = node_forces + 3 * static_cast<size_t>(n);
    const MY_POINT& at = nodes[n].position;
    double p[3] = {at.x, at.y, at.z};
    // A rotor's node stands where its motion puts it (its force is turned
    // alike by turn_moving_node_forces).
    if (sliding) move_point(p, node_model_data(&nodes[n]));
    const double r[3] = {p[0] - system->origin[0], p[1] - system->origin[1], p[2] - system->origin[2]};
    for (int32_t s = 0; s < 3; ++s) F[s] += f[s];
    T[0] += r[1] * f[2] - r[2] * f[1];
    T[1] += r[2] * f[0] - r[0] * f[2];
    T[2] += r[0] * f[1] - r[1] * f[0];
  }
  // The sums are turned into the system's axes (not point by point: a
  // cylindrical system's radial direction has no meaning for a total).
  vector_to_local(system, F, out, nullptr);
  vector_to_local(system, T, out + 3, nullptr);
}

namespace {

// A sliding run solves each rotor in its own mesh, which stays where it was
// read: its nodal forces come out in the rotor's frame and are turned into
// the fixed frame by the rotation its motion has at the step.
void turn_moving_node_forces(double* node_forces) {
  if (analysis_type.motion_sliding == 0) return;
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _MOTION* motion = node_model_data(&nodes[i]);
    if (motion != nullptr) rotate_vector(node_forces + 3 * static_cast<size_t>(i), motion);
  }
}

// Sums per material: each material's nodes once, forces and torques.
void sum_per_material(const double* node_forces, double* per_material) {
  std::vector<uint8_t> mark(slots(no_nodes));
  std::vector<int32_t> list;
  for (int32_t m = 0; m < no_mat_ids; ++m) {
    std::fill(mark.begin(), mark.end(), 0);
    list.clear();
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (e.material.property != &mat_properties[m]) continue;
      for (int32_t k = 0; k < e.type->node_count; ++k) {
        const int32_t n = static_cast<int32_t>(e.nodes[k] - nodes);
        if (mark[static_cast<size_t>(n)] == 0) mark[static_cast<size_t>(n)] = 1, list.push_back(n);
      }
    }
    force_and_torque_of_nodes(list.data(), static_cast<int32_t>(list.size()), node_forces,
                              per_material + 6 * static_cast<size_t>(m));
  }
}

// The gap layers pass the Maxwell stress across the cut: each side's node
// copies take the pull of the layer, which no volume element carries.
// Serial and in region order, as the scatter above.
void add_gap_layer_forces(double* node_forces) {
  double F[3 * MAX_S_ELEMENT_NODES];
  for (int32_t r = 0; r < no_s_regions; ++r) {
    const _S_REGION& region = s_regions[r];
    if (region.element_a == nullptr && region.element_b == nullptr) continue;
    gap_element_nodal_forces(&region, F);
    for (int32_t side = 0; side < 2; ++side) {
      _NODE* const* side_nodes = side == 0 ? region.nodes_a : region.nodes_b;
      if ((side == 0 ? region.element_a : region.element_b) == nullptr) continue;
      _GAP_SIDE_TURN turn;
      gap_side_turn(&region, side, &turn);
      const double sign = side == 0 ? 1.0 : -1.0;
      for (int32_t k = 0; k < region.surface->type->node_count; ++k)
        for (int32_t s = 0; s < 3; ++s)
          node_forces[3 * static_cast<size_t>(side_nodes[k] - nodes) + s] +=
              sign * (turn.R[s][0] * F[3 * k] + turn.R[s][1] * F[3 * k + 1] +
                      turn.R[s][2] * F[3 * k + 2]);
    }
  }
}

// A node on a symmetry plane (B.n = 0 or H x n = 0) has the mirror image
// of its elements on the far side, whose stress cancels the component of its
// force normal to the plane: that component, the field's pressure on the
// cut, is no force of the whole model and is dropped. The in-plane
// components are the node's share of its whole-model force.
void drop_symmetry_plane_pressure(double* node_forces) {
  const _PLANE_LIST* lists[2] = {mesh_settings.bn0_planes, mesh_settings.ht0_planes};
  if ((lists[0] == nullptr || lists[0]->count == 0) &&
      (lists[1] == nullptr || lists[1]->count == 0))
    return;
#pragma omp parallel for schedule(static)
  for (int32_t i = 0; i < no_nodes; ++i) {
    double* f = node_forces + 3 * static_cast<size_t>(i);
    for (const _PLANE_LIST* list : lists) {
      if (list == nullptr) continue;
      for (int32_t p = 0; p < list->count; ++p) {
        const _PLANE& plane = list->planes[p];
        if (node_on_plane(&nodes[i], &plane) == 0) continue;
        const double along = f[0] * plane.cx + f[1] * plane.cy + f[2] * plane.cz;
        f[0] -= along * plane.cx;
        f[1] -= along * plane.cy;
        f[2] -= along * plane.cz;
      }
    }
  }
}

// Each sheet face's share of the nodal forces of its nodes, for the faces of
// one kind (thin conductors, or shell coils) in table order: a node on k
// faces of the kind gives each of them 1 / k of its force. The Maxwell
// stress of the volume elements on a sheet's two sides jumps with the
// sheet's tangential B, so the nodes of a sheet in air carry the J x B force
// of its current, and the face rows add up to the forces of the sheet's
// nodes. Zeros when no face is given.
void sheet_face_nodal_forces(int32_t kind, int32_t count, const double* node_forces,
                             double* out) {
  if (out == nullptr) return;
  const size_t faces = static_cast<size_t>(std::max(count, 0));
  std::fill(out, out + 3 * faces, 0.0);
  if (faces == 0) return;
  sheet_faces_of_node.assign(slots(no_nodes), 0);
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != kind) continue;
    for (int32_t k = 0; k < s.type->node_count; ++k)
      sheet_faces_of_node[static_cast<size_t>(s.nodes[k] - nodes)] += 1;
  }
  size_t position = 0;
  for (int32_t i = 0; i < no_input_s_elements && position < 3 * faces; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != kind) continue;
    double* F = out + position;
    position += 3;
    for (int32_t k = 0; k < s.type->node_count; ++k) {
      const size_t n = static_cast<size_t>(s.nodes[k] - nodes);
      for (int32_t c = 0; c < 3; ++c) F[c] += node_forces[3 * n + c] / sheet_faces_of_node[n];
    }
  }
}

void sheet_faces_nodal_forces(const double* node_forces, double* thin, double* shell) {
  sheet_face_nodal_forces(S_KIND_THIN_CONDUCTOR, no_thin_conductors, node_forces, thin);
  sheet_face_nodal_forces(S_KIND_SHELL_COIL, no_shell_coils, node_forces, shell);
}

}  // namespace

void nodal_forces_of_solution(double* node_forces) {
  const int32_t count = no_v_elements;
  const size_t width = 3 * MAX_ELEMENT_NODES;
  element_terms.resize(slots(count) * width);
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    const int32_t chunk = (count + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
    double values[MAX_ELEMENT_EDGES];
    try {
      for (int32_t i = begin; i < end; ++i) {
        double* out = element_terms.data() + static_cast<size_t>(i) * width;
        if (!nodal_force_element(&v_elements[i]) ||
            (v_elements[i].edges == nullptr && !scalar_potential_element(&v_elements[i]))) {
          std::fill(out, out + width, 0.0);
          continue;
        }
        element_edge_values(&v_elements[i], 0, values);
        element_nodal_force_terms(&v_elements[i], values, out);
      }
    } catch (...) {
#pragma omp critical(nodal_force_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  // One serial scatter in element order: the sums do not depend on the
  // number of threads.
  std::fill(node_forces, node_forces + 3 * static_cast<size_t>(no_nodes), 0.0);
  node_shares.assign(slots(no_nodes), 0);
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const double* terms = element_terms.data() + static_cast<size_t>(i) * width;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const size_t n = static_cast<size_t>(e.nodes[k] - nodes);
      for (int32_t s = 0; s < 3; ++s) node_forces[3 * n + s] += terms[3 * k + s];
      node_shares[n] += 1;
    }
  }
  add_gap_layer_forces(node_forces);
  drop_symmetry_plane_pressure(node_forces);
  turn_moving_node_forces(node_forces);
}

void calculate_nodal_forces(double* node_forces, double* element_forces, double* thin,
                            double* shell) {
  nodal_forces_of_solution(node_forces);
  nodal_force_sums(node_forces, element_forces);
  sheet_faces_nodal_forces(node_forces, thin, shell);
}

void nodal_force_sums(const double* node_forces, double* element_forces) {
  const int32_t count = no_v_elements;
  if (static_cast<int64_t>(node_shares.size()) < no_nodes) {
    node_shares.assign(slots(no_nodes), 0);
    for (int32_t i = 0; i < count; ++i)
      for (int32_t k = 0; k < v_elements[i].type->node_count; ++k) node_shares[static_cast<size_t>(v_elements[i].nodes[k] - nodes)] += 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    double* f = element_forces + 3 * static_cast<size_t>(i);
    f[0] = f[1] = f[2] = 0.0;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const size_t n = static_cast<size_t>(e.nodes[k] - nodes);
      for (int32_t s = 0; s < 3; ++s) f[s] += node_forces[3 * n + s] / node_shares[n];
    }
  }
  double whole[6];
  force_and_torque_of_nodes(nullptr, no_nodes, node_forces, whole);
  const double f = mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0;
  for (int32_t s = 0; s < 3; ++s) force_total[s] = f * whole[s];
  if (material_nodal_force != nullptr) sum_per_material(node_forces, material_nodal_force);
  if (region_force == nullptr && region_count() > 0)
    region_force = double_calloc(slots(6 * static_cast<int64_t>(region_count())), __FILE__, __LINE__);
  for (int32_t r = 0; r < region_count(); ++r) {
    _FORCE_REGION* region = &force_regions.region_list->region_table[r];
    setup_nodal_force_marks(region);
    double* out = region_force + 6 * static_cast<size_t>(r);
    force_and_torque_of_nodes(region->node_list, region->node_count, node_forces, out);
    for (int32_t s = 0; s < 6; ++s) out[s] *= f;
  }
}

void nodal_forces_to_file(double* node_forces) {
  if (solutions_force_file == nullptr) fail_logic_error("The force record of the step has no open file.");
  calculate_nodal_forces(node_forces, element_nodal_force != nullptr ? element_nodal_force : element_terms_scratch(),
                         nullptr, nullptr);
  blocked_fwrite(node_forces, sizeof(double), 3 * static_cast<size_t>(std::max(no_nodes, 0)), solutions_force_file);
}

int64_t nodal_force_total_count() {
  return 3 + (material_nodal_force != nullptr ? 6 * int64_t{no_mat_ids} : 0) +
         (region_force != nullptr ? 6 * int64_t{region_count()} : 0);
}

void copy_nodal_force_totals(double* out) {
  out = std::copy(force_total, force_total + 3, out);
  if (material_nodal_force != nullptr)
    out = std::copy(material_nodal_force, material_nodal_force + 6 * static_cast<size_t>(no_mat_ids), out);
  if (region_force != nullptr) std::copy(region_force, region_force + 6 * static_cast<size_t>(region_count()), out);
}

void set_nodal_force_totals(const double* in) {
  std::copy(in, in + 3, force_total);
  in += 3;
  if (material_nodal_force != nullptr) {
    std::copy(in, in + 6 * static_cast<size_t>(no_mat_ids), material_nodal_force);
    in += 6 * static_cast<size_t>(no_mat_ids);
  }
  if (region_force != nullptr) std::copy(in, in + 6 * static_cast<size_t>(region_count()), region_force);
}

void print_nodal_forces_from_file(const double* node_forces, double* element_forces, double* thin,
                                  double* shell, const double* totals) {
  nodal_force_sums(node_forces, element_forces);
  if (totals != nullptr) set_nodal_force_totals(totals);
  sheet_faces_nodal_forces(node_forces, thin, shell);
  FILE* out = output_file != nullptr ? output_file->stream : nullptr;
  if (out == nullptr) return;
  print_total_nodal_forces(out);
  if (force_regions.region_list != nullptr) print_region_forces(out);
}
