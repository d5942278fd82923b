// The body shared by the fuzz targets of the curve sections of block 20.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the curve sections of block 20 from data, as the analysis the caller
// set up asks for them: input beginning with '[' is the JSON array of block
// (the key check sees it first), any other the card text from the
// curve-count card on. Then frees whatever was read.
void fuzz_curve_sections(const uint8_t* data, size_t size, const char* block);
