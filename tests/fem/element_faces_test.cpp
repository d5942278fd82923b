// Faces of volume elements, node-cycle matching and surface geometry.
#include "fem/element_faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basic/blocked_array.h"
#include "element_fixture.h"
#include "fem/s_element_geometry.h"
#include "fem/shape_functions.h"

namespace {

// Tests how faces are taken from volume elements, compared with node cycles and measured as
// surfaces. Most tests build one element with its nodes at their reference positions, so expected
// nodes and coordinates can be read straight from the type tables. A face carries an orientation
// variant and a starting corner, and the checks follow both through nodes, edges and matching
// functions. Faces live either in a pool or in a shared scratch area, so the pools are released
// after each test before the element types go. The rotation maps need no registered types and are
// tested without the fixture.
class ElementFaces : public ElementLibraryTest {
 protected:
  void TearDown() override {
    free_face_pools();
    ElementLibraryTest::TearDown();
  }
};

// Follows one face through both storage modes and then through the matching functions. The pooled
// face is built first and checked after two temporary ones, which shows that later calls leave its
// arrays alone.
TEST_F(ElementFaces, PooledFacesKeepTheirArraysAndTemporaryFacesAreOverwritten) {
  TestElement te(v_element_types[HEXA_N8E12], [](const double* r) {
    return MY_POINT{r[0], r[1], r[2]};
  });
  std::vector<_EDGE> edges(12);
  std::vector<_EDGE*> edge_ptrs(12);
  for (int i = 0; i < 12; i++) edge_ptrs[i] = &edges[i];
  // The element stores only a pointer to this array, so edges and edge_ptrs have to live as long
  // as the element uses them.
  te.element.edges = edge_ptrs.data();
  bit_set(te.element.edge_directions, 0, 1);  // edge 1 runs start -> end

  _S_ELEMENT pooled = {}, temporary = {}, second = {};
  make_s_element_from_face(&pooled, &te.element, 0, 0, 1);
  make_s_element_from_face(&temporary, &te.element, 0, 0, 0);
  // Saved before the next call, because temporary.nodes points to storage that building another
  // temporary face rewrites.
  _NODE* first_node = temporary.nodes[0];
  make_s_element_from_face(&second, &te.element, 1, 0, 0);
  EXPECT_EQ(pooled.nodes[0], &te.nodes[0]);
  EXPECT_EQ(pooled.nodes[2], &te.nodes[2]);
  EXPECT_EQ(first_node, &te.nodes[0]);
  EXPECT_EQ(temporary.nodes[0], &te.nodes[4]);  // the scratch now holds face 2
  EXPECT_EQ(pooled.number, -1);
  EXPECT_EQ(pooled.type->index, QUAD_N4E4);
  // Face 1 edges 1 2 5 8: edge 1 forward, the others backward.
  _EDGE* face_edges[4];
  int32_t signs[4];
  // Returns the number of edges found. The signs reflect the element's direction bits: only bit 0
  // is set, so edge 1 gives 1 and an edge whose bit is clear gives -1.
  ASSERT_EQ(v_element_face_edges(&te.element, 0, 0, face_edges, signs), 4);
  EXPECT_EQ(face_edges[0], &edges[0]);
  EXPECT_EQ(signs[0], 1);
  EXPECT_EQ(signs[1], -1);
  EXPECT_EQ(bit_test(&pooled.edge_directions, 0), 1);
  EXPECT_EQ(bit_test(&pooled.edge_directions, 1), 0);

  // Own corner cycle: 1 with start 0; reversed cycle: -1.
  _NODE* cycle[4];
  v_element_face_corners(&te.element, 0, 0, 0, cycle);
  int32_t start = -1;
  EXPECT_EQ(s_element_match_nodes(&pooled, cycle, pooled.type, &start), 1);
  EXPECT_EQ(start, 0);
  // Asking for the other variant yields the same corners in reversed order. The cycle array keeps
  // this reversed order for the look-ups further down.
  v_element_face_corners(&te.element, 0, 0, 1, cycle);
  EXPECT_EQ(s_element_match_nodes(&pooled, cycle, pooled.type, &start), -1);
  EXPECT_EQ(s_element_is_face(&pooled, &te.element, 0, 1), 1);
  EXPECT_EQ(s_element_is_face(&pooled, &te.element, 1, 0), 0);
  // Unlike the matching function, which returns -1 for a reversed cycle, the rotation look-up
  // returns 0 for the variant that the face does not follow.
  EXPECT_EQ(s_element_face_rotation(&pooled, &te.element, 0, 0), 1);
  EXPECT_EQ(s_element_face_rotation(&pooled, &te.element, 0, 1), 0);
  EXPECT_EQ(v_element_contains_s_element(&te.element, &pooled), 1);
  // With an empty id list the face counts as absent although it is in the array. Once its material
  // code 7 is listed it is found, even though cycle holds the reversed corners.
  EXPECT_EQ(face_absent_from_s_elements(nullptr, 0, 1, &pooled, cycle, 4), 1);
  pooled.material.code = 7;
  const int32_t ids[1] = {7};
  EXPECT_EQ(face_absent_from_s_elements(ids, 1, 1, &pooled, cycle, 4), 0);

  // With no edge array the face gets a null edges pointer and both edge queries return a count of
  // 0, so the node data can be used without edges.
  te.element.edges = nullptr;
  make_s_element_from_face(&second, &te.element, 2, 0, 0);
  EXPECT_EQ(second.edges, nullptr);
  EXPECT_EQ(v_element_face_edges(&te.element, 2, 0, face_edges, signs), 0);
  EXPECT_EQ(v_element_face_edges_unsigned(&te.element, 2, 0, face_edges), 0);
}

// A second-order face turned to begin at another corner (as the sides of
// a gap face are stored) keeps its shape: the turned corners are the corner
// cycle from that corner, and every further node (mid-side, centre) sits
// where the face's corners put it, in each variant and from each start.
TEST_F(ElementFaces, TurnedSecondOrderFacesKeepTheirMidSideNodesBetweenTheirCorners) {
  for (const int32_t index : {HEXA_N20E36, HEXA_N27E54, PRISM_N15E9, TETRA_N10E24}) {
    _V_ELEMENT_TYPE* type = v_element_types[index];
    SCOPED_TRACE(type->name);
    TestElement te(type, [](const double* r) { return MY_POINT{r[0], r[1], r[2]}; });
    for (int32_t f = 0; f < type->face_count; ++f)
      for (int32_t variant = 0; variant <= 1; ++variant) {
        const _S_ELEMENT_TYPE* face = type->face_types[f];
        const int32_t c = face->corner_count;
        for (int32_t start = 0; start < c; ++start) {
          // Nine entries hold the largest face here, the nine-node side of the 27-node hexahedron;
          // corners needs at most four.
          _NODE* turned[9];
          _NODE* corners[4];
          v_element_face_nodes(&te.element, f, start, variant, turned);
          v_element_face_corners(&te.element, f, start, variant, corners);
          for (int32_t k = 0; k < c; ++k) EXPECT_EQ(turned[k], corners[k]);
          for (int32_t j = c; j < face->node_count; ++j) {
            double N[10];
            // The first-order corner functions, taken at the face node's own reference position,
            // give the weights of the corners. A mid-side node gets 1/2 from each end of its side,
            // the centre of a quadrilateral 1/4 from each corner. A mid-side node that was not
            // turned along with the corners would lie off this point.
            face->linear_type->shape_functions(face->node_coords[j][0], face->node_coords[j][1], N);
            MY_POINT expected{0, 0, 0};
            for (int32_t k = 0; k < c; ++k) {
              expected.x += N[k] * corners[k]->position.x;
              expected.y += N[k] * corners[k]->position.y;
              expected.z += N[k] * corners[k]->position.z;
            }
            const MY_POINT& at = turned[j]->position;
            EXPECT_NEAR(std::fabs(at.x - expected.x) + std::fabs(at.y - expected.y) +
                            std::fabs(at.z - expected.z),
                        0.0, 1e-12)
                << "face " << f << " variant " << variant << " start " << start << " node " << j;
          }
        }
      }
  }
}

// Uses a square of side 1, for which every expected value is known exactly, and reads the results
// from the shared scratch record that the shape routine fills.
TEST_F(ElementFaces, UnitSquareAreaNormalAndTangentialEdgeVectors) {
  std::vector<_NODE> nodes(4);
  std::vector<_NODE*> ptrs(4);
  const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; i++) {
    nodes[i].position = {xy[i][0], xy[i][1], 0};
    ptrs[i] = &nodes[i];
  }
  _S_ELEMENT s = {};
  s.type = s_element_types[QUAD_N4E4];
  s.nodes = ptrs.data();
  EXPECT_NEAR(s_element_area(&s), 1.0, 1e-15);
  EXPECT_NEAR(s.area, 1.0, 1e-15);
  s_element_shape_and_normal(&s, 0.3, -0.2, 1);
  // The surface Jacobian is the true area over the reference area, here 1 / 4.
  EXPECT_NEAR(s_element_scratch.s_jacobian, 0.25, 1e-15);
  EXPECT_NEAR(s_element_scratch.normal.z, 1.0, 1e-15);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(s_element_scratch.edge_vectors[k].z, 0.0, 1e-15);
  // Node gradients of a flat square: dN/dx = dN/du / (1/2).
  double dN[8];
  quad4_derivatives(0.3, -0.2, dN);
  // dN is packed in pairs, so dN[2] is the u derivative of the second node. Since x = (1 + u) / 2,
  // a derivative in x is twice the one in u.
  EXPECT_NEAR(s_element_scratch.node_gradients[1].x, 2 * dN[2], 1e-15);
  MY_POINT centre;
  s_element_center(&s, &centre);
  EXPECT_NEAR(centre.x, 0.5, 1e-15);
  EXPECT_NEAR(centre.y, 0.5, 1e-15);
  // s.nodes points at this array, so exchanging two opposite corners reverses the cycle at once
  // and the normal turns to -z.
  std::swap(ptrs[1], ptrs[3]);
  s_element_shape_and_normal(&s, 0, 0, 0);
  EXPECT_NEAR(s_element_scratch.normal.z, -1.0, 1e-15);
}

