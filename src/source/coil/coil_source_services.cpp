// What the load-vector set-up, the solve phase and the phase drivers need of
// COIL sources: their edge values, unit load vectors and the checks of the
// set-ups that are not part of the solve.
#include <string>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "matrix/step_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "mesh/point_locator.h"
#include "source/coil/coil_dc_load_vector.h"
#include "source/coil/coil_placement.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/coil/source_edge_matrix.h"
#include "source/coil/source_regularization.h"
#include "io/solver_settings.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

_COIL_SOURCE* coil_of(_FIELD_SOURCE* source) {
  QVX_CHECK(source->kind == SOURCE_COIL && source->kind_data != nullptr);
  return static_cast<_COIL_SOURCE*>(source->kind_data);
}

double* edge_values_of(_COIL_SOURCE* coil) {
  const int32_t count = coil_source_edge_count();
  if (coil->edge_values == nullptr)
    coil->edge_values = double_calloc(count > 0 ? static_cast<size_t>(count) : 1, __FILE__, __LINE__);
  return coil->edge_values;
}

void unit_vector(int32_t n, _FIELD_SOURCE* source, double* dense, int32_t* marks) {
  _COIL_SOURCE* coil = coil_of(source);
  double* values = edge_values_of(coil);
  if (potential_option_c != 0) {
    load_vector_by_external_field_source_direct_current2(n, source, dense, values, marks);
    return;
  }
  const _SOURCE_EDGE_MATRIX* matrix = source_edge_matrix();
  if (matrix == nullptr && coil_source_edge_count() > 0)
    fail_logic_error("The source-edge matrix of COIL SERIES_ID " + std::to_string(source->series_id) +
                     " is not loaded.\n");
  _SOURCE_REGULARIZATION* regularization = loaded_source_regularization();
  coil_source_load_vector(n, coil, dense, matrix, values, marks,
                          regularization != nullptr ? regularization->rhs : nullptr);
}

bool any_coil_source() {
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (field_source_at(i)->kind == SOURCE_COIL) return true;
  return false;
}

[[noreturn]] void refuse(const _FIELD_SOURCE* s, const std::string& why) {
  fail_logic_error("COIL SERIES_ID " + std::to_string(s->series_id) + ": " + why);
}

// POTENTIAL 4 solves for the conductors' node potentials under the coil's
// own field, which no edge unknown corrects: the coil's rate drives them (a
// transient step's time-function derivative, an AC run's j omega phasor),
// and the results that take the flux density from the solution would list
// a field the run never solved for.
void refuse_dc_coil_uses(const _FIELD_SOURCE* s) {
  const std::string under = "under POTENTIAL 4 of block \"3_Potential_Gauge_Conditions\" ";
  // A static run gives its conductors no node potentials, the only
  // unknowns of this formulation: it would solve for nothing.
  if (analysis_type.analysis_transient == 0 && analysis_type.analysis_ac == 0)
    refuse(s, under + "a static run drives no current in the conductors (they carry no potential "
                      "in it), and the run would solve for nothing: use TRANSIENT 1, whose steps "
                      "take the coil's rate, or AC 1, or POTENTIAL 0 or 2.\n");
  if (s->circuit_driven != 0)
    refuse(s, under + "a coil driven by a CIRCUIT or NETWORK is not available in this build: use "
                      "POTENTIAL 0 or 2.\n");
  // Their passes read the stored steps without the coil's rate on the edges.
  if (post_average != 0 || post_fft != 0)
    refuse(s, under + "the averages over a period (AVERAGE of \"10_2_Output_Files\") and the FFT "
                      "pass (POST_FFT) are not available for a coil in this build: set them to 0, "
                      "or use POTENTIAL 0 or 2.\n");
  const bool records = post_data_format != 0;
  std::string keys;
  const std::pair<int32_t, const char*> asked[] = {
       {mag_flux_loops.present, "MAG_FLUX"},
       {print_output.b_integ, "B_INTEG"},
       {print_output.force_j_b, "FORCE_J_B"},
       {print_output.force_nodal, "FORCE_NODAL"},
       {print_output.magnetic_energy, "MAGNETIC_ENERGY"},
       {print_output.iron_loss, "IRON_LOSS"},
       {print_output.a, "A"},
       {records ? post_file_magnetic : 0, "MAGNETIC post file"},
       {records ? post_file_magnetization : 0, "MAGNETIZATION post file"},
       {records ? post_file_force_j_b : 0, "FORCE_J_B post file"},
       {records ? post_file_force_nodal : 0, "FORCE_NODAL post file"},
       {records ? post_file_coil_force : 0, "COIL_FORCE post file"},
       {records ? post_file_iron_loss : 0, "IRON_LOSS post file"}};
  for (const auto& [value, key] : asked)
    if (value != 0) keys += (keys.empty() ? "" : ", ") + std::string(key);
  if (!keys.empty())
    refuse(s, under + "the run solves for the conductors' current alone (no magnetic field beside "
                      "the coil's own), so " + keys + " would list a field it never solved for: "
                      "remove them, or use POTENTIAL 0 or 2.\n");
}

