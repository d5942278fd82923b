// The program's release identity and the title banner of "output".
#pragma once

#include <cstdio>

extern const char* const RELEASE_PRODUCT_TAG;  // "QVEX"
extern const char* const RELEASE_VERSION;      // "2025.11"
extern const int RELEASE_BUILD_NUMBER;         // 2
extern const char* const RELEASE_WORD_SIZE;    // " 64bit"
extern const char* const RELEASE_DATE;         // "January 5, 2026"
extern const char* const RELEASE_MAKER;        // "Tervane"

// The release check of the control input's block "0_Release_Number".
// With a text: keeps a copy of it and checks it; with null: takes the kept
// copy (empty before the first call). Returns the input release number that
// readers compare with their thresholds: for "r<release>" / "R<release>"
// the release itself ("R9.3" gives 9.3); for a date-style number of at
// least 2024 the years counted from 2000 ("2025.11" gives 25.11, "10000"
// gives 8000), so every date-style release ranks above every old one.
// Refused (never for null): a text that does not start with r or R and is
// not a finite number of at least 2024 (words included): "Please add
// release Number larger than 2024.05 at initial of input file." to
// "stderr" and "check", then std::invalid_argument (exit code 1).
double check_input_release_number(const char* text);

// Empties the kept release text (start state).
void free_release_text();

// Writes the framed title banner, the version line and the start line to
// stream; start_date carries its own line end.
void print_title_banner(FILE* stream, const char* start_date);
