// Unknown lists: pooled construction, merging, partner sharing and the
// compact storage of lists read back from the potentials file.
#include "potential/unknown_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "mesh/mesh_settings.h"
#include "mesh/partner_lists.h"

namespace {

// The three pools are created and freed together, so the lists pointer alone tells whether they
// exist. List records, link arrays and triple arrays each have a pool of their own, and a record
// points into one of the other two.
struct _LIST_POOLS {
  _BLOCKED_ARRAY* lists;
  _BLOCKED_ARRAY* links;
  _BLOCKED_ARRAY* triples;
};

_LIST_POOLS list_pools = {nullptr, nullptr, nullptr};

// Two flat arrays handed out front to back: the used counts are the next free positions and must
// not pass the allocated ones. There is no way to give back a single list, only the whole storage.
struct _COMPACT_STORAGE {
  _UNKNOWN_LIST* lists;
  _UNKNOWN_LINK* links;
  int32_t lists_allocated;
  int64_t links_allocated;
  int32_t lists_used;
  int64_t links_used;
};

_COMPACT_STORAGE compact = {nullptr, nullptr, 0, 0, 0, 0};

// Partner walks follow images only, but a closed chain of transforms must
// not recurse without end.
constexpr int32_t MAX_PARTNER_DEPTH = 16;

void ensure_pools() {
  // Testing one pointer is enough only while all three pools are created here in one go; a pool
  // added later must be created and freed along with them.
  if (list_pools.lists != nullptr) return;
  list_pools.lists = create_pool(static_cast<int32_t>(sizeof(_UNKNOWN_LIST)));
  list_pools.links = create_pool(static_cast<int32_t>(sizeof(_UNKNOWN_LINK)));
  list_pools.triples = create_pool(static_cast<int32_t>(sizeof(_UNKNOWN_TRIPLE)));
}

// append_links and append_triples read count from the fresh record at once, so records must come
// out of the pool zeroed.
_UNKNOWN_LIST* new_pooled_list() {
  ensure_pools();
  return static_cast<_UNKNOWN_LIST*>(blocked_array_alloc(list_pools.lists, 1));
}

// Takes count + n links from the pool in one piece and copies the old ones;
// the old array stays in the pool (or in the compact storage) untouched.
_UNKNOWN_LINK* append_links(_UNKNOWN_LIST* list, int32_t n) {
  ensure_pools();
  const int32_t old_count = static_cast<int32_t>(list->count);
  // The array moves on each append: a link pointer taken earlier still points at the old copy, and
  // writes through it no longer reach the list. Three single appends to an empty list use 1 + 2 +
  // 3 = 6 pool links, so ask for several at once where the number is known.
  _UNKNOWN_LINK* links =
      static_cast<_UNKNOWN_LINK*>(blocked_array_alloc(list_pools.links, old_count + n));
  if (old_count > 0) std::memcpy(links, list->links, sizeof(_UNKNOWN_LINK) * old_count);
  list->links = links;
  list->count = static_cast<uint32_t>(old_count + n);
  return links + old_count;
}

// Works as append_links does, on the triples pointer. Both share the one count field, so a list
// must hold links or triples but not both; otherwise old_count would describe the wrong array.
_UNKNOWN_TRIPLE* append_triples(_UNKNOWN_LIST* list, int32_t n) {
  ensure_pools();
  const int32_t old_count = static_cast<int32_t>(list->count);
  _UNKNOWN_TRIPLE* triples =
      static_cast<_UNKNOWN_TRIPLE*>(blocked_array_alloc(list_pools.triples, old_count + n));
  if (old_count > 0) std::memcpy(triples, list->triples, sizeof(_UNKNOWN_TRIPLE) * old_count);
  list->triples = triples;
  list->count = static_cast<uint32_t>(old_count + n);
  return triples + old_count;
}

// Gives the three components consecutive unknowns: u = 7 yields 7, 8, 9. The match test in
// merge_unknown_triple builds on this.
void fill_triple(_UNKNOWN_TRIPLE* t, int32_t u, const double vector[3], int32_t code) {
  for (int k = 0; k < 3; ++k) {
    t->coefficient[k] = vector[k];
    t->unknown[k] = u + k;
  }
  t->code = code;
}

bool anti_periodic(uint32_t condition_index) {
  // An index at or past the number of conditions counts as no sign change, where edge_partner
  // checks the index instead.
  if (static_cast<int32_t>(condition_index) >= mesh_settings.periodic_condition_count) return false;
  return mesh_settings.periodic_conditions[condition_index].symmetry == 1;
}

// The node's own link wins and leaves *sign alone. Otherwise the first image branch with a hit
// decides, and *sign changes only on that hit, so branches without one leave no trace. Two
// anti-periodic steps cancel: -1 times -1 gives 1. At the depth limit a node's own list is still
// searched, but its partners are not.
_UNKNOWN_LINK* find_node_link_depth(const _NODE* node, int32_t code, int32_t* sign, int32_t depth) {
  _UNKNOWN_LINK* own = find_unknown_link(node->unknowns, code);
  if (own != nullptr || node->related == nullptr || depth >= MAX_PARTNER_DEPTH) return own;
  for (uint32_t i = 0; i < node->related->count; ++i) {
    const _RELATED_ENTRY& entry = node->related->entries[i];
    if ((entry.code & RELATED_SIGN_BIT) == 0) continue;
    int32_t partner_sign = 1;
    _UNKNOWN_LINK* found = find_node_link_depth(static_cast<const _NODE*>(entry.partner), code,
                                                &partner_sign, depth + 1);
    if (found == nullptr) continue;
    if (anti_periodic(entry.code & RELATED_CONDITION_MASK)) partner_sign = -partner_sign;
    *sign *= partner_sign;
    return found;
  }
  return nullptr;
}

// An existing link of code is kept even if it names another unknown. The walk goes on through
// nodes that already have the link, so on a closed chain the depth limit is what ends it.
void set_node_link_depth(_NODE* node, int32_t unknown, int32_t sign, int32_t code, int32_t depth) {
  if (find_unknown_link(node->unknowns, code) == nullptr)
    node->unknowns = merge_unknown_link(node->unknowns, unknown, sign, code, nullptr);
  if (node->related == nullptr || depth >= MAX_PARTNER_DEPTH) return;
  for (uint32_t i = 0; i < node->related->count; ++i) {
    const _RELATED_ENTRY& entry = node->related->entries[i];
    if ((entry.code & RELATED_SIGN_BIT) == 0) continue;
    const int32_t partner_sign = anti_periodic(entry.code & RELATED_CONDITION_MASK) ? -sign : sign;
    set_node_link_depth(static_cast<_NODE*>(entry.partner), unknown, partner_sign, code, depth + 1);
  }
}

// The partner of an edge through one entry of its related list and the sign
// that carries a link across: orientation times the periodic sign.
_EDGE* edge_partner(const _EDGE* edge, const _RELATED_ENTRY& entry, int32_t* sign) {
  const uint32_t index = entry.code & RELATED_CONDITION_MASK;
  // The check must come before the index is used to address periodic_conditions below.
  QVX_CHECK(static_cast<int32_t>(index) < mesh_settings.periodic_condition_count);
  int32_t orientation = 1;
  // The partner can be null, which both callers test before using it. An orientation of -1 across
  // an anti-periodic condition gives a sign of 1.
  _EDGE* partner = get_cyclic_edge(edge, &mesh_settings.periodic_conditions[index], &orientation);
  *sign = anti_periodic(index) ? -orientation : orientation;
  return partner;
}

}  // namespace

