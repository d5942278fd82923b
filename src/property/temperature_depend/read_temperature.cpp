// "temperature.dat" and "temperature.bdf": the temperature input of a job.
#include "property/temperature_depend/read_temperature.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/int_sort.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/foreign_tokenizer.h"
#include "io/release_number.h"
#include "property/mat_property.h"

namespace {

// Reads the temperatures of a job into one _TEMPERATURE_TABLE and leaves its element or node
// columns in ascending id order. read_temperature_input tries temperature.dat first and turns to
// temperature.bdf only when that cannot be opened. For the former, read_dat_file checks the header
// and picks a layout, read_temperature_dat_points takes the id block and then one block per time
// point, and gather assembles each block from cards. All these steps draw on one
// _TEMPERATURE_LINES, so the order of the calls is the order of the file. Accepted cards are
// copied to the check file when one is open.
void echo(const std::string& text) {
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fputs(text.c_str(), check_file->stream);
}

std::string token_list(int32_t count) { return std::to_string(count); }

// Refuses ids below 1 as well as text that is no integer, so the tables hold positive ids only.
int32_t to_id(_TEMPERATURE_LINES* lines, const std::string& token) {
  int32_t id = 0;
  if (!card_parse_int(token, &id))
    temperature_card_error(lines->file, "\"" + token + "\" is not an integer id");
  if (id < 1) temperature_card_error(lines->file, "id " + token + " is below 1");
  return id;
}

double to_real(_TEMPERATURE_LINES* lines, const std::string& token) {
  double v = 0.0;
  if (!card_parse_real(token, &v))
    temperature_card_error(lines->file, "\"" + token + "\" is not a number");
  return v;
}

// Gathers count tokens card by card. fixed_cards: a card that leaves the list
// short holds exactly first (the first card) or 10 (later cards) tokens.
std::vector<std::string> gather(_TEMPERATURE_LINES* lines, int32_t count, int32_t first,
                                bool fixed_cards, const char* what) {
  std::vector<std::string> all, card;
  // Each pass adds at least one token, as next_temperature_card never returns an empty card, so
  // the loop ends with the block or the file.
  while (static_cast<int32_t>(all.size()) < count) {
    if (!next_temperature_card(lines, &card))
      temperature_card_error(lines->file, std::string("the file ends before the ") + what +
                                              " is complete (" + token_list(count) +
                                              " values wanted)");
    const int32_t have = static_cast<int32_t>(all.size());
    const int32_t n = static_cast<int32_t>(card.size());
    // A block has to end at the end of a card; values of the next block may not share its last
    // card.
    if (have + n > count)
      temperature_card_error(lines->file, std::string("the card takes the ") + what + " to " +
                                              std::to_string(have + n) + " values, " +
                                              token_list(count) + " are wanted");
    // For 25 elements a time point has 26 values, the time included, and first is 11: the cards
    // hold 11, 10 and 5. The id block, with first 10, takes 10, 10 and 5.
    const int32_t full = have == 0 ? first : 10;
    if (fixed_cards && have + n < count && n != full)
      temperature_card_error(lines->file, std::string("a card that leaves the ") + what +
                                              " short must hold exactly " +
                                              std::to_string(full) + " values, this one holds " +
                                              std::to_string(n));
    all.insert(all.end(), card.begin(), card.end());
  }
  return all;
}

void read_dat_file(_BLOCKED_FILE* record, int32_t element_count, _TEMPERATURE_TABLE* table) {
  _TEMPERATURE_LINES lines{record, nullptr, 0};
  // read_line may replace the buffer as lines grow, so the release looks up the current pointer at
  // scope exit.
  const ScopeExit release([&] { std::free(lines.buffer); });
  echo("\n* Start temperature.dat file *\n");
  int32_t no_steps = 0, type = 0, no_data = 0, input_type = 0, format = 0, redirect = 0;
  std::vector<std::string> card;
  if (!next_temperature_card(&lines, &card))
    temperature_card_error(record, "the header card is missing");
  // A value missing from a short header counts as 0, so a card with three values leaves
  // INPUT_TYPE, FORMAT and REDIRECT at 0.
  auto header_int = [&](size_t k) {
    int32_t v = 0;
    if (k < card.size() && !card_parse_int(card[k], &v))
      temperature_card_error(record, "header value \"" + card[k] + "\" is not an integer");
    return v;
  };
  // Input of releases before 12 has only two header values; TYPE stays 0, which makes it an
  // element table.
  if (input_release_number < 12.0) {
    no_steps = header_int(0), no_data = header_int(1);
  } else {
    echo("* NO_STEPS * TYPE * NO_DATA * INPUT_TYPE * FORMAT * REDIRECT *\n");
    no_steps = header_int(0), type = header_int(1), no_data = header_int(2);
    input_type = header_int(3), format = header_int(4), redirect = header_int(5);
  }
  if (no_steps < 1) temperature_card_error(record, "NO_STEPS must be at least 1");
  if (type != 0 && type != 1) temperature_card_error(record, "TYPE must be 0 or 1");
  if (no_data < 1) temperature_card_error(record, "NO_DATA must be at least 1");
  if (input_type != 0) temperature_card_error(record, "INPUT_TYPE must be 0");
  // An element table needs one column for each element of the model; a material table may have any
  // positive number of columns.
  if (type == 0 && no_data != element_count)
    fail_invalid_argument(
        "Number of elements in temperature.dat is not equal to necessary number " +
        std::to_string(element_count));
  // Every value takes at least two bytes of the file.
  refuse_count_beyond_input(record, static_cast<int64_t>(no_steps) * (static_cast<int64_t>(no_data) + 1));
  // A nonzero FORMAT hands the rest of the file to the time series reader and returns, so the
  // check for surplus cards below applies to the plain layout alone.
  if (format != 0) {
    read_temperature_time_series(&lines, table, no_steps, no_data, type, redirect == 0);
    table->input_type = input_type;
    return;
  }
  read_temperature_dat_points(&lines, table, no_steps, no_data, type, true);
  table->input_type = input_type;
  // A value card after the last time point would be passed over unread.
  if (next_temperature_card(&lines, &card))
    temperature_card_error(record, "the file holds more than the " + std::to_string(no_steps) +
                                       " time points of its header");
}

}  // namespace

