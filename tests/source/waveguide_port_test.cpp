// Waveguide ports against the closed forms of guided modes: unit power of
// every pattern over its cross-section, the wave impedance of rectangular
// modes above and below cut-off, the characteristic impedance of a coaxial
// line, and the port element vector against the flux of a uniform field
// through n x F.
#include "source/waveguide_port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "mesh/mesh_records.h"
#include "source/field_sources.h"
#include "support/job_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double C0 = 299792458.0;
constexpr double MU0 = 4e-7 * PI;
constexpr double EPS0 = 8.854187817e-12;

double dot(const MY_POINT& a, const double* b) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }

// A port frame turned off the global axes and moved off the origin.
_COORDINATE_SYSTEM tilted_frame() {
  _COORDINATE_SYSTEM frame{};
  frame.coord_id = 1;
  frame.type = COORDINATE_CARTESIAN;
  const double origin[3] = {0.1, -0.2, 0.05};
  const double c = std::cos(0.7), s = std::sin(0.7), ct = std::cos(0.3), st = std::sin(0.3);
  // e1, e2 turned about z by 0.7, then the frame tipped about e1 by 0.3.
  const double e1[3] = {c, s, 0}, e2[3] = {-s * ct, c * ct, st}, e3[3] = {s * st, -c * st, ct};
  for (int k = 0; k < 3; ++k)
    frame.origin[k] = origin[k], frame.e1[k] = e1[k], frame.e2[k] = e2[k], frame.e3[k] = e3[k];
  return frame;
}

MY_POINT at(const _COORDINATE_SYSTEM& f, double s, double t) {
  return {f.origin[0] + s * f.e1[0] + t * f.e2[0], f.origin[1] + s * f.e1[1] + t * f.e2[1],
          f.origin[2] + s * f.e1[2] + t * f.e2[2]};
}

struct PORT_FIXTURE {
  _COORDINATE_SYSTEM frame = tilted_frame();
  _WAVEGUIDE_MODE mode{};
  _WAVEGUIDE_PORT port{};
  PORT_FIXTURE(int32_t type, int32_t m, double A, double B, int32_t M, int32_t N) {
    mode = {m, A, B, M, N};
    port.type = type;
    port.coordinates = &frame;
    port.mode = &mode;
    port.series_id = 7;
    port.field = type == PORT_RECTANGULAR ? rectangular_port_field : coaxial_port_field;
    port.impedance =
        type == PORT_RECTANGULAR ? rectangular_port_impedance : coaxial_port_impedance;
  }
};

// The integral of |F|^2 over the A x B cross-section is 1 for every mode
// with a pattern; F lies in the cross-section; TE10 is K/A sin(pi x / A) e1.
TEST(WaveguidePortField, RectangularModesCarryUnitPower) {
  const double A = 0.02, B = 0.01;
  const struct {
    int32_t mode, M, N;
  } modes[] = {{MODE_TE, 1, 0}, {MODE_TE, 0, 1}, {MODE_TE, 1, 1}, {MODE_TE, 2, 1},
               {MODE_TE, 3, 2}, {MODE_TM, 1, 1}, {MODE_TM, 2, 1}, {MODE_TM, 1, 3}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::to_string(m.mode) + " " + std::to_string(m.M) + std::to_string(m.N));
    PORT_FIXTURE f(PORT_RECTANGULAR, m.mode, A, B, m.M, m.N);
    const int32_t n = 400;
    double power = 0.0, normal = 0.0;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const MY_POINT P = at(f.frame, -A / 2 + (i + 0.5) * A / n, -B / 2 + (j + 0.5) * B / n);
        MY_POINT F;
        rectangular_port_field(&f.port, &P, &F);
        power += (F.x * F.x + F.y * F.y + F.z * F.z) * (A / n) * (B / n);
        normal = std::max(normal, std::fabs(dot(F, f.frame.e3)));
      }
    EXPECT_NEAR(power, 1.0, 1e-4);
    EXPECT_LT(normal, 1e-9);
  }
  PORT_FIXTURE te10(PORT_RECTANGULAR, MODE_TE, A, B, 1, 0);
  const MY_POINT P = at(te10.frame, 0.003, -0.002);  // x = 0.013
  MY_POINT F;
  rectangular_port_field(&te10.port, &P, &F);
  const double expected = std::sqrt(2 * A / B) / A * std::sin(PI * 0.013 / A);
  EXPECT_NEAR(dot(F, te10.frame.e1), expected, 1e-9 * expected);
  EXPECT_NEAR(dot(F, te10.frame.e2), 0.0, 1e-9 * expected);
}

