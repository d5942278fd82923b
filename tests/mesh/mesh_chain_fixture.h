// Test support for the mesh chain: element types, pools and settings set up
// as pre-processing does, a native file read into a meshed model, and
// material answers by MAT_ID (id 2 conducts).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "support/job_fixture.h"

constexpr int32_t CONDUCTING_MAT_ID = 2;

inline int32_t test_conducting(_V_MATERIAL_REF m) { return m.id == CONDUCTING_MAT_ID; }
inline int32_t test_never(_V_MATERIAL_REF) { return 0; }

class MeshChainTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    reset_mesh_settings();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    create_mesh_pools();
    mesh_settings.materials = {test_conducting, test_conducting, test_never, test_never};
    mesh_count = 1;
    meshed_models = create_meshed_models();
  }
  void TearDown() override {
    free_meshed_models_if_any();
    reset_mesh_view();
    free_mesh_pools();
    free_v_element_types();
    free_gauss_integration();
    reset_mesh_settings();
    free_potential_gauge();
    free_shape_function_order();
    analysis_type = _ANALYSIS_TYPE();
    mesh_unit = 0;
    input_mesh_format = 0;
    meshless = 0;
    mesh_count = 0;
    JobFolderTest::TearDown();
  }
  // Reads the native file of that name in the job folder into model.
  void read(_MESHED_MODEL* model, const std::string& name = "pre_geom") {
    _BLOCKED_FILE* file = new_file(name.c_str(), 0);
    try {
      read_native_geom_data(model, file, 0, 0, mesh_pools.node_lists);
    } catch (...) {
      delete_file(file);
      throw;
    }
    delete_file(file);
  }
  void read_text(const std::string& text) {
    write_text_file(path("pre_geom"), text);
    read(meshed_models);
  }
};
