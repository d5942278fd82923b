// The magnetization of a magnet element whatever its input type, the magnet
// term of the load vector, the magnetization that a linear magnet's law
// subtracts from B, the binding of a magnet record to its material, and the
// release of the records.
#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "parser/formula.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "property/material_law_services.h"
#include "property/material_sources.h"
#include "property/property_tensor.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/magnet/magnet_input.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The last element found in an element table, per thread, so that the
// requests of one element's integration points cost one comparison.
struct _ELEMENT_LOOKUP {
  const _MAGNET_ELEMENT_TABLE* table;
  const _V_ELEMENT* element;
  const _MAGNET_ELEMENT_VALUE* entry;
};
thread_local _ELEMENT_LOOKUP last_lookup = {nullptr, nullptr, nullptr};

const _MAGNET_ELEMENT_VALUE* element_entry(const _MAGNET_ELEMENT_TABLE* table,
                                           const _V_ELEMENT* element) {
  if (last_lookup.table == table && last_lookup.element == element) return last_lookup.entry;
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->entries[i].elem_id != element->number) continue;
    last_lookup = {table, element, &table->entries[i]};
    return &table->entries[i];
  }
  return nullptr;
}

bool cylindrical(const _COORDINATE_SYSTEM* frame) {
  return frame != nullptr && frame->type == COORDINATE_CYLINDRICAL;
}

// The global position of the element's reference centre (re-entrant).
void element_centre(const _V_ELEMENT* element, double P[3]) {
  const double* c = element->type->center;
  magnetic_law_point(element, c[0], c[1], c[2], P);
}

// The coordinates of P in frame: (r, theta, z) for a cylindrical frame,
// theta in radians; else the local Cartesian ones.
void local_coordinates(const _COORDINATE_SYSTEM* frame, const double P[3], double out[3]) {
  if (cylindrical(frame)) {
    for (int k = 0; k < 3; ++k) out[k] = P[k];
    point_to_local_cylindrical(frame, out);
  } else if (frame != nullptr) {
    point_to_local(frame, P, out);
  } else {
    for (int k = 0; k < 3; ++k) out[k] = P[k];
  }
}

// s = sum over the terms of AMPLITUDE sin(k (theta - theta0)), k = ORDER p
// with p = NO_POLES / 2 pole pairs.
double sine_series_factor(const _MAGNET_SINE_SERIES* s, double theta) {
  const int32_t p = s->no_poles / 2;
  const double theta0 = s->angle * PI / 180.0;
  double sum = 0.0;
  for (int32_t k = 0; k < s->no_orders; ++k)
    sum += s->orders[k].amplitude *
           std::sin((theta - theta0) * static_cast<double>(s->orders[k].order * p));
  return sum;
}

_MAT_PROPERTY* record_material(const _MAGNET_INPUT* input) {
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_MAGNET || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    for (int32_t e = 0; e < data->list.count; ++e)
      if (data->list.entries[e].parts[0].reference == input)
        return data->list.entries[e].key_material;
  }
  return nullptr;
}

[[noreturn]] void missing_element(const _V_ELEMENT* element, const _MAGNET_INPUT* input) {
  const _MAT_PROPERTY* material = record_material(input);
  fail_invalid_argument("Element " + std::to_string(element->number) + " of magnet MAT_ID " +
                        std::to_string(material != nullptr ? material->mat_id : 0) +
                        " has no magnetization vector in its INPUT_TYPE 1 element list: list "
                        "every element of the material.\n");
}

// The isotropic or per-axis permeability of a magnet material, whose
// reluctivity weighs the magnet term.
const _PROPERTY_TENSOR* magnet_permeability(const _MAT_PROPERTY* material) {
  return static_cast<const _PROPERTY_TENSOR*>(material->magnetic->payload);
}

// The curve of a nonlinear magnet sets its magnetization; a time function
// that scaled it would have nothing to scale.
void refuse_scaled_nonlinear_magnet(const _FIELD_SOURCE* source, int32_t mat_id) {
  const _TIME_FUNCTION* f = source->time_function;
  const _TIME_ANALYTIC* a = f != nullptr && f->kind == TIME_ANALYTIC ? f->parameters.analytic
                                                                    : nullptr;
  if (a != nullptr && a->C0 == 1.0 && a->C1 == 0.0 && a->C2 == 0.0 && a->C3 == 0.0 &&
      a->C4 == 0.0 && a->C5 == 0.0 && a->C6 == 0.0)
    return;
  fail_invalid_argument("MAGNET SERIES_ID " + std::to_string(source->series_id) +
                        ": the nonlinear magnet MAT_ID " + std::to_string(mat_id) +
                        " (INPUT_TYPE 4 or 5) takes its magnetization from its curve, which a "
                        "time function cannot scale: give TIME_ID a function of constant value 1 "
                        "(OPTION 0, C0 1).\n");
}

}  // namespace

