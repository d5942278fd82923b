// Deformed positions of the moving nodes of a set from its control volume
// elements: a node that deforms (its first unknown link DEFORM_NODE) takes
// the displacement of the set weighted by the interpolated weights of the
// control element around it, every other moving node the full
// displacement.
//
// Weight of a node: the coefficient of its first unknown link, 0 for a node
// fixed in place, 1 for a node moving rigidly, 0 for a free node. With the
// shape functions N_k of the control element at the node,
//   translation: x' = x + sum_k N_k w_k d      (d the set's displacement)
//   rotation:    theta' = theta + sum_k N_k w_k phi  about the motion's axis
// so a weight field that is linear in space is carried exactly by
// first-order control elements.
#pragma once

#include <cstdint>
#include <vector>

struct _DEFORM_SET;
struct _NODE;
struct _V_ELEMENT;

// One control volume element and its bounding box widened by a tolerance.
struct _CONTROL_VOLUME {
  const _V_ELEMENT* element;
  double low[3];
  double high[3];
};

// One element with its box widened by tolerance on every side.
_CONTROL_VOLUME control_volume_of(const _V_ELEMENT& element, double tolerance);

// The elements of material mat_id (bound materials), in table order, with
// their boxes widened by tolerance on every side.
std::vector<_CONTROL_VOLUME> control_volumes_of(int32_t element_count, const _V_ELEMENT* elements,
                                                int32_t mat_id, double tolerance);

// The set's displacement: the vector (m) of a translation along x, y or z,
// or the angle (radians) of a rotation. A motion of several components
// moves by no single displacement: std::invalid_argument naming the set.
struct _SET_DISPLACEMENT {
  bool rotation;
  double vector[3];
  double angle;
};
_SET_DISPLACEMENT set_displacement(const _DEFORM_SET& set);

// Position of a moving node that follows the motion whole.
void rigid_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d, const _NODE* node,
                         double out[3]);

// Position of a node that takes the fraction weight of the set's
// displacement (0 stays, 1 follows the motion whole; a rotation turns it by
// weight times the angle about the motion's axis).
void weighted_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d, const _NODE* node,
                            double weight, double out[3]);

// Position of a free node: the first control volume whose box holds it
// (bounds inclusive) and in which its reference coordinates lie within
// +-1.001 and whose first-order shape functions are all above -0.001 (the
// node lies inside the element, not only in its reference box). A node of that element without unknown list: "Node ID=<n> is
// not connected to FE mesh in control volume element\n" (std::logic_error);
// a free node in no control volume: std::invalid_argument naming it.
void deform_node_position(const _DEFORM_SET& set, const _SET_DISPLACEMENT& d,
                          const std::vector<_CONTROL_VOLUME>& volumes, const _NODE* node,
                          double out[3]);
