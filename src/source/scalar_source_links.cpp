// Writing and reading the unknown lists of the scalar-potential sources in
// file "potentials" (see scalar_source_links.h).
#include "source/scalar_source_links.h"

#include <string>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"

namespace {

int32_t read_int(_BLOCKED_FILE* file) {
  int32_t value = 0;
  blocked_fread_exact(&value, sizeof value, 1, file);
  return value;
}

void write_int(_BLOCKED_FILE* file, int32_t value) { blocked_fwrite(&value, sizeof value, 1, file); }

// Null and empty lists add to neither total: lists of 3 and 2 links with a null one between them
// give 2 lists and 5 entries.
void count_list(const _UNKNOWN_LIST* list, int32_t* lists, int64_t* entries) {
  if (list == nullptr || list->count == 0) return;
  ++*lists;
  *entries += list->count;
}

bool thermal_run() { return analysis_type.analysis_thermal != 0; }

// Every list of a source in file order, handed to visit(slot).
template <typename F>
void for_each_list_slot(_FIELD_SOURCE* s, F visit) {
  // This walk fixes the order of lists for counting, writing and reading alike, so a change here
  // changes the file layout. The slot is passed by reference to let the reader store a new list in
  // it. A TEMPSUF list is visited in thermal runs only.
  if (s->kind_data == nullptr) return;
  if (s->kind == SOURCE_EPOTSUF) {
    visit(static_cast<_EPOTSUF_DATA*>(s->kind_data)->links);
  } else if (s->kind == SOURCE_POTNODE) {
    auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
    for (int32_t i = 0; i < d->count; ++i) visit(d->potentials[i].links);
  } else if (s->kind == SOURCE_TEMPSUF && thermal_run()) {
    visit(static_cast<_TEMPSUF_DATA*>(s->kind_data)->links);
  }
}

[[noreturn]] void other_input(const std::string& what) {
  fail_logic_error("File potentials " + what +
                   ": the file belongs to another input. Rerun the matrix phase "
                   "(MAKE_SYSTEM_MATRICES 1).\n");
}

}  // namespace

// Adds to the caller's totals without resetting them, so they must be initialised beforehand.
void count_scalar_source_link_lists(int32_t* lists, int64_t* entries) {
  for (int32_t i = 0; i < field_sources.count; ++i)
    for_each_list_slot(field_source_at(i),
                       [&](_UNKNOWN_LIST*& slot) { count_list(slot, lists, entries); });
}

// Writes one record per slot, even for a null list, because the reader expects one for each item.
// A POTNODE source with SERIES_ID 4 and 3 items gives three records, each with the tag, 4 and a
// list. EPOTSUF and POTNODE share one tag.
void write_scalar_source_link_record(_BLOCKED_FILE* file, const _FIELD_SOURCE* source) {
  const int32_t tag = source->kind == SOURCE_TEMPSUF ? TEMPSUF_LINK_RECORD : POTENTIAL_SOURCE_LINK_RECORD;
  for_each_list_slot(const_cast<_FIELD_SOURCE*>(source), [&](_UNKNOWN_LIST*& slot) {
    write_int(file, tag);
    write_int(file, static_cast<int32_t>(source->series_id));
    write_link_list(file, slot);
  });
}

// Does not use for_each_list_slot, which would pass over TEMPSUF sources outside thermal runs. The
// pointers are only dropped; no list is freed here.
void clear_scalar_source_link_lists() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind_data == nullptr) continue;
    if (s->kind == SOURCE_EPOTSUF) {
      static_cast<_EPOTSUF_DATA*>(s->kind_data)->links = nullptr;
    } else if (s->kind == SOURCE_POTNODE) {
      auto* d = static_cast<_POTNODE_DATA*>(s->kind_data);
      for (int32_t k = 0; k < d->count; ++k) d->potentials[k].links = nullptr;
    } else if (s->kind == SOURCE_TEMPSUF) {
      static_cast<_TEMPSUF_DATA*>(s->kind_data)->links = nullptr;
    }
  }
}

// The caller has already consumed the first record's tag, so reading starts at the id. One call
// takes in all records of the source. With skip set, the tags and ids are still checked but the
// slots keep their values.
void read_scalar_source_link_record(int32_t tag, _BLOCKED_FILE* file, bool skip) {
  const int32_t id = read_int(file);
  // This has to precede the search: outside thermal runs the walk visits no TEMPSUF slot, and the
  // final check would then report a POTNODE source.
  if (tag == TEMPSUF_LINK_RECORD && !thermal_run())
    other_input("holds the list of TEMPSUF SERIES_ID " + std::to_string(id) +
                ", but the analysis is not steady heat conduction (STATIC 4)");
  _FIELD_SOURCE* source = nullptr;
  for (int32_t i = 0; i < field_sources.count && source == nullptr; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    const bool kind = tag == TEMPSUF_LINK_RECORD
                          ? s->kind == SOURCE_TEMPSUF
                          : s->kind == SOURCE_EPOTSUF || s->kind == SOURCE_POTNODE;
    // The first source that fits the tag and the id ends the search.
    if (kind && s->series_id == static_cast<uint32_t>(id) && s->kind_data != nullptr) source = s;
  }
  if (source == nullptr)
    other_input(std::string("gives the list of a ") +
                (tag == TEMPSUF_LINK_RECORD ? "TEMPSUF" : "EPOTSUF or POTNODE") +
                " source to SERIES_ID " + std::to_string(id) + ", which is no such source of the input");
  bool first = true;
  for_each_list_slot(source, [&](_UNKNOWN_LIST*& slot) {
    // A POTNODE source has one record per item: the items after the first
    // repeat the tag and the id.
    if (!first && (read_int(file) != tag || read_int(file) != id))
      other_input("holds fewer item records of POTNODE SERIES_ID " + std::to_string(id) +
                  " than the source has items");
    first = false;
    if (skip)
      skip_link_list_record(file);
    else
      slot = read_link_list(file);
  });
  // Still true means the walk found no slot, which at this point happens only for a POTNODE source
  // with count 0.
  if (first) other_input("gives a list to POTNODE SERIES_ID " + std::to_string(id) + ", which has no items");
}
