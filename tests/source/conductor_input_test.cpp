// The part readers of the conductor sources in card and JSON form: the
// records they make, the conversion of cards, CAL_Je, and the refusal table.
#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "support/source_block_fixture.h"

namespace {

class ConductorInputTest : public SourceBlockTest {};

TEST_F(ConductorInputTest, CardsAndJsonMakeTheSameParts) {
  read_cards(
      "ELMCUR 1 1 1 0\n2 6 4 2.5 0 1\n"
      "SDEFCOIL 2 1 0\n1 11 12 13 14 -40 5.8e7 1\n"
      "SDEFCOIL 5 1 0\n3 21 22 23 24 7 0 1\n"
      "PHICOIL 3 1 0\n[1,3] 7 10 0 1\n"
      "DCCURR 4 2 0\n1 8 100 5.8e7 1\n3 2e7\n");
  ASSERT_EQ(field_sources.count, 5);
  const _CONDUCTOR_SOURCE* e = conductor_source(field_source_at(0));
  EXPECT_EQ(e->elmcur[0].in_surface, 6);
  EXPECT_EQ(e->elmcur[0].out_surface, 4);
  EXPECT_EQ(e->elmcur[0].option, 1);
  EXPECT_EQ(e->list.entries[0].key_material->mat_id, 2);
  // Part numbers run across the sources of a kind.
  EXPECT_EQ(conductor_source(field_source_at(2))->sdefcoil[0].part_number, 2);
  const _CONDUCTOR_SOURCE* d = conductor_source(field_source_at(4));
  ASSERT_EQ(d->part_count, 2);
  EXPECT_EQ(d->dccurr[0].electrode, 8);
  EXPECT_EQ(d->dccurr[1].electrode, 0);
  EXPECT_EQ(d->dccurr[1].current, 100.0);
  EXPECT_EQ(d->dccurr[1].conductivity->value, 2e7);
  const Json::Value converted = input_json_root()["17_Field_Source"];
  ASSERT_TRUE(converted.isArray());

  // The converted block read back as JSON gives the same records.
  const std::string text = converted.toStyledString();
  restart();
  read_json(text);
  ASSERT_EQ(field_sources.count, 5);
  EXPECT_EQ(conductor_source(field_source_at(1))->sdefcoil[0].smat_ids[3], 14);
  EXPECT_EQ(conductor_source(field_source_at(1))->sdefcoil[0].current, -40.0);
  const _PHI_COIL_PART& p = conductor_source(field_source_at(3))->phi_coil[0];
  EXPECT_EQ(*p.volume_ids, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(p.electrode, 7);
  EXPECT_EQ(conductor_source(field_source_at(4))->dccurr[1].conductivity->value, 2e7);
}

TEST_F(ConductorInputTest, CalJeZeroRemovesTheCoilMaterialsConductivity) {
  restart();
  mat_properties[0].conductivity =
      static_cast<_PROPERTY_TENSOR*>(std::calloc(1, sizeof(_PROPERTY_TENSOR)));
  mat_properties[0].flags |= MAT_CONDUCTOR | MAT_EDDY_CURRENT;
  read_json(
      R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "IN_SURFACE": 1, "OUT_SURFACE": 2}]}}])");
  EXPECT_EQ(mat_properties[0].conductivity, nullptr);
  EXPECT_EQ(mat_properties[0].flags & (MAT_CONDUCTOR | MAT_EDDY_CURRENT), 0u);
  EXPECT_NE(check_text().find("SIGMA of ELMCUR MAT_ID=1 should be zero!"), std::string::npos);
}

// A PHICOIL MAT_IDS id is a volume id unless a shell coil has it: a surface
// declared by its SMAT_ID alone may share a coil volume's number (Gmsh
// numbers the physical groups of each dimension apart), while a shell coil
// makes it a shell part of the coil.
TEST_F(ConductorInputTest, PhiCoilVolumeIdSharedByADeclaredSurfaceStaysTheVolume) {
  for (int32_t type : {SMAT_NONE, SMAT_SHELL_COIL}) {
    SCOPED_TRACE(type);
    restart();
    create_surface_material_table(1);
    smat_properties[0].smat_id = 1;
    smat_properties[0].type = type;
    read_json(R"([{"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 7}]}}])");
    const _PHI_COIL_PART& p = conductor_source(field_source_at(0))->phi_coil[0];
    const bool shell = type == SMAT_SHELL_COIL;
    EXPECT_EQ(p.material, shell ? nullptr : &mat_properties[0]);
    EXPECT_EQ(*p.volume_ids, shell ? std::vector<int32_t>{} : std::vector<int32_t>{1});
    EXPECT_EQ(*p.surface_ids, shell ? std::vector<int32_t>{1} : std::vector<int32_t>{});
  }
}

