// Dynamic motions in the time loop: field force, steps, history.
#include "option/dynamic_motion/motion_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/theta_weights.h"
#include "io/time_axis.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_history_file.h"
#include "io/initial_conditions.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deform_set.h"
#include "potential/node_potentials.h"
#include "post/coil_forces.h"
#include "post/forces.h"
#include "post/motion_json.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "source/field_sources.h"
#include "time_function/time_function.h"

namespace {

// Repeated steps of one position iteration before the step is given up.
constexpr int kPositionIterations = 100;

// The rows of this run, which post-processing in the same job takes the stored steps'
// positions from.
std::vector<_MOTION_HISTORY_ROW> history;

// The motion of block "19_Motion" that follows the record's time function.
const _MOTION* motion_of(const _DYNAMIC_MOTION* d) {
  for (int32_t i = 0; i < motion_count; ++i) {
    const _MOTION& m = motion_table[i];
    for (const _TIME_FUNCTION* f : {m.x_function, m.y_function, m.z_function, m.phi_function})
      if (f != nullptr && f->kind == TIME_DYNAMIC && f->parameters.dynamic == d) return &m;
  }
  return nullptr;
}

std::string index_name(size_t i) { return "Dynamic motion " + std::to_string(i + 1); }

// A record that drives a meshed part: the DEFORM_MOTION or the SLIDE_MOTION whose component
// it is.
bool drives_mesh(const _DYNAMIC_MOTION* d) {
  const _MOTION* m = motion_of(d);
  return m != nullptr && (m->type == MOTION_DEFORM || m->type == MOTION_SLIDE);
}

bool meshed_parts() {
  for (const _DYNAMIC_MOTION* d : dynamic_motions)
    if (drives_mesh(d)) return true;
  return false;
}

bool driven_coils() {
  for (const _DYNAMIC_MOTION* d : dynamic_motions) {
    const _MOTION* m = motion_of(d);
    if (m != nullptr && m->type == MOTION_COIL) return true;
  }
  return false;
}

const _DEFORM_SET* deform_set_of(const _MOTION* m) {
  for (int32_t s = 0; s < deform_sets.count; ++s)
    if (deform_sets.sets[s].motion == m) return &deform_sets.sets[s];
  return nullptr;
}

bool moves_rigidly(const _DEFORM_SET& set, const _MAT_PROPERTY* material) {
  for (int32_t i = 0; i < set.rigid_count; ++i)
    if (material != nullptr && set.rigid_mat_ids[i] == material->mat_id) return true;
  return false;
}

// A sliding rotor's force is that of the materials of its own mesh, the model the motion
// turns: a marked element of the other mesh would add a force on a part that does not move.
std::string rotor_material_refusal(const _DYNAMIC_MOTION* d, const _MOTION* m) {
  const std::string motion = "SLIDE_MOTION MOTION_ID " + std::to_string(m->motion_id);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const _MAT_PROPERTY* material = e.material.property;
    bool marked = false;
    for (int32_t k = 0; k < d->force_region->member_count && !marked; ++k)
      marked = material != nullptr && d->force_region->members[k].material == material;
    if (marked && v_element_model_data(&e) != m)
      return "MAT_ID " + std::to_string(material->mat_id) +
             " is marked add_FORCE_for_DYNAMIC_MOTION but has elements outside the mesh that " +
             motion + " turns, so their force would move a part they do not belong to: mark "
             "only the materials of the rotor's mesh";
  }
  return "";
}

