// Readers of native post, time-series and initial-magnetization files.
#include "io/native_post_readers.h"

#include "io/potential_gauge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/text_helpers.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/native_geom_scan.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"

namespace {

// fgets keeps one byte for the terminator, so one call takes at most 2000 characters. A longer
// line comes in pieces, each counted and parsed as a line of its own.
constexpr int32_t LINE_BYTES = 2001;
constexpr int64_t MAX_LINES = 100000000;

// Line reader with the keyword rule of these formats.
struct _LINE_READER {
  FILE* stream;
  char line[LINE_BYTES];
  int64_t lines = 0;

  // False at the end of the file, at a line without a token, or past the
  // line limit.
  bool next() {
    if (lines >= MAX_LINES || std::fgets(line, LINE_BYTES, stream) == nullptr) return false;
    ++lines;
    // Seven characters are enough here: the token only shows that the line is not blank. Since a
    // blank line gives false just as the end of the file does, it ends the section and the reading
    // loops built on this call.
    char token[8];
    return std::sscanf(line, "%7s", token) == 1;
  }
  bool keyword(const char* word) const {
    char token[8] = {};
    if (std::sscanf(line, "%7s", token) != 1) return false;
    // Cutting the token at four characters lets a header with a suffix match: "GRID," is compared
    // as "GRID". The comparison ignores case.
    token[4] = '\0';
    return string_equal_nocase(token, word) != 0;
  }
  // A data line whose first number is -1 ends a section.
  bool section_end() const {
    int32_t first = 0;
    return std::sscanf(line, "%d", &first) == 1 && first == -1;
  }
};

[[noreturn]] void bad_file(const _BLOCKED_FILE* file, const std::string& what) {
  fail_invalid_argument(std::string("file ") + file->name + ": " + what + "\n");
}

}  // namespace

