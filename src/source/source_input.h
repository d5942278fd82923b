// Reader of block "17_Field_Source" (JSON array, or the card block from
// SOURCE to END): one field source per entry that names a source kind, in
// input order, the CIRCUIT and NETWORK entries, and the block's echo (JSON
// input) or converted block (card input).
#pragma once

#include <cstdint>

// Reads the block of the current control input into field_sources; returns
// 0. Every failure ends the job through the input-error routines: a
// missing JSON block, a card keyword outside the list, a value outside its
// range, an entry that the analysis kind refuses (in both forms), two
// sources with one SERIES_ID, and the errors of each kind's reader.
int32_t read_field_sources();
