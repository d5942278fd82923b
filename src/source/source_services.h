// What the field-source table and its block reader need of the subsystems
// around them: the readers of the source kinds that belong to coils,
// conductor sources, magnets, scalar-potential analyses, waveguide ports,
// circuits and networks, the coil-mesh steps after the block, and the
// release of their kind data. Each is defined by its own subsystem.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/files.h"
#include "time_function/time_function.h"

struct _FIELD_SOURCE;
struct _SPARSE_VECTOR;
struct _V_ELEMENT;
struct _MAT_PROPERTY;

// ---- Kind readers (JSON mode: the entry's object and its echo object; card
// mode: the converted block's object and a scratch object; the keyword card
// has just been read). Every failure ends the job.

// COIL (card keyword already read in card mode); creates and registers the
// source with the next running index.
void read_coil_source(int32_t* running_index, Json::Value& entry, Json::Value& echo);

// Conductor part readers: the parts of a source whose record is set up;
// they set its kind data.
void read_elmcur(_FIELD_SOURCE* source, int32_t parts, int32_t option, Json::Value& data,
                 Json::Value& echo);
void read_sdefcoil(_FIELD_SOURCE* source, int32_t parts, int32_t* part_counter, Json::Value& data,
                   Json::Value& echo);
void read_phicoil(_FIELD_SOURCE* source, int32_t parts, int32_t* part_counter, Json::Value& data,
                  Json::Value& echo);
void read_dccurr(_FIELD_SOURCE* source, int32_t series_id, int32_t parts, int32_t* part_counter,
                 Json::Value& entry, Json::Value& echo);
// The parts of a SUFCUR2 source.
void read_sufcur(_FIELD_SOURCE* source, int32_t parts, Json::Value& data, Json::Value& echo);

// The modes of a waveguide port; sets the source's kind data.
void read_waveguide_port(_FIELD_SOURCE* source, int32_t surface_id, int32_t coord_id, int32_t type,
                         int32_t matching, Json::Value& entry, Json::Value& echo);

// Circuits and networks (they mark the series they drive circuit_driven).
void read_circuit_json(Json::Value& entry, Json::Value& echo);
void read_circuit(Json::Value& entry);
void read_network_json(Json::Value& data, Json::Value& echo);
void read_network(Json::Value& data);

// The loop sources listed in an ITER loop file (path: the file's path in
// the job folder), created as COIL sources with the running index.
void read_iter_loops(const std::string& path, int32_t* running_index);

// The coil line-approximation limit: set (0 keeps the previous one) and read.
void set_coil_line_approx_limit(double limit);
double coil_line_approx_limit();

// After the block: the coil mesh of meshed coils.
void read_meshed_coils();
// After the block: a COIL source with TIME_ID 0 that no circuit drives
// would have no current at any step; refused (invalid argument).
void check_coil_sources_after_block();
// Before the pre-processing: the formulation settings under which COIL
// sources are not part of the solve in this build (POTENTIAL 1, 3 and 4 of
// block "3_Potential_Gauge_Conditions") end the job (logic error naming the
// SERIES_ID and what to change).
void refuse_unbuilt_coil_source_uses();
// Before the pre-processing: a COIL source in an analysis with
// electric-field terms (AC 3, 4, 5 and -2 to -6, TRANSIENT 3 and 5) ends the
// job (logic error naming the SERIES_ID and what to change): the solve
// would leave out the displacement current of the coil's own field in its
// region, and E there its -j omega A.
void refuse_coil_sources_with_electric_terms();
// In the matrix phase, once the mesh is defined: a COIL source whose region
// code has no bounding face (its field would never reach the mesh), or, in
// AC and transient runs, a conductor inside a coil's region, ends the job
// (logic error naming the SERIES_ID and what to change). Under POTENTIAL 4
// the regions play no part; a magnet or a material whose magnetic law is
// not that of air ends the job instead.
void refuse_coil_regions_without_interface();
// Pre-processing, when MESH coils are read and a post format is chosen: the
// post file "COIL_current", one row (JX, JY, JZ, |J|) per coil-mesh element
// of the MESH entries that carry current, at unit amplitude; with Gmsh the
// coil mesh is in the file. Formats without such rows are refused (logic
// error naming the format), as is an element in two MESH entries.
void output_coil_current_density();

// ---- Routines of the conductor kinds (their _SOURCE_OPS rows).
void magnet_element_load(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                         double* element_values, double* joule);
void elmcur_point_current(_FIELD_SOURCE* source, const void* part, double scale,
                          const _V_ELEMENT* element, double a, double b, double c,
                          const double* edge_values, double* current_density, double* joule_density,
                          int32_t regularize);
