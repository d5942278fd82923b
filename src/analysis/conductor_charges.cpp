// The surface-charge records and listing of conductors (analysis variants).
#include "analysis/conductor_charges.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <string>
#include <unordered_map>

#include "basic/failure.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "post/post_services.h"
#include "potential/unknown_numbering.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"

std::vector<_CONDUCTOR_CHARGE_RECORD> conductor_charge_records;

namespace {

// The code that the surface definition gives the faces between a conducting
// and a non-conducting element.
constexpr int32_t CONDUCTOR_INTERFACE_CODE = 1001;
constexpr int32_t MAX_FACE_NODES = 16;

// The corners of a face, sorted: the same key from either element and from
// the surface element made of it.
struct CORNER_KEY {
  std::array<const _NODE*, 4> corners{};
  bool operator==(const CORNER_KEY& o) const { return corners == o.corners; }
};
struct CORNER_KEY_HASH {
  size_t operator()(const CORNER_KEY& k) const {
    size_t h = 0;
    for (const _NODE* n : k.corners)
      h = h * 1000003u ^ std::hash<const void*>()(static_cast<const void*>(n));
    return h;
  }
};

CORNER_KEY make_key(_NODE* const* corners, int32_t count) {
  CORNER_KEY key;
  const size_t n = static_cast<size_t>(count < 4 ? count : 4);
  for (size_t i = 0; i < n; ++i) {
    // Insertion sort of at most four pointers; empty slots stay null.
    size_t j = i;
    for (; j > 0 && std::less<const _NODE*>()(corners[i], key.corners[j - 1]); --j)
      key.corners[j] = key.corners[j - 1];
    key.corners[j] = corners[i];
  }
  return key;
}

bool is_conductor_interface(const _S_ELEMENT* s) {
  return (s->kind == S_KIND_PLAIN || s->kind == S_KIND_GENERATED) &&
         s->material.code == CONDUCTOR_INTERFACE_CODE;
}

bool conducting(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_CONDUCTOR) != 0;
}

// Both sides of one conductor-interface face.
struct FACE_SIDES {
  const _S_ELEMENT* surface = nullptr;
  const _V_ELEMENT* dielectric = nullptr;
  int32_t face = -1;
  int32_t conductor_mat_id = 0;
  bool conductor_found = false;
};

}  // namespace

void free_conductor_charge_records() {
  conductor_charge_records = std::vector<_CONDUCTOR_CHARGE_RECORD>();
}

void allocate_flagged_region_records() {
  free_conductor_charge_records();
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    if ((mat_properties[i].flags & MAT_CONDUCTOR) == 0) continue;
    _CONDUCTOR_CHARGE_RECORD r;
    r.mat_id = mat_properties[i].mat_id;
    r.charge = 0.0;
    conductor_charge_records.push_back(std::move(r));
  }
}

