// Test support of the whole jobs of the scalar-potential analyses: the
// meshes (a box of hexahedra, a quarter ring), the control input of a job,
// the rows of the sources listing, and the job folder that runs them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/job_fixture.h"

constexpr double kEps0 = 8.854187817e-12;
constexpr double kPi = 3.141592653589793;

// One row of the sources listing: series id, potential (temperature) and
// charge, current or heat.
struct ROW {
  int id;
  double value;
  double flow;
};

// The rows of the first sources listing of "output".
std::vector<ROW> source_rows(const std::string& output);

// A box of nx x ny x nz hexahedra of side h (material 1), with the quads of
// its z = 0 face (SMAT 7) and its top face (SMAT 8). Node (i, j, k) has id
// (k (ny + 1) + j) (nx + 1) + i + 1 and lies at (i h, j h, k h).
std::string box_mesh(int nx, int ny, int nz, double h);

// The JSON list of the element ids 1..n.
std::string id_list(int n);

// A quarter annulus a < r < b of one layer of height t (material 1; the core
// inside r = a material 2): m cells across the ring, 2 m along the quarter
// circle. Faces: 7 at r = a, 8 at r = b, 9 on the y = 0 plane and 10 on the
// x = 0 plane (the ring's two ends). The element count into *elements when
// it is not null.
std::string quarter_ring_mesh(double a, double b, double t, int m, int* elements);

// The control input of a job of STATIC statik: time functions 1 (1.0) and
// 2 (0.0), then one constant per entry of constants: TIME_ID 3, 4, ...;
// extra goes in among the blocks (each ending with a comma). No post files.
std::string job(int statik, int far, const std::string& materials, const std::string& sources,
                const std::vector<double>& constants = {}, const std::string& extra = "");

// The job turned into the AC variant (AC 1) at frequency f: block
// "8_2_Calculation_Frequency" with the output phases in place of the step
// blocks, and the OPTION 2 phasors {AMPLITUDE, PHASE in degrees} as TIME_ID
// 3, 4, ...
std::string ac_job(int statik, double f, const std::string& materials, const std::string& sources,
                   const std::vector<std::pair<double, double>>& phasors, const std::string& extra = "",
                   const char* phases = R"("INITIAL_PHASE": 0, "LAST_PHSE": 90, "PHASE_INTERVAL": 90)");

// The JSON list of n ones.
std::string ones(int n);

class ScalarJobTest : public JobFolderTest {
 protected:
  // Runs the job on the mesh; the listing's rows, or a failure with the
  // job's error stream.
  std::vector<ROW> run(const std::string& mesh, const std::string& input);
  // Runs a job that must be refused; returns its exit code and "stderr".
  int refused(const std::string& mesh, const std::string& input, std::string* message);
};