void sdefcoil_point_current(_FIELD_SOURCE* source, const void* part, double scale,
                            const _V_ELEMENT* element, double a, double b, double c,
                            const double* edge_values, double* current_density,
                            double* joule_density, int32_t regularize);
void phicoil_point_current(_FIELD_SOURCE* source, const void* part, double scale,
                           const _V_ELEMENT* element, double a, double b, double c,
                           const double* edge_values, double* current_density,
                           double* joule_density, int32_t regularize);
void dccurr_point_current(_FIELD_SOURCE* source, const void* part, double scale,
                          const _V_ELEMENT* element, double a, double b, double c,
                          const double* edge_values, double* current_density, double* joule_density,
                          int32_t regularize);

// ---- Release of kind data this unit does not own (called only for a
// record whose kind_data is set).
void free_coil_kind_data(_FIELD_SOURCE* source);
void free_conductor_kind_data(_FIELD_SOURCE* source);  // ELMCUR, MAGNET, SDEFCOIL, PHICOIL, DCCURR
void free_scalar_kind_data(_FIELD_SOURCE* source);     // EPOTSUF to HEATVOL but WGMODE
void free_waveguide_kind_data(_FIELD_SOURCE* source);

// Binding after the input: the motion of a COIL source (find_motion), the
// supplies of a CIRCUIT and the elements of a NETWORK to their time
// functions; and the release of the meshed-coil mesh model.
void resolve_coil_motion(_FIELD_SOURCE* source);
void resolve_power_supply_time_functions();
void resolve_network_time_functions();
void free_meshed_coil_model();

// ---- State of the circuits and networks read by the sources.
extern int32_t circuit_present;  // 1 once a CIRCUIT was read
extern int32_t network_present;  // 1 once a NETWORK was read
// 1 when a circuit or network drives a COIL source.
extern int32_t coil_inductance_coupling;
// REGION_FACTOR / REGION_PARALLEL and 1 / REGION_PARALLEL of the last
// CIRCUIT or NETWORK (1 without one); they scale load vectors, resistances
// and circuit terms.
extern double region_factor;
extern double region_parallel_inverse;

// Prescribed values of the scalar-potential kinds (EPOTSUF, POTNODE,
// TEMPSUF) at the present amplitude, into given_potentials.
void set_scalar_source_values(_FIELD_SOURCE* source);

// ---- What the load vectors of the system-matrix phase need.

// COIL sources: the number of source edges, the holder of a source's
// edge-value array (no_source_edges doubles, owned by its kind data), and
// the unit load vector with its edge values (coil subsystem, with the
// source-edge matrix and the regularization behind it) into dense[0..n-1].
int32_t coil_source_edge_count();
double** coil_edge_values_slot(_FIELD_SOURCE* source);
void build_coil_source_vector(_FIELD_SOURCE* source, int32_t n, double* dense);
// POTENTIAL 4: every COIL source's edge values (unit amplitude) by the
// edges' places in the edge table, as the post-processing's work vector
// takes them; released with free_coil_work_array.
void fill_coil_values_by_edge();
// Releases the source-edge matrix once every coil vector is built.
void finish_coil_source_vectors();

// Conductor sources (ELMCUR, MAGNET, SDEFCOIL, PHICOIL, DCCURR): the parts
// of the kind data in input order, each with its conductor material (by
// MAT_ID) and, for the Joule power, its conductivity switch g (0: the part
// has no Joule power). The ELMCUR routine fills edge_values of the element
// first (elmcur_edge_current_density).
int32_t conductor_part_count(const _FIELD_SOURCE* source);
const void* conductor_part(const _FIELD_SOURCE* source, int32_t k);
int32_t conductor_part_material_id(const _FIELD_SOURCE* source, int32_t k);
double conductor_part_joule_switch(const _FIELD_SOURCE* source, const void* part,
                                   const _V_ELEMENT* element, double* edge_values);
