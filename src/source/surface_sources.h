// Kind data of the surface sources of the field-source table: surface
// currents (SUFCUR and SUFCUR2) and given magnetic vector potentials on a
// surface (MPOTSUF), and the surface entries that the unknown numbering links.
#pragma once

#include <cstdint>
#include <vector>

#include "potential/unknown_numbering.h"

struct _FIELD_SOURCE;

struct _SURFACE_CURRENT_PART {
  int32_t surface_id;  // SMAT_ID through which the current enters
  double current;      // A
  // Conductor materials through which the current spreads; both empty for a
  // pure surface current. Owned.
  int32_t volume_id_count;
  int32_t* volume_ids;
  int32_t surface_id_count;
  int32_t* surface_ids;
};

struct _SURFACE_CURRENT_SOURCE {
  int32_t part_count;
  _SURFACE_CURRENT_PART* parts;  // owned
  double* part_values;           // one per part, 0 when read; owned
};

struct _SURFACE_POTENTIAL_SOURCE {
  int32_t surface_id;  // SMAT_ID whose edges carry the given potential
  // 1 when TIME_ID is not 0: the source has a given-potential unknown of its
  // own, whose value follows the amplitude.
  int32_t given;
};

// A surface-current source of part_count zero-filled parts.
_SURFACE_CURRENT_SOURCE* create_surface_current_source(int32_t part_count);
void free_surface_current_source(_SURFACE_CURRENT_SOURCE* data);

// The numbering entry of part k of SUFCUR source s, and of MPOTSUF source
// s (its links' first entry names the given potential); null while the
// entries are not built or the source is not of that kind.
_SOURCE_SURFACE_LINK* surface_current_link(const _FIELD_SOURCE* source, int32_t part);
_SOURCE_SURFACE_LINK* surface_potential_link(const _FIELD_SOURCE* source);

// The entries of every SUFCUR part and every MPOTSUF source in table order,
// built from the table on the first call after the input and kept (with
// the links the numbering stores in them) until free_surface_source_links.
void free_surface_source_links();

// The MAT_IDS, ascending, of the conductors a current entering through the
// surface surface_id flows in: the conducting elements joined to the
// surface's nodes through the nodes they share (the SIGMA a DCCURR part
// lends is no conductor). Empty when no conductor touches the surface.
std::vector<int32_t> surface_current_conductor_materials(int32_t surface_id);

// ---- Their lists in file "potentials": per SUFCUR source (table order) a
// record of tag 2, its series id and one list per part; per MPOTSUF source
// a record of tag 11, its series id and its list.
struct _BLOCKED_FILE;
// The non-empty lists of the entries and their entry count.
void count_surface_source_link_lists(int32_t* lists, int64_t* entries);
// The record of source, when it is of one of the two kinds.
void write_surface_source_link_record(_BLOCKED_FILE* file, const _FIELD_SOURCE* source);
// Drops every list pointer of the entries (the lists go with their pools).
void clear_surface_source_link_lists();
// Reads (or with skip passes over) a record of tag 2 or 11 after its tag.
// A series id of another kind, or of no source, ends the job: the file
// belongs to another input.
void read_surface_source_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip);

// ---- The edge load vectors of the sources whose parts name a conductor
// (surface_current_vectors.cpp). Matrix phase, after the PHICOIL and DCCURR
// solves, over the n unknowns numbered then: solves every part's conduction
// problem (link code 20000 + part number) and writes "load_vector_sufcur"
// (sealed) when the table has a SUFCUR source. A part whose conductor has
// no element, or touches a conductor of the same code, ends the job
// (std::logic_error); so do the failures of the conduction solve.
void write_sufcur_load_vectors(int32_t n);
