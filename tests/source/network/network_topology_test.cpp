// The loop structure of networks and their DC solve: which elements close
// the loops, the signed loop coefficients (a loop runs along its
// independent element from NODE1 to NODE2), current sources without loop
// unknowns, the refusal of a source whose loop does not close, and DC
// currents against Kirchhoff's laws solved by hand.
#include "source/network/network_topology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "source/network/network_build.h"
#include "source/network/network_currents.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "support/job_fixture.h"
#include "time_function/time_function.h"

namespace {

class NetworkTopologyTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_static = 1;
    region_parallel_inverse = 1.0;
    create_network();
  }
  void TearDown() override {
    free_network();
    JobFolderTest::TearDown();
  }
  // A constant source value.
  _TIME_FUNCTION* constant(double value) {
    analytic_ = _TIME_ANALYTIC{};
    analytic_.C0 = value;
    function_ = _TIME_FUNCTION{};
    function_.kind = TIME_ANALYTIC;
    function_.parameters.analytic = &analytic_;
    return &function_;
  }
  _NETWORK_ELEMENT* add(int32_t kind, int32_t id, int32_t n1, int32_t n2, double value = 0.0,
                        double value2 = 0.0) {
    _NETWORK_ENTRY e{};
    e.kind = kind;
    e.id = id;
    e.node1 = n1;
    e.node2 = n2;
    e.value = value;
    e.value2 = value2;
    EXPECT_EQ(network_entry_rule_broken(e), "");
    add_network_entry(e);
    return network->elements.back();
  }
  void analyse() {
    build_network_tree();
    build_network_loops();
    FILE* sink = std::fopen(path("structure").c_str(), "w");
    print_network_structure(sink);
    std::fclose(sink);
  }
  static double coefficient(const _NETWORK_ELEMENT* e, const _NETWORK_ELEMENT* loop) {
    for (const _NETWORK_TERM& t : e->loop_list)
      if (t.element == loop) return t.coefficient;
    return 0.0;
  }
  _TIME_ANALYTIC analytic_{};
  _TIME_FUNCTION function_{};
};

// A source and a resistor between the same two nodes: one loop holding
// both; 10 V over 5 ohm drive 2 A in one solve.
TEST_F(NetworkTopologyTest, OneLoopOfASourceAndAResistor) {
  _NETWORK_ELEMENT* source = add(ENTRY_VPS, 1, 1, 2);
  source->time_function = constant(10.0);
  _NETWORK_ELEMENT* r = add(ENTRY_R, 2, 2, 1, 5.0);
  analyse();
  ASSERT_EQ(network->independent_count, 1);
  EXPECT_EQ(network->loop_count, 1);
  const _NETWORK_ELEMENT* loop = network->independent_elements[0];
  EXPECT_EQ(loop, r);  // the first element met from the newest one's node takes the tree
  EXPECT_EQ(coefficient(source, loop), 1.0);
  EXPECT_EQ(coefficient(r, loop), 1.0);  // r runs from NODE1 to NODE2 along the loop
  solve_network_dc(0.0);
  EXPECT_DOUBLE_EQ(r->current, 2.0);
  EXPECT_DOUBLE_EQ(source->current, 2.0);
}

// Two resistors in parallel with the same orientation: opposite signs in
// their loop. A CPS in series with a resistor: no loop unknown, and the
// resistor carries the source current.
TEST_F(NetworkTopologyTest, ParallelResistorsAndACurrentSource) {
  _NETWORK_ELEMENT* a = add(ENTRY_R, 1, 1, 2, 1.0);
  _NETWORK_ELEMENT* b = add(ENTRY_R, 2, 1, 2, 3.0);
  _NETWORK_ELEMENT* cps = add(ENTRY_CPS, 3, 2, 1);
  cps->time_function = constant(4.0);
  analyse();
  // The CPS is independent without a loop unknown; of the two resistors,
  // one closes the second loop.
  ASSERT_EQ(network->independent_count, 2);
  EXPECT_EQ(network->loop_count, 1);
  EXPECT_EQ(cps->loop_index, -1);
  const _NETWORK_ELEMENT* loop = network->independent_elements[0] == cps
                                     ? network->independent_elements[1]
                                     : network->independent_elements[0];
  EXPECT_EQ(coefficient(a, loop) * coefficient(b, loop), -1.0);
  // The current divider: 4 A split 3:1 towards the smaller resistance.
  solve_network_dc(0.0);
  EXPECT_NEAR(std::fabs(a->current), 3.0, 1e-12);
  EXPECT_NEAR(std::fabs(b->current), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(cps->current), 4.0, 1e-12);
}

