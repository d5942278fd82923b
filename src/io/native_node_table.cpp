// Node-table helpers shared by the mesh readers: sorting with the
// duplicate check, binary search by number, and the twist of a mesh about z.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "io/native_geom_reader.h"
#include "mesh/mesh_settings.h"

namespace {

[[noreturn]] void node_in_double(const _NODE* node_table, int32_t duplicate) {
  fail_logic_error("Node No." + std::to_string(node_table[duplicate].number) + " is input in double");
}

// Numbers that span at most a few times the count (as mesh generators
// number): each node goes to the place of its number, so the order and the
// first repeated number come without a sort.
bool sort_by_places(_NODE* node_table, int32_t count, int32_t low, int32_t high) {
  const int64_t span = static_cast<int64_t>(high) - low + 1;
  if (span > 4 * static_cast<int64_t>(count) + 64) return false;
  std::vector<int32_t> place(static_cast<size_t>(span), -1);
  for (int32_t i = 0; i < count; ++i) {
    int32_t& at = place[static_cast<size_t>(node_table[i].number - low)];
    if (at >= 0) node_in_double(node_table, i);
    at = i;
  }
  std::vector<_NODE> copy(node_table, node_table + count);
  int32_t next = 0;
  for (const int32_t at : place)
    if (at >= 0) node_table[next++] = copy[static_cast<size_t>(at)];
  return true;
}

}  // namespace

void check_duplicate_nodes(_NODE* node_table, int32_t count) {
  bool sorted = true;
  for (int32_t i = 1; i < count && sorted; ++i)
    sorted = node_table[i - 1].number < node_table[i].number;
  if (sorted) return;
  int32_t low = node_table[0].number, high = low;
  for (int32_t i = 1; i < count; ++i) {
    low = std::min(low, node_table[i].number);
    high = std::max(high, node_table[i].number);
  }
  if (sort_by_places(node_table, count, low, high)) return;
  std::vector<std::pair<int32_t, int32_t>> keys(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) keys[i] = {node_table[i].number, i};
  std::sort(keys.begin(), keys.end());
  // The first node in table order whose number occurred before it.
  int32_t duplicate = -1;
  for (int32_t i = 1; i < count; ++i) {
    if (keys[i].first == keys[i - 1].first && (duplicate < 0 || keys[i].second < duplicate))
      duplicate = keys[i].second;
  }
  if (duplicate >= 0) node_in_double(node_table, duplicate);
  std::vector<_NODE> copy(node_table, node_table + count);
  for (int32_t i = 0; i < count; ++i) node_table[i] = copy[keys[i].second];
}

int32_t find_node_index(const _NODE* node_table, int32_t lo, int32_t hi, int32_t number) {
  if (hi < lo || node_table[hi].number < number) return -1;
  const _NODE* found =
      std::lower_bound(node_table + lo, node_table + hi + 1, number,
                       [](const _NODE& node, int32_t value) { return node.number < value; });
  return static_cast<int32_t>(found - node_table);
}

void twist_mesh_nodes(_MESHED_MODEL* model) {
  if (mesh_settings.periodic_condition_count < 1) return;
  const _PERIODIC_CONDITION& condition = mesh_settings.periodic_conditions[0];
  if (condition.cyclic_type != 4 || condition.deform == 0.0) return;
  for (int32_t i = 0; i < model->no_nodes; ++i) {
    MY_POINT& p = model->nodes[i].position;
    const double theta = 2.0 * M_PI * p.z / condition.pitch;
    const double c = std::cos(theta), s = std::sin(theta);
    const double x = p.x * c - p.y * s;
    p.y = p.x * s + p.y * c;
    p.x = x;
  }
}
