// Stand-ins for the subsystems this build does not contain yet. A job that
// needs one ends through the failure protocol with a logic error that names
// what is missing; none of them pretends that work was done. Each stand-in
// goes away when its subsystem is built.
#include <string>

#include "basic/failure.h"
#include "controller/output_signal.h"
#include "controller/phase_drivers.h"
#include "io/geometry_input.h"
#include "io/residual_monitor.h"
#include "io/time_axis.h"
#include "time_function/motion_services.h"

[[noreturn]] static void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}





// Motion and coupling: loop-current series of time functions.

void read_iter_currents(int32_t) { missing("The loop-current series of the ITER source"); }

// Mesh model: what it needs of the materials, the boundary interfaces, the
// motions, the mesh generators and converters, and the post writers.
#include "mesh/domain_lists.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "fem/element_types.h"
#include "property/mat_property.h"

_MOTION* global_motion = nullptr;
_MOTION** sliding_motions = nullptr;



void build_sliding_tree() { missing("The sliding-surface tree gauge"); }

int32_t interface_line_input_wish() { missing("Sliding and nonconformal line input"); }
void prepare_interface_tables(_MESHED_MODEL*) { missing("Sliding and nonconformal interfaces"); }
void interface_faces_missing() { missing("Sliding and nonconformal faces"); }
void boundary_surface_output_missing(const char* format) {
  missing((std::string("The boundary-surface output of post format ") + format).c_str());
}
void read_2d_to_3d_expansion() { missing("The two-dimensional expansion"); }
void free_2d_to_3d_expansion() {}
void expand_2d_mesh(const char*, const char*, int32_t) { missing("The two-dimensional expansion"); }
void read_site_geom_data(_MESHED_MODEL*, int32_t) { missing("The site mesh readers"); }
void prepare_deform_mesh_file() { missing("Mesh deformation"); }
void allocate_flagged_region_records() { missing("The region records of the analysis variants"); }
void marc_read_servo_links() { missing("The MARC servo links"); }


// Mesh file: the sliding-face table.
#include "mesh/mesh_data_file.h"

void write_sliding_faces(_BLOCKED_FILE*) { missing("The sliding-face table of mesh_data"); }
void read_sliding_faces(_BLOCKED_FILE*, _MESHED_MODEL*) {
  missing("The sliding-face table of mesh_data");
}


// Unknown numbering: the nonconformal constraint.
#include "potential/unknown_numbering.h"

int32_t constrain_nonconformal_edges(_EDGE*, int32_t) {
  missing("The nonconformal-edge constraint");
}

// The kept vectors of an output step: none exist before post-processing is
// built.
#include "potential/node_potentials.h"

_OUTPUT_STEP_VECTORS output_step_vectors = {0, nullptr};


// Layered steady-current meshes: their block reader is not built, so no
// region exists.
#include "analysis/regular_mesh_region.h"

_REGULAR_MESH_REGIONS regular_mesh_regions = {0, nullptr};


// Field sources: the kind readers, routines and kind data of the coil,
// conductor, magnet, circuit and network
// subsystems.
#include "source/source_services.h"