void setup_conductor_surface_faces() {
  if (conductor_charge_records.empty()) allocate_flagged_region_records();
  for (_CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records) {
    r.elements.clear();
    r.faces.clear();
    r.surfaces.clear();
    r.face_charges.clear();
  }
  if (conductor_charge_records.empty()) return;
  // The surface chain runs from the newest element to the oldest: the faces
  // are kept in the order they were made.
  std::vector<FACE_SIDES> sides;
  for (const _S_ELEMENT* s = s_elements; s != nullptr; s = s->next)
    if (is_conductor_interface(s)) sides.push_back(FACE_SIDES{s});
  std::reverse(sides.begin(), sides.end());
  std::unordered_map<CORNER_KEY, size_t, CORNER_KEY_HASH> by_corners;
  by_corners.reserve(sides.size());
  for (size_t i = 0; i < sides.size(); ++i) {
    const _S_ELEMENT* s = sides[i].surface;
    by_corners.emplace(make_key(s->nodes, s->type->corner_count), i);
  }
  _NODE* corners[MAX_FACE_NODES];
  for (int32_t i = 0; i < no_v_elements && !by_corners.empty(); ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const bool cnd = conducting(e);
    for (int32_t k = 0; k < e.type->face_count; ++k) {
      const _S_ELEMENT_TYPE* ft = v_element_face_corners(&e, k, 0, 1, corners);
      const auto found = by_corners.find(make_key(corners, ft->corner_count));
      if (found == by_corners.end()) continue;
      FACE_SIDES& f = sides[found->second];
      if (cnd) {
        f.conductor_mat_id = e.material.property->mat_id;
        f.conductor_found = true;
      } else {
        f.dielectric = &e;
        f.face = k;
      }
    }
  }
  for (const FACE_SIDES& f : sides) {
    // Both sides exist for every face the surface definition made; a face
    // without them would drop its charge from the listing.
    if (f.dielectric == nullptr || !f.conductor_found)
      fail_logic_error("The conductor surface element " + std::to_string(f.surface->number) +
                       " has no " + (f.dielectric == nullptr ? "non-conducting" : "conducting") +
                       " volume element on its side: the mesh and its surface records "
                       "disagree. Rerun the pre-processing.\n");
    for (_CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records) {
      if (r.mat_id != f.conductor_mat_id) continue;
      r.surfaces.push_back(f.surface);
      r.elements.push_back(f.dielectric);
      r.faces.push_back(f.face);
      r.face_charges.push_back(0.0);
      break;
    }
  }
  for (const _CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records)
    write_check_message("Conductor MAT_ID " + std::to_string(r.mat_id) + ": " +
                        std::to_string(r.surfaces.size()) + " surface faces for its charge\n");
}

double element_face_flux(const _V_ELEMENT* e, int32_t k, FACE_FIELD field, const void* context) {
  _NODE* face_nodes[MAX_FACE_NODES];
  const _S_ELEMENT_TYPE* ft = v_element_face_nodes(e, k, 0, 1, face_nodes);
  const _GAUSS_RULE& rule = **ft->gauss_rule;
  double N[MAX_FACE_NODES], dN[2 * MAX_FACE_NODES];
  double flux = 0.0;
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double u = rule.coordinates[0][g], v = rule.coordinates[1][g];
    double local[3] = {0.0, 0.0, 0.0};
    e->type->face_to_local(k, u, v, local);
    ft->shape_functions(u, v, N);
    ft->shape_derivatives(u, v, dN);
    double x[3] = {0.0, 0.0, 0.0}, tu[3] = {0.0, 0.0, 0.0}, tv[3] = {0.0, 0.0, 0.0};
    for (int32_t j = 0; j < ft->node_count; ++j) {
      const MY_POINT& p = face_nodes[j]->position;
      const double du = dN[2 * j], dv = dN[2 * j + 1];
      x[0] += p.x * N[j], x[1] += p.y * N[j], x[2] += p.z * N[j];
      tu[0] += p.x * du, tu[1] += p.y * du, tu[2] += p.z * du;
      tv[0] += p.x * dv, tv[1] += p.y * dv, tv[2] += p.z * dv;
    }
    // t_u x t_v: the outward normal of e times the area scale of the face.
    const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2],
                         tu[0] * tv[1] - tu[1] * tv[0]};
    double D[3];
    field(e, local, x, D, context);
    flux += rule.weights[g] * (D[0] * n[0] + D[1] * n[1] + D[2] * n[2]);
  }
  return flux;
}

namespace {

// D = eps E of the present solution at a point of e.
void flux_density_at(const _V_ELEMENT* e, const double local[3], const double point[3],
                     double D[3], const void* context) {
  const _PROPERTY_TENSOR* eps = static_cast<const _PROPERTY_TENSOR*>(context);
  double E[3];
  element_E_at_point(e, local[0], local[1], local[2], E);
  apply_material_tensor(eps, E, point, D);
}

}  // namespace

double element_surface_charge(const _V_ELEMENT* e, int32_t k) {
  if (e == nullptr || e->material.property == nullptr) return 0.0;
  const _PROPERTY_TENSOR* eps = e->material.property->permittivity;
  if (eps == nullptr) return 0.0;
  // The flux out of the dielectric element is the flux into the conductor.
  return -element_face_flux(e, k, flux_density_at, eps);
}

