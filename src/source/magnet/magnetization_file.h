// The initial-magnetization file: per-element magnetization vectors of one
// magnet material, as the magnet output of a magnetizing analysis writes
// them, read as the element vectors of an INPUT_TYPE 1 MAGNET part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/magnet/magnet_input.h"

// Reads file name of the job folder: sections that start at a heading line
// whose first word is "No" (any case) or begins with "EVAL", with data lines
// "element MAT_ID MX MY MZ [more fields]" up to a line "-1"; lines outside
// a section are skipped and a blank line ends the reading. Rows of mat_id
// are returned in file order (each echoed to "check"); rows of other
// materials are skipped. The table grows with the rows found, so a large
// count sizes nothing.
// Failures (std::invalid_argument, the job ends): the file cannot be opened
// ("No initial_magnetization.dat file. job is stopped."); a data line that
// is not two integers and three finite numbers; more rows of mat_id than
// count; no row of mat_id at all (the magnet would have no magnetization).
std::vector<_MAGNET_ELEMENT_VALUE> read_initial_magnetization_file(const std::string& name,
                                                                   int32_t count, int32_t mat_id);