// 1 when part k of a conductor source covers the element: its material for
// ELMCUR, SDEFCOIL and DCCURR, one of its MAT_IDS for PHICOIL.
bool conductor_part_covers(const _FIELD_SOURCE* source, int32_t k, const _V_ELEMENT* element);
// The PHICOIL and DCCURR element contributions and the PHICOIL shell parts.
void add_phi_coil_volume_element(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                                 double* dense, double* joule);
void add_phi_coil_surface_elements(_FIELD_SOURCE* source, double* dense, double* joule);
void add_dccurr_volume_element(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                               double* dense, double* joule);
void restore_dccurr_electrode_values(_FIELD_SOURCE* source);
void clear_dccurr_electrode_values(_FIELD_SOURCE* source);
// Whether material holds a DCCURR part's lent SIGMA and has no
// conductivity of its own: it conducts no eddy current in the solve.
bool conductivity_lent_by_dccurr(const _MAT_PROPERTY* material);
// The source regularization of ELMCUR and SDEFCOIL vectors, and the release
// of the regularization links once every vector is built.
void regularize_conductor_source_vector(_FIELD_SOURCE* source, double* dense, int32_t n);
void clear_regularization_links();
// A magnet material marked for deformation (flag bits 6 and 7 = binary 10)
// sets the magnet flag of the first deformation set.
void mark_deforming_magnet(const _V_ELEMENT* element);

// The load vector of a waveguide port.
_SPARSE_VECTOR* waveguide_port_load_vector(_FIELD_SOURCE* source, int32_t n, double* dense);

// Coil inductances of circuit-driven coils (coil subsystem).
void calculate_coil_inductances(double* matrix);
void calculate_mutual_coil_inductances(double* matrix);
// CALC_IND with moving coils: the inductances between the COIL series where the
// step's motions put them, listed in "output" as the matrix phase lists those of
// fixed coils.
void list_moving_coil_inductances();
void subtract_edge_flux_from_inductances(int32_t n, double* matrix);
// Under POTENTIAL 1 or 3: the coils' own field energy outside their region,
// which the circuit rows' flux (load vector . solution) counts once too
// often (lower triangle, entries of equal region codes).
void subtract_outside_field_energy_from_inductances(double* matrix);
void write_coil_inductances(const double* matrix);
// The flux linkage of a CIRCUIT- or NETWORK-fed COIL series with the COIL series of its
// region that carry their own time function, at t, through the inductance matrix; its rate
// over the window (the time functions' derivative at t for a null window); and its phasor
// from their AMPLITUDE e^(j PHASE). 0 for other series.
double own_current_coils_linkage(const _FIELD_SOURCE* series, double t);
double own_current_coils_linkage_rate(const _FIELD_SOURCE* series, double t,
                                      const _DIFFERENCE_WINDOW* window);
void own_current_coils_phasor_linkage(const _FIELD_SOURCE* series, double* re, double* im);
// In the matrix phase, once the unknowns are numbered: a COIL series that a
// CIRCUIT or NETWORK drives, under settings where its inductance would be
// missing from the circuit equation (CALC_IND 0, no pick-up path, a NETWORK
// FEM element, moving coils), ends the job (logic error naming the
// SERIES_ID and what to change).
void refuse_unsupported_coil_coupling();

// The four circuit matrices of "load_vector" (series resistance and
// inductance, supply resistance and inductance), written and read in that
// order; the reader fails as its caller does on a short file.
void write_circuit_matrices(_BLOCKED_FILE* file);
void read_circuit_matrices(_BLOCKED_FILE* file);

// Scalar-potential runs: the number of potential conductors k, whose k x k
// matrix stands in the resistance slot of the table.
int32_t potential_conductor_count();

// ---- What the source reports need.
struct _AC_SOLUTION_DATA;
struct _S_ELEMENT;
// Rows of "output.json" (result writers).
void json_add_source_circuit_value(int32_t row, const _FIELD_SOURCE* source);
void json_add_source_heat(int32_t row, int32_t id, double loss);
// The Power Sources rows of a CIRCUIT: listing lines and their JSON rows.
void print_power_supply_rows(FILE* listing, int32_t wide);
void json_add_power_supply_rows();
// The sub-regions of a DCCURR source's first part: count, id, loss slot.
int32_t dccurr_region_count(const _FIELD_SOURCE* source);
int32_t dccurr_region_id(const _FIELD_SOURCE* source, int32_t k);
double* dccurr_region_loss(_FIELD_SOURCE* source, int32_t k);
// Current density and Joule density (sums over the sources covering element)
// at a point (post-processing), each source at its amplitude; adds w x det J
// x density to each covering source's joule_loss (w 0: nothing added).
// Returns 0 when no source covers the element, else the code of the last
// covering source: 2 ELMCUR, 3 SDEFCOIL or PHICOIL, 4 DCCURR.
int32_t source_current_density_at_point(const _V_ELEMENT* element, double a, double b, double c,
                                        double w, double* current_density, double* joule_density);
