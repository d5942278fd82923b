// The Sources listing and the Joule-loss listings of the field sources.
#include "source/source_reports.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "post/output_json.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "support/input_fixture.h"

namespace {

// Each test starts from two sources read from JSON, series 3 with a state and series 12 with an
// amplitude, and compares what the listings write to the real file "output".
class SourceReportsTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    // The output file is a global, so one left by an earlier test is deleted before a fresh one is
    // opened.
    output_file = delete_file(output_file);
    output_file = new_file("output", 0);
    open_file(output_file, "w");
    analysis_type.analysis_transient = 1;
    write_text_file(path("in.json"), R"({"17_Field_Source": [
      {"SUFCUR": {"SERIES_ID": 3, "TIME_ID": 1}},
      {"MPOTSUF": {"SERIES_ID": 12, "TIME_ID": 1}}]})");
    EXPECT_TRUE(load_json_input("in.json"));
    read_field_sources();
    // Set by hand in place of a solve; the values differ in size and sign, so a swapped column
    // shows in the expected text.
    field_source_at(0)->state->current = 2.0;
    field_source_at(0)->state->voltage = -1.5;
    field_source_at(0)->state->flux = 0.25;
    field_source_at(1)->amplitude = 7.0;
  }
  void TearDown() override {
    // post_wide is global: without the reset the wide format would carry over into later tests of
    // the same process.
    post_wide = 0;
    free_field_sources();
    output_file = delete_file(output_file);
    ControlInputTest::TearDown();
  }
  std::string output_text() {
    // The stream is still open and buffered, so unflushed rows would be absent from the text read
    // back by path.
    std::fflush(output_file->stream);
    return read_text_file(path("output"));
  }
  static _FIELD_SOURCE* resistive(uint32_t id, int32_t kind, double loss) {
    _FIELD_SOURCE* s = add_field_source();
    s->series_id = id;
    s->kind = kind;
    // Relies on add_field_source having already counted the new source, which makes count - 1 its
    // own position.
    s->index = field_sources.count - 1;
    s->joule_loss = loss;
    return s;
  }
};

TEST_F(SourceReportsTest, SourcesTableListsStateOrAmplitude) {
  json_set_post_data_list();
  print_sources_table();
  clear_result_json();
  EXPECT_EQ(output_text(),
            "***  Sources   *********************************************************\n"
            "       ID No.      Amplitude(Current)    Voltage              Flux \n"
            "           3         2.00000e+00       -1.50000e+00        2.50000e-01\n"
            "          12         7.00000e+00\n"
            "\n\n");
}

TEST_F(SourceReportsTest, WideSourcesTable) {
  post_wide = 1;
  print_sources_table();
  clear_result_json();
  const std::string text = output_text();
  EXPECT_NE(text.find("           3         2.00000000e+00       -1.50000000e+00        "
                      "2.50000000e-01\n"),
            std::string::npos);
  EXPECT_NE(text.find("          12         7.00000000e+00\n"), std::string::npos);
}

TEST_F(SourceReportsTest, NoLossListingWithoutResistiveSources) {
  // Series 3 is a SUFCUR, not a resistive kind: its loss gives no listing and no average, yet it
  // is back at zero after the calls.
  field_source_at(0)->joule_loss = 4.0;
  print_source_joule_loss();
  EXPECT_EQ(source_joule_loss_cycle_average(nullptr, nullptr), 0.0);
  print_source_joule_loss_cycle_average();
  EXPECT_EQ(output_text(), "");
  EXPECT_EQ(field_source_at(0)->joule_loss, 0.0);
}

TEST_F(SourceReportsTest, ScaledLossesListTheResistiveSourcesWithALoss) {
  resistive(21, SOURCE_ELMCUR, 2.5);
  resistive(22, SOURCE_PHICOIL, 0.0);
  field_source_at(0)->joule_loss = 9.0;  // not a resistive kind
  // Only series 21 is listed, with 2.5 x 0.5 = 1.25; series 22 drops out for its zero loss.
  print_source_joule_loss_scaled(0.5);
  clear_result_json();
  EXPECT_EQ(output_text(),
            "*** Joule loss in sources  **********************\n"
            "        ID No.       Q (W)\n"
            "           21       1.2500e+00\n"
            "\n\n");
  // Clearing covers the whole table, including the source that the listing skipped.
  clear_source_joule_loss();
  for (int32_t i = 0; i < field_sources.count; ++i) EXPECT_EQ(field_source_at(i)->joule_loss, 0.0);
}

}  // namespace
