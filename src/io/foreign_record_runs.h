// Runs of records of a foreign mesh file converted on the job's threads.
// A converter reads its file line by line; where a stretch of the file is a
// run of records of one shape (node lines, element lines), the records are
// converted on the threads, each thread a contiguous part of the run into a
// text of its own, and the texts are written in file order: the native text
// is the one the line-by-line reading writes, for any thread count. A
// refusal is the one of the first faulty record in file order, with its
// message, as the line-by-line reading would report it. A file read as
// formatted input (records across lines) has its runs of records by the
// number index instead: the same rounds, the records appended in order.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "basic/failure.h"
#include "io/foreign_mesh_text.h"
#include "io/foreign_numbers.h"
#include "io/thread_settings.h"
#include "post/parallel_rows.h"

// What ended a thread's part of a run: the first record not taken there
// (INT64_MAX: none), and why.
struct _RECORD_RUN_STOP {
  int64_t record = INT64_MAX;
  bool refused = false;  // a card error (text) or another failure (other)
  std::string text;
  std::exception_ptr other;
};

// The team of a run of records: one thread for a short run.
inline int32_t record_run_team(int64_t records) {
  return records < 4096 ? 1 : std::max<int32_t>(1, parallel_threads);
}
// Its parts a round: four a thread, taken as threads come free (a thread
// held up on a shared machine delays its part, not the round).
inline int32_t record_run_parts(int32_t team) { return team > 1 ? 4 * team : 1; }

// The rounds of a run of records 0 .. records-1, shared by the line and
// number runs: a probe of 64 records on this thread first (a run that ends
// at once costs no team), then rounds that grow from twice that to 16384
// records a thread (the records converted past the run's end stay within a
// few times those taken), each cut into parts converted on the team while
// the round before is handed on. part(slot, begin, end) converts records
// [begin, end) into slot (the probe 0; round parts set * parts + t, set 0
// or 1) and stops at the first record it does not take; hand_on(slot)
// passes the slot's records on in file order and returns false when its
// part stopped short. Neither throws. Returns the slot where the run
// ended, or SIZE_MAX when every record was taken.
template <class PART, class HAND_ON>
size_t run_record_rounds(int64_t records, int32_t team, int32_t parts, const PART& part,
                         const HAND_ON& hand_on) {
  constexpr int64_t PROBE = 64, ROUND = 16384;
  const int64_t done = std::min(PROBE, records);
  part(size_t{0}, int64_t{0}, done);
  if (!hand_on(size_t{0})) return 0;
  std::vector<int64_t> round_start(1, done);
  for (int64_t size = 2 * PROBE; round_start.back() < records;
       size = std::min(2 * size, ROUND * team))
    round_start.push_back(std::min(records, round_start.back() + size));
  const int64_t rounds = static_cast<int64_t>(round_start.size()) - 1;
  size_t stopped = SIZE_MAX;
  run_in_ordered_rounds(
      rounds, parts, team,
      [&](int64_t round, int32_t t, int32_t set) {
        const int64_t from = round_start[static_cast<size_t>(round)];
        const int64_t size = round_start[static_cast<size_t>(round) + 1] - from;
        const int64_t chunk = (size + parts - 1) / parts;
        part(static_cast<size_t>(set * parts + t), from + std::min<int64_t>(t * chunk, size),
             from + std::min<int64_t>((t + 1) * chunk, size));
      },
      [&](int64_t, int32_t set) {
        for (size_t slot = static_cast<size_t>(set * parts);
             slot < static_cast<size_t>((set + 1) * parts); ++slot)
          if (!hand_on(slot)) {
            stopped = slot;
            return false;
          }
        return true;
      });
  return stopped;
}

