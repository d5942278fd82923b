// A small meshed model for the sliding-face tests: nodes at given points,
// edges between given node pairs (a table chained in order), with the
// sliding-face number of each edge and node set by hand.
#pragma once

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "boundary/sliding_faces.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

struct SLIDING_MESH {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  _MESHED_MODEL model = {};

  SLIDING_MESH(const std::vector<MY_POINT>& points, const std::vector<std::pair<int, int>>& pairs,
               int32_t mesh_index = 0)
      : nodes(points.size()), edges(pairs.size()) {
    for (size_t i = 0; i < points.size(); ++i) {
      nodes[i] = _NODE{};
      nodes[i].position = points[i];
      nodes[i].number = static_cast<int32_t>(i) + 1;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      edges[i] = _EDGE{};
      edges[i].number = static_cast<int32_t>(i) + 1;
      edges[i].start = &nodes[static_cast<size_t>(pairs[i].first)];
      edges[i].end = &nodes[static_cast<size_t>(pairs[i].second)];
      if (i > 0) edges[i - 1].next = &edges[i];
    }
    model.nodes = nodes.data();
    model.no_nodes = static_cast<int32_t>(nodes.size());
    model.edges = edges.empty() ? nullptr : edges.data();
    model.no_edges = static_cast<int32_t>(edges.size());
    model.mesh_index = static_cast<uint32_t>(mesh_index) & 7u;
  }
  // Every edge and node on the face given.
  void mark(int32_t face) {
    for (_EDGE& e : edges) e.slide = face;
    for (_NODE& n : nodes) n.sliding_face = face;
  }
};

// Copies of the edges at the given positions, as the mesh reader hands them
// to the chaining step.
inline _EDGE* edge_copies(const SLIDING_MESH& mesh, const std::vector<int>& order) {
  _EDGE* copies = static_cast<_EDGE*>(std::calloc(order.size(), sizeof(_EDGE)));
  for (size_t i = 0; i < order.size(); ++i) copies[i] = mesh.edges[static_cast<size_t>(order[i])];
  return copies;
}

inline _PERIODIC_CONDITION rotation_condition(double degrees, int32_t symmetry = 0) {
  _PERIODIC_CONDITION c = {};
  c.kind = c.cyclic_type = 2;
  c.angle = degrees * M_PI / 180.0;
  c.cos_angle = std::cos(c.angle);
  c.sin_angle = std::sin(c.angle);
  c.symmetry = symmetry;
  return c;
}
