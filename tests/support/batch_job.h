// Test support: whole jobs run by the console program (QvexBatch, whose
// path the test environment gives in QVX_BATCH) and the tables read back
// from their "output".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Runs "QvexBatch -f job.json" in folder (ending with '/'), its console in
// "console" and "console_err" there; returns the exit code, -1 when the
// program is not given or did not exit.
int32_t run_batch_job(const std::string& folder);

// The rows of the magnetic flux-loop table ("flux (Wb)") of the given
// printed step (0: the first), in loop order.
std::vector<double> flux_loop_table(const std::string& output, int32_t step = 0);

// The second field of the line skip_lines below every line that holds
// marker, in the listing's order (a table's row "name value").
std::vector<double> values_after(const std::string& text, const std::string& marker,
                                 int32_t skip_lines);

// The "Total" row of every magnetic-energy table, in step order.
std::vector<double> total_energies(const std::string& output);

// The total row of a list of "output.json" (list / rows / key, e.g.
// magneticEnergy / magneticEnergyData / energy, whose total is property 0,
// or heat / heatData / heat, whose total is "total"), one value per output
// step at full precision; empty when the document does not parse.
std::vector<double> output_json_totals(const std::string& document, const char* list,
                                       const char* rows, const char* key);

// Fx .. Tz of every row of the region-force table ("Nodal force and torque
// of force regions"), in region order.
std::vector<std::vector<double>> region_force_rows(const std::string& output);

// The per-material rows (Fx .. Tz by MAT_ID) of every force table titled
// title ("*** Nodal force and torque in regions", "*** J x B force and
// torque in regions"), in the listing's order.
std::vector<std::map<int32_t, std::vector<double>>> force_tables(const std::string& output,
                                                                  const char* title);
