// Flux loops and current-flux surfaces on one brick: the loop around the top
// face returns the flux of the uniform B0 through it, the top face as a
// current-flux surface returns sigma E . S of a uniform E.
#include "post/flux_quantities.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "field_fixture.h"
#include "fem/s_element_geometry.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"

namespace {

using namespace field_fixture;

// Compares flux loops and current-flux surfaces with a field times area calculation on a box of
// 0.02 by 0.04 by 0.03, which this mapping makes from the reference cube [-1, 1]^3. A test
// installs its element in the mesh globals, points the global loop or surface settings at its own
// local arrays, and calls the setup function before the calculate function. Setup resolves node
// numbers or material ids and throws when one has no match; calculate stores the results in the
// arrays supplied. TearDown drops all these pointers, since the locals behind them are gone by
// then.
MY_POINT brick(const double* x) {
  return {0.01 * (x[0] + 1), 0.02 * (x[1] + 1), 0.015 * (x[2] + 1)};
}

// Area vector 1/2 sum p_i x p_i+1 of a closed polygon of nodes.
MY_POINT area_vector(const std::vector<const _NODE*>& ring) {
  MY_POINT S = {0, 0, 0};
  // The modulo joins the last node back to the first. For a closed ring the result does not depend
  // on the origin, and reversing the node order flips its sign. The top face gives an area vector
  // of length 0.02 * 0.04 = 8e-4 along z.
  for (size_t i = 0; i < ring.size(); i++) {
    const MY_POINT p = ring[i]->position, q = ring[(i + 1) % ring.size()]->position;
    S.x += 0.5 * (p.y * q.z - p.z * q.y);
    S.y += 0.5 * (p.z * q.x - p.x * q.z);
    S.z += 0.5 * (p.x * q.y - p.y * q.x);
  }
  return S;
}

class FluxQuantitiesTest : public ElementLibraryTest {
 protected:
  void TearDown() override {
    mag_flux_loops = {};
    cur_flux_surfaces = {};
    free_current_flux_data();
    nodes = nullptr, edges = nullptr, v_elements = nullptr, input_s_elements = nullptr;
    no_nodes = no_edges = no_v_elements = no_input_s_elements = 0;
    solution = second_solution = nullptr;
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // Stores raw pointers into f without copying, so f must outlive every call that reads the mesh
  // globals.
  void install(FieldElement& f) {
    nodes = f.nodes.data(), no_nodes = static_cast<int32_t>(f.nodes.size());
    edges = f.edges.data(), no_edges = static_cast<int32_t>(f.edges.size());
    v_elements = &f.element, no_v_elements = 1;
  }
};

TEST_F(FluxQuantitiesTest, LoopAroundAFaceReturnsTheFluxThroughIt) {
  FieldElement f(v_element_types[HEXA_N8E12], brick);
  install(f);
  solution = f.x.data();
  // The loop is closed by repeating its first node, so five ids describe four edges; the edge and
  // sign arrays therefore have four entries.
  std::vector<int32_t> ids = {5, 6, 7, 8, 5};
  std::vector<_EDGE*> loop_edges(4);
  std::vector<int32_t> signs(4);
  double flux = 0.0;
  _FLUX_LOOP loop{0, 5, ids.data(), loop_edges.data(), signs.data()};
  mag_flux_loops = {1, 0, 1, &loop, nullptr, &flux};
  setup_flux_loops();
  calculate_flux_loops(0.0);
  // Node numbers start at 1, so indices 4 to 7 are nodes 5 to 8. They are taken in the order of
  // the loop, which gives the area vector and the flux the same sign.
  const MY_POINT S = area_vector({&f.nodes[4], &f.nodes[5], &f.nodes[6], &f.nodes[7]});
  const double expected = B0[0] * S.x + B0[1] * S.y + B0[2] * S.z;
  // flux starts at 0.0, so an expected value of zero would match even if nothing had been
  // calculated.
  ASSERT_NE(expected, 0.0);
  EXPECT_NEAR(flux, expected, 1e-12 * std::fabs(expected) + 1e-18);

  // Two nodes of the loop that no edge joins, and a node that does not exist.
  ids = {1, 7};
  // The count has to follow the shortened id list. Nodes 1 and 7 are opposite corners of the
  // brick.
  loop.node_count = 2;
  EXPECT_THROW(setup_flux_loops(), std::invalid_argument);
  EXPECT_NE(check_text().find("Nodes 1 and 7 of flux loop 1 are not joined by an edge."),
            std::string::npos);
  ids = {1, 99};
  EXPECT_THROW(setup_flux_loops(), std::invalid_argument);
  EXPECT_NE(check_text().find("Node No.99 of flux loop 1 is not found."), std::string::npos);
}

TEST_F(FluxQuantitiesTest, SurfaceAcrossAConductorCarriesItsCurrent) {
  FieldElement f(v_element_types[HEXA_N8E12], brick);
  install(f);
  _PROPERTY_TENSOR sigma{};
  sigma.value = 2.0e6;
  _MAT_PROPERTY copper{};
  copper.conductivity = &sigma;
  f.element.material.property = &copper;
  // V = -E0 . r at the nodes (time-integrated potential in second_solution),
  // no dA/dt: E = E0 everywhere.
  const double E0[3] = {0.2, -0.1, 0.4};
  // Twelve edge values stay zero and eight nodal values follow; the unknown 12 + i + 1 is numbered
  // from 1 and reads rate[12 + i].
  std::vector<double> rate(12 + 8, 0.0);
  for (int i = 0; i < 8; i++) {
    _NODE& n = f.nodes[i];
    n.unknowns = new_unknown_list(1);
    n.unknowns->links[0] = {1.0, 12 + i + 1, PHI_NODE};
    rate[12 + i] = -(E0[0] * n.position.x + E0[1] * n.position.y + E0[2] * n.position.z);
  }
  solution = f.x.data();
  second_solution = rate.data();
  std::vector<_NODE*> face = {&f.nodes[4], &f.nodes[5], &f.nodes[6], &f.nodes[7]};
  _S_ELEMENT top{};
  top.number = 1;
  top.kind = S_KIND_PLAIN;
  // This code ties the face to the surface entries below, which ask for material 7.
  top.material.code = 7;
  top.type = s_element_types[QUAD_N4E4];
  top.nodes = face.data();
  input_s_elements = &top, no_input_s_elements = 1;
  // Both entries name the same face and differ only in the side flag: 1 counts the current along
  // the face's area vector, 0 against it.
  _CURRENT_FLUX_SURFACE surfaces[2] = {{7, 1, 0.0}, {7, 0, 0.0}};
  double currents[2] = {0, 0};
  cur_flux_surfaces = {1, 2, surfaces, currents};
  setup_current_flux_surfaces();
  calculate_current_fluxes(0.0);
  const MY_POINT S = area_vector({face[0], face[1], face[2], face[3]});
  // Only the z component of S is nonzero, so the current is 2e6 * 0.4 * 8e-4 = 640 in magnitude.
  const double expected = sigma.value * (E0[0] * S.x + E0[1] * S.y + E0[2] * S.z);
  ASSERT_NE(expected, 0.0);
  EXPECT_NEAR(currents[0], expected, 1e-9 * std::fabs(expected));
  EXPECT_NEAR(currents[1], -expected, 1e-9 * std::fabs(expected));  // negative side

  // No face carries code 8, so setup has to reject the entry before any current is calculated.
  surfaces[0].mat_id = 8;
  EXPECT_THROW(setup_current_flux_surfaces(), std::invalid_argument);
  EXPECT_NE(check_text().find("Surface material 8 of CUR_FLUX has no surface elements."),
            std::string::npos);
}

}  // namespace
