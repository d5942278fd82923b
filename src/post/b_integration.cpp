// Flux density at evaluation points by integration over the volume elements.
#include "post/b_integration.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/print_output.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "post/coil_region_field.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "basic/failure.h"
#include "post/field_values.h"
#include "post/output_json.h"
#include "post/post_services.h"
#include "post/rotor_frame.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "mesh/mesh_records.h"
#include "property/property_tensor.h"

namespace {

// A conducting element carries a current wherever the records give one:
// eddy currents in AC and transient runs, conduction currents with
// STEADY_CURRENT. The SIGMA a DCCURR source lends its material for the
// post-processing is no conductivity of the solve.
bool carries_current(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && m->conductivity != nullptr &&
         (analysis_type.analysis_static == 0 || analysis_type.analysis_steady_current != 0) &&
         !conductivity_lent_by_dccurr(m);
}

// The current of the conductor sources (ELMCUR, SDEFCOIL, PHICOIL, DCCURR),
// at an AC phase that of its circuit's current at the phase.
bool takes_source_current(const _V_ELEMENT& e) { return conductor_source_covers(&e); }

bool listed_material(int32_t mat_id) {
  for (int32_t k = 0; k < b_integ_points.mat_count; ++k)
    if (b_integ_points.mat_ids[k] == mat_id) return true;
  return false;
}

// Air polarizes nothing: P = B - mu0 H = 0.
bool vacuum_law(const _MAT_PROPERTY& m) {
  const _MAGNETIC_PROPERTY* law = m.magnetic;
  if (law == nullptr || law->kind != MAGNETIC_LINEAR || m.source_kind != 0) return false;
  const auto* mu = static_cast<const _PROPERTY_TENSOR*>(law->payload);
  return mu != nullptr && mu->anisotropic == 0 && std::fabs(mu->value - MU0) <= 1e-9 * MU0;
}

// The contributing elements: those that are magnetic or carry a current, of
// the B_INTEG list's materials (every_material false) or of the whole mesh
// (true, where the air is left out).
std::vector<const _V_ELEMENT*> contributing_elements(bool every_material) {
  std::vector<const _V_ELEMENT*> list;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _MAT_PROPERTY* m = v_elements[i].material.property;
    if (m == nullptr) continue;
    const bool current = carries_current(v_elements[i]) || takes_source_current(v_elements[i]);
    bool magnetic = m->magnetic != nullptr && (m->flags & MAT_MAGNETIC) != 0;
    if (every_material && magnetic && vacuum_law(*m)) magnetic = false;
    if (!magnetic && !current) continue;
    if (every_material || listed_material(m->mat_id)) list.push_back(&v_elements[i]);
  }
  return list;
}

// B += the field of the listed coils at each point, at their present
// amplitudes. The coil elements describe the whole coil, so the symmetry
// images of the mesh do not apply to them.
void add_coil_series_field(const std::vector<const _FIELD_SOURCE*>& coils, const MY_POINT* points,
                           int32_t n, double* values) {
  for (const _FIELD_SOURCE* s : coils)
    for (int32_t k = 0; k < n; ++k) {
      MY_POINT b;
      coil_source_b_at(static_cast<const _COIL_SOURCE*>(s->kind_data), &points[k], &b);
      values[3 * k] += s->amplitude * b.x;
      values[3 * k + 1] += s->amplitude * b.y;
      values[3 * k + 2] += s->amplitude * b.z;
    }
}

// One image of the modelled part: its points q go to G q and its
// polarization P to sign G P (G orthogonal).
struct SYMMETRY_IMAGE {
  double G[3][3];
  double sign;
};

// The images of periodic_output_expansion: |rotation_count| turns about z
// by 2 pi k / |rotation_count| (sign (-1)^k when the count is negative,
// neighbouring sectors carrying opposite fields), each combined with the
// mirrors through x = 0, y = 0, z = 0 that are asked for. The image of a
// polarization under a mirror M is +M P for a symmetry value 1 and -M P for
// -1: on the plane the field of the part and of its image add up to
//   B + M B (value 1: the normal component cancels, B . n = 0; the image
//            carries the opposite currents) or
//   B - M B (value -1: the tangential components cancel, H x n = 0).
// The first image is the identity, so that no symmetry gives the part
// alone.
std::vector<SYMMETRY_IMAGE> symmetry_images(const _PERIODIC_OUTPUT_EXPANSION& e) {
  // A count of 0 (a record never filled) is the part itself.
  const int32_t sectors = std::max(1, std::abs(e.rotation_count));
  const int32_t mirror[3] = {e.x_symmetry, e.y_symmetry, e.z_symmetry};
  std::vector<SYMMETRY_IMAGE> images;
  for (int32_t k = 0; k < sectors; ++k) {
    const double angle = 2.0 * M_PI * k / sectors, c = std::cos(angle), s = std::sin(angle);
    const double turn[3][3] = {{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}};
    const double turn_sign = e.rotation_count < 0 && k % 2 == 1 ? -1.0 : 1.0;
    for (int32_t flips = 0; flips < 8; ++flips) {
      double sign = turn_sign, axis[3];
      bool wanted = true;
      for (int32_t a = 0; a < 3; ++a) {
        const bool flipped = (flips >> a & 1) != 0;
        if (flipped && mirror[a] == 0) wanted = false;
        axis[a] = flipped ? -1.0 : 1.0;
        if (flipped && mirror[a] < 0) sign = -sign;
      }
      if (!wanted) continue;
      SYMMETRY_IMAGE image;
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t col = 0; col < 3; ++col) image.G[r][col] = turn[r][col] * axis[col];
      image.sign = sign;
      images.push_back(image);
    }
  }
  return images;
}

