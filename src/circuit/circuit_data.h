// The coil circuit of a job: the field sources it drives (its series), the
// external inductance and resistance between them, how the power supplies
// connect to the series, and the supplies themselves (current-driven, or
// voltage-driven with their branch current an unknown of the field system).
//
// The record is owned here: the readers (circuit_json_input, circuit_card
// input) fill it while the field-source block is read, free_circuit at the
// end of the job restores the start state. The present flag is
// circuit_present (source/source_services.h). Job thread only.
//
// Units: H, ohm, A, V, s. Matrices are dense, row-major, 0-based.
#pragma once

#include <cstdint>

#include "io/files.h"

struct _FIELD_SOURCE;
struct _TIME_FUNCTION;
struct _UNKNOWN_LIST;

enum POWER_SUPPLY_TYPE : int32_t { SUPPLY_CURRENT_DRIVEN = 0, SUPPLY_VOLTAGE_DRIVEN = 1 };

struct _POWER_SUPPLY {
  int32_t ps_id;              // PS_ID, >= 1
  int32_t type;               // POWER_SUPPLY_TYPE
  double current;             // A; INITIAL_CURRENT when read, the supply current later
  double current_derivative;  // A/s
  double voltage;             // V
  // Voltage-driven supply of a non-static run: one link {1.0, its unknown,
  // CIRCUIT_CURRENT}; null otherwise. Pool-owned (potential/unknown_list.h).
  _UNKNOWN_LIST* coupling;
  int32_t time_id;                // TIME_ID, >= 0
  _TIME_FUNCTION* time_function;  // null for TIME_ID 0 (value 0 at every time)
  int32_t flags;                  // bit 0: drives series in a rotor region
};

struct _CIRCUIT {
  double matrix_scale;  // 1: entries read are divided by it, output fluxes and voltages multiplied
  uint32_t no_series;
  int32_t no_power_supplies;
  int32_t* series_ids;             // [no_series], input order
  _FIELD_SOURCE** series_sources;  // [no_series], into the field-source table (not owned)
  double* external_inductance;     // [no_series^2], symmetric
  double* external_resistance;     // [no_series^2], symmetric
  double* series_inductance;       // [no_series^2], assemble_circuit_impedance
  double* series_resistance;       // [no_series^2]
  _POWER_SUPPLY* power_supplies;   // [no_power_supplies]
  double* supply_inductance;       // [no_power_supplies^2]
  double* supply_resistance;       // [no_power_supplies^2]
  // 1: connection_matrix [no_series x no_power_supplies] (row series,
  // column supply); 0: the diagonal connection (supply k feeds series k).
  int32_t connection_matrix_given;
  double* connection_matrix;
  // Static runs with voltage-driven supplies (circuit_static.cpp).
  int32_t static_supply_count;
  double* static_inverse;  // [count^2]
  double* static_rhs;      // [count]
};

extern _CIRCUIT circuit;

// What the readers share before they fill the record: the present flag, the
// counts, matrix_scale 1, region_factor = factor / parallel and
// region_parallel_inverse = 1 / parallel (each 0 read as 1), and every array
// allocated zeroed (a previous description is released first).
void allocate_circuit(uint32_t no_series, int32_t no_power_supplies, double factor,
                      double parallel);

// Entry (i, j) = entry (j, i) for j > i: the lower triangle as read wins.
void mirror_lower_triangle(double* matrix, uint32_t n);

// Both readers after the supplies: every series id becomes its field
// source (marked circuit driven; coil_inductance_coupling 1 for a COIL
// series). An id that no source has: "Field source is not found for
// Field_source ID <id>" (std::invalid_argument); an id named twice: "Field
// source <id> is named twice in SERIES_IDS of the CIRCUIT." (the same).
void resolve_circuit_series();

// Both readers at the end of the entry: the rotor check of an AC run with
// sliding motion, then the warning when NO_SERIES differs from the number of
// current-carrying sources.
void finish_circuit_input();

// Sets bit 0 of each supply's flags when it drives series in a rotor region;
// a supply of a full connection that drives series on both sides ends the
// job: "Power supply <PS_ID> is connected to sources in rotor and stator
// regions." (std::invalid_argument).
void check_power_supply_regions();

// The first supply whose PS_ID is ps_id, or null.
_POWER_SUPPLY* find_power_supply(int32_t ps_id);

// Connection coefficient C[series j][supply k] (the identity for the
// diagonal connection).
double connection_coefficient(uint32_t j, int32_t k);

// The unknown of a voltage-driven supply (1-based), 0 when it has none.
int32_t supply_unknown(const _POWER_SUPPLY* supply);

// After the time-function block: every supply's TIME_ID becomes its time
// function (an unknown TIME_ID ends the job in find_time_function).
void resolve_power_supply_time_functions();

// The four matrices of "load_vector": series resistance, series inductance,
// supply resistance, supply inductance, float64 each. The reader ends the
// job with "File load_vector is incorrect." on a short file.
void write_circuit_matrices(_BLOCKED_FILE* file);
void read_circuit_matrices(_BLOCKED_FILE* file);

// Releases every array and restores the start state (circuit_present 0,
// region_factor and region_parallel_inverse 1, coil_inductance_coupling 0).
void free_circuit();
