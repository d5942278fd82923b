// Fuzz target: the formula language, compiled from card text as a block
// reader takes a definition from the card file, or from a text as the JSON
// readers pass it, then evaluated with its derivative at a few points.
//
// The first byte chooses the form (bit 2: cards) and the caller variables
// (bits 0-1); the rest is the definition.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/files.h"
#include "parser/formula.h"

namespace {

struct _CALLER_NAMES {
  const char* names[4];
};
const _CALLER_NAMES caller_names[] = {
    {{"t", nullptr, nullptr, nullptr}},
    {{"x", "y", "z", nullptr}},
    {{"t", "x", "y", "z"}},
    {{nullptr, nullptr, nullptr, nullptr}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_open_check();
  const _CALLER_NAMES& caller = caller_names[data[0] & 3];
  const bool card_form = (data[0] & 4) != 0;
  const char* const* n = caller.names;
  _PARSED_FUNCTIONS* set = nullptr;
  _BLOCKED_FILE* file = nullptr;
  fuzz_outcome([&] {
    if (card_form) {
      fuzz_write_file("formula.dat", data + 1, size - 1);
      file = new_file("formula.dat", 0);
      open_file(file, "r");
      int32_t lines_read = 0;
      Json::Value echo;
      set = parse_function_definitions(file, n[0], n[1], n[2], n[3], &lines_read, &echo, "MATH_EQ");
    } else {
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      set = parse_function_definition_text(text.c_str(), n[0], n[1], n[2], n[3]);
    }
  });
  if (set != nullptr) {
    for (const double point : {0.0, 0.5, -1.0, 3.0, 1.0e6}) {
      const double* values[4] = {};
      for (int32_t k = 0; k < 4; ++k) values[k] = n[k] != nullptr ? &point : nullptr;
      double derivative = 0.0;
      fuzz_outcome([&] {
        evaluate_parsed_function(set, values[0], values[1], values[2], values[3], n[0],
                                 &derivative);
      });
    }
  }
  free_parsed_functions(&set);
  free_parser_stack();
  free_parser_buffer();
  delete_file(file);
  fuzz_clear_check();
  return 0;
}