// Adds the field of one element's Gauss points at n points: of its
// polarization as dipoles and of its current by the Biot-Savart law.
void add_element_field(const _V_ELEMENT* e, const MY_POINT* points, int32_t n, double* out) {
  const _GAUSS_RULE& rule = **e->type->gauss_rule;
  const _MAT_PROPERTY* m = e->material.property;
  const _MAGNETIC_PROPERTY* law =
      m->magnetic != nullptr && (m->flags & MAT_MAGNETIC) != 0 ? m->magnetic : nullptr;
  const bool eddy = carries_current(*e), source = takes_source_current(*e);
  const bool current = eddy || source;
  double values[MAX_ELEMENT_EDGES];
  element_edge_values(e, 0, values);
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    double B[3], H[3], w;
    const double det = element_B_from_values_at(e, values, a, b, c, B);
    const double dv = rule.weights[g] * std::fabs(det) / (4.0 * M_PI);
    double P[3] = {0.0, 0.0, 0.0}, I[3] = {0.0, 0.0, 0.0};
    const bool polarized = law != nullptr && law->h_and_coenergy != nullptr;
    if (polarized) {
      add_coil_field_in_element(e, a, b, c, B);
      law->h_and_coenergy(B, e, a, b, c, H, &w);
      for (int32_t s = 0; s < 3; ++s) P[s] = (B[s] - MU0 * H[s]) * dv;
    }
    if (current) {
      // dB = mu0 / (4 pi) J x R / |R|^3 dV.
      double J[3] = {0.0, 0.0, 0.0}, Q;
      if (eddy) element_J_at_point(e, a, b, c, J, &Q);
      if (source) {
        double Js[3];
        source_point_current_density(e, a, b, c, Js);
        for (int32_t s = 0; s < 3; ++s) J[s] += Js[s];
      }
      for (int32_t s = 0; s < 3; ++s) I[s] = MU0 * J[s] * dv;
    }
    if (!polarized && !current) continue;
    MY_POINT q;
    _ELEMENT_POINT_DATA rec;
    element_local_to_global_ws(e, a, b, c, &q, &rec);
    // A turned rotor's dipoles and currents act where its motion has put
    // them, turned with it: the points are given in the fixed frame.
    q = element_point_in_fixed_frame(*e, q);
    element_vector_to_fixed_frame(*e, P);
    element_vector_to_fixed_frame(*e, I);
    for (int32_t k = 0; k < n; ++k) {
      const double R[3] = {points[k].x - q.x, points[k].y - q.y, points[k].z - q.z};
      const double r2 = R[0] * R[0] + R[1] * R[1] + R[2] * R[2];
      if (!(r2 > 1e-30)) continue;
      const double r = std::sqrt(r2), r3 = r2 * r, r5 = r3 * r2;
      if (polarized) {
        const double pr = P[0] * R[0] + P[1] * R[1] + P[2] * R[2];
        for (int32_t s = 0; s < 3; ++s) out[3 * k + s] += 3.0 * pr * R[s] / r5 - P[s] / r3;
      }
      if (current) {
        out[3 * k] += (I[1] * R[2] - I[2] * R[1]) / r3;
        out[3 * k + 1] += (I[2] * R[0] - I[0] * R[2]) / r3;
        out[3 * k + 2] += (I[0] * R[1] - I[1] * R[0]) / r3;
      }
    }
  }
}

// The sheet current of a PHICOIL shell-coil face at one of its Gauss
// points, as the current element mu0 K dA / (4 pi) at q.
struct SHEET_POINT {
  MY_POINT q;
  double I[3];
};

