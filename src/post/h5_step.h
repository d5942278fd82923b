// Step result datasets of the HDF5 writer set: slot 18 writes one result
// record of one output step into "/postData/step_<n>" of its result file.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The buffered rows of record `code` at `step`: solid elements to
// "elementalData", surface elements to "elementalData2D" (placed on the
// analysis mesh kept by h5_write_mesh), node rows to "nodalData", the time
// to "time"; then the buffers are released. Failures (a step written
// twice, element rows without an analysis mesh, library errors such as a
// full disk) end the job through the failure protocol: "HDF5 post data
// write error in file <name>.h5: ..." (std::runtime_error).
// The record of the file "temperature_check", the listing of the
// temperatures a run applied: its rows go with their own ids to
// "temperature_check.h5" (created afresh
// at the job's first such record), element columns "Temperature" and
// "ElectricConductivity", node column "Temperature", each under "scalar".
void h5_write_step(_BLOCKED_FILE* file, int32_t step, const char* code, int32_t kind, int32_t flag,
                   double time);
