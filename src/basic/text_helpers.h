// Case-insensitive keyword comparison and the conversion of card-style
// numbers (all-digit options, fixed-width reals with D exponents and
// implicit exponent signs).
#pragma once

// 1 when a and b have the same length and equal characters after
// upper-casing, else 0.
int string_equal_nocase(const char* a, const char* b);

// 1 when the first n characters are equal after upper-casing (1 for n <= 0),
// else 0. A shorter text differs at its terminator; two texts that end
// together within n characters are equal.
int string_equal_nocase_n(const char* a, const char* b, int n);

// The decimal value of text when every character is a digit 0-9, else 0 (also
// for an empty text). Values beyond the range of long saturate.
long digits_to_long(const char* text);

// A real written card-style: blanks are dropped, 'D' and 'd' read as 'E', and
// a '+' or '-' that is not the first character and comes before any exponent
// letter gets an 'E' put in front of it (1.5-3 reads 1.5E-3, 2.0D+02 reads
// 2.0E+02). The leading valid part is converted as a C decimal real; text
// without one reads 0.
double fortran_atof(const char* text);
