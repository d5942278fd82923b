// The post file "temperature_check": per step the temperature and the
// conductivity of every element whose material follows a conductivity
// curve (and, with temperatures from "temperature.bdf", the temperature of
// every node they have), so that a user sees the temperatures a run applied.
// Written through the writer set of the post format, whose rows go by
// element and node number over the mesh file of the job: the native formats
// (NATIVE, NATIVE_CSV, NATIVE_TOVRA), GMSH (a result file of scalar views
// "TEMP-elemental-scalar-1" the temperature, "-2" the conductivity,
// "TEMP-nodal-scalar-1" the node temperature) and HDF5 ("temperature_check.h5",
// see h5_write_step); other formats and POST_DATA_FILE NONE write nothing.
// Job thread only.
#pragma once

#include <cstdint>

// One step (number, time) of the file, opened with its header at the first
// call. Nothing without temperature dependence.
void write_temperature_check(int32_t step, double time);
// Closes the file; safe when none is open.
void close_temperature_check();
