// Kept value rows of the writers that write while they are called.
#include "post/kept_rows.h"

#include <algorithm>
#include <string>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "mesh/mesh_records.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"

namespace {

// Back to the state before a first row. The writer's name, formats and byte sizes stay, and
// clear() keeps the vectors' memory for the next block.
void keep_none(_KEPT_ROWS* rows) {
  rows->stream = nullptr;
  rows->position = -1;
  rows->ids.clear();
  rows->properties.clear();
  rows->uniform = -1;
  rows->first.clear();
  rows->values.clear();
  rows->numbers.clear();
  rows->widest = 0;
}

// The checks before a row is kept; false when it goes nowhere.
bool open_for(_KEPT_ROWS* rows, FILE* stream, bool numbers) {
  if (stream == nullptr) return false;
  // The format that is set tells which sort of values this kind keeps. The rows are dropped before
  // the error is raised, so no later flush meets them.
  if ((rows->number_format != nullptr) != numbers) {
    keep_none(rows);
    fail_logic_error(std::string("The ") + rows->writer + " writer kept " +
                     (numbers ? "whole numbers" : "reals") + " in rows that format the other.\n");
  }
  if (rows->stream == stream) return true;
  if (rows->stream != nullptr) {
    // The block of the other file never ended: that file may be closed by
    // now, and its rows can go nowhere.
    keep_none(rows);
    fail_logic_error(std::string("The ") + rows->writer +
                     " writer was sent result rows for a second file while the block of the "
                     "first had not ended.\n");
  }
  rows->stream = stream;
  // Remembered at the first row only. flush_kept_rows compares it with the stream's position to
  // find out whether something else was written in between.
  rows->position = std::ftell(stream);
  return true;
}

template <class VALUE>
void append(_KEPT_ROWS* rows, std::vector<VALUE>* kept, int32_t id, int32_t count, const VALUE* values,
            int32_t property) {
  // A negative count is kept as a row without values.
  const int32_t n = std::max(count, 0);
  rows->ids.push_back(id);
  rows->properties.push_back(property);
  kept->insert(kept->end(), values, values + n);
  if (n > rows->widest) rows->widest = n;
  // As long as all rows have the same count, a row's start follows from its index and no list is
  // needed.
  if (rows->uniform == n) return;
  if (rows->uniform == -1) {
    rows->uniform = n;
    return;
  }
  if (rows->uniform >= 0) {
    // The first row of another count: the starts of the rows before it.
    const size_t before = rows->ids.size() - 1, each = static_cast<size_t>(rows->uniform);
    // Counts 8, 8, 6: the third row fills first with 0, 8, 16, and the push below adds the end,
    // 22. From then on each row adds its own end, so first holds one entry more than there are
    // rows.
    rows->first.resize(before + 1);
    for (size_t k = 0; k <= before; ++k) rows->first[k] = k * each;
    rows->uniform = -2;
  }
  rows->first.push_back(kept->size());
}

}  // namespace

void keep_row(_KEPT_ROWS* rows, FILE* stream, int32_t id, int32_t count, const double* values,
              int32_t property) {
  if (open_for(rows, stream, false)) append(rows, &rows->values, id, count, values, property);
}

void keep_row(_KEPT_ROWS* rows, FILE* stream, int32_t id, int32_t count, const int32_t* numbers,
              int32_t property) {
  if (open_for(rows, stream, true)) append(rows, &rows->numbers, id, count, numbers, property);
}