// The TEM pattern is circumferential with magnitude 1 / (L r), of unit
// power over the annulus. Its radial line integral V from A to B with the
// port's wave impedance gives the line's characteristic impedance
// V^2 Z_w = (eta0 / 2 pi) ln(B / A), the voltage over the current of the
// mode at unit power.
TEST(WaveguidePortField, CoaxialTemModeGivesTheLinesCharacteristicImpedance) {
  const double a = 0.001, b = 0.0023;
  PORT_FIXTURE f(PORT_COAXIAL, MODE_TEM, a, b, 0, 0);
  const double L = std::sqrt(2 * PI * std::log(b / a));
  const int32_t nr = 2000, nphi = 64;
  double power = 0.0, voltage = 0.0;
  for (int32_t i = 0; i < nr; ++i) {
    const double r = a + (i + 0.5) * (b - a) / nr, dr = (b - a) / nr;
    for (int32_t k = 0; k < nphi; ++k) {
      const double phi = 2 * PI * (k + 0.3) / nphi;
      const MY_POINT P = at(f.frame, r * std::cos(phi), r * std::sin(phi));
      MY_POINT F;
      coaxial_port_field(&f.port, &P, &F);
      const double magnitude = std::sqrt(F.x * F.x + F.y * F.y + F.z * F.z);
      EXPECT_NEAR(magnitude, 1 / (L * r), 1e-9 / (L * r));
      const double radial = dot(F, f.frame.e1) * std::cos(phi) + dot(F, f.frame.e2) * std::sin(phi);
      EXPECT_NEAR(radial, 0.0, 1e-9 / (L * r));
      power += magnitude * magnitude * r * dr * 2 * PI / nphi;
      if (k == 0) voltage += magnitude * dr;
    }
  }
  EXPECT_NEAR(power, 1.0, 1e-6);
  const double eta0 = std::sqrt(MU0 / EPS0);
  for (const double omega : {2 * PI * 1e3, 2 * PI * 5e9}) {
    f.port.evanescent = 1;
    EXPECT_DOUBLE_EQ(coaxial_port_impedance(&f.port, omega), eta0);
    EXPECT_EQ(f.port.evanescent, 0);
  }
  EXPECT_NEAR(voltage * voltage * eta0, eta0 / (2 * PI) * std::log(b / a),
              1e-6 * eta0 * std::log(b / a));
  EXPECT_NEAR(eta0 / (2 * PI) * std::log(b / a), 49.94, 0.01);
}

// TE: Z = eta0 / sqrt(1 - (fc / f)^2); TM: Z = eta0 sqrt(1 - (fc / f)^2);
// below cut-off the mode is evanescent, the TE impedance mu0 omega / |beta|
// and the TM one negative.
TEST(WaveguidePortImpedance, RectangularModesAboveAndBelowCutOff) {
  const double A = 0.02, B = 0.01, eta0 = std::sqrt(MU0 / EPS0);
  const struct {
    int32_t mode, M, N;
    double f;
  } rows[] = {{MODE_TE, 1, 0, 10e9}, {MODE_TE, 1, 0, 5e9}, {MODE_TE, 2, 1, 40e9},
              {MODE_TM, 1, 1, 20e9}, {MODE_TM, 1, 1, 10e9}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " at " + std::to_string(row.f));
    PORT_FIXTURE p(PORT_RECTANGULAR, row.mode, A, B, row.M, row.N);
    const double fc = C0 / 2 * std::sqrt(std::pow(row.M / A, 2) + std::pow(row.N / B, 2));
    const double omega = 2 * PI * row.f;
    const double Z = rectangular_port_impedance(&p.port, omega);
    const double ratio = 1 - (fc / row.f) * (fc / row.f);
    EXPECT_EQ(p.port.evanescent, ratio < 0 ? 1 : 0);
    const double root = std::sqrt(std::fabs(ratio));
    const double expected = row.mode == MODE_TE ? eta0 / root : (ratio < 0 ? -1 : 1) * eta0 * root;
    EXPECT_NEAR(Z, expected, 1e-9 * std::fabs(expected));
  }
  // TE10 at 10 GHz in the 20 mm guide: cut-off 7.495 GHz, Z = 569.06 ohm.
  PORT_FIXTURE te10(PORT_RECTANGULAR, MODE_TE, A, B, 1, 0);
  EXPECT_NEAR(rectangular_port_impedance(&te10.port, 2 * PI * 10e9), 569.06, 0.01);
}

