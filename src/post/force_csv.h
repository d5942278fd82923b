// "force.csv" and "torque.csv": the nodal forces and torques of the force
// regions and of the whole model, one row per output step, for scripts that
// follow a force over the steps without reading the listing.
//
// Layout: one header row naming the columns with their units, then per
// output step the time and, per force region in input order and then for
// the total over all materials, the three components in the post
// coordinate system, times the mesh symmetry factor (the values of the
// listing's region table and of its "Total" row). Comma-separated, reals in
// "%.17e".
//
// Job thread only. The two files are owned here: open_force_csv creates
// them (replacing earlier ones), close_force_csv closes them and restores
// the start state; repeated closes do nothing more.
#pragma once

// Whether the job writes the two files: FORCE_NODAL TYPE 2 of
// "11_Print_Output" (nodal forces per force region).
bool force_csv_selected();

// Creates both files in the job folder with their header rows. A file that
// cannot be created: message and std::logic_error.
void open_force_csv();

// Appends the row of the output step at time (s) from region_force and
// material_nodal_force (post/forces.h) as the step left them, and flushes.
// A row that cannot be written: message and std::runtime_error.
void write_force_csv_rows(double time);

void close_force_csv();
