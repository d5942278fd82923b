// Writing and reading the unknown-link file "potentials".
#include "potential/potentials_file.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "mesh/mesh_data_io.h"
#include "mesh/meshed_model.h"
#include "potential/link_owner_services.h"

// These counts size the run's vectors. Reading a potentials file for the run sets them through
// read_counts; skip_potential_block leaves them alone.
int32_t no_unknowns = 0;
int32_t no_unknowns_with_sliding = 0;
int32_t no_source_values = 0;

// The highest system unknown number of the block whose header was read
// last: links of the numbered codes must lie in 1 .. this, since later
// phases use them as indices. No header read yet: no upper bound.
static int32_t link_unknown_bound = INT32_MAX;
// The scalar-potential analyses number their given potentials apart from
// the system unknowns: PHI_NODE_GIVEN counts the source values (header
// item 3) there.
static int32_t given_unknown_bound = INT32_MAX;

static bool given_potentials_apart() {
  return analysis_type.analysis_electric != 0 || analysis_type.analysis_thermal != 0;
}

// The bounds are opened together with the counts, so that links read before the next header are
// not measured against the previous block.
void reset_unknown_counts() {
  link_unknown_bound = INT32_MAX;
  given_unknown_bound = INT32_MAX;
  no_unknowns = 0;
  no_unknowns_with_sliding = 0;
  no_source_values = 0;
}

namespace {

constexpr int64_t LINK_BYTES = 16;  // int32 code, int32 unknown, float64 coefficient

// Goes past the write buffer, so it may be used only once flush_values has emptied that buffer.
void write_int(_BLOCKED_FILE* file, int32_t value) { blocked_fwrite(&value, 4, 1, file); }

// The records go through a read-ahead buffer (_VALUE_READER) on the long
// passes and straight to the file elsewhere; both give the same values.
int32_t read_int(_BLOCKED_FILE* file) { return get_int(file); }
// The overloads for file and reader let the templates below parse a list from either source with
// the same checks.
int32_t read_int(_VALUE_READER* r) { return get_int(r); }
void read_double(_BLOCKED_FILE* file, double* value) { blocked_fread_exact(value, 8, 1, file); }
void read_double(_VALUE_READER* r, double* value) { get_bytes(r, value, 8); }

[[noreturn]] void corrupt(_BLOCKED_FILE* file, const std::string& what) {
  fail_runtime_error(std::string("file ") + file->name + " " + what + "\n");
}
[[noreturn]] void corrupt(_VALUE_READER* r, const std::string& what) { corrupt(r->file, what); }

// A failed move ends the job here, since the next read would otherwise take bytes from the wrong
// place as a tag or a length.
void seek_forward(_BLOCKED_FILE* file, int64_t bytes) {
  if (blocked_fseek(file, bytes, SEEK_CUR) != 0) corrupt(file, "cannot be positioned.");
}
void seek_forward(_VALUE_READER* r, int64_t bytes) {
  if (skip_bytes(r, bytes) != 0) corrupt(r, "cannot be positioned.");
}

template <class SOURCE>
int32_t read_count(SOURCE* file) {
  // A negative length is refused before it can become a huge unsigned count in take_link_list or a
  // backward move in skip_link_list.
  const int32_t count = read_int(file);
  if (count < 0) corrupt(file, "holds a negative list length.");
  return count;
}

uint32_t list_count(const _UNKNOWN_LIST* list) { return list == nullptr ? 0u : list->count; }

bool is_link_code(int32_t code) {
  // The range tests rely on the order of the code constants: a new code placed inside a range is
  // accepted without a change here, one outside must be added.
  return (code >= A_EDGE && code <= CHARGE_NODE) ||
         (code >= CONDUCTOR_REGULARIZATION_BASE && code <= CONDUCTOR_POTENTIAL_LAST) ||
         code == DEFORM_GIVEN_NODE || code == DEFORM_NODE;
}

// Codes whose unknown is a system unknown number (the others count given
// values or sources of their own).
bool numbers_a_system_unknown(int32_t code) {
  // A code missing from this list is checked only for being at least 1, so a code whose unknown
  // indexes the system vectors belongs here.
  return code == A_EDGE || code == PHI_NODE || code == PHI_NODE_GIVEN || code == OMEGA_NODE ||
         code == UPWIND || code == DOWNWIND || code == GAUGE_NODE || code == CHARGE_NODE ||
         code == THIN_EDGE_CLASS;
}

template <class SOURCE>
void read_link(SOURCE* file, _UNKNOWN_LINK* link) {
  // The order code, unknown, coefficient and the sizes 4 + 4 + 8 must match put_link_list and
  // LINK_BYTES, by which whole lists are skipped.
  link->code = read_int(file);
  link->unknown = read_int(file);
  read_double(file, &link->coefficient);
  if (!is_link_code(link->code))
    corrupt(file, "holds an unknown link code " + std::to_string(link->code) + ".");
  // With 100 unknowns, 120 with sliding and 8 source values in the header, an A_EDGE link may go
  // up to 120. A PHI_NODE_GIVEN link may go up to 8 in an electric or thermal analysis and up to
  // 120 elsewhere.
  const int32_t high = link->code == PHI_NODE_GIVEN && given_potentials_apart()
                           ? given_unknown_bound
                       : numbers_a_system_unknown(link->code) ? link_unknown_bound
                                                               : INT32_MAX;
  // The lower limit is 1 because the unknown minus 1 is used as a vector index.
  if (link->unknown < 1 || link->unknown > high)
    corrupt(file, "holds an unknown number " + std::to_string(link->unknown) + " outside 1 .. " +
                      std::to_string(high) + ".");
  if (!std::isfinite(link->coefficient)) corrupt(file, "holds a coefficient that is not finite.");
}

void count_list(const _UNKNOWN_LIST* list, int32_t* lists, int64_t* entries) {
  // Empty lists are left out of the header's counts, although each edge and node still gets a
  // record with length 0.
  if (list_count(list) == 0) return;
  ++*lists;
  *entries += list->count;
}

template <class SINK>
void put_link_list(SINK* file, const _UNKNOWN_LIST* list) {
  const uint32_t count = list_count(list);
  QVX_CHECK(count == 0 || list->links != nullptr);  // triple lists are never stored
  // A null list is written as length 0, the same as an empty one, so the file does not tell the
  // two apart.
  put_int(file, static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const _UNKNOWN_LINK& link = list->links[i];
    put_int(file, link.code);
    put_int(file, link.unknown);
    put_double(file, link.coefficient);
  }
}

}  // namespace

