// Block "11_Print_Output": what post-processing computes, lists and writes
// for every output step, and the output requests with data of their own
// (flux loops, current-flux surfaces, evaluation points of the flux
// density, nodal-force regions, iron-loss parameters).
//
// Written once while the control input is read, by read_print_output (both
// forms) and, in card form, by the request readers it calls; post-processing
// completes the request records (edges of the loops, elements of the
// regions, ...) and reads them. free_print_output restores the start state.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "fem/point.h"

struct _PRINT_OUTPUT {
  int32_t mesh;             // 0, 1: listings of the mesh and the unknown links
  int32_t a;                // 0, 1: edge potentials
  int32_t v;                // 0, 1, 2: node potentials (not in static runs)
  int32_t gap_b;            // 0, 1: flux density in the sliding gap
  int32_t b_integ;          // 0, 1: flux density at the evaluation points
  int32_t q_average;        // 0, 1: period-averaged Joule heat
  int32_t heat;             // 0, 1: Joule heat
  int32_t force_j_b;        // 0, 1: J x B force and torque
  int32_t force_nodal;      // 0-3: nodal forces; 2 with regions, 3 surface forces
  int32_t magnetic_energy;  // 0, 1
  int32_t b_integ_width;    // 0 "%13.5e", 1 "%16.8e", 2 "%23.15e"
  int32_t iron_loss;        // 0-3 or -2: type of the iron loss
};
extern _PRINT_OUTPUT print_output;

struct _EDGE;
struct _MAT_PROPERTY;

struct _FLUX_LOOP {
  int32_t line_mat_id;       // read option 1: material of the loop's line elements
  int32_t node_count;        // read option 0
  int32_t* node_ids;         // node_count ids in loop order
  _EDGE** loop_edges;        // node_count - 1, null until post-processing finds them
  int32_t* loop_edge_signs;  // node_count - 1 orientations, 0 until then
};

struct _FLUX_SURFACE {
  int32_t surface_mat_id;  // the material whose surface elements form the surface
};

struct _MAG_FLUX_LOOPS {
  int32_t present;      // 1: flux loops requested
  int32_t read_option;  // 0 node lists, 1 line-element materials, 2 surfaces
  int32_t loop_count;
  _FLUX_LOOP* loops;             // read options 0 and 1
  _FLUX_SURFACE* loop_surfaces;  // read option 2
  double* loop_fluxes;           // one per loop, written by post-processing
};
extern _MAG_FLUX_LOOPS mag_flux_loops;

struct _CURRENT_FLUX_SURFACE {
  int32_t mat_id;    // |id given|
  int32_t positive;  // 1: the id was given positive
  double current;
};

struct _CUR_FLUX_SURFACES {
  int32_t write_option;  // 0 off, 1 currents, 2 also per node into "current_flux"
  int32_t surface_count;
  _CURRENT_FLUX_SURFACE* surfaces;
  double* surface_currents;
};
extern _CUR_FLUX_SURFACES cur_flux_surfaces;

struct _B_INTEG_POINTS {
  int32_t point_count;
  int32_t mat_count;
  int32_t coil_series_count;
  MY_POINT* points;          // in metres
  int32_t* mat_ids;          // materials whose elements contribute
  int32_t* coil_series_ids;  // coil series whose fields are added
  int32_t integ_option;      // 0, 1
  MY_POINT* mesh_points;     // the points of "B_integ_mesh", read by post-processing
  int32_t input_mesh;        // 1: the points come from "B_integ_mesh"
};
extern _B_INTEG_POINTS b_integ_points;

struct _PERIODIC_OUTPUT_EXPANSION {
  int32_t x_symmetry;  // -1, 0, 1
  int32_t y_symmetry;
  int32_t z_symmetry;
  int32_t rotation_count;  // at least 1 from this block
  int32_t periodic_flag;   // 0 from this block
};
extern _PERIODIC_OUTPUT_EXPANSION periodic_output_expansion;

// A member of a force region: the material id until post-processing
// replaces it by the material's record.
union _FORCE_REGION_MEMBER {
  int32_t mat_id;
  _MAT_PROPERTY* material;
};

// The element and node lists are positions in v_elements and nodes, built
// by setup_nodal_force_marks on first use (post/forces.h); null until then.
struct _FORCE_REGION {
  int32_t member_count;
  _FORCE_REGION_MEMBER* members;
  int32_t element_count;
  int32_t* element_list;
  int32_t node_count;
  int32_t* node_list;
};

struct _FORCE_REGION_LIST {
  int32_t region_count;
  _FORCE_REGION* region_table;
};

struct _SMAT_ID_LIST {
  int32_t smat_count;
  int32_t* smat_ids;
};

struct _FORCE_REGIONS {
  _FORCE_REGION_LIST* region_list;  // FORCE_NODAL 2
  _SMAT_ID_LIST* surface_force;     // FORCE_NODAL 3
};
extern _FORCE_REGIONS force_regions;

struct _IRON_LOSS_SETTINGS {
  double loss_frequency;  // Hz
  double loss_alpha;      // exponents of the iron-loss type 1
  double loss_beta;
  double loss_gamma;
};
extern _IRON_LOSS_SETTINGS iron_loss_settings;

// Reads block "11_Print_Output" (JSON, or three switch cards followed by the
// cards of the requests that are on); returns 0. Bad values end the job.
int32_t read_print_output();

// Card form of the requests, each reading its own cards from the input card
// file and entering its values into the converted document under
// "11_Print_Output" with the key names of the JSON form.
void read_flux_loops();            // MAG_FLUX
void read_current_flux_request();  // CUR_FLUX
void read_b_integ();               // B_INTEG or COIL_FORCE
void read_force_regions();         // FORCE_NODAL 2
void read_surface_force();         // FORCE_NODAL 3
void read_iron_loss_request();     // IRON_LOSS 1

// JSON form of the requests, in the order MAG_FLUX, CUR_FLUX, B_INTEG or
// COIL_FORCE, FORCE_NODAL, IRON_LOSS; block is "11_Print_Output". Sets
// print_output.b_integ, b_integ_width, force_nodal and iron_loss.
void read_print_requests_json(const Json::Value& block);

// Frees every request array and zeroes every record above.
void free_print_output();
