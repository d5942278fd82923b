// The frames of a NETWORK in an AC run with a turning rotor
// (source/network/network_rotor_parts.h).
#include "source/network/network_rotor_parts.h"

#include <numeric>
#include <unordered_map>

#include "source/field_sources.h"
#include "source/network/network_model.h"

namespace {

// The root of node k's part (path halving).
size_t root(std::vector<size_t>& parent, size_t k) {
  while (parent[k] != k) k = parent[k] = parent[parent[k]];
  // Each step relinks a node to its grandparent, which shortens later searches: in the chain
  // 0-1-2-3 with root 3, a search from 0 links 0 to 2, moves to 2 and ends at 3.
  return k;
}

// Per element, the part (a root node) it belongs to.
std::vector<size_t> element_parts() {
  // Union-find over positions in the node list: every element with both ends bound merges the
  // parts of its two nodes. Mutual inductances do not merge parts.
  std::unordered_map<const _NETWORK_NODE*, size_t> position;
  for (size_t k = 0; k < network->nodes.size(); ++k) position[network->nodes[k]] = k;
  std::vector<size_t> parent(network->nodes.size());
  std::iota(parent.begin(), parent.end(), size_t{0});
  for (const _NETWORK_ELEMENT* e : network->elements)
    if (e->node1 != nullptr && e->node2 != nullptr)
      parent[root(parent, position.at(e->node1))] = root(parent, position.at(e->node2));
  std::vector<size_t> parts;
  parts.reserve(network->elements.size());
  // Roots are read only after all merges, since a later merge can change them. Elements without a
  // first node share the number parent.size(), which no node has.
  for (const _NETWORK_ELEMENT* e : network->elements)
    parts.push_back(e->node1 != nullptr ? root(parent, position.at(e->node1)) : parent.size());
  return parts;
}

bool feeds_series(const _NETWORK_ELEMENT* e, bool rotor) {
  return e->type == NETWORK_FEM && e->source != nullptr && (e->source->in_rotor != 0) == rotor;
}

// Per part root, whether its elements feed rotor (bit 1) and stator (bit 2)
// series.
std::unordered_map<size_t, int32_t> part_sides(const std::vector<size_t>& parts) {
  std::unordered_map<size_t, int32_t> sides;
  for (size_t i = 0; i < parts.size(); ++i) {
    const _NETWORK_ELEMENT* e = network->elements[i];
    // A part feeding one series on each side collects 1 | 2 = 3; a part without FEM elements stays
    // at 0.
    sides[parts[i]] |= (feeds_series(e, true) ? 1 : 0) | (feeds_series(e, false) ? 2 : 0);
  }
  return sides;
}

}  // namespace

std::vector<uint8_t> network_rotor_elements() {
  if (network == nullptr) return {};
  const std::vector<size_t> parts = element_parts();
  const std::unordered_map<size_t, int32_t> sides = part_sides(parts);
  std::vector<uint8_t> rotor(parts.size(), 0);
  // The mark goes to every element of the part, resistors and sources included, and a part with
  // both bits set counts as rotor too.
  for (size_t i = 0; i < parts.size(); ++i) rotor[i] = (sides.at(parts[i]) & 1) != 0 ? 1 : 0;
  return rotor;
}

bool network_feeds_rotor() {
  for (uint8_t r : network_rotor_elements())
    if (r != 0) return true;
  return false;
}

// Tests in turn for one part feeding both sides, for M elements between a rotor part and another
// part, and for coupling through the coil matrix.
bool network_joins_rotor_and_stator() {
  if (network == nullptr) return false;
  const std::vector<size_t> parts = element_parts();
  for (const auto& [part, side] : part_sides(parts))
    if (side == 3) return true;
  const std::vector<uint8_t> rotor = network_rotor_elements();
  // Keyed by pointer because a mutual inductance refers to its elements by pointer, not by
  // position.
  std::unordered_map<const _NETWORK_ELEMENT*, uint8_t> of;
  for (size_t i = 0; i < rotor.size(); ++i) of[network->elements[i]] = rotor[i];
  for (const _MUTUAL_INDUCTANCE* m : network->mutual_inductances)
    if (of[m->element1] != of[m->element2]) return true;
  // The coils' own inductance matrix couples every pair of COIL series.
  if (field_sources.coil_inductance != nullptr)
    for (size_t i = 0; i < rotor.size(); ++i)
      for (size_t j = 0; j < i; ++j) {
        // With j < i each pair is met once, so only the entry in the row of a and the column of b
        // is read.
        const _NETWORK_ELEMENT* a = network->elements[i];
        const _NETWORK_ELEMENT* b = network->elements[j];
        if (rotor[i] == rotor[j] || a->type != NETWORK_FEM || b->type != NETWORK_FEM ||
            a->source->kind != SOURCE_COIL || b->source->kind != SOURCE_COIL)
          continue;
        const double L = field_sources.coil_inductance[static_cast<size_t>(a->source->index) *
                                                           static_cast<size_t>(field_sources.count) +
                                                       static_cast<size_t>(b->source->index)];
        // A zero entry means the two coils are not coupled, so it does not join the sides.
        if (L != 0.0) return true;
      }
  return false;
}
