// Block "9_Output_Step": reading both forms, and the questions the run asks
// of the output step sets.
#include "post/output_step.h"

#include <cmath>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/time_axis.h"

// Holds the run's selection of output steps and answers which steps it covers. One of two readers,
// for JSON or for cards, gathers the sets in a local vector, which is then copied into the global
// record that the queries walk. Both the yes-or-no question and the output count rest on one
// helper that jumps to the next selected step. The count therefore has to follow the storing of
// the sets, and the card reader also needs total_steps to be set beforehand.
_OUTPUT_STEP_SETS output_step_sets = {nullptr, 0, 0, 0};
int32_t time_diff = 3;
int32_t output_count = 0;

static const char* const block_name = "9_Output_Step";

// Touches the array and its count only, so options a reader has already stored survive. The count
// drops to 0 together with the free, so no query can walk a released array; a count of 0 leaves
// the pointer null.
void create_output_step_sets(int32_t count) {
  free_and_null(&output_step_sets.sets);
  output_step_sets.set_count = 0;
  QVX_CHECK(count >= 0);
  if (count == 0) return;
  output_step_sets.sets = QVX_CALLOC(_OUTPUT_STEP_SET, static_cast<size_t>(count));
  output_step_sets.set_count = count;
}

static void store_sets(const std::vector<_OUTPUT_STEP_SET>& sets) {
  create_output_step_sets(static_cast<int32_t>(sets.size()));
  for (size_t i = 0; i < sets.size(); ++i) output_step_sets.sets[i] = sets[i];
}

// The smallest step >= from that set selects, or -1 when none. 64-bit:
// INITIAL_STEP + k STEP_INTERVAL may pass the int32 range.
static int64_t next_selected(const _OUTPUT_STEP_SET& set, int64_t from) {
  const int64_t first = set.initial_step;
  // Answered before LAST_STEP is looked at, which is why a set whose LAST_STEP lies below
  // INITIAL_STEP still selects its initial step.
  if (from <= first) return first;
  if (from > set.last_step) return -1;
  // Rounds the quotient up and relies on an interval of at least 1. With first 5, interval 10 and
  // from 6, k = (1 + 9) / 10 = 1 and the step is 15.
  const int64_t k = (from - first + set.step_interval - 1) / set.step_interval;
  const int64_t step = first + k * set.step_interval;
  return step <= set.last_step ? step : -1;
}

int32_t is_output_step(int32_t step) {
  // Sets may come in any order: a step that only a later set selects is
  // still an output step.
  for (int32_t i = 0; i < output_step_sets.set_count; ++i)
    if (next_selected(output_step_sets.sets[i], step) == step) return 1;
  return 0;
}

int32_t last_output_step() {
  QVX_CHECK(output_step_sets.set_count >= 1);
  const _OUTPUT_STEP_SET& set = output_step_sets.sets[output_step_sets.set_count - 1];
  if (set.last_step < set.initial_step) return set.initial_step;
  // Takes off the remainder past the last full interval: for 1, 10, 4 it is 10 - 9 % 4 = 9, the
  // end of 1, 5, 9.
  return set.last_step - (set.last_step - set.initial_step) % set.step_interval;
}

int32_t first_output_step_interval() {
  return output_step_sets.set_count == 0 ? 0 : output_step_sets.sets[0].step_interval;
}

int32_t count_time_points(double start, double end, double step) {
  int32_t count = 0;
  double t = start;
  // Repeated addition drifts, so a point just past end still counts: from 0 to 0.3 by 0.1 the
  // fourth point comes out slightly above 0.3 and the count is 4. The ratio test would divide by
  // zero at end 0, hence the separate absolute test.
  while (t <= end || (end != 0.0 && std::fabs(t / end - 1.0) < 1e-6) ||
         (end == 0.0 && std::fabs(t) < 1e-20)) {
    ++count;
    t += step;
  }
  return count;
}

// The output steps among 0 .. last, jumping from one selected step to the
// next: the cost follows the outputs, not the steps of the run.
static int32_t count_output_steps(int64_t last) {
  int32_t count = 0;
  int64_t from = 0;
  while (from <= last) {
    int64_t next = -1;
    for (int32_t i = 0; i < output_step_sets.set_count; ++i) {
      const int64_t s = next_selected(output_step_sets.sets[i], from);
      // Keeps the nearest candidate over all sets; -1 marks a set with nothing left.
      if (s >= 0 && (next < 0 || s < next)) next = s;
    }
    if (next < 0 || next > last) break;
    ++count;
    // Moving past the counted step makes a step shared by several sets count once: sets 1, 10, 5
    // and 6, 6, 1 give steps 1 and 6, a count of 2.
    from = next + 1;
  }
  return count;
}

