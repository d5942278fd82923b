// The field-source table: one record per source of the "17_Field_Source"
// block (coil series, conductor currents, magnets, surface currents, given
// potentials, waveguide ports, thermal conditions), its time amplitude, its
// unit load vector and the table-wide resistance and coil-inductance arrays.
//
// The table is owned here: the block reader and the scalar-potential readers
// append records with add_field_source; free_field_sources at the end of the
// job restores the start state. Job thread only, except that the records are
// read-only while parallel regions run.
#pragma once

#include <cstdint>

struct _SPARSE_VECTOR;
struct _TIME_FUNCTION;
struct _UNKNOWN_LIST;
struct _V_ELEMENT;
struct _FIELD_SOURCE;

// Source kinds by input keyword (SUFCUR2 and SUFCUR both give SOURCE_SUFCUR).
enum SOURCE_KIND : int32_t {
  SOURCE_COIL = 0,
  SOURCE_ELMCUR = 1,
  SOURCE_MAGNET = 2,
  SOURCE_SUFCUR = 3,
  SOURCE_SDEFCOIL = 4,
  SOURCE_PHICOIL = 5,
  SOURCE_DCCURR = 6,
  SOURCE_EPOTSUF = 7,
  SOURCE_EPOTVOL = 8,
  SOURCE_POTNODE = 9,
  SOURCE_WGMODE = 10,
  SOURCE_TEMPSUF = 11,
  SOURCE_HEATVOL = 12,
  SOURCE_MPOTSUF = 13,
  SOURCE_KIND_COUNT = 14
};

// The input keyword of a kind ("COIL", ..., "MPOTSUF"); "?" outside the set.
const char* source_kind_name(int32_t kind);

struct _MAT_PROPERTY;
// The material MAT_ID id that source names under key ("MAT_IDS", "MAT_ID").
// A model without that material: fail_logic_error naming the source's kind
// and SERIES_ID, the key, the id and the MAT_IDs the model holds.
_MAT_PROPERTY* source_material(const _FIELD_SOURCE* source, const char* key, int32_t id);

// Circuit state of a current-carrying source, zero-filled when created; the
// circuit, network and output code fill it.
struct _SOURCE_STATE {
  _UNKNOWN_LIST* coupling;  // LINK_CODE 7 links name the source-current unknowns
  double flux;
  double voltage;
  double current;
  double current_derivative;
};

// The routine pair of a conductor kind. part is the kind's own part record.
// Element routine: the element's load contribution, one value per element
// edge, and (when joule is not null) the Joule power added to *joule.
typedef void (*SOURCE_ELEMENT_ROUTINE)(_FIELD_SOURCE* source, const void* part,
                                       const _V_ELEMENT* element, double* element_values,
                                       double* joule);
// Point routine: current density (3 values) and Joule density of the part at
// local point (a, b, c) of element, times scale; regularize 1 applies the
// source regularization.
typedef void (*SOURCE_POINT_ROUTINE)(_FIELD_SOURCE* source, const void* part, double scale,
                                     const _V_ELEMENT* element, double a, double b, double c,
                                     const double* edge_values, double* current_density,
                                     double* joule_density, int32_t regularize);
struct _SOURCE_OPS {
  SOURCE_ELEMENT_ROUTINE element;
  SOURCE_POINT_ROUTINE point;
};

