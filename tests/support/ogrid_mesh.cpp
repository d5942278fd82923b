// Quarter-cylinder O-grid meshes of hexahedra written in the native format.
#include "support/ogrid_mesh.h"

#include <cmath>
#include <sstream>

namespace {

// Writes hexahedral meshes of a quarter cylinder, and of one with a straight part added, as
// native-format text, and lists node loops through them. Nodes are numbered layer by layer, the
// core square first and then the rings outward. ogrid_core_node and ogrid_ring_node give the
// numbers and node_point turns them back into coordinates, so the three must change together. Ring
// 0 is the core's edge and owns no nodes. stadium_mesh_text parses the text of ogrid_mesh_text,
// shifts its nodes and renumbers its elements, so it depends on that layout.
struct XY {
  double x, y;
};

// Point t of the core's edge, from (core, 0) up to the corner and on to
// (0, core).
XY core_edge_point(const OGRID& g, int32_t t) {
  const int32_t n = g.core_cells;
  const double c = g.core;
  // With n = 2 and c = 1, t = 1, 2, 3 give (1, 0.5), (1, 1), (0.5, 1).
  return t <= n ? XY{c, c * t / n} : XY{c * (2 * n - t) / n, c};
}

// Node (q, t): the core's edge at q = 0, blended linearly to the first
// circle, then on the circles; equal angles along every ring.
XY ring_point(const OGRID& g, int32_t q, int32_t t) {
  // t runs from 0 to 2 core_cells, so theta covers 0 to 90 degrees and t = core_cells, the core's
  // corner, lies at 45.
  const double theta = 0.25 * M_PI * t / g.core_cells;
  if (q >= g.blend_cells) {
    const double r = g.radii[static_cast<size_t>(q - g.blend_cells)];
    return {r * std::cos(theta), r * std::sin(theta)};
  }
  const XY edge = core_edge_point(g, t);
  const double s = static_cast<double>(q) / g.blend_cells, r = g.radii[0];
  return {edge.x + s * (r * std::cos(theta) - edge.x), edge.y + s * (r * std::sin(theta) - edge.y)};
}

int32_t nodes_per_layer(const OGRID& g) {
  const int32_t n = g.core_cells;
  // One ring fewer than the count, as ring 0 is part of the core: core_cells = 2, blend_cells = 1
  // and two radii give 9 + 2 * 5 = 19.
  return (n + 1) * (n + 1) + (ogrid_ring_count(g) - 1) * (2 * n + 1);
}

XY node_point(const OGRID& g, int32_t id) {
  const int32_t n = g.core_cells;
  const int32_t local = (id - 1) % nodes_per_layer(g);
  if (local < (n + 1) * (n + 1)) {
    const double h = g.core / n;
    return {h * (local % (n + 1)), h * (local / (n + 1))};
  }
  const int32_t ring = local - (n + 1) * (n + 1);
  // Stored rings start at 1: with 19 nodes per layer and n = 2, id 15 has local 14 and ring 5,
  // hence q = 2, t = 0.
  return ring_point(g, 1 + ring / (2 * n + 1), ring % (2 * n + 1));
}

}  // namespace

int32_t ogrid_ring_count(const OGRID& g) {
  return g.blend_cells + static_cast<int32_t>(g.radii.size());
}

int32_t ogrid_core_node(const OGRID& g, int32_t i, int32_t j, int32_t k) {
  return k * nodes_per_layer(g) + j * (g.core_cells + 1) + i + 1;
}

int32_t ogrid_ring_node(const OGRID& g, int32_t q, int32_t t, int32_t k) {
  const int32_t n = g.core_cells;
  // Ring 0 climbs the side x = core to the corner, then runs back along y = core; with n = 2, t =
  // 3 is core node (1, 2).
  if (q == 0) return t <= n ? ogrid_core_node(g, n, t, k) : ogrid_core_node(g, 2 * n - t, n, k);
  return k * nodes_per_layer(g) + (n + 1) * (n + 1) + (q - 1) * (2 * n + 1) + t + 1;
}

