// Test support: the infinitely long solenoid of the whole-job tests, its
// native mesh, flux loops and control input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

// The infinitely long solenoid. A square box of 8 x 8 units in the cross-
// section and one unit high, with a winding (material 1) one unit thick
// between the squares [2, 6] and [3, 5] around a rod (material 3) and air
// (material 2) inside and outside. The winding is a surface-defined coil:
// u = 0 on its inner faces (surface 11) and s on its outer faces (13), v = 0
// at z = 0 (14) and K at the top (12), so J = grad v x grad u circulates
// about z and carries the coil's current I once round per height H. Every
// outer face is natural (H.t = 0), which holds both the z planes of the
// infinite solenoid and the far walls outside it, where B is zero, so B in
// the rod is mu0 I / H.
struct SOLENOID_GRID {
  int32_t m;  // cells per unit
  double unit;
  // Every other cell lists its nodes turned a quarter about z, so that its
  // elements run half their edges against the global edge directions.
  bool turned = false;
  int32_t cells() const { return 8 * m; }
  int32_t node(int32_t i, int32_t j, int32_t k) const {
    return (k * (cells() + 1) + j) * (cells() + 1) + i + 1;
  }
  // The material of a cell inside the winding, when not the rod's 3.
  std::function<int32_t(int32_t i, int32_t j)> inside = nullptr;
  // 1 winding, 2 air, 3 inside the winding, by cell.
  int32_t region(int32_t i, int32_t j) const {
    const int32_t ring = std::max(std::abs(2 * i + 1 - cells()), std::abs(2 * j + 1 - cells()));
    if (ring < 2 * m) return 3;
    return ring < 4 * m ? 1 : 2;
  }
  int32_t material(int32_t i, int32_t j) const {
    const int32_t r = region(i, j);
    return r == 3 && inside ? inside(i, j) : r;
  }
};

std::string solenoid_mesh(const SOLENOID_GRID& g);

// The nodes round the square [a, b]^2 (in units) at z = 0, anticlockwise,
// closed by the first node.
std::string square_loop(const SOLENOID_GRID& g, int32_t a, int32_t b);

struct SOLENOID_SETTINGS {
  std::string analysis = R"("STATIC": 1)";
  std::string steps = R"("NO_STEPS": [1], "DELTA_TIME": [1.0])";
  std::string output_steps = "[[1, 1, 1]]";
  std::string convergence;
  std::string rod = R"("MagneticProperty": {"MU": 1})";
  std::string materials;  // more entries of "16_1_3D_Element_Properties", each with a leading comma
  std::string extra;
  std::string output_files = R"("POST_DATA_FILE": "NONE")";
  std::string print;  // more keys of "11_Print_Output"
  double current = 1.0;
  std::string sources;         // more entries of "17_Field_Source", each with a leading comma
  std::string time_functions;  // the entries of "18_Time_Function"
};

// The control input of the solenoid job: MAG_FLUX loops round the rod's
// square [3, 5] and the corner square [0, 1].
std::string solenoid_job(const SOLENOID_GRID& g, const SOLENOID_SETTINGS& s);

// An AC run of the solenoid at frequency (Hz), its winding on a current
// supply of amplitude current (A), listing the cycle-average Joule loss.
void use_solenoid_ac_supply(SOLENOID_SETTINGS* s, double frequency, double current);

// The total of the first Joule-loss table of an "output" listing (W), NaN
// when there is none.
double listed_joule_loss(const std::string& output);