class WaveguidePortElement : public ::testing::Test {
 protected:
  void SetUp() override {
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
  }
  void TearDown() override {
    free_v_element_types();
    free_gauss_integration();
  }
};

// With a_j the circulations of a uniform field G along the local edges, and
// phi_i = G . x_i, sum a_j v_j and sum phi_i v_(ne + i) are the integral of
// G . (n x F) over the faces: for TE10 and G = e2 on the whole cross-section,
// 2 K B / pi (K = sqrt(2 A / B)); quadrilaterals and triangles, the port
// frame tilted.
TEST_F(WaveguidePortElement, ElementVectorsIntegrateTheFluxOfNCrossF) {
  const double A = 0.02, B = 0.01;
  PORT_FIXTURE f(PORT_RECTANGULAR, MODE_TE, A, B, 1, 0);
  const double expected = 2 * std::sqrt(2 * A / B) * B / PI;
  const int32_t nx = 8, ny = 4;
  for (const int32_t type_index : {QUAD_N4E4, TRIANGLE_N3E3}) {
    const _S_ELEMENT_TYPE* type = s_element_types[type_index];
    SCOPED_TRACE(type->name);
    double edge_sum = 0.0, node_sum = 0.0;
    for (int32_t i = 0; i < nx; ++i)
      for (int32_t j = 0; j < ny; ++j) {
        auto corner = [&](int32_t di, int32_t dj) {
          return at(f.frame, -A / 2 + (i + di) * A / nx, -B / 2 + (j + dj) * B / ny);
        };
        std::vector<std::vector<MY_POINT>> faces;
        if (type_index == QUAD_N4E4)
          faces.push_back({corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)});
        else
          faces = {{corner(0, 0), corner(1, 0), corner(1, 1)},
                   {corner(0, 0), corner(1, 1), corner(0, 1)}};
        for (const auto& corners : faces) {
          std::vector<_NODE> nodes(corners.size());
          std::vector<_NODE*> refs;
          for (size_t k = 0; k < nodes.size(); ++k)
            nodes[k].position = corners[k], refs.push_back(&nodes[k]);
          _S_ELEMENT face{};
          face.type = const_cast<_S_ELEMENT_TYPE*>(type);
          face.nodes = refs.data();
          std::vector<double> v(static_cast<size_t>(type->edge_count + type->node_count));
          port_element_vector(&f.port, &face, v.data(), 1);
          for (int32_t e = 0; e < type->edge_count; ++e) {
            const MY_POINT& p = corners[static_cast<size_t>(type->edge_nodes[e][0] - 1)];
            const MY_POINT& q = corners[static_cast<size_t>(type->edge_nodes[e][1] - 1)];
            const double d[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
            edge_sum += v[static_cast<size_t>(e)] *
                        (f.frame.e2[0] * d[0] + f.frame.e2[1] * d[1] + f.frame.e2[2] * d[2]);
          }
          for (int32_t k = 0; k < type->node_count; ++k)
            node_sum += v[static_cast<size_t>(type->edge_count + k)] *
                        dot(corners[static_cast<size_t>(k)], f.frame.e2);
        }
      }
    EXPECT_NEAR(edge_sum, expected, 1e-4 * expected);
    EXPECT_NEAR(node_sum, expected, 1e-4 * expected);
  }
}

