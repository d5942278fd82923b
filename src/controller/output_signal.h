// Output signals of a coupling signal list bound to the result arrays that
// post-processing fills at every step (time, forces, heat).
#pragma once

#include <cstdint>

struct _OUTPUT_SIGNAL {
  const char* name;  // signal name, compared without regard to case
  const char* unit;  // set by the binding: "sec", "N" or "W"
  double* value;     // the bound result value
  double scale;      // set to 1.0 by the binding
  _OUTPUT_SIGNAL* next;
};

// The coupling signal list; no part of the system creates it yet, so it is
// null and bind_output_signal does nothing.
extern _OUTPUT_SIGNAL* output_signals;

// Binds the signals of output_signals to values by kind (below); returns at
// once when there is no list. Region kinds take the material positions from
// the volume-material table.
void bind_output_signal(double* values, const char* kind);

// The binding itself, over an explicit list and material-id table (the
// MAT_IDs of the volume-material table in table order). The kind is compared
// without regard to case, "FORCT" before "FORC" and "QT" before "Q", each on
// its first letters ("TIME" as a whole):
//   TIME   the first signal whose name begins with TIME -> values[0], "sec"
//   FORCT  every FORC<axis>T                          -> values[axis], "N"
//   FORC   every FORC<axis><MAT_ID>                   -> values[3k + axis], "N"
//   QT     the first signal whose name begins with QT -> values[0], "W"
//   Q      every Q<MAT_ID>                            -> values[k], "W"
// axis: X 0, Y 1, Z 2; another letter keeps the axis of the previous signal
// of the call (X for the first). k: position of MAT_ID in material_ids. A
// region signal whose MAT_ID is not in the table ends the job with
// std::invalid_argument ("Output signal <name>: material id <id> is not in
// the material table.").
void bind_output_signal_list(_OUTPUT_SIGNAL* list, double* values, const char* kind,
                             const int32_t* material_ids, int32_t material_count);

// The MAT_IDs of the volume-material table in table order and their count;
// defined by the owner of the material table.
const int32_t* volume_material_ids(int32_t* count);
