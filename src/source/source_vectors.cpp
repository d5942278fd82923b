// Load vectors, resistances and coil inductances of the field sources in
// the system-matrix phase, and the element routine of the conductor kinds.
#include "source/source_vectors.h"

#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/shape_function_order.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "matrix/sparse_vector.h"
#include "mesh/meshed_model.h"
#include "mesh/mesh_records.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/claim_team.h"
#include "source/conductor_sources.h"
#include "source/source_services.h"
#include "source/surface_sources.h"

namespace {

bool regularization_on() { return cg_iteration != nullptr && cg_iteration->regularization != 0; }

void print_resistance(const char* what, const _FIELD_SOURCE* source, double r) {
  std::fprintf(output_file->stream,
               "\n**** %s resistance (calculated from conductance ) of source series ID %d is "
               "%12.5e ******\n",
               what, static_cast<int32_t>(source->series_id), r);
}

// One value per source of the surface-current kind: the part's current on
// the first unknown of its surface-current list.
_SPARSE_VECTOR* surface_current_vector(const _FIELD_SOURCE* source) {
  const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data);
  const int32_t parts = data == nullptr ? 0 : data->part_count;
  _SPARSE_VECTOR* v = create_sparse_vector(parts);
  for (int32_t k = 0; k < parts; ++k) {
    const _SOURCE_SURFACE_LINK* entry = surface_current_link(source, k);
    if (entry == nullptr || entry->links == nullptr || entry->links->count == 0)
      fail_logic_error("SUFCUR series_no " + std::to_string(source->series_id) +
                       " has no surface-current unknown.\n");
    v->index[k] = entry->links->links[0].unknown - 1;
    v->value[k] = data->parts[k].current * region_factor;
  }
  return v;
}

void symmetrise_from_lower(double* matrix, int32_t s) {
  for (int32_t i = 0; i < s; ++i)
    for (int32_t j = 0; j < i; ++j) matrix[j * s + i] = matrix[i * s + j];
}

// add(unknown - 1, s_k x values[k] x coefficient) over the A_EDGE links of
// every edge k, s_k the orientation of the edge in the element.
template <typename Add>
void add_conductor_element_vector(const _V_ELEMENT* element, const double* values, Add& add) {
  const int32_t m = element->type->edge_count;
  for (int32_t k = 0; k < m; ++k) {
    const bool forward = bit_test(element->edge_directions, k) != 0;
    const double sign = forward ? 1.0 : -1.0;
    const _UNKNOWN_LIST* list = element->edges[k]->unknowns;
    if (list == nullptr) continue;
    for (uint32_t j = 0; j < list->count; ++j) {
      const _UNKNOWN_LINK& link = list->links[j];
      if (link.code != A_EDGE) continue;
      add(link.unknown - 1, sign * values[k] * link.coefficient);
    }
  }
}

// The element vectors of a surface-defined coil's parts (its current density
// is re-entrant): every (element, part) pair of a part's material, computed
// by the team into its own slots, then added by the team and its loss summed
// in element order.
void add_part_element_vectors(_FIELD_SOURCE* source, int32_t parts, int32_t n, double* dense,
                              double* P) {
  std::vector<const _V_ELEMENT*> elements;
  std::vector<int32_t> part_of;
  std::vector<int64_t> offset(1, 0);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    if (element->material.property == nullptr) continue;
    for (int32_t k = 0; k < parts; ++k) {
      if (element->material.property->mat_id != conductor_part_material_id(source, k)) continue;
      elements.push_back(element);
      part_of.push_back(k);
      offset.push_back(offset.back() + element->type->edge_count);
    }
  }
  const int64_t count = static_cast<int64_t>(elements.size());
  std::vector<double> values(static_cast<size_t>(offset.back())), joule(static_cast<size_t>(count), 0.0);
  for_each_item_in_team(count, true, [&](int64_t i) {
    const size_t at = static_cast<size_t>(i);
    double local[MAX_ELEMENT_EDGES];
    source->ops->element(source, conductor_part(source, part_of[at]), elements[at], local, &joule[at]);
    for (int32_t k = 0; k < elements[at]->type->edge_count; ++k)
      values[static_cast<size_t>(offset[at]) + static_cast<size_t>(k)] = local[k];
  });
  for (size_t i = 0; i < elements.size(); ++i) *P += joule[i];
  add_items_in_order(
      count, n,
      [&](int64_t i, auto& add) {
        const size_t at = static_cast<size_t>(i);
        add_conductor_element_vector(elements[at], &values[static_cast<size_t>(offset[at])], add);
      },
      [&](int64_t index) -> double& { return dense[index]; });
}

}  // namespace