std::string ogrid_mesh_text(const OGRID& g, const std::vector<OGRID_FACES>& faces) {
  const int32_t n = g.core_cells, rings = ogrid_ring_count(g), arc = 2 * n;
  const int32_t layers = static_cast<int32_t>(g.heights.size());
  std::ostringstream out;
  // 17 digits bring each double back unchanged when stadium_mesh_text parses this text.
  out.precision(17);
  out << "GRID\n";
  const int32_t per_layer = nodes_per_layer(g);
  for (int32_t id = 1; id <= per_layer * layers; ++id) {
    const XY p = node_point(g, id);
    const int32_t k = (id - 1) / per_layer;
    out << id << " " << p.x << " " << p.y << " " << g.heights[static_cast<size_t>(k)] << "\n";
  }
  out << "-1\nCONC\n";
  // A cell's material is taken at the radius of its corners' mean.
  auto centre = [&](const int32_t* corner) {
    double x = 0.0, y = 0.0;
    for (int32_t c = 0; c < 4; ++c) {
      const XY p = node_point(g, corner[c]);
      x += 0.25 * p.x;
      y += 0.25 * p.y;
    }
    return std::hypot(x, y);
  };
  auto mid = [&](int32_t k) {
    return 0.5 * (g.heights[static_cast<size_t>(k)] + g.heights[static_cast<size_t>(k + 1)]);
  };
  auto ring_corners = [&](int32_t q, int32_t t, int32_t k, int32_t* c) {
    c[0] = ogrid_ring_node(g, q, t, k);
    c[1] = ogrid_ring_node(g, q + 1, t, k);
    c[2] = ogrid_ring_node(g, q + 1, t + 1, k);
    c[3] = ogrid_ring_node(g, q, t + 1, k);
  };
  // Material of ring cell (q, t) of layer k; 0 outside the mesh.
  auto ring_material = [&](int32_t q, int32_t t, int32_t k) {
    // Callers pass q - 1, q + 1, k - 1 and k + 1 unchecked; the 0 differs from a non-zero
    // material, so faces also appear on the mesh's boundary.
    if (q < 0 || q >= rings - 1 || k < 0 || k >= layers - 1) return 0;
    int32_t c[4];
    ring_corners(q, t, k, c);
    return g.material(centre(c), mid(k));
  };
  int32_t e = 0;
  for (int32_t k = 0; k + 1 < layers; ++k) {
    int32_t c[4];
    // Reads the bottom corners the caller has just left in c; the top four are the same nodes one
    // layer up, per_layer higher.
    auto put = [&]() {
      out << ++e << " 308 " << g.material(centre(c), mid(k));
      for (int32_t layer = 0; layer < 2; ++layer)
        for (int32_t m = 0; m < 4; ++m) out << " " << c[m] + layer * per_layer;
      out << "\n";
    };
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        c[0] = ogrid_core_node(g, i, j, k);
        c[1] = ogrid_core_node(g, i + 1, j, k);
        c[2] = ogrid_core_node(g, i + 1, j + 1, k);
        c[3] = ogrid_core_node(g, i, j + 1, k);
        put();
      }
    for (int32_t q = 0; q + 1 < rings; ++q)
      for (int32_t t = 0; t < arc; ++t) {
        ring_corners(q, t, k, c);
        put();
      }
  }
  auto face = [&](int32_t id, int32_t a, int32_t b, int32_t c, int32_t d) {
    out << ++e << " 204 " << id << " " << a << " " << b << " " << c << " " << d << "\n";
  };
  for (const OGRID_FACES& f : faces)
    for (int32_t k = 0; k + 1 < layers; ++k)
      for (int32_t q = 0; q + 1 < rings; ++q)
        for (int32_t t = 0; t < arc; ++t) {
          if (ring_material(q, t, k) != f.material) continue;
          auto node = [&](int32_t dq, int32_t dt, int32_t dk) {
            return ogrid_ring_node(g, q + dq, t + dt, k + dk);
          };
          // The node orders turn each normal into the cell: on the bottom face A to B runs outward
          // and A to C adds rising t, so the normal points up.
          if (f.inner != 0 && ring_material(q - 1, t, k) != f.material)
            face(f.inner, node(0, 0, 0), node(0, 1, 0), node(0, 1, 1), node(0, 0, 1));
          if (f.outer != 0 && ring_material(q + 1, t, k) != f.material)
            face(f.outer, node(1, 0, 0), node(1, 0, 1), node(1, 1, 1), node(1, 1, 0));
          if (f.bottom != 0 && ring_material(q, t, k - 1) != f.material)
            face(f.bottom, node(0, 0, 0), node(1, 0, 0), node(1, 1, 0), node(0, 1, 0));
          if (f.top != 0 && ring_material(q, t, k + 1) != f.material)
            face(f.top, node(0, 0, 1), node(0, 1, 1), node(1, 1, 1), node(1, 0, 1));
        }
  out << "-1\n";
  return out.str();
}

// Each side stops one node short, because the next side starts with that corner; the first node is
// repeated at the end to close the loop.
std::string ogrid_core_loop(const OGRID& g, int32_t k) {
  const int32_t n = g.core_cells;
  std::ostringstream out;
  out << "[";
  for (int32_t i = 0; i < n; ++i) out << ogrid_core_node(g, i, 0, k) << ", ";
  for (int32_t j = 0; j < n; ++j) out << ogrid_core_node(g, n, j, k) << ", ";
  for (int32_t i = n; i > 0; --i) out << ogrid_core_node(g, i, n, k) << ", ";
  for (int32_t j = n; j > 0; --j) out << ogrid_core_node(g, 0, j, k) << ", ";
  out << ogrid_core_node(g, 0, 0, k) << "]";
  return out.str();
}

