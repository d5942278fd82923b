// Growable integer lists and the sparsity pattern of the system matrices:
// compressed rows of the lower triangle with 1-based columns, ascending, the
// diagonal last in each row; its builders, entry lookup and binary form.
#pragma once

#include <cstdint>
#include <cstdio>

#include "basic/linked_list.h"
#include "io/files.h"

struct _UNKNOWN_LIST;

// Unknown numbers collected for one clique (an element, a source, a surface).
// Appending to a full list doubles its capacity; it never shrinks.
struct _INT_LIST {
  int32_t* items;
  int32_t count;
  int32_t capacity;
};

_INT_LIST* int_list_create(int32_t capacity);
void int_list_clear(_INT_LIST* list);
// Frees the items and the record; returns 0. Null is a no-op.
int int_list_free(_INT_LIST* list);
void int_list_append(_INT_LIST* list, int32_t value);
// Appends the unknown number of every link whose code equals code, in list
// order (null list: nothing); the offset form appends unknown - offset.
void int_list_add_unknowns(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list);
void int_list_add_unknowns_offset(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list,
                                  int32_t offset);
// The three unknowns of every triple entry whose code matches.
void int_list_add_unknown_triples(const _UNKNOWN_LIST* unknowns, int32_t code, _INT_LIST* list);

enum PROFILE_KIND : int32_t {
  PROFILE_AS_COLLECTED = 0,   // rows as collected, no diagonal (rectangular patterns)
  PROFILE_LOWER = 1,          // diagonal appended last in every row (system matrices)
  PROFILE_FULL_SYMMETRIC = 2, // lower columns, diagonal, mirrored upper columns
};

struct _MATRIX_PROFILE {
  int32_t kind;
  int32_t n;
  int32_t nnz;
  int32_t reduced_n, reduced_nnz;  // only with the reduced-system flag
  int32_t* columns;                // nnz, 1-based
  int32_t* row_counts;             // n: entries per row, or off-diagonal entries after
                                   // set_profile_offdiagonal_counts
  int32_t* row_start;              // n + 1, 0-based, row_start[n] = nnz
};

// Row lists while a pattern is collected serially: n sorted key lists over
// list_node_pool, which the caller creates before and frees after.
struct _PROFILE_ROW_LISTS {
  int32_t n;
  _INT_KEY_NODE** heads;
};
_PROFILE_ROW_LISTS* create_profile_row_lists(int32_t n);
void free_profile_row_lists(_PROFILE_ROW_LISTS** holder);

// Every pair (a, b) of list entries with b < a puts column b into row a
// (1-based unknown numbers); duplicates are kept once.
void profile_add_all_pairs(const _INT_LIST* list, _PROFILE_ROW_LISTS* rows);
// Every entry a of rows and b of cols: column b into row a (no comparison).
void profile_add_cross_pairs(const _INT_LIST* rows, const _INT_LIST* cols,
                             _PROFILE_ROW_LISTS* row_lists);

// New profile of n (3n) rows, kind 0, counts and starts zeroed, no columns.
_MATRIX_PROFILE* create_matrix_profile(int32_t n);
_MATRIX_PROFILE* create_matrix_profile_3n(int32_t n);
// Row lists -> row_counts, row_start, columns by kind; returns nnz.
int32_t fill_matrix_profile(_MATRIX_PROFILE* profile, const _PROFILE_ROW_LISTS* rows);
void free_matrix_profile(_MATRIX_PROFILE** holder);
void set_profile_offdiagonal_counts(_MATRIX_PROFILE* profile);

// The pattern of the magnetic system over the current mesh view, for a
// profile of no_unknowns rows with its kind set. Runs the element cliques in
// parallel (thread count of the job); the result does not depend on it.
void build_matrix_profile(_MATRIX_PROFILE* profile);
// Whether the pattern build_matrix_profile makes comes from the mesh
// elements alone: no circuit, network, port or coupled-source cliques. Such
// a pattern depends only on the element unknown lists.
bool matrix_profile_from_mesh_alone();
// Sets reduced_n (the unknowns numbered before the folded node unknowns) and
// reduced_nnz of the folded system; the profile's arrays are not touched.
void build_matrix_profile_alternative(_MATRIX_PROFILE* profile, int32_t edge_unknowns);

// Builds a profile of the given kind from cliques: clique c holds the 1-based
// unknowns items[start[c] .. start[c+1]-1] (any order, duplicates allowed).
// Parallel over cliques with per-thread buckets and one scatter; linear in
// the number of pairs. Used by build_matrix_profile and by tests.
void fill_profile_from_cliques(_MATRIX_PROFILE* profile, int64_t clique_count,
                               void (*collect)(int64_t clique, _INT_LIST* list, const void* context),
                               const void* context, int32_t threads);

// 0-based position of entry (max(i,j), min(i,j)) of a lower pattern; absent:
// "Location error in matrix i=<i>, j = <j>" and std::runtime_error.
int32_t locate_matrix_entry(int32_t i, int32_t j, const int32_t* row_start, const int32_t* columns);
// Column j of row i of a rectangular pattern; absent: "Location error in
// source matrix i=<i>, j = <j>".
int32_t locate_source_matrix_entry(int32_t i, int32_t j, const int32_t* row_start,
                                   const int32_t* columns);

// Binary form: magic, version, flags (bit 0 reduced-system), n, nnz,
// [reduced_n, reduced_nnz], row_start (n + 1), columns (nnz). The reader
// checks magic, version, the reduced flag against reduced_system, the sizes
// against arrays the record already has, and that the pattern is well
// formed; any mismatch or a short file ends the job as a runtime error.
void write_matrix_profile(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, int32_t reduced_system);
// The same bytes queued on a helper thread's writer: head holds the head
// words until the writes are finished, and the profile's arrays stay
// unchanged until then (io/background_writer.h).
struct _PROFILE_HEAD {
  int32_t words[7];
};
void queue_matrix_profile(struct _BACKGROUND_WRITER* writer, _BLOCKED_FILE* file, const _MATRIX_PROFILE* profile,
                          int32_t reduced_system, _PROFILE_HEAD* head);
_MATRIX_PROFILE* read_matrix_profile(_BLOCKED_FILE* file, _MATRIX_PROFILE* profile,
                                     int32_t reduced_system);
// Passes over the pattern after checking its head; returns its nnz (the
// pattern itself is not read, so it is not checked either).
int32_t skip_matrix_profile(_BLOCKED_FILE* file, int32_t reduced_system);
// Only the head: n and nnz, and with reduced_system the reduced pair
// (zeros otherwise); checked as by read_matrix_profile.
// The solve's head of "system_matrices": its nnz, and its n held to the
// unknowns of the model's "potentials" (another n is the logic error "file
// <name> holds a system of <n> unknowns, the model has <unknowns>; rerun the
// matrix phase (MAKE_SYSTEM_MATRICES 1).").
void read_system_matrix_counts(_BLOCKED_FILE* file, int32_t unknowns, int32_t* nnz);
void read_matrix_profile_counts(_BLOCKED_FILE* file, int32_t reduced_system, int32_t* n, int32_t* nnz,
                                int32_t reduced[2]);

void print_matrix_profile(FILE* stream, int32_t n, const _MATRIX_PROFILE* profile);

// Bytes from the current position of an open file to its end; readers
// compare stored sizes with it before they allocate.
int64_t work_file_bytes_left(_BLOCKED_FILE* file);

// Ends the job: "<file> <what>" as a runtime error (work-file corruption).
[[noreturn]] void fail_corrupt_work_file(const _BLOCKED_FILE* file, const char* what);