TEST(FaceMaps, RotationMapsAndOutOfRangeFaces) {
  double u = 9, v = 9;
  // One turn of the square takes (u, v) to (v, -u), so (0.2, 0.5) becomes (0.5, -0.2).
  quad_rotation_map(1, 0.2, 0.5, &u, &v);
  EXPECT_EQ(u, 0.5);
  EXPECT_EQ(v, -0.2);
  // Two turns of the triangle give (1 - u - v, u): 1 - 0.2 - 0.5 = 0.3 and 0.2.
  triangle_rotation_map(2, 0.2, 0.5, &u, &v);
  EXPECT_DOUBLE_EQ(u, 0.3);
  EXPECT_EQ(v, 0.2);
  // Rotation 4 is outside 0 to 3 and leaves the outputs as they were, so u still holds 0.3 from
  // the triangle. In the same way, face 6 of the hexahedron leaves the 7 in out.
  quad_rotation_map(4, 0.1, 0.1, &u, &v);
  EXPECT_DOUBLE_EQ(u, 0.3);
  double out[3] = {7, 7, 7};
  hexa_face_to_local(6, 0, 0, out);
  EXPECT_EQ(out[0], 7);
  hexa_face_to_local(1, 1, 1, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 1);
  tetra_face_to_local(0, 0, 0, out);
  EXPECT_EQ(out[0], 1);
}

}  // namespace
