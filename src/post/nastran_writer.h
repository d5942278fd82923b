// The NASTRAN bulk-data writer set (post format "nastran"): the post mesh
// as "BEGIN BULK", GRID, element, MAT1 and PSOLID/PSHELL cards and
// "ENDDATA"; the heat of a run as QVOL cards with TEMP cards of the heated
// nodes, appended to the post geometry. The HyperView set takes its node
// and element slots.
//
// The GRID and element cards of a block are kept until it ends (the
// set's slots and functions write them first; kept_rows.h), then formatted
// on the job's threads; those of an array slot are formatted at once,
// after the kept ones. Job thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

#include "fem/point.h"

struct _V_ELEMENT_TYPE;
struct _S_ELEMENT_TYPE;

// Stores the NASTRAN set's operations in post_writers; install_post_writers
// empties slots 0-19 first, so the slots the set leaves keep the empty
// operation (slot 20 untouched).
void install_nastran_writer();

// Puts the set's array slots (GRID and element cards of whole arrays,
// formatted on the job's threads) into post_writers; the HyperView set
// takes them with the row slots.
void nastran_take_array_slots();

// Writes the kept cards (the HyperView set calls it in its own slots);
// nastran_drop_cards drops them (a fresh set, the end of a job).
void nastran_flush_cards();
void nastran_drop_cards();

// The mesh cards, small field ("%8d") or, with WIDE not 0, large field
// ("*" names, 16-column fields, continuation marks).
void nastran_begin_bulk(FILE* stream);
void nastran_write_grid(FILE* stream, int32_t node, MY_POINT position);
void nastran_write_solid(FILE* stream, int32_t element, const _V_ELEMENT_TYPE* type, const int32_t* nodes,
                         int32_t property, double volume);
void nastran_write_surface(FILE* stream, int32_t element, const _S_ELEMENT_TYPE* type, const int32_t* nodes,
                           int32_t property);
void nastran_write_bar(FILE* stream, int32_t element, const int32_t* nodes, int32_t property);

// The 6-character continuation mark of an id: base 36 (0-9, A-Z),
// right-aligned; ids above six digits give the last six.
void nastran_continuation_mark(int32_t id, char mark[7]);

// A real in one small-field column: "%8.5f" or the exponent form without
// its E ("1.2345-3"), whichever is nearer the value; out holds 8 characters.
void nastran_real8(double v, char out[9]);

// property number -> kind (1 line, 2 surface, 3 volume)
using NASTRAN_PROPERTY_MAP = std::map<int32_t, int32_t>;

// MAT1 cards of every property (volumes, then surfaces, then lines, each
// by number), then PSOLID for the volumes and PSHELL for the surfaces.
// Nothing unless the post format is nastran.
void nastran_write_properties(FILE* stream, const NASTRAN_PROPERTY_MAP& properties);

// "QVOL*   %16d%16.8e%16d%16d": load set, value, 0, element.
void nastran_write_qvol(FILE* stream, int32_t load_set, int32_t element, double value);
// "TEMP*   %16d%16d%16.8e": set, node, the reference temperature 20.0.
void nastran_write_temp(FILE* stream, int32_t set, int32_t node);