bool coil_regularization_on() { return cg_iteration != nullptr && cg_iteration->regularization != 0; }

}  // namespace

double** coil_edge_values_slot(_FIELD_SOURCE* source) { return &coil_of(source)->edge_values; }

void build_coil_source_vector(_FIELD_SOURCE* source, int32_t n, double* dense) {
  if (potential_option_c == 0 && source_edge_matrix() == nullptr &&
      (coil_source_edge_count() > 0 || coil_regularization_on()))
    load_source_edge_matrix(n);
  std::vector<int32_t> marks(no_edges > 0 ? static_cast<size_t>(no_edges) : 1);
  clear_regularization_potential();
  unit_vector(n, source, dense, marks.data());
  calculate_regularization_potential(n, dense);
}

void clear_regularization_potential() {
  _SOURCE_REGULARIZATION* system = loaded_source_regularization();
  if (system == nullptr) return;
  for (int32_t i = 0; i < system->unknown_count; ++i) system->rhs[i] = 0.0;
}

void calculate_regularization_potential(int32_t n, double* q) {
  _SOURCE_REGULARIZATION* system = loaded_source_regularization();
  if (system == nullptr) {
    // The system comes with the source-edge matrix; a load vector built
    // without it would keep the part the regularization removes.
    if (coil_regularization_on())
      fail_logic_error("The regularization system of the COIL sources is not loaded.\n");
    return;
  }
  QVX_CHECK(system->n == n);
  solve_regularization_potential(system, q);
}

void finish_coil_source_vectors() { free_source_edge_matrix(); }

void fill_coil_values_by_edge() {
  std::vector<int32_t> marks(no_edges > 0 ? static_cast<size_t>(no_edges) : 1);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr) continue;
    _COIL_SOURCE* coil = coil_of(s);
    free_and_null(&coil->edge_values);
    coil->edge_values = double_calloc(no_edges > 0 ? static_cast<size_t>(no_edges) : 1, __FILE__, __LINE__);
    coil_source_values_by_edge(coil, coil->edge_values, marks.data());
  }
}

void make_coil_source_vector(int32_t n, _FIELD_SOURCE* source, double* q, int32_t* edge_work) {
  unit_vector(n, source, q, edge_work);
}

void free_coil_work_array(_FIELD_SOURCE* source) { free_and_null(&coil_of(source)->edge_values); }

bool coil_source_moves(const _FIELD_SOURCE* source) {
  const auto* coil = static_cast<const _COIL_SOURCE*>(source->kind_data);
  return coil != nullptr && coil->motion_id != 0;
}

void refuse_unbuilt_coil_source_uses() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL) continue;
    refuse_unwritable_regularization_file();
    if (potential_option_c != 0) refuse_dc_coil_uses(s);
  }
}

// Under POTENTIAL 4 the conductors are driven by the coil's field in free
// space: a magnet or a magnetic law other than air would be passed over
// with exit 0, whatever it would do to the field.
void refuse_dc_coil_magnetic_materials() {
  const _FIELD_SOURCE* s = nullptr;
  for (int32_t i = 0; i < field_sources.count && s == nullptr; ++i)
    if (field_source_at(i)->kind == SOURCE_COIL) s = field_source_at(i);
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT& element = v_elements[e];
    const _MAT_PROPERTY* m = element.material.property;
    if (m == nullptr) continue;
    const std::string fault = m->source_kind == MATERIAL_SOURCE_MAGNET
                                  ? std::string("is a magnet")
                                  : magnetic_law_fault_against_air(m->magnetic);
    if (fault.empty()) continue;
    refuse(s, "under POTENTIAL 4 of block \"3_Potential_Gauge_Conditions\" the coil drives the "
              "conductors by its own field in free space, but volume element " +
                  std::to_string(element.number) + " (MAT_ID " + std::to_string(m->mat_id) + ") " +
                  fault + ", which the run would leave out: give it the magnetic law of air (MU "
                  "1), or use POTENTIAL 0 or 2.\n");
  }
}