// A zeroed entry reads as code 0 (A_EDGE) with unknown 0, for which add_links_to_vector would
// address v[-1], so fill each entry before the list is used. With n of 0 or less the result is an
// empty record, not null.
_UNKNOWN_LIST* new_unknown_list(int32_t n) {
  _UNKNOWN_LIST* list = new_pooled_list();
  if (n > 0) append_links(list, n);
  return list;
}

// The records come back without links: the caller sets count and the links pointer. All pool
// allocation happens here, so filling needs no further access to the pools. Earlier contents of
// both vectors are dropped.
void new_single_link_lists(int32_t n, std::vector<_UNKNOWN_LIST*>* lists,
                           std::vector<_UNKNOWN_LINK*>* links) {
  QVX_CHECK(n > 0);
  ensure_pools();
  lists->clear();
  links->clear();
  // Whole blocks, as the lists of one link each would fill them.
  for (int32_t done = 0; done < n; done += BLOCKED_ARRAY_BLOCK_ELEMENTS) {
    // With a block size of B, n = 2B + 5 gives pieces of B, B and 5. Both vectors get a piece of
    // equal length in each pass, which keeps list k and link k at the same block and offset.
    const int32_t piece = std::min(n - done, BLOCKED_ARRAY_BLOCK_ELEMENTS);
    lists->push_back(static_cast<_UNKNOWN_LIST*>(blocked_array_alloc(list_pools.lists, piece)));
    links->push_back(static_cast<_UNKNOWN_LINK*>(blocked_array_alloc(list_pools.links, piece)));
  }
}

