// The SUFCUR2 part reader in card and JSON form (the parts it makes, the
// converted document, its refusals) and the read-back of the stored flux
// vectors of "load_vector_sufcur" (the dot product, and the refusal of a
// file that does not match the table).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "circuit/circuit_services.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/work_file_seal.h"
#include "matrix/sparse_vector.h"
#include "potential/potentials_file.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "source/surface_sources.h"
#include "support/source_block_fixture.h"

namespace {

class SurfaceCurrentInputTest : public SourceBlockTest {
 protected:
  // MAT_ID 1..3; SMAT_ID 3 a shell coil, SMAT_ID 1 a plain surface that
  // shares the number of volume 1.
  void materials() override {
    free_material_tables();
    create_material_table(3);
    for (int32_t i = 0; i < 3; ++i) mat_properties[i].mat_id = i + 1;
    create_surface_material_table(2);
    smat_properties[0].smat_id = 3;
    smat_properties[0].type = SMAT_SHELL_COIL;
    smat_properties[1].smat_id = 1;
    smat_properties[1].type = SMAT_NONE;
  }
  void set_analysis() override {
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  // Each part as (SMAT_ID, CURRENT, volume ids, surface ids).
  static std::string parts_dump(const _FIELD_SOURCE* s) {
    std::string out;
    const auto* d = static_cast<const _SURFACE_CURRENT_SOURCE*>(s->kind_data);
    for (int32_t k = 0; k < d->part_count; ++k) {
      const _SURFACE_CURRENT_PART& p = d->parts[k];
      out += "(" + std::to_string(p.surface_id) + "," + std::to_string(p.current) + ",v";
      for (int32_t j = 0; j < p.volume_id_count; ++j) out += ":" + std::to_string(p.volume_ids[j]);
      out += ",s";
      for (int32_t j = 0; j < p.surface_id_count; ++j)
        out += ":" + std::to_string(p.surface_ids[j]);
      out += ")";
    }
    return out;
  }
};

// The cards and their converted document read back as JSON give the same
// parts; CURRENT 0 stands for 1 A, a shell coil's id is a sheet and a
// plain surface's id that a volume shares stays the volume, and the fourth
// card value goes to the document as CAL_Je only.
TEST_F(SurfaceCurrentInputTest, CardsAndTheirConvertedDocumentMakeTheSameParts) {
  read_cards("SUFCUR2 4 3 1\n[1,3] 7 2.5 1\n2 8 0 0\n1 9 -3 0\n");
  ASSERT_EQ(field_sources.count, 1);
  const _FIELD_SOURCE* s = field_source_at(0);
  EXPECT_EQ(s->kind, SOURCE_SUFCUR);
  EXPECT_EQ(s->series_id, 4u);
  EXPECT_EQ(s->in_rotor, 1);
  const std::string expected =
      "(7,2.500000,v:1,s:3)(8,1.000000,v:2,s)(9,-3.000000,v:1,s)";
  EXPECT_EQ(parts_dump(s), expected);
  EXPECT_NE(check_text().find("* MAT_IDS * S_MAT_ID_IN * CURRENT *\n"), std::string::npos);
  const Json::Value converted = input_json_root()["17_Field_Source"];
  const Json::Value& part = converted[0]["SUFCUR2"]["data"][0];
  EXPECT_EQ(part["CAL_Je"].asInt(), 1);
  EXPECT_EQ(part["MAT_IDS"].size(), 2u);

  const std::string text = converted.toStyledString();
  restart();
  read_json(text);
  ASSERT_EQ(field_sources.count, 1);
  EXPECT_EQ(parts_dump(field_source_at(0)), expected);

  // JSON: CURRENT absent is 1 A as well; the echo holds the keys read.
  restart();
  read_json(R"([{"SUFCUR2": {"SERIES_ID": 2, "data": [{"MAT_IDS": [2], "SMAT_ID": 5}]}}])");
  EXPECT_EQ(parts_dump(field_source_at(0)), "(5,1.000000,v:2,s)");
  const Json::Value& echo = echo_json["17_Field_Source"][0]["SUFCUR2"]["data"][0];
  EXPECT_TRUE(echo.isMember("CURRENT"));
  EXPECT_TRUE(echo["CURRENT"].isNull());
}

TEST_F(SurfaceCurrentInputTest, RefusalTable) {
  const struct {
    const char* json;
    const char* expected;
  } json_rows[] = {
      {R"([{"SUFCUR2": {"SERIES_ID": 1}}])", " No data keys found."},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": []}}])", " No data keys found."},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"SMAT_ID": 3}]}}])", " No MAT_IDS keys found."},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [], "SMAT_ID": 3}]}}])",
       " No MAT_IDS keys found."},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1]}]}}])", " No SMAT_ID keys found."},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [1], "SMAT_ID": 0}]}}])", "SMAT_ID"},
      {R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [2, 2], "SMAT_ID": 4}]}}])",
       "MAT_IDS"},
  };
  for (const auto& row : json_rows) {
    SCOPED_TRACE(row.json);
    const std::string text = json_failure<std::invalid_argument>(row.json);
    EXPECT_NE(text.find(row.expected), std::string::npos) << text;
  }
  // A material the model lacks is named with the source.
  const std::string missing = json_failure<std::logic_error>(
      R"([{"SUFCUR2": {"SERIES_ID": 1, "data": [{"MAT_IDS": [9], "SMAT_ID": 4}]}}])");
  EXPECT_NE(missing.find("SUFCUR SERIES_ID 1: MAT_IDS names MAT_ID 9"), std::string::npos)
      << missing;
  const char* card_rows[] = {
      "SUFCUR2 1 1 0\n1 0 1 0\n",      // S_MAT_ID_IN 0
      "SUFCUR2 1 1 0\n[] 4 1 0\n",     // a part without a conductor
      "SUFCUR2 1 1 0\n[1,1] 4 1 0\n",  // a repeated id
      "SUFCUR2 1 1 0\n[1 4 1 0\n",     // not a list
      "SUFCUR2 1 0 0\n",               // no parts
  };
  for (const char* row : card_rows) {
    SCOPED_TRACE(row);
    EXPECT_NE(card_failure<std::invalid_argument>(row).find("Error in card No."), std::string::npos);
  }
}

