// J x B forces of the shell currents of PHICOIL shell-coil faces.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "post/forces.h"
#include "source/source_services.h"

namespace {

// Volume elements around each node, compressed: elements of node p are
// element_of[start[p] .. start[p + 1]).
struct NODE_ELEMENTS {
  std::vector<int32_t> start, element_of;
};

NODE_ELEMENTS node_elements() {
  NODE_ELEMENTS map;
  const size_t n = static_cast<size_t>(std::max(no_nodes, 0));
  map.start.assign(n + 1, 0);
  for (int32_t i = 0; i < no_v_elements; ++i)
    for (int32_t k = 0; k < v_elements[i].type->node_count; ++k)
      ++map.start[static_cast<size_t>(v_elements[i].nodes[k] - nodes) + 1];
  for (size_t p = 0; p < n; ++p) map.start[p + 1] += map.start[p];
  map.element_of.resize(static_cast<size_t>(map.start[n]));
  std::vector<int32_t> fill(map.start.begin(), map.start.end() - 1);
  for (int32_t i = 0; i < no_v_elements; ++i)
    for (int32_t k = 0; k < v_elements[i].type->node_count; ++k)
      map.element_of[static_cast<size_t>(
          fill[static_cast<size_t>(v_elements[i].nodes[k] - nodes)]++)] = i;
  return map;
}

bool holds_node(const _V_ELEMENT& e, const _NODE* node) {
  for (int32_t k = 0; k < e.type->node_count; ++k)
    if (e.nodes[k] == node) return true;
  return false;
}

// The volume elements on either side of face s (one on the outer boundary,
// none for a loose face): those holding all of its corners.
int32_t face_sides(const NODE_ELEMENTS& map, const _S_ELEMENT& s, int32_t sides[2]) {
  int32_t count = 0;
  const size_t p = static_cast<size_t>(s.nodes[0] - nodes);
  for (int32_t j = map.start[p]; j < map.start[p + 1] && count < 2; ++j) {
    const _V_ELEMENT& e = v_elements[map.element_of[static_cast<size_t>(j)]];
    bool all = true;
    for (int32_t k = 1; k < s.type->corner_count && all; ++k) all = holds_node(e, s.nodes[k]);
    if (all) sides[count++] = map.element_of[static_cast<size_t>(j)];
  }
  return count;
}

// The flux density on the face at a point: the mean of the two sides. A
// current sheet makes the tangential B jump by mu0 K x n; the sheet feels
// the mean, its own field adding no net push.
bool face_B(const int32_t sides[2], int32_t count, const MY_POINT& point, double B[3]) {
  B[0] = B[1] = B[2] = 0.0;
  _NODE target{};
  target.position = point;
  for (int32_t k = 0; k < count; ++k) {
    const _V_ELEMENT* e = &v_elements[sides[k]];
    double a, b, c, Bk[3];
    // Off by at most the tolerance of the mapping: a point on the face.
    v_element_global_to_local(e, &target, &a, &b, &c);
    element_B_at_local_point(e, a, b, c, Bk);
    for (int32_t s = 0; s < 3; ++s) B[s] += Bk[s] / count;
  }
  return count > 0;
}

}  // namespace

void shell_coil_jxb_forces(double* shell) {
  const size_t count = 3 * static_cast<size_t>(std::max(no_shell_coils, 0));
  std::fill(shell, shell + count, 0.0);
  if (count == 0) return;
  const NODE_ELEMENTS map = node_elements();
  size_t position = 0;
  for (int32_t i = 0; i < no_input_s_elements && position < count; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != S_KIND_SHELL_COIL) continue;
    double* F = shell + position;
    position += 3;
    int32_t sides[2];
    const int32_t side_count = face_sides(map, s, sides);
    if (side_count == 0) continue;
    const double thickness = shell_coil_thickness(&s);
    const _GAUSS_RULE& rule = **s.type->gauss_rule;
    for (int32_t g = 0; g < rule.point_count; ++g) {
      const double u = rule.coordinates[0][g], v = rule.coordinates[1][g];
      // K = J THICK, J the volume density the current record lists; area 0:
      // an output evaluation adds nothing to the sources' losses.
      double J[3], Q;
      phi_coil_joule_heat_at(&s, u, v, 0.0, J, &Q);
      if (J[0] == 0.0 && J[1] == 0.0 && J[2] == 0.0) continue;
      s_element_shape_and_normal(&s, u, v, 0);
      const double da = rule.weights[g] * s_element_scratch.s_jacobian;
      MY_POINT point;
      s_element_point(&s, s_element_scratch.shape_values, &point);
      double B[3];
      face_B(sides, side_count, point, B);
      // dF = K x B dA
      const double w = thickness * da;
      F[0] += (J[1] * B[2] - J[2] * B[1]) * w;
      F[1] += (J[2] * B[0] - J[0] * B[2]) * w;
      F[2] += (J[0] * B[1] - J[1] * B[0]) * w;
    }
  }
}
