// Type registration, look-ups and the consistency of the reference tables.
#include "fem/element_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "element_fixture.h"
#include "fem/element_faces.h"
#include "fem/point_tables.h"
#include "fem/reference_tables.h"

namespace {

using ElementTypes = ElementLibraryTest;

// Tests the registry of element types and the reference tables attached to each type. Registration
// fills arrays in which a type's position equals its index, and look-ups by index, code or Femap
// number return a pointer into them or null. Types refer to one another, to their faces and to the
// slots of the active Gauss rules, so the tests also free and register them again and swap rules
// underneath them. The tables mix one-based node numbers with signed edge numbers, and geometry is
// used to prove that they agree with each other.
TEST_F(ElementTypes, RegistrationAndLookUps) {
  ASSERT_EQ(v_element_type_count, 14);
  ASSERT_EQ(s_element_type_count, 8);
  for (int i = 0; i < 14; i++) EXPECT_EQ(v_element_types[i]->index, i);
  for (int i = 0; i < 8; i++) EXPECT_EQ(s_element_types[i]->index, i);
  EXPECT_EQ(find_volume_type(14), nullptr);
  EXPECT_EQ(find_surface_type(8), nullptr);
  struct Case {
    int key, expected;  // expected -1: null
  };
  // Several types can share a node count, and the code then selects the one with first-order
  // edges: 320 gives HEXA_N20E12, not HEXA_N20E36, and 310 gives TETRA_N10E6. The last entry is an
  // unknown key that must return null.
  const Case by_code[] = {{306, PRISM_N6E9},  {313, PYRAMID_N13E8}, {315, PRISM_N15E9},
                          {320, HEXA_N20E12}, {310, TETRA_N10E6},   {308, HEXA_N8E12},
                          {300, -1}};
  for (const Case& c : by_code) {
    const _V_ELEMENT_TYPE* t = find_volume_type_by_code(c.key);
    EXPECT_EQ(t ? t->index : -1, c.expected) << c.key;
  }
  const Case by_femap[] = {{7, PRISM_N6E9},   {11, PRISM_N15E9},   {12, HEXA_N20E12},
                           {10, TETRA_N10E6}, {19, PYRAMID_N13E8}, {14, PYRAMID_N5E8},
                           {99, -1}};
  for (const Case& c : by_femap) {
    const _V_ELEMENT_TYPE* t = find_volume_type_by_femap(c.key);
    EXPECT_EQ(t ? t->index : -1, c.expected) << c.key;
  }
  // The type keeps the address of a rule slot, not a rule. Dereferenced, it must equal the rule
  // now active in that slot; the line below compares the slot address itself.
  EXPECT_EQ(*v_element_types[PYRAMID_N5E8]->gauss_rule, active_gauss_rules[GAUSS_SLOT_PYRAMID]);
  EXPECT_EQ(s_element_types[TRIANGLE_N6E6]->gauss_rule, triangle_rule_slot());
}

// The orders passed at registration decide which second-order types are chosen. Edge order 2 moves
// the tetrahedron, quadrilateral and triangle to their larger edge sets, and the edge type then
// affects only the tetrahedron, switching it from 24 to 18 edges. The hexahedron has 12 edges only
// for node order 2 with edge order 1.
TEST_F(ElementTypes, QuadraticTypesFollowNodeAndEdgeOrder) {
  struct Case {
    int node_order, edge_order, edge_type;
    int hexa, tetra, quad, triangle;
  };
  const Case cases[] = {{1, 1, 0, HEXA_N20E36, TETRA_N10E6, QUAD_N8E4, TRIANGLE_N6E3},
                        {2, 1, 0, HEXA_N20E12, TETRA_N10E6, QUAD_N8E4, TRIANGLE_N6E3},
                        {2, 2, 0, HEXA_N20E36, TETRA_N10E24, QUAD_N8E10, TRIANGLE_N6E9},
                        {2, 2, 1, HEXA_N20E36, TETRA_N10E18, QUAD_N8E10, TRIANGLE_N6E9}};
  for (const Case& c : cases) {
    // The fixture has already registered types once, so each case clears them before registering
    // with its own orders. The types of the last case are freed by the fixture.
    free_v_element_types();
    set_v_element_types(c.node_order, c.edge_order, c.edge_type);
    EXPECT_EQ(quadratic_types.volume[QUADRATIC_HEXAHEDRON]->index, c.hexa);
    EXPECT_EQ(quadratic_types.volume[QUADRATIC_TETRAHEDRON]->index, c.tetra);
    EXPECT_EQ(quadratic_types.surface[0]->index, c.quad);
    EXPECT_EQ(quadratic_types.surface[1]->index, c.triangle);
  }
}

// Shows that neither counts nor types carry over. Counting starts from zero on each call, and a
// second registration rebuilds the links between types.
TEST_F(ElementTypes, CountingAndASecondJobStartClean) {
  std::vector<_V_ELEMENT> elements(3);
  elements[0].type = elements[1].type = v_element_types[TETRA_N4E6];
  elements[2].type = v_element_types[HEXA_N8E12];
  count_volume_types(3, elements.data());
  EXPECT_EQ(v_element_types[TETRA_N4E6]->element_count, 2);
  EXPECT_EQ(v_element_types[HEXA_N8E12]->element_count, 1);
  // With no elements the earlier count of 2 must fall to 0, which shows that the counters are
  // reset and not added to.
  count_volume_types(0, elements.data());
  EXPECT_EQ(v_element_types[TETRA_N4E6]->element_count, 0);

  free_v_element_types();
  EXPECT_EQ(v_element_type_count, 0);
  EXPECT_EQ(find_volume_type(0), nullptr);
  set_v_element_types(1, 1, 0);
  EXPECT_EQ(v_element_type_count, 14);
  // Following a link from the prism to its face type confirms that the cross references were set
  // up again, not only the arrays.
  EXPECT_EQ(v_element_types[PRISM_N6E9]->face_types[0]->index, TRIANGLE_N3E3);
}

// Reference geometry of a type's node j.
std::vector<double> node_of(const _V_ELEMENT_TYPE* t, int j) {
  return {t->node_coords[j - 1][0], t->node_coords[j - 1][1], t->node_coords[j - 1][2]};
}

// Node numbers are one-based, so seen has an unused entry 0. The range is tested before the number
// serves as an index. A missing node fails in either mode, while a repeated one fails only when
// repeats are not allowed: {1, 2, 2} over 2 nodes passes with allow_repeats and fails without it.
bool is_permutation_of_nodes(const int32_t* order, int count, int nodes, bool allow_repeats) {
  std::vector<int> seen(nodes + 1, 0);
  for (int i = 0; i < count; i++) {
    if (order[i] < 1 || order[i] > nodes) return false;
    seen[order[i]]++;
  }
  for (int j = 1; j <= nodes; j++)
    if (seen[j] == 0 || (!allow_repeats && seen[j] > 1)) return false;
  return true;
}

// Walks through every volume type and compares its tables with its node coordinates, then does the
// same for the rotations of the surface types. An edit to a single entry of a table should break
// at least one relation here.
TEST_F(ElementTypes, ReferenceTablesAreConsistent) {
  for (int i = 0; i < v_element_type_count; i++) {
    const _V_ELEMENT_TYPE* t = v_element_types[i];
    const bool wedge = i == PYRAMID_N5E8_WEDGE || i == PYRAMID_N13E8_WEDGE;
    // Lower bound for the filled Femap slots. Taking the node count as well keeps the repeated
    // apex of wedge-stored pyramids from raising it, and 20 caps the 27-node hexahedron.
    const int written = std::min(t->file_node_count, std::min(t->node_count, 20));
    // Node orders list every node (wedge-stored pyramids repeat the apex;
    // the 27-node hexahedron shares the 20-node orders).
    if (t->node_count <= 20) {
      EXPECT_TRUE(
          is_permutation_of_nodes(t->native_node_order, t->file_node_count, t->node_count, wedge))
          << t->name;
      EXPECT_TRUE(
          is_permutation_of_nodes(t->nastran_node_order, t->file_node_count, t->node_count, wedge))
          << t->name;
      EXPECT_TRUE(
          is_permutation_of_nodes(t->mirror_node_order, t->file_node_count, t->node_count, wedge))
          << t->name;
    }
    int femap_nodes = 0;
    // An entry of 0 means an empty slot, so only the others count as nodes.
    for (int s = 0; s < FEMAP_NODE_SLOTS; s++) femap_nodes += t->femap_node_order[s] != 0;
    EXPECT_GE(femap_nodes, written) << t->name;
    // Mid-edge nodes of first-order types sit at the midpoints of their edges.
    if (t->mid_edge_nodes) {
      // The table holds node numbers of the second-order partner, so the midpoint must be looked
      // up in q, while the edge's end nodes come from t.
      const _V_ELEMENT_TYPE* q = t->quadratic_type;
      for (int e = 0; e < t->edge_count; e++) {
        const auto p = node_of(t, t->edge_nodes[e][0]), r = node_of(t, t->edge_nodes[e][1]);
        const auto m = node_of(q, t->mid_edge_nodes[e]);
        for (int s = 0; s < 3; s++)
          EXPECT_DOUBLE_EQ(m[s], (p[s] + r[s]) / 2) << t->name << " edge " << e + 1;
      }
    }
    // Mid nodes of every edge set lie between their end nodes; the element
    // centre lies inside each face's inward half-space.
    for (int k = 0; k < t->face_count; k++) {
      const _S_ELEMENT_TYPE* f = t->face_types[k];
      for (int variant = 0; variant < 2; variant++) {
        const int16_t* nodes = variant ? t->face_nodes_reversed[k] : t->face_nodes[k];
        const int16_t* edges = variant ? t->face_edges_reversed[k] : t->face_edges[k];
        // c1 and c2 are the two corners next to c0 in the cycle. The last corner is node 3 of a
        // triangle and node 4 of a quadrilateral, so the cross product below gives the normal that
        // belongs to the direction of the cycle.
        const auto c0 = node_of(t, nodes[0]), c1 = node_of(t, nodes[1]),
                   c2 = node_of(t, nodes[f->corner_count - 1]);
        const double u[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
        const double v[3] = {c2[0] - c0[0], c2[1] - c0[1], c2[2] - c0[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        const double inward = n[0] * (t->center[0] - c0[0]) + n[1] * (t->center[1] - c0[1]) +
                              n[2] * (t->center[2] - c0[2]);
        // The plain cycle has its normal pointing towards the element's centre and the reversed
        // cycle has it pointing outwards. Strict inequality also excludes a degenerate face, whose
        // normal would be zero.
        EXPECT_GT(variant ? -inward : inward, 0.0) << t->name << " face " << k + 1;
        // Face edge i joins the face's nodes of its surface edge, in the
        // direction given by the sign.
        for (int e = 0; e < f->edge_count; e++) {
          // Edge entries are signed and one-based: -5 means element edge 5, at index 4, run
          // against its own direction. Zero could carry no sign, which is why the numbers start at
          // 1.
          const int entry = edges[e], element_edge = std::abs(entry) - 1;
          int a = nodes[f->edge_nodes[e][0] - 1], b = nodes[f->edge_nodes[e][1] - 1];
          // For a negative entry the face runs through the edge backwards, so its ends are
          // exchanged before they are compared with the element's start and end nodes.
          if (entry < 0) std::swap(a, b);
          EXPECT_EQ(t->edge_nodes[element_edge][0], a)
              << t->name << " face " << k + 1 << " edge " << e + 1;
          EXPECT_EQ(t->edge_nodes[element_edge][1], b)
              << t->name << " face " << k + 1 << " edge " << e + 1;
        }
        // The face map sends face node j to element node face_nodes_reversed[j].
        if (variant == 1) {
          for (int j = 0; j < f->node_count; j++) {
            double out[3];
            t->face_to_local(k, f->node_coords[j][0], f->node_coords[j][1], out);
            const auto x = node_of(t, nodes[j]);
            for (int s = 0; s < 3; s++)
              EXPECT_NEAR(out[s], x[s], 1e-15) << t->name << " face " << k + 1;
          }
        }
      }
    }
  }
  // Surface rotations: each edge row is the permutation its node row induces.
  for (int i = 0; i < s_element_type_count; i++) {
    const _S_ELEMENT_TYPE* f = s_element_types[i];
    for (int r = 0; r < f->corner_count; r++) {
      // Each rotation occupies one row of node_count entries, so row r starts at r * node_count;
      // the edge rows are laid out in the same way with edge_count.
      const int32_t* nodes = f->rotation_node_orders + r * f->node_count;
      const int32_t* edges = f->rotation_edge_orders + r * f->edge_count;
      EXPECT_TRUE(is_permutation_of_nodes(nodes, f->node_count, f->node_count, false)) << f->name;
      for (int e = 0; e < f->edge_count; e++) {
        const int a = nodes[f->edge_nodes[e][0] - 1], b = nodes[f->edge_nodes[e][1] - 1];
        const int32_t* image = f->edge_nodes[edges[e] - 1];
        // The ends are compared in either order, because a rotation can carry an edge onto one
        // that is stored in the opposite direction.
        EXPECT_TRUE((image[0] == a && image[1] == b) || (image[0] == b && image[1] == a))
            << f->name << " row " << r;
      }
    }
  }
}

// Tests that the tabulated shape values are refreshed when the active rules change. The first
// round runs with the fixture's rules, the second with the one-point set.
TEST_F(ElementTypes, PointTablesHoldTheValuesOfTheActiveRule) {
  _GAUSS_SET* one = create_gauss_set(1, 1, 1);
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < v_element_type_count; i++) {
      const _V_ELEMENT_TYPE* t = v_element_types[i];
      const _RULE_POINT_TABLE* table = v_point_table(t);
      const _GAUSS_RULE* rule = *t->gauss_rule;
      ASSERT_EQ(table->point_count, rule->point_count);
      // Checking the last point also tests the layout: values are stored point by point,
      // node_count per point, so an offset error grows with p. Equality is exact because the table
      // should come from the same function at the same coordinates.
      const int p = rule->point_count - 1;
      std::vector<double> N(t->node_count);
      t->shape_functions(rule->coordinates[0][p], rule->coordinates[1][p], rule->coordinates[2][p],
                         N.data());
      for (int k = 0; k < t->node_count; k++)
        EXPECT_EQ(table->shape_values[p * t->node_count + k], N[k]);
    }
    activate_gauss_set(one);  // the tables follow the rules in the slots
  }
  // Goes back to the fixture's rules. The point counts confirm it: 27 is 3 * 3 * 3 and 7 is the
  // triangle rule, matching the first two arguments of create_gauss_integration in the fixture.
  restore_global_gauss_set(&one);
  EXPECT_EQ(v_point_table(v_element_types[0])->point_count, 27);
  EXPECT_EQ(s_point_table(s_element_types[TRIANGLE_N3E3])->point_count, 7);
}

}  // namespace
