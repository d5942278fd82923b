// The tree gauge of the second-order tetrahedral edge sets judged by what it
// must do: the curl-curl matrix assembled over the numbered unknowns has no
// zero mode with the gauge, and without it exactly one per gradient function
// of the set (the nodal functions that vanish on the outer boundary).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fem/element_types.h"
#include "fem/tree_gauge.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_chain_fixture.h"
#include "mesh/mesh_definition.h"
#include "potential/potentials_file.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"

namespace {

constexpr int NX = 3, NY = 2, NZ = 2;  // unit cubes of the box

int vertex_id(int i, int j, int k) { return (k * (NY + 1) + j) * (NX + 1) + i + 1; }

bool on_box_boundary(const MY_POINT& p) {
  return p.x == 0 || p.y == 0 || p.z == 0 || p.x == NX || p.y == NY || p.z == NZ;
}

// The box of 3 x 2 x 2 cubes, six 10-node tetrahedra each (one diagonal per
// cube, so the faces match), as a native geometry text.
std::string second_order_box() {
  std::map<int, MY_POINT> points;
  for (int k = 0; k <= NZ; ++k)
    for (int j = 0; j <= NY; ++j)
      for (int i = 0; i <= NX; ++i) points[vertex_id(i, j, k)] = {double(i), double(j), double(k)};
  std::map<std::pair<int, int>, int> mids;
  auto mid = [&](int a, int b) {
    const std::pair<int, int> key = {std::min(a, b), std::max(a, b)};
    auto it = mids.find(key);
    if (it != mids.end()) return it->second;
    const int id = 1000 + static_cast<int>(mids.size()) + 1;
    const MY_POINT& p = points[a];
    const MY_POINT& q = points[b];
    points[id] = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
    mids[key] = id;
    return id;
  };
  std::string elements;
  int number = 0;
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k < NZ; ++k)
    for (int j = 0; j < NY; ++j)
      for (int i = 0; i < NX; ++i)
        for (const auto& order : orders) {
          int c[3] = {i, j, k};
          int v[4];
          v[0] = vertex_id(c[0], c[1], c[2]);
          for (int s = 0; s < 3; ++s) {
            ++c[order[s]];
            v[s + 1] = vertex_id(c[0], c[1], c[2]);
          }
          // Positive volume: the order of the path decides the sign.
          const MY_POINT &p0 = points[v[0]], &p1 = points[v[1]], &p2 = points[v[2]],
                         &p3 = points[v[3]];
          const double a[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
          const double b[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
          const double d[3] = {p3.x - p0.x, p3.y - p0.y, p3.z - p0.z};
          const double det = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                             a[2] * (b[0] * d[1] - b[1] * d[0]);
          if (det < 0) std::swap(v[1], v[2]);
          // File order: v1 m12 v2 m23 v3 m13 m14 m42 m34 v4.
          const int ids[10] = {v[0],         mid(v[0], v[1]), v[1], mid(v[1], v[2]),
                               v[2],         mid(v[0], v[2]), mid(v[0], v[3]),
                               mid(v[3], v[1]), mid(v[2], v[3]), v[3]};
          elements += std::to_string(++number) + " 310 1";
          for (int id : ids) elements += " " + std::to_string(id);
          elements += "\n";
        }
  std::string text = "GRID\n";
  char line[128];
  for (const auto& [id, p] : points) {
    std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g\n", id, p.x, p.y, p.z);
    text += line;
  }
  return text + "-1\nCONC\n" + elements + "-1\n";
}

// Zero modes of a symmetric matrix: its order minus its rank by Gaussian
// elimination with full pivoting, relative to the largest entry.
int zero_modes(std::vector<double> a, int n) {
  double largest = 0;
  for (double v : a) largest = std::fmax(largest, std::fabs(v));
  int rank = 0;
  std::vector<int> rows(n), cols(n);
  for (int i = 0; i < n; ++i) rows[i] = cols[i] = i;
  for (int step = 0; step < n; ++step) {
    double best = 0;
    int br = -1, bc = -1;
    for (int r = step; r < n; ++r)
      for (int c = step; c < n; ++c)
        if (std::fabs(a[rows[r] * n + cols[c]]) > best) {
          best = std::fabs(a[rows[r] * n + cols[c]]);
          br = r;
          bc = c;
        }
    if (best <= 1e-9 * largest) break;
    std::swap(rows[step], rows[br]);
    std::swap(cols[step], cols[bc]);
    const double* pivot_row = &a[rows[step] * n];
    const double pivot = pivot_row[cols[step]];
    for (int r = step + 1; r < n; ++r) {
      double* row = &a[rows[r] * n];
      const double f = row[cols[step]] / pivot;
      if (f == 0) continue;
      for (int c = step; c < n; ++c) row[cols[c]] -= f * pivot_row[cols[c]];
    }
    ++rank;
  }
  return n - rank;
}

class TreeGaugeNullSpaceTest : public MeshChainTest {
 protected:
  void TearDown() override {
    free_unknown_list_pools();
    reset_unknown_counts();
    node_order = 1;
    edge_order = 1;
    edge_type = 0;
    eliminate_higher_order_edges = 0;
    biro_style = 0;
    potential_without_phi = 0;
    MeshChainTest::TearDown();
  }
  // Reads the box with the edge set of edge_type, numbers the unknowns with
  // the tree gauge (tree -1: none) and returns the zero modes of the
  // assembled curl-curl matrix; *gradients gets the nodal functions of the
  // set that vanish on the outer boundary.
  int curl_curl_zero_modes(int32_t set_edge_type, int32_t tree, int* gradients,
                           int32_t* unknowns) {
    free_v_element_types();
    set_v_element_types(2, 2, set_edge_type);
    node_order = 2;
    edge_order = 2;
    edge_type = set_edge_type;
    eliminate_higher_order_edges = 1;
    potential_without_phi = 1;
    analysis_type.analysis_static = 1;
    tree_gauge = tree;
    mesh_settings.far_boundary_condition = 0;
    read_text(second_order_box());
    define_mesh(meshed_models);
    load_mesh_view(meshed_models);
    const int32_t n = define_unknowns();
    *unknowns = n;
    const bool e18 = set_edge_type != 0;
    *gradients = 0;
    for (int32_t i = 0; i < no_nodes; ++i) {
      const bool vertex = nodes[i].number < 1000;
      if ((vertex || !e18) && !on_box_boundary(nodes[i].position)) ++*gradients;
    }
    std::vector<double> matrix(static_cast<size_t>(n) * n, 0.0);
    const double alpha = 0.5854101966249685, beta = 0.1381966011250105;
    const double points[4][3] = {
        {beta, beta, beta}, {alpha, beta, beta}, {beta, alpha, beta}, {beta, beta, alpha}};
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _V_ELEMENT& element = v_elements[e];
      const _V_ELEMENT_TYPE* type = element.type;
      const int m = type->edge_count;
      const MY_POINT& x0 = element.nodes[0]->position;
      double J[3][3];
      for (int c = 0; c < 3; ++c) {
        const MY_POINT& xc = element.nodes[c + 1]->position;
        J[0][c] = xc.x - x0.x;
        J[1][c] = xc.y - x0.y;
        J[2][c] = xc.z - x0.z;
      }
      const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                         J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                         J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
      double K[9];  // row k: the gradient of reference coordinate k
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
          K[3 * r + c] = (J[r1][c1] * J[r2][c2] - J[r1][c2] * J[r2][c1]) / det;
        }
      // Global unknowns of each local function, with the edge's orientation.
      std::vector<std::vector<std::pair<int32_t, double>>> terms(static_cast<size_t>(m));
      for (int k = 0; k < m; ++k) {
        const _EDGE* edge = element.edges[k];
        const double sign =
            edge->start == element.nodes[type->edge_nodes[k][0] - 1] ? 1.0 : -1.0;
        if (edge->unknowns == nullptr) continue;
        for (uint32_t l = 0; l < edge->unknowns->count; ++l) {
          const _UNKNOWN_LINK& link = edge->unknowns->links[l];
          if (link.code == A_EDGE) terms[k].push_back({link.unknown - 1, sign * link.coefficient});
        }
      }
      for (const auto& p : points) {
        MY_POINT C[54];
        type->edge_curls(p[0], p[1], p[2], K, C);
        const double w = std::fabs(det) / 24;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j) {
            const double v = w * (C[i].x * C[j].x + C[i].y * C[j].y + C[i].z * C[j].z);
            for (const auto& [ui, ci] : terms[i])
              for (const auto& [uj, cj] : terms[j]) matrix[static_cast<size_t>(ui) * n + uj] += ci * cj * v;
          }
      }
    }
    return zero_modes(matrix, n);
  }
};