// Why a meshed part cannot be driven by its nodal force (empty when it can).
std::string meshed_part_refusal(const _DYNAMIC_MOTION* d, const _MOTION* m) {
  const bool sliding = m->type == MOTION_SLIDE;
  const std::string motion = std::string(sliding ? "SLIDE_MOTION" : "DEFORM_MOTION") +
                             " MOTION_ID " + std::to_string(m->motion_id);
  if (d->force_source != 0 || d->force_region == nullptr)
    return "a meshed part (" + motion + ") is driven by the nodal force of its materials: give "
           "FORCE_INTEGRATION_REGION MOTION_TYPE 0 and mark the materials of the part "
           "add_FORCE_for_DYNAMIC_MOTION (MOTION_TYPE 1 is the force on moving coils)";
  if (!(d->region_factor > 0.0))
    return "REGION_FACTOR is 0 (its value when absent), so the field force would not act on "
           "the part of " + motion + ": give REGION_FACTOR 1 for a part meshed whole, or the "
           "number of copies of the mesh that make the whole model (4 for a quarter)";
  if (d->parameters->const_displacement != 0.0)
    return "CONST_DISPLACEMENT belongs to sliding surfaces, which this job has none of: set it "
           "to 0";
  // The rotor's materials are checked against its mesh when the steps start.
  if (sliding) return "";
  const _DEFORM_SET* set = deform_set_of(m);
  if (set == nullptr) return motion + " has no deformation set";
  for (int32_t k = 0; k < d->force_region->member_count; ++k) {
    const _MAT_PROPERTY* material = d->force_region->members[k].material;
    if (!moves_rigidly(*set, material))
      return "MAT_ID " + std::to_string(material != nullptr ? material->mat_id : 0) +
             " is marked add_FORCE_for_DYNAMIC_MOTION but does not move rigidly with " +
             motion + " (is_RIGID), so its force would move a part it does not belong to: "
             "mark only the materials of the moving part";
  }
  return "";
}

// Node forces of the last evaluation of a meshed part's force (3 per node).
std::vector<double> part_node_forces;

// The nodal force on the nodes of the part's materials in the solution x, along the
// direction of the motion; for a turning part the torque about the e3 axis of the motion's
// system through its origin, sum of ((p - o) x F) . e3 over the nodes where the step put
// them.
double meshed_part_force(_DYNAMIC_MOTION* d, const double* x) {
  QVX_CHECK(x != nullptr && d->force_region != nullptr && d->direction >= 1 &&
            d->direction <= 4);
  double* const kept = solution;
  const ScopeExit restore([kept] { solution = kept; });
  solution = const_cast<double*>(x);
  part_node_forces.resize(3 * static_cast<size_t>(no_nodes > 0 ? no_nodes : 1));
  nodal_forces_of_solution(part_node_forces.data());
  setup_nodal_force_marks(d->force_region);
  double f = 0.0;
  if (d->direction == 4) {
    const _COORDINATE_SYSTEM* axis = d->coordinate_system;
    QVX_CHECK(axis != nullptr);
    // A sliding rotor's mesh stays where it was read: its nodes stand where the motion
    // has turned them (the forces are turned into the fixed frame already).
    const bool sliding = analysis_type.motion_sliding != 0;
    for (int32_t i = 0; i < d->force_region->node_count; ++i) {
      const size_t n = static_cast<size_t>(d->force_region->node_list[i]);
      const double* F = &part_node_forces[3 * n];
      double p[3] = {nodes[n].position.x, nodes[n].position.y, nodes[n].position.z};
      if (sliding) move_point(p, node_model_data(&nodes[n]));
      const double r[3] = {p[0] - axis->origin[0], p[1] - axis->origin[1],
                           p[2] - axis->origin[2]};
      f += (r[1] * F[2] - r[2] * F[1]) * axis->e3[0] + (r[2] * F[0] - r[0] * F[2]) * axis->e3[1] +
           (r[0] * F[1] - r[1] * F[0]) * axis->e3[2];
    }
    return f;
  }
  for (int32_t i = 0; i < d->force_region->node_count; ++i)
    f += part_node_forces[3 * static_cast<size_t>(d->force_region->node_list[i]) +
                          static_cast<size_t>(d->direction - 1)];
  return f;
}