// Converts the run that starts at the next line of in: records of stride
// lines, as many as end by line index end_line. convert(cursor, out,
// scratch) is called with the record's first line just handed out by
// cursor and converts the record into out (in section: 1 nodes, 2
// elements), or returns false: not a record of this run (a keyword, a
// block end, a record of another shape), left to the caller. A record that
// does not end where the next one starts is left to the caller too.
// scratch is the thread's SCRATCH. Afterwards in hands out the first line
// not converted; a card error ends the job as the line-by-line reading
// would have (the records before it written).
template <class SCRATCH, class CONVERT>
void convert_foreign_records(_FOREIGN_LINES* in, _NATIVE_TEXT_OUT* out, int32_t section,
                             int64_t end_line, int64_t stride, CONVERT convert) {
  const int64_t first = foreign_position(*in);
  const int64_t records = end_line > first ? (end_line - first) / stride : 0;
  if (records == 0) return;
  const int32_t threads = record_run_team(records);
  const int32_t parts = record_run_parts(threads);
  std::vector<_NATIVE_TEXT_OUT> texts(2 * static_cast<size_t>(parts));
  std::vector<_RECORD_RUN_STOP> stops(texts.size());
  for (_NATIVE_TEXT_OUT& t : texts) open_native_memory(&t, in->converter, section);
  // Records [begin, end) into texts[slot]; stops[slot] names the first one
  // not taken.
  auto part = [&](size_t slot, int64_t begin, int64_t end) {
    _DEFERRED_CARD_ERRORS deferred;
    _FOREIGN_LINES cursor;
    cursor.converter = in->converter;
    cursor.path = in->path;
    cursor.text = in->text;
    SCRATCH scratch;
    _NATIVE_TEXT_OUT& text = texts[slot];
    _RECORD_RUN_STOP& stop = stops[slot];
    text.used = 0;
    stop = _RECORD_RUN_STOP();
    for (int64_t k = begin; k < end; ++k) {
      const int64_t at = first + k * stride;
      place_foreign_lines(&cursor, at);
      next_foreign_line(&cursor);
      const size_t used = text.used;
      try {
        if (convert(&cursor, &text, scratch) && foreign_position(cursor) == at + stride &&
            text.section == section)
          continue;
      } catch (_DEFERRED_CARD_ERROR& e) {
        stop.refused = true;
        stop.text = std::move(e.text);
      } catch (...) {
        stop.refused = true;
        stop.other = std::current_exception();
      }
      text.used = used;
      text.section = section;
      stop.record = k;
      return;
    }
  };
  // The text of a part written; false when the run ends there.
  auto write = [&](size_t slot) {
    const _NATIVE_TEXT_OUT& text = texts[slot];
    append_native_text(out, section, text.buffer.data(), text.used);
    return stops[slot].record == INT64_MAX;
  };
  const size_t stopped = run_record_rounds(records, threads, parts, part, write);
  if (stopped == SIZE_MAX) return place_foreign_lines(in, first + records * stride);
  // The end of the run at the part that stopped it: the line-by-line
  // reading goes on from its first record not taken, or its refusal ends
  // the job.
  const _RECORD_RUN_STOP& stop = stops[stopped];
  place_foreign_lines(in, first + stop.record * stride);
  if (stop.other) std::rethrow_exception(stop.other);
  if (stop.refused) fail_invalid_argument(stop.text);
}

// Converts a run of records of stride numbers each (a file read as
// formatted input: foreign_numbers.h) from the next number of in, at most
// records of them. convert(cursor, record, part) reads the record whose
// first number cursor hands out next (record: first_record + its index in
// the run) into part, reading exactly stride numbers, or returns false and
// leaves part as it was: not a record of this run (another shape). A
// record not taken, or refused, ends the run there unreported: the caller
// reads it itself and so meets the first refusal in file order.
// append(part) hands a part's records on in file order, on one thread
// while the team converts further. slots keeps the parts' PARTs from run
// to run (PART has clear(), and mark() and back_to(mark) that drop what a
// record left when it threw). Returns the count of records taken; in then
// hands out the first number not taken.
template <class PART, class CONVERT, class APPEND>
int64_t convert_number_records(_NUMBER_CURSOR* in, int64_t first_record, int64_t records,
                               int64_t stride, std::vector<PART>* slots, const CONVERT& convert,
                               const APPEND& append) {
  if (records <= 0) return 0;
  const int64_t first = in->next;
  const int32_t threads = record_run_team(records);
  const int32_t parts = record_run_parts(threads);
  if (slots->size() < 2 * static_cast<size_t>(parts)) slots->resize(2 * static_cast<size_t>(parts));
  std::vector<int64_t> stops(2 * static_cast<size_t>(parts), INT64_MAX);
  std::exception_ptr failed;
  auto part = [&](size_t slot, int64_t begin, int64_t end) {
    PART& out = (*slots)[slot];
    out.clear();
    stops[slot] = INT64_MAX;
    _DEFERRED_CARD_ERRORS deferred;
    _NUMBER_CURSOR cursor;
    int64_t k = begin;
    typename PART::MARK mark = out.mark();
    try {
      open_number_view(&cursor, *in, first + begin * stride);
      for (; k < end; ++k, mark = out.mark())
        if (!convert(&cursor, first_record + k, out)) {
          stops[slot] = k;
          return;
        }
    } catch (...) {
      // The record is read again by the caller, who reports its refusal.
      out.back_to(mark);
      stops[slot] = k;
    }
  };
  auto hand_on = [&](size_t slot) {
    try {
      append((*slots)[slot]);
    } catch (...) {
      failed = std::current_exception();
      return false;
    }
    return stops[slot] == INT64_MAX;
  };
  const size_t stopped = run_record_rounds(records, threads, parts, part, hand_on);
  if (failed) std::rethrow_exception(failed);
  const int64_t taken = stopped == SIZE_MAX ? records : stops[stopped];
  place_number_cursor(in, first + taken * stride);
  return taken;
}