TEST_F(ConductorInputTest, RefusalTable) {
  // A refused value names its key and its source.
  const char* key = "\n check key ";
  const struct {
    const char* json;
    const char* expected;
  } json_rows[] = {
      // Faces missing or beyond a hexahedron's six.
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "OUT_SURFACE": 2}]}}])",
       "IN_SURFACE"},
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "IN_SURFACE": 0, "OUT_SURFACE": 2}]}}])",
       "IN_SURFACE"},
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "IN_SURFACE": 1, "OUT_SURFACE": 7}]}}])",
       "OUT_SURFACE"},
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"IN_SURFACE": 1}]}}])", "No MAT_ID keys found."},
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "IN_SURFACE": 1, "OUT_SURFACE": 2, "SIGMA": -1}]}}])",
       "SIGMA"},
      {R"([{"ELMCUR": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "IN_SURFACE": 1, "OUT_SURFACE": 2, "CAL_Je": 2}]}}])",
       "CAL_Je"},
      // Fewer than four coil faces, or a face id below 1.
      {R"([{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "SMAT_IDS": [1, 2, 3]}]}}])",
       "SMAT_IDS"},
      {R"([{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1}]}}])", "SMAT_IDS"},
      {R"([{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1, "SMAT_IDS": [1, 2, 0, 4]}]}}])",
       "SMAT_IDS"},
      {R"([{"PHICOIL": {"SERIES_ID": 1, "data": [{"SMAT_ID": 3}]}}])", "No MAT_IDS keys found."},
      {R"([{"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1, 1], "SMAT_ID": 3}]}}])",
       "MAT_IDS"},
      {R"([{"PHICOIL": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 0}]}}])", "SMAT_ID"},
      // DCCURR: SIGMA per part and positive, SMAT_ID and CURRENT given, no
      // material twice.
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1, 2], "SIGMA": [1e6], "SMAT_ID": 4, "CURRENT": 1}}])",
       "SIGMA"},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [0], "SMAT_ID": 4, "CURRENT": 1}}])",
       "SIGMA"},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [1e6], "CURRENT": 1}}])",
       "SMAT_ID"},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [1e6], "SMAT_ID": 4}}])",
       "No CURRENT keys found."},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [2, 2], "SIGMA": [1e6, 1e6], "SMAT_ID": 4, "CURRENT": 1}}])",
       "MAT_IDS"},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [], "SIGMA": [1e6], "SMAT_ID": 4, "CURRENT": 1}}])",
       "No MAT_IDS keys found."},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SMAT_ID": 4, "CURRENT": 1}}])",
       "No SIGMA keys found."},
      {R"([{"DCCURR": {"SERIES_ID": 1, "MAT_IDS": [1], "SIGMA": [1], "SMAT_ID": 4, "CURRENT": 1, "CAL_Je": 2}}])",
       "CAL_Je"},
  };
  for (const auto& row : json_rows) {
    SCOPED_TRACE(row.json);
    const std::string text = json_failure(row.json);
    const bool keyed = std::string(row.expected).find(' ') == std::string::npos;
    const std::string json = row.json;
    const std::string owner =
        " of " + json.substr(3, json.find('"', 3) - 3) + " SERIES_ID 1 (17_Field_Source entry 1)";
    EXPECT_NE(
        text.find(keyed ? key + std::string(row.expected) + owner : std::string(row.expected)),
        std::string::npos)
        << text;
  }
  const char* card_rows[] = {
      "ELMCUR 1 1 0 0\n1 1 7 1 0 0\n",         // OUT_SURFACE beyond six faces
      "ELMCUR 1 1 0 0\n1 1 2 1 -1 0\n",        // negative SIGMA
      "ELMCUR 1 1 0 0\n1 1 2 1 0 2\n",         // CAL_Je 2
      "SDEFCOIL 1 1 0\n1 1 2 0 4 1 0 0\n",     // a face id 0
      "PHICOIL 1 1 0\n[1,1] 3 1 0 0\n",        // a repeated id
      "PHICOIL 1 1 0\n[1 3 1 0 0\n",           // not a list
      "DCCURR 1 1 0\n1 0 100 1e6 0\n",         // S_MAT_ID_IN 0
      "DCCURR 1 1 0\n1 5 100 0 0\n",           // SIGMA 0
      "DCCURR 1 2 0\n1 5 100 1e6 0\n1 1e6\n",  // a material twice
      "DCCURR 1 2 0\n1 5 100 1e6 0\n2 -1\n",   // second part SIGMA -1
  };
  for (const char* row : card_rows) {
    SCOPED_TRACE(row);
    EXPECT_NE(card_failure(row).find("Error in card No."), std::string::npos);
  }
}

}  // namespace
