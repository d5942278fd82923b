// Test support: the checks a box-shaped volume mesh must pass, whatever made
// it (the block-mesh generator, a converted Gmsh file): positive Jacobians
// inside every element, mid-edge nodes halfway along their edges, every
// interior face shared by exactly two elements with the same corners, and
// element volumes that add up to the box.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"

struct BOX {
  double lo[3];
  double hi[3];
  double volume() const { return (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]); }
};

inline double coordinate(const _NODE* n, int32_t d) {
  return d == 0 ? n->position.x : d == 1 ? n->position.y : n->position.z;
}

// Signed volume of the element's corners by the divergence theorem: each
// face fanned into triangles from its corner centroid.
inline double face_fan_volume(const _V_ELEMENT* e) {
  const _V_ELEMENT_TYPE* t = e->type;
  double volume = 0.0;
  for (int32_t f = 0; f < t->face_count; ++f) {
    const int32_t corners = t->face_types[f]->corner_count;
    double c[3] = {0, 0, 0};
    for (int32_t k = 0; k < corners; ++k)
      for (int32_t d = 0; d < 3; ++d)
        c[d] += coordinate(e->nodes[t->face_nodes[f][k] - 1], d) / corners;
    for (int32_t k = 0; k < corners; ++k) {
      const _NODE* a = e->nodes[t->face_nodes[f][k] - 1];
      const _NODE* b = e->nodes[t->face_nodes[f][(k + 1) % corners] - 1];
      const double ax = a->position.x, ay = a->position.y, az = a->position.z;
      const double bx = b->position.x, by = b->position.y, bz = b->position.z;
      volume +=
          (c[0] * (ay * bz - az * by) + c[1] * (az * bx - ax * bz) + c[2] * (ax * by - ay * bx)) /
          6.0;
    }
  }
  return volume;
}

inline void expect_valid_box_mesh(const _MESHED_MODEL* model, const BOX& box) {
  std::map<std::array<const _NODE*, 4>, int32_t> faces;
  double total = 0.0;
  double first_sign = 0.0;
  int32_t bad_det = 0, bad_mid = 0, bad_sign = 0;
  _ELEMENT_POINT_DATA rec;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT* e = &model->v_elements[i];
    const _V_ELEMENT_TYPE* t = e->type;
    // det J at points between the centre and each node (a pyramid's apex
    // itself is singular).
    for (int32_t k = 0; k < t->node_count; ++k) {
      double p[3];
      for (int32_t d = 0; d < 3; ++d)
        p[d] = t->center[d] + 0.9 * (t->node_coords[k][d] - t->center[d]);
      if (!(element_jacobian_det(e, p[0], p[1], p[2], &rec) > 0.0)) ++bad_det;
    }
    const int32_t corners = t->linear_type != nullptr ? t->linear_type->node_count : t->node_count;
    for (int32_t k = corners; k < t->node_count; ++k) {
      bool found = false;
      for (int32_t a = 0; a < corners && !found; ++a)
        for (int32_t b = a + 1; b < corners && !found; ++b) {
          bool mid = true;
          for (int32_t d = 0; d < 3; ++d)
            mid = mid && std::fabs(0.5 * (t->node_coords[a][d] + t->node_coords[b][d]) -
                                   t->node_coords[k][d]) < 1e-12;
          if (!mid) continue;
          found = true;
          for (int32_t d = 0; d < 3; ++d)
            // The native text keeps 9 significant digits.
            if (std::fabs(0.5 * (coordinate(e->nodes[a], d) + coordinate(e->nodes[b], d)) -
                          coordinate(e->nodes[k], d)) > 1e-7)
              ++bad_mid;
        }
      if (!found) ++bad_mid;
    }
    for (int32_t f = 0; f < t->face_count; ++f) {
      std::array<const _NODE*, 4> key = {nullptr, nullptr, nullptr, nullptr};
      const int32_t n = t->face_types[f]->corner_count;
      for (int32_t k = 0; k < n; ++k) key[k] = e->nodes[t->face_nodes[f][k] - 1];
      for (int32_t a = 1; a < n; ++a)  // at most four corners
        for (int32_t b = a; b > 0 && key[b] < key[b - 1]; --b) std::swap(key[b], key[b - 1]);
      ++faces[key];
    }
    const double v = face_fan_volume(e);
    if (first_sign == 0.0) first_sign = v > 0 ? 1.0 : -1.0;
    if (!(v * first_sign > 0.0)) ++bad_sign;
    total += v;
  }
  EXPECT_EQ(bad_det, 0) << "Jacobians not positive";
  EXPECT_EQ(bad_mid, 0) << "mid-edge nodes off their edges";
  EXPECT_EQ(bad_sign, 0) << "elements of opposite orientation or no volume";
  EXPECT_NEAR(std::fabs(total), box.volume(), 1e-9 * box.volume());
  int32_t open_inner = 0, shared_more = 0;
  for (const auto& entry : faces) {
    if (entry.second > 2) ++shared_more;
    if (entry.second != 1) continue;
    bool on_box = false;
    for (int32_t d = 0; d < 3 && !on_box; ++d)
      for (double plane : {box.lo[d], box.hi[d]}) {
        bool all = true;
        for (const _NODE* node : entry.first)
          if (node != nullptr) all = all && std::fabs(coordinate(node, d) - plane) < 1e-9;
        on_box = on_box || all;
      }
    if (!on_box) ++open_inner;
  }
  EXPECT_EQ(open_inner, 0) << "interior faces without a matching neighbour (non-conforming)";
  EXPECT_EQ(shared_more, 0);
}
