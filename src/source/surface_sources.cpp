// Surface-current and surface-potential kind data, and the surface entries
// of the source table that the unknown numbering fills with links.
#include "source/surface_sources.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "potential/potentials_file.h"
#include "source/field_sources.h"

namespace {

// Built once after the input: one entry per SUFCUR part and per MPOTSUF
// source, in table order, with the position of each source's first entry.
struct SurfaceLinks {
  // Tells a table that was built and came out empty from one never built, so an input without
  // surface sources is scanned only once.
  bool built = false;
  std::vector<_SOURCE_SURFACE_LINK> currents;
  std::vector<_SOURCE_SURFACE_LINK> potentials;
  // For a table of SUFCUR (2 parts), MPOTSUF, SUFCUR (1 part) this holds 0, -1, 2, and
  // potential_entry holds -1, 0, -1.
  std::vector<int32_t> first_current;    // per table position, -1 when none
  std::vector<int32_t> potential_entry;  // per table position, -1 when none
};
SurfaceLinks surface_links;

// Fills both vectors in one pass and never resizes them afterwards, so pointers into them stay
// valid until free_surface_source_links. A source added to the table after the first call gets no
// entry.
void build_surface_links() {
  SurfaceLinks& s = surface_links;
  if (s.built) return;
  const size_t n = static_cast<size_t>(field_sources.count);
  s.first_current.assign(n, -1);
  s.potential_entry.assign(n, -1);
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind_data == nullptr) continue;
    if (source->kind == SOURCE_SUFCUR) {
      const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data);
      // Taken before the parts are appended, so it is the position of part 0; the other parts
      // follow it without gaps.
      s.first_current[static_cast<size_t>(i)] = static_cast<int32_t>(s.currents.size());
      for (int32_t k = 0; k < data->part_count; ++k)
        s.currents.push_back({data->parts[k].surface_id, nullptr, 0, 0});
    } else if (source->kind == SOURCE_MPOTSUF) {
      const auto* data = static_cast<const _SURFACE_POTENTIAL_SOURCE*>(source->kind_data);
      s.potential_entry[static_cast<size_t>(i)] = static_cast<int32_t>(s.potentials.size());
      s.potentials.push_back({data->surface_id, nullptr, 0, data->given});
    }
  }
  s.built = true;
}

}  // namespace

_SURFACE_CURRENT_SOURCE* create_surface_current_source(int32_t part_count) {
  _SURFACE_CURRENT_SOURCE* data = QVX_CALLOC(_SURFACE_CURRENT_SOURCE, 1);
  data->part_count = part_count;
  data->parts = QVX_CALLOC(_SURFACE_CURRENT_PART, static_cast<size_t>(part_count));
  data->part_values = double_calloc(static_cast<size_t>(part_count), __FILE__, __LINE__);
  return data;
}

void free_surface_current_source(_SURFACE_CURRENT_SOURCE* data) {
  if (data == nullptr) return;
  // The id lists hang on the parts, so they must go before the array that holds their pointers.
  for (int32_t k = 0; k < data->part_count; ++k) {
    free_and_null(&data->parts[k].volume_ids);
    free_and_null(&data->parts[k].surface_ids);
  }
  free_and_null(&data->parts);
  free_and_null(&data->part_values);
  std::free(data);
}

// Hands out the table's own entries, not copies: a link stored through them is what the accessors
// and the record writer see later. *entries is null when the count is 0.
int32_t sufcur_surface_entries(_SOURCE_SURFACE_LINK** entries) {
  build_surface_links();
  *entries = surface_links.currents.empty() ? nullptr : surface_links.currents.data();
  return static_cast<int32_t>(surface_links.currents.size());
}

int32_t mpotsuf_sources(_SOURCE_SURFACE_LINK** entries) {
  build_surface_links();
  *entries = surface_links.potentials.empty() ? nullptr : surface_links.potentials.data();
  return static_cast<int32_t>(surface_links.potentials.size());
}

// Only looks up and never builds, so a caller that needs a result must have triggered the build
// first. part is not checked and must lie in 0 to part_count - 1: with the first entry at 2, part
// 1 gives entry 3.
_SOURCE_SURFACE_LINK* surface_current_link(const _FIELD_SOURCE* source, int32_t part) {
  if (!surface_links.built || source->kind != SOURCE_SUFCUR) return nullptr;
  const size_t i = static_cast<size_t>(source->index);
  if (i >= surface_links.first_current.size() || surface_links.first_current[i] < 0) return nullptr;
  return &surface_links.currents[static_cast<size_t>(surface_links.first_current[i] + part)];
}