// Gathers the EVAL records of all sections in one flat list, then copies them into one array per
// section. The table has a single record count, so sections of unequal length are refused. In the
// outer loop, pending means that reader.line holds a line not yet examined.
void read_native_post_data(_ELEMENT_POST_TABLE* result, _BLOCKED_FILE* file) {
  _LINE_READER reader;
  reader.stream = open_file(file, "r");
  std::vector<_ELEMENT_POST_RECORD> records;
  std::vector<int32_t> section_sizes;
  bool pending = reader.next();
  while (pending) {
    if (reader.keyword("STEP")) {
      // The result is not tested, because at the end of the file the following call fails as well
      // and ends the loop.
      reader.next();  // step number, number, time
      pending = reader.next();
      continue;
    }
    if (!reader.keyword("EVAL")) {
      pending = reader.next();
      continue;
    }
    int32_t count = 0;
    // Stays false when the section stops without a -1 line, at the end of the file or at a blank
    // line. The outer loop then ends, but the section read so far is still counted.
    pending = false;
    while (reader.next()) {
      if (reader.section_end()) {
        pending = reader.next();
        break;
      }
      // Zeroed first, so values that a short line does not give stay 0.
      _ELEMENT_POST_RECORD record = {0, {0, 0, 0, 0}};
      std::sscanf(reader.line, "%d %lf %lf %lf %lf", &record.element, &record.values[0],
                  &record.values[1], &record.values[2], &record.values[3]);
      records.push_back(record);
      ++count;
    }
    section_sizes.push_back(count);
  }
  close_file(file);
  const int32_t sections = static_cast<int32_t>(section_sizes.size());
  // The last section sets the expected length; the earlier ones are compared with it.
  const int32_t count = sections > 0 ? section_sizes.back() : 0;
  for (int32_t s = 0; s < sections; ++s)
    if (section_sizes[s] != count)
      bad_file(file, "section " + std::to_string(s + 1) + " holds " +
                         std::to_string(section_sizes[s]) + " records, the last holds " +
                         std::to_string(count) + ".");
  result->section_count = sections;
  result->record_count = count;
  result->sections = QVX_CALLOC(_ELEMENT_POST_RECORD*, sections);
  int32_t low = 0, high = 0;
  for (int32_t s = 0; s < sections; ++s) {
    result->sections[s] = QVX_CALLOC(_ELEMENT_POST_RECORD, count);
    for (int32_t k = 0; k < count; ++k) {
      // Sections lie one after the other in the flat list, which the equal lengths checked above
      // make addressable: with 10 records each, record 4 of section 2 is at 2 * 10 + 4 = 24,
      // counted from 0.
      const _ELEMENT_POST_RECORD& r = records[static_cast<size_t>(s) * count + k];
      result->sections[s][k] = r;
      // The first record sets both limits, so the initial 0 shows up in the summary only when
      // there are no records.
      if ((s == 0 && k == 0) || r.element < low) low = r.element;
      if ((s == 0 && k == 0) || r.element > high) high = r.element;
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "*** %s file has been read ******************\n", file->name);
  write_check_message(text);
  std::snprintf(text, sizeof text, "    Number of elements    %d : min %d : max %d\n\n", count, low,
                high);
  write_check_message(text);
  // Comes last because the summary above still reads file->name. The time-series and magnetization
  // readers below only close their file.
  delete_file(file);
}

void free_element_post_table(_ELEMENT_POST_TABLE* table) {
  // The section arrays go before the pointer array that leads to them. The counts are zeroed
  // afterwards, so a repeated call does not walk the released table.
  for (int32_t s = 0; s < table->section_count; ++s) free_and_null(&table->sections[s]);
  free_and_null(&table->sections);
  table->section_count = 0;
  table->record_count = 0;
}

// Reads STEP and EVAL sections into arrays sized beforehand from steps and elements, so each index
// is checked before it is used. The values are packed by entries per step, not by elements. The
// caller arrays are only allocated here, and free_time_series releases them with the rest.
void read_native_time_series(_BLOCKED_FILE* file, _TIME_SERIES* result, int32_t steps,
                             int32_t entries, int32_t elements, bool keep_numbers,
                             bool second_array, bool quiet) {
  // entries <= elements keeps both indexes of the read loop in bounds. With 3 steps, 4 entries and
  // 10 elements, values has 30 places and the highest one written is 2 * 4 + 3 = 11.
  QVX_CHECK(steps >= 0 && entries >= 0 && entries <= elements);
  *result = _TIME_SERIES();
  result->element_count = elements;
  result->element_numbers = int_calloc(elements, __FILE__, __LINE__);
  result->times = double_calloc(steps, __FILE__, __LINE__);
  result->values = double_calloc(static_cast<size_t>(steps) * elements, __FILE__, __LINE__);
  const int32_t caller_size = keep_numbers ? entries : elements;
  result->caller_arrays[0] = double_calloc(caller_size, __FILE__, __LINE__);
  if (second_array) result->caller_arrays[1] = double_calloc(caller_size, __FILE__, __LINE__);

  _LINE_READER reader;
  reader.stream = open_file(file, "r");
  // Starts at -1 so that the first STEP header gives index 0; it also marks that no step has
  // begun.
  int32_t step = -1;
  char text[64];
  bool pending = reader.next();
  while (pending) {
    if (reader.keyword("STEP")) {
      if (++step >= steps)
        bad_file(file, "holds more than the " + std::to_string(steps) + " steps expected.");
      reader.next();
      // The two integers are read only to reach the time behind them. A time that does not parse
      // stays 0.
      int32_t number = 0, other = 0;
      double time = 0.0;
      std::sscanf(reader.line, "%d %d %lf", &number, &other, &time);
      result->times[step] = time;
      result->step_count = step + 1;
      if (!quiet) {
        std::snprintf(text, sizeof text, "TIME   %16.8e\n", time);
        write_check_message(text);
      }
      pending = reader.next();
      continue;
    }
    if (!reader.keyword("EVAL")) {
      pending = reader.next();
      continue;
    }
    // step is the row index of values, so a section met while it is still -1 would have no row to
    // go to.
    if (step < 0) bad_file(file, "has an EVAL section before its first STEP.");
    // Restarts with each EVAL section, so a second section within the same step overwrites the row
    // of the first.
    int32_t k = 0;
    pending = false;
    while (reader.next()) {
      if (reader.section_end()) {
        pending = reader.next();
        break;
      }
      if (k >= entries)
        bad_file(file, "holds more than the " + std::to_string(entries) +
                           " values expected in step " + std::to_string(step + 1) + ".");
      int32_t element = 0;
      double value = 0.0;
      std::sscanf(reader.line, "%d %lf", &element, &value);
      // One list serves the whole series: each section writes it again from the start, and the
      // numbers read last remain.
      result->element_numbers[k] = element;
      result->values[static_cast<size_t>(step) * entries + k] = value;
      if (!quiet) {
        std::snprintf(text, sizeof text, "%d %16.8e\n", element, value);
        write_check_message(text);
      }
      ++k;
    }
    // The longest section counts, since sections may hold fewer than entries values.
    if (keep_numbers) result->entry_count = std::max(result->entry_count, k);
  }
  close_file(file);
}

void free_time_series(_TIME_SERIES* series) {
  free_and_null(&series->element_numbers);
  free_and_null(&series->times);
  free_and_null(&series->values);
  free_and_null(&series->caller_arrays[0]);
  free_and_null(&series->caller_arrays[1]);
  *series = _TIME_SERIES();
}

namespace {

// The whitespace-separated numbers of the lines of a section, as a stream.
struct _NUMBER_STREAM {
  _LINE_READER* reader;
  // Points into reader->line, so nothing else may advance the reader while numbers are being
  // taken. Null asks for a new line; the stream starts that way, which passes over the section
  // header.
  const char* cursor = nullptr;
  // Set once the reader has refused a line. Callers test it before reading on, because another
  // call after a blank line would resume behind it.
  bool ended = false;

  bool next(int32_t* value) {
    for (;;) {
      if (cursor != nullptr) {
        char* end = nullptr;
        const long v = std::strtol(cursor, &end, 10);
        // strtol leaves end at cursor when no number follows, at the end of the line or at other
        // text. The rest of the line is then dropped and the next one read, so an element may run
        // over several lines.
        if (end != cursor) {
          cursor = end;
          *value = static_cast<int32_t>(v);
          return true;
        }
      }
      if (!reader->next()) {
        ended = true;
        return false;
      }
      cursor = reader->line;
    }
  }
};

}  // namespace

// Goes through the file twice: the first pass counts the GRID lines to size the node array, the
// second fills it and steps through the CONC sections without storing elements. Coordinates are
// kept as written, with no unit factor applied.
void read_initial_magnetization(_BLOCKED_FILE* file, _NATIVE_NODE_TABLE* result) {
  *result = _NATIVE_NODE_TABLE();
  _LINE_READER reader;
  reader.stream = open_file(file, "r");
  write_check_message("\n* Start initial_magnetization.dat file *\n");
  int32_t count = 0;
  bool pending = reader.next();
  while (pending) {
    if (!reader.keyword("GRID")) {
      pending = reader.next();
      continue;
    }
    pending = false;
    while (reader.next()) {
      if (reader.section_end()) {
        pending = reader.next();
        break;
      }
      ++count;
    }
  }
  std::rewind(reader.stream);
  // The line limit applies to each pass separately, so the count restarts with the rewind.
  reader.lines = 0;
  result->nodes = QVX_CALLOC(_NODE, count);
  int32_t read = 0;
  pending = reader.next();
  while (pending) {
    if (reader.keyword("GRID")) {
      pending = false;
      while (reader.next()) {
        if (reader.section_end()) {
          pending = reader.next();
          break;
        }
        if (read >= count) break;  // the first pass counted these lines
        _NODE& node = result->nodes[read++];
        std::sscanf(reader.line, "%d %lf %lf %lf", &node.number, &node.position.x, &node.position.y,
                    &node.position.z);
      }
    } else if (reader.keyword("CONC")) {
      _NUMBER_STREAM numbers{&reader};
      int32_t element = 0, code = 0, material = 0, node = 0;
      while (numbers.next(&element) && element != -1) {
        if (!numbers.next(&code) || !numbers.next(&material)) break;
        if (native_volume_code(code) == 0) {
          // Only volume elements have their nodes counted off below; any other element must
          // therefore stand on one line.
          numbers.cursor = nullptr;  // the rest of this element's line
          continue;
        }
        // Reads the node numbers away so that the stream stands at the next element: code 308
        // takes 308 % 100 = 8 of them.
        for (int32_t k = 0; k < code % 100 && numbers.next(&node); ++k) {
        }
      }
      pending = !numbers.ended && reader.next();
    } else {
      pending = reader.next();
    }
  }
  close_file(file);
  // Also sorts the nodes by ascending number, and ends with an error if a number occurs twice.
  check_duplicate_nodes(result->nodes, read);
  result->node_count = read;
}

void free_native_node_table(_NATIVE_NODE_TABLE* table) {
  free_and_null(&table->nodes);
  *table = _NATIVE_NODE_TABLE();
}

// Appends the 102 elements of each model's mesh file to lines, which is not emptied first. The
// files are numbered by the position of the model in the list, from 0.
void read_mesh_line_elements(const _MESHED_MODEL* models, std::vector<_MESH_LINE_ELEMENT>* lines) {
  int32_t k = 0;
  for (const _MESHED_MODEL* model = models; model != nullptr; model = model->next, ++k) {
    _BLOCKED_FILE* file = new_mesh_file(k, input_mesh_format);
    _LINE_READER reader;
    try {
      reader.stream = open_file(file, "r");
    } catch (...) {
      // The file object was made in this round of the loop, so it is released before the error
      // goes on to the caller.
      delete_file(file);
      throw;
    }
    bool pending = reader.next();
    while (pending) {
      if (!reader.keyword("CONC")) {
        pending = reader.next();
        continue;
      }
      _NUMBER_STREAM numbers{&reader};
      _MESH_LINE_ELEMENT line = {};
      while (numbers.next(&line.number) && line.number != -1) {
        if (!numbers.next(&line.code) || !numbers.next(&line.material)) break;
        int32_t node = 0;
        // The nodes of other elements are read too, to keep the stream in step, but only code 102
        // stores them, which has 102 % 100 = 2. The offset turns file numbers into the model's
        // own: node 5 with offset 1000 becomes 1005.
        for (int32_t j = 0; j < line.code % 100 && numbers.next(&node); ++j)
          if (line.code == 102) line.nodes[j] = node + model->node_number_offset;
        if (line.code == 102) lines->push_back(line);
      }
      pending = !numbers.ended && reader.next();
    }
    delete_file(file);
  }
}

// Matches the line elements carrying a loop's material id with the edges between the same two
// nodes, and records for each line the edge and its direction. Edges must already exist and their
// nodes be numbered with the model offsets.
void read_flux_loop_lines(_MAG_FLUX_LOOPS* loops, const _MESHED_MODEL* models) {
  std::vector<_MESH_LINE_ELEMENT> lines;
  read_mesh_line_elements(models, &lines);
  // The edges of the view by their end node numbers, smaller first.
  std::map<std::pair<int32_t, int32_t>, _EDGE*> by_ends;
  for (int32_t i = 0; i < no_edges; ++i) {
    const int32_t a = edges[i].start->number, b = edges[i].end->number;
    by_ends.emplace(std::make_pair(std::min(a, b), std::max(a, b)), &edges[i]);
  }
  for (int32_t l = 0; l < loops->loop_count && loops->loops != nullptr; ++l) {
    _FLUX_LOOP& loop = loops->loops[l];
    int32_t count = 0;
    for (const _MESH_LINE_ELEMENT& line : lines) count += line.material == loop.line_mat_id;
    // A chain of lines has one node more than it has lines: 4 lines give 5 nodes.
    loop.node_count = count + 1;
    free_and_null(&loop.loop_edges);
    free_and_null(&loop.loop_edge_signs);
    loop.loop_edges = QVX_CALLOC(_EDGE*, count);
    loop.loop_edge_signs = int_calloc(count, __FILE__, __LINE__);
    int32_t k = 0;
    for (const _MESH_LINE_ELEMENT& line : lines) {
      if (line.material != loop.line_mat_id) continue;
      const int32_t a = line.nodes[0], b = line.nodes[1];
      const auto found = by_ends.find(std::make_pair(std::min(a, b), std::max(a, b)));
      // With potential_option_b set, a line without an edge ends the job; otherwise it is reported
      // and the loop goes on without it.
      if (found == by_ends.end() && potential_option_b != 0)
        fail_invalid_argument("The line of flux loop " + std::to_string(l + 1) + " from node " +
                              std::to_string(a) + " to node " + std::to_string(b) +
                              " follows no edge: under POTENTIAL 1 or 3 the elements of a nonzero "
                              "POTENTIAL region carry a scalar potential and no edges. Lead the "
                              "loop through materials of POTENTIAL 0.");
      if (found == by_ends.end()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "**** Line in flux loops with %d and %d nodes is omotted. ****\n", a, b);
        write_failure_message(text);
      } else {
        loop.loop_edges[k] = found->second;
        // The sign is 1 when the edge starts at the line's first node. A line from 12 to 7 is
        // looked up as (7, 12); if that edge starts at 7, the sign is -1.
        loop.loop_edge_signs[k] = found->second->start->number == a ? 1 : -1;
      }
      // Advances for a line without an edge as well, so the slots keep the order of the lines and
      // that slot stays as allocated.
      ++k;
    }
  }
}
