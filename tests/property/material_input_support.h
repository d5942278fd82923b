// Test support for the material block: card and JSON decks read through
// the block reader, and a dump of every record the tables hold.
#pragma once

#include <string>

#include "property/mat_property.h"
#include "support/input_fixture.h"

class MaterialInputTest : public ControlInputTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh job state: tables freed, analysis as set by the test, the
  // coordinate system 1 (axes rotated 90 degrees about z) defined.
  void reset_tables();
  void read_cards(const std::string& text);
  void read_json(const std::string& text);
  // Cards, then their converted document read back: both dumps equal.
  std::string round_trip(const std::string& cards);

  // One line per record and payload, every value in full precision.
  static std::string dump();

  int32_t non_linear_ = 0;
  int32_t ac_ = 0;
  int32_t static_ = 1;
};