void calculate_surface_charges() {
  for (_CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records) {
    const int32_t count = static_cast<int32_t>(r.surfaces.size());
#pragma omp parallel for schedule(static)
    for (int32_t i = 0; i < count; ++i)
      r.face_charges[static_cast<size_t>(i)] =
          element_surface_charge(r.elements[static_cast<size_t>(i)], r.faces[static_cast<size_t>(i)]);
    // Summed in face order: the same total for any thread count.
    r.charge = 0.0;
    for (const double q : r.face_charges) r.charge += q;
  }
}

void print_surface_charges(FILE* out) {
  if (out == nullptr || conductor_charge_records.empty()) return;
  std::fprintf(out,
               "******  Surface charges on conductors  "
               "********************************************************\n");
  std::fprintf(out, "       Mat_id         Surface charge (C)            \n");
  for (const _CONDUCTOR_CHARGE_RECORD& r : conductor_charge_records)
    std::fprintf(out, post_wide != 0 ? "           %4d  :           %16.8e\n"
                                     : "           %4d  :           %12.5e\n",
                 r.mat_id, r.charge);
  std::fprintf(out, "\n\n");
}

void print_surface_charge_phasors(FILE* out, const std::vector<double>& re,
                                  const std::vector<double>& im) {
  if (out == nullptr || conductor_charge_records.empty()) return;
  std::fprintf(out,
               "******  Surface charges on conductors  "
               "********************************************************\n");
  std::fprintf(out, "       Mat_id         Surface charge (C), phasor: real, imaginary part\n");
  const char* format = post_wide != 0 ? "           %4d  :           %16.8e  %16.8e\n"
                                      : "           %4d  :           %12.5e  %12.5e\n";
  for (size_t i = 0; i < conductor_charge_records.size(); ++i)
    std::fprintf(out, format, conductor_charge_records[i].mat_id, i < re.size() ? re[i] : 0.0,
                 i < im.size() ? im[i] : 0.0);
  std::fprintf(out, "\n\n");
}

bool surface_charges_listed() {
  const _ANALYSIS_TYPE& a = analysis_type;
  return a.analysis_variant != 0 && (a.analysis_ac != 0 || a.analysis_transient != 0);
}

int32_t check_surface_charge_listing() {
  if (!surface_charges_listed()) return 0;
  if (potential_without_phi_input != 0)
    fail_invalid_argument(
        "The surface charges of conductors that the analysis variants (AC 3, -2 to -6, "
        "TRANSIENT 3 and 5) list at every output step need the electric scalar potential of the "
        "dielectric, which POTENTIAL 0 and 1 do not have (the field there would be the "
        "tree-gauged -dA/dt alone): set POTENTIAL 2 in '3_Potential_Gauge_Conditions'.\n");
  const int32_t variant = analysis_type.analysis_variant;
  // Its gauge terms couple one way: a symmetric system keeps one of the two
  // sides (the split ring lost 1.09 W against 0.246 W).
  if (variant == 4 && matrix_asymmetric == 0)
    fail_invalid_argument(
        "AC -4 needs a non-symmetric system matrix, as its gauge terms in the conductors couple "
        "one way: set MATRIX_ASYMMETRICITY 1 in '3_Potential_Gauge_Conditions'.\n");
  // The AC variants keep both triangles of their symmetric system; the time
  // steps of a non-symmetric system have no verified case.
  if (matrix_asymmetric != 0 && analysis_type.analysis_ac == 0) asymmetric_surface_charges_missing();
  // On a natural outer boundary A is free: a potential held there leaves the
  // gradient part of A, and so E, undetermined on the outer nodes.
  if (mesh_settings.far_boundary_condition == 1 && far_boundary_terms.phi_boundary_condition != 1)
    fail_invalid_argument(
        "The surface charges of conductors that the analysis variants list at every output step "
        "need the electric scalar potential free on a natural outer boundary "
        "(FAR_BOUNDARY_CONDITION 1), where PHI_BOUNDARY_CONDITION 0 holds it at 0 V and leaves "
        "the field there undetermined: set PHI_BOUNDARY_CONDITION 1 in "
        "'13_Boundary_Conditions'.\n");
  return 0;
}
