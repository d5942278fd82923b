// The native mesh and result writers, option-driven and wide.
#include "io/native_writers.h"

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/output_node_order.h"
#include "io/format_codes.h"
#include "io/post_settings.h"

namespace {

// Writes mesh sections, step headers and result blocks as text whose columns follow
// post_data_format and post_wide, or, in the wide variants, one fixed 12-column layout. A section
// is a header, its records and the "-1" line, and the caller has to call the writers in that
// order, as nothing here remembers an open section. Solid, surface and line elements are first put
// into output node order where they need it, given a code whose last two digits are the node
// count, and then passed to the common element writer.
bool comma_layout() { return post_data_format == MESH_FORMAT_NATIVE_CSV; }

// The fixed-column record with ids of the given width ("%8d" or "%12d"):
// line ends after the 5th and 13th id and after the last, once where they
// meet.
void write_fixed_element(FILE* out, int32_t id, int32_t code, const int32_t* node_ids,
                         int32_t material_id, int width) {
  std::fprintf(out, "%*d%*d%*d", width, id, width, code, width, material_id);
  // The last two digits of the code are the node count: code 320 gives 20 ids, broken into lines
  // of 5, 8 and 7 ids.
  const int32_t n = code % 100;
  for (int32_t k = 1; k <= n; ++k) {
    std::fprintf(out, "%*d", width, node_ids[k - 1]);
    // One condition joins the three cases, so an element of exactly 5 or 13 nodes gets a single
    // line end and no blank line after it.
    if (k == 5 || k == 13 || k == n) std::fputc('\n', out);
  }
}

// Right-aligned decimal of v in 12 columns (wider when it needs more).
char* put_int12(char* p, int32_t v) {
  // Enough for every int32: at most 10 digits and a sign.
  char digits[12];
  int32_t n = 0;
  // Widened before the sign is turned, since the most negative int32 has no positive counterpart
  // in 32 bits.
  int64_t u = v < 0 ? -static_cast<int64_t>(v) : v;
  // The digits come out last one first. The loop runs at least once, so that 0 gives "0" and not
  // an empty field.
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) digits[n++] = '-';
  // For -45 the array holds 5, 4 and the sign, so n is 3: nine blanks go out, then "-45" by
  // reading the array backwards.
  for (int32_t pad = 12 - n; pad > 0; --pad) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace

void write_native_section_end(FILE* out) { std::fputs("      -1\n", out); }

void write_native_node_header(FILE* out) {
  if (comma_layout())
    std::fputs("GRID,\n", out);
  else if (post_wide == 1)
    std::fputs("GRID    (I8,3E16.8)\n", out);
  else if (post_wide == 2)
    std::fputs("GRID    (I12,3E16.8)\n", out);
  else
    std::fputs("GRID    (I8,3E13.5)\n", out);
}

void write_native_node_header_wide(FILE* out) { std::fputs("GRID    (I12,3E16.8)\n", out); }

// Each "%15.8e" with the blank before it fills the 16 columns of the header's E16.8, and "%12.5e"
// likewise the 13 of E13.5. This writer and write_native_node_header must therefore see the same
// options, or the records no longer fit their header.
void write_native_node(FILE* out, int32_t id, const MY_POINT* p) {
  if (comma_layout())
    std::fprintf(out, "%d, %15.8e, %15.8e, %15.8e,\n", id, p->x, p->y, p->z);
  else if (post_wide == 1)
    std::fprintf(out, "%8d %15.8e %15.8e %15.8e\n", id, p->x, p->y, p->z);
  else if (post_wide == 2)
    std::fprintf(out, "%12d %15.8e %15.8e %15.8e\n", id, p->x, p->y, p->z);
  else
    std::fprintf(out, "%8d %12.5e %12.5e %12.5e\n", id, p->x, p->y, p->z);
}

char* format_native_node_wide(char* p, int32_t id, const MY_POINT* point) {
  // The line takes about 61 characters, far below the buffer size, so snprintf never cuts it and n
  // is the true length.
  const int n = std::snprintf(p, NATIVE_WIDE_RECORD_MAX, "%12d %15.8e %15.8e %15.8e\n", id, point->x,
                              point->y, point->z);
  return p + n;
}

void write_native_node_wide(FILE* out, int32_t id, const MY_POINT* p) {
  char buffer[NATIVE_WIDE_RECORD_MAX];
  std::fwrite(buffer, 1, static_cast<size_t>(format_native_node_wide(buffer, id, p) - buffer), out);
}

void write_native_element_header(FILE* out) {
  if (post_data_format == MESH_FORMAT_NATIVE_TOVRA)
    std::fputs("CONC    (3I8,12X,20I8)\n", out);
  else if (comma_layout())
    std::fputs("CONC,\n", out);
  else if (post_wide == 2)
    std::fputs("CONC    (8I12)\n", out);
  else
    std::fputs("CONC    (8I8)\n", out);
}

void write_native_element_header_wide(FILE* out) { std::fputs("CONC    (8I12)\n", out); }

void write_native_element(FILE* out, int32_t id, int32_t code, const int32_t* node_ids,
                          int32_t material_id) {
  if (comma_layout()) {
    std::fprintf(out, "%d, %d, %d,", id, code, material_id);
    const int32_t n = code % 100;
    for (int32_t k = 0; k < n; ++k) std::fprintf(out, "%d, ", node_ids[k]);
    if (n > 0) std::fputc('\n', out);
    return;
  }
  // Only post_wide 2 widens the ids; 1 changes the reals alone, which an element record does not
  // have.
  write_fixed_element(out, id, code, node_ids, material_id, post_wide == 2 ? 12 : 8);
}

// The converters write millions of these: the record is formatted by hand
// into one buffer and written with one call, the same text as "%12d".
void write_native_element_wide(FILE* out, int32_t id, int32_t code, const int32_t* node_ids,
                               int32_t material_id) {
  const int32_t n = code % 100;
  // A negative code leaves a negative remainder, which the check in format_native_element_wide
  // does not accept. The fixed writer takes it instead and writes just the three leading fields.
  if (n < 0 || n > 99) {
    write_fixed_element(out, id, code, node_ids, material_id, 12);
    return;
  }
  // The fullest record has 3 + 99 fields of 12 characters and 3 line ends, 1,227 bytes of the
  // 1,240 available.
  char buffer[NATIVE_WIDE_RECORD_MAX];
  char* p = format_native_element_wide(buffer, id, code, node_ids, material_id);
  std::fwrite(buffer, 1, static_cast<size_t>(p - buffer), out);
}

// The text gets no terminating null, so callers have to take its length from the returned pointer.
// The fields and line breaks must stay the same as in write_fixed_element with width 12.
char* format_native_element_wide(char* p, int32_t id, int32_t code, const int32_t* node_ids,
                                 int32_t material_id) {
  const int32_t n = code % 100;
  QVX_CHECK(n >= 0 && n <= 99);
  p = put_int12(p, id);
  p = put_int12(p, code);
  p = put_int12(p, material_id);
  for (int32_t k = 1; k <= n; ++k) {
    p = put_int12(p, node_ids[k - 1]);
    if (k == 5 || k == 13 || k == n) *p++ = '\n';
  }
  return p;
}

void write_native_solid_element(FILE* out, int32_t id, const _V_ELEMENT_TYPE* type,
                                const int32_t* node_ids, int32_t material_id, double value) {
  // The native mesh input knows no 27-node hexahedron: it is written as the
  // 20-node one it contains, which the input reads back.
  const int32_t w = volume_output_count(type);
  // Guards the array below, which holds 20 ids.
  QVX_CHECK(w > 0 && w <= 20);
  int32_t written[20];
  volume_output_nodes(type, node_ids, written);
  const int32_t code = 300 + w;
  if (post_data_format == MESH_FORMAT_NATIVE_TOVRA) {
    const int width = post_wide == 2 ? 12 : 8;
    // The value stands between the material and the node ids; its 12 columns are the ones the
    // header passes over as 12X. All ids follow on the same line.
    std::fprintf(out, "%*d%*d%*d%12.5e", width, id, width, code, width, material_id, value);
    for (int32_t k = 0; k < w; ++k) std::fprintf(out, "%*d", width, written[k]);
    std::fputc('\n', out);
    return;
  }
  write_native_element(out, id, code, written, material_id);
}

void write_native_surface_element(FILE* out, int32_t id, const _S_ELEMENT_TYPE* type,
                                  const int32_t* node_ids, int32_t material_id) {
  const int32_t n = surface_output_count(type);
  QVX_CHECK(n > 0 && n <= 8);
  int32_t written[8];
  surface_output_nodes(type, node_ids, written);
  // Codes 201 to 208: the element writer takes the node count back out of the code, so both must
  // agree with the ids in written.
  write_native_element(out, id, 200 + n, written, material_id);
}

void write_native_line_element(FILE* out, int32_t id, const int32_t* node_ids,
                               int32_t material_id) {
  write_native_element(out, id, 102, node_ids, material_id);
}

void write_native_step_header(_BLOCKED_FILE* record, int32_t step, int32_t, double time) {
  FILE* out = record->stream;
  if (comma_layout()) {
    std::fprintf(out, "STEP,\n%d, %d, %11.3e,\n", step, 1, time);
  } else if (post_wide == 0) {
    std::fprintf(out, "STEP    (2I5,E11.0)\n%5d%5d%11.3e\n", step, 1, time);
  } else {
    std::fprintf(out, "STEP    (2I5,E17.0)\n%5d%5d%17.9e\n", step, 1, time);
  }
}

// The number follows the four-letter keyword in columns 5 to 8, so the opening parenthesis of the
// format stands in column 9, as in the node and element headers.
static void write_result_header(FILE* out, const char* word, int32_t n) {
  if (comma_layout())
    std::fprintf(out, "%s, %d,\n", word, n);
  else if (post_wide == 1)
    std::fprintf(out, "%s%4d(I8,6E16.0)\n", word, n);
  else if (post_wide == 2)
    std::fprintf(out, "%s%4d(I12,6E16.0)\n", word, n);
  else
    std::fprintf(out, "%s%4d(I8,6E13.0)\n", word, n);
}

void write_native_eval_header(FILE* out, int32_t n) { write_result_header(out, "EVAL", n); }

void write_native_stre_header(FILE* out, int32_t n) { write_result_header(out, "STRE", n); }

// Unlike the other result headers, the fixed-column form leaves the number out and has three reals
// a record; only the comma form carries n.
void write_native_disp_header(FILE* out, int32_t n) {
  if (comma_layout())
    std::fprintf(out, "DISP, %d,\n", n);
  else if (post_wide == 1)
    std::fputs("DISP    (I8,3E16.0)\n", out);
  else if (post_wide == 2)
    std::fputs("DISP    (I12,3E16.0)\n", out);
  else
    std::fputs("DISP    (I8,3E13.0)\n", out);
}

void write_native_values(FILE* out, int32_t id, int32_t count, const double* values) {
  // The comma form has one precision, 8 decimals, whatever post_wide says. The fixed forms follow
  // the field widths of write_result_header, 16 or 13 columns.
  const bool csv = comma_layout();
  if (csv)
    std::fprintf(out, "%d, ", id);
  else if (post_wide == 2)
    std::fprintf(out, "%12d", id);
  else
    std::fprintf(out, "%8d", id);
  for (int32_t k = 0; k < count; ++k) {
    if (csv)
      std::fprintf(out, "%16.8e, ", values[k]);
    else if (post_wide != 0)
      std::fprintf(out, "%16.8e", values[k]);
    else
      std::fprintf(out, "%13.5e", values[k]);
  }
  std::fputc('\n', out);
}
