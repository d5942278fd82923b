// A fixture for the readers of "17_Field_Source": the block read from card
// or JSON text over a material table of MAT_ID 1, 2, 3, with the fresh start
// a refusal table needs between its rows. A reader's test overrides the
// materials or the analysis its sources ask for.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/mat_property.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "support/input_fixture.h"

class SourceBlockTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    materials();
  }
  void TearDown() override {
    free_field_sources();
    free_material_tables();
    ControlInputTest::TearDown();
  }
  virtual void materials() {
    free_material_tables();
    create_material_table(3);
    for (int32_t i = 0; i < 3; ++i) mat_properties[i].mat_id = i + 1;
  }
  virtual void set_analysis() {
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_static = 1;
  }
  void read_cards(const std::string& entries) {
    set_analysis();
    write_text_file(path("in.dat"), "* SOURCE *\nSOURCE\n" + entries + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
  }
  void read_json(const std::string& block) {
    set_analysis();
    write_text_file(path("in.json"), "{\"17_Field_Source\": " + block + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  void restart() {
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
    materials();
  }
  template <typename E = std::invalid_argument>
  std::string card_failure(const std::string& entries) {
    restart();
    return failure_of<E>([&] { read_cards(entries); });
  }
  template <typename E = std::invalid_argument>
  std::string json_failure(const std::string& block) {
    restart();
    return failure_of<E>([&] { read_json(block); });
  }
};
