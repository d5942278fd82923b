// The reading of "mesh_data" on the job's threads: the tables a model's
// records are read into, and the sections of records measured by one thread
// and parsed by the team. Used by the mesh file reader alone.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "mesh/mesh_data_io.h"
#include "mesh/meshed_model.h"

// One model's slices of the tables and its stores, with the cursors of the
// stores.
struct _MODEL_TABLES {
  bool material_bits;
  int32_t volume_materials;
  int32_t surface_materials;
  _NODE* nodes;
  int32_t no_nodes;  // with the extra nodes
  _EDGE* edges;
  int32_t no_edges;
  _V_ELEMENT* v_elements;
  int32_t no_v_elements;
  _S_ELEMENT* input_s_elements;
  int32_t no_input_s_elements;
  _NODE** node_refs;
  int32_t node_refs_left;
  _EDGE** edge_refs;
  int32_t edge_refs_left;
  _RELATED_LIST* lists;
  int32_t lists_left;
  _RELATED_ENTRY* entries;
  int32_t entries_left;
  // Compact reading: stored positions map to the kept records (-1 none);
  // partner lists and centres are read past.
  const int32_t* node_map;
  const int32_t* edge_map;
  bool compact;
};

// The tables with the source their values come from: the file's read-ahead,
// or one record in memory (a thread of the team).
template <class IN>
struct _MODEL_READ_FROM : _MODEL_TABLES {
  IN* file;
};
using _MODEL_READ = _MODEL_READ_FROM<_VALUE_READER>;

// The large sections are read by the job's threads in rounds of the bytes
// a window holds: one thread measures the window's records (their lengths
// and their shares of the reference and partner stores, from the counts
// they hold), then the team parses them side by side into their own table
// slots, giving the tables one thread gives. A record that cannot be
// measured in the window (cut short, a count out of range, more references
// than its header announced, longer than the window) goes to the
// value-by-value reader, which refuses a damaged one with the message it
// always gave: a damaged file is refused at the same record with the same
// text for any thread count.
inline constexpr size_t kRoundBytes = size_t{4} << 20;
// Below this many records per thread one thread reads the section.
inline constexpr int32_t kRecordsPerThread = 1024;

// Where a measured record starts in the window, and the store slots taken
// by the round's records before it; the next span's values end it.
struct _RECORD_SPAN {
  uint32_t at;
  int32_t node_refs, edge_refs, lists, entries;
};

inline bool int_in_window(const char* p, size_t held, int64_t offset, int32_t* value) {
  if (offset < 0 || static_cast<uint64_t>(offset) + 4 > held) return false;
  std::memcpy(value, p + offset, 4);
  return true;
}

// Takes a record's store slots from the cursors of r (false, taking none,
// when the stores cannot hold them).
inline bool take_span_slots(_MODEL_TABLES& r, int32_t node_refs, int32_t edge_refs,
                            int32_t entries) {
  const int32_t lists = entries > 0 ? 1 : 0;
  if (node_refs > r.node_refs_left || edge_refs > r.edge_refs_left || lists > r.lists_left ||
      entries > r.entries_left)
    return false;
  r.node_refs += node_refs;
  r.node_refs_left -= node_refs;
  r.edge_refs += edge_refs;
  r.edge_refs_left -= edge_refs;
  r.lists += lists;
  r.lists_left -= lists;
  r.entries += entries;
  r.entries_left -= entries;
  return true;
}

// The span of the next record: its start and the slots taken since the
// round's start cursors.
inline _RECORD_SPAN span_at(const _MODEL_TABLES& start, const _MODEL_TABLES& r, size_t at) {
  return {static_cast<uint32_t>(at), static_cast<int32_t>(r.node_refs - start.node_refs),
          static_cast<int32_t>(r.edge_refs - start.edge_refs),
          static_cast<int32_t>(r.lists - start.lists),
          static_cast<int32_t>(r.entries - start.entries)};
}

// The layouts of read_node, read_edge and read_v_element; kept is false for
// a record that compact reading passes over (it takes no store slots), and
// compact reading takes no partner lists.
inline bool measure_node(_MODEL_TABLES& r, bool, const char* p, size_t held, size_t* length) {
  const int64_t fixed = r.material_bits ? 80 : 72;
  int32_t count = 0;
  if (!int_in_window(p, held, fixed, &count) || count < 0) return false;
  const int64_t size = fixed + 8 + 8 * static_cast<int64_t>(count);
  if (static_cast<uint64_t>(size) > held || !take_span_slots(r, 0, 0, r.compact ? 0 : count))
    return false;
  *length = static_cast<size_t>(size);
  return true;
}

inline bool measure_edge(_MODEL_TABLES& r, bool, const char* p, size_t held, size_t* length) {
  int32_t count = 0;
  if (!int_in_window(p, held, 40, &count) || count < 0 || count > 3) return false;
  const int64_t size = 56 + 8 * static_cast<int64_t>(count);
  if (static_cast<uint64_t>(size) > held || !take_span_slots(r, 0, 0, r.compact ? 0 : count))
    return false;
  *length = static_cast<size_t>(size);
  return true;
}

