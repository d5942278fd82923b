// X-y table records: creation, lookup and release.
#include "basic/xy_table.h"

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/interpolation.h"

// Creates x-y tables, looks values up by interpolation and frees them. Columns are counted with x
// as column 1, so value column c sits at values[c - 2].
_XY_TABLE* create_xy_table(int32_t id, int32_t points, int32_t columns) {
  QVX_CHECK(points >= 0 && columns >= 2);
  _XY_TABLE* table = QVX_CALLOC(_XY_TABLE, 1);
  table->id = id;
  table->points = points;
  table->columns = columns;
  table->x = double_calloc(static_cast<size_t>(points), __FILE__, __LINE__);
  // There is one slot more than there are value columns: a table of 3 columns fills values[0] and
  // values[1].
  table->values = QVX_CALLOC(double*, columns);
  for (int32_t c = 0; c < columns - 1; ++c)
    table->values[c] = double_calloc(static_cast<size_t>(points), __FILE__, __LINE__);
  return table;
}

double xy_table_value(const _XY_TABLE* table, int32_t* hint, double x, double* slope,
                      int32_t column) {
  QVX_CHECK(column >= 2 && column <= table->columns);
  return linear_interpolate(table->points, table->x, table->values[column - 2], x, hint, slope);
}

void free_xy_table(_XY_TABLE** holder) {
  _XY_TABLE* table = *holder;
  if (table == nullptr) return;
  free_and_null(&table->x);
  // The column arrays go first, as their pointers live in values.
  if (table->values != nullptr)
    for (int32_t c = 0; c < table->columns - 1; ++c) free_and_null(&table->values[c]);
  free_and_null(&table->values);
  free_and_null(holder);
}