// For link lists only: triples and the two-step fields are not carried over. The copy lives in the
// pools even when the source is in the compact storage, and an empty source gives an empty record
// rather than null.
_UNKNOWN_LIST* copy_unknown_list(const _UNKNOWN_LIST* list) {
  if (list == nullptr) return nullptr;
  _UNKNOWN_LIST* copy = new_pooled_list();
  if (list->count > 0) {
    _UNKNOWN_LINK* links = append_links(copy, static_cast<int32_t>(list->count));
    std::memcpy(links, list->links, sizeof(_UNKNOWN_LINK) * list->count);
  }
  return copy;
}

// The new entries are the last n of the list and need filling, as in new_unknown_list. Always take
// the returned pointer, since a null list is replaced by a new record.
_UNKNOWN_LIST* grow_unknown_list(_UNKNOWN_LIST* list, int32_t n) {
  if (list == nullptr) list = new_pooled_list();
  if (n > 0) append_links(list, n);
  return list;
}

_UNKNOWN_LIST* append_scaled_links(_UNKNOWN_LIST* list, const _UNKNOWN_LIST* source, double x) {
  if (source == nullptr || source->count == 0 || x == 0.0) return list;
  if (list == nullptr) list = new_pooled_list();
  // Read before the append, which raises source->count when source is the list itself: a list of 2
  // then has count 4, yet only the 2 old links may be copied.
  const uint32_t n = source->count;
  // The old array stays valid after the append, also when source is list.
  const _UNKNOWN_LINK* from = source->links;
  _UNKNOWN_LINK* to = append_links(list, static_cast<int32_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    to[i] = from[i];
    if (x != 1.0) to[i].coefficient *= x;
  }
  return list;
}

// Links that cancel stay in the list: adding -1.0 to a coefficient of 1.0 leaves an entry with
// coefficient 0. The scan takes whichever comes first, so a free slot ahead of a matching entry
// receives the link and the unknown then stands in the list twice.
_UNKNOWN_LIST* merge_unknown_link(_UNKNOWN_LIST* list, int32_t unknown, double x, int32_t code,
                                  int32_t* added) {
  if (x == 0.0) return list;
  if (list != nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) {
      _UNKNOWN_LINK& link = list->links[i];
      if (link.unknown == unknown && link.code == code) {
        link.coefficient += x;
        return list;
      }
      if (link.code == FREE_SLOT) {
        link = {x, unknown, code};
        return list;
      }
    }
  } else {
    list = new_pooled_list();
  }
  *append_links(list, 1) = {x, unknown, code};
  // Counts growth only; a link merged into an entry or put in a free slot leaves both count and
  // *added as they were.
  if (added != nullptr) ++*added;
  return list;
}

_UNKNOWN_LIST* add_unknown_link_entry(_UNKNOWN_LIST* list, int32_t code, int32_t unknown,
                                      double x) {
  return merge_unknown_link(list, unknown, x, code, nullptr);
}