void read_iter_loops(const std::string&, int32_t*) {
  missing("The ITER loop-file reader (read_iter_loops)");
}
// Only a magnet in a deforming material needs the deformation sets.
void mark_deforming_magnet(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* material = element->material.property;
  if (material != nullptr && ((material->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT) == 2)
    missing("The deformation sets of magnets");
}
void write_coil_inductances(const double*) { missing("The coil inductance file (write_coil_inductances)"); }



// Matrix subsystem: what it needs of the materials, the analysis drivers and
// the circuits.
#include "matrix/matrix_services.h"


double element_layer_shift_rate(const _V_ELEMENT*) {
  missing("The layer-shift rate of steady-current analyses");
}

double element_slip(const _V_ELEMENT* element) {
  if (v_element_model_data(element) == nullptr) return 1.0;
  missing("The slip of moving models in AC analyses");
}

// The material laws of the temperature, hysteresis and magnet subsystems.
#include "property/curve_services.h"
#include "property/material_input.h"
#include "property/material_law_services.h"
#include "io/analysis_type.h"
#include "io/initial_conditions.h"
#include "io/post_settings.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"

size_t hysteresis_or_magnet_payload_size(int32_t kind) {
  switch (kind) {
    case MAGNETIC_NONLINEAR_MAGNET:
      return nonlinear_magnet_payload_size();
    case MAGNETIC_TDEP_MAGNET:
      return tdep_magnet_payload_size();
    default:
      fail_logic_error("Magnetic law kind " + std::to_string(kind) +
                       " has no payload of another subsystem.\n");
  }
}
// What hysteresis materials cannot take part in yet ends the job when
// the input is read, before anything is solved.
int32_t refuse_hysteresis_materials() {
  // One states file carries the histories of one model kind.
  if (jiles_atherton_used != 0 && play_model_used != 0)
    fail_logic_error(
        "The materials mix Jiles-Atherton hysteresis (J_A_Model) and the play model "
        "(Play_Model): a job with both hysteresis models is not available in this build. Give "
        "all hysteresis materials of the job the same model.\n");
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
    if (law == nullptr ||
        (law->kind != MAGNETIC_JILES_ATHERTON && law->kind != MAGNETIC_PLAY_MODEL))
      continue;
    const std::string material =
        "Material " + std::to_string(mat_properties[i].mat_id) +
        (law->kind == MAGNETIC_JILES_ATHERTON
             ? " uses Jiles-Atherton hysteresis (HYSTERESIS / J_A_Model, or ANISOTROPY 4 on its "
               "card): "
             : " uses play-model hysteresis (HYSTERESIS / Play_Model, or ANISOTROPY 5 on its "
               "card): ");
    if (analysis_type.analysis_ac != 0)
      fail_logic_error(material +
                       "hysteresis takes part in static and transient runs only, not in AC "
                       "runs. Give the material a B-H curve (BH_CURVE_ID) instead.\n");
    if (initial_step != -1 && data_type != 0 && data_type != 3)
      fail_logic_error(material +
                       "a run can start only from a stored step of a run of the same model "
                       "(DATA_TYPE 0 or 3), whose hysteresis states it takes over; an AC "
                       "solution or a regular mesh holds none.\n");
    if (post_fft != 0)
      fail_logic_error(material +
                       "the FFT pass over stored steps (POST_FFT of \"10_2_Output_Files\") "
                       "does not evaluate the hysteresis states of the stored steps. Set "
                       "FFT_TYPE 0, or give the material a B-H curve (BH_CURVE_ID).\n");
  }
  return 0;
}
void hysteresis_or_magnet_callbacks(int32_t kind, _MAGNETIC_PROPERTY* property) {
  if (kind == MAGNETIC_NONLINEAR_MAGNET) return nonlinear_magnet_callbacks(property);
  if (kind == MAGNETIC_TDEP_MAGNET) return tdep_magnet_callbacks(property);
  hysteresis_or_magnet_payload_size(kind);
}
// Kind-8 and kind-9 payloads own nothing: their curves belong to the curve
// tables.
void free_hysteresis_or_magnet_payload(_MAGNETIC_PROPERTY*) {}

// Readers of other subsystems that the material and curve blocks call.


// Boundary conditions: the sliding faces of a periodic condition and the
// boundary-element far boundary.
#include "boundary/boundary_conditions.h"
#include "boundary/periodic_conditions.h"

void read_slide_conditions(int32_t, int32_t, double, _PERIODIC_CONDITION*, int32_t, Json::Value&,
                           Json::Value&) {
  missing("Sliding conditions (SLIDE_CONDITION of a periodic condition, read_slide_conditions)");
}


// Solution files: the sliding link records of a stored step.
#include "post/solution_services.h"