inline bool measure_v_element(_MODEL_TABLES& r, bool kept, const char* p, size_t held,
                              size_t* length) {
  int32_t code = 0, flag = 0;
  if (!int_in_window(p, held, 4, &code) || code < 0 || code >= v_element_type_count) return false;
  const _V_ELEMENT_TYPE* type = find_volume_type(code);
  if (type == nullptr) return false;
  int64_t size = 8 + 4 * static_cast<int64_t>(type->node_count);
  if (!int_in_window(p, held, size, &flag) || (flag != 0 && flag != 1)) return false;
  size += 4 + (flag == 1 ? 4 * static_cast<int64_t>(type->edge_count) + 8 : 0) + 56;
  if (static_cast<uint64_t>(size) > held ||
      !take_span_slots(r, kept ? type->node_count : 0,
                       kept && flag == 1 ? type->edge_count : 0, 0))
    return false;
  *length = static_cast<size_t>(size);
  return true;
}

// The first failure of a team's records: the lowest record's.
struct _FIRST_FAULT {
  int64_t record = INT64_MAX;
  std::string message;
  std::exception_ptr other;
};

// Records first .. first + spans.size() - 2 of the window at base (the
// last span ends the one before it), parsed by the team with
// read_record(tables, record); start holds the round's store cursors.
template <class READ>
void parse_spans(const _MODEL_READ& start, const char* base,
                 const std::vector<_RECORD_SPAN>& spans, int32_t first, int32_t threads,
                 READ read_record) {
  _FIRST_FAULT fault;
  bool uneven = false;
  const int64_t count = static_cast<int64_t>(spans.size()) - 1;
#pragma omp parallel num_threads(threads)
  {
    const int64_t team = omp_get_num_threads(), t = omp_get_thread_num();
    const int64_t from = count * t / team, to = count * (t + 1) / team;
    _RECORD_READER in{start.file->file, nullptr, nullptr};
    _MODEL_READ_FROM<_RECORD_READER> tables;
    static_cast<_MODEL_TABLES&>(tables) = start;
    tables.file = &in;
    for (int64_t k = from; k < to; ++k) {
      const _RECORD_SPAN& span = spans[static_cast<size_t>(k)];
      const _RECORD_SPAN& next = spans[static_cast<size_t>(k) + 1];
      in.at = base + span.at;
      in.end = base + next.at;
      tables.node_refs = start.node_refs + span.node_refs;
      tables.node_refs_left = next.node_refs - span.node_refs;
      tables.edge_refs = start.edge_refs + span.edge_refs;
      tables.edge_refs_left = next.edge_refs - span.edge_refs;
      tables.lists = start.lists + span.lists;
      tables.lists_left = next.lists - span.lists;
      tables.entries = start.entries + span.entries;
      tables.entries_left = next.entries - span.entries;
      try {
        read_record(tables, first + static_cast<int32_t>(k));
        if (in.at != in.end) uneven = true;
      } catch (const _RECORD_FAULT& f) {
#pragma omp critical(mesh_data_record_fault)
        if (k < fault.record) fault = {k, f.message, nullptr};
        break;
      } catch (...) {
#pragma omp critical(mesh_data_record_fault)
        if (k < fault.record) fault = {k, std::string(), std::current_exception()};
        break;
      }
    }
  }
  if (fault.other != nullptr) std::rethrow_exception(fault.other);
  if (fault.record != INT64_MAX) fail_runtime_error(fault.message);
  // The measures follow the readers' layouts: a record read to another
  // length is a fault of this program.
  QVX_CHECK(!uneven);
}

// count records of one section of r's model: read_record(tables, i) reads
// record i from tables.file (or passes over it where kept is given and
// kept[i] < 0), measure gives its length and takes its store slots.
template <class MEASURE, class READ>
void read_section(_MODEL_READ& r, int32_t count, const int32_t* kept, MEASURE measure,
                  READ read_record) {
  const int32_t threads = omp_in_parallel() ? 1 : omp_get_max_threads();
  if (threads < 2 || count < int64_t{kRecordsPerThread} * threads) {
    for (int32_t i = 0; i < count; ++i) read_record(r, i);
    return;
  }
  _VALUE_READER* file = r.file;
  // The shortest record (an edge without partners) bounds a round's spans.
  std::vector<_RECORD_SPAN> spans;
  spans.reserve(std::min<size_t>(static_cast<size_t>(count), kRoundBytes / 56) + 1);
  int32_t i = 0;
  while (i < count) {
    const size_t held = hold_bytes(file, kRoundBytes);
    const char* base = file->buffer.data() + file->at;
    const _MODEL_READ start = r;
    spans.clear();
    size_t used = 0;
    int32_t j = i;
    for (; j < count && used < kRoundBytes; ++j) {
      size_t length = 0;
      const _RECORD_SPAN span = span_at(start, r, used);
      if (!measure(r, kept == nullptr || kept[j] >= 0, base + used, held - used, &length)) break;
      spans.push_back(span);
      used += length;
    }
    spans.push_back(span_at(start, r, used));
    parse_spans(start, base, spans, i, threads, read_record);
    file->at += used;
    if (j < count && j == i) read_record(r, j++);
    i = j;
  }
}