// The same, but each covering source's loss w x det J x Q goes to
// losses[its table index] (the other entries are left alone) and no
// source's joule_loss (nor a DCCURR sub-region's loss) changes.
int32_t source_point_losses(const _V_ELEMENT* element, double a, double b, double c, double w,
                            double* current_density, double* joule_density, double* losses);
// The current density of the conductor sources covering element at a
// point, summed, each at the scale its solved field belongs to (the
// amplitude of a circuit-driven source, else 1); no loss is touched.
// Re-entrant, as are the point routines of every conductor kind: several
// threads may evaluate points at once.
void source_point_current_density(const _V_ELEMENT* element, double a, double b, double c,
                                  double J[3]);
// Whether a conductor source covers element.
bool conductor_source_covers(const _V_ELEMENT* element);
// The two states of the conductor sources over which an AC solution is
// averaged: the real part of the phasor x ((re, im) pairs of n unknowns) at
// time 0 and the imaginary part at a quarter period before, with the
// amplitude of each source (by table index) in each state.
struct _AC_SOLUTION_DATA {
  double omega;
  int32_t n;
  const double* x;
  double* real_amplitudes;
  double* imaginary_amplitudes;
};
// Fills the amplitudes of both states from the source time functions and
// the circuit currents of the phasor's parts; the source amplitudes and
// circuit currents are left in the quarter-period state. The arrays are
// owned by the record (free_ac_solution_data releases them).
void prepare_ac_solution_data(double omega, int32_t n, const double* x, _AC_SOLUTION_DATA* ac);
void free_ac_solution_data(_AC_SOLUTION_DATA* ac);
// Cycle averages of an AC solution: at a point of a volume element (the
// mean of the Joule densities of the two states, summed over the covering
// sources, each adding w x det J x its mean to its joule_loss), and for a
// shell-coil surface element.
double source_current_density(const _V_ELEMENT* element, const _AC_SOLUTION_DATA* ac, double a,
                              double b, double c, double w);
// The same, each covering source's loss going to losses[its table index]
// (the other entries left alone) instead of its joule_loss.
double source_cycle_losses(const _V_ELEMENT* element, const _AC_SOLUTION_DATA* ac, double a,
                           double b, double c, double w, double* losses);
// The cycle-average loss of a shell-coil face (W), added to the covering
// sources' joule_loss.
double source_current_density_phi(const _S_ELEMENT* element, const _AC_SOLUTION_DATA* ac);
// Shell coils of PHICOIL sources (serial code only: the surface scratch).
struct _PHI_COIL_PART;
// 1 when one of the part's MAT_IDS is the shell-coil material of element.
bool phi_coil_covers_surface(const _PHI_COIL_PART* part, const _S_ELEMENT* element);
// 1 when a PHICOIL part carries current in shell-coil faces.
bool phi_coil_shell_parts_present();
// THICKNESS of the shell-coil material of element.
double shell_coil_thickness(const _S_ELEMENT* element);
// The part's shell current density at (u, v), J_s = -scale x sum phi_i
// grad_s N_i in A/m (not divided by the thickness), and q = |J_s|^2 / SIGMA
// (0 when SIGMA is 0).
void phi_coil_current_density_at(const _PHI_COIL_PART* part, double scale,
                                 const _S_ELEMENT* element, double u, double v,
                                 double* current_density, double* joule_density);
// The sheet current of a shell-coil face is the sum J_s of the J_s,k of the
// PHICOIL parts that cover it; part k's share of the loss density is
// J_s,k . J_s / (SIGMA_k THICK) per unit area (|J_s|^2 / (SIGMA THICK) for
// one part).
// Adds each covering source's share, integrated over the face at the
// source's present scale (the part currents, or the circuit's current), to
// its joule_loss.
void phi_coil_joule_heat_in_surface(const _S_ELEMENT* element);
// The Joule power (W) of a shell-coil face: the integral of the loss
// density over it (0 for other faces); with add_to_sources also each
// source's share into its joule_loss.
double phi_coil_shell_face_power(const _S_ELEMENT* element, bool add_to_sources);
// At (u, v): J = J_s / THICK (A/m2) and the heat density, the sum of the
// parts' shares over THICK (W/m3); each source's joule_loss grows by area x
// its share, area the weight of the point (0 for an output evaluation).
void phi_coil_joule_heat_at(const _S_ELEMENT* element, double u, double v, double area,
                            double* current_density, double* joule_density);
