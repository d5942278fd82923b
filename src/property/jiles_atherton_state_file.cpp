// Writing and reading the Jiles-Atherton element states of the stored steps
// (property/jiles_atherton_state_file.h).
#include "property/jiles_atherton_state_file.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/gauss_points.h"
#include "io/state_file_values.h"
#include "property/jiles_atherton_state.h"

namespace {

// Saves the global store of hysteresis histories step by step and loads one stored step back into
// it. Opening a file writes a description of the store's layout and then step 0; later steps are
// appended as blocks of equal size. Reading first compares that description with the store
// allocated for the present model, then passes over blocks until the wanted step is found. The
// records go through a temporary buffer and reach the store only after every check, so a refused
// file changes nothing. The store must therefore be allocated before a read, and its layout must
// not change between the writes to one file.
constexpr const char* STATES = "hysteresis states";

constexpr size_t DOUBLES_PER_STATE = sizeof(_JA_STATE) / sizeof(double);
// Records are written and read as raw memory, so a change to the struct changes the file layout.
// This stops the build when the size changes.
static_assert(sizeof(_JA_STATE) == 8 * sizeof(double), "a state is 8 doubles");

}  // namespace

void open_jiles_atherton_state_file(_BLOCKED_FILE* file, double time) {
  const _JA_STORE& s = jiles_atherton_store;
  open_file_replacing(file);
  // The reader takes these words in the same order. MAT_POINTS is among them because it decides
  // how many records an element has and where they lie.
  const int32_t head[4] = {JA_STATE_FILE_MAGIC, JA_STATE_FILE_VERSION, s.elements, mat_points};
  blocked_fwrite(head, sizeof(int32_t), 4, file);
  blocked_fwrite(&s.count, sizeof s.count, 1, file);
  if (s.elements > 0)
    blocked_fwrite(s.points, sizeof(int32_t), static_cast<size_t>(s.elements), file);
  write_jiles_atherton_states(file, 0, time);
}

// A block is 12 bytes of step and time plus 64 bytes per record, so 1000 records take 64012 bytes.
// Without records the step and time are still written, and the step can still be found.
void write_jiles_atherton_states(_BLOCKED_FILE* file, int32_t step, double time) {
  const _JA_STORE& s = jiles_atherton_store;
  blocked_fwrite(&step, sizeof step, 1, file);
  blocked_fwrite(&time, sizeof time, 1, file);
  if (s.count > 0) blocked_fwrite(s.states, sizeof(_JA_STATE), static_cast<size_t>(s.count), file);
  flush_state_file(file);
}

namespace {

// The reader of both entry points; by_records compares the layout of the
// records only (see read_jiles_atherton_states_by_records).
void read_states(_BLOCKED_FILE* file, int32_t step, double* time, bool by_records) {
  const _JA_STORE& s = jiles_atherton_store;
  // An allocated store has this array even for a model without elements, since at least one entry
  // is allocated.
  QVX_CHECK(s.first != nullptr);
  int32_t head[4];
  for (int32_t& word : head) word = read_state_value<int32_t>(file, STATES);
  if (head[0] != JA_STATE_FILE_MAGIC || head[1] != JA_STATE_FILE_VERSION)
    refuse_state_file(file, "is not a file of hysteresis states of this version.");
  const int64_t count = read_state_value<int64_t>(file, STATES);
  const std::string other = "holds the hysteresis states of another model: ";
  if (!by_records && head[2] != s.elements)
    refuse_state_file(file, other + std::to_string(head[2]) + " volume elements, this model " +
                     std::to_string(s.elements) + ".");
  if (head[3] != mat_points)
    refuse_state_file(file, other + "MAT_POINTS " + std::to_string(head[3]) + ", this run " +
                     std::to_string(mat_points) + ".");
  // From here the count equals the store's own, which is not negative, so the size computations
  // below can use it.
  if (count != s.count)
    refuse_state_file(file, other + std::to_string(count) + " evaluation points, this model " +
                     std::to_string(s.count) + ".");
  // Equal totals do not prove equal layouts: elements with 1 and 4 points and elements with 4 and
  // 1 both give 5.
  if (!by_records) {
    for (int32_t i = 0; i < s.elements; ++i)
      if (read_state_value<int32_t>(file, STATES) != s.points[i])
        refuse_state_file(file, other + "volume element " + std::to_string(i + 1) +
                         " has another number of evaluation points.");
  } else {
    // The elements that have states, in table order, with their points.
    if (head[2] < 0 || static_cast<int64_t>(head[2]) * 4 > blocked_bytes_left(file))
      refuse_state_file(file, "is cut short: it ends inside its hysteresis states.");
    // The first element of the store not yet matched. File counts 0, 4, 0, 4 agree with a store
    // whose elements have 4 and 4, because elements without states are passed over on both sides.
    int32_t next = 0;
    for (int32_t i = 0; i < head[2]; ++i) {
      const int32_t points = read_state_value<int32_t>(file, STATES);
      if (points == 0) continue;
      while (next < s.elements && s.first[next] < 0) ++next;
      if (next == s.elements || points != s.points[next])
        refuse_state_file(file, other + "its element " + std::to_string(i + 1) +
                         " has states that no element of this model has in its place.");
      ++next;
    }
  }
  // The counts agree with the model, so one record has a known size; the
  // steps are searched in the order written.
  std::vector<_JA_STATE> records(static_cast<size_t>(count > 0 ? count : 1));
  const size_t bytes = sizeof(_JA_STATE) * static_cast<size_t>(count);
  while (true) {
    int32_t stored = 0;
    // Running out of blocks ends the search: the step is not in the file.
    if (blocked_fread(&stored, sizeof stored, 1, file) != static_cast<int64_t>(sizeof stored))
      fail_runtime_error("Step " + std::to_string(step) + " of file " + file->name +
                         " cannot be read.\n");
    const double at = read_state_value<double>(file, STATES);
    // Tested before the skip as well as before the read, because a seek past the end can succeed
    // and a cut file would then look like one that lacks the step.
    if (static_cast<int64_t>(bytes) > blocked_bytes_left(file))
      refuse_state_file(file, "is cut short: it ends inside its hysteresis states.");
    if (stored != step) {
      if (bytes > 0 && blocked_fseek(file, static_cast<int64_t>(bytes), SEEK_CUR) != 0)
        refuse_state_file(file, "cannot be read.");
      continue;
    }
    if (bytes > 0)
      blocked_fread_exact(records.data(), sizeof(_JA_STATE), static_cast<size_t>(count), file);
    // The record is eight doubles and nothing else, so the buffer can be scanned as one flat
    // array.
    const double* values = reinterpret_cast<const double*>(records.data());
    for (size_t k = 0; k < DOUBLES_PER_STATE * static_cast<size_t>(count); ++k)
      if (!std::isfinite(values[k]))
        refuse_state_file(file, "holds a hysteresis state that is not a number at step " +
                         std::to_string(step) + ".");
    // The first change to the store, after the whole step has been read and found finite.
    if (count > 0) std::memcpy(s.states, records.data(), bytes);
    *time = at;
    return;
  }
}

}  // namespace

void read_jiles_atherton_states(_BLOCKED_FILE* file, int32_t step, double* time) {
  read_states(file, step, time, false);
}

void read_jiles_atherton_states_by_records(_BLOCKED_FILE* file, int32_t step, double* time) {
  read_states(file, step, time, true);
}