// Runs out along y = 0 to ring q, around it and back down x = 0. The outward r loop starts with
// core node (n, 0) as r = 0, and the inward one stops at r = 1 because the j loop starts with (0,
// n), so only the closing node is repeated. q = 0 gives the core loop.
std::string ogrid_ring_loop(const OGRID& g, int32_t q, int32_t k) {
  const int32_t n = g.core_cells;
  std::ostringstream out;
  out << "[";
  for (int32_t i = 0; i < n; ++i) out << ogrid_core_node(g, i, 0, k) << ", ";
  for (int32_t r = 0; r < q; ++r) out << ogrid_ring_node(g, r, 0, k) << ", ";
  for (int32_t t = 0; t < 2 * n; ++t) out << ogrid_ring_node(g, q, t, k) << ", ";
  for (int32_t r = q; r > 0; --r) out << ogrid_ring_node(g, r, 2 * n, k) << ", ";
  for (int32_t j = n; j > 0; --j) out << ogrid_core_node(g, 0, j, k) << ", ";
  out << ogrid_core_node(g, 0, 0, k) << "]";
  return out.str();
}

std::vector<double> subdivided(const std::vector<double>& breaks, int32_t parts) {
  std::vector<double> points;
  // Each interval gives its start and inner points but not its end: breaks {0, 1, 3} with 2 parts
  // give 0, 0.5, 1, 2, 3.
  for (size_t b = 0; b + 1 < breaks.size(); ++b)
    for (int32_t p = 0; p < parts; ++p)
      points.push_back(breaks[b] + (breaks[b + 1] - breaks[b]) * p / parts);
  if (!breaks.empty()) points.push_back(breaks.back());
  return points;
}

namespace {

// Nodes of the plane x = 0 in one layer, by rising y: the core's side
// (0, j), then the rings' ends (q, 2 core_cells).
int32_t plane_nodes(const OGRID& g) {
  return g.core_cells + ogrid_ring_count(g);
}

int32_t plane_node(const OGRID& g, int32_t u, int32_t k) {
  const int32_t n = g.core_cells;
  return u <= n ? ogrid_core_node(g, 0, u, k) : ogrid_ring_node(g, u - n, 2 * n, k);
}

// Node of the straight part at station s (x = half_length s / straight_cells)
// over plane node u of layer k; the last station is the O-grid's own node.
int32_t straight_node(const STADIUM& st, int32_t s, int32_t u, int32_t k) {
  const OGRID& g = st.grid;
  if (s == st.straight_cells) return plane_node(g, u, k);
  // The straight part's own nodes follow the whole O-grid's, s running fastest, then u, then k:
  // with base 38, 5 plane nodes and 3 straight cells, s = 1, u = 2, k = 1 is 38 + 7 * 3 + 2 = 61.
  const int32_t base = nodes_per_layer(g) * static_cast<int32_t>(g.heights.size());
  return base + (k * plane_nodes(g) + u) * st.straight_cells + s + 1;
}

}  // namespace

