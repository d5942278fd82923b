// Test support for the temperature subsystem: a bar of hexahedra along x
// (element i spans x = i .. i+1, numbered 101, 102, ...), the materials that
// need temperatures, and the job folder the input files are written to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "mesh/mesh_records.h"
#include "property/mat_property.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"
#include "support/input_fixture.h"

class TemperatureTest : public ControlInputTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // n hexahedra; element i has material materials[i] (an index into
  // mat_properties, -1: none). Nodes numbered 1.. along the bar.
  void make_bar(const std::vector<int32_t>& materials);
  // Materials: MAT_ID 1 conductor following curve id 7, MAT_ID 2 air.
  void make_materials();

  // The what() of a std::invalid_argument from call, "no failure" otherwise.
  template <typename F>
  static std::string invalid_of(F call) {
    return failure_of<std::invalid_argument>(call);
  }

  std::vector<_NODE> nodes_;
  std::vector<_V_ELEMENT> elements_;
  std::vector<std::vector<_NODE*>> element_nodes_;
};