// dense[unknown - 1] += s_k x values[k] x coefficient over the A_EDGE links
// of every edge k, s_k the orientation of the edge in the element.
void scatter_conductor_element_vector(const _V_ELEMENT* element, const double* values, double* dense) {
  auto add = [&](int64_t index, double value) { dense[index] += value; };
  add_conductor_element_vector(element, values, add);
}

void integrate_conductor_element(_FIELD_SOURCE* source, const void* part,
                                 const _V_ELEMENT* element, const double* edge_values, double g,
                                 double* element_values, double* joule) {
  const _V_ELEMENT_TYPE* type = element->type;
  const int32_t m = type->edge_count;
  const _GAUSS_RULE* rule = *type->gauss_rule;
  for (int32_t k = 0; k < m; ++k) element_values[k] = 0.0;
  _ELEMENT_POINT_DATA point;
  for (int32_t p = 0; p < rule->point_count; ++p) {
    const double a = rule->coordinates[0][p], b = rule->coordinates[1][p];
    const double c = rule->coordinates[2][p], w = rule->weights[p];
    double J[3] = {0.0, 0.0, 0.0};
    double q = 0.0;
    source->ops->point(source, part, 1.0, element, a, b, c, edge_values, J, &q, 0);
    // element_values[k] += det x w x (N_k . J)
    const double d = element_jacobian_det(element, a, b, c, &point);
    type->edge_basis(a, b, c, point.inverse_jacobian, point.edge_basis_values);
    for (int32_t k = 0; k < m; ++k) {
      const MY_POINT& N = point.edge_basis_values[k];
      element_values[k] += d * w * (N.x * J[0] + N.y * J[1] + N.z * J[2]);
    }
    if (g != 0.0 && joule != nullptr) *joule += w * d * q;
  }
}

void conductor_element_vector(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                              double* element_values, double* joule) {
  double edge_values[MAX_ELEMENT_EDGES] = {};
  const double g = conductor_part_joule_switch(source, part, element, edge_values);
  integrate_conductor_element(source, part, element, edge_values, g, element_values, joule);
}

_SPARSE_VECTOR* make_conductor_source_vector(_FIELD_SOURCE* source, int32_t n, double* dense,
                                             double* resistance) {
  for (int32_t i = 0; i < n; ++i) dense[i] = 0.0;
  double P = 0.0;
  double values[MAX_ELEMENT_EDGES];
  const int32_t parts = conductor_part_count(source);
  if (source->kind == SOURCE_SDEFCOIL) {
    add_part_element_vectors(source, parts, n, dense, &P);
  } else {
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _V_ELEMENT* element = &v_elements[e];
      for (int32_t k = 0; k < parts; ++k) {
        const void* part = conductor_part(source, k);
        if (source->kind == SOURCE_PHICOIL) {
          add_phi_coil_volume_element(source, part, element, dense, &P);
          continue;
        }
        if (source->kind == SOURCE_DCCURR) {
          add_dccurr_volume_element(source, part, element, dense, &P);
          continue;
        }
        if (element->material.property == nullptr ||
            element->material.property->mat_id != conductor_part_material_id(source, k))
          continue;
        if (source->kind == SOURCE_MAGNET) mark_deforming_magnet(element);
        source->ops->element(source, part, element, values, &P);
        scatter_conductor_element_vector(element, values, dense);
      }
    }
  }
  if (source->kind == SOURCE_PHICOIL) add_phi_coil_surface_elements(source, dense, &P);
  if (regularization_on() && (source->kind == SOURCE_ELMCUR || source->kind == SOURCE_SDEFCOIL))
    regularize_conductor_source_vector(source, dense, n);
  P *= region_factor;
  for (int32_t i = 0; i < n; ++i) dense[i] *= region_factor;
  if (resistance != nullptr) *resistance = P;
  return sparse_vector_from_dense(n, dense);
}

