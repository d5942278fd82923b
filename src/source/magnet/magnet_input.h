// Permanent magnets: the records of a MAGNET source (one _MAGNET_INPUT per
// magnet material), their reader, the magnetization at an element and the
// magnet term of the load vector.
//
// The kind data of a MAGNET source is a _CONDUCTOR_SOURCE whose domain list
// has one entry per magnet material (INPUT_TYPE 1: one entry) and whose
// magnets array holds the records, entry i's first part item referring to
// magnets[i]. The reader creates them while the source block is read; they
// live until the source table is freed (free_magnet_source_records).
#pragma once

#include <json/json.h>

#include <cstdint>

struct _COORDINATE_SYSTEM;
struct _FIELD_SOURCE;
struct _MAT_PROPERTY;
struct _PARSED_FUNCTIONS;
struct _V_ELEMENT;

// The input types that this build reads.
enum MAGNET_INPUT_TYPE : int32_t {
  MAGNET_VECTOR = 0,           // one vector per material
  MAGNET_ELEMENT_VECTORS = 1,  // one vector per element of one material
  MAGNET_SINE_SERIES = 2,      // a vector scaled by a sine series of the angle
  MAGNET_FORMULAS = 3,         // three formulas of the local coordinates
  MAGNET_NONLINEAR = 4,
  MAGNET_TEMPERATURE = 5
};

struct _MAGNET_ELEMENT_VALUE {
  int32_t elem_id;
  double values[3];  // MX, MY, MZ (MR, MT, MZ in a cylindrical frame), T
};

struct _MAGNET_ELEMENT_TABLE {
  int32_t count;
  _MAGNET_ELEMENT_VALUE* entries;  // owned
  int32_t read_option;             // 0 vectors from the input, 1 from a file
};

struct _MAGNET_SINE_ORDER {
  int32_t order;
  double amplitude;
};

struct _MAGNET_SINE_SERIES {
  int32_t no_orders;
  int32_t no_poles;
  double vector[3];
  double angle;                // degrees
  _MAGNET_SINE_ORDER* orders;  // shared by the records of one source
};

struct _MAGNET_INPUT {
  int32_t input_type;  // MAGNET_INPUT_TYPE
  int32_t coord_id;    // as read; 0 the global system
  // The system of coord_id once the material is bound (bind_magnet_input);
  // null before.
  const _COORDINATE_SYSTEM* frame;
  double vector[3];               // INPUT_TYPE 0
  _MAGNET_ELEMENT_TABLE* table;   // INPUT_TYPE 1; owned
  _MAGNET_SINE_SERIES* series;    // INPUT_TYPE 2; owned (its orders shared)
  _PARSED_FUNCTIONS** functions;  // INPUT_TYPE 3: MX, MY, MZ; array owned, sets shared
};

// Reads the parts of a MAGNET source whose header is read (series id, kind
// and TIME_ID set): count entries of input_type from the MAGNET object
// magnet (JSON input; card input: the converted document's object, which
// receives what the cards hold) with echo the echo object. Sets the
// source's kind data. Every failure ends the job (card_error,
// json_fatal_error, json_block_error; invalid_argument). INPUT_TYPE 4 and 5
// (nonlinear and temperature-dependent magnets) end it with a logic error
// naming what is missing.
void read_magnet_source(_FIELD_SOURCE* source, int32_t count, int32_t input_type,
                        Json::Value& magnet, Json::Value& echo);

// The record of magnet entry k of a MAGNET source.
const _MAGNET_INPUT* magnet_source_record(const _FIELD_SOURCE* source, int32_t k);

// M (T) of element in the frame of the record's coordinate system, and that
// system into *frame (the caller turns M into global components at its own
// point with vector_to_global). INPUT_TYPE 2 and 3 give one value per
// element, at its centre. An element missing from an INPUT_TYPE 1 table
// ends the job (logic error naming the element and the material).
// Re-entrant: the formulas of INPUT_TYPE 3 are evaluated one caller at a
// time.
void magnetization_at_point(const _V_ELEMENT* element, const _MAGNET_INPUT* input, double M[3],
                            const _COORDINATE_SYSTEM** frame);

// Releases the payload of one record (its own series record, formula array
// and element table); shared_released non-zero: the orders or formula sets
// shared within the source are already released. Returns 1 for the types
// that share (2 and 3), else 0.
int32_t free_magnet_input(_MAGNET_INPUT* input, int32_t shared_released);

// Releases every record of a MAGNET source's kind data (the array itself
// stays for the caller).
void free_magnet_source_records(_MAGNET_INPUT* records, int32_t count);