_UNKNOWN_LIST* add_periodic_unknown_link(const _PERIODIC_CONDITION* condition, _UNKNOWN_LIST* list,
                                         int32_t code, int32_t unknown, double x) {
  // A null condition leaves x as it is. Symmetry 1 is the same test that anti_periodic makes by
  // index.
  if (condition != nullptr && condition->symmetry == 1) x = -x;
  return add_unknown_link_entry(list, code, unknown, x);
}

// The pointer leads into the list's present array, so use it before anything is appended to that
// list.
_UNKNOWN_LINK* find_unknown_link(const _UNKNOWN_LIST* list, int32_t code) {
  if (list == nullptr || list->links == nullptr) return nullptr;  // also a triple list
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->links[i].code == code) return &list->links[i];
  return nullptr;
}

// The count stays, so no entry moves; merge_unknown_link refills the freed slots later.
void clear_link_code(_UNKNOWN_LIST* list, int32_t code) {
  if (list == nullptr || list->links == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->links[i].code == code) list->links[i].code = FREE_SLOT;
}

// The sign is multiplied in, not set, so the caller must start it at 1.
_UNKNOWN_LINK* find_node_link_via_partners(const _NODE* node, int32_t code, int32_t* sign) {
  return find_node_link_depth(node, code, sign, 0);
}

void set_node_link_with_partners(_NODE* node, int32_t unknown, int32_t sign, int32_t code) {
  set_node_link_depth(node, unknown, sign, code, 0);
}

// With last = 41 and an image across an anti-periodic condition holding {1, unknown 12}, the node
// gets {-1, unknown 12} and 41 is returned. With no link found anywhere, it gets {1, unknown 42}
// and 42 is returned.
int32_t add_unknown_link(_NODE* node, int32_t last, int32_t code) {
  int32_t sign = 1;
  int32_t unknown = 0;
  const _UNKNOWN_LINK* found = find_node_link_via_partners(node, code, &sign);
  if (found != nullptr) {
    unknown = found->unknown;
    // The found link may itself be negated, so its coefficient joins the sign of the path. The
    // cast drops any fraction, which is harmless for the 1 and -1 stored by this numbering.
    sign *= static_cast<int32_t>(found->coefficient);
  } else {
    unknown = ++last;
    node->unknowns = merge_unknown_link(node->unknowns, unknown, 1.0, code, nullptr);
  }
  // Runs after a hit too, because other images may still lack the link. The node's own new link is
  // already in place and is left alone.
  set_node_link_with_partners(node, unknown, sign, code);
  return last;
}

// Unlike the node search, this looks at direct partners only and follows each entry without
// testing the sign bit.
_UNKNOWN_LINK* find_edge_link_via_partners(const _EDGE* edge, int32_t code, int32_t* sign) {
  _UNKNOWN_LINK* own = find_unknown_link(edge->unknowns, code);
  if (own != nullptr || edge->related == nullptr) return own;
  // Only the low two bits of count give the number of entries for an edge, so at most 3 partners;
  // node lists use the whole field.
  const uint32_t count = edge->related->count & 3u;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t partner_sign = 1;
    const _EDGE* partner = edge_partner(edge, edge->related->entries[i], &partner_sign);
    _UNKNOWN_LINK* found =
        partner == nullptr ? nullptr : find_unknown_link(partner->unknowns, code);
    if (found == nullptr) continue;
    *sign *= partner_sign;
    return found;
  }
  return nullptr;
}

// Reaches direct partners only and does not walk on from them. A link of code already on the edge
// or a partner is kept as it is.
void set_edge_link_with_partners(_EDGE* edge, int32_t unknown, int32_t sign, int32_t code) {
  if (find_unknown_link(edge->unknowns, code) == nullptr)
    edge->unknowns = merge_unknown_link(edge->unknowns, unknown, sign, code, nullptr);
  if (edge->related == nullptr) return;
  const uint32_t count = edge->related->count & 3u;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t partner_sign = 1;
    _EDGE* partner = edge_partner(edge, edge->related->entries[i], &partner_sign);
    if (partner == nullptr || find_unknown_link(partner->unknowns, code) != nullptr) continue;
    partner->unknowns =
        merge_unknown_link(partner->unknowns, unknown, partner_sign * sign, code, nullptr);
  }
}

