// Conversion of a DRAVK mesh file into the native mesh text (the converter
// of mesh-input format "dravk", extension ".dvk").
#pragma once

#include <cstdint>

// Converts foreign_path into native_path (full paths). Sections start with a
// line whose leading integer is -1, 5 or 12 (nodes: "GRID" lines) or 1, 2, 3
// or 13 (elements: "CONC" lines, the codes the DRAVK writer writes:
// 101, 102, 203, 204, 206, 208 and 304-320); a section ends at a line
// whose leading integer is -1 or at a line without one, and every section
// of the native text is closed by its -1 line. A line with any other
// leading integer starts a block that is passed over up to its -1 line.
// Nodes and elements keep their numbers and the node order of the file.
//
// error: 0 on success; 1 when the input cannot be opened ("Cannot open
// input file: <path>" on stderr), 2 when the output cannot be opened. Every
// fault of a record line (a line over 255 characters, a node line whose
// number or coordinates do not read, an element line without number, code
// and property, an element code the native mesh has not, an element with
// fewer nodes than its code gives, the file ending inside an element) ends
// the job with the card error of that line naming the file
// (std::invalid_argument, error set to 1): no record is passed over. The
// file is read whole; runs of records of one line each are converted on
// the job's threads, with the same text and the same refusal. line receives the
// first 80 characters of each node or element line read.
void read_dravk_mesh(const char* foreign_path, const char* native_path, int32_t* error, char* line);
