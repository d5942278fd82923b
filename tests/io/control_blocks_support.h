// Test support for the readers of control blocks 0 to 7: card and JSON
// documents of the eight blocks built from overrides of one base job, the
// readers run as the driver runs them, and a dump of every record they fill.
#pragma once

#include <json/json.h>

#include <map>
#include <string>

#include "support/input_fixture.h"

// Value cards by block id ("0", "1a", "1b", "2", "3a", "3b", "4", "4h",
// "5", "52", "6", "7"); an id left out keeps the base card ("4h" has none).
typedef std::map<std::string, std::string> CARD_OVERRIDES;

class ControlBlocksTest : public ControlInputTest {
 protected:
  // The card document of blocks 0 to 7: a comment card before each value
  // card. line_of gives the 1-based line of a block's value card.
  static std::string card_document(const CARD_OVERRIDES& overrides);
  static int line_of(const CARD_OVERRIDES& overrides, const std::string& id);
  // The JSON document of the base job with json_overrides merged in
  // member by member (objects recursively).
  static std::string json_document(const std::string& json_overrides);

  // Starts the form as the run start does and reads blocks 0 to 7 through
  // the driver's rows, skipping the element-library actions.
  void read_cards(const std::string& text);
  void read_json(const std::string& text);
  // Card form, then its converted document read back in JSON form; the
  // records of both reads must be equal (EXPECT). Returns the dump.
  std::string round_trip(const std::string& card_text);

  // "name=value" lines of every record of blocks 0 to 7, after a first
  // line "records:".
  static std::string records();
  // The record state after free_control_input and free_solver_settings.
  static void free_records();

  // The card-error text of line n of in.dat.
  static std::string card_error_text(int line);
};