// A port whose SMAT_ID no surface element carries would drive nothing.
TEST_F(WaveguidePortElement, PortSurfaceThatNoFaceCarriesIsRefused) {
  PORT_FIXTURE f(PORT_RECTANGULAR, MODE_TE, 0.02, 0.01, 1, 0);
  f.port.surface_id = 12;
  _S_ELEMENT other{};
  other.type = s_element_types[QUAD_N4E4];
  other.material.code = 13;
  double buffer[4];
  try {
    port_load_vector(&other, 1, 4, &f.port, buffer);
    FAIL() << "not refused";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("WGMODE of SERIES_ID 7: no surface element of the mesh "
                                         "carries the port surface SMAT_ID 12"),
              std::string::npos)
        << e.what();
  }
}

class WaveguideImpedanceReport : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    output_file = delete_file(output_file);
    output_file = new_file("output", 0);
    open_file(output_file, "w");
  }
  void TearDown() override {
    output_file = delete_file(output_file);
    JobFolderTest::TearDown();
  }
};

// Each port's impedance is listed; a propagating mode's becomes its source
// resistance, an evanescent one's Z / omega its self-inductance; without
// MATCHING both stay 0. Other sources keep their entries.
TEST_F(WaveguideImpedanceReport, ImpedancesGoToTheResistanceOrTheSelfInductance) {
  const double omega = 2 * PI * 6e9;  // TE10 of the 20 mm guide propagates, of the 10 mm not
  PORT_FIXTURE wide(PORT_RECTANGULAR, MODE_TE, 0.03, 0.01, 1, 0),
      narrow(PORT_RECTANGULAR, MODE_TE, 0.02, 0.01, 1, 0),
      unmatched(PORT_RECTANGULAR, MODE_TE, 0.03, 0.01, 1, 0);
  wide.port.matching = narrow.port.matching = 1;
  _FIELD_SOURCE records[4] = {};
  _WAVEGUIDE_PORT* ports[4] = {&wide.port, nullptr, &narrow.port, &unmatched.port};
  _FIELD_SOURCE* table[4];
  for (int32_t i = 0; i < 4; ++i) {
    records[i].index = i;
    records[i].series_id = static_cast<uint32_t>(10 + i);
    records[i].kind = ports[i] != nullptr ? SOURCE_WGMODE : SOURCE_SUFCUR;
    records[i].kind_data = ports[i];
    table[i] = &records[i];
  }
  double resistance[4] = {0, 2.5, 0, 0}, inductance[16] = {};
  inductance[5] = 1e-6;
  _FIELD_SOURCES sources{};
  sources.count = 4;
  sources.sources = table;
  sources.source_resistance = resistance;
  sources.coil_inductance = inductance;
  print_waveguide_impedances(&sources, omega);
  const double z_wide = rectangular_port_impedance(&wide.port, omega);
  const double z_narrow = rectangular_port_impedance(&narrow.port, omega);
  EXPECT_EQ(narrow.port.evanescent, 1);
  EXPECT_DOUBLE_EQ(resistance[0], z_wide);
  EXPECT_EQ(resistance[1], 2.5);
  EXPECT_EQ(resistance[2], 0.0);
  EXPECT_DOUBLE_EQ(inductance[2 * 4 + 2], z_narrow / omega);
  EXPECT_EQ(resistance[3], 0.0);
  EXPECT_EQ(inductance[3 * 4 + 3], 0.0);
  EXPECT_EQ(inductance[5], 1e-6);
  std::fflush(output_file->stream);
  const std::string text = read_text_file(path("output"));
  char line[128];
  std::snprintf(line, sizeof line, "\n**** Field impedance  of source series ID 12 is %12.5e ******\n",
                z_narrow);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find("source series ID 13 is"), std::string::npos) << text;
  EXPECT_EQ(text.find("source series ID 11"), std::string::npos) << text;
}

}  // namespace
