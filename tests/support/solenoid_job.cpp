// Test support: the mesh and control input of the solenoid job.
#include "support/solenoid_job.h"

#include <cmath>
#include <sstream>

// Turns a SOLENOID_GRID into mesh text and builds the JSON control input that goes with it. The
// mesh and the flux loops both number nodes through g.node, and the surface ids 11 to 14 written
// on the winding's faces are the ones solenoid_job lists as SMAT_IDS, so the two must change
// together. use_solenoid_ac_supply rewrites part of the settings and therefore goes before
// solenoid_job; listed_joule_loss takes a figure back out of a listing's text.
std::string solenoid_mesh(const SOLENOID_GRID& g) {
  std::ostringstream out;
  out.precision(17);
  const int32_t n = g.cells();
  const double h = g.unit / g.m;
  out << "GRID\n";
  for (int32_t k = 0; k <= g.m; ++k)
    for (int32_t j = 0; j <= n; ++j)
      for (int32_t i = 0; i <= n; ++i)
        out << g.node(i, j, k) << " " << i * h << " " << j * h << " " << k * h << "\n";
  out << "-1\nCONC\n";
  int32_t e = 0;
  auto node = [&g](int32_t i, int32_t j, int32_t k) { return g.node(i, j, k); };
  for (int32_t k = 0; k < g.m; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
        // With r = 1 the node list starts at corner (i + 1, j) instead of (i, j). Both layers use
        // the same shift, so each upper node still stands over its lower one and the cell keeps
        // its shape and handedness.
        const int32_t r = g.turned && (i + j + k) % 2 == 1 ? 1 : 0;
        out << ++e << " 308 " << g.material(i, j);
        for (int32_t layer = 0; layer < 2; ++layer)
          for (int32_t c = 0; c < 4; ++c)
            out << " " << node(ci[(c + r) % 4], cj[(c + r) % 4], k + layer);
        out << "\n";
      }
  // The winding's faces, their nodes in the order whose (B - A) x (C - A)
  // points into the winding.
  auto face = [&](int32_t id, int32_t a, int32_t b, int32_t c, int32_t d) {
    out << ++e << " 204 " << id << " " << a << " " << b << " " << c << " " << d << "\n";
  };
  // Surface id for a winding cell's side, chosen by the neighbour (i, j) across it; 0 means no
  // face, for a neighbour in the winding or off the grid. With m = 1, cell (2, 3) is winding: its
  // neighbour (1, 3) is air and gives 13, while (3, 3) lies inside and gives 11. It asks region,
  // not material, so the inside function can't change the ids.
  auto side_id = [&g, n](int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= n || j >= n) return 0;
    const int32_t region = g.region(i, j);
    return region == 3 ? 11 : region == 2 ? 13 : 0;
  };
  for (int32_t k = 0; k < g.m; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        if (g.region(i, j) != 1) continue;
        if (int32_t id = side_id(i - 1, j))
          face(id, node(i, j, k), node(i, j + 1, k), node(i, j + 1, k + 1), node(i, j, k + 1));
        if (int32_t id = side_id(i + 1, j))
          face(id, node(i + 1, j, k), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
               node(i + 1, j + 1, k));
        if (int32_t id = side_id(i, j - 1))
          face(id, node(i, j, k), node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j, k));
        if (int32_t id = side_id(i, j + 1))
          face(id, node(i, j + 1, k), node(i + 1, j + 1, k), node(i + 1, j + 1, k + 1),
               node(i, j + 1, k + 1));
        // Bottom and top are tested separately because with m = 1 the single layer has both faces.
        if (k == 0)
          face(14, node(i, j, 0), node(i + 1, j, 0), node(i + 1, j + 1, 0), node(i, j + 1, 0));
        if (k == g.m - 1)
          face(12, node(i, j, g.m), node(i, j + 1, g.m), node(i + 1, j + 1, g.m),
               node(i + 1, j, g.m));
      }
  out << "-1\n";
  return out.str();
}