// Reads a block of records to its end: convert(r, out, scratch) converts
// the record whose first line r has just read, or returns false at the
// block's end (its line read). After a record read here, the records of as
// many lines as it took, up to line index end_of(first line of the run),
// go to the threads; after a run that took nothing (records of other
// shapes), only after 4096 lines more.
template <class SCRATCH, class END, class CONVERT>
void convert_record_block(_FOREIGN_LINES* r, int32_t section, _NATIVE_TEXT_OUT* out, END end_of,
                          CONVERT convert) {
  SCRATCH scratch;
  int64_t run_from = 0;
  for (;;) {
    const int64_t at = foreign_position(*r);
    if (next_foreign_line(r) == nullptr || !convert(r, out, scratch)) return;
    const int64_t stride = foreign_position(*r) - at;
    if (at < run_from || stride < 1) continue;
    const int64_t first = foreign_position(*r);
    convert_foreign_records<SCRATCH>(r, out, section, end_of(first), stride, convert);
    if (foreign_position(*r) == first) run_from = first + 4096;
  }
}

// The indices of the lines of in for which is(line) holds, in file order,
// found on the job's threads (a keyword or block-end index, so that a pass
// looking for them does not walk the data lines one by one).
template <class IS>
std::vector<int64_t> foreign_lines_where(const _FOREIGN_LINES& in, IS is) {
  const int64_t total = foreign_line_count(in);
  std::vector<std::vector<int64_t>> parts(
      static_cast<size_t>(line_team(total, parallel_threads, 65536)));
  _LINE_FAULT none;
  parallel_line_runs(
      total, parallel_threads, 65536,
      [&](int64_t begin, int64_t end, _LINE_FAULT*) {
        std::vector<int64_t>& found = parts[static_cast<size_t>(omp_get_thread_num())];
        for (int64_t i = begin; i < end; ++i)
          if (is(foreign_line_at(in, i))) found.push_back(i);
      },
      &none);
  std::vector<int64_t> all;
  for (const std::vector<int64_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Reads the lines of index [begin, end) of in on the job's threads, each
// thread a contiguous part of them in file order: read(cursor, part) with
// the line just handed out by cursor and the thread's element of parts
// (resized to the team; part k holds lines before those of part k + 1). A
// card error ends the job as the line-by-line reading would have: the first
// one in file order.
template <class PART, class READ>
void read_foreign_lines(const _FOREIGN_LINES& in, int64_t begin, int64_t end,
                        std::vector<PART>* parts, READ read) {
  const int64_t total = end > begin ? end - begin : 0;
  parts->assign(static_cast<size_t>(line_team(total, parallel_threads, 4096)), PART());
  _LINE_FAULT fault;
  parallel_line_runs(
      total, parallel_threads, 4096,
      [&](int64_t from, int64_t to, _LINE_FAULT* own) {
        _DEFERRED_CARD_ERRORS deferred;
        _FOREIGN_LINES cursor;
        cursor.converter = in.converter;
        cursor.path = in.path;
        cursor.text = in.text;
        PART& part = (*parts)[static_cast<size_t>(omp_get_thread_num())];
        try {
          for (int64_t i = begin + from; i < begin + to; ++i) {
            place_foreign_lines(&cursor, i);
            next_foreign_line(&cursor);
            read(&cursor, part);
          }
        } catch (_DEFERRED_CARD_ERROR& e) {
          note_line_fault(own, e.line, 0, e.text);
        }
      },
      &fault);
  if (fault.line != INT64_MAX) fail_invalid_argument(fault.what);
}
