// What the time-step matrices, load vectors and right-hand sides ask of the
// circuits and networks, the coils, the sliding interfaces, the
// time-periodic correction, the temperature dependence and the result files.
// Until an owner is built its part is a stand-in
// (controller/missing_subsystems.cpp) that ends the job naming it.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"

struct _SPARSE_MATRIX;
struct _SPARSE_VECTOR;
struct _FIELD_SOURCE;
struct _V_ELEMENT;

// ---- Circuits (defined in circuit/) and networks (stand-ins).
// T gains the circuit (network) couplings for step dt.
void add_circuit_coupling_to_matrix(double* values, const _MATRIX_PROFILE* profile, double dt);
// A circuit feeds moving coils: its terms join T after each load, at the
// step's positions, not in the step matrix file.
bool circuit_follows_moving_coils();
void add_network_terms_to_r_t_matrix(double* values, const _MATRIX_PROFILE* profile, double dt);
// Static runs: the circuit (network) is solved at t and its supply (FEM
// element) currents are added to rhs through their coil rows (load vectors).
void add_static_circuit_currents(double t, double* rhs);
void add_static_network_currents(double t, double* rhs);
// AC runs: the terms of the CIRCUIT supplies at angular frequency w (rotor
// frequency factor s; sufcur_driven: a circuit-driven surface current
// exists), and the network sources.
void add_circuit_supplies_complex(double w, double s, int32_t sufcur_driven, double* rhs);
void network_ac_sources(int32_t n, double* rhs, double w, double s);
// Transient right-hand sides: the previous solution's and the supplies'
// terms of the circuit (network).
void circuit_rhs_from_solution(int32_t n, double* b, const double* x, double t0, double dt);
void network_rhs_from_solution(int32_t n, double* b, const double* x, double t0, double dt);
void add_circuit_supply_rhs(double* b, double t, double dt);
void network_rhs_update(int32_t n, double* b, double t, double dt);

// ---- Coils.
// The source-edge matrix of the COIL sources (sets no_source_values), its
// release, and one coil's source vector at the present position into the
// dense q (n values).
void load_source_edge_matrix(int32_t n);
void free_source_edge_matrix();
void make_coil_source_vector(int32_t n, _FIELD_SOURCE* source, double* q, int32_t* edge_work);
// The per-coil work array in a COIL source's data.
void free_coil_work_array(_FIELD_SOURCE* source);
// True when a COIL source's coil moves (its motion pointer is set).
bool coil_source_moves(const _FIELD_SOURCE* source);
// The regularization of coil vectors (REGULARIZATION): its potential
// vector cleared, and the correction of a coil vector q.
void clear_regularization_potential();
void calculate_regularization_potential(int32_t n, double* q);

// ---- Scalar-potential sources: the EPOTSUF scale of electro-static runs
// (1 when it does not apply) and the constant flag of a TEMPSUF source.
double epotsuf_static_scale(const _FIELD_SOURCE* source);
bool tempsuf_is_constant(const _FIELD_SOURCE* source);

// ---- Motion: SUBERI of the first sliding motion, and whether a CIRCUIT
// supply feeds coils in the rotor.
double first_sliding_motion_slip();
bool circuit_feeds_rotor_coils();

// ---- Result files: appends values to the solution file.
void append_solution_values(const double* values, int32_t count);

// ---- Sliding interfaces.
void assemble_sliding_r_blocks(_SPARSE_MATRIX* r_matrix, double step);
void reset_sliding_r_matrix(_SPARSE_MATRIX* r_matrix, double step);
void assemble_sliding_r2_blocks(_SPARSE_MATRIX* r_matrix, double dt);

// ---- Time-periodic correction (TP_EEC_OPTION 0).
void tp_eec_set_matrix_values(const double* values, double dt);
void tp_eec_add_matrix_values(double* values);

// ---- Temperature dependence: the element's material conductivity for the
// present temperatures (property/temperature_depend/sigma_curves.h).
#include "property/temperature_depend/sigma_curves.h"

// ---- Mesh deformation: true when the element's material belongs to a
// deforming set.
bool element_in_deforming_set(const _V_ELEMENT* element);
