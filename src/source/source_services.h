// What the field-source table and its block reader need of the subsystems
// around them: the readers of the source kinds that belong to coils,
// conductor sources, magnets, scalar-potential analyses, waveguide ports,
// circuits and networks, the coil-mesh steps after the block, and the
// release of their kind data. Each is defined by its own subsystem.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

struct _FIELD_SOURCE;
struct _V_ELEMENT;

// ---- Kind readers (JSON mode: the entry's object and its echo object; card
// mode: the converted block's object and a scratch object; the keyword card
// has just been read). Every failure ends the job.

// COIL (card keyword already read in card mode); creates and registers the
// source with the next running index.
void read_coil_source(int32_t* running_index, Json::Value& entry, Json::Value& echo);
// MAGNET; same contract.
void read_magnet_entry(int32_t* running_index, Json::Value& entry, Json::Value& echo);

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

// Scalar-potential entries: each creates its own source with the running
// index and advances it. keyword: the card's keyword (card mode).
void read_EPOTSUF(const std::string& keyword, int32_t* running_index, Json::Value& entry,
                  Json::Value& echo);
void read_EPOTVOL(const std::string& keyword, int32_t* running_index, Json::Value& entry,
                  Json::Value& echo);
void read_POTNODE(const std::string& keyword, int32_t* running_index, Json::Value& entry,
                  Json::Value& echo);
void read_TEMPSUF(const std::string& keyword, int32_t* running_index, Json::Value& entry,
                  Json::Value& echo);
void read_HEATVOL(const std::string& keyword, int32_t* running_index, Json::Value& entry,
                  Json::Value& echo);

// The modes of a waveguide port; sets the source's kind data.
void read_waveguide_port(_FIELD_SOURCE* source, int32_t surface_id, int32_t coord_id,
                         int32_t type, int32_t matching, Json::Value& entry, Json::Value& echo);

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

// After the block: the coil mesh of meshed coils and the coils converted to
// meshed coils.
void read_meshed_coils();
void convert_coils_to_meshed();

// ---- Routines of the conductor kinds (their _SOURCE_OPS rows).
void conductor_element_load(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                            double* element_values, double* joule);
void magnet_element_load(_FIELD_SOURCE* source, const void* part, const _V_ELEMENT* element,
                         double* element_values, double* joule);
void elmcur_point_current(_FIELD_SOURCE* source, const void* part, double scale,
                          const _V_ELEMENT* element, double a, double b, double c,
                          const double* edge_values, double* current_density,
                          double* joule_density, int32_t regularize);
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
                          const double* edge_values, double* current_density,
                          double* joule_density, int32_t regularize);

// ---- Release of kind data this unit does not own (called only for a
// record whose kind_data is set).
void free_coil_kind_data(_FIELD_SOURCE* source);
void free_conductor_kind_data(_FIELD_SOURCE* source);  // ELMCUR, MAGNET, SDEFCOIL, PHICOIL, DCCURR
void free_scalar_kind_data(_FIELD_SOURCE* source);     // EPOTSUF to HEATVOL but WGMODE
void free_waveguide_kind_data(_FIELD_SOURCE* source);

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