void write_link_list(_BLOCKED_FILE* file, const _UNKNOWN_LIST* list) { put_link_list(file, list); }

void write_potentials_file(_BLOCKED_FILE* file) {
  int32_t lists = 0;
  int64_t entries = 0;
  // Sums of integers: the same on any team.
#pragma omp parallel for reduction(+ : lists, entries) schedule(static)
  for (int32_t i = 0; i < no_edges; ++i) count_list(edges[i].unknowns, &lists, &entries);
#pragma omp parallel for reduction(+ : lists, entries) schedule(static)
  for (int32_t i = 0; i < no_nodes; ++i) count_list(nodes[i].unknowns, &lists, &entries);
  int32_t owner_lists = 0;
  int64_t owner_entries = 0;
  count_owner_link_lists(&owner_lists, &owner_entries);
  lists += owner_lists;
  entries += owner_entries;
  // The header holds the entry count in 32 bits, so the total is summed in 64 bits and tested
  // before anything is written.
  if (entries > INT32_MAX) fail_runtime_error("Too many unknown links for file potentials.\n");

  // The records go out through one large buffer; the owners' records are
  // written to the file itself after it.
  _VALUE_WRITER out(file);
  // The reader takes the magic and version first and then the next five integers in one piece as
  // its header structure. A change of this order must be made in both places and needs a new
  // version number.
  put_int(&out, POTENTIALS_MAGIC);
  put_int(&out, POTENTIALS_VERSION);
  put_int(&out, no_unknowns);
  put_int(&out, no_unknowns_with_sliding);
  put_int(&out, source_value_count());
  put_int(&out, lists);
  put_int(&out, static_cast<int32_t>(entries));
  // Every edge writes a record, with or without links, because the reader compares the number of
  // records with the mesh. The position is stored in each record so that a map can redirect it.
  put_records_in_threads(&out, no_edges, 16384, 16, [](_VALUE_WRITER* to, int32_t i) {
    put_int(to, EDGE_LINK_RECORD);
    put_int(to, i);
    put_link_list(to, edges[i].unknowns);
  });
  put_records_in_threads(&out, no_nodes, 16384, 16, [](_VALUE_WRITER* to, int32_t i) {
    put_int(to, NODE_LINK_RECORD);
    put_int(to, i);
    put_link_list(to, nodes[i].unknowns);
  });
  // The owners write past the buffer. Without this flush their records and the end tag would land
  // in front of the edge and node records still waiting in it.
  flush_values(&out);
  write_owner_link_records(file);
  write_int(file, END_OF_LINK_RECORDS);
}

