// The sources of the scalar-potential analyses: conductor surfaces at a
// given potential or with a given charge (EPOTSUF), volume charges
// (EPOTVOL), given node potentials (POTNODE), thermal surfaces at a given
// temperature or with heat transfer (TEMPSUF) and volume heat (HEATVOL).
//
// The readers append one _FIELD_SOURCE each with the kind record below as
// its kind_data (owned by the source, released by free_scalar_kind_data
// through free_field_sources). Only the JSON form of the control input is
// read; card input of these entries ends the job naming the entry. Job
// thread only, while the control input is read.
#pragma once

#include <cstdint>

struct _FIELD_SOURCE;
struct _UNKNOWN_LIST;

struct _EPOTSUF_DATA {
  int32_t smat_id;        // surface material of the conductor surface
  int32_t pot_or_charge;  // 1: potential given (V), 0: charge given (C, or A in conduction)
  int32_t charge_unit;    // charge given: 1 per unit area, 0 total
  double charge;          // charge (current) of the conductor, from the last solve
  double potential;       // potential of the conductor, from the last solve
  // The conductor's unknown from the matrix phase: {1, given unknown,
  // PHI_NODE_GIVEN} when its potential is given, {1, free unknown, PHI_NODE}
  // when it floats. Not owned (the unknown-list pools or the compact storage
  // of "potentials").
  _UNKNOWN_LIST* links;
};

struct _ELEMENT_CHARGE {
  int32_t elem_id;
  double charge;  // C, or C/m3 with charge_unit 1
};
struct _EPOTVOL_DATA {
  int32_t count;
  int32_t charge_unit;  // 0: charge per element (C), 1: density (C/m3)
  _ELEMENT_CHARGE* charges;
};

struct _NODE_POTENTIAL {
  int32_t node_id;
  double potential;     // V at unit amplitude
  _UNKNOWN_LIST* links;  // {potential, given unknown, PHI_NODE_GIVEN}; not owned
};
struct _POTNODE_DATA {
  int32_t smat_id;  // 0: mesh node ids; > 0: nodes of that surface material
  int32_t count;
  _NODE_POTENTIAL* potentials;
  double charge;     // charge (current) that enters through the nodes, last solve
  double potential;  // mean given potential, last solve
};

constexpr int32_t TEMPSUF_GIVEN = 0;
constexpr int32_t TEMPSUF_TRANSFER = 1;
struct _TEMPSUF_DATA {
  int32_t smat_id;
  int32_t type;            // TEMPSUF_GIVEN or TEMPSUF_TRANSFER
  double transfer_coeff;   // W/(m2 K), > 0 for TEMPSUF_TRANSFER
  double out_temperature;  // outside temperature of TEMPSUF_TRANSFER
  double heat;             // W that leaves the body through the surface, last solve
  // TEMPSUF_GIVEN: {1, given unknown, PHI_NODE_GIVEN}; TEMPSUF_TRANSFER:
  // none. Not owned, as for _EPOTSUF_DATA.
  _UNKNOWN_LIST* links;
};

struct _ELEMENT_HEAT {
  int32_t elem_id;
  double heat;  // W/m3 with type 0, W per element with type 1
};
struct _HEATVOL_DATA {
  int32_t count;
  int32_t type;  // 0: density (W/m3), 1: total heat of the element (W)
  _ELEMENT_HEAT* heats;
};

// Releases the kind record of a scalar-potential source and its entries.
void free_scalar_kind_data(_FIELD_SOURCE* source);
