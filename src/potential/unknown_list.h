// Unknown lists: what the potential of an edge or node (or the coupling of a
// source, supply or network item) is made of, as a short sum of links
// {coefficient, 1-based unknown number, link code}, with the operations that
// build, search and apply them.
//
// Lists built while unknowns are numbered live in two block pools (list
// records and links) that are created on first use and released together by
// free_unknown_list_pools; every list made from them is invalid afterwards.
// Lists read back from "potentials" live in the compact storage, which the
// potentials reader fills and free_compact_link_storage releases. Compact
// lists are read-only: growing one copies it into the pools.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

struct _PERIODIC_CONDITION;

enum LINK_CODE : int32_t {
  A_EDGE = 0,
  A_EDGE_SOURCE = 1,
  PHI_NODE = 2,
  PHI_NODE_GIVEN = 3,
  OMEGA_NODE = 4,
  UPWIND = 5,
  DOWNWIND = 6,
  CIRCUIT_CURRENT = 7,
  CAPACITOR_VOLTAGE = 8,  // a network capacitor's voltage
  FREE_SLOT = 9,
  REGULARIZATION_NODE = 10,
  THIN_EDGE_CLASS = 11,
  A_EDGE_GIVEN = 12,
  GAUGE_NODE = 13,
  CHARGE_NODE = 14,
  CONDUCTOR_REGULARIZATION_BASE = 1000,
  // Conductor potentials: 2k + 9998 and 2k + 9999 the coil potentials of
  // SDEFCOIL part k, 20000 + k PHICOIL part k, 30000 + SERIES_ID DCCURR.
  CONDUCTOR_POTENTIAL_LAST = 39999,
  DEFORM_GIVEN_NODE = 40000,
  DEFORM_NODE = 40001,
};

struct _UNKNOWN_LINK {
  double coefficient;
  int32_t unknown;  // 1-based
  int32_t code;     // LINK_CODE
};

struct _UNKNOWN_TRIPLE {
  double coefficient[3];
  int32_t unknown[3];
  int32_t code;
};

struct _UNKNOWN_LIST {
  uint32_t count;  // entries in use (links, or triples for a triple list)
  _UNKNOWN_LINK* links;
  _UNKNOWN_TRIPLE* triples;
  // The links of two steps at once, for sliding-face lists in transient
  // post-processing of sliding-mesh runs; read by the output evaluation.
  uint32_t previous_count;
  uint32_t second_count;
  _UNKNOWN_LINK* previous_links;
  _UNKNOWN_LINK* second_links;
};

// A new list of n zeroed entries (count n) for the caller to fill.
_UNKNOWN_LIST* new_unknown_list(int32_t n);

// n zeroed lists and n zeroed links in whole blocks of the pools, for the
// caller to fill from any thread: list k is lists[k / BLOCKED_ARRAY_BLOCK_
// ELEMENTS] at k % BLOCKED_ARRAY_BLOCK_ELEMENTS, link k likewise (list k
// taking link k, count 1). They stay in the pools as single lists do.
// n < 1 is a program fault.
void new_single_link_lists(int32_t n, std::vector<_UNKNOWN_LIST*>* lists,
                           std::vector<_UNKNOWN_LINK*>* links);

// Null for null; otherwise a new list holding a copy of the entries.
_UNKNOWN_LIST* copy_unknown_list(const _UNKNOWN_LIST* list);

// Creates the list when null, appends n zeroed entries, returns the list.
_UNKNOWN_LIST* grow_unknown_list(_UNKNOWN_LIST* list, int32_t n);

// Appends all of source's entries, coefficients times x, without merging.
// The list is returned unchanged when source is null or empty or x is 0.
_UNKNOWN_LIST* append_scaled_links(_UNKNOWN_LIST* list, const _UNKNOWN_LIST* source, double x);

// Adds x times unknown (of code) to the list: nothing when x is 0; else the
// first entry that has the same unknown and code (coefficient += x) or is a
// FREE_SLOT (takes the link) ends the scan; with neither, one entry is
// appended (the list created when null) and *added, when given, counts it.
_UNKNOWN_LIST* merge_unknown_link(_UNKNOWN_LIST* list, int32_t unknown, double x, int32_t code,
                                  int32_t* added);