// The Gauss points of the shell-coil faces that carry current, of the
// B_INTEG list's surface materials (every_material false) or of all. Serial
// (the surface scratch); taken once per integral, before the team starts.
std::vector<SHEET_POINT> sheet_points(bool every_material) {
  std::vector<SHEET_POINT> list;
  if (!phi_coil_shell_parts_present()) return list;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT& s = input_s_elements[i];
    if (s.kind != S_KIND_SHELL_COIL || s.material.property == nullptr) continue;
    if (!every_material && !listed_material(s.material.property->smat_id)) continue;
    const double thickness = shell_coil_thickness(&s);
    const _GAUSS_RULE& rule = **s.type->gauss_rule;
    for (int32_t g = 0; g < rule.point_count; ++g) {
      const double u = rule.coordinates[0][g], v = rule.coordinates[1][g];
      // K = J THICK; area 0: an evaluation adds nothing to the sources' losses.
      double J[3], Q;
      phi_coil_joule_heat_at(&s, u, v, 0.0, J, &Q);
      if (J[0] == 0.0 && J[1] == 0.0 && J[2] == 0.0) continue;
      s_element_shape_and_normal(&s, u, v, 0);
      const double scale = MU0 * thickness * rule.weights[g] * s_element_scratch.s_jacobian / (4.0 * M_PI);
      SHEET_POINT p;
      s_element_point(&s, s_element_scratch.shape_values, &p.q);
      for (int32_t c = 0; c < 3; ++c) p.I[c] = scale * J[c];
      p.q = node_point_in_fixed_frame(*s.nodes[0], p.q);
      node_vector_to_fixed_frame(*s.nodes[0], p.I);
      list.push_back(p);
    }
  }
  return list;
}

// out += the Biot-Savart field of the sheet points at n points,
// dB = mu0 / (4 pi) K x R / |R|^3 dA.
void add_sheet_field(const std::vector<SHEET_POINT>& sheet, const MY_POINT* points, int32_t n,
                     double* out) {
  for (const SHEET_POINT& p : sheet)
    for (int32_t k = 0; k < n; ++k) {
      const double R[3] = {points[k].x - p.q.x, points[k].y - p.q.y, points[k].z - p.q.z};
      const double r2 = R[0] * R[0] + R[1] * R[1] + R[2] * R[2];
      if (!(r2 > 1e-30)) continue;
      const double r3 = r2 * std::sqrt(r2);
      out[3 * k] += (p.I[1] * R[2] - p.I[2] * R[1]) / r3;
      out[3 * k + 1] += (p.I[2] * R[0] - p.I[0] * R[2]) / r3;
      out[3 * k + 2] += (p.I[0] * R[1] - p.I[1] * R[0]) / r3;
    }
}

