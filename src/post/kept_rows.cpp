// Kept value rows of the writers that write while they are called.
#include "post/kept_rows.h"

#include <algorithm>
#include <string>

#include "basic/failure.h"
#include "post/parallel_rows.h"

namespace {

void keep_none(_KEPT_ROWS* rows) {
  rows->stream = nullptr;
  rows->position = -1;
  rows->ids.clear();
  rows->properties.clear();
  rows->first.clear();
  rows->values.clear();
  rows->widest = 0;
}

}  // namespace

void keep_row(_KEPT_ROWS* rows, FILE* stream, int32_t id, int32_t count, const double* values,
              int32_t property) {
  if (stream == nullptr) return;
  if (rows->stream != stream && rows->stream != nullptr) {
    // The block of the other file never ended: that file may be closed by
    // now, and its rows can go nowhere.
    keep_none(rows);
    fail_logic_error(std::string("The ") + rows->writer +
                     " writer was sent result rows for a second file while the block of the "
                     "first had not ended.\n");
  }
  if (rows->stream == nullptr) {
    rows->stream = stream;
    rows->position = std::ftell(stream);
    rows->first.assign(1, 0);
  }
  const int32_t n = std::max(count, 0);
  rows->ids.push_back(id);
  rows->properties.push_back(property);
  rows->values.insert(rows->values.end(), values, values + n);
  rows->first.push_back(rows->values.size());
  rows->widest = std::max(rows->widest, n);
}

void flush_kept_rows(_KEPT_ROWS* rows) {
  if (rows->stream == nullptr) return;
  FILE* stream = rows->stream;
  if (std::ftell(stream) != rows->position) {
    keep_none(rows);
    fail_logic_error(std::string("The ") + rows->writer +
                     " writer kept result rows while something else wrote into its file: the "
                     "rows would land out of order.\n");
  }
  const _KEPT_ROWS& r = *rows;
  write_rows_in_order(stream, static_cast<int64_t>(r.ids.size()),
                      r.base_bytes + static_cast<size_t>(r.widest) * r.value_bytes,
                      [&r](int64_t row, char* p) {
                        const size_t k = static_cast<size_t>(row);
                        return r.format(p, row, r.ids[k], static_cast<int32_t>(r.first[k + 1] - r.first[k]),
                                        r.values.data() + r.first[k], r.properties[k]);
                      });
  keep_none(rows);
}

void drop_kept_rows(_KEPT_ROWS* rows) {
  keep_none(rows);
  std::vector<int32_t>().swap(rows->ids);
  std::vector<int32_t>().swap(rows->properties);
  std::vector<size_t>().swap(rows->first);
  std::vector<double>().swap(rows->values);
}
