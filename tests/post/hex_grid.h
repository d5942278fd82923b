// A grid of hexahedra whose edge unknowns are the line integrals of a given
// vector potential: fields with a known answer for the force and loss tests.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"

namespace hex_grid {

using VectorField = std::function<void(const MY_POINT&, double A[3])>;

// A grid of HEXA_N8E12 cells between the given planes; one A_EDGE unknown
// per edge, numbered in edge order.
struct HexGrid {
  // These vectors own the whole grid. Elements, edges and the mesh globals keep raw pointers into
  // them, so they must not be resized after build, and a copy of the struct would still point into
  // the original.
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_V_ELEMENT> elements;
  // Element e owns the eight slots from 8 * e here and the twelve from 12 * e in edge_refs.
  std::vector<_NODE*> node_refs;
  std::vector<_EDGE*> edge_refs;

  // Cells are made between neighbouring planes, so a single plane in a direction gives none. The
  // lists must not be empty, because the sizes are unsigned and one is subtracted from them.
  void build(const std::vector<double>& xs, const std::vector<double>& ys,
             const std::vector<double>& zs,
             const std::function<_MAT_PROPERTY*(const MY_POINT&)>& material) {
    // The element types must already be set up, since node_coords and edge_nodes are read through
    // this pointer.
    _V_ELEMENT_TYPE* type = v_element_types[HEXA_N8E12];
    const size_t px = xs.size(), py = ys.size(), pz = zs.size();
    // x runs fastest, then y, then z. With 3 x-planes and 2 y-planes, (1, 1, 0) gives (0 * 2 + 1)
    // * 3 + 1 = 4, which is node number 5.
    auto index = [&](size_t i, size_t j, size_t k) { return (k * py + j) * px + i; };
    nodes.assign(px * py * pz, _NODE{});
    for (size_t k = 0; k < pz; ++k)
      for (size_t j = 0; j < py; ++j)
        for (size_t i = 0; i < px; ++i) {
          _NODE& n = nodes[index(i, j, k)];
          n.number = static_cast<int32_t>(index(i, j, k) + 1);
          n.position = {xs[i], ys[j], zs[k]};
        }
    const size_t cells = (px - 1) * (py - 1) * (pz - 1);
    elements.assign(cells, _V_ELEMENT{});
    // Both tables get their full size before the loop, because elements store addresses into them.
    node_refs.assign(8 * cells, nullptr);
    edge_refs.assign(12 * cells, nullptr);
    // Maps the sorted pair of end nodes to a place in ends, so neighbouring cells find the same
    // edge instead of adding it again.
    std::map<std::pair<size_t, size_t>, size_t> edge_of;
    std::vector<std::pair<size_t, size_t>> ends;
    size_t e = 0;
    for (size_t k = 0; k + 1 < pz; ++k)
      for (size_t j = 0; j + 1 < py; ++j)
        for (size_t i = 0; i + 1 < px; ++i, ++e) {
          _V_ELEMENT& el = elements[e];
          el.number = static_cast<int32_t>(e + 1);
          el.type = type;
          el.nodes = &node_refs[8 * e];
          el.edges = &edge_refs[12 * e];
          size_t local[8];
          for (int32_t l = 0; l < 8; ++l) {
            const double* r = type->node_coords[l];
            // The sign of each reference coordinate picks the lower or upper plane of the cell:
            // (1, -1, 1) becomes (i + 1, j, k + 1).
            local[l] = index(i + (r[0] > 0), j + (r[1] > 0), k + (r[2] > 0));
            el.nodes[l] = &nodes[local[l]];
          }
          // The mean of the eight corners is the cell centre. The material is asked for there
          // once, so one cell never mixes two materials.
          MY_POINT c{0, 0, 0};
          for (int32_t l = 0; l < 8; ++l) {
            c.x += el.nodes[l]->position.x / 8;
            c.y += el.nodes[l]->position.y / 8;
            c.z += el.nodes[l]->position.z / 8;
          }
          el.material.property = material(c);
          for (int32_t l = 0; l < 12; ++l) {
            // edge_nodes counts from 1, local from 0.
            const size_t a = local[type->edge_nodes[l][0] - 1],
                         b = local[type->edge_nodes[l][1] - 1];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto found = edge_of.find(key);
            if (found == edge_of.end()) {
              found = edge_of.emplace(key, ends.size()).first;
              ends.push_back(key);
            }
            // The number of edges is known only after the last cell, so the slot holds the edge's
            // index for now. It is not a valid pointer until the loop over edge_refs below
            // replaces it by an address.
            edge_refs[12 * e + l] = reinterpret_cast<_EDGE*>(found->second);
            // Edges are stored from the lower to the higher node index. The bit is 1 when the
            // element's own edge runs the same way.
            bit_set(el.edge_directions, l, a < b ? 1 : 0);
          }
        }
    edges.assign(ends.size(), _EDGE{});
    for (size_t k = 0; k < ends.size(); ++k) {
      edges[k].number = static_cast<int32_t>(k + 1);
      edges[k].start = &nodes[ends[k].first];
      edges[k].end = &nodes[ends[k].second];
      edges[k].unknowns = new_unknown_list(1);
      // Edge k carries unknown k + 1 with factor 1, so entry k of line_integrals is directly the
      // value of that unknown.
      edges[k].unknowns->links[0] = {1.0, static_cast<int32_t>(k + 1), A_EDGE};
    }
    for (_EDGE*& ref : edge_refs) ref = &edges[reinterpret_cast<size_t>(ref)];
    ::nodes = nodes.data();
    no_nodes = static_cast<int32_t>(nodes.size());
    ::edges = edges.data();
    no_edges = static_cast<int32_t>(edges.size());
    v_elements = elements.data();
    no_v_elements = static_cast<int32_t>(elements.size());
  }

