// The gap-element matrix and the flux density in the layer.
#include "property/gap_element.h"

#include <cmath>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

namespace {

// The cast is unchecked, so the face's material property must be set and its data must hold a
// _GAP_PROPERTY.
const _GAP_PROPERTY& gap_property(const _S_ELEMENT* face) {
  return *static_cast<const _GAP_PROPERTY*>(face->material.property->data);
}

// t_u x t_v at (u, v) from the node derivatives.
MY_POINT face_normal(const _S_ELEMENT* s, const double* dN) {
  // dN holds the u and v derivatives of node k side by side at 2k and 2k + 1. The product is left
  // unnormalised because its length is the area per du dv, which the callers need.
  MY_POINT tu{0, 0, 0}, tv{0, 0, 0};
  for (int32_t k = 0; k < s->type->node_count; ++k) {
    const MY_POINT& x = s->nodes[k]->position;
    tu.x += x.x * dN[2 * k], tu.y += x.y * dN[2 * k], tu.z += x.z * dN[2 * k];
    tv.x += x.x * dN[2 * k + 1], tv.y += x.y * dN[2 * k + 1], tv.z += x.z * dN[2 * k + 1];
  }
  return {tu.y * tv.z - tu.z * tv.y, tu.z * tv.x - tu.x * tv.z, tu.x * tv.y - tu.y * tv.x};
}

// B and H of a side element at a point of the face; H by the element's own
// law, B / mu0 where it has none.
void side_field(const _V_ELEMENT* element, const MY_POINT& point, double B[3], double H[3]) {
  _NODE target{};
  target.position = point;
  double a, b, c;
  // The point lies on a face of the element: Newton's method lands on it
  // (in one step for straight elements).
  v_element_global_to_local(element, &target, &a, &b, &c);
  element_B_at_local_point(element, a, b, c, B);
  // The coil field is added before the law is evaluated, since H must follow from the total flux
  // density.
  add_coil_field_in_element(element, a, b, c, B);
  const _MAT_PROPERTY* m = element->material.property;
  const _MAGNETIC_PROPERTY* law = m != nullptr ? m->magnetic : nullptr;
  if (law != nullptr && law->h_and_coenergy != nullptr) {
    double coenergy;
    law->h_and_coenergy(B, element, a, b, c, H, &coenergy);
  } else {
    for (int32_t s = 0; s < 3; ++s) H[s] = B[s] / MU0;
  }
}

MY_POINT turned(const double R[3][3], const MY_POINT& x) {
  return {R[0][0] * x.x + R[0][1] * x.y + R[0][2] * x.z, R[1][0] * x.x + R[1][1] * x.y + R[1][2] * x.z,
          R[2][0] * x.x + R[2][1] * x.y + R[2][2] * x.z};
}

double distance2(const MY_POINT& a, const MY_POINT& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// Counterclockwise for a positive angle in radians: a quarter turn takes (1, 0, 0) to (0, 1, 0).
void rotation_about_z(double angle, double R[3][3]) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) R[i][j] = r[i][j];
}

bool on_any_plane(const _S_ELEMENT* face, const _PLANE_LIST* planes) {
  return planes != nullptr && s_element_find_plane(face, planes) != nullptr;
}

}  // namespace

void gap_element_matrix(const _S_REGION* region, double* values, int32_t* count) {
  const _S_ELEMENT* s = region->surface;
  const int32_t E = s->type->edge_count;
  *count = E * (E + 1) / 2;
  // The Gauss loop adds to the entries, so whatever the caller left in values is cleared first.
  for (int32_t i = 0; i < *count; ++i) values[i] = 0.0;
  const _GAP_PROPERTY& gap = gap_property(s);
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  double dN[2 * MAX_S_ELEMENT_NODES], c[MAX_S_ELEMENT_EDGES];
  // The reference curl c_j over the surface Jacobian J is the normal curl,
  // and the area element is J du dv: one 1/J remains.
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g];
    s->type->shape_derivatives(u, v, dN);
    s->type->edge_curls(u, v, c);
    const double J = s_element_jacobian(s, u, v, dN);
    // Symmetry leaves only k <= j to fill; entry (2, 1) goes to 2 * 3 / 2 + 1 = 4. Edge directions
    // are not applied here, whereas gap_element_flux_output applies them to the unknowns.
    for (int32_t j = 0; j < E; ++j)
      for (int32_t k = 0; k <= j; ++k)
        values[j * (j + 1) / 2 + k] += c[j] * c[k] * rule->weights[g] / J / gap.mu * gap.thickness;
  }
}

