// The table of two-dimensional vector B-H curves: look-up, listing, release.
#include "property/bh_curve_2d.h"

#include <cstdio>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/files.h"

// Keeps the curves in one global array that grows by a record at a time, is searched by id in
// order, and is listed and released here. The reader appends an empty record, fills it through the
// global pointer and then prints it. Each append may move the array, so pointers from a look-up
// hold only after the last one.
int32_t no_2d_b_h = 0;
_BH_CURVE_2D* bh_curves_2d = nullptr;
// The records the table holds; the release counts on this alone, whatever
// the count of the block says.
static int32_t records_held = 0;

void append_bh_curve_2d_record() {
  bh_curves_2d = static_cast<_BH_CURVE_2D*>(
      checked_realloc(bh_curves_2d, sizeof(_BH_CURVE_2D) * (static_cast<size_t>(records_held) + 1),
                      __FILE__, __LINE__));
  // The grown memory is uninitialised; null pointers and zero counts let the release pass over a
  // record not yet filled.
  bh_curves_2d[records_held] = _BH_CURVE_2D{};
  ++records_held;
  no_2d_b_h = records_held;
}

_BH_CURVE_2D* find_bh_curve_2d(int32_t id) {
  for (int32_t i = 0; i < no_2d_b_h; ++i) {
    if (bh_curves_2d[i].BH_2D_ID == id) return &bh_curves_2d[i];
  }
  fail_invalid_argument("B_H_curve2D No. " + std::to_string(id) + " is not found.");
}

static void print_table(FILE* out, const _BH_CURVE_2D* c, double* const* table) {
  std::fputc('\t', out);
  for (int32_t k = 0; k < c->NO_ANGLE_DATA; ++k) {
    // With 4 directions the step is 90 / 3, giving 0, 30, 60 and 90 degrees; a single direction
    // would divide by zero.
    std::fprintf(out, "%3.1e\t", k * (90.0 / (c->NO_ANGLE_DATA - 1)));
  }
  std::fputc('\n', out);
  for (int32_t j = 0; j < c->NO_B_DATA; ++j) {
    std::fprintf(out, "%15.5e\t", c->b_values[j]);
    for (int32_t k = 0; k < c->NO_ANGLE_DATA; ++k) std::fprintf(out, "%15.5e\t", table[k][j]);
    std::fputc('\n', out);
  }
}

void print_bh_curve_2d(const _BH_CURVE_2D* curve) {
  if (check_file == nullptr || check_file->stream == nullptr) return;
  FILE* out = check_file->stream;
  std::fputs("Hr\n", out);
  print_table(out, curve, curve->hr_table);
  std::fputs("Htheta\n", out);
  print_table(out, curve, curve->ht_table);
}

void free_bh_curve_2d_table() {
  for (int32_t i = 0; i < records_held && bh_curves_2d != nullptr; ++i) {
    _BH_CURVE_2D* c = &bh_curves_2d[i];
    // The rows go first, since their addresses are lost once the pointer arrays are freed.
    for (int32_t k = 0; k < c->NO_ANGLE_DATA; ++k) {
      if (c->hr_table != nullptr) free_and_null(&c->hr_table[k]);
      if (c->ht_table != nullptr) free_and_null(&c->ht_table[k]);
    }
    free_and_null(&c->hr_table);
    free_and_null(&c->ht_table);
    free_and_null(&c->b_values);
  }
  free_and_null(&bh_curves_2d);
  records_held = 0;
  no_2d_b_h = 0;
}