// Copies the O-grid's nodes moved by half_length in x, then fills the gap from x = 0 to the moved
// plane with the straight part. Elements come as O-grid hexahedra, straight hexahedra, then faces,
// numbered in one run.
std::string stadium_mesh_text(const STADIUM& st, const std::vector<OGRID_FACES>& faces) {
  const OGRID& g = st.grid;
  const int32_t layers = static_cast<int32_t>(g.heights.size()), U = plane_nodes(g), S = st.straight_cells;
  // The O-grid's lines by kind, to be put back shifted and renumbered.
  std::vector<std::string> hexes, quads;
  std::ostringstream out;
  out.precision(17);
  {
    std::istringstream in(ogrid_mesh_text(g, faces));
    std::string line;
    bool nodes = false, elements = false;
    while (std::getline(in, line)) {
      // The marker lines are tested first, since the nodes and elements flags would otherwise take
      // them for data.
      if (line == "GRID") {
        nodes = true;
        out << line << "\n";
      } else if (line == "CONC") {
        elements = true;
      } else if (line == "-1") {
        nodes = false;
      } else if (nodes) {
        std::istringstream cells(line);
        int32_t id = 0;
        double x = 0, y = 0, z = 0;
        cells >> id >> x >> y >> z;
        out << id << " " << x + st.half_length << " " << y << " " << z << "\n";
      } else if (elements) {
        // Drop the element number; it is given again below.
        const std::string rest = line.substr(line.find(' ') + 1);
        (rest.compare(0, 4, "308 ") == 0 ? hexes : quads).push_back(rest);
      }
    }
  }
  auto y_of = [&](int32_t u) {
    const XY p = node_point(g, plane_node(g, u, 0));
    return p.y;
  };
  // s stops before S because the nodes at s = S are the O-grid's own and already written; this
  // loop order also yields ids rising by one.
  for (int32_t k = 0; k < layers; ++k)
    for (int32_t u = 0; u < U; ++u)
      for (int32_t s = 0; s < S; ++s)
        out << straight_node(st, s, u, k) << " " << st.half_length * s / S << " " << y_of(u) << " "
            << g.heights[static_cast<size_t>(k)] << "\n";
  out << "-1\nCONC\n";
  auto cell_material = [&](int32_t u, int32_t k) {
    if (u < 0 || u >= U - 1 || k < 0 || k >= layers - 1) return 0;
    // y stands in for the radius, as it does on the plane x = 0, so the straight cells carry on
    // the O-grid's material bands.
    return g.material(0.5 * (y_of(u) + y_of(u + 1)),
                      0.5 * (g.heights[static_cast<size_t>(k)] + g.heights[static_cast<size_t>(k + 1)]));
  };
  auto node = [&](int32_t s, int32_t u, int32_t k) { return straight_node(st, s, u, k); };
  int32_t e = 0;
  for (const std::string& h : hexes) out << ++e << " " << h << "\n";
  for (int32_t k = 0; k + 1 < layers; ++k)
    for (int32_t u = 0; u + 1 < U; ++u)
      for (int32_t s = 0; s < S; ++s) {
        out << ++e << " 308 " << cell_material(u, k);
        // At s = S - 1 the nodes of s + 1 are O-grid nodes, which joins the two parts without
        // duplicates.
        for (int32_t dk = 0; dk < 2; ++dk)
          out << " " << node(s, u, k + dk) << " " << node(s + 1, u, k + dk) << " " << node(s + 1, u + 1, k + dk)
              << " " << node(s, u + 1, k + dk);
        out << "\n";
      }
  for (const std::string& q : quads) out << ++e << " " << q << "\n";
  auto face = [&](int32_t id, int32_t a, int32_t b, int32_t c, int32_t d) {
    out << ++e << " 204 " << id << " " << a << " " << b << " " << c << " " << d << "\n";
  };
  // Each face's nodes run so that (B - A) x (C - A) points into the material.
  for (const OGRID_FACES& f : faces)
    for (int32_t k = 0; k + 1 < layers; ++k)
      for (int32_t u = 0; u + 1 < U; ++u)
        for (int32_t s = 0; s < S; ++s) {
          if (cell_material(u, k) != f.material) continue;
          if (f.inner != 0 && cell_material(u - 1, k) != f.material)
            face(f.inner, node(s, u, k), node(s, u, k + 1), node(s + 1, u, k + 1), node(s + 1, u, k));
          if (f.outer != 0 && cell_material(u + 1, k) != f.material)
            face(f.outer, node(s, u + 1, k), node(s + 1, u + 1, k), node(s + 1, u + 1, k + 1),
                 node(s, u + 1, k + 1));
          if (f.bottom != 0 && cell_material(u, k - 1) != f.material)
            face(f.bottom, node(s, u, k), node(s + 1, u, k), node(s + 1, u + 1, k), node(s, u + 1, k));
          if (f.top != 0 && cell_material(u, k + 1) != f.material)
            face(f.top, node(s, u, k + 1), node(s, u + 1, k + 1), node(s + 1, u + 1, k + 1),
                 node(s + 1, u, k + 1));
        }
  out << "-1\n";
  return out.str();
}

// Circles the core and its straight part from x = 0, y = 0. Nodes where the two meet are listed
// once: the first s loop leaves core node (0, 0) to the i loop, and the falling i loop leaves (0,
// n) to the second s loop, which starts at S.
std::string stadium_core_loop(const STADIUM& st, int32_t k) {
  const OGRID& g = st.grid;
  const int32_t n = g.core_cells, S = st.straight_cells;
  std::ostringstream out;
  out << "[";
  for (int32_t s = 0; s < S; ++s) out << straight_node(st, s, 0, k) << ", ";
  for (int32_t i = 0; i < n; ++i) out << ogrid_core_node(g, i, 0, k) << ", ";
  for (int32_t j = 0; j < n; ++j) out << ogrid_core_node(g, n, j, k) << ", ";
  for (int32_t i = n; i > 0; --i) out << ogrid_core_node(g, i, n, k) << ", ";
  for (int32_t s = S; s >= 0; --s) out << straight_node(st, s, n, k) << ", ";
  for (int32_t u = n - 1; u > 0; --u) out << straight_node(st, 0, u, k) << ", ";
  out << straight_node(st, 0, 0, k) << "]";
  return out.str();
}