void add_links_to_vector(double* v, const _UNKNOWN_LIST* list, double x) {
  if (list == nullptr || x == 0.0) return;
  // Unknowns are 1-based and v is 0-based: a link {0.5, unknown 3} with x = 2 adds 1.0 to v[2].
  // The vector must reach up to the highest unknown in the list.
  for (uint32_t i = 0; i < list->count; ++i)
    v[list->links[i].unknown - 1] += x * list->links[i].coefficient;
}

// Untouched compact lists survive this. One that was grown has its links in the pool and loses
// them here, though its record stays in the compact storage.
void free_unknown_list_pools() {
  free_pool(&list_pools.lists);
  free_pool(&list_pools.links);
  free_pool(&list_pools.triples);
}

// Unlike merge_unknown_link there is no test for zero: a zero vector still creates an entry.
_UNKNOWN_LIST* merge_unknown_triple(_UNKNOWN_LIST* list, int32_t u, const double vector[3],
                                    int32_t code, int32_t* added) {
  if (list != nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) {
      _UNKNOWN_TRIPLE& t = list->triples[i];
      // Since fill_triple stores consecutive numbers, one equal component means all three are
      // equal: u = 7 matches an entry 7, 8, 9 but not 8, 9, 10.
      if (t.code == code && (t.unknown[0] == u || t.unknown[1] == u + 1 || t.unknown[2] == u + 2)) {
        for (int k = 0; k < 3; ++k) t.coefficient[k] += vector[k];
        return list;
      }
      if (t.code == FREE_SLOT) {
        fill_triple(&t, u, vector, code);
        return list;
      }
    }
  } else {
    list = new_pooled_list();
  }
  fill_triple(append_triples(list, 1), u, vector, code);
  if (added != nullptr) ++*added;
  return list;
}

_UNKNOWN_LIST* add_unknown_triple_entry(_UNKNOWN_LIST* list, int32_t code, int32_t u,
                                        const double vector[3]) {
  return merge_unknown_triple(list, u, vector, code, nullptr);
}

_UNKNOWN_TRIPLE* find_unknown_triple(const _UNKNOWN_LIST* list, int32_t code) {
  // A link list has a null triples pointer and so yields null here, whatever its count.
  if (list == nullptr || list->triples == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->triples[i].code == code) return &list->triples[i];
  return nullptr;
}

namespace {

// Follows the path of find_node_link_depth, but with one sign per component; an anti-periodic step
// flips all three.
_UNKNOWN_TRIPLE* find_node_triple_depth(const _NODE* node, int32_t code, double sign[3],
                                        int32_t depth) {
  _UNKNOWN_TRIPLE* own = find_unknown_triple(node->unknowns, code);
  if (own != nullptr || node->related == nullptr || depth >= MAX_PARTNER_DEPTH) return own;
  for (uint32_t i = 0; i < node->related->count; ++i) {
    const _RELATED_ENTRY& entry = node->related->entries[i];
    if ((entry.code & RELATED_SIGN_BIT) == 0) continue;
    double partner_sign[3] = {1, 1, 1};
    _UNKNOWN_TRIPLE* found = find_node_triple_depth(static_cast<const _NODE*>(entry.partner), code,
                                                    partner_sign, depth + 1);
    if (found == nullptr) continue;
    const double flip = anti_periodic(entry.code & RELATED_CONDITION_MASK) ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) sign[k] *= flip * partner_sign[k];
    return found;
  }
  return nullptr;
}