// The number reported is that of the last line read, because the counter includes comment and
// blank lines.
[[noreturn]] void temperature_card_error(const _BLOCKED_FILE* file, const std::string& what) {
  fail_invalid_argument("Error in card No." + std::to_string(file->card_counter) + " in file " +
                        file->name + ": " + what + ".\n Job stops.\n");
}

// Delivers the next card that holds values, split into tokens, and false at the end of the file.
// Comments and blank lines are passed over.
bool next_temperature_card(_TEMPERATURE_LINES* lines, std::vector<std::string>* tokens) {
  for (;;) {
    const std::ptrdiff_t n = read_line(&lines->buffer, &lines->capacity, lines->file->stream);
    if (n < 0) return false;
    // Counted before any line is skipped or refused, so that error messages match the position in
    // the file.
    ++lines->file->card_counter;
    std::string line(lines->buffer, static_cast<size_t>(n));
    if (line.find('\0') != std::string::npos)
      temperature_card_error(lines->file, "the line holds a NUL byte");
    // Only a star in the very first column marks a comment; after a leading blank it is read as a
    // value.
    if (!line.empty() && line[0] == '*') continue;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    *tokens = split_card(trim_string(line), ' ');
    if (tokens->empty()) continue;
    echo(line + "\n");
    return true;
  }
}

