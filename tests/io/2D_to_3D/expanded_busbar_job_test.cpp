// A whole job on an expanded mesh: the busbar's cross-section stacked into
// layers is the busbar turned over, so every printed result (resistance,
// energies, the flux through the same loop) is the busbar example's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/batch_job.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

class ExpandedBusbarJobTest : public JobFolderTest {
 protected:
  std::string run_example(const std::string& name) {
    const std::string dir = path(name + "/");
    const std::string copy = "mkdir -p '" + dir + "' && cp '" QVX_SOURCE_DIR "/examples/" + name +
                             "/'* '" + dir + "'";
    EXPECT_EQ(std::system(copy.c_str()), 0);
    EXPECT_EQ(run_batch_job(dir), 0) << read_text_file(dir + "stderr");
    return read_text_file(dir + "output");
  }
};

TEST_F(ExpandedBusbarJobTest, GivesTheResultsOfTheBusbarItStandsFor) {
  const LISTED busbar = listed_results(run_example("busbar"), false);
  const LISTED expanded = listed_results(run_example("busbar-expanded"), false);
  ASSERT_FALSE(busbar.numbers.empty());
  EXPECT_EQ(listed_difference(busbar, expanded), "");
}

}  // namespace
