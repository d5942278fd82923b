// Text of the node file "deform_mesh" (option/deformation/deform_mesh_file.h).
#include "option/deformation/deform_mesh_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "basic/failure.h"

namespace {

// Writes and reads back node positions as text, one block per set. The reader takes one block per
// call from the same stream, so its calls must follow the order in which the blocks were written.
// File numbers are matched to set nodes by binary search in the sorted index from
// make_deform_node_index, which has to be built first. Damaged lines end in bad_line, which does
// not return.
constexpr int32_t LINE_BYTES = 2001;  // 2000 characters, the terminator
constexpr int64_t LINE_LIMIT = 100000000;

// The first word of line (at most four characters, upper case) and the
// position after it.
std::string first_word(const char* line, const char** rest) {
  const char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
  *rest = p;
  // Only the returned word is cut to four characters; rest already points past the whole word, so
  // "Units mm" gives "UNIT" and leaves " mm".
  std::string word(start, static_cast<size_t>(std::min<std::ptrdiff_t>(p - start, 4)));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

[[noreturn]] void bad_line(const char* file_name, int64_t line, const char* what) {
  fail_runtime_error(std::string("Line ") + std::to_string(line) + " of " + file_name + " " +
                     what + ": the file is damaged. Run pre-processing again.\n");
}

// Reads a line into buffer; false at the end of the stream. A line that does
// not fit is refused rather than taken in pieces.
bool next_line(FILE* stream, char* buffer, const char* file_name, int64_t* line) {
  if (std::fgets(buffer, LINE_BYTES, stream) == nullptr) return false;
  ++*line;
  const size_t length = std::strlen(buffer);
  // A full buffer without a newline means the line goes on in the stream; the next call would take
  // its remainder for a line of its own.
  if (length == LINE_BYTES - 1 && buffer[length - 1] != '\n' && !std::feof(stream))
    bad_line(file_name, *line, "is longer than 2000 characters");
  return true;
}

// Parses "number x y z"; false when the line does not begin with a number.
bool parse_node_line(const char* text, const char* file_name, int64_t line, long* number,
                     double xyz[3]) {
  char* end = nullptr;
  // strtol sets errno only on failure, so a leftover ERANGE would turn a good number into 0.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (end == text) return false;
  *number = errno == ERANGE ? 0 : n;
  // The closing -1 line has no coordinates and must return before they are demanded.
  if (n == -1) return true;
  for (int c = 0; c < 3; ++c) {
    const char* from = end;
    xyz[c] = std::strtod(from, &end);
    if (end == from || !std::isfinite(xyz[c]))
      bad_line(file_name, line, "is a node line without three finite coordinates");
  }
  return true;
}

}  // namespace

void write_deform_mesh_block(FILE* stream, const int32_t* numbers, const double* positions,
                             int32_t count, double unit) {
  std::fputs("GRID    (I12,3E24.16)\n", stream);
  // With a unit of 0.001 a position of 0.012 m is written as 12. A count of 0 still leaves heading
  // and end line, which keeps later blocks in step with their sets.
  for (int32_t k = 0; k < count; ++k)
    std::fprintf(stream, "%12d %24.16e %24.16e %24.16e\n", numbers[k], positions[3 * k] / unit,
                 positions[3 * k + 1] / unit, positions[3 * k + 2] / unit);
  std::fputs("      -1\n", stream);
}

void end_deform_mesh(FILE* stream) { std::fputs("      -1\n", stream); }

_DEFORM_NODE_INDEX make_deform_node_index(const std::vector<int32_t>& numbers) {
  _DEFORM_NODE_INDEX index;
  index.set_index.resize(numbers.size());
  std::iota(index.set_index.begin(), index.set_index.end(), 0);
  // Numbers {7, 3, 7} give set_index {1, 0, 2} and sorted numbers {3, 7, 7}; stability keeps node
  // 0 ahead of node 2, so a search for 7 finds node 0.
  std::stable_sort(index.set_index.begin(), index.set_index.end(),
                   [&](int32_t a, int32_t b) { return numbers[a] < numbers[b]; });
  index.numbers.reserve(numbers.size());
  for (int32_t k : index.set_index) index.numbers.push_back(numbers[k]);
  return index;
}

int32_t read_deform_mesh_block(FILE* stream, const char* file_name, double unit_factor,
                               const _DEFORM_NODE_INDEX& index, double* deformed, int32_t* found) {
  char buffer[LINE_BYTES];
  int64_t line = 0;
  int32_t taken = 0;
  // The factor is local to the call, so a UNIT MM line does not carry over into the next block.
  double factor = unit_factor;
  bool in_list = false;
  for (int64_t read = 0; read < LINE_LIMIT; ++read) {
    if (!next_line(stream, buffer, file_name, &line)) return taken;
    if (!in_list) {
      const char* rest = nullptr;
      const std::string word = first_word(buffer, &rest);
      if (word.empty()) return taken;
      if (word == "UNIT") {
        const char* after = nullptr;
        if (first_word(rest, &after).compare(0, 2, "MM") == 0) factor = 0.001;
      } else if (word == "GRID") {
        in_list = true;
      }
      continue;
    }
    long number = 0;
    double xyz[3] = {0, 0, 0};
    if (!parse_node_line(buffer, file_name, line, &number, xyz)) continue;
    if (number == -1) return taken;
    // The position found is one in the sorted list; set_index turns it into the node's place in
    // the set, which addresses deformed and found.
    const auto at = std::lower_bound(index.numbers.begin(), index.numbers.end(), number);
    if (at == index.numbers.end() || *at != number) continue;
    const int32_t k = index.set_index[static_cast<size_t>(at - index.numbers.begin())];
    for (int c = 0; c < 3; ++c) deformed[3 * k + c] = xyz[c] * factor;
    found[k] = 1;
    // Repeated lines of one node are counted each time, so missing nodes show in found and not in
    // this total.
    ++taken;
  }
  return taken;
}
