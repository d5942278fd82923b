// Test support for the element library: rules and types set up as a job does
// after the control input, and helpers to build single elements.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "mesh/mesh_records.h"
#include "support/job_fixture.h"

class ElementLibraryTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
  }
  void TearDown() override {
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }
};

// One volume element of a type whose nodes sit at map(reference node).
struct TestElement {
  std::vector<_NODE> nodes;
  std::vector<_NODE*> node_ptrs;
  _V_ELEMENT element{};

  template <class MAP>
  TestElement(_V_ELEMENT_TYPE* type, MAP map)
      : nodes(type->node_count), node_ptrs(type->node_count) {
    for (int i = 0; i < type->node_count; i++) {
      nodes[i] = _NODE{};
      nodes[i].number = i + 1;
      nodes[i].position = map(type->node_coords[i]);
      node_ptrs[i] = &nodes[i];
    }
    element.type = type;
    element.nodes = node_ptrs.data();
  }
};