void magnetization_at_point(const _V_ELEMENT* element, const _MAGNET_INPUT* input, double M[3],
                            const _COORDINATE_SYSTEM** frame) {
  *frame = input->frame;
  switch (input->input_type) {
    case MAGNET_VECTOR:
    case MAGNET_NONLINEAR:
    case MAGNET_TEMPERATURE:
      for (int k = 0; k < 3; ++k) M[k] = input->vector[k];
      return;
    case MAGNET_ELEMENT_VECTORS: {
      const _MAGNET_ELEMENT_VALUE* entry = element_entry(input->table, element);
      if (entry == nullptr) missing_element(element, input);
      for (int k = 0; k < 3; ++k) M[k] = entry->values[k];
      return;
    }
    case MAGNET_SINE_SERIES: {
      double P[3], L[3];
      element_centre(element, P);
      local_coordinates(input->frame, P, L);
      const double theta = cylindrical(input->frame) ? L[1] : std::atan2(L[1], L[0]);
      const double s = sine_series_factor(input->series, theta);
      for (int k = 0; k < 3; ++k) M[k] = input->series->vector[k] * s;
      return;
    }
    case MAGNET_FORMULAS: {
      double P[3], L[3];
      element_centre(element, P);
      local_coordinates(input->frame, P, L);
      // The formula machine serves one caller at a time.
#pragma omp critical(magnet_formulas)
      for (int k = 0; k < 3; ++k)
        M[k] = evaluate_parsed_function(input->functions[k], &L[0], &L[1], &L[2], nullptr, nullptr,
                                        nullptr);
      return;
    }
    default:
      M[0] = M[1] = M[2] = 0.0;
      return;
  }
}

// values[k] = integral over the element of (nu M) . curl N_k, the magnet
// term of curl nu curl A = curl nu M.
void magnet_element_load(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                         double* values, double*) {
  const auto* entry = static_cast<const _DOMAIN_ENTRY*>(part);
  const auto* input = static_cast<const _MAGNET_INPUT*>(entry->parts[0].reference);
  const _MAT_PROPERTY* material = entry->key_material;
  const int32_t m = element->type->edge_count;
  // A nonlinear magnet's law gives H itself, magnetization included.
  if (material->magnetic != nullptr && (material->magnetic->kind == MAGNETIC_NONLINEAR_MAGNET ||
                                       material->magnetic->kind == MAGNETIC_TDEP_MAGNET)) {
    refuse_scaled_nonlinear_magnet(source, material->mat_id);
    for (int32_t k = 0; k < m; ++k) values[k] = 0.0;
    return;
  }
  // The binding admits linear and nonlinear magnets only; it runs before
  // any load.
  if (material->magnetic == nullptr || material->magnetic->kind != MAGNETIC_LINEAR ||
      input->frame == nullptr)
    fail_logic_error("Magnet MAT_ID " + std::to_string(material->mat_id) +
                     " reached its load vector unbound to a linear magnetic property.\n");
  const _PROPERTY_TENSOR* mu = magnet_permeability(material);
  const _V_ELEMENT_TYPE* type = element->type;
  const _GAUSS_RULE* rule = *type->gauss_rule;
  double M[3];
  const _COORDINATE_SYSTEM* frame = nullptr;
  magnetization_at_point(element, input, M, &frame);
  for (int32_t k = 0; k < m; ++k) values[k] = 0.0;
  const bool needs_point = cylindrical(frame) || (mu->anisotropic == 1 && mu->cylindrical == 1);
  _ELEMENT_POINT_DATA point;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double a = rule->coordinates[0][g], b = rule->coordinates[1][g];
    const double c = rule->coordinates[2][g], w = rule->weights[g];
    const double det = element_edge_curls_cached(element, a, b, c, &point);
    double P[3] = {0.0, 0.0, 0.0};
    if (needs_point) magnetic_law_point(element, a, b, c, P);
    double Mg[3];
    vector_to_global(frame, M, Mg, P);
    // (T^-1 curl N) . M = curl N . (T^-1 M) for the symmetric tensor.
    double nuM[3];
    apply_material_tensor_inverse(mu, Mg, P, nuM);
    for (int32_t k = 0; k < m; ++k) {
      const MY_POINT& r = point.edge_curl_values[k];
      values[k] += det * w * (r.x * nuM[0] + r.y * nuM[1] + r.z * nuM[2]);
    }
  }
}