// Whether a material holds a field of its own that acts on the coils: a magnet, a law other
// than that of air, a conductivity (eddy currents).
bool acts_on_coils(const _MAT_PROPERTY& m) {
  if (m.source_kind != 0) return true;
  if (m.magnetic != nullptr) {
    const auto* mu = static_cast<const _PROPERTY_TENSOR*>(m.magnetic->payload);
    if (m.magnetic->kind != MAGNETIC_LINEAR || mu == nullptr || mu->anisotropic != 0 ||
        std::fabs(mu->value - MU0) > 1e-9 * MU0)
      return true;
  }
  return m.conductivity != nullptr &&
         (m.conductivity->anisotropic != 0 || m.conductivity->value != 0.0);
}

// What of the mesh would act on the coils with a field the force cannot take in.
std::string mesh_field_refusal(const std::string& part) {
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAT_PROPERTY& m = mat_properties[i];
    // A step solved again at a corrected position would advance the hysteresis twice.
    if (m.magnetic != nullptr && motion_position_iteration != 0 &&
        (m.magnetic->kind == MAGNETIC_JILES_ATHERTON || m.magnetic->kind == MAGNETIC_PLAY_MODEL))
      return "MAT_ID " + std::to_string(m.mat_id) +
             " has a hysteresis law, whose state a step solved again at the corrected position "
             "of a " + part + " (POSITION_ERROR) would advance twice: not available in this "
             "build. Give POSITION_ERROR 0 or a law without hysteresis";
  }
  for (int32_t i = 0; i < no_smat_ids; ++i)
    if (smat_properties[i].type != SMAT_NONE)
      return "SMAT_ID " + std::to_string(smat_properties[i].smat_id) +
             " is a surface material (impedance, gap, thin conductor or shell coil), and the "
             "force on a " + part + " from its field is not available in this build";
  for (int32_t s = 0; s < field_sources.count; ++s)
    if (field_source_at(s)->kind != SOURCE_COIL && field_source_at(s)->kind != SOURCE_MAGNET)
      return "SERIES_ID " + std::to_string(field_source_at(s)->series_id) +
             " drives a current in the mesh, and the force on a " + part + " from the field of "
             "a source other than COIL and MAGNET is not available in this build";
  return "";
}

// The force takes in the field of the mesh: it depends on the solution.
bool force_needs_field() {
  // The nodal force of a meshed part is that of the solved field.
  if (meshed_parts()) return true;
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if (acts_on_coils(mat_properties[i])) return true;
  return false;
}

// The mirror images of the mesh's field (as X_SYMMETRY, Y_SYMMETRY, Z_SYMMETRY): a mesh
// that lies on one side of x = 0, y = 0 or z = 0 is half of the model on that plane, whose
// other half mirrors it: 1 on a plane of B . n = 0 (a DIRICHLET_PLANE, or the outer
// boundary under FAR_BOUNDARY_CONDITION 0), -1 on one of H x n = 0 (a NEUMANN_PLANE, or
// the outer boundary under 1 and 3). A sector of a rotation about z (a periodic condition)
// is turned round the whole circle instead, entry 3 its sector count. The coils are given
// whole, so only the mesh's field needs its images.
int32_t mesh_mirror[4] = {0, 0, 0, 0};
bool mesh_field_on = false;

bool plane_listed(const _PLANE_LIST* list, int axis) {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    const _PLANE& p = list->planes[i];
    const double n[3] = {p.cx, p.cy, p.cz};
    if (std::fabs(std::fabs(n[axis]) - 1.0) < 1e-9 && std::fabs(p.c) <= distance_judge)
      return true;
  }
  return false;
}