static void read_json_form(std::vector<_OUTPUT_STEP_SET>& sets) {
  if (!input_json.isMember(block_name))
    json_fatal_error("No '9_Output_Step' key found in JSON.", input_json);
  const Json::Value block = input_json[block_name];
  int32_t* v = card_values.ints;
  // A missing key becomes 0 here, which read_output_step then turns into 3.
  if (!json_int_key(block, "TIME_DIFF", &time_diff)) time_diff = 0;
  if (json_int_key(block, "RESTART_FILE_OPTION", &v[0]) && v[0] != 0 && v[0] != 1)
    json_block_error("RESTART_FILE_OPTION");
  if (json_int_key(block, "ALL_STEP_OUTPUT", &v[1]) && v[1] < 0)
    json_block_error("ALL_STEP_OUTPUT");
  std::vector<std::vector<int32_t>> rows;
  json_int_array_2d(block, "OUTPUT_STEP_SET", rows);
  if (rows.empty()) json_fatal_error("No OUTPUT_STEP_SET in 9_Output_Step keys found.", block);
  for (const char* key : {"TIME_DIFF", "RESTART_FILE_OPTION", "ALL_STEP_OUTPUT", "OUTPUT_STEP_SET"})
    echo_json_key(block_name, key);
  for (const std::vector<int32_t>& row : rows) {
    if (row.size() != 3)
      json_fatal_error(
          "OUTPUT_STEP_SET key in No '9_Output_Step' must have 3 array, e.g., [ 1, 1, 1,] in "
          "JSON.",
          input_json);
    // A set that never advances would hold every later question forever.
    if (row[2] < 1) json_block_error("OUTPUT_STEP_SET");
    sets.push_back({row[0], row[1], row[2]});
  }
  output_step_sets.restart_file_option = v[0];
  output_step_sets.all_step_output = v[1];
}

static Json::Value set_triple(const _OUTPUT_STEP_SET& set) {
  Json::Value triple(Json::arrayValue);
  triple.append(set.initial_step);
  triple.append(set.last_step);
  triple.append(set.step_interval);
  return triple;
}

static void read_card_form(std::vector<_OUTPUT_STEP_SET>& sets) {
  int32_t* v = card_values.ints;
  write_card_heading(
      "* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * RESTART_FILE_OPTION * "
      "ALL_STEP_OUTPUT * CONT *\n");
  read_card_values(input_card_file, "%d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6]);
  // Steps are counted over every group of the run.
  if (v[0] < 1 || v[0] > total_steps || v[1] < v[0] || v[2] < 1 || (v[4] != 0 && v[4] != 1) ||
      v[5] < 0 || v[6] < 0)
    card_error(input_card_file);
  sets.push_back({v[0], v[1], v[2]});
  // Mirrors the cards under the same keys the JSON form uses. TIME_DIFF goes in as it was read,
  // before read_output_step maps other values to 3.
  Json::Value& out = input_json[block_name];
  out["TIME_DIFF"] = v[3];
  out["RESTART_FILE_OPTION"] = v[4];
  out["ALL_STEP_OUTPUT"] = v[5];
  out["OUTPUT_STEP_SET"] = Json::Value(Json::arrayValue);
  out["OUTPUT_STEP_SET"].append(set_triple(sets[0]));
  time_diff = v[3];
  output_step_sets.restart_file_option = v[4];
  output_step_sets.all_step_output = v[5];
  // The further sets grow as their cards are read: CONT alone sizes nothing.
  const int32_t count = v[6] == 0 ? 1 : v[6];
  // Starts at 1 because the first card already carried a set: CONT 0 and 1 both mean a single set,
  // and CONT 3 reads two more cards.
  for (int32_t i = 1; i < count; ++i) {
    write_card_heading("* INITIAL_STEP * LAST_STEP * STEP_INTERVAL *\n");
    _OUTPUT_STEP_SET set = {0, 0, 0};
    read_card_values(input_card_file, "%d %d %d", &set.initial_step, &set.last_step,
                     &set.step_interval);
    if (set.step_interval < 1) card_error(input_card_file);
    sets.push_back(set);
    out["OUTPUT_STEP_SET"].append(set_triple(set));
  }
}

int32_t read_output_step() {
  // Must come before the readers, since it also resets time_diff and the two options they fill in.
  free_output_steps();
  std::vector<_OUTPUT_STEP_SET> sets;
  if (is_json_input())
    read_json_form(sets);
  else
    read_card_form(sets);
  if (time_diff != 1 && time_diff != 2) time_diff = 3;
  store_sets(sets);
  // Reads the global sets, so it has to follow store_sets.
  output_count = count_output_steps(total_steps);
  return 0;
}

void free_output_steps() {
  // Released before the record is overwritten, otherwise the only pointer to the array would be
  // lost.
  free_and_null(&output_step_sets.sets);
  output_step_sets = {nullptr, 0, 0, 0};
  time_diff = 3;
  output_count = 0;
}
