// Element kernels of the scalar-potential analyses (see scalar_kernels.h).
#include "analysis/scalar_kernels.h"

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "matrix/element_matrices.h"
#include "mesh/mesh_records.h"
#include "property/property_tensor.h"

namespace {

// The global position of local point (a, b, c) from the shape values.
void global_point(const _V_ELEMENT* e, double a, double b, double c, double out[3]) {
  double N[MAX_ELEMENT_NODES];
  // The position is interpolated with the element's own shape functions, so the point follows
  // curved edges when the element has mid-side nodes.
  e->type->shape_functions(a, b, c, N);
  out[0] = out[1] = out[2] = 0.0;
  for (int32_t i = 0; i < e->type->node_count; ++i) {
    out[0] += N[i] * e->nodes[i]->position.x;
    out[1] += N[i] * e->nodes[i]->position.y;
    out[2] += N[i] * e->nodes[i]->position.z;
  }
}

}  // namespace

// K is overwritten, not added to, and must have room for packed_size(nn) entries, for example 4 *
// 5 / 2 = 10 for four nodes. The tensor is an argument and not read from the material, so
// scalar_joule_heat can pass the conductivity whatever the analysis solves for.
double scalar_element_matrix(const _V_ELEMENT* e, const _PROPERTY_TENSOR* tensor, double* K) {
  const int32_t nn = e->type->node_count;
  for (int64_t k = 0; k < packed_size(nn); ++k) K[k] = 0.0;
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  double volume = 0.0;
  double A[9] = {0.0};
  // Only a tensor that is both anisotropic and cylindrical has axes that turn with position. It is
  // evaluated anew at each Gauss point; any other is evaluated once, without a point.
  const bool varies = tensor != nullptr && tensor->anisotropic != 0 && tensor->cylindrical != 0;
  if (tensor != nullptr && !varies) material_tensor_matrix(tensor, nullptr, A);
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], c = rule->coordinates[2][g];
    // This call also fills rec with the shape derivatives and the inverse Jacobian, so it has to
    // come before transform_vectors.
    const double f = element_jacobian_det(e, a, b, c, &rec) * rule->weights[g];
    // The volume is summed before the null test, so an element without a tensor still returns its
    // volume.
    volume += f;
    if (tensor == nullptr) continue;
    if (varies) {
      double point[3];
      global_point(e, a, b, c, point);
      material_tensor_matrix(tensor, point, A);
    }
    transform_vectors(nn, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives),
                      rec.inverse_jacobian, rec.node_gradients);
    for (int32_t i = 0; i < nn; ++i) {
      const MY_POINT& p = rec.node_gradients[i];
      // A grad N_i
      const double ax = A[0] * p.x + A[1] * p.y + A[2] * p.z;
      const double ay = A[3] * p.x + A[4] * p.y + A[5] * p.z;
      const double az = A[6] * p.x + A[7] * p.y + A[8] * p.z;
      // Only j <= i is stored, and the entry also stands for (j, i), which relies on A being
      // symmetric. Entry (2, 1) lands at 2 * 3 / 2 + 1 = 4.
      for (int32_t j = 0; j <= i; ++j) {
        const MY_POINT& q = rec.node_gradients[j];
        K[packed_index(i, j)] += f * (ax * q.x + ay * q.y + az * q.z);
      }
    }
  }
  return volume;
}

// Returns the plain gradient; the minus sign of the field is applied by the caller, as
// field_and_flux does.
void element_potential_gradient(const _V_ELEMENT* e, const double* values, const _NODE* node_table,
                                double a, double b, double c, double gradient[3], double position[3]) {
  const int32_t nn = e->type->node_count;
  _ELEMENT_POINT_DATA rec;
  // The determinant is not needed here; the call is made for what it leaves in rec.
  element_jacobian_det(e, a, b, c, &rec);
  transform_vectors(nn, reinterpret_cast<const MY_POINT*>(rec.shape_derivatives), rec.inverse_jacobian,
                    rec.node_gradients);
  gradient[0] = gradient[1] = gradient[2] = 0.0;
  for (int32_t i = 0; i < nn; ++i) {
    // The pointer difference is the node's index, so the element's nodes must lie in node_table
    // and values must follow its order.
    const double v = values[e->nodes[i] - node_table];
    gradient[0] += v * rec.node_gradients[i].x;
    gradient[1] += v * rec.node_gradients[i].y;
    gradient[2] += v * rec.node_gradients[i].z;
  }
  if (position != nullptr) global_point(e, a, b, c, position);
}