// Expects the stream just behind the header. The id block names the columns, elements for type 0
// and materials for type 1, and each time point then gives its time followed by one value per
// column in that order.
void read_temperature_dat_points(_TEMPERATURE_LINES* lines, _TEMPERATURE_TABLE* t,
                                 int32_t no_steps, int32_t no_data, int32_t type,
                                 bool fixed_cards) {
  QVX_CHECK(no_steps >= 1 && no_data >= 1);
  t->table_type = type;
  allocate_temperature_values(t, no_steps, no_data);
  int32_t** target = type == 0 ? &t->ids : &t->material_ids;
  // Whatever array the slot held is dropped, so the new one has exactly no_data entries.
  free_and_null(target);
  *target = int_calloc(static_cast<size_t>(no_data), __FILE__, __LINE__);
  echo("* IDS *\n");
  const std::vector<std::string> ids = gather(lines, no_data, 10, fixed_cards, "id block");
  for (int32_t i = 0; i < no_data; ++i) (*target)[i] = to_id(lines, ids[static_cast<size_t>(i)]);
  echo("* TIME * IDS *\n");
  for (int32_t j = 0; j < no_steps; ++j) {
    const std::vector<std::string> v =
        gather(lines, no_data + 1, 11, fixed_cards, "time point");
    t->times[j] = to_real(lines, v[0]);
    // Equal times are refused as well, and so is NaN: 0, 10, 10 fails at the third point.
    if (j > 0 && !(t->times[j] > t->times[j - 1]))
      temperature_card_error(lines->file, "the times must ascend");
    // Values lie time by time: with 3 columns, column 1 of time point 2 goes to index 2 * 3 + 1 =
    // 7. The source index is one higher than the column because v[0] is the time.
    for (int32_t i = 0; i < no_data; ++i)
      t->values[static_cast<size_t>(j) * no_data + i] = to_real(lines, v[static_cast<size_t>(i) + 1]);
  }
  t->time_count = no_steps;
  t->material_count = type == 1 ? no_data : 0;
  if (type == 0) {
    // Duplicates are sought in a sorted copy, since the ids themselves must stay aligned with the
    // value columns. Ids 7, 3, 7 sort to 3, 7, 7, and the neighbouring pair reveals element 7.
    std::vector<int32_t> sorted(*target, *target + no_data);
    std::sort(sorted.begin(), sorted.end());
    const auto twin = std::adjacent_find(sorted.begin(), sorted.end());
    if (twin != sorted.end())
      temperature_card_error(lines->file, "element " + std::to_string(*twin) +
                                              " has two columns in the id block");
  }
}

// Replaces the table's material list with the ids of those materials that need a temperature, in
// the order of mat_properties.
void collect_temperature_material_ids(_TEMPERATURE_TABLE* t) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < no_mat_ids; ++i)
    if (material_needs_temperature(&mat_properties[i])) ids.push_back(mat_properties[i].mat_id);
  free_and_null(&t->material_ids);
  // At least one entry is allocated even when no material qualifies; material_count, then 0, tells
  // that the list is empty.
  t->material_ids = int_calloc(std::max<size_t>(ids.size(), 1), __FILE__, __LINE__);
  std::copy(ids.begin(), ids.end(), t->material_ids);
  t->material_count = static_cast<int32_t>(ids.size());
}

// Puts the ids in ascending order and moves the values of every time point along with them.
// Material tables keep the order of their input.
void sort_temperature_table(_TEMPERATURE_TABLE* t) {
  if (t->table_type == TEMPERATURE_MATERIAL_TABLE) return;
  const int32_t n = t->table_type == TEMPERATURE_NODE_TABLE ? t->node_count : t->element_count;
  if (n <= 1) return;
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Sorts positions, not ids, so one permutation serves all rows: ids 9, 4, 6 give the order 1, 2,
  // 0, and a row 90, 40, 60 becomes 40, 60, 90.
  sort_indices_by_value(n, order.data(), t->ids);
  std::vector<int32_t> ids(static_cast<size_t>(n));
  std::vector<double> row(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = t->ids[order[static_cast<size_t>(i)]];
  std::copy(ids.begin(), ids.end(), t->ids);
  for (int32_t j = 0; j < t->time_count; ++j) {
    double* v = &t->values[static_cast<size_t>(j) * n];
    // Gathered in a separate row first, because writing in place would overwrite values still to
    // be moved.
    for (int32_t i = 0; i < n; ++i) row[static_cast<size_t>(i)] = v[order[static_cast<size_t>(i)]];
    std::copy(row.begin(), row.end(), v);
  }
}

void read_temperature_input(int32_t element_count, int32_t node_count, _TEMPERATURE_TABLE* t) {
  _BLOCKED_FILE* record = new_file("temperature.dat", 0);
  // Captures record by reference, so it releases whichever file record is current, also after the
  // switch to the second file name.
  const ScopeExit release([&] { record = delete_file(record); });
  if (try_open_file(record, "r") != nullptr) {
    record->card_counter = 0;
    read_dat_file(record, element_count, t);
  } else {
    record = delete_file(record);
    record = new_file("temperature.bdf", 0);
    FILE* stream = open_file(record, "r");
    read_temperature_bdf(stream, "temperature.bdf", element_count, node_count, t);
  }
  echo("* End temperature.dat file *\n\n");
  // Done last and for both file formats, since neither has to list its ids in order.
  sort_temperature_table(t);
}
