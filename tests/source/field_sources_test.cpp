// The field-source table: stable records, look-up, time functions and
// amplitudes, and a clean start after the table is freed.
#include "source/field_sources.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/control_input.h"
#include "io/json_input.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "source/surface_sources.h"
#include "support/input_fixture.h"
#include "time_function/time_function.h"
#include "time_function/time_function_input.h"

namespace {

class FieldSourcesTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    free_time_functions(&time_functions.time_function_count);
  }
  void TearDown() override {
    free_field_sources();
    free_time_functions(&time_functions.time_function_count);
    free_unknown_list_pools();
    given_potentials = nullptr;
    ControlInputTest::TearDown();
  }
  static _FIELD_SOURCE* add(uint32_t series_id, int32_t kind, int32_t time_id = 0) {
    _FIELD_SOURCE* s = add_field_source();
    s->series_id = series_id;
    s->kind = kind;
    s->time_id = time_id;
    s->index = field_sources.count - 1;
    return s;
  }
};

TEST_F(FieldSourcesTest, EmptyTableAnswersZero) {
  EXPECT_EQ(has_free_coil_source(), 0);
  EXPECT_EQ(count_current_sources(), 0);
  set_source_amplitudes(1.0);
  resolve_source_time_functions();
  EXPECT_EQ(field_sources.count, 0);
}

// A circuit keeps the record it found; later sources must not move it.
TEST_F(FieldSourcesTest, RecordsStayWhereTheyAreWhenSourcesAreAdded) {
  _FIELD_SOURCE* first = add(7, SOURCE_COIL);
  first->circuit_driven = 1;
  for (uint32_t id = 100; id < 300; ++id) add(id, SOURCE_MAGNET);
  EXPECT_EQ(find_field_source(7), first);
  EXPECT_EQ(first->series_id, 7u);
  EXPECT_EQ(field_source_at(150)->series_id, 249u);
  EXPECT_EQ(has_free_coil_source(), 0);
  add(8, SOURCE_COIL);
  EXPECT_EQ(has_free_coil_source(), 1);
  add(9, SOURCE_MPOTSUF);
  // Neither magnets nor given potentials carry a current.
  EXPECT_EQ(count_current_sources(), 2);
}

TEST_F(FieldSourcesTest, LookupTakesTheFirstAndReportsAMissingId) {
  _FIELD_SOURCE* a = add(3, SOURCE_MAGNET);
  add(3, SOURCE_COIL);
  EXPECT_EQ(find_field_source(3), a);
  EXPECT_EQ(lookup_field_source(4), nullptr);
  EXPECT_EQ(failure_of<std::invalid_argument>([] { find_field_source(42); }),
            "Field source data series_no 42 is not found.\n");
}

// Sources read from the block follow f(t) = 2 + 10 t except those whose
// current comes from their parts or a circuit.
TEST_F(FieldSourcesTest, AmplitudesFollowTheTimeFunctionsAtTheStepTime) {
  analysis_type.analysis_transient = 1;
  write_text_file(path("in.json"), R"({
    "17_Field_Source": [
      {"SUFCUR": {"SERIES_ID": 1, "TIME_ID": 3, "SMAT_ID": 5}},
      {"MPOTSUF": {"SERIES_ID": 2, "SMAT_ID": 6, "TIME_ID": 3}},
      {"SUFCUR": {"SERIES_ID": 4, "SMAT_ID": 5}},
      {"MPOTSUF": {"SERIES_ID": 5, "SMAT_ID": 6, "TIME_ID": 3}},
      {"MPOTSUF": {"SERIES_ID": 6, "SMAT_ID": 7, "TIME_ID": 0}}],
    "18_Time_Function": [{"TIME_ID": 3, "OPTION": 0, "C0": 2, "C1": 10, "TEXP": 0}]})");
  ASSERT_TRUE(load_json_input("in.json"));
  read_field_sources();
  read_time_functions();
  _FIELD_SOURCE* elmcur = add(10, SOURCE_ELMCUR, 3);
  EXPECT_EQ(elmcur->index, 5);
  field_source_at(3)->circuit_driven = 1;
  resolve_source_time_functions();
  EXPECT_EQ(elmcur->time_function, nullptr);
  EXPECT_EQ(field_source_at(2)->time_function, nullptr);
  ASSERT_NE(field_source_at(0)->time_function, nullptr);

  // The numbering gives the given source given unknown 2.
  _SOURCE_SURFACE_LINK* entries = nullptr;
  ASSERT_EQ(mpotsuf_sources(&entries), 3);
  entries[0].links = merge_unknown_link(nullptr, 2, 1.0, A_EDGE_GIVEN, nullptr);
  entries[1].links = merge_unknown_link(nullptr, 1, 1.0, A_EDGE_GIVEN, nullptr);
  // A source without TIME_ID shares the given unknown before it.
  entries[2].links = merge_unknown_link(nullptr, 2, 1.0, A_EDGE_GIVEN, nullptr);
  double given[2] = {-1.0, -1.0};
  given_potentials = given;

  set_source_amplitudes(0.5);
  EXPECT_DOUBLE_EQ(field_source_at(0)->amplitude, 7.0);
  EXPECT_DOUBLE_EQ(field_source_at(1)->amplitude, 7.0);
  EXPECT_EQ(field_source_at(2)->amplitude, 0.0);
  EXPECT_EQ(field_source_at(3)->amplitude, 0.0);
  EXPECT_EQ(elmcur->amplitude, 0.0);
  // ... and leaves its value to that source.
  EXPECT_DOUBLE_EQ(given[1], 7.0);
  // A circuit-driven source leaves its given value alone.
  EXPECT_EQ(given[0], -1.0);
  // SUFCUR parts: one numbering entry per part, in table order.
  ASSERT_EQ(sufcur_surface_entries(&entries), 2);
  EXPECT_EQ(entries[1].surface_id, 5);
  EXPECT_EQ(surface_current_link(field_source_at(2), 0), &entries[1]);
}

TEST_F(FieldSourcesTest, UnknownTimeIdEndsTheJobWhenBound) {
  add(1, SOURCE_MAGNET, 9);
  EXPECT_NE(failure_of<std::invalid_argument>([] { resolve_source_time_functions(); })
                .find("Time Evolution ID 9 is not found."),
            std::string::npos);
}

// A second job in one process starts from the same table as the first.
TEST_F(FieldSourcesTest, FreeRestoresTheStartState) {
  analysis_type.analysis_transient = 1;
  write_text_file(path("in.json"),
                  R"({"17_Field_Source": [{"SUFCUR": {"SERIES_ID": 1, "CURRENT": 4}}]})");
  ASSERT_TRUE(load_json_input("in.json"));
  read_field_sources();
  ASSERT_EQ(field_sources.count, 1);
  region_factor = 3.0;
  free_field_sources();
  EXPECT_EQ(field_sources.count, 0);
  EXPECT_EQ(field_sources.sources, nullptr);
  EXPECT_EQ(field_sources.source_resistance, nullptr);
  EXPECT_EQ(region_factor, 1.0);
  _SOURCE_SURFACE_LINK* entries = nullptr;
  EXPECT_EQ(sufcur_surface_entries(&entries), 0);
  free_surface_source_links();
  read_field_sources();
  EXPECT_EQ(field_sources.count, 1);
  EXPECT_EQ(field_source_at(0)->index, 0);
}

}  // namespace