// No absolute value is taken, so negative Jacobian determinants lower the sum and a badly numbered
// element can be recognised by its sign.
double scalar_element_volume(const _V_ELEMENT* e) {
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  double volume = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g)
    volume += element_jacobian_det(e, rule->coordinates[0][g], rule->coordinates[1][g],
                                   rule->coordinates[2][g], &rec) *
              rule->weights[g];
  return volume;
}

// The density is constant over the element. As the shape values sum to one, the entries add up to
// density times volume: density 2 in volume 3 gives 6 in total.
void element_load_vector(const _V_ELEMENT* e, double density, double* f) {
  const int32_t nn = e->type->node_count;
  for (int32_t i = 0; i < nn; ++i) f[i] = 0.0;
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  _ELEMENT_POINT_DATA rec;
  double N[MAX_ELEMENT_NODES];
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g], c = rule->coordinates[2][g];
    const double w = element_jacobian_det(e, a, b, c, &rec) * rule->weights[g];
    e->type->shape_functions(a, b, c, N);
    for (int32_t i = 0; i < nn; ++i) f[i] += w * density * N[i];
  }
}

void surface_mass_matrix(const _S_ELEMENT* s, double h, double* M) {
  const int32_t nn = s->type->node_count;
  for (int64_t k = 0; k < packed_size(nn); ++k) M[k] = 0.0;
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  // A reference to the shared scratch, not a copy: each s_element_shape_and_normal call below
  // replaces the values it shows, so the call must precede every read.
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g], 0);
    const double w = rule->weights[g] * at.s_jacobian * h;
    for (int32_t i = 0; i < nn; ++i)
      for (int32_t j = 0; j <= i; ++j)
        M[packed_index(i, j)] += w * at.shape_values[i] * at.shape_values[j];
  }
}

// Uses the same rule and weights as surface_mass_matrix, so with d = h * T_out the two together
// give a consistent transfer condition.
void surface_load_vector(const _S_ELEMENT* s, double d, double* f) {
  const int32_t nn = s->type->node_count;
  for (int32_t i = 0; i < nn; ++i) f[i] = 0.0;
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g], 0);
    const double w = rule->weights[g] * at.s_jacobian * d;
    for (int32_t i = 0; i < nn; ++i) f[i] += w * at.shape_values[i];
  }
}

double surface_area(const _S_ELEMENT* s) {
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  double area = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g], 0);
    area += rule->weights[g] * s_element_scratch.s_jacobian;
  }
  return area;
}

// Positive when the surface is hotter than the outside. With h = 10, a uniform T of 350, an
// outside value of 300 and area 0.5, the result is 10 * 50 * 0.5 = 250.
double surface_transfer_heat(const _S_ELEMENT* s, double h, double out_temperature,
                             const double* values, const _NODE* node_table) {
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  double heat = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g], 0);
    // T is interpolated afresh at each Gauss point, so a temperature that varies over the face is
    // integrated and not averaged first.
    double T = 0.0;
    for (int32_t i = 0; i < s->type->node_count; ++i)
      T += at.shape_values[i] * values[s->nodes[i] - node_table];
    heat += rule->weights[g] * at.s_jacobian * h * (T - out_temperature);
  }
  return heat;
}

// An unweighted average over the nodes, not an area integral: node values 1, 2 and 6 give 3
// whatever the shape of the face. It does not touch the shared scratch.
double surface_mean_value(const _S_ELEMENT* s, const double* values, const _NODE* node_table) {
  double sum = 0.0;
  for (int32_t i = 0; i < s->type->node_count; ++i) sum += values[s->nodes[i] - node_table];
  return sum / s->type->node_count;
}