void flush_kept_rows(_KEPT_ROWS* rows) {
  if (rows->stream == nullptr) return;
  FILE* stream = rows->stream;
  // Has to be checked before the first row is written, because writing moves the position itself.
  if (std::ftell(stream) != rows->position) {
    keep_none(rows);
    fail_logic_error(std::string("The ") + rows->writer +
                     " writer kept result rows while something else wrote into its file: the "
                     "rows would land out of order.\n");
  }
  const _KEPT_ROWS& r = *rows;
  const int64_t count = static_cast<int64_t>(r.ids.size());
  // Upper bound for the text of any kept row, taken from the row with the most values. With a base
  // of 20 bytes, 15 per value and 3 values it is 65.
  const size_t widest = r.base_bytes + static_cast<size_t>(r.widest) * r.value_bytes;
  const bool same = r.uniform >= 0;
  const size_t each = same ? static_cast<size_t>(r.uniform) : 0;
  const auto start = [&r, same, each](size_t k) { return same ? k * each : r.first[k]; };
  const auto length = [&r, same, each](size_t k) {
    // The length is the next start minus the row's own; for the last row the closing end entry in
    // first serves as the next start.
    return static_cast<int32_t>(same ? each : r.first[k + 1] - r.first[k]);
  };
  if (r.number_format != nullptr)
    write_rows_in_order(stream, count, widest, [&r, &start, &length](int64_t row, char* p) {
      const size_t k = static_cast<size_t>(row);
      return r.number_format(p, row, r.ids[k], length(k), r.numbers.data() + start(k), r.properties[k]);
    });
  else
    write_rows_in_order(stream, count, widest, [&r, &start, &length](int64_t row, char* p) {
      const size_t k = static_cast<size_t>(row);
      return r.format(p, row, r.ids[k], length(k), r.values.data() + start(k), r.properties[k]);
    });
  // Only after the rows are written: the formatting functions above read ids, properties and
  // values from these very vectors.
  keep_none(rows);
}

void drop_kept_rows(_KEPT_ROWS* rows) {
  keep_none(rows);
  // clear() would leave the capacity in place. Swapping with an empty temporary hands the memory
  // over to it, and it is freed at the end of the statement.
  std::vector<int32_t>().swap(rows->ids);
  std::vector<int32_t>().swap(rows->properties);
  std::vector<size_t>().swap(rows->first);
  std::vector<double>().swap(rows->values);
  std::vector<int32_t>().swap(rows->numbers);
}

void flush_kept_set(const _KEPT_ROW_SET& set) {
  for (_KEPT_ROWS* kind : set.kinds) flush_kept_rows(kind);
}

void drop_kept_set(const _KEPT_ROW_SET& set) {
  for (_KEPT_ROWS* kind : set.kinds) drop_kept_rows(kind);
}

void write_node_array_rows(const _KEPT_ROW_SET& set, const _KEPT_ROWS& kind, FILE* stream, const _NODE* nodes,
                           const int32_t* at, int32_t count) {
  // Tested before the stream, so a kind of the wrong sort is reported even when there is nothing
  // to write to.
  if (kind.format == nullptr)
    fail_logic_error(std::string("The ") + kind.writer + " writer formats nodes of whole numbers.\n");
  if (stream == nullptr) return;
  // Rows kept earlier belong ahead of the array's rows in the file, and the flush also needs the
  // stream where their first row found it.
  flush_kept_set(set);
  const KEPT_ROW_FORMAT format = kind.format;
  write_rows_in_order(stream, count, kind.base_bytes + 3 * kind.value_bytes, [=](int64_t r, char* p) {
    // With a list, row r is the record at[r]; without one, the records are taken in their own
    // order.
    const _NODE& n = nodes[at != nullptr ? at[r] : r];
    const double x[3] = {n.position.x, n.position.y, n.position.z};
    return format(p, r, n.number, 3, x, 0);
  });
}

void write_solid_array_rows(const _KEPT_ROW_SET& set, const _KEPT_ROWS& kind, KEPT_SOLID_NUMBERS numbers,
                            int32_t widest, FILE* stream, const _V_ELEMENT* elements, const int32_t* at,
                            int32_t count, const int32_t* properties) {
  // widest is limited because numbers() fills an array of fixed size in the row function below.
  if (widest > KEPT_SOLID_MAX_NUMBERS || kind.number_format == nullptr)
    fail_logic_error(std::string("The ") + kind.writer +
                     " writer formats solids of more numbers than an array row holds, or of reals.\n");
  if (stream == nullptr) return;
  flush_kept_set(set);
  const KEPT_NUMBER_ROW_FORMAT format = kind.number_format;
  const size_t row_bytes = kind.base_bytes + static_cast<size_t>(widest) * kind.value_bytes;
  write_rows_in_order(stream, count, row_bytes, [=](int64_t r, char* p) {
    const _V_ELEMENT& e = elements[at != nullptr ? at[r] : r];
    // Local to each row, so threads that format different rows share no buffer.
    int32_t own[MAX_ELEMENT_NODES], row[KEPT_SOLID_MAX_NUMBERS];
    element_node_numbers(e, own);
    const int32_t n = numbers(e.type, own, row);
    // properties goes by row, not by element: with at = {5, 9}, row 1 takes elements[9] but
    // properties[1].
    return format(p, r, e.number, n, row, properties[r]);
  });
}
