// The laws of switches and nonlinear network elements: the switch schedule
// with its edges, its period and a driving time function; the diode laws
// and the tangent continuation that keeps D2 finite with a continuous
// slope.
#include "source/network/network_laws.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basic/xy_table.h"

namespace {

TEST(NetworkSwitch, ScheduleOpensAndClosesAtItsTimesAndWrapsAroundItsPeriod) {
  const double on[] = {0.001}, off[] = {0.002};
  _SWITCH* sw = create_switch(0.1, 1e5, 0.01, 0, 0, 1, on, off);
  struct CASE {
    double t;
    int side;
    double resistance;
  };
  const CASE cases[] = {
      {0.0005, 0, 1e5}, {0.0015, 0, 0.1},  {0.0115, 0, 0.1},       {0.0125, 0, 1e5},
      {0.002, 0, 0.1},  {0.002, 1, 1e5},   {0.002, -1, 0.1},       {0.001, -1, 1e5},
      {0.001, 1, 0.1},  {-0.0085, 0, 0.1}, {1e3 + 0.0015, 0, 0.1},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(switch_resistance_at(sw, c.t, c.side), c.resistance) << c.t << " side " << c.side;
  free_switch(&sw);
  EXPECT_EQ(sw, nullptr);

  // No period: after the last interval the switch stays off; an interval
  // ending at the period holds the clock equal to the period.
  const double on2[] = {0.0, 0.006}, off2[] = {0.004, 0.01};
  _SWITCH* once = create_switch(1.0, 2.0, 0.0, 0, 0, 2, on2, off2);
  EXPECT_EQ(switch_resistance_at(once, 0.011, 0), 2.0);
  EXPECT_EQ(switch_resistance_at(once, 0.005, 0), 2.0);
  free_switch(&once);
  _SWITCH* periodic = create_switch(1.0, 2.0, 0.01, 0, 0, 2, on2, off2);
  EXPECT_EQ(switch_resistance_at(periodic, 0.01, 0), 1.0);
  free_switch(&periodic);

  // Degrees of one cycle: 90 of 0.02 s is 0.005 s.
  const double deg_on[] = {90.0}, deg_off[] = {180.0};
  _SWITCH* phase = create_switch(1.0, 2.0, 0.02, 1, 0, 1, deg_on, deg_off);
  EXPECT_DOUBLE_EQ(phase->schedule.on_times[0], 0.005);
  EXPECT_EQ(switch_resistance_at(phase, 0.025 + 0.001, 0), 1.0);
  free_switch(&phase);

  // Without intervals the switch is always off.
  _SWITCH* never = create_switch(1.0, 2.0, 0.0, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(switch_resistance_at(never, 0.0, 0), 2.0);
  free_switch(&never);
}

TEST(NetworkSwitch, RulesOfTheSchedule) {
  const double on[] = {0.0, 0.5}, off[] = {1.0, 2.0};
  EXPECT_EQ(switch_rule_broken(1, 2, 0, 0, 0, 1, on, off), "");
  EXPECT_EQ(switch_rule_broken(-1, 2, 0, 0, 0, 1, on, off), "ON_RES");
  EXPECT_EQ(switch_rule_broken(3, 2, 0, 0, 0, 1, on, off), "OFF_RES");
  EXPECT_EQ(switch_rule_broken(1, 2, 0, 1, 0, 1, on, off), "PHASE_OP");
  EXPECT_EQ(switch_rule_broken(1, 2, 0, 0, 0, 2, on, off), "ON_TIME");  // overlap
  EXPECT_EQ(switch_rule_broken(1, 2, 0, 0, 0, 1, off, on), "OFF_TIME");
}

TEST(NetworkNonlinear, DiodeLawsAndTheirSlopes) {
  double v = 0.0, s = 0.0;
  _NONLINEAR_ELEMENT* d1 = create_d1_element(0.01, 1e6);
  call_nonlinear_element(d1, 0.0, &v, &s);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(s, -1e6);
  call_nonlinear_element(d1, 1e-9, &v, &s);
  EXPECT_EQ(s, -0.01);
  free_nonlinear_element(&d1);

  const double v0 = 0.7, i0 = 1e-3;
  _NONLINEAR_ELEMENT* d2 = create_d2_element(v0, i0);
  call_nonlinear_element(d2, 0.0, &v, &s);
  EXPECT_EQ(v, 0.0);
  EXPECT_DOUBLE_EQ(s, -v0 / i0);
  // Value and slope are continuous where the tangent takes over, and the
  // slope is the derivative of the value on both sides.
  const double knee = -0.99 * i0;
  double v_left = 0.0, s_left = 0.0, v_right = 0.0, s_right = 0.0;
  call_nonlinear_element(d2, knee, &v_left, &s_left);
  call_nonlinear_element(d2, knee * (1.0 - 1e-9), &v_right, &s_right);
  EXPECT_NEAR(v_left, v_right, 1e-6 * std::fabs(v_left));
  EXPECT_NEAR(s_left, s_right, 1e-6 * std::fabs(s_left));
  for (double current : {-5 * i0, -i0, knee, 0.5 * i0, 10 * i0}) {
    const double h = 1e-9 * i0;
    double vp = 0.0, vm = 0.0, unused = 0.0;
    call_nonlinear_element(d2, current + h, &vp, &unused);
    call_nonlinear_element(d2, current - h, &vm, &unused);
    call_nonlinear_element(d2, current, &v, &s);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR((vp - vm) / (2 * h), s, 1e-4 * std::fabs(s)) << current;
  }
  call_nonlinear_element(d2, -i0, &v, &s);
  EXPECT_NEAR(v, -(v0 * (std::log(0.01) + (-i0 + 0.99 * i0) / (0.01 * i0))), 1e-12);
  free_nonlinear_element(&d2);

  // TAB extrapolates along its end intervals.
  _XY_TABLE* table = create_xy_table(1, 2, 2);
  table->x[0] = 0.0;
  table->x[1] = 1.0;
  table->values[0][0] = 0.0;
  table->values[0][1] = -3.0;
  _NONLINEAR_ELEMENT* tab = create_tab_element(table);
  call_nonlinear_element(tab, 2.0, &v, &s);
  EXPECT_DOUBLE_EQ(v, -6.0);
  EXPECT_DOUBLE_EQ(s, -3.0);
  free_nonlinear_element(&tab);
  free_xy_table(&table);

  // EQ with a formula that does not use I: constant, slope 0.
  _NONLINEAR_ELEMENT* eq = create_eq_element(std::string("f(I) = 4;;"));
  call_nonlinear_element(eq, 7.0, &v, &s);
  EXPECT_EQ(v, 4.0);
  EXPECT_EQ(s, 0.0);
  free_nonlinear_element(&eq);
}

}  // namespace
