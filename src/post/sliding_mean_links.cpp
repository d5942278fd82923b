// The face lists of the mean of two stored sliding-mesh steps
// (post/sliding_mean_links.h).
#include "post/sliding_mean_links.h"

#include <cstddef>

#include "mesh/mesh_records.h"

namespace {

// Appends the links of one step at weight w, its interface unknowns moved
// by shift; without regulars only its interface links.
void append_weighted(std::vector<_UNKNOWN_LINK>* out, const _UNKNOWN_LINK* links, uint32_t count,
                     int32_t regular, int32_t shift, double w, bool regulars) {
  for (uint32_t k = 0; k < count; ++k) {
    _UNKNOWN_LINK l = links[k];
    if (l.unknown <= regular && !regulars) continue;
    l.coefficient *= w;
    if (l.unknown > regular) l.unknown += shift;
    out->push_back(l);
  }
}

// Replaces every face list of table by what combine appends for it
// (moving: the list is the moving side's).
template <class Combine>
void replace_face_lists(_SLIDING_FACES* table, _SLIDING_MEAN_LINKS* mean, Combine combine) {
  restore_sliding_mean_links(mean);
  mean->entries.clear();
  // Offsets first: the buffer may move while it fills.
  std::vector<size_t>& starts = mean->starts;
  starts.clear();
  auto replace = [&](_UNKNOWN_LIST* h, bool moving) {
    if (h == nullptr) return;
    mean->saved.push_back({h, h->links, h->count});
    starts.push_back(mean->entries.size());
    combine(h, moving);
  };
  for (int32_t f = 0; f < table->no_faces; ++f)
    for (int32_t s = 0; s < 2; ++s) {
      _SLIDING_SIDE* side = table->faces[f].sides[s];
      if (side == nullptr) continue;
      for (int32_t e = 0; e < side->no_edges && side->edges != nullptr; ++e)
        if (side->edges[e].edge != nullptr) replace(side->edges[e].edge->unknowns, s == 1);
      for (int32_t n = 0; n < side->no_nodes && side->nodes != nullptr; ++n)
        if (side->nodes[n].node != nullptr) replace(side->nodes[n].node->unknowns, s == 1);
    }
  starts.push_back(mean->entries.size());
  for (size_t i = 0; i < mean->saved.size(); ++i) {
    _UNKNOWN_LIST* h = mean->saved[i].list;
    h->links = mean->entries.data() + starts[i];
    h->count = static_cast<uint32_t>(starts[i + 1] - starts[i]);
  }
}

}  // namespace

void set_sliding_mean_links(_SLIDING_FACES* table, int32_t regular, int32_t unknowns,
                            _SLIDING_MEAN_LINKS* mean) {
  const int32_t shift = unknowns - regular;
  replace_face_lists(table, mean, [&](_UNKNOWN_LIST* h, bool moving) {
    // The fixed side links both steps alike; the moving side's older
    // generation is the step before.
    const _UNKNOWN_LINK* older = moving ? h->previous_links : h->links;
    const uint32_t older_count = moving ? h->previous_count : h->count;
    append_weighted(&mean->entries, h->links, h->count, regular, 0, 0.5, true);
    append_weighted(&mean->entries, older, older_count, regular, shift, 0.5, true);
  });
}

void set_sliding_step_links(_SLIDING_FACES* table, int32_t regular, int32_t unknowns,
                            bool central, _SLIDING_MEAN_LINKS* mean) {
  const int32_t shift = unknowns - regular;
  replace_face_lists(table, mean, [&](_UNKNOWN_LIST* h, bool moving) {
    // The regular unknowns keep their own rate, once; each older or later
    // step adds only its interface links, pointed at its copy.
    append_weighted(&mean->entries, h->links, h->count, regular, 0, 1.0, true);
    if (moving)
      append_weighted(&mean->entries, h->previous_links, h->previous_count, regular, shift, 1.0,
                      false);
    else
      append_weighted(&mean->entries, h->links, h->count, regular, shift, 1.0, false);
    if (!central) return;
    if (moving)
      append_weighted(&mean->entries, h->second_links, h->second_count, regular, 2 * shift, 1.0,
                      false);
    else
      append_weighted(&mean->entries, h->links, h->count, regular, 2 * shift, 1.0, false);
  });
}

void restore_sliding_mean_links(_SLIDING_MEAN_LINKS* mean) {
  for (const _SLIDING_MEAN_LINKS::SAVED& s : mean->saved) {
    s.list->links = s.links;
    s.list->count = s.count;
  }
  mean->saved.clear();
}