std::string square_loop(const SOLENOID_GRID& g, int32_t a, int32_t b) {
  std::ostringstream out;
  const int32_t lo = a * g.m, hi = b * g.m;
  out << "[";
  // The opening bracket leaves the write position at 1, so the first node gets no comma and later
  // ones do.
  auto put = [&](int32_t i, int32_t j) { out << (out.tellp() > 1 ? ", " : "") << g.node(i, j, 0); };
  for (int32_t i = lo; i < hi; ++i) put(i, lo);
  for (int32_t j = lo; j < hi; ++j) put(hi, j);
  for (int32_t i = hi; i > lo; --i) put(i, hi);
  // The first three sides stop short of their last corner, which the next side writes; this one
  // runs on to lo to close the loop. For the square [0, 1] with m = 1 the result is [1, 2, 11, 10,
  // 1].
  for (int32_t j = hi; j >= lo; --j) put(lo, j);  // back to the first node
  out << "]";
  return out.str();
}

// The settings are pasted in as raw JSON fragments, so their commas must fit the place: extra,
// materials and sources start with one when not empty, print ends with one, and the others have
// neither.
std::string solenoid_job(const SOLENOID_GRID& g, const SOLENOID_SETTINGS& s) {
  std::ostringstream out;
  out.precision(17);
  out << R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                            "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
    "2_Analysis_Type": {)"
      << s.analysis << "},\n";
  if (!s.convergence.empty()) out << R"("5_Convergence_Conditions": {)" << s.convergence << "},\n";
  out << R"("8_Calculation_Step": {"INITIAL_TIME": 0.0, )" << s.steps << R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": )"
      << s.output_steps << R"(},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {)"
      << s.output_files << R"(},
    "11_Print_Output": {)"
      << s.print << R"("MAG_FLUX": {"LOOP_NODES": [)" << square_loop(g, 3, 5) << ", "
      << square_loop(g, 0, 1) << R"(]}},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 1, "DISTANCE_JUDGE": 1e-6},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
      {"MAT_ID": 3, )"
      << s.rod << "}" << s.materials << R"(]},
    "17_Field_Source": [{"SDEFCOIL": {"SERIES_ID": 1, "data": [{"MAT_ID": 1,
      "SMAT_IDS": [11, 12, 13, 14], "CURRENT": )"
      << s.current << R"(}]}})" << s.sources << R"(],
    "18_Time_Function": [)"
      << s.time_functions << "]" << s.extra << "}";
  return out.str();
}

// Replaces extra, print, output_files, sources and time_functions outright, so additions to these
// belong after the call. The analysis, the steps and the coil's own current stay as the caller set
// them.
void use_solenoid_ac_supply(SOLENOID_SETTINGS* s, double frequency, double current) {
  std::ostringstream extra;
  extra.precision(17);
  extra << R"(, "8_2_Calculation_Frequency": {"FREQUENCY": )" << frequency
        << R"(, "INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90})";
  s->extra = extra.str();
  s->print = R"("HEAT": 1, )";
  s->output_files = R"("POST_DATA_FILE": "NONE", "AVERAGE": 1)";
  // The coil's one turn carries the supply current, current cos(w t).
  s->sources = R"(, {"CIRCUIT": {"SERIES_IDS": [1], "INDUCTANCE_MATRIX": {"IN_IND": 2},
        "RESISTANCE_MATRIX": {"IN_RES": 2}, "CONNECTION_MATRIX": {"IN_CON": 1},
        "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})";
  std::ostringstream time_function;
  time_function.precision(17);
  // TIME_ID 1 is the id the power supply above refers to.
  time_function << R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": )" << current << R"(, "PHASE": 0})";
  s->time_functions = time_function.str();
}

double listed_joule_loss(const std::string& output) {
  const std::string heading = "Total Joule heatin loss";
  const size_t at = output.find(heading);
  if (at == std::string::npos) return NAN;
  // The search starts past the heading because the heading itself begins with "Total" and would be
  // found again.
  const size_t row = output.find("Total", at + heading.size());
  // Skips the five letters of "Total"; std::stod then passes over blanks and stops after the
  // number. It throws if no number follows, so NaN stands for a missing heading or row, not for an
  // unreadable one.
  return row == std::string::npos ? NAN : std::stod(output.substr(row + 5, 40));
}