void refuse_coil_regions_without_interface() {
  if (!any_coil_source()) return;
  // Under POTENTIAL 4 every edge carries the coil's potential: no region.
  if (potential_option_c != 0) {
    refuse_dc_coil_magnetic_materials();
    return;
  }
  const bool eddy = analysis_type.analysis_ac != 0 || analysis_type.analysis_transient != 0;
  // A scalar region's coil reaches the mesh only through its region's
  // faces: a conductor in other elements would drive a meaningless field.
  _POINT_LOCATOR grid;
  if (potential_option_b != 0) build_point_locator(v_elements, no_v_elements, &grid);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL) continue;
    const int32_t region = coil_source_region(static_cast<const _COIL_SOURCE*>(s->kind_data));
    if (region == 0)
      refuse(s, "the coil's region code is 0 (its POTENTIAL is a multiple of 4), the code of the "
                "materials that carry the whole field, where a coil's field does not enter: give "
                "the COIL and the materials around it POTENTIAL 1.\n");
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _V_ELEMENT& element = v_elements[e];
      if (v_element_rgn(&element) != region) continue;
      // The coil's field enters the elements of its region only through
      // their boundary: eddy currents there would not see it.
      if (eddy && mesh_settings.materials.has_conductivity(element.material) != 0)
        refuse(s, "volume element " + std::to_string(element.number) +
                      " conducts and lies in the coil's region (POTENTIAL " + std::to_string(region) +
                      " of its material), where the coil's field does not drive eddy currents: give "
                      "conducting materials POTENTIAL 0.\n");
      // The solve takes a material law's B from the unknowns, which in the
      // coil's region hold the reaction field only.
      const _MAT_PROPERTY* m = element.material.property;
      if (m != nullptr && m->magnetic != nullptr && m->magnetic->kind != MAGNETIC_LINEAR)
        refuse(s, "volume element " + std::to_string(element.number) +
                      " has a nonlinear magnetic law and lies in the coil's region (POTENTIAL " +
                      std::to_string(region) + " of its material), where the solve would take "
                      "the law at the reaction field alone: give nonlinear materials POTENTIAL 0.\n");
    }
    int32_t faces = 0;
    for (int32_t f = 0; f < no_s_elements; ++f)
      faces += coil_region_face(s_elements[f], region);
    if (faces == 0)
      refuse(s, "no face bounds the coil's region (region code " + std::to_string(region) +
                    ", the POTENTIAL of a material), so the coil would drive no field: give the "
                    "materials around the coil POTENTIAL " + std::to_string(region) +
                    " and the others POTENTIAL 0.\n");
    if (potential_option_b != 0) refuse_coil_outside_its_region(s, region, grid);
  }
}

void refuse_coil_sources_with_electric_terms() {
  if (!electric_field_terms()) return;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    // In its region the unknowns hold the reaction's potential only: the
    // permittivity terms of the solve and E = -j omega A of the records
    // would both miss the coil's own potential there.
    if (s->kind == SOURCE_COIL)
      refuse(s, "the electric-field terms of this analysis (AC 3, 4, 5 or -2 to -6, TRANSIENT 3 "
                "or 5: the displacement current and E = -j omega A of the coil's own potential in "
                "its region) are not available for coil sources in this build: use AC 1 or 2, or "
                "TRANSIENT 1.\n");
    // A current fed into a conductor through an electrode: in the
    // variants the electrode's potential comes out of the solve at omega
    // times its value (a resistive strip of 4 V listed 25 kV at 1 kHz, its Joule heat
    // 3e9 times too large), so these sources stay out of them.
    const bool fed = s->kind == SOURCE_SUFCUR || s->kind == SOURCE_PHICOIL ||
                     s->kind == SOURCE_DCCURR || s->kind == SOURCE_ELMCUR;
    if (fed && analysis_type.analysis_variant != 0)
      fail_logic_error(std::string(source_kind_name(s->kind)) + " SERIES_ID " +
                       std::to_string(s->series_id) +
                       ": a current fed into a conductor through an electrode is not available "
                       "with the analysis variants (AC 3, -2 to -6, TRANSIENT 3 and 5) in this "
                       "build: use AC 1 or 2, or TRANSIENT 1, or drive the conductors through a "
                       "coil (SDEFCOIL) as an eddy-current region.\n");
  }
}
