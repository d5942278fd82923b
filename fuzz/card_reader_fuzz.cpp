// Fuzz target: the card reader every block reader shares, card by card on a
// card file, with the card templates of the control-input blocks.
//
// The first byte of the input chooses the template, the second the order in
// which the reader's entries take the cards; the rest is the card file. The
// same file is then read by the line readers and as an x-y table whose
// size the two bytes give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/xy_table.h"
#include "fuzz_support.h"
#include "io/card_reader.h"
#include "io/files.h"

namespace {

const char* const templates[] = {
    "%d",
    "%lf",
    "%s",
    "%d %d",
    "%d %lf",
    "%s %d %lf",
    "%d %d %d %d %d",
    "%d %d %lf %d %d %lf",
    "%lf %lf %lf %d %d %lf %lf %lf %d",
    "%f %f %f",
    "%ld %s %lf %d",
};
constexpr size_t template_count = sizeof(templates) / sizeof(templates[0]);
constexpr int32_t max_cards = 64;

// Typed storage for one card of the chosen template.
struct _CARD_STORE {
  int32_t ints[16];
  double reals[16];
  float floats[16];
  std::string texts[16];
};

// The targets of a template, in column order, pointing into store.
std::vector<_CARD_TARGET> targets_of(const char* format, _CARD_STORE& store) {
  set_card_format(format);
  std::vector<_CARD_TARGET> targets;
  for (size_t i = 0; i < card_format.size() && i < 16; ++i) {
    switch (card_format[i]) {
      case 'i':
        targets.push_back(card_target(&store.ints[i]));
        break;
      case 'd':
        targets.push_back(card_target(&store.reals[i]));
        break;
      case 'f':
        targets.push_back(card_target(&store.floats[i]));
        break;
      default:
        targets.push_back(card_target(&store.texts[i]));
        break;
    }
  }
  return targets;
}

// One entry of the card reader on the next card of file, chosen by step.
void read_one(_BLOCKED_FILE* file, const char* format, int32_t step) {
  _CARD_STORE store;
  switch (step % 5) {
    case 0: {
      const std::vector<_CARD_TARGET> targets = targets_of(format, store);
      read_card_values_list(file, format, targets.data(), targets.size());
      break;
    }
    case 1: {
      std::string first;
      read_card(file, first);
      const std::vector<_CARD_TARGET> targets = targets_of(format, store);
      for (const _CARD_TARGET& target : targets) convert_card_value(file, target);
      break;
    }
    case 2: {
      std::string value;
      read_single_token_card(file, "* VALUE *\n", value);
      break;
    }
    case 3: {
      std::string first;
      read_card(file, first);
      parse_int_list(card_line);
      break;
    }
    default:
      if (!card_file_has_value_card(file)) card_error(file);
      read_card_values(file, "%d", &store.ints[0]);
      if (!is_flag(store.ints[0])) card_error_2(file);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz_open_check();
  set_echo_file(check_file->stream);
  const char* format = templates[data[0] % template_count];
  const int32_t order = data[1];
  fuzz_write_file("cards.dat", data + 2, size - 2);
  _BLOCKED_FILE* file = new_file("cards.dat", 0);
  open_file(file, "r");
  card_file_begin(file);
  bool failed = false;
  for (int32_t k = 0; k < max_cards && !failed; ++k) {
    failed = true;
    fuzz_outcome([&] {
      read_one(file, format, order + k * (order % 3 + 1));
      failed = false;
    });
  }
  card_file_end(file);
  // The line readers of the mesh and table files on the same text.
  open_file(file, "r");
  char* line = nullptr;
  size_t capacity = 0;
  while (read_line(&line, &capacity, file->stream) >= 0) {
    split_card(line, ',');
    trim_string(line);
  }
  std::free(line);
  open_file(file, "r");
  char buffer[128];
  while (read_noncomment_line(buffer, sizeof(buffer), file->stream) != nullptr) {
  }
  open_file(file, "r");
  fuzz_outcome([&] {
    _XY_TABLE* table =
        read_xy_table(file, 1, order % 8, "* X * Y *\n", 2 + (data[0] / template_count) % 12);
    int32_t hint = 0;
    double slope = 0.0;
    for (const double x : {-1.0e300, 0.0, 0.5, 1.0, 1.0e300})
      for (int32_t column = 2; column <= table->columns; ++column)
        xy_table_value(table, &hint, x, &slope, column);
    free_xy_table(&table);
  });
  delete_file(file);
  free_card_reader();
  fuzz_clear_check();
  return 0;
}
