// Binding of materials to conductor and magnet sources: first claim in
// table order, flags added, every magnet entry bound.
#include "property/material_sources.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/domain_lists.h"
#include "source/field_sources.h"
#include "support/job_fixture.h"

namespace {

class MaterialSources : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    create_material_table(2);
    mat_properties[0].mat_id = 1;
    mat_properties[1].mat_id = 2;
    mat_properties[1].is_design_domain = 3;
  }
  void TearDown() override {
    for (int32_t s = 0; s < field_sources.count; ++s) field_source_at(s)->kind_data = nullptr;
    free_field_sources();
    free_material_tables();
    JobFolderTest::TearDown();
  }
  // A source of kind whose one domain entry has key material key and one
  // part item with reference.
  _FIELD_SOURCE* source(int32_t kind, _MAT_PROPERTY* key, void* reference) {
    parts_.push_back(std::vector<_DOMAIN_PART>(1));
    parts_.back()[0].reference = reference;
    entries_.push_back(_DOMAIN_ENTRY{key, parts_.back().data(), nullptr, 1});
    lists_.push_back(_DOMAIN_LIST{1, &entries_.back()});
    _FIELD_SOURCE* s = add_field_source();
    s->kind = kind;
    s->kind_data = &lists_.back();
    return s;
  }
  std::vector<std::vector<_DOMAIN_PART>> parts_;
  std::vector<_DOMAIN_ENTRY> entries_ = std::vector<_DOMAIN_ENTRY>();
  std::vector<_DOMAIN_LIST> lists_;
};

}  // namespace

TEST_F(MaterialSources, ConductorSourcesMarkTheirMaterialsOnce) {
  entries_.reserve(4);
  lists_.reserve(4);
  source(SOURCE_DCCURR, nullptr, &mat_properties[0]);  // by part reference
  source(SOURCE_ELMCUR, &mat_properties[1], nullptr);  // by key material
  link_materials_to_sources();
  EXPECT_EQ(mat_properties[0].flags, MAT_EDDY_CURRENT | MAT_ACTIVE);
  EXPECT_EQ(mat_properties[1].flags, MAT_EDDY_CURRENT | MAT_ACTIVE);
  EXPECT_EQ(mat_sources_linked, 1);
  mat_properties[0].flags = 0;
  link_materials_to_sources();  // once per job
  EXPECT_EQ(mat_properties[0].flags, 0u);
}

// A magnet entry whose material a conductor source claimed first is still
// bound (here: the magnet subsystem's binding is reached), never left with
// its raw COORD_ID.
TEST_F(MaterialSources, MagnetEntriesAreBoundAlsoBehindAnEarlierClaim) {
  entries_.reserve(4);
  lists_.reserve(4);
  int magnet_input = 0;
  source(SOURCE_DCCURR, nullptr, &mat_properties[0]);
  source(SOURCE_MAGNET, &mat_properties[0], &magnet_input);
  try {
    link_materials_to_sources();
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "Magnet MAT_ID " + std::to_string(mat_properties[0].mat_id) +
                  " is also the material of a conductor source listed before the MAGNET "
                  "source: give the magnet a material of its own.\n");
  }
  EXPECT_EQ(mat_properties[0].source_kind, MATERIAL_SOURCE_NONE);
  EXPECT_EQ(mat_properties[0].flags, MAT_EDDY_CURRENT | MAT_ACTIVE);
}
