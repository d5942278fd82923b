// Surface-current and surface-potential kind data, and the surface entries
// of the source table that the unknown numbering fills with links.
#include "source/surface_sources.h"

#include <cstdlib>
#include <vector>

#include "basic/allocation.h"
#include "source/field_sources.h"

namespace {

// Built once after the input: one entry per SUFCUR part and per MPOTSUF
// source, in table order, with the position of each source's first entry.
struct SurfaceLinks {
  bool built = false;
  std::vector<_SOURCE_SURFACE_LINK> currents;
  std::vector<_SOURCE_SURFACE_LINK> potentials;
  std::vector<int32_t> first_current;    // per table position, -1 when none
  std::vector<int32_t> potential_entry;  // per table position, -1 when none
};
SurfaceLinks surface_links;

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
  for (int32_t k = 0; k < data->part_count; ++k) {
    free_and_null(&data->parts[k].volume_ids);
    free_and_null(&data->parts[k].surface_ids);
  }
  free_and_null(&data->parts);
  free_and_null(&data->part_values);
  std::free(data);
}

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

_SOURCE_SURFACE_LINK* surface_current_link(const _FIELD_SOURCE* source, int32_t part) {
  if (!surface_links.built || source->kind != SOURCE_SUFCUR) return nullptr;
  const size_t i = static_cast<size_t>(source->index);
  if (i >= surface_links.first_current.size() || surface_links.first_current[i] < 0) return nullptr;
  return &surface_links.currents[static_cast<size_t>(surface_links.first_current[i] + part)];
}

_SOURCE_SURFACE_LINK* surface_potential_link(const _FIELD_SOURCE* source) {
  if (!surface_links.built || source->kind != SOURCE_MPOTSUF) return nullptr;
  const size_t i = static_cast<size_t>(source->index);
  if (i >= surface_links.potential_entry.size() || surface_links.potential_entry[i] < 0)
    return nullptr;
  return &surface_links.potentials[static_cast<size_t>(surface_links.potential_entry[i])];
}

void free_surface_source_links() { surface_links = SurfaceLinks{}; }
