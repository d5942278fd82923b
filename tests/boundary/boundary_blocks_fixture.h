// Test support for the boundary and periodic condition blocks: both blocks
// read from cards or from a JSON document in a chosen model setting, and
// every value they set as text, so that two readings compare whole.
#pragma once

#include <json/json.h>

#include <string>

#include "io/analysis_type.h"
#include "support/input_fixture.h"

// What blocks 2, 11 and 12 would have set before blocks 13 and 14.
struct MODEL_SETTING {
  int32_t geometry_kind = 0;
  double delta = 0.0;  // DELTA_Z (m) or DELTA_THETA (radians)
  int32_t add_symmetry = 1;
  _ANALYSIS_TYPE analysis = {};
  double release = 25.11;
  int32_t b_integ = 0;
};

class BoundaryBlocksTest : public ControlInputTest {
 protected:
  void TearDown() override;
  // Reads blocks 13 and 14 from the card text; returns records().
  std::string read_cards(const std::string& cards, const MODEL_SETTING& model = {});
  // Reads them from the JSON document; returns records().
  std::string read_json(const Json::Value& document, const MODEL_SETTING& model = {});
  std::string read_json_text(const std::string& text, const MODEL_SETTING& model = {});
  static Json::Value parse(const std::string& text);
  // Every value the two blocks set.
  static std::string records();

 private:
  void prepare(const MODEL_SETTING& model);
};
