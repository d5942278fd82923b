// The unknown-link file "potentials": every unknown list of the run (edges,
// nodes, field sources, power supplies, network items) in one binary stream,
// read back into the compact link storage sized from its header. The same
// block heads every solutions file.
//
// Layout (int32 / float64, little-endian, no padding): magic, version, then
// the header {system unknowns, unknowns with the sliding-interface ones,
// source values, lists, entries}; then records, each an int32 tag and its
// data, ending with tag 9. A list is int32 count, then per entry int32 code,
// int32 unknown, float64 coefficient.
//
// A run writes it behind the seal of its work files (io/work_file_seal.h).
#pragma once

#include <cstdint>

#include "potential/unknown_list.h"

struct _BLOCKED_FILE;

constexpr int32_t POTENTIALS_MAGIC = 0x50585651;  // "QVXP"
constexpr int32_t POTENTIALS_VERSION = 1;

enum POTENTIAL_RECORD_TAG : int32_t {
  EDGE_LINK_RECORD = 0,
  NODE_LINK_RECORD = 1,
  SUFCUR_LINK_RECORD = 2,
  POTENTIAL_SOURCE_LINK_RECORD = 3,
  SOURCE_COUPLING_RECORD = 4,
  POWER_SUPPLY_LINK_RECORD = 5,
  NETWORK_LINK_RECORD = 6,
  NETWORK_ITEM_LINK_RECORD = 7,
  END_OF_LINK_RECORDS = 9,
  TEMPSUF_LINK_RECORD = 10,
  MPOTSUF_LINK_RECORD = 11,
};

// The unknown counts of the field system: set by the matrix phase before
// the file is written, by the reader from the file.
extern int32_t no_unknowns;               // system unknowns
extern int32_t no_unknowns_with_sliding;  // with the sliding-interface unknowns
extern int32_t no_source_values;          // length of the source-value vector

// The header as read: lists and entries that size the compact storage.
struct _POTENTIALS_HEADER {
  int32_t unknowns;
  int32_t unknowns_with_sliding;
  int32_t source_values;
  int32_t lists;
  int32_t entries;
};

// Writes the block for the current mesh view and the other list owners into
// an open file: magic, header (lists and entries counted here), all records.
void write_potentials_file(_BLOCKED_FILE* file);

// One list: count (0 for null or empty), then the entries.
void write_link_list(_BLOCKED_FILE* file, const _UNKNOWN_LIST* list);

// Reads the block of an open file from its start: sets the counts above
// (without sliding meshes the second equals the first), replaces the
// compact storage, clears every list pointer and attaches the lists read.
// A file that ends early, is not a potentials block, announces fewer lists
// than it holds or more links than its length can hold, names an unknown
// record tag or does not hold exactly one record per edge and node of the
// current view ends the job with a runtime error; an edge or node position out of range with the logic error
// "Edge number <p> in file potentials is greater than no_edges <n>".
void read_potentials_file(_BLOCKED_FILE* file);

// read_potentials_file for the compact mode: edge and node records are
// stored at their mapped positions (-1: the list is passed over) and the
// compact storage holds lists and entries.
void read_potentials_file_mapped(_BLOCKED_FILE* file, const int32_t* edge_map, int32_t full_edges,
                                 const int32_t* node_map, int32_t full_nodes, int32_t lists,
                                 int64_t entries);

// Reads the magic and header (checks as above); the file then stands at the
// first record.
_POTENTIALS_HEADER read_potentials_header(_BLOCKED_FILE* file);

// The next list of the compact storage; null for a count of 0.
_UNKNOWN_LIST* read_link_list(_BLOCKED_FILE* file);

// Reads a count and seeks past its entries.
void skip_link_list_record(_BLOCKED_FILE* file);

// Rewinds, reads the header (system unknowns into *first), passes every
// record up to and including the end tag; returns the unknowns with the
// sliding-interface ones. The file then stands right after the block.
int32_t skip_potential_block(_BLOCKED_FILE* file, int32_t* first);

// Restart from an old solution: reads one stored list and copies, for each
// stored link with a partner in present (same code, exactly the same
// coefficient, searched forward from the previous partner), the old value
// of the stored unknown into the new value of the present unknown (kind 1
// real, kind 2 complex pairs). Codes above 14, code 2 with DATA_TYPE 2 and
// codes other than 0, 2, 4, 8, 13, 14 are passed over; code 3 is taken
// while the present entry at the search start has a code not above 19,999.
// Returns 0, or 2 when a stored link has no partner (the caller reports).
// A null present list skips the stored list.
int32_t transfer_link_values(_BLOCKED_FILE* file, int32_t kind, const _UNKNOWN_LIST* present,
                             const double* old_values, double* new_values);

// Restart from an old solution: the stored list of a power supply's branch
// current into the present supply's list, link by link in place (same code
// CIRCUIT_CURRENT and coefficient). The branch current is state of the run
// that the rules of transfer_link_values pass over: the circuit equation of
// the next step takes it as the previous current. Returns 0, or 2 when the
// lists differ or a stored unknown lies beyond the stored_count values. A
// null present list skips the stored list.
int32_t transfer_supply_current_values(_BLOCKED_FILE* file, int32_t kind,
                                       const _UNKNOWN_LIST* present, const double* old_values,
                                       int32_t stored_count, double* new_values);

// Writes "potentials", frees the list pools and reads the file back.
void write_and_reload_potentials();

// Writes "potentials" again from the lists as they stand, for values that
// the matrix phase stores in link coefficients after the first write.
void rewrite_potentials_file();

// The start state of the counts above.
void reset_unknown_counts();