// The sectors of a mesh with a periodic condition: one rotation about z by 360 / n degrees,
// -n when neighbouring sectors carry opposite fields; 0 without one.
int32_t sector_count(const _MESH_SETTINGS& ms) {
  if (ms.periodic_condition_count == 0) return 0;
  const _PERIODIC_CONDITION& c = ms.periodic_conditions[0];
  const double turns = c.kind == 2 && c.angle > 0.0 ? 2.0 * M_PI / c.angle : 0.0;
  const double n = std::round(turns);
  const bool whole = n >= 2.0 && n <= 3600.0 && std::fabs(turns - n) <= 1e-6 * n;
  if (ms.periodic_condition_count != 1 || !whole || (c.symmetry == 1 && std::fmod(n, 2.0) != 0.0))
    fail_invalid_argument(
        "The force on a moving coil from the field of the mesh takes the other sectors of a "
        "mesh with a periodic condition (block \"14_Periodic_Boundary_Conditions\") as turns "
        "of it about z: give one rotation (CYCLIC 2) whose ANGLE goes a whole number of times "
        "into 360 degrees (an even number of times with SYMMETRY 1), or model the whole "
        "circumference, or its halves by symmetry planes.\n");
  return static_cast<int32_t>(c.symmetry == 1 ? -n : n);
}

void find_mesh_mirrors() {
  const _MESH_SETTINGS& ms = mesh_settings;
  mesh_mirror[3] = sector_count(ms);
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int32_t i = 0; i < no_nodes; ++i) {
    const double x[3] = {nodes[i].position.x, nodes[i].position.y, nodes[i].position.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], x[a]);
      hi[a] = std::max(hi[a], x[a]);
    }
  }
  static const char* const axis_name[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    mesh_mirror[a] = 0;
    // The turns of a sector stand for its other sectors.
    if (mesh_mirror[3] != 0 && a < 2) continue;
    const bool half = (std::fabs(lo[a]) <= distance_judge && hi[a] > distance_judge) ||
                      (std::fabs(hi[a]) <= distance_judge && lo[a] < -distance_judge);
    if (!half) continue;
    if (plane_listed(ms.ht0_planes, a)) {
      mesh_mirror[a] = -1;
    } else if (plane_listed(ms.bn0_planes, a) || ms.far_boundary_condition == 0) {
      mesh_mirror[a] = 1;
    } else if (ms.far_boundary_condition == 1 || ms.far_boundary_condition == 3) {
      mesh_mirror[a] = -1;
    } else {
      fail_invalid_argument(std::string("The mesh lies on one side of the plane ") +
                            axis_name[a] +
                            " = 0, which FAR_BOUNDARY_CONDITION 2 leaves without a symmetry "
                            "condition, so the field of its mirror half on a moving coil is "
                            "not known: give the plane as a DIRICHLET_PLANE or NEUMANN_PLANE.\n");
    }
  }
}

void write_motion_line(int32_t n, double t) {
  if (motion_file == nullptr || motion_file->stream == nullptr) return;
  write_motion_history_row(motion_file, n, t);
}

void keep_history_row(int32_t n, double t) {
  _MOTION_HISTORY_ROW row{n, t, {}};
  for (const _DYNAMIC_MOTION* m : dynamic_motions)
    row.states.insert(row.states.end(), {m->position, m->velocity, m->force});
  history.push_back(std::move(row));
}

int32_t motion_total() { return static_cast<int32_t>(dynamic_motions.size()); }

void record_forces(double t, const double* x) {
  for (_DYNAMIC_MOTION* m : dynamic_motions) motion_field_force(m, x);
  (void)t;
}

}  // namespace