// A bridge of five resistors fed by 12 V: the currents of the hand
// solution of its two node voltages, and Kirchhoff's current law at a node.
TEST_F(NetworkTopologyTest, BridgeCurrentsMatchTheNodeSolution) {
  _NETWORK_ELEMENT* source = add(ENTRY_VPS, 1, 4, 1);  // 12 V from node 4 to node 1
  source->time_function = constant(12.0);
  _NETWORK_ELEMENT* r12 = add(ENTRY_R, 2, 1, 2, 2.0);
  _NETWORK_ELEMENT* r13 = add(ENTRY_R, 3, 1, 3, 4.0);
  _NETWORK_ELEMENT* r23 = add(ENTRY_R, 4, 2, 3, 5.0);
  _NETWORK_ELEMENT* r24 = add(ENTRY_R, 5, 2, 4, 3.0);
  _NETWORK_ELEMENT* r34 = add(ENTRY_R, 6, 3, 4, 1.0);
  analyse();
  EXPECT_EQ(network->loop_count, 3);
  solve_network_dc(0.0);
  // Node 4 at 0 V, node 1 at 12 V; nodal equations for V2, V3:
  //   (V2-12)/2 + (V2-V3)/5 + V2/3 = 0,  (V3-12)/4 + (V3-V2)/5 + V3/1 = 0.
  const double a11 = 0.5 + 0.2 + 1.0 / 3.0, a12 = -0.2, b1 = 6.0;
  const double a21 = -0.2, a22 = 0.25 + 0.2 + 1.0, b2 = 3.0;
  const double det = a11 * a22 - a12 * a21;
  const double v2 = (b1 * a22 - a12 * b2) / det, v3 = (a11 * b2 - a21 * b1) / det;
  EXPECT_NEAR(std::fabs(r12->current), (12.0 - v2) / 2.0, 1e-12);
  EXPECT_NEAR(std::fabs(r13->current), (12.0 - v3) / 4.0, 1e-12);
  EXPECT_NEAR(std::fabs(r23->current), std::fabs(v2 - v3) / 5.0, 1e-12);
  EXPECT_NEAR(std::fabs(r24->current), v2 / 3.0, 1e-12);
  EXPECT_NEAR(std::fabs(r34->current), v3 / 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(source->current), v2 / 3.0 + v3, 1e-12);
}

// A current source whose far node nothing else reaches, and a DC loop of an
// inductor alone, are refused naming the element.
TEST_F(NetworkTopologyTest, RefusalsNameTheElement) {
  add(ENTRY_R, 1, 1, 2, 1.0);
  add(ENTRY_CPS, 7, 2, 3);
  build_network_tree();
  build_network_loops();
  FILE* sink = std::fopen(path("structure").c_str(), "w");
  try {
    print_network_structure(sink);
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "The network element ( ID=7 ) does not close a loop.");
  }
  std::fclose(sink);

  // A source and a resistor hanging off a loop of their own: no current.
  free_network();
  create_network();
  add(ENTRY_VPS, 1, 1, 2);
  add(ENTRY_R, 2, 2, 3, 1.0);
  add(ENTRY_R, 3, 1, 4, 1.0);
  add(ENTRY_R, 4, 4, 1, 1.0);
  build_network_tree();
  build_network_loops();
  sink = std::fopen(path("structure").c_str(), "w");
  try {
    print_network_structure(sink);
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("lies on no closed loop, so it would carry no current"),
              std::string::npos)
        << e.what();
  }
  std::fclose(sink);

  free_network();
  create_network();
  _NETWORK_ELEMENT* source = add(ENTRY_VPS, 1, 1, 2);
  source->time_function = constant(1.0);
  add(ENTRY_L, 2, 2, 1, 1e-3);
  analyse();
  try {
    solve_network_dc(0.0);
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("the loop of network L element ID=2 has no resistance"),
              std::string::npos)
        << e.what();
  }
}

// A half-wave rectifier at DC: a D1 diode in series with a resistor passes
// the forward voltage through R1 + R and blocks the reverse one through R2;
// the Newton iteration ends on the exact branch.
TEST_F(NetworkTopologyTest, DiodeLoopSettlesOnItsBranch) {
  analysis_type.network_non_linear = 1;
  _NETWORK_ELEMENT* source = add(ENTRY_VPS, 1, 1, 2);
  _NETWORK_ELEMENT* diode = add(ENTRY_D1, 2, 2, 3, 0.01, 1e6);
  add(ENTRY_R, 3, 3, 1, 1.0);
  analyse();
  for (double e : {10.0, -10.0}) {
    source->time_function = constant(e);
    solve_network_dc(0.0);
    const double expected = e > 0 ? e / 1.01 : e / (1e6 + 1.0);
    EXPECT_NEAR(diode->current * (coefficient(diode, network->independent_elements[0]) *
                                  coefficient(source, network->independent_elements[0])),
                expected, 1e-12 * std::fabs(e / 1.01))
        << e;
  }
}

}  // namespace