struct _FIELD_SOURCE {
  uint32_t series_id;  // SERIES_ID (SERIES_NO); unique in the table
  int32_t index;       // 0-based reading position: column in the source arrays
  int32_t kind;        // SOURCE_KIND
  int32_t time_id;     // TIME_ID as read (0: none)
  // Null until resolve_source_time_functions; null for TIME_ID 0 and for the
  // kinds that never follow a series time function.
  _TIME_FUNCTION* time_function;
  double amplitude;             // present amplitude (set_source_amplitudes)
  double amplitude_derivative;  // written by the DC helpers of the drivers
  void* kind_data;              // the kind's own record; owned
  _SPARSE_VECTOR* load_vector;  // unit-amplitude load vector; owned; null until built
  _SPARSE_VECTOR* coil_vectors[4];  // moving-coil history; released by the load-vector code
  int16_t circuit_driven;           // 1: current from a CIRCUIT or NETWORK
  int16_t in_rotor;                 // 1: the source lies in the moving part
  _SOURCE_STATE* state;             // owned; null for MAGNET and the potential kinds
  uint32_t regularization_unknowns;
  const _SOURCE_OPS* ops;  // shared table of a conductor kind; not owned
  int32_t conductive;      // 1 when a part has a non-zero SIGMA
  int32_t rebuild_load_vector;  // 1: a MAGNET vector is rebuilt every step
  int32_t design_domain;        // the is_DESIGN_DOMAIN mark of a magnet's material
  double induced_voltage;
  double joule_loss;  // accumulated Joule loss, W
};

// The table. Records are allocated one by one and stay where they are for
// the whole job, so a record pointer kept by a circuit or a network stays
// valid when later sources are added; sources[i] is the record of index i.
struct _FIELD_SOURCES {
  int32_t count;
  int32_t capacity;
  _FIELD_SOURCE** sources;
  // One double per source (a conductor's resistance, a port's impedance);
  // resistance_count values when a scalar-potential run keeps its k x k
  // conductor matrix here instead.
  double* source_resistance;
  int32_t resistance_count;
  // n x n (n = count), row-major by index: present, previous step, static.
  double* coil_inductance;
  double* coil_inductance_previous;
  double* coil_inductance_static;
  int32_t coil_source_present;  // 1 once a COIL source was read
  int32_t meshed_coil_present;  // 1 when the coil mesh "COIL_geom" must be read
};
extern _FIELD_SOURCES field_sources;

// Sum of NO_ELEMENTS over the COIL sources of the block.
extern int32_t total_coil_elements;

// Appends one zero-filled record (every field 0 or null) and returns it; its
// place in the table is the next position. Records added earlier do not
// move. Allocation failure ends the job (runtime error).
_FIELD_SOURCE* add_field_source();

// The record of table position i (0 <= i < count).
inline _FIELD_SOURCE* field_source_at(int32_t i) { return field_sources.sources[i]; }

// The first record whose series_id is series_id, or null.
_FIELD_SOURCE* lookup_field_source(uint32_t series_id);

// The first record whose series_id is series_id. None: "Field source data
// series_no <n> is not found.\n" to "stderr" and "check", then
// std::invalid_argument; nothing changes.
_FIELD_SOURCE* find_field_source(uint32_t series_id);

// Once, after all input is read: every record's TIME_ID becomes its time
// function (null for TIME_ID 0 and always for ELMCUR, SDEFCOIL, PHICOIL,
// DCCURR and WGMODE); an unknown TIME_ID ends the job in find_time_function.
// COIL motions and circuit supplies are bound through their subsystems.
void resolve_source_time_functions();
// An AC run gives a conductor source (ELMCUR, SDEFCOIL, PHICOIL, DCCURR) its
// current through a CIRCUIT or NETWORK alone: one that neither feeds is
// refused, naming the fix. Called once circuits and networks are read.
void refuse_conductor_sources_without_supply();

// Amplitudes at time t, in table order: 0 for a circuit-driven source and a
// source without time function, else its time function at t; then the
// prescribed value of the potential kinds into given_potentials.
void set_source_amplitudes(double t);
// Amplitudes given in table order (one per source), with the prescribed
// values of the potential kinds and the currents of the circuit-driven
// sources that follow from them: a state that no instant of the time
// functions gives, such as one harmonic of the stored steps' amplitudes.
void set_source_amplitude_values(const double* amplitudes);

// 1 when some COIL source is not circuit driven, else 0.
int32_t has_free_coil_source();

// Number of sources whose kind is neither MAGNET nor MPOTSUF.
int32_t count_current_sources();

// Releases what one record owns (load vector, state, kind data); the record
// itself stays.
void free_field_source(_FIELD_SOURCE* source);

// Releases every record and the table's arrays and restores the start state
// (empty table, flags 0). Safe on an empty table.
void free_field_sources();
