// The post records of the scalar-potential analyses (see scalar_records.h).
#include "analysis/scalar_records.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/scalar_analysis.h"
#include "analysis/scalar_kernels.h"
#include "basic/coordinate_system.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "matrix/element_matrices.h"
#include "mesh/meshed_model.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"

namespace {

bool output_material(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0;
}

double magnitude(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void to_output_system(double v[3], const double point[3]) {
  if (post_coordinate == nullptr || post_coordinate_id == 0) return;
  double out[3];
  vector_to_local(post_coordinate, v, out, point);
  v[0] = out[0], v[1] = out[1], v[2] = out[2];
}

using TENSOR_OF = const _PROPERTY_TENSOR* (*)(const _V_ELEMENT*);

const _PROPERTY_TENSOR* permittivity_of(const _V_ELEMENT* e) {
  return e->material.property != nullptr ? e->material.property->permittivity : nullptr;
}
const _PROPERTY_TENSOR* conductivity_of(const _V_ELEMENT* e) {
  return e->material.property != nullptr ? e->material.property->conductivity : nullptr;
}

// At local point (a, b, c): field = -grad phi and flux = A field, A the
// tensor at the point (D = eps E, J = sigma E, q = k (-grad T); none: 0).
void field_and_flux(const _V_ELEMENT& e, TENSOR_OF tensor, const double* values, const double* local,
                    double field[3], double flux[3], double point[3]) {
  double g[3];
  element_potential_gradient(&e, values, nodes, local[0], local[1], local[2], g, point);
  for (int32_t k = 0; k < 3; ++k) field[k] = -g[k];
  const _PROPERTY_TENSOR* P = tensor(&e);
  if (P == nullptr) {
    flux[0] = flux[1] = flux[2] = 0.0;
    return;
  }
  double A[9];
  material_tensor_matrix(P, point, A);
  for (int32_t k = 0; k < 3; ++k)
    flux[k] = A[3 * k] * field[0] + A[3 * k + 1] * field[1] + A[3 * k + 2] * field[2];
}

// Per node: the sums of field and flux and the number of elements added.
struct NODE_SUMS {
  std::vector<double> sum;  // 6 per node: field, flux
  std::vector<int32_t> count;
  NODE_SUMS()
      : sum(6 * static_cast<size_t>(no_nodes), 0.0), count(static_cast<size_t>(no_nodes), 0) {}
};

// One section: element rows (columns values) and node rows (the vector, its
// length and the node value). pick chooses the row's vector from the field
// and the flux; extra gives the element's fifth value (columns 5 only).
template <typename PICK, typename EXTRA>
void write_section(_BLOCKED_FILE* file, int32_t step, double time, const double* values,
                   TENSOR_OF tensor, int32_t element_kind, int32_t node_kind, int32_t columns,
                   const char* element_heading, const char* node_heading, PICK pick, EXTRA extra) {
  FILE* S = file->stream;
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(no_v_elements, columns, no_nodes, 5);
  w.begin_step(file, step, element_kind, time);
  if (elem_out == 1) w.begin_element_results(S, step, element_kind, time, element_heading, columns);
  NODE_SUMS sums;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!output_material(e)) continue;
    const bool solved = scalar_element_in_analysis(&e);
    if (elem_out == 1) {
      double row[5] = {0, 0, 0, 0, 0};
      if (solved) {
        double field[3], flux[3], point[3];
        field_and_flux(e, tensor, values, e.type->center, field, flux, point);
        if (columns == 5) row[4] = extra(field, flux);
        to_output_system(field, point);
        to_output_system(flux, point);
        const double* v = pick(field, flux);
        row[0] = v[0], row[1] = v[1], row[2] = v[2], row[3] = magnitude(v);
      }
      w.write_values_with_property(S, e.number, columns, row, e.type->native_code);
    }
    if (node_out == 1 && solved)
      for (int32_t j = 0; j < e.type->node_count; ++j) {
        double field[3], flux[3], point[3];
        field_and_flux(e, tensor, values, e.type->node_coords[j], field, flux, point);
        to_output_system(field, point);
        to_output_system(flux, point);
        const size_t n = static_cast<size_t>(e.nodes[j] - nodes);
        for (int32_t k = 0; k < 3; ++k) {
          sums.sum[6 * n + static_cast<size_t>(k)] += field[k];
          sums.sum[6 * n + 3 + static_cast<size_t>(k)] += flux[k];
        }
        ++sums.count[n];
      }
  }
  if (elem_out == 1) w.end_result_block(S);
  if (node_out == 1) {
    w.begin_node_results(S, step, node_kind, time, node_heading, 5);
    for (int32_t i = 0; i < no_nodes; ++i) {
      const size_t n = static_cast<size_t>(i);
      if (sums.count[n] == 0) continue;
      double field[3], flux[3];
      for (int32_t k = 0; k < 3; ++k) {
        field[k] = sums.sum[6 * n + static_cast<size_t>(k)] / sums.count[n];
        flux[k] = sums.sum[6 * n + 3 + static_cast<size_t>(k)] / sums.count[n];
      }
      const double* v = pick(field, flux);
      const double row[5] = {v[0], v[1], v[2], magnitude(v), values[n]};
      w.write_values(S, nodes[i].number, 5, row);
    }
    w.end_result_block(S);
  }
}

}  // namespace