std::string dynamic_motion_refusal() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_transient == 0 || a.analysis_static != 0)
    return "parts driven by the field force are moved in transient runs only (TRANSIENT 1)";
  if (tp_step != 0 || tp_eec != nullptr)
    return "parts driven by the field force in a time-periodic run (TP_STEP, TP_EEC_OPTION) "
           "are not available in this build";
  const bool meshed = meshed_parts();
  for (size_t i = 0; i < dynamic_motions.size(); ++i) {
    const _DYNAMIC_MOTION* d = dynamic_motions[i];
    const std::string name = index_name(i) + ": ";
    const _MOTION* m = motion_of(d);
    if (m == nullptr ||
        (m->type != MOTION_COIL && m->type != MOTION_DEFORM && m->type != MOTION_SLIDE))
      return name + "only moving coils (COIL_MOTION) and meshed parts (DEFORM_MOTION, "
                    "SLIDE_MOTION) are driven by the field force in this build";
    if (d->psim_in != 0 || d->psim_const_f_in != 0 || d->psim_force_out != 0 ||
        d->psim_pos_out != 0 || d->psim_v_out != 0)
      return name + "the coupling to the outside circuit simulator (PSIM_COUPLING) is not "
                    "available in this build";
    // A driven coil takes the mesh's field at its points, which a deformed shape would
    // move; a turned rotor's magnetization and currents are taken where it stands.
    if (m->type == MOTION_COIL && analysis_type.motion_deform != 0)
      return name + "a coil driven by the field force beside a deforming mesh (DEFORM_MOTION) "
                    "is not available in this build (its force would take the mesh's field in "
                    "the deformed shape)";
    if (m->type != MOTION_COIL) {
      const std::string part = meshed_part_refusal(d, m);
      if (!part.empty()) return name + part;
      continue;
    }
    if (d->force_source != 1 || d->force_type != 1)
      return name + "a moving coil is driven by the J x B force on its current: give "
                    "FORCE_INTEGRATION_REGION MOTION_TYPE 1 and FORCE_TYPE 1 (the nodal force "
                    "is that of meshed parts)";
    if (!(d->region_factor > 0.0))
      return name + "REGION_FACTOR is 0 (its value when absent), so the field force would not "
                    "act on the coil: give REGION_FACTOR 1 (the coils are given whole)";
    if (d->parameters->const_displacement != 0.0)
      return name + "CONST_DISPLACEMENT belongs to sliding surfaces, which this job has none of: "
                    "set it to 0";
    const std::string coils = moving_coil_force_refusal(m);
    if (!coils.empty()) return name + coils;
    // A force that depends on the field solves the step again at each new position, and
    // every build of the step's right-hand side takes the coil vectors of the last solve:
    // the (1 - THETA) part would weigh the source of the step before at the new position.
    if (theta != 1.0 && force_needs_field())
      return name + "a coil driven by a force that depends on the field (iron, magnets or "
                    "conductors in the mesh) is solved again at each new position within a "
                    "step, which the source of the step before follows only under THETA 1: set "
                    "THETA 1 in block \"5_Convergence_Conditions\"";
  }
  const std::string mesh = mesh_field_refusal(meshed ? "meshed part" : "moving coil");
  if (!mesh.empty()) return mesh;
  return "";
}

double motion_field_force(_DYNAMIC_MOTION* motion, const double* x) {
  const _MOTION* m = motion_of(motion);
  QVX_CHECK(m != nullptr && motion->direction >= 1 && motion->direction <= 4);
  if (m->type != MOTION_COIL) {
    motion->force = meshed_part_force(motion, x) * motion->region_factor;
    return motion->force;
  }
  // A turning coil is driven by the torque about the axis of its motion's system.
  const _COORDINATE_SYSTEM* axis = motion->direction == 4 ? motion->coordinate_system : nullptr;
  QVX_CHECK(motion->direction != 4 || axis != nullptr);
  const int32_t* mirror = mesh_field_on ? mesh_mirror : nullptr;
  double* const kept = solution;
  const ScopeExit restore([kept] { solution = kept; });
  if (mesh_field_on) {
    // The element values are read through `solution`.
    QVX_CHECK(x != nullptr);
    solution = const_cast<double*>(x);
  }
  double f[3];
  if (axis != nullptr) {
    moving_coil_torque(m, mirror, axis->origin, f);
    motion->force = (f[0] * axis->e3[0] + f[1] * axis->e3[1] + f[2] * axis->e3[2]) *
                    motion->region_factor;
  } else {
    moving_coil_force(m, mirror, f);
    motion->force = f[motion->direction - 1] * motion->region_factor;
  }
  return motion->force;
}

