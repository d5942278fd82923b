// The kind data of a COIL source (its element list with the list's option
// records) and the readers of the list in its two input forms.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "source/coil/coil_elements.h"

struct _MOTION;

struct _COIL_SOURCE {
  int32_t element_count;      // NO_ELEMENTS
  int32_t* element_types;     // COIL_ELEMENT_TYPE per entry; owned
  _FIELD_PARAMETER* entries;  // owned, with their elements
  int32_t motion_id;          // MOTION_ID (0: none)
  const _MOTION* motion;      // its COIL_MOTION record once bound; null: at rest
  uint32_t region;            // bits 0-1: the region code (POTENTIAL 0 gives 1)
  int32_t* integ_record;      // NDIV, INTX, INTY, INTZ of the list's INTEG card; null without
  int32_t* symmetry_record;   // XSYM, YSYM, ZSYM of the list's SYMMETRY card; null without
  double conductivity;        // CONDUCTIVITY card (S/m); not used
  uint32_t to_meshed_coil;    // TO_MESHED_COIL
  // Line integrals of A along the source edges at unit amplitude (one per
  // source edge); owned; null until the load vector is built or read.
  double* edge_values;
};

// A zero-filled record with element_count n; free_coil_source releases it
// with its arrays, elements and records.
_COIL_SOURCE* new_coil_source(int32_t n);
void free_coil_source(_COIL_SOURCE* source);

// Reads the JSON element list data (n = element_count items) into source;
// echo receives the keys consulted. Every refusal ends the job through
// the JSON input errors, naming the item and its key.
void read_coil_elements_json(_COIL_SOURCE* source, const Json::Value& data, Json::Value& echo);

// Reads the card form from input_card_file (the card after the COIL card
// through the END card) into source and writes the list's JSON form into
// data (an array that reads back to the same elements). Refusals end the
// job through card_error naming the card; the end of the file inside the
// list ends it with exit code 5.
void read_coil_elements(_COIL_SOURCE* source, Json::Value& data);

// The coordinate systems that the two forms carry from one COIL list to
// the next, and the kernel settings, back to their start state.
void free_coil_input_state();