_POTENTIALS_HEADER read_potentials_header(_BLOCKED_FILE* file) {
  int32_t head[2] = {0, 0};
  // The read must give 8 bytes, the two integers; a file too short for them is reported like one
  // with a wrong first value.
  if (blocked_fread(head, 4, 2, file) != 8 || head[0] != POTENTIALS_MAGIC)
    corrupt(file, "is not an unknown-link file of this program.");
  if (head[1] != POTENTIALS_VERSION)
    corrupt(file, "was written by another version (" + std::to_string(head[1]) + ").");
  _POTENTIALS_HEADER header;
  // This fills the structure directly, so it must stay five 32-bit integers in the order in which
  // write_potentials_file puts them.
  blocked_fread_exact(&header, 4, 5, file);
  // Negative counts are refused first, since they would lower the size estimate that follows. For
  // 10 lists with 100 links that estimate is 40 + 1600 = 1640 bytes which the file must still
  // hold.
  if (header.unknowns < 0 || header.unknowns_with_sliding < 0 || header.source_values < 0 ||
      header.lists < 0 || header.entries < 0)
    corrupt(file, "has a negative count in its header.");
  // The counts size the compact storage: each list takes at least its
  // count and each link its 16 bytes in the file.
  if (4 * static_cast<int64_t>(header.lists) + LINK_BYTES * header.entries >
      blocked_bytes_left(file))
    corrupt(file, "announces more unknown links than it holds.");
  // These are the limits of the stored block, whatever the present run is. read_counts narrows
  // them when the block is read for the run itself.
  link_unknown_bound = std::max(header.unknowns, header.unknowns_with_sliding);
  given_unknown_bound = header.source_values;
  return header;
}

namespace {

template <class SOURCE>
_UNKNOWN_LIST* take_link_list(SOURCE* file, const char* name) {
  const int32_t count = read_count(file);
  // The list comes from the compact storage, which must have been allocated before the first
  // record is read.
  _UNKNOWN_LIST* list = next_compact_list(static_cast<uint32_t>(count), name);
  for (int32_t i = 0; i < count; ++i) read_link(file, &list->links[i]);
  return list;
}

template <class SOURCE>
void skip_link_list(SOURCE* file) {
  // The product is formed in 64 bits: 200 million links are 3.2 billion bytes, more than 32 bits
  // can hold. The links passed over are not checked.
  seek_forward(file, LINK_BYTES * read_count(file));
}

}  // namespace

_UNKNOWN_LIST* read_link_list(_BLOCKED_FILE* file) { return take_link_list(file, file->name); }

void skip_link_list_record(_BLOCKED_FILE* file) { skip_link_list(file); }