void gap_element_flux_output(const _S_REGION* region, double u, double v, double B[3]) {
  const _S_ELEMENT* s = region->surface;
  double dN[2 * MAX_S_ELEMENT_NODES], c[MAX_S_ELEMENT_EDGES];
  s->type->shape_derivatives(u, v, dN);
  s->type->edge_curls(u, v, c);
  const MY_POINT n = face_normal(s, dN);
  // B_n is S / |n| and the unit normal is n / |n|, so dividing by the squared length covers both
  // without a root. With n = (0, 0, 2) and S = 6, J2 is 4 and B is (0, 0, 3).
  const double J2 = n.x * n.x + n.y * n.y + n.z * n.z;
  double S = 0.0;
  for (int32_t i = 0; i < s->type->edge_count; ++i) {
    const double a = edge_unknown_value(0, s->edges[i]);
    if (a == 0.0) continue;
    // A clear direction bit reverses the unknown's sign, which brings it into the sense of the
    // face's own edge i.
    S += (bit_test(&s->edge_directions, i) ? 1.0 : -1.0) * a * c[i];
  }
  B[0] = S * n.x / J2, B[1] = S * n.y / J2, B[2] = S * n.z / J2;
}

void gap_side_turn(const _S_REGION* region, int32_t side, _GAP_SIDE_TURN* turn) {
  *turn = _GAP_SIDE_TURN{false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0};
  const _S_ELEMENT* s = region->surface;
  _NODE* const* nodes = side == 0 ? region->nodes_a : region->nodes_b;
  // An absent side keeps the defaults set above: not far, no turn, sign 1.
  if ((side == 0 ? region->element_a : region->element_b) == nullptr || nodes == nullptr) return;
  const MY_POINT &x = s->nodes[0]->position, &y = nodes[0]->position;
  const double tolerance = distance_judge * distance_judge;
  // Node 0 alone decides: a side whose first face node coincides with the face's own is near. Both
  // sides of the comparison are squared.
  if (distance2(x, y) < tolerance) return;
  // The side lies beyond the partner face of a face in the periodic
  // boundary (gap processing finds it only there).
  QVX_CHECK(mesh_settings.periodic_condition_count > 0);
  const _PERIODIC_CONDITION& condition = mesh_settings.periodic_conditions[0];
  turn->far = true;
  turn->sign = condition.symmetry == 1 ? -1.0 : 1.0;
  // Other kinds keep the identity as R, but far and sign already hold.
  if (condition.kind != 2 && condition.kind != 4) return;
  // Source to image turns by the angle, image to source back.
  rotation_about_z(condition.angle, turn->R);
  // The direction is found by trial on node 0. Both flat points take z from y, so only x and y are
  // compared and an axial offset does not matter. With a quarter turn and x = (1, 0, 0), forward
  // is (0, 1, 0); if the partner is at (0, -1, 0) the trial misses, the face is the image, and R
  // becomes the turn by minus the angle.
  const MY_POINT forward = turned(turn->R, x);
  const MY_POINT flat{forward.x, forward.y, y.z}, flat_y{y.x, y.y, y.z};
  if (distance2(flat, flat_y) >= tolerance) rotation_about_z(-condition.angle, turn->R);
}