void subtract_magnet_magnetization(const _V_ELEMENT* element, double u, double v, double w,
                                   double Bp[3]) {
  const _MAT_PROPERTY* material = element->material.property;
  for (int32_t s = 0; s < field_sources.count; ++s) {
    const _FIELD_SOURCE* source = field_source_at(s);
    if (source->kind != SOURCE_MAGNET || source->kind_data == nullptr) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    for (int32_t e = 0; e < data->list.count; ++e) {
      if (data->list.entries[e].key_material != material) continue;
      double M[3];
      const _COORDINATE_SYSTEM* frame = nullptr;
      magnetization_at_point(element, &data->magnets[e], M, &frame);
      double P[3] = {0.0, 0.0, 0.0};
      if (cylindrical(frame)) magnetic_law_point(element, u, v, w, P);
      double Mg[3];
      vector_to_global(frame, M, Mg, P);
      for (int k = 0; k < 3; ++k) Bp[k] -= source->amplitude * Mg[k];
    }
  }
}

void bind_magnet_input(void* record, _MAT_PROPERTY* material) {
  const std::string name = "Magnet MAT_ID " + std::to_string(material->mat_id);
  // A material that another source claimed would take B whole while this
  // source's load vector carries its magnetization.
  if (material->source_kind != MATERIAL_SOURCE_MAGNET)
    fail_invalid_argument(name +
                          " is also the material of a conductor source listed before the "
                          "MAGNET source: give the magnet a material of its own.\n");
  auto* input = static_cast<_MAGNET_INPUT*>(record);
  if (input->frame != nullptr) return;
  if (input->input_type == MAGNET_NONLINEAR) {
    input->frame = find_coordinate(input->coord_id);
    init_nonlinear_magnet_direction(
        static_cast<_NONLINEAR_MAGNET_PARAMETERS*>(material->magnetic->payload), material->mat_id);
    return;
  }
  if (input->input_type == MAGNET_TEMPERATURE) {
    input->frame = find_coordinate(input->coord_id);
    init_temperature_dependent_magnet_direction(
        static_cast<_TDEP_MAGNET_PARAMETERS*>(material->magnetic->payload), material->mat_id);
    return;
  }
  // The magnet's H = nu (B - M) belongs to the linear law; another law
  // would take B whole while the load vector carries nu M.
  if (material->magnetic == nullptr || material->magnetic->kind != MAGNETIC_LINEAR)
    fail_invalid_argument(name +
                          " needs a linear magnetic property (MagneticProperty MU, its recoil "
                          "permeability): magnets on B-H curves or other laws are not available "
                          "in this build.\n");
  // Its load nu M would need the complex reluctivity, which the load
  // vectors, real ones, do not hold.
  if (magnet_permeability(material)->value_type == PROPERTY_COMPLEX)
    fail_invalid_argument(name +
                          " has a complex permeability (MU_COMPLEX): a magnet's recoil "
                          "permeability must be real. Give the magnet's material MU.\n");
  input->frame = find_coordinate(input->coord_id);
}

int32_t free_magnet_input(_MAGNET_INPUT* input, int32_t shared_released) {
  switch (input->input_type) {
    case MAGNET_ELEMENT_VECTORS:
      if (input->table != nullptr) free_and_null(&input->table->entries);
      free_and_null(&input->table);
      return 0;
    case MAGNET_SINE_SERIES:
      if (input->series != nullptr && shared_released == 0) free_and_null(&input->series->orders);
      free_and_null(&input->series);
      return 1;
    case MAGNET_FORMULAS:
      if (input->functions != nullptr && shared_released == 0)
        for (int k = 0; k < 3; ++k) free_parsed_functions(&input->functions[k]);
      free_and_null(&input->functions);
      return 1;
    default:
      return 0;
  }
}

void free_magnet_source_records(_MAGNET_INPUT* records, int32_t count) {
  int32_t shared = 0;
  for (int32_t i = 0; i < count; ++i) shared = free_magnet_input(&records[i], shared);
}
