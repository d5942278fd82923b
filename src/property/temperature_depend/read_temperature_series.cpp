// The native time-series layout of "temperature.dat" (FORMAT other than 0):
// per time point a "STEP" line, a line whose third value is the time, an
// "EVAL" line and one "id value" line per column, a line "-1" ending the
// block when more lines follow. The "temperature_check" file of a run reads
// back in this layout.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/text_helpers.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "property/temperature_depend/read_temperature.h"

namespace {

bool is_word(const std::vector<std::string>& card, const char* word) {
  return !card.empty() && string_equal_nocase(card[0].c_str(), word) != 0;
}

void echo_line(bool on, const char* format, double a, int32_t id = 0) {
  if (!on || check_file == nullptr || check_file->stream == nullptr) return;
  if (id != 0)
    std::fprintf(check_file->stream, format, id, a);
  else
    std::fprintf(check_file->stream, format, a);
}

}  // namespace

void read_temperature_time_series(_TEMPERATURE_LINES* lines, _TEMPERATURE_TABLE* t,
                                  int32_t no_steps, int32_t no_data, int32_t type,
                                  bool echo_values) {
  QVX_CHECK(no_steps >= 1 && no_data >= 1);
  _BLOCKED_FILE* file = lines->file;
  t->table_type = type;
  allocate_temperature_values(t, no_steps, no_data);
  int32_t** target = type == 0 ? &t->ids : &t->material_ids;
  free_and_null(target);
  *target = int_calloc(static_cast<size_t>(no_data), __FILE__, __LINE__);
  std::vector<std::string> card;
  int32_t step = -1;
  bool held = false;  // card already read: the STEP that ended a block
  while (held || next_temperature_card(lines, &card)) {
    held = false;
    // Lines outside the blocks (headings of the post file) are read past.
    if (!is_word(card, "STEP")) continue;
    if (++step >= no_steps)
      temperature_card_error(file, "the file holds more than the " + std::to_string(no_steps) +
                                       " STEP blocks of its header");
    int32_t number = 0, other = 0;
    double time = 0.0;
    if (!next_temperature_card(lines, &card) || card.size() < 3 ||
        !card_parse_int(card[0], &number) || !card_parse_int(card[1], &other) ||
        !card_parse_real(card[2], &time))
      temperature_card_error(file, "a STEP line must be followed by the line \"step number time\"");
    if (step > 0 && !(time > t->times[step - 1]))
      temperature_card_error(file, "the times must ascend");
    t->times[step] = time;
    echo_line(echo_values, "TIME   %16.8e\n", time);
    if (!next_temperature_card(lines, &card) || !is_word(card, "EVAL"))
      temperature_card_error(file, "the time line of a STEP block must be followed by EVAL");
    int32_t k = 0;
    while (next_temperature_card(lines, &card)) {
      if (card[0] == "-1") break;
      if (is_word(card, "STEP")) {
        held = true;
        break;
      }
      int32_t id = 0;
      double value = 0.0;
      // The rows of a post file may go on with further columns (the
      // conductivity of "temperature_check"); the temperature is the first.
      if (card.size() < 2 || !card_parse_int(card[0], &id) || !card_parse_real(card[1], &value))
        temperature_card_error(file, "a value line must begin with an id and a temperature");
      if (id < 1) temperature_card_error(file, "id " + card[0] + " is below 1");
      if (k >= no_data)
        temperature_card_error(file, "STEP block " + std::to_string(step + 1) +
                                         " holds more than the " + std::to_string(no_data) +
                                         " values of NO_DATA");
      // The columns are those of the first block; later blocks list them in
      // the same order, so that no value lands in another's column.
      if (step == 0)
        (*target)[k] = id;
      else if ((*target)[k] != id)
        temperature_card_error(file, "id " + std::to_string(id) +
                                         " where the first STEP block has " +
                                         std::to_string((*target)[k]));
      t->values[static_cast<size_t>(step) * no_data + k] = value;
      echo_line(echo_values, "%d %16.8e\n", value, id);
      ++k;
    }
    // A short block would leave its columns at zero.
    if (k != no_data)
      temperature_card_error(file, "STEP block " + std::to_string(step + 1) + " gives " +
                                       std::to_string(k) + " of the " + std::to_string(no_data) +
                                       " values of NO_DATA");
  }
  if (step + 1 != no_steps)
    temperature_card_error(file, "the file holds " + std::to_string(step + 1) + " of the " +
                                     std::to_string(no_steps) + " STEP blocks of its header");
  t->time_count = no_steps;
  t->material_count = type == 1 ? no_data : 0;
  std::vector<int32_t> sorted(*target, *target + no_data);
  std::sort(sorted.begin(), sorted.end());
  const auto twin = std::adjacent_find(sorted.begin(), sorted.end());
  if (twin != sorted.end())
    temperature_card_error(
        file, (type == 0 ? "element " : "material ") + std::to_string(*twin) + " has two columns");
}
