// Boundary planes and the tests of nodes, edges and faces against them.
#include "mesh/boundary_planes.h"

#include <algorithm>
#include <cmath>

#include "basic/allocation.h"
#include "mesh/element_access.h"
#include "mesh/mesh_settings.h"

// Keeps a growable list of planes and tests nodes, edges and faces against it. The edge and face
// tests rest on node_on_plane and need each tested node to lie on the same plane. Searches go
// through the list in order and stop at the first match, so the order of the planes decides when
// several hold the same face.
_PLANE_LIST* add_plane(_PLANE_LIST* list, double cx, double cy, double cz, double c) {
  if (list == nullptr) list = QVX_CALLOC(_PLANE_LIST, 1);
  // The array may move as it grows, so plane pointers obtained earlier from the find functions
  // must not be used after an append.
  list->planes = static_cast<_PLANE*>(checked_realloc(
      list->planes, sizeof(_PLANE) * static_cast<size_t>(list->count + 1), __FILE__, __LINE__));
  list->planes[list->count] = {cx, cy, cz, c, 0};
  list->count += 1;
  return list;
}

_PLANE normalized_plane(double cx, double cy, double cz, double c, int32_t option) {
  const double n = std::sqrt(cx * cx + cy * cy + cz * cz);
  // The sign of c flips because the input means cx x + cy y + cz z = c: 0, 0, 2 with c = 4 becomes
  // 0, 0, 1, -2, the plane z = 2.
  return {cx / n, cy / n, cz / n, -c / n, option};
}

bool plane_normal_valid(double cx, double cy, double cz) {
  const double n = std::sqrt(cx * cx + cy * cy + cz * cz);
  // The finite test also refuses components so large that their squares overflow, such as 1e200.
  return std::isfinite(n) && n > 0.0;
}

void free_plane_list(_PLANE_LIST** holder) {
  if (*holder == nullptr) return;
  // The planes go first, since they are reached through the list.
  free_and_null(&(*holder)->planes);
  free_and_null(holder);
}

int32_t node_on_plane(const _NODE* node, const _PLANE* plane) {
  const double r = plane->cx * node->position.x + plane->cy * node->position.y +
                   plane->cz * node->position.z + plane->c;
  const double dj = distance_judge;
  // The comparison is strict: a node exactly distance_judge away is off the plane, and a
  // distance_judge of 0 accepts no node.
  return r * r < dj * dj;
}

static int32_t corner_test_count(const _S_ELEMENT* element) {
  return element->nodes == nullptr ? 0 : std::min(s_element_node_count(element), 4);
}

int32_t face_on_plane(const _S_ELEMENT* element, const _PLANE* plane) {
  const int32_t n = corner_test_count(element);
  for (int32_t i = 0; i < n; ++i) {
    if (!node_on_plane(element->nodes[i], plane)) return 0;
  }
  return 1;
}

_PLANE* edge_find_plane(const _PLANE_LIST* list, const _EDGE* edge) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    if (node_on_plane(edge->start, &list->planes[i]) && node_on_plane(edge->end, &list->planes[i]))
      return &list->planes[i];
  }
  return nullptr;
}

_PLANE* s_element_find_plane(const _S_ELEMENT* element, const _PLANE_LIST* list) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    if (face_on_plane(element, &list->planes[i])) return &list->planes[i];
  }
  return nullptr;
}

int32_t face_plane_code(_NODE* const* face_nodes, int32_t n, const _PLANE_LIST* list) {
  if (list == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const _PLANE* plane = &list->planes[i];
    int32_t all = 1;
    // Stops at the first node off the plane.
    for (int32_t k = 0; k < n && all; ++k) all = node_on_plane(face_nodes[k], plane);
    if (all) return plane->option != 0 ? 2 : 1;
  }
  return 0;
}