bool dynamic_force_needs_field() { return !dynamic_motions.empty() && force_needs_field(); }

void start_dynamic_motions(double t, const double* x0) {
  history.clear();
  mesh_field_on = dynamic_force_needs_field();
  // The mirror images complete the mesh's field on coils given whole; a meshed part's
  // nodal force is that of the mesh as given (REGION_FACTOR makes it the whole part's).
  if (mesh_field_on && driven_coils()) find_mesh_mirrors();
  bind_dynamic_motion_forces();
  for (size_t i = 0; i < dynamic_motions.size(); ++i) {
    const _MOTION* m = motion_of(dynamic_motions[i]);
    if (m == nullptr || m->type != MOTION_SLIDE) continue;
    const std::string why = rotor_material_refusal(dynamic_motions[i], m);
    if (!why.empty())
      fail_invalid_argument("DYNAMIC time functions of block \"18_Time_Function\": " +
                            index_name(i) + ": " + why + ".\n");
  }
  for (_DYNAMIC_MOTION* m : dynamic_motions) {
    m->constant_displacement = 0.0;
    m->parameters->previous_mass = m->parameters->mass;
  }
  if (initial_step != -1) {
    read_old_motion(initial_step);
  } else {
    update_motions(t);
    record_forces(t, x0);
  }
  update_motions(t);
  for (_DYNAMIC_MOTION* m : dynamic_motions) accept_motion_step(m);
  open_file_replacing(motion_file);
  write_motion_history_head(motion_file, motion_total());
  write_motion_line(0, t);
  json_start_motion_history(static_cast<int32_t>(dynamic_motions.size()));
  json_add_motion_step(0, t);
  keep_history_row(0, t);
}

void advance_dynamic_motions(double t, double dt) {
  for (_DYNAMIC_MOTION* m : dynamic_motions) accept_motion_step(m);
  for (_DYNAMIC_MOTION* m : dynamic_motions) dynamic_motion_step(m, t, dt, theta_motion);
  update_motions(t);
  // A force that depends on the field is iterated with the solve (dynamic_motions_settled).
  if (motion_position_iteration == 0 || mesh_field_on) return;
  // The field force at the new position enters the step again until the position settles:
  // the step is then implicit in the force as well.
  for (int k = 0;; ++k) {
    bool settled = true;
    for (_DYNAMIC_MOTION* m : dynamic_motions) {
      motion_field_force(m, nullptr);
      const double change = dynamic_motion_iterate(m, k, t, dt);
      settled = settled && std::fabs(change) < m->position_error;
    }
    update_motions(t);
    if (settled) return;
    if (k + 1 == kPositionIterations)
      fail_runtime_error("ERROR: the position of the dynamic motions did not settle within " +
                         std::to_string(kPositionIterations) +
                         " iterations at t = " + std::to_string(t) +
                         " s. Give a larger POSITION_ERROR or a shorter time step.\n");
  }
}

void at_accepted_positions(double t, double dt, void (*at_previous)(void*), void* context) {
  std::vector<double> present(dynamic_motions.size());
  for (size_t i = 0; i < dynamic_motions.size(); ++i) {
    present[i] = dynamic_motions[i]->position;
    dynamic_motions[i]->position = dynamic_motions[i]->old_position;
  }
  const ScopeExit back([&present, t] {
    for (size_t i = 0; i < dynamic_motions.size(); ++i) dynamic_motions[i]->position = present[i];
    update_motions(t);
  });
  update_motions(t - dt);
  at_previous(context);
}