namespace {

// The load vector of every source, built through the scratch vector dense.
void fill_source_vectors(int32_t n, double* dense) {
  const int32_t s = field_sources.count;
  free_and_null(&field_sources.source_resistance);
  field_sources.source_resistance = double_calloc(static_cast<size_t>(s), __FILE__, __LINE__);
  field_sources.resistance_count = s;
  bool coils = false;
  for (int32_t i = 0; i < s; ++i) {
    _FIELD_SOURCE* source = field_source_at(i);
    free_sparse_vector(source->load_vector);
    source->load_vector = nullptr;
    double r = 0.0;
    switch (source->kind) {
      case SOURCE_COIL:
        build_coil_source_vector(source, n, dense);
        for (int32_t j = 0; j < n; ++j) dense[j] *= region_factor;
        source->load_vector = sparse_vector_from_dense(n, dense);
        coils = true;
        break;
      case SOURCE_ELMCUR:
        source->load_vector = make_conductor_source_vector(source, n, dense, &r);
        print_resistance("Internal", source, r);
        break;
      case SOURCE_SDEFCOIL:
        source->load_vector = make_conductor_source_vector(source, n, dense, &r);
        print_resistance("S_def_coil", source, r);
        break;
      case SOURCE_PHICOIL:
        source->load_vector = make_conductor_source_vector(source, n, dense, &r);
        print_resistance("Phi_coil", source, r);
        break;
      case SOURCE_DCCURR:
        restore_dccurr_electrode_values(source);
        source->load_vector = make_conductor_source_vector(source, n, dense, &r);
        // The loss at CURRENT is I^2 R.
        if (dccurr_source_current(source) != 0.0)
          r /= dccurr_source_current(source) * dccurr_source_current(source);
        print_resistance("DC_current", source, r);
        clear_dccurr_electrode_values(source);
        break;
      case SOURCE_MAGNET:
        source->load_vector = make_conductor_source_vector(source, n, dense, nullptr);
        break;
      case SOURCE_SUFCUR:
        source->load_vector = surface_current_vector(source);
        break;
      case SOURCE_WGMODE:
        source->load_vector = waveguide_port_load_vector(source, n, dense);
        break;
      default:
        // The scalar-potential kinds build their own vectors.
        break;
    }
    field_sources.source_resistance[source->index] = r;
  }
  if (regularization_on() && analysis_type.motion_coil == 0) clear_regularization_links();
  const size_t s2 = static_cast<size_t>(s) * static_cast<size_t>(s);
  double** matrices[3] = {&field_sources.coil_inductance, &field_sources.coil_inductance_previous,
                          &field_sources.coil_inductance_static};
  for (double** m : matrices) {
    free_and_null(m);
    *m = double_calloc(s2, __FILE__, __LINE__);
  }
  if (coil_inductance_coupling != 0) {
    double* current = field_sources.coil_inductance;
    // Moving coils take theirs at the start of the time steps, where they stand.
    if (calc_ind != 0 && analysis_type.motion_coil == 0) calculate_coil_inductances(current);
    for (size_t k = 0; k < s2; ++k) field_sources.coil_inductance_static[k] = current[k];
    if (analysis_type.motion_coil == 0) subtract_edge_flux_from_inductances(n, current);
    subtract_outside_field_energy_from_inductances(current);
    symmetrise_from_lower(current, s);
    for (size_t k = 0; k < s2; ++k) field_sources.coil_inductance_previous[k] = current[k];
  } else if (calc_ind != 0 && coils && analysis_type.motion_coil == 0) {
    // No circuit takes them, but CALC_IND asks for the listing; moving coils list
    // them at every step's position.
    calculate_coil_inductances(field_sources.coil_inductance);
    symmetrise_from_lower(field_sources.coil_inductance, s);
  }
  if (coils) finish_coil_source_vectors();
}

}  // namespace

void make_source_vectors(int32_t n) {
  double* dense = double_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  // A source that is refused while its vector is built must not leave the
  // scratch behind.
  try {
    fill_source_vectors(n, dense);
  } catch (...) {
    free_and_null(&dense);
    throw;
  }
  free_and_null(&dense);
}

void update_coil_inductance_matrix() {
  if (analysis_type.motion_coil == 0 || coil_inductance_coupling == 0 || calc_ind == 0) return;
  const int32_t s = field_sources.count;
  const size_t s2 = static_cast<size_t>(s) * static_cast<size_t>(s);
  // A solve phase of its own has only the matrix read from "load_vector".
  if (field_sources.coil_inductance == nullptr)
    field_sources.coil_inductance = double_calloc(s2, __FILE__, __LINE__);
  if (field_sources.coil_inductance_previous == nullptr)
    field_sources.coil_inductance_previous = double_calloc(s2, __FILE__, __LINE__);
  double* current = field_sources.coil_inductance;
  double* previous = field_sources.coil_inductance_previous;
  // The whole matrix again where the coils stand, as the matrix phase forms it for coils
  // at rest: the winding's own linkage, less the flux its vector already takes from the
  // field, against the vectors and source-edge values of the same position.
  for (size_t k = 0; k < s2; ++k) {
    previous[k] = current[k];
    current[k] = 0.0;
  }
  calculate_coil_inductances(current);
  subtract_edge_flux_from_inductances(no_unknowns, current);
  subtract_outside_field_energy_from_inductances(current);
  symmetrise_from_lower(current, s);
  for (int32_t i = 0; i < s; ++i)
    for (int32_t j = 0; j <= i; ++j)
      std::fprintf(check_file->stream, "COIL_inductance[%d][%d]=%e\n", i, j, current[i * s + j]);
}
