// Writing and reading the play-model element states of the stored steps
// (property/play_model_state_file.h).
#include "property/play_model_state_file.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/initial_conditions.h"
#include "io/state_file_values.h"
#include "mesh/meshed_model.h"
#include "property/play_model_state.h"

namespace {

// Saves the play-model store step by step in a binary file and loads one step back to continue a
// run or post-process it. The layout of the store is written once at the head, and each step
// follows as its number, its time and two raw blocks of doubles. Reading first compares that
// layout with the allocated store, which fixes the size of every step, then skips forward to the
// step wanted. The store must therefore be allocated before either direction is used.
constexpr const char* STATES = "hysteresis states";

// Records are written as raw memory and checked as a flat array of doubles, so a new or padded
// member of _PLAY_STATE would change the file format and break the finiteness check.
static_assert(sizeof(_PLAY_STATE) == 8 * sizeof(double), "a record is 8 doubles");

bool all_finite(const double* v, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

}  // namespace

void open_play_model_state_file(_BLOCKED_FILE* file, double time) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  open_file_replacing(file);
  // The reader picks these words by position, so their order is part of the format.
  const int32_t head[4] = {PLAY_STATE_FILE_MAGIC, PLAY_STATE_FILE_VERSION, s.elements, mat_points};
  blocked_fwrite(head, sizeof(int32_t), 4, file);
  blocked_fwrite(&s.count, sizeof s.count, 1, file);
  blocked_fwrite(&s.state_values, sizeof s.state_values, 1, file);
  // Elements without play-model states are written too, as 0 and 0 from the zeroed arrays; the
  // reader by records relies on this to pass over them.
  for (int32_t i = 0; i < s.elements; ++i) {
    const int32_t layout[2] = {s.points[i], s.widths[i]};
    blocked_fwrite(layout, sizeof(int32_t), 2, file);
  }
  write_play_model_states(file, 0, time);
}

void write_play_model_states(_BLOCKED_FILE* file, int32_t step, double time) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  // With no records the store still holds one placeholder entry, which must not reach the file.
  if (s.count > 0) blocked_fwrite(s.states, sizeof(_PLAY_STATE), static_cast<size_t>(s.count), file);
  if (s.state_values > 0)
    blocked_fwrite(s.hysteron_states, sizeof(double), static_cast<size_t>(s.state_values), file);
  flush_state_file(file);
}

