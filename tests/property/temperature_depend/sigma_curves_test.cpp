// Conductivity-temperature curves, the adiabatic Joule heating of a bar and
// the "temperature" work file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "basic/xy_table.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/release_number.h"
#include "property/temperature_depend/temperature_file.h"
#include "support/job_fixture.h"
#include "temperature_fixture.h"

namespace {

class SigmaCurveTest : public TemperatureTest {
 protected:
  void SetUp() override {
    TemperatureTest::SetUp();
    input_release_number = 12.0;
    make_materials();
  }
  // Curves from a JSON array text.
  void read_curves(const std::string& text) {
    Json::Value curves, echo;
    Json::Reader().parse(text, curves);
    read_sigma_curves_json(curves, echo);
  }
  void build(int32_t elements, const std::string& dat) {
    write_text_file(path("temperature.dat"), dat);
    init_element_temperatures(elements, elements_.data(), static_cast<int32_t>(nodes_.size()),
                              nodes_.data());
    set_initial_element_temperatures();
    update_all_temperature_dependent_sigma();
  }
};

TEST_F(SigmaCurveTest, ConductivityFollowsTheCurveAtTheElementTemperature) {
  make_bar({0, 1});
  read_curves(R"([{"SIGMA_CURVE_ID": 7, "data": {"TEMPERATURE": [20, 120], "SIGMA": [5.8e7, "4.0e7"]}}])");
  EXPECT_EQ(temperature_rise_computed(), 0);
  build(1, "1 0 1 0 0 0\n101\n0 70\n");
  _MAT_PROPERTY& m = mat_properties[0];
  EXPECT_EQ(update_temperature_dependent_sigma(&elements_[0]), 70.0);
  EXPECT_DOUBLE_EQ(m.conductivity->value, 4.9e7);
  element_temperature_pair(&elements_[0])[0] = 170.0;  // beyond the last point: extended
  update_temperature_dependent_sigma(&elements_[0]);
  EXPECT_DOUBLE_EQ(m.conductivity->value, 3.1e7);
  // A relative-permittivity curve sets eps0 times its value.
  m.temperature_flags = MAT_TEMPERATURE_EPS;
  m.permittivity = m.conductivity;
  m.conductivity = nullptr;
  read_curves(R"([{"SIGMA_CURVE_ID": 7, "data": {"TEMPERATURE": [0, 1000], "SIGMA": [4, 4]}}])");
  m.sigma_curve_link->resolved = 0;
  update_all_temperature_dependent_sigma();
  update_temperature_dependent_sigma(&elements_[0]);
  EXPECT_DOUBLE_EQ(m.permittivity->value, 4 * 8.854187817e-12);
  // Without flags, or outside a temperature-dependent analysis: -999, nothing set.
  EXPECT_EQ(update_temperature_dependent_sigma(&elements_[1]), -999.0);
  analysis_type.analysis_temp_depend = 0;
  EXPECT_EQ(update_temperature_dependent_sigma(&elements_[0]), -999.0);
}

TEST_F(SigmaCurveTest, CurveErrorsNameWhatToFix) {
  struct Case {
    const char* json;
    const char* report;
  } cases[] = {
      {R"([{"data": {}}])", "No SIGMA_CURVE_ID key found."},
      {R"([{"SIGMA_CURVE_ID": 0}])", "check key SIGMA_CURVE_ID"},
      {R"([{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [1, 2]}}])", "No TEMPERATURE or SIGMA key found."},
      {R"([{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [1, 2], "SIGMA": [1]}}])", "check key SIGMA"},
      {R"([{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [2, 1], "SIGMA": [1, 1]}}])", "check key TEMPERATURE"},
      {R"([{"SIGMA_CURVE_ID": 1, "DENSITY": -1, "data": {"TEMPERATURE": [1, 2], "SIGMA": [1, 1]}}])", "check key DENSITY"},
      {R"([{"SIGMA_CURVE_ID": 1, "DENSITY": 8900, "data": {"TEMPERATURE": [1, 2], "SIGMA": [1, 1]}}])", "check key HEAT_CAPACITY"},
      {R"([{"SIGMA_CURVE_ID": 1, "data": {"TEMPERATURE": [1, 2], "SIGMA": [1, 1], "HEAT_CAPACITY": [1, 1]}}])", "check key DENSITY"},
  };
  for (const Case& c : cases) {
    const std::string report = invalid_of([&] { read_curves(c.json); });
    EXPECT_NE(report.find(c.report), std::string::npos) << c.json << "\n" << report;
  }
  make_bar({0});
  read_curves(R"([{"SIGMA_CURVE_ID": 8, "data": {"TEMPERATURE": [1, 2], "SIGMA": [1, 1]}}])");
  EXPECT_EQ(invalid_of([] { update_all_temperature_dependent_sigma(); }),
            "Temperature_Dependent_sigma_curve ID 7 is not found\n");
}

TEST_F(SigmaCurveTest, CardCurvesReadAsTheirJsonImageReadsBack) {
  auto read_card_text = [&](const std::string& text) {
    free_json_input();
    // The fixture owns the record; the reader only borrows it.
    struct Borrowed {
      ~Borrowed() { input_card_file = nullptr; }
    } borrowed;
    input_card_file = card_file("in.dat", text);
    read_sigma_temperature_curves();
  };
  read_card_text("* curves\n2\n7 2 0\n20 5.8e7\n120 4e7\n8 2 1 8900\n20 5.8e7 385\n120 4e7 390\n");
  ASSERT_EQ(no_sigma_dependent_curves, 2);
  EXPECT_EQ(temperature_rise_computed(), 1);
  EXPECT_EQ(sigma_curves[1].density, 8900.0);
  EXPECT_EQ(sigma_curves[1].table->values[1][1], 390.0);
  const Json::Value image = input_json["21_TempDepend_Sigma_Curve"];
  Json::Value echo;
  read_sigma_curves_json(image, echo);
  ASSERT_EQ(no_sigma_dependent_curves, 2);
  EXPECT_EQ(sigma_curves[0].table->columns, 2);
  EXPECT_EQ(sigma_curves[0].table->values[0][1], 4e7);
  EXPECT_EQ(sigma_curves[1].table->columns, 3);
  EXPECT_EQ(sigma_curves[1].table->values[1][0], 385.0);
  EXPECT_EQ(sigma_curves[1].density, 8900.0);
  EXPECT_EQ(echo, image);
  // TYPE 2, a heating curve without DENSITY, one point, a negative count.
  struct Case {
    const char* cards;
    const char* report;
  } cases[] = {{"1\n7 2 2\n", "Error in card No.2 in file in.dat"},
               {"1\n7 2 1\n", "Error in card No.2 in file in.dat"},
               {"1\n7 1 0\n20 1\n", "Error in card No.2 in file in.dat"},
               {"-1\n", "Error in card No.1 in file in.dat"}};
  for (const Case& c : cases) {
    const std::string report = invalid_of([&] { read_card_text(c.cards); });
    EXPECT_NE(report.find(c.report), std::string::npos) << c.cards << report;
  }
}

// A copper bar carrying a constant current I, heated adiabatically, with
// sigma(T) = s0 (1 - beta (T - T0)) exactly linear: rho c V dT/dt = I^2 R(T),
// R = L / (A sigma(T)), i.e. (1 - beta u) du = k dt with u = T - T0 and
// k = J^2 / (s0 rho c). Solution: u(t) = (1 - sqrt(1 - 2 beta k t)) / beta.
// The steps take the power at the temperature of their start (explicit
// Euler), so the error halves with the step.
double joule_power(const _V_ELEMENT* e) {
  const double J = 4.0e7;  // A/m^2 through the unit cross-section
  return J * J * e->volume / e->material.property->conductivity->value;
}

TEST_F(SigmaCurveTest, AdiabaticBarHeatsAsTheOdeOfItsTemperatureCoefficient) {
  const double s0 = 5.8e7, beta = 3.9e-3, T0 = 20.0, rho = 8900.0, c = 385.0, J = 4.0e7;
  const double k = J * J / (s0 * rho * c), t_end = 2.0;
  const double exact = (1.0 - std::sqrt(1.0 - 2.0 * beta * k * t_end)) / beta;
  const std::string curve = R"([{"SIGMA_CURVE_ID": 7, "DENSITY": 8900, "data": {"TEMPERATURE": [20, 220],
      "SIGMA": [5.8e7, )" + std::to_string(s0 * (1.0 - beta * 200.0)) +
                            R"(], "HEAT_CAPACITY": [385, 385]}}])";
  double errors[2];
  for (int32_t level = 0; level < 2; ++level) {
    free_temperature_tables();
    make_bar({0});
    read_curves(curve);
    // The curves of the first level are gone: the link resolves again.
    mat_properties[0].sigma_curve_link->resolved = 0;
    ASSERT_EQ(temperature_rise_computed(), 1);
    build(1, "1 0 1 0 0 0\n101\n0 20\n");
    const int32_t steps = 50 << level;
    const double dt = t_end / steps;
    for (int32_t n = 1; n <= steps; ++n) {
      interpolate_temperatures_in_time(n * dt);  // a one-point table: left alone
      add_joule_heating_to_temperatures(dt, 1, elements_.data(), joule_power, 1);
    }
    const double* pair = element_temperature_pair(&elements_[0]);
    errors[level] = pair[0] - T0 - exact;
    // A linear run keeps the temperature before the step's heating.
    EXPECT_LT(pair[1], pair[0]);
  }
  // The rise is 16.64 K; a constant resistance would give k t = 16.10 K.
  EXPECT_NEAR(exact, 16.64, 0.01);
  EXPECT_GT(std::fabs(exact - k * t_end), 0.5);
  EXPECT_LT(std::fabs(errors[1]), 0.01);
  EXPECT_NEAR(errors[0] / errors[1], 2.0, 0.05);
}

TEST_F(SigmaCurveTest, WorkFileIsWrittenReadBackAndInterpolatedInTime) {
  make_bar({0, 1, 0});
  read_curves(R"([{"SIGMA_CURVE_ID": 7, "data": {"TEMPERATURE": [0, 100], "SIGMA": [2e7, 1e7]}}])");
  build(3, "1 0 2 0 0 0\n103 101\n0 30 10\n");
  open_temperature_file(1, 3, 0.0, 3, elements_.data());
  element_temperature_pair(&elements_[0])[0] = 20.0;
  element_temperature_pair(&elements_[2])[0] = 50.0;
  write_temperature_step(1.0);
  element_temperature_pair(&elements_[0])[0] = 40.0;
  write_temperature_step(2.0);
  close_temperature_file();
  const std::string text = read_text_file(path("temperature"));
  // The count of time points in ten columns (closing writes the count
  // of lines held there).
  EXPECT_EQ(text.substr(0, text.find('\n')), "         3 2 0");

  // A later job: the elements link to the file's columns.
  free_temperature_tables();
  for (_V_ELEMENT& e : elements_) e.temperature = nullptr;
  read_temperature_file(3, elements_.data());
  EXPECT_EQ(element_temperature(&elements_[0]), 10.0);
  EXPECT_EQ(element_temperature_pair(&elements_[0])[1], 10.0);
  interpolate_temperatures_in_time(1.5);
  update_temperature_dependent_sigma(&elements_[2]);
  EXPECT_DOUBLE_EQ(mat_properties[0].conductivity->value, 2e7 - 1e5 * 50.0);
  EXPECT_DOUBLE_EQ(element_temperature(&elements_[0]), 30.0);
  EXPECT_DOUBLE_EQ(element_temperature(&elements_[2]), 50.0);

  // Cut short, a line too long, an element of the mesh missing.
  struct Case {
    std::string text;
    const char* report;
  } cases[] = {
      {text.substr(0, text.rfind('\n', text.size() - 2) + 1), "card No.4 in file temperature: the file ends before the time point"},
      {text.substr(0, text.size() - 1) + " 7\n", "card No.5 in file temperature: the card takes the time point to 4 values"},
      {"1 1 0\n 101\n 0 1\n", "Temperature data for element No. 103 is not found\n"},
      {"1 x 0\n", "card No.1 in file temperature"},
  };
  for (const Case& c : cases) {
    write_text_file(path("temperature"), c.text);
    const std::string report = invalid_of([&] { read_temperature_file(3, elements_.data()); });
    EXPECT_NE(report.find(c.report), std::string::npos) << c.text << "\n" << report;
  }
}

}  // namespace
