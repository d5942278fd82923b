// The Joule-heat record HEAT of an output step, written through the
// output-writer table into the "heat" post file, and its plain-table form
// (HEAT 2 of "10_3_Post_Files").
//
// Job thread only, outside every parallel region.
#pragma once

#include <cstdint>
#include <cstdio>

struct _BLOCKED_FILE;

// heat: one value per volume element in table order, then one per
// thin-conductor face, then one per shell-coil face (the layout of
// element_heat), the Joule heat in W of the step or of the cycle average.
// Element rows {h / V, h} (W/m3, W) for every volume element of an output
// material with h not 0, written whatever ELEM_OUT is; HEAT 2 writes the
// table of write_heat_table instead. Then rows {h / (A d), h} of the faces
// of output surface materials with h not 0, A the face's area and d the
// sheet's thickness. A table in a post format without text stream is an
// input error.
void write_heat_record(_BLOCKED_FILE* file, int32_t step, double time, const double* heat);

// Post format NASTRAN: QVOL cards (load set step, the density h / V) of the
// rows of write_heat_record and TEMP cards of their nodes, appended to the
// post geometry that nastran_open_heat_cards opened.
void write_nastran_heat_cards(int32_t step, const double* heat);

// "Time=%12.5e" with time, the heading, then one value line (element
// number, MAT_ID (SMAT_ID for a face), centre x, y, z, h / V) per row of
// write_heat_record and an empty line.
void write_heat_table(FILE* stream, double time, const double* heat);