namespace {

// An owner's record is read from the file itself: the read-ahead hands the
// file position back first and refills after it.
bool read_owner_record(int32_t tag, _VALUE_READER* in, bool skip) {
  // Without the release the owner would start reading behind the bytes that the reader has already
  // taken ahead.
  release_values(in);
  return read_owner_link_record(tag, in->file, skip);
}

// The records of a potentials block into the lists of the view, through
// the position maps when given (null: identity).
void read_link_records(_BLOCKED_FILE* blocked, const int32_t* edge_map, int32_t full_edges,
                       const int32_t* node_map, int32_t full_nodes) {
  _VALUE_READER reader(blocked);
  _VALUE_READER* file = &reader;
  // All pointers are cleared first, so an edge or node that no record is mapped to ends without a
  // list instead of with an old one.
  for (int32_t i = 0; i < no_edges; ++i) edges[i].unknowns = nullptr;
  for (int32_t i = 0; i < no_nodes; ++i) nodes[i].unknowns = nullptr;
  clear_owner_link_lists();
  int32_t records[2] = {0, 0};
  for (;;) {
    const int32_t tag = read_int(file);
    if (tag == END_OF_LINK_RECORDS) break;
    if (tag == EDGE_LINK_RECORD || tag == NODE_LINK_RECORD) {
      const bool edge = tag == EDGE_LINK_RECORD;
      const int32_t position = read_int(file);
      const int32_t count = edge ? full_edges : full_nodes;
      // The position is tested against the full mesh before it is used as an index into the map,
      // which has one element per edge or node of that mesh.
      if (position < 0 || position >= count)
        fail_logic_error(std::string(edge ? "Edge" : "Node") + " number " +
                         std::to_string(position) + " in file potentials is greater than " +
                         (edge ? "no_edges " : "no_nodes ") + std::to_string(count));
      // Records that the map drops are counted too, since the final comparison is with the full
      // mesh and not with the view.
      ++records[edge ? 0 : 1];
      const int32_t* map = edge ? edge_map : node_map;
      const int32_t at = map == nullptr ? position : map[position];
      // A negative map value means the view does not hold this edge or node. Its links must still
      // be passed over so that the next read meets a tag.
      if (at < 0) {
        skip_link_list(file);
        continue;
      }
      _UNKNOWN_LIST* list = take_link_list(file, blocked->name);
      if (edge)
        edges[at].unknowns = list;
      else
        nodes[at].unknowns = list;
    } else if (!read_owner_record(tag, file, false)) {
      corrupt(file, "holds an unknown record tag " + std::to_string(tag) + ".");
    }
  }
  // The file position is put right behind the end tag, so that whatever follows the block can be
  // read from the file directly.
  release_values(file);
  // Written for exactly this mesh: one record per edge and node.
  if (records[0] != full_edges || records[1] != full_nodes)
    corrupt(file, "holds " + std::to_string(records[0]) + " edge and " +
                      std::to_string(records[1]) + " node records, the mesh has " +
                      std::to_string(full_edges) + " edges and " + std::to_string(full_nodes) +
                      " nodes.");
  int32_t lists_used = 0, lists_allocated = 0;
  int64_t links_used = 0, links_allocated = 0;
  // The storage must be used up exactly. For a mapped read the caller's totals therefore have to
  // cover just the lists that are kept, those of the owners included.
  compact_link_storage_use(&lists_used, &links_used, &lists_allocated, &links_allocated);
  if (lists_used != lists_allocated || links_used != links_allocated)
    corrupt(file, "holds fewer unknown links than its header announces.");
}

void read_counts(const _POTENTIALS_HEADER& header) {
  no_unknowns = header.unknowns;
  // Without sliding motion the larger count is dropped. For a header with 100 and 120 the limit
  // for links then falls from 120 to 100, the length of the vectors.
  no_unknowns_with_sliding =
      analysis_type.motion_sliding ? header.unknowns_with_sliding : header.unknowns;
  no_source_values = header.source_values;
  // The lists index the run's vectors, which these counts size.
  link_unknown_bound = std::max(no_unknowns, no_unknowns_with_sliding);
  given_unknown_bound = no_source_values;
}

}  // namespace

void read_potentials_file(_BLOCKED_FILE* file) {
  blocked_rewind(file);
  const _POTENTIALS_HEADER header = read_potentials_header(file);
  // The counts come before the records because read_link checks every link against the bounds set
  // here.
  read_counts(header);
  allocate_compact_link_storage(header.lists, header.entries);
  read_link_records(file, nullptr, no_edges, nullptr, no_nodes);
}

void read_potentials_file_mapped(_BLOCKED_FILE* file, const int32_t* edge_map, int32_t full_edges,
                                 const int32_t* node_map, int32_t full_nodes, int32_t lists,
                                 int64_t entries) {
  blocked_rewind(file);
  read_counts(read_potentials_header(file));
  // The header's totals describe the whole mesh, so the storage is sized by the caller's totals
  // for the mapped part.
  allocate_compact_link_storage(lists, entries);
  read_link_records(file, edge_map, full_edges, node_map, full_nodes);
}

int32_t skip_potential_block(_BLOCKED_FILE* blocked, int32_t* first) {
  blocked_rewind(blocked);
  // The header read leaves the link bounds at those of the stored block, so stored links read
  // afterwards are checked against the numbering they were written with.
  const _POTENTIALS_HEADER header = read_potentials_header(blocked);
  *first = header.unknowns;
  _VALUE_READER reader(blocked);
  _VALUE_READER* file = &reader;
  for (;;) {
    const int32_t tag = read_int(file);
    if (tag == END_OF_LINK_RECORDS) break;
    if (tag == EDGE_LINK_RECORD || tag == NODE_LINK_RECORD) {
      // The position is read only to get past it; it is not checked, as nothing is stored.
      read_int(file);
      skip_link_list(file);
    } else if (!read_owner_record(tag, file, true)) {
      corrupt(file, "holds an unknown record tag " + std::to_string(tag) + ".");
    }
  }
  // The solution vectors that follow the block are read from the file.
  release_values(file);
  return header.unknowns_with_sliding;
}

