// The external magnetization source: a uniformly magnetized cube far away
// is a point dipole; near it the field tends to that of the box's surface
// charges as the Gauss order rises; the magnetization file selects its
// elements in mesh order and is refused out of order; the sums do not
// depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fem/element_fixture.h"
#include "io/mesh_input_settings.h"
#include "io/thread_settings.h"
#include "source/ex_mag.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename E, typename F>
std::string failure_of(F call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "no failure";
}

double rel_err(const double* got, const double* ref) {
  const double d[3] = {got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) /
         std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
}

// A cube of side a about the origin in n^3 hexahedra, elements numbered 1..
std::string cube_mesh(double a, int n) {
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        out << id(i, j, k) << " " << -a / 2 + a * i / n << " " << -a / 2 + a * j / n << " "
            << -a / 2 + a * k / n << "\n";
  out << "-1\nCONC\n";
  int e = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        out << ++e << " 308 1 " << id(i, j, k) << " " << id(i + 1, j, k) << " "
            << id(i + 1, j + 1, k) << " " << id(i, j + 1, k) << " " << id(i, j, k + 1) << " "
            << id(i + 1, j, k + 1) << " " << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1)
            << "\n";
  out << "-1\n";
  return out.str();
}

// B of the box [-a/2, a/2]^3 polarized J along z: the charges +J on its top
// and -J on its bottom face, B = (1/4 pi) sum sigma (p - x) / |p - x|^3 dS,
// by Gauss-Legendre panels.
void box_charge_field(double a, double J, const double p[3], double B[3]) {
  const double g[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                       0.8611363115940526};
  const double w[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                       0.3478548451374538};
  const int panels = 60;
  const double h = a / panels;
  B[0] = B[1] = B[2] = 0.0;
  for (int side = 0; side < 2; ++side) {
    const double z = side == 0 ? a / 2 : -a / 2, sigma = side == 0 ? J : -J;
    for (int i = 0; i < panels; ++i)
      for (int j = 0; j < panels; ++j)
        for (int u = 0; u < 4; ++u)
          for (int v = 0; v < 4; ++v) {
            const double x = -a / 2 + h * (i + 0.5 + 0.5 * g[u]);
            const double y = -a / 2 + h * (j + 0.5 + 0.5 * g[v]);
            const double r[3] = {p[0] - x, p[1] - y, p[2] - z};
            const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            const double f = sigma * w[u] * w[v] * h * h / 4 / (4 * kPi * R * R * R);
            for (int k = 0; k < 3; ++k) B[k] += f * r[k];
          }
  }
}

class ExMagTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    input_mesh_format = 2;
    distance_judge = 1e-4;
  }
  void TearDown() override {
    free_exmag_data();
    input_mesh_format = 0;
    free_thread_settings();
    ElementLibraryTest::TearDown();
  }
  // The element library with n-point Gauss-Legendre rules.
  static void gauss_order(int32_t n) {
    free_v_element_types();
    free_gauss_integration();
    create_gauss_integration(n, 7, 5);
    set_v_element_types(1, 1, 0);
  }
};

TEST_F(ExMagTest, FarFieldIsThePointDipoleAndNearFieldConvergesWithTheGaussOrder) {
  const double a = 0.02, J = 1.2;
  write_text_file(path("EXMAG_mesh"), cube_mesh(a, 2));
  const double m[3] = {0, 0, J};
  load_exmag(1, m);
  EXPECT_EQ(exmag_data.element_count, 8);
  const EXMAG_FIELD field;
  // Far away: the dipole J V, B = (3 (m . r) r / R^5 - m / R^3) / (4 pi).
  const double far[3] = {0.3, 0.2, 0.5};
  const double R = std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 0.5 * 0.5), V = a * a * a;
  double dipole[3], b[3];
  for (int k = 0; k < 3; ++k)
    dipole[k] = V * (3 * J * far[2] * far[k] / std::pow(R, 5) - (k == 2 ? J : 0) / std::pow(R, 3)) /
                (4 * kPi);
  field.B_Field(far, b, nullptr);
  EXPECT_LT(rel_err(b, dipole), 1e-4);
  // curl A = B there.
  const double hd = 1e-5;
  double d[3][2][3];
  for (int k = 0; k < 3; ++k)
    for (int s = 0; s < 2; ++s) {
      double q[3] = {far[0], far[1], far[2]};
      q[k] += s == 0 ? hd : -hd;
      field.A_Field(q, d[k][s], nullptr);
    }
  auto dA = [&](int i, int k) { return (d[k][0][i] - d[k][1][i]) / (2 * hd); };
  const double curl[3] = {dA(2, 1) - dA(1, 2), dA(0, 2) - dA(2, 0), dA(1, 0) - dA(0, 1)};
  EXPECT_LT(rel_err(curl, b), 1e-5);

  // Near, 1.5 element sizes above the top face: the error falls with each
  // order.
  const double near[3] = {0.004, 0.003, 0.025};
  double reference[3];
  box_charge_field(a, J, near, reference);
  double previous = 0.1;
  for (int32_t n : {2, 3, 4}) {
    gauss_order(n);
    load_exmag(1, m);
    field.B_Field(near, b, nullptr);
    const double err = rel_err(b, reference);
    // 1.6e-3, 3.6e-5, 1.7e-6 with 2, 3 and 4 points per direction.
    EXPECT_LT(err, previous / 10) << "order " << n;
    previous = err;
  }
  EXPECT_LT(previous, 1e-5);
}

TEST_F(ExMagTest, MagnetizationFileSelectsItsElementsInMeshOrder) {
  write_text_file(path("EXMAG_mesh"), cube_mesh(0.02, 2));
  const double zero[3] = {0, 0, 0};
  // Elements 2 and 7, each its own vector.
  write_text_file(path("EXMAG_magnetization"),
                  "STEP\n1 1 0.0\nEVAL\n2 0 0 1 1\n7 0.5 0 0 0.5\n-1\n");
  load_exmag(0, zero);
  EXPECT_EQ(exmag_data.element_count, 2);
  const int32_t rule = static_cast<int32_t>(exmag_data.points.size()) / 2;
  EXPECT_EQ(exmag_data.points.front().m.z, 1.0);
  EXPECT_EQ(exmag_data.points[static_cast<size_t>(rule)].m.x, 0.5);
  for (const char* records : {"7 0 0 1 1\n2 0 0 1 1\n", "2 0 0 1 1\n2 0 0 1 1\n", "9 0 0 1 1\n"}) {
    SCOPED_TRACE(records);
    write_text_file(path("EXMAG_magnetization"), std::string("STEP\n1 1 0.0\nEVAL\n") + records + "-1\n");
    const std::string text = failure_of<std::logic_error>([&] { load_exmag(0, zero); });
    EXPECT_NE(text.find("EXMAG: The number of elements in the mesh and magnetization do not match."),
              std::string::npos)
        << text;
  }
}

TEST_F(ExMagTest, SumsAreTheSameOnAnyThreadCount) {
  write_text_file(path("EXMAG_mesh"), cube_mesh(0.02, 4));
  const double m[3] = {0.3, -0.2, 1.0};
  load_exmag(1, m);
  const EXMAG_FIELD field;
  const double p[3] = {0.02, 0.013, -0.011};
  double a1[3], b1[3], a4[3], b4[3];
  field.A_Field(p, a1, nullptr);
  field.B_Field(p, b1, nullptr);
  set_thread_settings(4, 0, 8);
  field.A_Field(p, a4, nullptr);
  field.B_Field(p, b4, nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a1[k], a4[k]);
    EXPECT_EQ(b1[k], b4[k]);
  }
}

}  // namespace
