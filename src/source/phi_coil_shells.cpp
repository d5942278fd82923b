// The shell parts of PHICOIL sources: the current a part carries in its
// shell-coil faces (A/m, the conduction potential's in-surface gradient),
// their share of the source's load vector and their Joule losses.
#include <cstdint>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "property/surface_material.h"
#include "source/conduction_problem.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

constexpr int32_t PHI_COIL_CODE_BASE = 20000;

// The load vector drives a source that no circuit feeds with the part
// currents as given, so the field it solved belongs to scale 1.
double part_scale(const _FIELD_SOURCE* source) {
  return source->circuit_driven != 0 ? source->amplitude : 1.0;
}

double squared(const double J[3]) { return J[0] * J[0] + J[1] * J[1] + J[2] * J[2]; }

// The PHICOIL parts whose MAT_IDS name the face's shell-coil material, each
// with its source: visit(source index, source, part).
template <typename F>
void for_each_covering_part(const _S_ELEMENT* element, F visit) {
  if (element->kind != S_KIND_SHELL_COIL) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind != SOURCE_PHICOIL || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    for (int32_t k = 0; k < data->part_count; ++k)
      if (phi_coil_covers_surface(&data->phi_coil[k], element))
        visit(i, source, &data->phi_coil[k]);
  }
}

// The sheet current of a face at (u, v): the sum over the covering parts of
// their J_s (A/m), part i of source at scale(i, source). Two parts on one
// face both load the field, so the sheet carries their sum.
template <typename Scale>
void total_sheet_current(const _S_ELEMENT* element, double u, double v, Scale scale,
                         double total[3]) {
  total[0] = total[1] = total[2] = 0.0;
  for_each_covering_part(
      element, [&](int32_t i, _FIELD_SOURCE* source, const _PHI_COIL_PART* part) {
        double J[3], q;
        phi_coil_current_density_at(part, scale(i, source), element, u, v, J, &q);
        for (int32_t k = 0; k < 3; ++k) total[k] += J[k];
      });
}

// The share of part k in the sheet's loss per unit thickness (W/m), J_k .
// J_total / SIGMA_k: the power of the field J_total / SIGMA_k driving the
// part's own current. The shares add up to |J_total|^2 / SIGMA when the
// parts' SIGMA agree; one part alone has |J_k|^2 / SIGMA.
double loss_share(const double J[3], const double total[3], double sigma) {
  return sigma != 0.0 ? (J[0] * total[0] + J[1] * total[1] + J[2] * total[2]) / sigma : 0.0;
}

// dense[unknown - 1] += s_k x values[k] x coefficient over the A_EDGE links
// of every edge k of the face, s_k its orientation in the face.
void scatter_face_vector(const _S_ELEMENT* element, const double* values, double* dense) {
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    const double sign = bit_test(&element->edge_directions, k) != 0 ? 1.0 : -1.0;
    const _UNKNOWN_LIST* list = element->edges[k]->unknowns;
    if (list == nullptr) continue;
    for (uint32_t j = 0; j < list->count; ++j) {
      const _UNKNOWN_LINK& link = list->links[j];
      if (link.code == A_EDGE) dense[link.unknown - 1] += sign * values[k] * link.coefficient;
    }
  }
}

}  // namespace

bool phi_coil_covers_surface(const _PHI_COIL_PART* part, const _S_ELEMENT* element) {
  if (element->kind != S_KIND_SHELL_COIL || part->surface_ids == nullptr) return false;
  for (int32_t id : *part->surface_ids)
    if (find_smat_property(id) == element->material.property) return true;
  return false;
}

bool phi_coil_shell_parts_present() {
  if (no_shell_coils <= 0) return false;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind != SOURCE_PHICOIL || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    for (int32_t k = 0; k < data->part_count; ++k)
      if (data->phi_coil[k].surface_ids != nullptr && !data->phi_coil[k].surface_ids->empty())
        return true;
  }
  return false;
}

double shell_coil_thickness(const _S_ELEMENT* element) {
  QVX_CHECK(element->kind == S_KIND_SHELL_COIL && element->material.property != nullptr);
  return static_cast<const _SHELL_COIL_PROPERTY*>(element->material.property->data)->thickness;
}

void phi_coil_current_density_at(const _PHI_COIL_PART* part, double scale,
                                 const _S_ELEMENT* element, double u, double v,
                                 double* current_density, double* joule_density) {
  s_element_shape_and_normal(element, u, v, 1);
  const int32_t tag = PHI_COIL_CODE_BASE + part->part_number;
  double* J = current_density;
  J[0] = J[1] = J[2] = 0.0;
  for (int32_t i = 0; i < element->type->node_count; ++i) {
    const double phi = conductor_node_potential(element->nodes[i], tag);
    const MY_POINT& g = s_element_scratch.node_gradients[i];
    J[0] -= phi * g.x;
    J[1] -= phi * g.y;
    J[2] -= phi * g.z;
  }
  for (int k = 0; k < 3; ++k) J[k] *= scale;
  *joule_density = part->sigma != 0.0 ? squared(J) / part->sigma : 0.0;
}