// Second-order sets after the face elimination: 24 (half edges and face
// lines) with the gradients of all ten nodal functions, 18 (corner edges
// and face lines) with those of the four corners.
TEST_F(TreeGaugeNullSpaceTest, TreeRemovesExactlyTheGradients) {
  for (int32_t set : {0, 1}) {
    SCOPED_TRACE(set == 0 ? "TETRA_N10E24" : "TETRA_N10E18");
    int gradients = 0;
    int32_t without = 0, with = 0;
    EXPECT_EQ(curl_curl_zero_modes(set, -1, &gradients, &without), gradients);
    EXPECT_GT(gradients, 0);
    free_unknown_list_pools();
    free_meshed_models_if_any();
    reset_mesh_view();
    meshed_models = create_meshed_models();
    EXPECT_EQ(curl_curl_zero_modes(set, 0, &gradients, &with), 0);
    // The tree takes the gradients and nothing else: no genuine unknown lost.
    EXPECT_EQ(with, without - gradients);
    free_unknown_list_pools();
    free_meshed_models_if_any();
    reset_mesh_view();
    meshed_models = create_meshed_models();
  }
}

// The elimination of BIRO_STYLE leaves no gradient basis for a tree: the
// gauge is refused instead of fixing genuine unknowns.
TEST_F(TreeGaugeNullSpaceTest, NumberedEliminationRefusesTheTree) {
  biro_style = 1;
  int gradients = 0;
  int32_t unknowns = 0;
  std::string what = "no failure";
  try {
    curl_curl_zero_modes(0, 0, &gradients, &unknowns);
  } catch (const std::invalid_argument& e) {
    what = e.what();
  }
  EXPECT_EQ(what.rfind("TREE_GAUGE 0 cannot be used with BIRO_STYLE and the edge set TETRA_N10E24", 0),
            0u)
      << what;
}

}  // namespace