  // Line integrals of A along the edges (5-point Gauss: exact for the
  // piecewise quadratic potentials used here).
  std::vector<double> line_integrals(const VectorField& A) const {
    static const double s[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                0.4786286704993665, 0.2369268850561891};
    std::vector<double> out(edges.size(), 0.0);
    for (size_t k = 0; k < edges.size(); ++k) {
      const MY_POINT p = edges[k].start->position, q = edges[k].end->position;
      const double d[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
      for (int g = 0; g < 5; ++g) {
        // Moves the Gauss point from [-1, 1] to [0, 1] along the edge; the factor 0.5 in the sum
        // belongs to the same change of interval.
        const double t = 0.5 * (1 + s[g]);
        double a[3];
        A({p.x + t * d[0], p.y + t * d[1], p.z + t * d[2]}, a);
        out[k] += 0.5 * w[g] * (a[0] * d[0] + a[1] * d[1] + a[2] * d[2]);
      }
    }
    return out;
  }
};

inline VectorField uniform(const double B[3]) {
  // The parameter is only a pointer, so the values are copied for the returned function to keep.
  const double b[3] = {B[0], B[1], B[2]};
  return [b](const MY_POINT& r, double A[3]) {
    // A is half the cross product of B and r, whose curl is the constant B.
    A[0] = 0.5 * (b[1] * r.z - b[2] * r.y);
    A[1] = 0.5 * (b[2] * r.x - b[0] * r.z);
    A[2] = 0.5 * (b[0] * r.y - b[1] * r.x);
  };
}

inline std::vector<double> planes(double from, double to, int32_t cells) {
  std::vector<double> p;
  // Both ends are included, giving cells + 1 planes: planes(0, 1, 4) is 0, 0.25, 0.5, 0.75, 1. The
  // division needs cells to be at least 1.
  for (int32_t i = 0; i <= cells; ++i) p.push_back(from + (to - from) * i / cells);
  return p;
}

}  // namespace hex_grid
