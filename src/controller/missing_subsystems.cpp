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

void make_system_matrices() { missing("Making the system matrices"); }

void solve_equation() { missing("Solving the equations"); }

void post_processing() { missing("Post-processing"); }

int32_t read_tp_eec() {
  missing("The further settings of TP_EEC_OPTION 3 or more, or -2 or less (read_tp_eec)");
}

const int32_t* volume_material_ids(int32_t*) { missing("The material table"); }

// Motion and coupling: dynamic motions and loop-current series of time functions.
_DYNAMIC_MOTION* read_dynamic_motion(Json::Value&, Json::Value&) {
  missing("The dynamic-motion reader (time function OPTION 3)");
}

void free_dynamic_motion(_DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

// No dynamic motion can exist in this build, so the list is already empty.
void clear_dynamic_motions() {}

double dynamic_motion_position(const _DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

double dynamic_motion_velocity(const _DYNAMIC_MOTION*) { missing("The dynamic-motion records"); }

void read_iter_currents(int32_t) { missing("The loop-current series of the ITER source"); }

// Mesh model: what it needs of the materials, the boundary interfaces, the
// motions, the mesh generators and converters, and the post writers.
#include "mesh/domain_lists.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

_MOTION* global_motion = nullptr;
_MOTION** sliding_motions = nullptr;

static int32_t material_query_missing(_V_MATERIAL_REF) { missing("The material subsystem"); }

_MESH_MATERIAL_QUERIES material_subsystem_queries() {
  return {material_query_missing, material_query_missing, material_query_missing,
          material_query_missing};
}

void build_sliding_tree() { missing("The sliding-surface tree gauge"); }
int32_t interface_line_input_wish() { missing("Sliding and nonconformal line input"); }
void prepare_interface_tables(_MESHED_MODEL*) { missing("Sliding and nonconformal interfaces"); }
void interface_faces_missing() { missing("Sliding, nonconformal and impedance faces"); }
void boundary_surface_output_missing() { missing("The boundary-surface output"); }
void read_2d_to_3d_expansion() { missing("The two-dimensional expansion"); }
void free_2d_to_3d_expansion() {}
void expand_2d_mesh(const char*, const char*, int32_t) { missing("The two-dimensional expansion"); }
void read_site_geom_data(_MESHED_MODEL*, int32_t) { missing("The site mesh readers"); }
void prepare_deform_mesh_file() { missing("Mesh deformation"); }
void allocate_flagged_region_records() { missing("The region records of the analysis variants"); }
void marc_read_servo_links() { missing("The MARC servo links"); }
_MAT_PROPERTY* find_mat_property(int32_t) { missing("The material table"); }

// Unknown lists of the field sources, power supplies and network items: no
// such owner exists in this build, so they hold no lists.
#include "potential/link_owner_services.h"

void count_owner_link_lists(int32_t* lists, int64_t* entries) {
  *lists = 0;
  *entries = 0;
}
void write_owner_link_records(_BLOCKED_FILE*) {}
void clear_owner_link_lists() {}
bool read_owner_link_record(int32_t tag, _BLOCKED_FILE*, bool) {
  switch (tag) {
    case 2:
    case 3:
    case 4:
    case 10:
    case 11:
      missing("The field-source lists of file potentials");
    case 5:
      missing("The power-supply lists of file potentials");
    case 6:
    case 7:
      missing("The network lists of file potentials");
    default:
      return false;
  }
}
int32_t source_value_count() { return 0; }

// Mesh file: the material positions and the sliding-face table.
#include "mesh/mesh_data_file.h"

static int32_t no_material_count() { missing("The material table"); }
static int32_t no_material_position(_V_MATERIAL_REF) { missing("The material table"); }
static _V_MATERIAL_REF no_material_at(int32_t) { missing("The material table"); }
static int32_t no_surface_position(const _SMAT_PROPERTY*) { missing("The surface-material table"); }
static _SMAT_PROPERTY* no_surface_at(int32_t) { missing("The surface-material table"); }

_MESH_FILE_MATERIALS material_table_positions() {
  return {no_material_count, no_material_position, no_material_at, no_material_position,
          no_material_count, no_surface_position,  no_surface_at};
}

void write_sliding_faces(_BLOCKED_FILE*) { missing("The sliding-face table of mesh_data"); }
void read_sliding_faces(_BLOCKED_FILE*, _MESHED_MODEL*) {
  missing("The sliding-face table of mesh_data");
}

// Mesh listing: the material table and the run summary with
// "mesh_info.json" belong to subsystems not built yet.
#include "mesh/mesh_listing.h"

void print_material_table() { missing("The material table listing"); }
void print_run_summary(const _MESHED_MODEL*) {}
void write_mesh_info_json() {
  write_check_message("The run summary and mesh_info.json are not available in this build.\n");
}

// Material binding: no material table exists in this build, so no surface
// material of any kind can be used either.
#include "mesh/material_services.h"

void bind_materials_to_elements(_MESHED_MODEL*) { missing("Binding materials to elements"); }
bool surface_material_kinds_used() { return false; }

// Unknown numbering: the SUFCUR and MPOTSUF sources of the source table and
// the nonconformal constraint. No source can be defined in this build.
#include "potential/unknown_numbering.h"

int32_t sufcur_surface_entries(_SOURCE_SURFACE_LINK** entries) {
  *entries = nullptr;
  return 0;
}
int32_t mpotsuf_sources(_SOURCE_SURFACE_LINK** entries) {
  *entries = nullptr;
  return 0;
}
int32_t constrain_nonconformal_edges(_EDGE*, int32_t) {
  missing("The nonconformal-edge constraint");
}
int32_t surface_material_id(const _SMAT_PROPERTY*) { missing("The surface-material table"); }

// Solution vectors of the analysis drivers and the kept vectors of an
// output step: none exist before a solve is built.
#include "potential/node_potentials.h"

double* solution = nullptr;
double* second_solution = nullptr;
double* given_potentials = nullptr;
_OUTPUT_STEP_VECTORS output_step_vectors = {0, nullptr};

// Compact mode: the material answers and the nodal-force regions. No
// force region can be defined in this build.
#include "potential/compact_storage.h"

static bool no_conductivity(_V_MATERIAL_REF) { missing("The material table"); }
static int32_t no_material_kind(_V_MATERIAL_REF) { missing("The material table"); }
_COMPACT_MATERIAL_QUERIES material_subsystem_compact_queries() {
  return {no_conductivity, no_material_kind, no_material_kind};
}
int32_t force_region_elements(_V_ELEMENT*** elements) {
  *elements = nullptr;
  return 0;
}
void rebase_force_element_pointers() {}
void restore_force_element_pointers() {}

// Layered steady-current meshes: their block reader is not built, so no
// region exists.
#include "analysis/regular_mesh_region.h"

_REGULAR_MESH_REGIONS regular_mesh_regions = {0, nullptr};

// Boundary conditions: the sliding faces of a periodic condition and the
// boundary-element far boundary.
#include "boundary/boundary_conditions.h"
#include "boundary/periodic_conditions.h"

void read_slide_conditions(int32_t, int32_t, double, _PERIODIC_CONDITION*, int32_t, Json::Value&,
                           Json::Value&) {
  missing("Sliding conditions (SLIDE_CONDITION of a periodic condition, read_slide_conditions)");
}

void boundary_element_far_boundary_missing() {
  missing("The boundary-element far boundary (FAR_BOUNDARY_CONDITION 2)");
}