void add_phi_coil_surface_elements(_FIELD_SOURCE* source, double* dense, double* joule) {
  if (source->kind != SOURCE_PHICOIL || no_shell_coils <= 0) return;
  const _CONDUCTOR_SOURCE* data = conductor_source(source);
  double values[MAX_S_ELEMENT_EDGES], J[3], q = 0.0;
  for (int32_t s = 0; s < no_input_s_elements; ++s) {
    const _S_ELEMENT* element = &input_s_elements[s];
    for (int32_t k = 0; k < data->part_count; ++k) {
      const _PHI_COIL_PART* part = &data->phi_coil[k];
      if (!phi_coil_covers_surface(part, element)) continue;
      // values_k = integral over the face of J_s . t_k, t_k the in-surface
      // edge functions; the loss integral of |J_s|^2 / (SIGMA THICK).
      const int32_t ne = element->type->edge_count;
      for (int32_t e = 0; e < ne; ++e) values[e] = 0.0;
      const double thickness = shell_coil_thickness(element);
      const _GAUSS_RULE* rule = *element->type->gauss_rule;
      for (int32_t g = 0; g < rule->point_count; ++g) {
        phi_coil_current_density_at(part, 1.0, element, rule->coordinates[0][g],
                                    rule->coordinates[1][g], J, &q);
        const double wJ = rule->weights[g] * s_element_scratch.s_jacobian;
        for (int32_t e = 0; e < ne; ++e) {
          const MY_POINT& t = s_element_scratch.edge_vectors[e];
          values[e] += wJ * (J[0] * t.x + J[1] * t.y + J[2] * t.z);
        }
        *joule += wJ * q / thickness;
      }
      scatter_face_vector(element, values, dense);
    }
  }
}

void phi_coil_joule_heat_at(const _S_ELEMENT* element, double u, double v, double area,
                            double* current_density, double* joule_density) {
  *joule_density = 0.0;
  double* J = current_density;
  total_sheet_current(
      element, u, v, [](int32_t, const _FIELD_SOURCE* source) { return part_scale(source); }, J);
  if (element->kind != S_KIND_SHELL_COIL) return;
  const double thickness = shell_coil_thickness(element);
  for_each_covering_part(element, [&](int32_t, _FIELD_SOURCE* source, const _PHI_COIL_PART* part) {
    if (part->sigma == 0.0) return;
    double Jk[3], q;
    phi_coil_current_density_at(part, part_scale(source), element, u, v, Jk, &q);
    const double share = loss_share(Jk, J, part->sigma);
    source->joule_loss += area * share / thickness;
    *joule_density += share / (thickness * thickness);
  });
  for (int32_t k = 0; k < 3; ++k) J[k] /= thickness;
}

namespace {

// visit(u, v, dA) at each Gauss point of the face, dA its weight times the
// surface Jacobian.
template <typename F>
void for_each_face_point(const _S_ELEMENT* element, F visit) {
  const _GAUSS_RULE* rule = *element->type->gauss_rule;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g];
    s_element_shape_and_normal(element, u, v, 0);
    visit(u, v, rule->weights[g] * s_element_scratch.s_jacobian);
  }
}

}  // namespace

double phi_coil_shell_face_power(const _S_ELEMENT* element, bool add_to_sources) {
  if (element->kind != S_KIND_SHELL_COIL) return 0.0;
  const double thickness = shell_coil_thickness(element);
  double power = 0.0;
  for_each_face_point(element, [&](double u, double v, double da) {
    double J[3], q;
    phi_coil_joule_heat_at(element, u, v, add_to_sources ? da : 0.0, J, &q);
    power += da * q * thickness;
  });
  return power;
}

void phi_coil_joule_heat_in_surface(const _S_ELEMENT* element) {
  phi_coil_shell_face_power(element, true);
}

double source_current_density_phi(const _S_ELEMENT* element, const _AC_SOLUTION_DATA* ac) {
  if (element->kind != S_KIND_SHELL_COIL) return 0.0;
  const double thickness = shell_coil_thickness(element);
  double power = 0.0;
  for_each_face_point(element, [&](double u, double v, double da) {
    double total_re[3], total_im[3];
    total_sheet_current(
        element, u, v, [&](int32_t i, const _FIELD_SOURCE*) { return ac->real_amplitudes[i]; },
        total_re);
    total_sheet_current(
        element, u, v, [&](int32_t i, const _FIELD_SOURCE*) { return ac->imaginary_amplitudes[i]; },
        total_im);
    for_each_covering_part(element, [&](int32_t i, _FIELD_SOURCE* source,
                                        const _PHI_COIL_PART* part) {
      if (part->sigma == 0.0) return;
      double J_re[3], J_im[3], q;
      phi_coil_current_density_at(part, ac->real_amplitudes[i], element, u, v, J_re, &q);
      phi_coil_current_density_at(part, ac->imaginary_amplitudes[i], element, u, v, J_im, &q);
      // The mean over a cycle of the two states' losses.
      const double share =
          0.5 * (loss_share(J_re, total_re, part->sigma) + loss_share(J_im, total_im, part->sigma));
      const double p = da * share / thickness;
      source->joule_loss += p;
      power += p;
    });
  });
  return power;
}