bool dynamic_motions_settled(double t, double dt, const double* x, int32_t solves) {
  if (!mesh_field_on || motion_position_iteration == 0) return true;
  bool settled = true;
  for (_DYNAMIC_MOTION* m : dynamic_motions) {
    motion_field_force(m, x);
    const double change = dynamic_motion_iterate(m, solves - 1, t, dt);
    settled = settled && std::fabs(change) < m->position_error;
  }
  update_motions(t);
  if (settled) return true;
  if (solves >= kPositionIterations)
    fail_runtime_error("ERROR: the position of the dynamic motions did not settle within " +
                       std::to_string(kPositionIterations) + " field solves at t = " +
                       std::to_string(t) +
                       " s. Give a larger POSITION_ERROR or a shorter time step.\n");
  return false;
}

void record_dynamic_motion_step(int32_t n, double t, const double* x) {
  record_forces(t, x);
  write_motion_line(n, t);
  json_add_motion_step(n, t);
  keep_history_row(n, t);
}

void end_dynamic_motions() {
  if (motion_file != nullptr && motion_file->state == FILE_WRITING) close_file_replacing(motion_file);
  write_motion_json();
}

double read_old_motion(int32_t step) {
  if (try_open_file(old_motion_file, "r") == nullptr)
    fail_logic_error("The run starts from stored step " + std::to_string(step) +
                     " and moves parts by the field force, which need their state of that "
                     "step: copy the file motion of the stored run to old_motion, as its "
                     "solutions to old_solutions.\n");
  const std::vector<_MOTION_HISTORY_ROW> rows = read_motion_history(old_motion_file, motion_total());
  close_file(old_motion_file);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].step != step) continue;
    for (size_t i = 0; i < dynamic_motions.size(); ++i) {
      dynamic_motions[i]->position = rows[r].states[3 * i];
      dynamic_motions[i]->velocity = rows[r].states[3 * i + 1];
      dynamic_motions[i]->force = rows[r].states[3 * i + 2];
    }
    return r > 0 ? rows[r].time - rows[r - 1].time : 0.0;
  }
  fail_runtime_error("File old_motion holds no state of step " + std::to_string(step) +
                     ": it is the history of another run, or of one that ended before it.\n");
}

void restore_dynamic_motion_step(int32_t n, double t) {
  // Post-processing alone takes the history the solve wrote.
  if (history.empty()) {
    open_file(motion_file, "r");
    history = read_motion_history(motion_file, motion_total());
    close_file(motion_file);
  }
  for (const _MOTION_HISTORY_ROW& row : history) {
    if (row.step != n) continue;
    if (!(std::fabs(row.time - t) <= 1e-9 * std::fabs(t) + 1e-300)) break;
    for (size_t i = 0; i < dynamic_motions.size(); ++i) {
      dynamic_motions[i]->position = row.states[3 * i];
      dynamic_motions[i]->velocity = row.states[3 * i + 1];
      dynamic_motions[i]->force = row.states[3 * i + 2];
    }
    return;
  }
  fail_runtime_error("File motion holds no state of stored step " + std::to_string(n) +
                     " at t = " + std::to_string(t) +
                     " s: it is not the history of the stored solutions. Run the solve phase "
                     "again.\n");
}

bool dynamic_position_at_step(const _TIME_FUNCTION* f, int32_t n, double* position) {
  if (f == nullptr || f->kind != TIME_DYNAMIC) return false;
  size_t index = dynamic_motions.size();
  for (size_t i = 0; i < dynamic_motions.size(); ++i)
    if (dynamic_motions[i] == f->parameters.dynamic) index = i;
  if (index == dynamic_motions.size()) return false;
  if (history.empty()) {
    open_file(motion_file, "r");
    history = read_motion_history(motion_file, motion_total());
    close_file(motion_file);
  }
  for (const _MOTION_HISTORY_ROW& row : history)
    if (row.step == n && row.states.size() >= 3 * (index + 1)) {
      *position = row.states[3 * index];
      return true;
    }
  return false;
}

void free_dynamic_motion_history() {
  history.clear();
  std::vector<double>().swap(part_node_forces);
  mesh_field_on = false;
  mesh_mirror[0] = mesh_mirror[1] = mesh_mirror[2] = mesh_mirror[3] = 0;
}
