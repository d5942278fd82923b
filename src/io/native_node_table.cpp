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

void check_duplicate_nodes(_NODE* node_table, int32_t count) {
  bool sorted = true;
  for (int32_t i = 1; i < count && sorted; ++i)
    sorted = node_table[i - 1].number < node_table[i].number;
  if (sorted) return;
  std::vector<std::pair<int32_t, int32_t>> keys(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) keys[i] = {node_table[i].number, i};
  std::sort(keys.begin(), keys.end());
  // The first node in table order whose number occurred before it.
  int32_t duplicate = -1;
  for (int32_t i = 1; i < count; ++i) {
    if (keys[i].first == keys[i - 1].first && (duplicate < 0 || keys[i].second < duplicate))
      duplicate = keys[i].second;
  }
  if (duplicate >= 0)
    fail_logic_error("Node No." + std::to_string(node_table[duplicate].number) +
                     " is input in double");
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
