// The rows of a result block kept by a writer that would otherwise write
// each row while it is called: kept until the block ends, then formatted on
// the job's threads and written in order (parallel_rows.h).
//
// Whoever keeps rows flushes them in every slot of its set that writes or
// closes the stream (the block ends, the headers, write_step, finish_file)
// before anything else goes in. Bytes written into the stream behind the
// writer's back while rows are kept would land before the rows: the flush
// finds the stream moved since the first row and ends the job with a logic
// error naming the writer, rather than reorder the file silently.
//
// Keeping is the part that runs on the caller's thread, once per row, so a
// row is one id, one property and its values appended to flat arrays; mesh
// rows (element codes and node numbers) keep integers, value rows doubles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// The text of the row-th kept row at p (at most _KEPT_ROWS::base_bytes +
// count * _KEPT_ROWS::value_bytes), returning its end. A kind of rows keeps
// either reals or whole numbers, and has the format of its kind.
typedef char* (*KEPT_ROW_FORMAT)(char* p, int64_t row, int32_t id, int32_t count,
                                 const double* values, int32_t property);
typedef char* (*KEPT_NUMBER_ROW_FORMAT)(char* p, int64_t row, int32_t id, int32_t count,
                                        const int32_t* numbers, int32_t property);

struct _KEPT_ROWS {
  _KEPT_ROWS(const char* writer_name, KEPT_ROW_FORMAT row_format, size_t base, size_t per_value)
      : writer(writer_name), format(row_format), base_bytes(base), value_bytes(per_value) {}
  _KEPT_ROWS(const char* writer_name, KEPT_NUMBER_ROW_FORMAT row_format, size_t base, size_t per_value)
      : writer(writer_name), number_format(row_format), base_bytes(base), value_bytes(per_value) {}
  const char* writer;  // named in the ordering fault
  KEPT_ROW_FORMAT format = nullptr;
  KEPT_NUMBER_ROW_FORMAT number_format = nullptr;
  size_t base_bytes, value_bytes;
  FILE* stream = nullptr;  // where the kept rows go; null while none are kept
  long position = -1;      // of stream when the first row was kept
  std::vector<int32_t> ids, properties;
  // Rows of one count (a mesh of one element shape) need no list of starts:
  // uniform is that count, or -1 before the first row; -2 once the counts
  // differ, and first then holds the start of each row in values (or
  // numbers), and the end.
  int32_t uniform = -1;
  std::vector<size_t> first;
  std::vector<double> values;
  std::vector<int32_t> numbers;
  int32_t widest = 0;
};

// Keeps one row for stream (none without a stream). Rows still kept for another stream are a
// program fault (that block never ended), and so are reals for a kind that keeps whole numbers
// or the other way round: a logic error naming the writer.
void keep_row(_KEPT_ROWS* rows, FILE* stream, int32_t id, int32_t count, const double* values,
              int32_t property);
void keep_row(_KEPT_ROWS* rows, FILE* stream, int32_t id, int32_t count, const int32_t* numbers,
              int32_t property);

// Writes the kept rows and keeps none; nothing when none are kept.
void flush_kept_rows(_KEPT_ROWS* rows);

// Keeps none and releases the memory (the rows are dropped).
void drop_kept_rows(_KEPT_ROWS* rows);

// The kinds of rows one writer keeps (nodes, elements, values): one kind at
// a time, so the first row of a kind writes the kept rows of the others, in
// the order of the set.
struct _KEPT_ROW_SET {
  std::vector<_KEPT_ROWS*> kinds;
};

void flush_kept_set(const _KEPT_ROW_SET& set);
void drop_kept_set(const _KEPT_ROW_SET& set);

// The array slots of a set that keeps rows: the rows of an array of the
// model's records, formatted on the job's threads straight from the records
// after the set's kept rows are written (what keeping each row would write,
// without the keeping on the caller's thread). Nothing without a stream. A
// kind that keeps the other sort of values, or a widest above
// KEPT_SOLID_MAX_NUMBERS, is a program fault: a logic error naming the writer.
struct _NODE;
struct _V_ELEMENT;
struct _V_ELEMENT_TYPE;

// A node row: kind's format with the node's number and its three coordinates.
void write_node_array_rows(const _KEPT_ROW_SET& set, const _KEPT_ROWS& kind, FILE* stream, const _NODE* nodes,
                           const int32_t* at, int32_t count);

// The whole numbers a set keeps for a volume element of type whose own node
// numbers are nodes: at most widest into numbers, returning their count.
// Any thread; throws nothing.
typedef int32_t (*KEPT_SOLID_NUMBERS)(const _V_ELEMENT_TYPE* type, const int32_t* nodes, int32_t* numbers);
constexpr int32_t KEPT_SOLID_MAX_NUMBERS = 32;

// An element row: kind's number format with the element's number, its
// numbers (widest at most, KEPT_SOLID_MAX_NUMBERS at most) and its property.
void write_solid_array_rows(const _KEPT_ROW_SET& set, const _KEPT_ROWS& kind, KEPT_SOLID_NUMBERS numbers,
                            int32_t widest, FILE* stream, const _V_ELEMENT* elements, const int32_t* at,
                            int32_t count, const int32_t* properties);

// keep_row after writing the rows of the set's other kinds.
template <class VALUE>
void keep_set_row(const _KEPT_ROW_SET& set, _KEPT_ROWS* kind, FILE* stream, int32_t id, int32_t count,
                  const VALUE* values, int32_t property) {
  if (kind->stream == nullptr) flush_kept_set(set);
  keep_row(kind, stream, id, count, values, property);
}