void output_ELEC_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values) {
  const bool field_wanted = post_file_e == 2;
  // The AC variant shows the displacement side here and the current in CURR.
  const bool ac = analysis_type.analysis_ac != 0;
  const bool conduction = analysis_type.analysis_electric == 2 && !ac;
  write_section(
      file, step, time, values, ac ? permittivity_of : scalar_element_tensor, 17, 18, 5, "ELEMENT - EX, EY, EZ, |E|", "NODE - EX, EY, EZ, |E|, PHI",
      [field_wanted](const double* field, const double* flux) { return field_wanted ? field : flux; },
      // D . E / 2, the energy density, or J . E, the Joule density.
      [conduction](const double* field, const double* flux) {
        return conduction ? dot(flux, field) : 0.5 * dot(flux, field);
      });
  post_writers.write_step(file, step, "ELEC", 170, 2, time);
  if (file->stream != nullptr) std::fflush(file->stream);
}

void output_CURR_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values) {
  const bool field_wanted = post_file_e == 2;
  write_section(
      file, step, time, values, conductivity_of, 1, 2, 5, "ELEMENT - JX, JY, JZ, |J|, Q",
      "NODE - JX, JY, JZ, |J|, Q",
      [field_wanted](const double* field, const double* flux) { return field_wanted ? field : flux; },
      [](const double* field, const double* flux) { return dot(flux, field); });
  post_writers.write_step(file, step, "CURR", 10, 2, time);
  if (file->stream != nullptr) std::fflush(file->stream);
}

void output_thermal_results(_BLOCKED_FILE* file, int32_t step, double time, const double* values) {
  write_section(
      file, step, time, values, scalar_element_tensor, 21, 22, 4, "ELEMENT - QX, QY, QZ, |Q|", "NODE - QX, QY, QZ, |Q|, PHI",
      [](const double*, const double* flux) { return flux; },
      [](const double*, const double*) { return 0.0; });
  // Vector kind 2 as the other vector records: the heat flux is a vector.
  post_writers.write_step(file, step, "TEMP", 210, 2, time);
  if (file->stream != nullptr) std::fflush(file->stream);
}

void scalar_joule_heat(const double* values, double* heat) {
  const int64_t count = static_cast<int64_t>(no_v_elements) + no_thin_conductors + no_shell_coils;
  for (int64_t i = 0; i < count; ++i) heat[i] = 0.0;
  double K[MAX_ELEMENT_NODES * (MAX_ELEMENT_NODES + 1) / 2];
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    // The AC variant of the electro-static kind weights its first block by
    // the permittivity: the heat is always that of the conductivity.
    const _PROPERTY_TENSOR* sigma = conductivity_of(&e);
    if (!scalar_element_in_analysis(&e) || sigma == nullptr) continue;
    scalar_element_matrix(&e, sigma, K);
    // phi^T K phi over the element's nodes, K packed lower.
    const int32_t nn = e.type->node_count;
    double h = 0.0;
    for (int32_t a = 0; a < nn; ++a)
      for (int32_t b = 0; b < nn; ++b)
        h += K[a >= b ? packed_index(a, b) : packed_index(b, a)] * values[e.nodes[a] - nodes] *
             values[e.nodes[b] - nodes];
    heat[i] = h;
  }
}

void scalar_cycle_average_joule_heat(const double* re, const double* im, double* heat) {
  const size_t count = static_cast<size_t>(no_v_elements) + static_cast<size_t>(no_thin_conductors) +
                       static_cast<size_t>(no_shell_coils);
  std::vector<double> part(count + 1, 0.0);
  scalar_joule_heat(re, heat);
  scalar_joule_heat(im, part.data());
  // 1/2 Re(J . E*) = 1/2 (sigma E_re . E_re + sigma E_im . E_im).
  for (size_t i = 0; i < count; ++i) heat[i] = 0.5 * (heat[i] + part[i]);
}
