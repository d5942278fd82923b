/*
 * Checks how named output signals are tied to result arrays. Each list test links a few names into
 * a list, passes it to bind_output_signal_list with a result kind, and compares the stored
 * pointers with the expected array addresses. Bindings stay in the list between calls, so one test
 * can bind totals, regional forces and heat in turn.
 */
#include "controller/output_signal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

class OutputSignalTest : public JobFolderTest {
 protected:
  // A list of signals with the given names, linked in order.
  _OUTPUT_SIGNAL* make_list(const std::vector<const char*>& names) {
    // Sizing the vector before any address is taken keeps the next pointers valid; another
    // make_list call replaces the signals behind an earlier list.
    signals_.assign(names.size(), _OUTPUT_SIGNAL{});
    for (size_t i = 0; i < names.size(); ++i) {
      signals_[i].name = names[i];
      signals_[i].next = i + 1 < names.size() ? &signals_[i + 1] : nullptr;
    }
    return signals_.empty() ? nullptr : &signals_[0];
  }
  std::vector<_OUTPUT_SIGNAL> signals_;
  double values_[16] = {};
  // The ids are deliberately unsorted, so a position in this table cannot be mistaken for an id or
  // its rank.
  const int32_t material_ids_[3] = {7, 12, 3};
};

}  // namespace

TEST_F(OutputSignalTest, NoListBindsNothing) {
  // Stops the test if a global list exists, since the call below passes no material table.
  ASSERT_EQ(output_signals, nullptr);
  bind_output_signal(values_, "FORC");  // returns before any table is needed
}

TEST_F(OutputSignalTest, TotalsBindTheFirstMatchingSignal) {
  // Matching ignores case: "time" takes "time_s" and leaves the later "TIME2" unbound, and
  // "QTOTAL" takes "qt" but not "QT2".
  _OUTPUT_SIGNAL* list = make_list({"x", "time_s", "TIME2", "qt", "QT2"});
  bind_output_signal_list(list, values_, "time", material_ids_, 3);
  bind_output_signal_list(list, values_ + 1, "QTOTAL", material_ids_, 3);
  EXPECT_EQ(signals_[0].value, nullptr);
  EXPECT_EQ(signals_[1].value, &values_[0]);
  EXPECT_STREQ(signals_[1].unit, "sec");
  EXPECT_EQ(signals_[1].scale, 1.0);
  EXPECT_EQ(signals_[2].value, nullptr);
  EXPECT_EQ(signals_[3].value, &values_[1]);
  EXPECT_STREQ(signals_[3].unit, "W");
  EXPECT_EQ(signals_[4].value, nullptr);
}

TEST_F(OutputSignalTest, ForcesBindByAxisAndMaterialPosition) {
  _OUTPUT_SIGNAL* list =
      make_list({"FORCYT", "forczt", "FORCWT", "FORCX12", "FORCZ3", "FORCW7", "FORCXT7", "Q12"});
  bind_output_signal_list(list, values_, "FORCT", material_ids_, 3);
  EXPECT_EQ(signals_[0].value, &values_[1]);
  EXPECT_EQ(signals_[1].value, &values_[2]);
  EXPECT_EQ(signals_[2].value, &values_[2]);  // W keeps the previous axis
  EXPECT_STREQ(signals_[0].unit, "N");
  EXPECT_EQ(signals_[3].value, nullptr);

  // Three components per material, indexed 3 * position + axis: FORCX12 gives 3 * 1 + 0 = 3,
  // FORCZ3 gives 3 * 2 + 2 = 8.
  double region[9] = {};
  bind_output_signal_list(list, region, "FORC", material_ids_, 3);
  EXPECT_EQ(signals_[3].value, &region[3 * 1 + 0]);  // material 12 is at position 1
  EXPECT_EQ(signals_[4].value, &region[3 * 2 + 2]);
  EXPECT_EQ(signals_[5].value, &region[3 * 0 + 2]);  // W keeps Z from FORCZ3
  EXPECT_EQ(signals_[6].value, nullptr);             // neither a total nor a region
  EXPECT_EQ(signals_[7].value, nullptr);

  // Heat has one value per material, so Q12 lands at index 1.
  double heat[3] = {};
  bind_output_signal_list(list, heat, "Q", material_ids_, 3);
  EXPECT_EQ(signals_[7].value, &heat[1]);
  EXPECT_STREQ(signals_[7].unit, "W");
}

TEST_F(OutputSignalTest, UnknownMaterialIdIsRefused) {
  struct Case {
    const char* name;
    const char* kind;
    const char* message;
  };
  for (const Case& c : {Case{"FORCX99", "FORC",
                             "Output signal FORCX99: material id 99 is not in "
                             "the material table.\n"},
                        Case{"Q5", "Q",
                             "Output signal Q5: material id 5 is not in the material "
                             "table.\n"}}) {
    _OUTPUT_SIGNAL* list = make_list({c.name});
    try {
      bind_output_signal_list(list, values_, c.kind, material_ids_, 3);
      FAIL() << c.name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The same text must reach stderr as well as the exception, and the signal must stay unbound.
    EXPECT_NE(stderr_text().find(c.message), std::string::npos);
    EXPECT_EQ(signals_[0].value, nullptr);
  }
}
