// Deformed positions from control volume elements
// (option/deformation/control_volume_interpolation.h).
#include "option/deformation/control_volume_interpolation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "mesh/point_locator.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"

namespace {

// Bounds are inclusive, so a point exactly on a box face counts as inside.
bool in_box(const _CONTROL_VOLUME& v, const MY_POINT& p) {
  const double x[3] = {p.x, p.y, p.z};
  for (int c = 0; c < 3; ++c)
    if (x[c] < v.low[c] || x[c] > v.high[c]) return false;
  return true;
}

// Turns p in place: in cylindrical coordinates about the motion axis only the angular component
// p[1] changes, so radius and axial position are kept. The angle is in radians.
void rotate_about_axis(const _MOTION* m, double angle, double p[3]) {
  point_to_local_cylindrical(motion_axis(m), p);
  p[1] += angle;
  cylindrical_point_to_global(motion_axis(m), p);
}

}  // namespace

// The box starts inverted, so the first node sets both bounds. The result keeps a pointer to e, so
// the element must outlive it.
_CONTROL_VOLUME control_volume_of(const _V_ELEMENT& e, double tolerance) {
  _CONTROL_VOLUME v{&e, {HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for (int32_t k = 0; k < e.type->node_count; ++k) {
    const double x[3] = {e.nodes[k]->position.x, e.nodes[k]->position.y, e.nodes[k]->position.z};
    for (int c = 0; c < 3; ++c) {
      v.low[c] = std::min(v.low[c], x[c]);
      v.high[c] = std::max(v.high[c], x[c]);
    }
  }
  // Widening keeps a node on the element's surface from being dropped by rounding before the exact
  // test is made.
  for (int c = 0; c < 3; ++c) {
    v.low[c] -= tolerance;
    v.high[c] += tolerance;
  }
  return v;
}

// Elements without a property are skipped. Element order is kept, and it matters:
// deform_node_position takes the first volume that holds the node.
std::vector<_CONTROL_VOLUME> control_volumes_of(int32_t element_count, const _V_ELEMENT* elements,
                                                int32_t mat_id, double tolerance) {
  std::vector<_CONTROL_VOLUME> volumes;
  for (int32_t i = 0; i < element_count; ++i) {
    const _V_ELEMENT& e = elements[i];
    if (e.material.property == nullptr || e.material.property->mat_id != mat_id) continue;
    volumes.push_back(control_volume_of(e, tolerance));
  }
  return volumes;
}

// Kinds 1 to 3 fill one component of the vector and kind 4 the angle. The default branch returns
// no value, so it relies on the failure call not coming back.
_SET_DISPLACEMENT set_displacement(const _DEFORM_SET& set) {
  const double d = set.position1 - set.position0;
  _SET_DISPLACEMENT out{false, {0.0, 0.0, 0.0}, 0.0};
  switch (set.motion->direction_kind) {
    case 1:
    case 2:
    case 3:
      out.vector[set.motion->direction_kind - 1] = d;
      return out;
    case 4:
      out.rotation = true;
      // Positions of a rotation are in degrees: from 10 to 100 gives d = 90 and an angle of about
      // 1.571 radians.
      out.angle = d * M_PI / 180.0;
      return out;
    default:
      fail_invalid_argument("DEFORM_MOTION MOTION_ID " + std::to_string(set.motion->motion_id) +
                            " moves along several components; the deformed mesh computed from "
                            "control volume elements follows one translation or one rotation. "
                            "Give one component, or give the deformed mesh "
                            "(CONTROL_ELEM_MAT_ID 0).\n");
  }
}

void rigid_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d, const _NODE* node,
                         double out[3]) {
  weighted_node_position(set, d, node, 1.0, out);
}

void weighted_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d, const _NODE* node,
                            double weight, double out[3]) {
  out[0] = node->position.x;
  out[1] = node->position.y;
  out[2] = node->position.z;
  // The weight scales the angle, not the straight path between the end positions, so a partly
  // moved node stays on its circle: weight 0.5 of 90 degrees turns it by 45 at the same radius.
  if (d.rotation) {
    rotate_about_axis(set.motion, weight * d.angle, out);
    return;
  }
  for (int k = 0; k < 3; ++k) out[k] += weight * d.vector[k];
}

// The weight is interpolated from the first link coefficient of each element node. With shape
// values 0.25 and 0.75 on coefficients 0 and 1 it is 0.75, so a translation of 2 moves the node by
// 1.5.
void deform_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d,
                          const std::vector<_CONTROL_VOLUME>& volumes, const _NODE* node,
                          double out[3]) {
  for (const _CONTROL_VOLUME& v : volumes) {
    // The cheap box test spares most volumes the search for local coordinates.
    if (!in_box(v, node->position)) continue;
    double a = 0.0, b = 0.0, c = 0.0;
    v_element_global_to_local(v.element, node, &a, &b, &c);
    // The box is larger than the element, so only the local coordinates decide whether the node is
    // inside.
    if (!v_element_holds_reference_point(*v.element, a, b, c)) continue;
    const _V_ELEMENT& e = *v.element;
    double N[MAX_ELEMENT_NODES];
    e.type->shape_functions(a, b, c, N);
    double weight = 0.0;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const _UNKNOWN_LIST* list = e.nodes[k]->unknowns;
      // This must come before links[0] is read, since an empty list has no first link.
      if (list == nullptr || list->count == 0)
        fail_logic_error("Node ID=" + std::to_string(e.nodes[k]->number) +
                         " is not connected to FE mesh in control volume element\n");
      weight += N[k] * list->links[0].coefficient;
    }
    weighted_node_position(set, d, node, weight, out);
    // The first holding element settles the position, so a node on a shared face is moved once.
    return;
  }
  // Reached also when the volume list is empty; out is then left unwritten.
  fail_invalid_argument("Node ID=" + std::to_string(node->number) +
                        " of a deforming material lies in no control volume element (MAT_ID " +
                        std::to_string(set.control_elem_mat_id) +
                        "), so its deformed position is unknown. Let the control volume "
                        "elements cover the deforming region.\n");
}