namespace {

// The reader of both entry points; by_records compares the layout of the
// records only (see read_play_model_states_by_records).
void read_states(_BLOCKED_FILE* file, int32_t step, double* time, bool by_records) {
  const _PLAY_MODEL_STORE& s = play_model_store;
  // The array is allocated with at least one entry even for an empty table, so null means that no
  // store was allocated.
  QVX_CHECK(s.first != nullptr);
  int32_t head[4];
  for (int32_t& word : head) word = read_state_value<int32_t>(file, STATES);
  if (head[0] != PLAY_STATE_FILE_MAGIC || head[1] != PLAY_STATE_FILE_VERSION)
    refuse_state_file(file, "is not a file of play-model hysteresis states of this version.");
  const int64_t count = read_state_value<int64_t>(file, STATES);
  const int64_t values = read_state_value<int64_t>(file, STATES);
  const std::string other = "holds the hysteresis states of another model: ";
  if (!by_records && head[2] != s.elements)
    refuse_state_file(file, other + std::to_string(head[2]) + " volume elements, this model " +
                     std::to_string(s.elements) + ".");
  // Checked in both modes, since the meaning of a record's position within its element depends on
  // this setting.
  if (head[3] != mat_points)
    refuse_state_file(file, other + "MAT_POINTS " + std::to_string(head[3]) + ", this run " +
                     std::to_string(mat_points) + ".");
  if (count != s.count || values != s.state_values)
    refuse_state_file(file, other + std::to_string(count) + " evaluation points of " +
                     std::to_string(values) + " play-state values, this model " +
                     std::to_string(s.count) + " of " + std::to_string(s.state_values) + ".");
  if (!by_records) {
    for (int32_t i = 0; i < s.elements; ++i) {
      const int32_t points = read_state_value<int32_t>(file, STATES), width = read_state_value<int32_t>(file, STATES);
      if (points != s.points[i] || width != s.widths[i])
        refuse_state_file(file, other + "volume element " + std::to_string(i + 1) +
                         " has another number of evaluation points or hysterons.");
    }
  } else {
    // The elements that have states, in table order, with their points and
    // play-state widths.
    if (head[2] < 0 || static_cast<int64_t>(head[2]) * 8 > blocked_bytes_left(file))
      refuse_state_file(file, "is cut short: it ends inside its hysteresis states.");
    // Two cursors run in step: i over the file's elements, next over the store's, each passing
    // over elements without states. If the file has states at elements 2 and 4 and the store at 1
    // and 2, file element 2 is matched with store element 1 and file element 4 with store element
    // 2. The records then lie in the same order in both, so the blocks can be copied whole.
    int32_t next = 0;
    for (int32_t i = 0; i < head[2]; ++i) {
      const int32_t points = read_state_value<int32_t>(file, STATES), width = read_state_value<int32_t>(file, STATES);
      if (points == 0 && width == 0) continue;
      while (next < s.elements && s.first[next] < 0) ++next;
      if (next == s.elements || points != s.points[next] || width != s.widths[next])
        refuse_state_file(file, other + "its element " + std::to_string(i + 1) +
                         " has states that no element of this model has in its place.");
      ++next;
    }
  }
  // The counts agree with the store, so a step has a known size; the steps
  // are searched in the order written.
  const size_t record_bytes = sizeof(_PLAY_STATE) * static_cast<size_t>(count);
  const size_t value_bytes = sizeof(double) * static_cast<size_t>(values);
  // Size of one step after its number and time: 10 records with 200 play-state values take 10 * 64
  // + 200 * 8 = 2240 bytes.
  const int64_t bytes = static_cast<int64_t>(record_bytes + value_bytes);
  while (true) {
    int32_t stored = 0;
    // Running out of data here means that every stored step was passed without a match, so the
    // step asked for is not in the file.
    if (blocked_fread(&stored, sizeof stored, 1, file) != static_cast<int64_t>(sizeof stored))
      fail_runtime_error("Step " + std::to_string(step) + " of file " + file->name +
                         " cannot be read.\n");
    // Read for skipped steps as well, so that the position is at the start of the records before
    // the seek.
    const double at = read_state_value<double>(file, STATES);
    if (bytes > blocked_bytes_left(file))
      refuse_state_file(file, "is cut short: it ends inside its hysteresis states.");
    if (stored != step) {
      if (bytes > 0 && blocked_fseek(file, bytes, SEEK_CUR) != 0) refuse_state_file(file, "cannot be read.");
      continue;
    }
    // Read into temporaries first: a refusal during reading or checking must leave the store as it
    // was.
    std::vector<_PLAY_STATE> records(static_cast<size_t>(count > 0 ? count : 1));
    std::vector<double> states(static_cast<size_t>(values > 0 ? values : 1));
    if (count > 0)
      blocked_fread_exact(records.data(), sizeof(_PLAY_STATE), static_cast<size_t>(count), file);
    if (values > 0)
      blocked_fread_exact(states.data(), sizeof(double), static_cast<size_t>(values), file);
    if (!all_finite(reinterpret_cast<const double*>(records.data()), 8 * static_cast<size_t>(count)) ||
        !all_finite(states.data(), static_cast<size_t>(values)))
      refuse_state_file(file, "holds a hysteresis state that is not a number at step " +
                       std::to_string(step) + ".");
    // Only now, with both blocks read and checked, are the store and the caller's time changed.
    if (count > 0) std::memcpy(s.states, records.data(), record_bytes);
    if (values > 0) std::memcpy(s.hysteron_states, states.data(), value_bytes);
    *time = at;
    return;
  }
}

}  // namespace

void read_play_model_states(_BLOCKED_FILE* file, int32_t step, double* time) {
  read_states(file, step, time, false);
}

void read_play_model_states_by_records(_BLOCKED_FILE* file, int32_t step, double* time) {
  read_states(file, step, time, true);
}

// The order of the three stages matters. Allocation comes first because the reader compares the
// file with the store, and loading comes before the new file is opened because opening writes the
// store out as step 0. A continued run thus records the states it started from, while a fresh run
// records zeros.
void start_play_model_states(double time) {
  allocate_play_model_state(no_v_elements, v_elements);
  // An initial_step of -1 stands for a run that does not start from a stored step.
  if (initial_step != -1) {
    _BLOCKED_FILE* file = old_hysteresis_states_file;
    if (try_open_file(file, "r") == nullptr)
      fail_logic_error(
          "The run starts from stored step " + std::to_string(initial_step) +
          " of a model with play-model materials and needs the states of that step: copy "
          "the file hysteresis_states of the stored run to old_hysteresis_states, as its "
          "solutions to old_solutions.\n");
    // A continued static run takes its step k from stored step
    // INITIAL_STEP + k - 1, so it starts from the states of the step before.
    const int32_t step =
        initial_step - (data_type == 3 && analysis_type.analysis_static != 0 ? 1 : 0);
    // The stored time is read but not used; step 0 of the new file carries the time passed by the
    // caller.
    double at = 0.0;
    read_play_model_states(file, step, &at);
    close_file(file);
  }
  open_play_model_state_file(hysteresis_states_file, time);
}