// merge_unknown_link without the counter (note the argument order).
_UNKNOWN_LIST* add_unknown_link_entry(_UNKNOWN_LIST* list, int32_t code, int32_t unknown, double x);

// add_unknown_link_entry with x negated across an anti-periodic condition.
_UNKNOWN_LIST* add_periodic_unknown_link(const _PERIODIC_CONDITION* condition, _UNKNOWN_LIST* list,
                                         int32_t code, int32_t unknown, double x);

// The first entry of code, or null (also for a null or empty list).
_UNKNOWN_LINK* find_unknown_link(const _UNKNOWN_LIST* list, int32_t code);

// Every entry of code becomes a FREE_SLOT (unknown and coefficient stay).
void clear_link_code(_UNKNOWN_LIST* list, int32_t code);

// Gives the node its unknown of code, shared with its image partners
// (partner entries with the sign bit, negated across anti-periodic
// conditions): an existing link on the node or an image is taken over,
// otherwise last + 1 is used. Returns the last number used.
int32_t add_unknown_link(_NODE* node, int32_t last, int32_t code);

// The first link of code on the node or, depth first, on its images;
// *sign is multiplied by -1 per anti-periodic step. Null when none.
_UNKNOWN_LINK* find_node_link_via_partners(const _NODE* node, int32_t code, int32_t* sign);

// Adds {sign, unknown, code} to the node when it has no link of code, and
// repeats on its images with the sign negated across anti-periodic steps.
void set_node_link_with_partners(_NODE* node, int32_t unknown, int32_t sign, int32_t code);

// The edge twins (A_EDGE only): partners through the edge's related list,
// each found with get_cyclic_edge whose orientation sign multiplies in, and
// negated again across anti-periodic conditions.
_UNKNOWN_LINK* find_edge_link_via_partners(const _EDGE* edge, int32_t code, int32_t* sign);
void set_edge_link_with_partners(_EDGE* edge, int32_t unknown, int32_t sign, int32_t code);

// The three-component twins of the deformation mesh: a triple list holds
// _UNKNOWN_TRIPLE entries {coefficients x, y, z; unknowns u, u+1, u+2;
// code}. An entry matches (code, u) when the code is equal and its first,
// second or third unknown equals u, u + 1 or u + 2; a merge adds the vector
// component by component; a new or reused (FREE_SLOT) entry takes u, u + 1,
// u + 2.
_UNKNOWN_LIST* merge_unknown_triple(_UNKNOWN_LIST* list, int32_t u, const double vector[3],
                                    int32_t code, int32_t* added);
_UNKNOWN_LIST* add_unknown_triple_entry(_UNKNOWN_LIST* list, int32_t code, int32_t u,
                                        const double vector[3]);
_UNKNOWN_TRIPLE* find_unknown_triple(const _UNKNOWN_LIST* list, int32_t code);
// One new number per node (last + 1) unless the node or an image has a
// triple of code; the sign vector is negated across anti-periodic partners.
int32_t add_unknown_triple(_NODE* node, int32_t last, int32_t code);
_UNKNOWN_TRIPLE* find_node_triple_via_partners(const _NODE* node, int32_t code, double sign[3]);
void set_node_triple_with_partners(_NODE* node, int32_t u, const double sign[3], int32_t code);

// v[u - 1] += x * c for every entry; nothing for a null list or x 0.
void add_links_to_vector(double* v, const _UNKNOWN_LIST* list, double x);

// Frees both pools; every pooled list becomes invalid.
void free_unknown_list_pools();

// The compact storage of the lists read back from "potentials": list
// records and links, filled in order. allocate replaces what was there.
void allocate_compact_link_storage(int32_t lists, int64_t links);
// The next list of the compact storage with count entries to be filled;
// null for count 0. Asking for more than was allocated ends the job with a
// runtime error naming file_name (a corrupt file).
_UNKNOWN_LIST* next_compact_list(uint32_t count, const char* file_name);
// Lists and links handed out so far, and allocated.
void compact_link_storage_use(int32_t* lists_used, int64_t* links_used, int32_t* lists_allocated,
                              int64_t* links_allocated);
void free_compact_link_storage();
