// Reader of the initial-magnetization file of INPUT_TYPE 1 magnets.
#include "source/magnet/magnetization_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "basic/failure.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "source/magnet/magnet_input.h"

namespace {

// Owns the stream and the line buffer, and releases both when the reader returns or when a failure
// unwinds it as std::invalid_argument.
struct _LINE_SOURCE {
  FILE* stream = nullptr;
  char* buffer = nullptr;
  size_t capacity = 0;
  int64_t number = 0;  // lines read so far
  ~_LINE_SOURCE() {
    std::free(buffer);
    if (stream != nullptr) std::fclose(stream);
  }
  // The next line without its line end; false at the end of the file.
  bool next(std::string& line) {
    // Buffer and capacity are passed by address so that one allocation can serve many lines; a
    // negative count marks the end.
    const std::ptrdiff_t n = read_line(&buffer, &capacity, stream);
    if (n < 0) return false;
    ++number;
    line.assign(buffer, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }
};

std::string first_word(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  return word;
}

std::string upper(std::string s) {
  // std::toupper is undefined for most negative values, which a plain char outside ASCII may have,
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The line's leading integer, when it begins with one.
bool leading_integer(const std::string& line, int32_t* value) {
  const std::string word = first_word(line);
  return !word.empty() && card_parse_int(word, value);
}

[[noreturn]] void bad_line(const std::string& name, int64_t number, const std::string& why) {
  fail_invalid_argument("Line " + std::to_string(number) + " of the magnetization file " + name +
                        " " + why + "\n");
}

}  // namespace

std::vector<_MAGNET_ELEMENT_VALUE> read_initial_magnetization_file(const std::string& name,
                                                                   int32_t count, int32_t mat_id) {
  std::vector<_MAGNET_ELEMENT_VALUE> entries;
  write_check_message("\n* Start " + name + " file *\n");
  _LINE_SOURCE file;
  file.stream = fopen_in_workdir(name.c_str(), "r");
  if (file.stream == nullptr)
    fail_invalid_argument("No initial_magnetization.dat file. job is stopped.\n");
  int32_t filled = 0, last = 0;
  std::string line;
  bool ended = false;
  while (!ended && file.next(line)) {
    const std::string word = first_word(line);
    if (word.empty()) break;
    if (leading_integer(line, &last) && last == -1) break;
    // Four letters are enough for EVAL, but NO must be the whole word. In a file written by output
    // mode 4, "Time=..." gives TIME and is skipped, then "No   Prop.No ..." opens the section.
    const std::string head = upper(word.substr(0, 4));
    const bool no_heading = upper(word) == "NO";
    if (!no_heading && head != "EVAL") continue;
    if (no_heading) write_check_message(line + "\n");
    // The count is tested before next(), so a full section consumes no further line. Rows of other
    // materials count as examined too.
    for (int32_t examined = 0; examined < count && file.next(line); ++examined) {
      if (leading_integer(line, &last) && last == -1) break;
      std::istringstream in(line);
      std::string tokens[5];
      // Only five fields are read; the norm and rate columns that the mode 4 output adds are
      // ignored.
      for (std::string& t : tokens) in >> t;
      int32_t element = 0, material = 0;
      double m[3];
      if (!card_parse_int(tokens[0], &element) || !card_parse_int(tokens[1], &material) ||
          !card_parse_real(tokens[2], &m[0]) || !card_parse_real(tokens[3], &m[1]) ||
          !card_parse_real(tokens[4], &m[2]))
        bad_line(name, file.number,
                 "is not \"element MAT_ID MX MY MZ\": end each section with a line -1.");
      // This comes after the parse, so a malformed row stops the job even under another material;
      // the element number is checked for rows of mat_id only.
      if (material != mat_id) continue;
      if (element < 1)
        bad_line(name, file.number, "names element " + std::to_string(element) + ".");
      // filled runs on across sections, while one section examines at most count lines, so this
      // can trigger only from a second section on. With count 2, a third matching row stops here.
      if (filled == count)
        bad_line(name, file.number,
                 "is one row of MAT_ID " + std::to_string(mat_id) + " more than the " +
                     std::to_string(count) + " elements (NO_ELEMS) that the MAGNET part declares.");
      entries.push_back({element, {m[0], m[1], m[2]}});
      ++filled;
      char echo[160];
      std::snprintf(echo, sizeof echo, "%d %d %16.8e %16.8e %16.8e\n", element, material, m[0],
                    m[1], m[2]);
      write_check_message(echo);
    }
    // A -1 inside a section ends the whole reading; a section ended by its count returns to the
    // search for a heading.
    if (last == -1) ended = true;
  }
  if (filled == 0)
    fail_invalid_argument("The magnetization file " + name + " holds no row of MAT_ID " +
                          std::to_string(mat_id) +
                          ": the magnet would have no magnetization. Give its rows under a "
                          "heading line \"No ...\".\n");
  return entries;
}