void gap_element_nodal_forces(const _S_REGION* region, double* forces) {
  const _S_ELEMENT* s = region->surface;
  const int32_t n = s->type->node_count;
  for (int32_t i = 0; i < 3 * n; ++i) forces[i] = 0.0;
  const _V_ELEMENT* sides[2] = {region->element_a, region->element_b};
  const int32_t side_count = (sides[0] != nullptr) + (sides[1] != nullptr);
  // side_count divides the fields below, so a region without sides must leave here, after its
  // forces are zeroed.
  if (side_count == 0) return;
  _GAP_SIDE_TURN turns[2];
  gap_side_turn(region, 0, &turns[0]);
  gap_side_turn(region, 1, &turns[1]);
  const double mu = gap_property(s).mu;
  const bool bn_zero = on_any_plane(s, mesh_settings.bn0_planes);
  const bool ht_zero = on_any_plane(s, mesh_settings.ht0_planes);
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  double N[MAX_S_ELEMENT_NODES + 1], dN[2 * MAX_S_ELEMENT_NODES];
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g];
    s->type->shape_functions(u, v, N);
    s->type->shape_derivatives(u, v, dN);
    MY_POINT point;
    s_element_point(s, N, &point);
    double B[3] = {0, 0, 0}, H[3] = {0, 0, 0};
    for (int32_t k = 0; k < 2; ++k) {
      if (sides[k] == nullptr) continue;
      double Bs[3], Hs[3];
      if (!turns[k].far) {
        side_field(sides[k], point, Bs, Hs);
      } else {
        // The far side's field at the partner point, turned back to the
        // face (R^T), with the sign of an antiperiodic condition.
        _NODE* const* far_nodes = k == 0 ? region->nodes_a : region->nodes_b;
        // far_nodes[j] must correspond to face node j, since the face's own N then gives the
        // partner of the Gauss point.
        MY_POINT far_point{0, 0, 0};
        for (int32_t j = 0; j < n; ++j) {
          far_point.x += N[j] * far_nodes[j]->position.x;
          far_point.y += N[j] * far_nodes[j]->position.y;
          far_point.z += N[j] * far_nodes[j]->position.z;
        }
        double Bf[3], Hf[3];
        side_field(sides[k], far_point, Bf, Hf);
        const double(*R)[3] = turns[k].R;
        // The sum runs down column c of R, which applies the transpose. For a quarter turn, Bf =
        // (0, 1, 0) becomes (1, 0, 0) at the face, or (-1, 0, 0) with sign -1.
        for (int32_t c = 0; c < 3; ++c) {
          Bs[c] = turns[k].sign * (R[0][c] * Bf[0] + R[1][c] * Bf[1] + R[2][c] * Bf[2]);
          Hs[c] = turns[k].sign * (R[0][c] * Hf[0] + R[1][c] * Hf[1] + R[2][c] * Hf[2]);
        }
      }
      for (int32_t c = 0; c < 3; ++c) B[c] += Bs[c] / side_count, H[c] += Hs[c] / side_count;
    }
    const MY_POINT normal = face_normal(s, dN);
    // The face must have a nonzero area here, as J divides the normal.
    const double J = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    const double e[3] = {normal.x / J, normal.y / J, normal.z / J};
    const double Bn = bn_zero ? 0.0 : B[0] * e[0] + B[1] * e[1] + B[2] * e[2];
    const double He = H[0] * e[0] + H[1] * e[1] + H[2] * e[2];
    double Bl[3], Hl[3];
    for (int32_t c = 0; c < 3; ++c) {
      const double Ht = ht_zero ? 0.0 : H[c] - He * e[c];
      // The normal B and the tangential H are the parts that continue across a thin layer, so the
      // layer's field is built from these two and its own mu, not from the sides' permeabilities.
      Bl[c] = mu * Ht + Bn * e[c];
      Hl[c] = Bl[c] / mu;
    }
    const double W = 0.5 * (Bl[0] * Hl[0] + Bl[1] * Hl[1] + Bl[2] * Hl[2]);
    // T' e = H' (B'.e) - W e, and B'.e = B_n.
    const double da = J * rule->weights[g];
    // The minus sign gives the force on the side-A copy. With H_t = 0 the bracket is (B_n * B_n /
    // mu - W) e, half of the first term, so the traction is -B_n * B_n / (2 mu) along e, whichever
    // sign B_n has.
    for (int32_t k = 0; k < n; ++k)
      for (int32_t c = 0; c < 3; ++c) forces[3 * k + c] -= N[k] * (Hl[c] * Bn - W * e[c]) * da;
  }
}