// Parallel over the elements: per-thread sums of every point, then one
// reduction in thread order.
void integrate_part(const std::vector<const _V_ELEMENT*>& list, const MY_POINT* points, int32_t n,
                    double* out) {
  const int32_t count = static_cast<int32_t>(list.size());
  const int32_t max_threads = omp_get_max_threads();
  const size_t width = 3 * static_cast<size_t>(n);
  // Slots on cache lines of their own (written at every Gauss point).
  const size_t stride = (width + 7) / 8 * 8;
  std::vector<double> slots(static_cast<size_t>(max_threads) * stride, 0.0);
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    const int32_t chunk = (count + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
    try {
      for (int32_t i = begin; i < end; ++i)
        add_element_field(list[static_cast<size_t>(i)], points, n, slots.data() + static_cast<size_t>(t) * stride);
    } catch (...) {
#pragma omp critical(b_integration_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  for (size_t k = 0; k < width; ++k) out[k] = 0.0;
  for (int32_t t = 0; t < max_threads; ++t)
    for (size_t k = 0; k < width; ++k) out[k] += slots[static_cast<size_t>(t) * stride + k];
}

// The field of the part and of its symmetry images at n points:
//   B(p) = sum over the images of sign G B_part(G^T p).
// An image carries the currents sign det(G) G J (a mirror reverses the
// currents that the polarization's image keeps); since (G a) x (G b) =
// det(G) G (a x b), their field is sign G B_part(G^T p) too.
void integrate(const _PERIODIC_OUTPUT_EXPANSION& expansion, bool every_material,
               const MY_POINT* points, int32_t n, double* out) {
  const std::vector<SYMMETRY_IMAGE> images = symmetry_images(expansion);
  const size_t m = images.size();
  std::vector<MY_POINT> mapped(m * static_cast<size_t>(n));
  for (size_t i = 0; i < m; ++i)
    for (int32_t k = 0; k < n; ++k) {
      const double(*G)[3] = images[i].G;
      const MY_POINT& p = points[k];
      mapped[i * static_cast<size_t>(n) + static_cast<size_t>(k)] = {
          G[0][0] * p.x + G[1][0] * p.y + G[2][0] * p.z, G[0][1] * p.x + G[1][1] * p.y + G[2][1] * p.z,
          G[0][2] * p.x + G[1][2] * p.y + G[2][2] * p.z};
    }
  std::vector<double> part(3 * mapped.size(), 0.0);
  integrate_part(contributing_elements(every_material), mapped.data(),
                 static_cast<int32_t>(mapped.size()), part.data());
  add_sheet_field(sheet_points(every_material), mapped.data(), static_cast<int32_t>(mapped.size()),
                  part.data());
  for (int32_t k = 0; k < n; ++k) {
    double* B = out + 3 * static_cast<size_t>(k);
    B[0] = B[1] = B[2] = 0.0;
    for (size_t i = 0; i < m; ++i) {
      const double* b = part.data() + 3 * (i * static_cast<size_t>(n) + static_cast<size_t>(k));
      for (int32_t r = 0; r < 3; ++r)
        B[r] += images[i].sign *
                (images[i].G[r][0] * b[0] + images[i].G[r][1] * b[1] + images[i].G[r][2] * b[2]);
    }
  }
}

}  // namespace

std::vector<const _FIELD_SOURCE*> listed_coil_series(const char* request) {
  std::vector<const _FIELD_SOURCE*> coils;
  for (int32_t k = 0; k < b_integ_points.coil_series_count; ++k) {
    const int32_t id = b_integ_points.coil_series_ids[k];
    const _FIELD_SOURCE* s = id > 0 ? lookup_field_source(static_cast<uint32_t>(id)) : nullptr;
    if (s == nullptr || s->kind != SOURCE_COIL || s->kind_data == nullptr)
      fail_invalid_argument(std::string(request) + " of \"11_Print_Output\": COIL_SERIES " +
                            std::to_string(id) + " names no COIL source of \"17_Field_Source\".\nList "
                            "the SERIES_ID of a COIL source.\n");
    coils.push_back(s);
  }
  return coils;
}

void B_integration_by_v_elements(int32_t, const MY_POINT& point, double B[3]) {
  integrate(periodic_output_expansion, false, &point, 1, B);
}

void mesh_field_at_points(const int32_t images[4], const MY_POINT* points, int32_t n, double* B) {
  _PERIODIC_OUTPUT_EXPANSION whole{images[0], images[1], images[2],
                                   images[3] != 0 ? images[3] : 1, 0};
  integrate(whole, true, points, n, B);
}

void B_by_v_element_integration(double* values) {
  const std::vector<const _FIELD_SOURCE*> coils = listed_coil_series("B_INTEG");
  if (b_integ_points.input_mesh != 0) b_integ_missing();
  const int32_t n = b_integ_points.point_count;
  if (n <= 0) return;
  if (processor_count > 0) omp_set_num_threads(processor_count);
  integrate(periodic_output_expansion, false, b_integ_points.points, n, values);
  add_coil_series_field(coils, b_integ_points.points, n, values);
  if (output_file == nullptr || output_file->stream == nullptr) return;
  FILE* out = output_file->stream;
  const char* format = print_output.b_integ_width == 2   ? "%23.15e"
                       : print_output.b_integ_width == 1 ? "%16.8e"
                                                         : "%13.5e";
  std::fprintf(out, "\n*** B by v_element integration (T)  **********************\n");
  std::fprintf(out, "     No.          X(m)          Y(m)          Z(m)            BX            BY            BZ           |B|\n");
  for (int32_t k = 0; k < n; ++k) {
    const MY_POINT& p = b_integ_points.points[k];
    const double* B = values + 3 * k;
    const double row[7] = {p.x, p.y, p.z, B[0], B[1], B[2],
                           std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2])};
    std::fprintf(out, "  %6d", k + 1);
    for (double v : row) {
      std::fputc(' ', out);
      std::fprintf(out, format, v);
    }
    std::fputc('\n', out);
  }
  std::fputc('\n', out);
  std::fflush(out);
}

void append_b_integ_rows(const double* values) {
  const int32_t n = b_integ_points.point_count;
  std::vector<JSON_POINT_B> rows(static_cast<size_t>(n > 0 ? n : 0));
  for (int32_t k = 0; k < n; ++k) {
    const MY_POINT& p = b_integ_points.points[k];
    const double* B = values + 3 * k;
    rows[static_cast<size_t>(k)] = {
        p.x, p.y, p.z, B[0], B[1], B[2], std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2])};
  }
  json_add_binteg_points(rows);
}