// ---- "load_vector_sufcur" read back.

class SufcurVectorFileTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    no_unknowns = 8;
  }
  void TearDown() override {
    load_vector_sufcur_file = delete_file(load_vector_sufcur_file);
    no_unknowns = 0;
    free_field_sources();
    ControlInputTest::TearDown();
  }
  static _FIELD_SOURCE* source(int32_t kind, uint32_t series) {
    _FIELD_SOURCE* s = add_field_source();
    s->kind = kind;
    s->series_id = series;
    s->index = field_sources.count - 1;
    return s;
  }
  // Writes the records as the matrix phase does, behind the run's seal:
  // per entry its series id and vector, or the single 0 for an id of 0.
  static void write_records(const std::vector<std::pair<int32_t, _SPARSE_VECTOR*>>& records) {
    if (load_vector_sufcur_file == nullptr) {
      load_vector_sufcur_file = new_file("load_vector_sufcur", 1);
      load_vector_sufcur_file->role = WORK_FILE_OF_SYSTEM;
    }
    open_file_replacing(load_vector_sufcur_file);
    for (const auto& [id, v] : records) {
      blocked_fwrite(&id, sizeof id, 1, load_vector_sufcur_file);
      if (id != 0) write_sparse_vector(v, load_vector_sufcur_file);
    }
    close_file_replacing(load_vector_sufcur_file);
  }
  static _SPARSE_VECTOR* vector(std::vector<int32_t> index, std::vector<double> value) {
    _SPARSE_VECTOR* v = create_sparse_vector(static_cast<int32_t>(index.size()));
    for (size_t k = 0; k < index.size(); ++k) {
      v->index[k] = index[k];
      v->value[k] = value[k];
    }
    return v;
  }
};

// A source without a conductor (its record the single 0) gives 0 and does
// not hide the record of the source after it; other kinds have no record.
TEST_F(SufcurVectorFileTest, EachSourceFindsItsOwnRecordInTableOrder) {
  const _FIELD_SOURCE* bare = source(SOURCE_SUFCUR, 3);
  source(SOURCE_PHICOIL, 4);
  const _FIELD_SOURCE* fed = source(SOURCE_SUFCUR, 5);
  const _FIELD_SOURCE* last = source(SOURCE_SUFCUR, 9);
  _SPARSE_VECTOR* a = vector({0, 3, 7}, {2.0, -1.0, 0.5});
  _SPARSE_VECTOR* b = vector({1}, {4.0});
  write_records({{0, nullptr}, {5, a}, {9, b}});
  free_sparse_vector(a);
  free_sparse_vector(b);
  const double x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(sufcur_load_vector_dot(bare, x), 0.0);
  EXPECT_DOUBLE_EQ(sufcur_load_vector_dot(fed, x), 2.0 * 1 - 1.0 * 4 + 0.5 * 8);
  EXPECT_DOUBLE_EQ(sufcur_load_vector_dot(last, x), 4.0 * 2);
  // Every call reads the file anew, so a second call sees the same.
  EXPECT_DOUBLE_EQ(sufcur_load_vector_dot(last, x), 8.0);
}

// A file that does not hold this table's records, or none at all, ends
// the job saying to rerun the matrix phase; never a flux of 0.
TEST_F(SufcurVectorFileTest, FileOfAnotherTableIsRefused) {
  const _FIELD_SOURCE* first = source(SOURCE_SUFCUR, 3);
  const _FIELD_SOURCE* second = source(SOURCE_SUFCUR, 5);
  const double x[8] = {};
  const std::string none = failure_of<std::logic_error>([&] { sufcur_load_vector_dot(first, x); });
  EXPECT_NE(none.find("File load_vector_sufcur cannot be opened, but SUFCUR SERIES_ID 3 needs"),
            std::string::npos)
      << none;
  _SPARSE_VECTOR* a = vector({0}, {1.0});
  write_records({{4, a}});
  EXPECT_NE(failure_of<std::logic_error>([&] { sufcur_load_vector_dot(first, x); })
                .find("holds the record of series 4 where SUFCUR SERIES_ID 3 is expected"),
            std::string::npos);
  write_records({{3, a}});
  const std::string short_file =
      failure_of<std::logic_error>([&] { sufcur_load_vector_dot(second, x); });
  EXPECT_NE(short_file.find("ends before the record of every SUFCUR source. Rerun the matrix "
                            "phase (MAKE_SYSTEM_MATRICES 1)."),
            std::string::npos)
      << short_file;
  free_sparse_vector(a);
}

}  // namespace
