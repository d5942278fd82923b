// J x B forces of the sheet currents of faces: the shell currents of PHICOIL
// shell-coil faces and the eddy currents of thin conductors.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "mesh/meshed_model.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/forces.h"
#include "property/thin_conductor.h"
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
    add_coil_field_in_element(e, a, b, c, Bk);
    for (int32_t s = 0; s < 3; ++s) B[s] += Bk[s] / count;
  }
  return count > 0;
}

// out[3 f] = int K x B dA over face f of the kind (in table order), K the
// sheet current (A/m) that sheet_current(face, u, v, K) gives at a point,
// B the mean of the two sides.
template <class SheetCurrent>
void face_jxb_forces(int32_t kind, int32_t faces, double* out, SheetCurrent sheet_current) {
  const size_t count = 3 * static_cast<size_t>(std::max(faces, 0));
  std::fill(out, out + count, 0.0);
  if (count == 0) return;
  const NODE_ELEMENTS map = node_elements();
  size_t position = 0;
  for (int32_t i = 0; i < no_input_s_elements && position < count; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != kind) continue;
    double* F = out + position;
    position += 3;
    int32_t sides[2];
    const int32_t side_count = face_sides(map, s, sides);
    if (side_count == 0) continue;
    const _GAUSS_RULE& rule = **s.type->gauss_rule;
    for (int32_t g = 0; g < rule.point_count; ++g) {
      const double u = rule.coordinates[0][g], v = rule.coordinates[1][g];
      double K[3];
      sheet_current(s, u, v, K);
      if (K[0] == 0.0 && K[1] == 0.0 && K[2] == 0.0) continue;
      s_element_shape_and_normal(&s, u, v, 0);
      const double da = rule.weights[g] * s_element_scratch.s_jacobian;
      MY_POINT point;
      s_element_point(&s, s_element_scratch.shape_values, &point);
      double B[3];
      face_B(sides, side_count, point, B);
      // dF = K x B dA
      F[0] += (K[1] * B[2] - K[2] * B[1]) * da;
      F[1] += (K[2] * B[0] - K[0] * B[2]) * da;
      F[2] += (K[0] * B[1] - K[1] * B[0]) * da;
    }
  }
}

}  // namespace

void shell_coil_jxb_forces(double* shell) {
  face_jxb_forces(S_KIND_SHELL_COIL, no_shell_coils, shell,
                  [](const _S_ELEMENT& s, double u, double v, double K[3]) {
                    // K = J THICK, J the volume density the current record
                    // lists; area 0: an output evaluation adds nothing to the
                    // sources' losses.
                    double Q;
                    phi_coil_joule_heat_at(&s, u, v, 0.0, K, &Q);
                    const double thickness = shell_coil_thickness(&s);
                    for (int32_t c = 0; c < 3; ++c) K[c] *= thickness;
                  });
}

void thin_conductor_jxb_forces(double* thin) {
  face_jxb_forces(S_KIND_THIN_CONDUCTOR, no_thin_conductors, thin,
                  [](const _S_ELEMENT& s, double u, double v, double K[3]) {
                    // K = d sigma E_t, the induced sheet current.
                    double Q;
                    thin_conductor_current_density_at(&s, u, v, K, &Q);
                    const double d = thin_conductor_thickness(&s);
                    for (int32_t c = 0; c < 3; ++c) K[c] *= d;
                  });
}