namespace {

bool transferable(int32_t code, const _UNKNOWN_LIST* present, uint32_t start) {
  if (code > CHARGE_NODE) return false;
  if (data_type == 2 && code == PHI_NODE) return false;
  // For given potentials the answer depends on the present link at start, the first one not yet
  // passed, so it can change from one stored link to the next.
  if (code == PHI_NODE_GIVEN) return start < present->count && present->links[start].code <= 19999;
  return code == A_EDGE || code == PHI_NODE || code == OMEGA_NODE || code == CAPACITOR_VOLTAGE ||
         code == GAUGE_NODE || code == CHARGE_NODE;
}

}  // namespace

int32_t transfer_link_values(_BLOCKED_FILE* file, int32_t kind, const _UNKNOWN_LIST* present,
                             const double* old_values, double* new_values) {
  // The stored list is passed over even when there is nothing to fill, so the file stands at the
  // next record. The result is 0 for success and 2 for lists that do not fit together.
  if (present == nullptr) {
    skip_link_list_record(file);
    return 0;
  }
  const int32_t count = read_count(file);
  // The length is compared with the rest of the file before the vector is sized, so a damaged
  // length cannot ask for a huge allocation.
  if (LINK_BYTES * count > blocked_bytes_left(file)) corrupt(file, "ends inside a list.");
  std::vector<_UNKNOWN_LINK> stored(static_cast<size_t>(count));
  for (_UNKNOWN_LINK& link : stored) read_link(file, &link);
  uint32_t start = 0;
  for (const _UNKNOWN_LINK& link : stored) {
    if (!transferable(link.code, present, start)) continue;
    // The search only goes forward and wants code and coefficient exactly equal. Present PHI_NODE
    // links 1 and -1 accept stored links 1, -1; stored as -1, 1 the first takes the last place and
    // the second finds none, giving 2. Values copied before such a failure stay in new_values.
    uint32_t p = start;
    while (p < present->count && !(present->links[p].code == link.code &&
                                   present->links[p].coefficient == link.coefficient))
      ++p;
    if (p >= present->count) return 2;
    const int32_t to = present->links[p].unknown - 1;
    const int32_t from = link.unknown - 1;
    // Kind 2 vectors hold pairs, so unknown 5 has its values at elements 8 and 9; otherwise it has
    // one value at element 4.
    if (kind == 2) {
      new_values[2 * to] = old_values[2 * from];
      new_values[2 * to + 1] = old_values[2 * from + 1];
    } else {
      new_values[to] = old_values[from];
    }
    start = p + 1;
  }
  return 0;
}

int32_t transfer_supply_current_values(_BLOCKED_FILE* file, int32_t kind,
                                       const _UNKNOWN_LIST* present, const double* old_values,
                                       int32_t stored_count, double* new_values) {
  if (present == nullptr) {
    skip_link_list_record(file);
    return 0;
  }
  const int32_t count = read_count(file);
  if (LINK_BYTES * count > blocked_bytes_left(file)) corrupt(file, "ends inside a list.");
  std::vector<_UNKNOWN_LINK> stored(static_cast<size_t>(count));
  for (_UNKNOWN_LINK& link : stored) read_link(file, &link);
  // Unlike transfer_link_values, no link may be skipped here: both lists must agree in length and
  // place by place. The stored list has been read completely by now, so the file stands behind it
  // even when 2 is returned.
  if (static_cast<uint32_t>(count) != present->count) return 2;
  for (uint32_t p = 0; p < present->count; ++p) {
    const _UNKNOWN_LINK& link = stored[p];
    const _UNKNOWN_LINK& here = present->links[p];
    // read_link sets no upper limit from the header for this code, so stored_count guards the
    // index into old_values.
    if (link.code != CIRCUIT_CURRENT || here.code != CIRCUIT_CURRENT ||
        link.coefficient != here.coefficient || link.unknown < 1 || link.unknown > stored_count)
      return 2;
    const int32_t to = here.unknown - 1, from = link.unknown - 1;
    if (kind == 2) {
      new_values[2 * to] = old_values[2 * from];
      new_values[2 * to + 1] = old_values[2 * from + 1];
    } else {
      new_values[to] = old_values[from];
    }
  }
  return 0;
}

void rewrite_potentials_file() {
  // A failed re-run keeps the previous good file.
  open_file_replacing(potentials_file);
  write_potentials_file(potentials_file);
  close_file_replacing(potentials_file);
}

void write_and_reload_potentials() {
  // The lists must be written before their pools are freed, as the file is then their only copy.
  // Until the read has finished, the pointers in the edge and node tables must not be followed.
  rewrite_potentials_file();
  free_unknown_list_pools();
  open_file(potentials_file, "r");
  read_potentials_file(potentials_file);
  close_file(potentials_file);
}
