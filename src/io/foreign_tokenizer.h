// Reading of text files written by other programs: fixed-column fields
// (card columns) and free tokens separated by blanks and commas.
//
// The tokenizer has one process-wide state over one input stream at a time
// (job thread only, not re-entrant); the two field readers are stateless.
// Nothing here reports an error: numbers that do not parse read as 0 and the
// end of the file is a null line or an empty token, which callers test.
#pragma once

#include <cstdint>
#include <cstdio>

// atol of the width characters from start (0-based) of line; 0 when the
// line is shorter than start. Width below 24.
int32_t field_int(const char* line, int32_t start, int32_t width);

// fortran_atof of the width characters from start (a D exponent, a sign
// after the mantissa as exponent sign). The caller reads only columns the
// line holds. Width below 32.
double field_real(const char* line, int32_t start, int32_t width);

// stream becomes the input (owned by the caller); position and line counter
// to 0.
void set_token_file(FILE* stream);

// Position 0: the current token line is read again from its start.
void reset_token_position();

// Line counter + 1; reads the next whole line (the line end stays in the
// text, a line of any length is one line). Returns the line, or null at the
// end of the file (the position is then unchanged).
const char* read_token_line();

// The next token, reading further lines as needed: blanks and commas
// separate, two commas in a row give one empty token, a TAB is a token
// character. At the end of the file: the empty token. The text is valid
// until the next call.
const char* next_token();
int32_t next_token_int();  // atol of next_token
double next_token_real();  // atof of next_token
const char* next_token_string();

// The next token of the current line only (never reads); empty when the
// line has no further token. Kept in its own buffer.
const char* next_token_on_line();

// Line reads since set_token_file (for the converters' reports).
int32_t token_line_count();

// Restores the start state: no stream, empty line, buffers released.
void free_token_reader();
