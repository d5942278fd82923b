// The program's release identity and the title banner of "output".
#pragma once

#include <cstdio>

extern const char* const RELEASE_PRODUCT_TAG;   // "QVEX"
extern const char* const RELEASE_VERSION;       // "2025.11"
extern const int RELEASE_BUILD_NUMBER;          // 2
extern const char* const RELEASE_WORD_SIZE;     // " 64bit"
extern const char* const RELEASE_DATE;          // "January 5, 2026"
extern const char* const RELEASE_MAKER;         // "Tervane"

// Writes the framed title banner, the version line and the start line to
// stream; start_date carries its own line end.
void print_title_banner(FILE* stream, const char* start_date);