_SOURCE_SURFACE_LINK* surface_potential_link(const _FIELD_SOURCE* source) {
  if (!surface_links.built || source->kind != SOURCE_MPOTSUF) return nullptr;
  const size_t i = static_cast<size_t>(source->index);
  // No entry exists for a position beyond the table's length at build time, or for a source that
  // had no kind data then.
  if (i >= surface_links.potential_entry.size() || surface_links.potential_entry[i] < 0)
    return nullptr;
  return &surface_links.potentials[static_cast<size_t>(surface_links.potential_entry[i])];
}

// The fresh value also resets built, so the next call that needs entries builds them anew. The
// link lists themselves are not freed here, only the pointers to them are dropped.
void free_surface_source_links() { surface_links = SurfaceLinks{}; }

// ---- The records of file "potentials".

namespace {

int32_t read_record_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

void write_record_int(_BLOCKED_FILE* file, int32_t value) {
  blocked_fwrite(&value, sizeof value, 1, file);
}

// Adds to running totals, so the caller sets them to zero. Lists of 3, 0 and 2 links give 2 lists
// and 5 entries.
void count_list(const _SOURCE_SURFACE_LINK& entry, int32_t* lists, int64_t* entries) {
  if (entry.links == nullptr || entry.links->count == 0) return;
  ++*lists;
  *entries += entry.links->count;
}

}  // namespace

void count_surface_source_link_lists(int32_t* lists, int64_t* entries) {
  *lists = 0;
  *entries = 0;
  build_surface_links();
  for (const _SOURCE_SURFACE_LINK& e : surface_links.currents) count_list(e, lists, entries);
  for (const _SOURCE_SURFACE_LINK& e : surface_links.potentials) count_list(e, lists, entries);
}

void write_surface_source_link_record(_BLOCKED_FILE* file, const _FIELD_SOURCE* source) {
  // Ensures that the two link lookups below find an entry to dereference for a source that was in
  // the table at build time.
  build_surface_links();
  if (source->kind == SOURCE_SUFCUR && source->kind_data != nullptr) {
    const auto* data = static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data);
    write_record_int(file, SUFCUR_LINK_RECORD);
    write_record_int(file, static_cast<int32_t>(source->series_id));
    // Every part writes its list, even a null one, and no list count goes into the record: the
    // reader takes the number from its own input's part_count.
    for (int32_t k = 0; k < data->part_count; ++k)
      write_link_list(file, surface_current_link(source, k)->links);
  } else if (source->kind == SOURCE_MPOTSUF && source->kind_data != nullptr) {
    write_record_int(file, MPOTSUF_LINK_RECORD);
    write_record_int(file, static_cast<int32_t>(source->series_id));
    write_link_list(file, surface_potential_link(source)->links);
  }
}

// The entries keep their surface ids and positions, so new lists can be stored in them without a
// rebuild.
void clear_surface_source_link_lists() {
  for (_SOURCE_SURFACE_LINK& e : surface_links.currents) e.links = nullptr;
  for (_SOURCE_SURFACE_LINK& e : surface_links.potentials) e.links = nullptr;
}

void read_surface_source_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip) {
  build_surface_links();
  const int32_t id = read_record_int(file);
  const int32_t kind = tag == SUFCUR_LINK_RECORD ? SOURCE_SUFCUR : SOURCE_MPOTSUF;
  _FIELD_SOURCE* source = nullptr;
  // Series id and kind must both match. The id was written as a signed number, and the cast back
  // to unsigned restores large values.
  for (int32_t i = 0; i < field_sources.count && source == nullptr; ++i)
    if (field_source_at(i)->series_id == static_cast<uint32_t>(id) &&
        field_source_at(i)->kind == kind)
      source = field_source_at(i);
  if (source == nullptr || source->kind_data == nullptr)
    fail_logic_error("File potentials gives the lists of a " + std::string(source_kind_name(kind)) +
                     " source to SERIES_ID " + std::to_string(id) +
                     ", which is no such source of the input: the file belongs to another "
                     "input. Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n");
  const int32_t lists =
      kind == SOURCE_SUFCUR ? static_cast<const _SURFACE_CURRENT_SOURCE*>(source->kind_data)->part_count
                            : 1;
  for (int32_t k = 0; k < lists; ++k) {
    // Skipping still consumes each list of the record, which leaves the file at the start of
    // whatever follows it.
    if (skip) {
      skip_link_list_record(file);
      continue;
    }
    _UNKNOWN_LIST* list = read_link_list(file);
    if (kind == SOURCE_SUFCUR)
      surface_current_link(source, k)->links = list;
    else
      surface_potential_link(source)->links = list;
  }
}
