// "output.json": for every output step the values that the post-processing
// prints as tables (electro-static sources, flux densities at points, flux
// loops, current fluxes, Joule heat, forces, energies, iron losses, coil
// forces), as lists with one value per output step.
//
// Filled in three stages: json_set_post_data_list at the start of the
// post-processing decides which lists exist; the table printers append one
// row each per output step; write_output_json writes the file. Job thread
// only; clear_result_json restores the start state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _FIELD_SOURCE;

// Lists and the step record from the job's print and post-file settings;
// "metaData" and "analysisCondition" filled.
void json_set_post_data_list();
// One output step: its number and time (the frequency in averaged AC
// output, the last one given wins).
void json_add_step_time(int32_t step, double value);

// Appenders: row is the 0-based row of the caller's table, the same row at
// every output step. A list is created by its first row when the set-up did
// not create it; a row more than one past its end, or beyond the fixed rows
// of the B_INTEG list, is a program fault (logic error).
void json_add_electrostatic_value(int32_t number, int32_t source_id, double potential, double second);
// The AC variant: the phasors of row number's potential and charge or
// current, listed once beside the values of the output phases.
void json_add_electrostatic_phasor(int32_t number, double potential_re, double potential_im,
                                  double second_re, double second_im);
struct JSON_POINT_B {
  double x, y, z, bx, by, bz, b;
};
void json_add_binteg_points(const std::vector<JSON_POINT_B>& points);
void json_add_flux_loop(int32_t average_b, int32_t row, int32_t loop, double flux, double mean_b);
void json_add_current_flux(int32_t row, int32_t surface_id, double current);
// The row of a field source in the circuit-source list: id, kind and, when
// the source has a state, its current, voltage and (not for SUFCUR) flux.
void json_add_source_circuit_value(int32_t row, const _FIELD_SOURCE* source);
// The row of a power supply: its PS_ID, and its current and voltage appended.
void json_add_power_supply_value(int32_t row, int32_t ps_id, double current, double voltage);
// Row row of the network elements: ID, current, voltage and, when has_flux
// is 1 (L and FEM elements), the flux linkage.
void json_add_network_value(int32_t row, int32_t id, int32_t has_flux, double current,
                            double voltage, double flux);
void json_add_source_heat(int32_t row, int32_t source_id, double heat);
void json_add_heat(int32_t row, int32_t property, double heat);
// The loss of a surface material (a thin conductor) by its SMAT_ID: rows of
// "surfaceHeatData" in the heat block.
void json_add_surface_heat(int32_t row, int32_t smat_id, double heat);
// A row of the impedance faces' loss table: the SMAT_ID (0: the total), in
// "impedanceHeatData" of the heat block.
void json_add_impedance_heat(int32_t row, int32_t smat_id, double heat);
void json_add_force_jb(int32_t row, int32_t property, const double force_moment[6]);
void json_add_nodal_force(int32_t row, int32_t property, const double force_moment[6]);
void json_add_nodal_force_extended(int32_t mesh, const double force_moment[6]);
void json_add_region_force(int32_t row, const double force_moment[6]);
void json_add_magnetic_energy(int32_t row, int32_t property, const std::vector<double>& values);
void json_add_electric_energy(int32_t row, int32_t property, const std::vector<double>& values);
void json_add_iron_loss(int32_t row, int32_t property, const std::vector<double>& values);
void json_add_coil_force(int32_t row, int32_t series, const std::string& coil_type, int32_t division,
                         const double force[3]);

// Writes "output.json" in the job folder with everything appended so far.
void write_output_json();
// The start state: no lists, no steps, null blocks.
void clear_result_json();