// The sign vector is stored directly as the triple's coefficients. Nodes that have a triple of
// code keep it, and the walk still continues to their images.
void set_node_triple_depth(_NODE* node, int32_t u, const double sign[3], int32_t code,
                           int32_t depth) {
  if (find_unknown_triple(node->unknowns, code) == nullptr)
    node->unknowns = merge_unknown_triple(node->unknowns, u, sign, code, nullptr);
  if (node->related == nullptr || depth >= MAX_PARTNER_DEPTH) return;
  for (uint32_t i = 0; i < node->related->count; ++i) {
    const _RELATED_ENTRY& entry = node->related->entries[i];
    if ((entry.code & RELATED_SIGN_BIT) == 0) continue;
    const double flip = anti_periodic(entry.code & RELATED_CONDITION_MASK) ? -1.0 : 1.0;
    const double partner_sign[3] = {flip * sign[0], flip * sign[1], flip * sign[2]};
    set_node_triple_depth(static_cast<_NODE*>(entry.partner), u, partner_sign, code, depth + 1);
  }
}

}  // namespace

_UNKNOWN_TRIPLE* find_node_triple_via_partners(const _NODE* node, int32_t code, double sign[3]) {
  return find_node_triple_depth(node, code, sign, 0);
}

void set_node_triple_with_partners(_NODE* node, int32_t u, const double sign[3], int32_t code) {
  set_node_triple_depth(node, u, sign, code, 0);
}

int32_t add_unknown_triple(_NODE* node, int32_t last, int32_t code) {
  double sign[3] = {1, 1, 1};
  int32_t u = 0;
  const _UNKNOWN_TRIPLE* found = find_node_triple_via_partners(node, code, sign);
  if (found != nullptr) {
    u = found->unknown[0];
    // Multiplied per component, since the found triple may carry negated coefficients: (1, 1, 1)
    // across an anti-periodic condition becomes (-1, -1, -1).
    for (int k = 0; k < 3; ++k) sign[k] *= found->coefficient[k];
  } else {
    u = ++last;
    const double plus[3] = {1, 1, 1};
    node->unknowns = merge_unknown_triple(node->unknowns, u, plus, code, nullptr);
  }
  set_node_triple_with_partners(node, u, sign, code);
  return last;
}

void allocate_compact_link_storage(int32_t lists, int64_t links) {
  // Also sets the used counts back to 0, so handing out starts again at the front of the new
  // arrays.
  free_compact_link_storage();
  compact.lists = QVX_CALLOC(_UNKNOWN_LIST, lists > 0 ? lists : 0);
  compact.links = QVX_CALLOC(_UNKNOWN_LINK, links > 0 ? links : 0);
  // A negative size is taken as 0, after which next_compact_list refuses the first list that has
  // entries.
  compact.lists_allocated = lists > 0 ? lists : 0;
  compact.links_allocated = links > 0 ? links : 0;
}

_UNKNOWN_LIST* next_compact_list(uint32_t count, const char* file_name) {
  if (count == 0) return nullptr;
  // Comparing with the remainder avoids a sum that could overflow. With 10 links allocated and 8
  // used, a count of 2 fits and 3 ends the job. A negative count from a file arrives as a huge
  // unsigned value and is measured the same way.
  if (compact.lists_used >= compact.lists_allocated ||
      static_cast<int64_t>(count) > compact.links_allocated - compact.links_used)
    fail_runtime_error(std::string("file ") + file_name +
                       " holds more unknown links than its header announces.\n");
  _UNKNOWN_LIST* list = &compact.lists[compact.lists_used++];
  list->count = count;
  // Slices lie side by side without gaps, so writing more than count entries would overwrite the
  // links of the next list.
  list->links = compact.links + compact.links_used;
  compact.links_used += count;
  return list;
}

// All four targets are written without a test, so none may be null.
void compact_link_storage_use(int32_t* lists_used, int64_t* links_used, int32_t* lists_allocated,
                              int64_t* links_allocated) {
  *lists_used = compact.lists_used;
  *links_used = compact.links_used;
  *lists_allocated = compact.lists_allocated;
  *links_allocated = compact.links_allocated;
}

void free_compact_link_storage() {
  free_and_null(&compact.lists);
  free_and_null(&compact.links);
  // Zero allocated counts make next_compact_list refuse any list with entries until storage is
  // allocated again. Lists handed out before are invalid from here on.
  compact = {nullptr, nullptr, 0, 0, 0, 0};
}