void read_sliding_links(_BLOCKED_FILE*) { missing("The sliding link records of file solutions"); }
void skip_sliding_links(_BLOCKED_FILE*) { missing("The sliding link records of file solutions"); }
void flux_surface_loops_missing() { missing("Flux loops over surfaces (MAG_FLUX READ_OPTION 2)"); }
void read_regular_mesh_potentials(double*) {
  missing("The potentials of the regular-mesh file (DATA_TYPE 2 with MULTI)");
}

// Post-processing: the pieces of later work that a selected output needs.
#include "post/post_services.h"

void post_records_missing() {
  missing("The result records of the post files (BMAG, CURR, HEAT, ...; the result writers)");
}
void post_file_records_missing(const std::string& keys) {
  fail_logic_error("The post records " + keys +
                   " of block \"10_3_Post_Files\" are not available in this build: set them "
                   "to 0.\n");
}
void impedance_records_missing(const std::string& keys) {
  fail_logic_error("The " + keys +
                   " of impedance faces (the surface-current record SCUR, the surface-heat "
                   "record SHET and the force on the conductor behind the faces) are not "
                   "available in this build: set them to 0. The listing and \"output.json\" "
                   "hold the faces' cycle-average loss.\n");
}
void b_integ_missing() { missing("The flux density at evaluation points (B_INTEG)"); }
void forces_missing() { missing("The force records of the post files (LFOR, NFOR)"); }
void iron_loss_missing() {
  missing("The iron losses of stored steps, of IRON_LOSS types other than 1 and the iron_loss post records");
}
void heat_averaging_missing(const char* what) {
  missing(("The averages over a period of stored steps of " + std::string(what)).c_str());
}
void post_motion_missing() { missing("Moving coils and meshes in the post-processing"); }
void post_sources_missing() { missing("The coil-source values of the post-processing steps"); }
void electric_terms_missing() {
  missing("The electric-field quantities of the analysis variants in the post-processing");
}
void post_fft_missing(const char* what) {
  missing(("The FFT post-processing (POST_FFT) of " + std::string(what)).c_str());
}

// Linear solvers: what they need of the sliding interfaces, the drivers and
// the network.
#include "solver/solver_services.h"

void sliding_extension_counts(int32_t*, int32_t*) {
  missing("The sliding-interface extension of the system equation");
}

// No driver of this build asks for forced reloads.
bool matrix_reload_requested() { return false; }

void renumber_potential_source_unknowns(_FIELD_SOURCE*, const int32_t*, int32_t) {
  missing("The unknown lists of the surface-potential sources (EPOTSUF, TEMPSUF)");
}



// The moving-part mask of the time-periodic correction belongs to sliding
// motion, which this build does not solve.
const unsigned char* tp_unknown_mask() { return nullptr; }


// Time-step matrices, load vectors and right-hand sides: what they need of
// the circuits and networks, the coils, the sliding interfaces, the
// temperature dependence, mesh deformation
// and the result files.
#include "matrix/step_services.h"

double epotsuf_static_scale(const _FIELD_SOURCE*) { missing("The EPOTSUF source data"); }
bool tempsuf_is_constant(const _FIELD_SOURCE*) { missing("The TEMPSUF source data"); }
double first_sliding_motion_slip() { missing("The sliding motions (SUBERI)"); }
void assemble_sliding_r_blocks(_SPARSE_MATRIX*, double) {
  missing("The sliding-interface matrices (assemble_sliding_r_blocks)");
}
void reset_sliding_r_matrix(_SPARSE_MATRIX*, double) {
  missing("The sliding-interface matrices (reset_sliding_r_matrix)");
}
void assemble_sliding_r2_blocks(_SPARSE_MATRIX*, double) {
  missing("The sliding-interface matrices (assemble_sliding_r2_blocks)");
}
bool sliding_restart_step(double*) { missing("The restart of a dynamic motion (old_motion)"); }
bool element_in_deforming_set(const _V_ELEMENT*) { missing("The deforming sets of mesh deformation"); }
void electric_records_missing() {
  missing("The current densities of the AC variants of the electric analyses");
}

