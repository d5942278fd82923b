// The record files of a post pass: headers of the selected kinds, the one
// result file of GiD standing for every kind, and nothing freed twice when
// the run's file set ends after the pass.
#include "post/post_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "io/files.h"
#include "io/post_settings.h"
#include "post/post_writers.h"
#include "support/job_fixture.h"

namespace {

std::vector<int32_t> headers;
void record_header(FILE*, int32_t kind) { headers.push_back(kind); }

class PostFilesTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    headers.clear();
    post_writers.write_header = record_header;
    solutions_file = new_file("solutions", 1);
  }
  void TearDown() override {
    close_post_files();
    solutions_file = delete_file(solutions_file);
    free_post_writers();
    free_post_settings();
    JobFolderTest::TearDown();
  }
};

TEST_F(PostFilesTest, SelectedKindsGetTheirFilesAndHeaders) {
  post_data_format = 2;
  create_post_files(post_data_format);
  post_file_magnetic = 1;
  post_file_current = 1;
  open_result_files();
  EXPECT_EQ(headers, (std::vector<int32_t>{101, 102}));
  EXPECT_NE(magnetic_file->stream, nullptr);
  end_result_files();
  EXPECT_EQ(magnetic_file->stream, nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("magnetic")));
  EXPECT_TRUE(std::filesystem::exists(path("current")));
  EXPECT_FALSE(std::filesystem::exists(path("heat")));
  close_result_files();
  EXPECT_EQ(magnetic_file, nullptr);
  EXPECT_EQ(current_file, nullptr);
}

TEST_F(PostFilesTest, GidWritesEveryKindIntoOneResultFile) {
  post_data_format = 13;
  create_post_files(post_data_format);
  post_file_magnetic = 1;
  post_file_current = 1;
  open_result_files();
  ASSERT_NE(magnetic_file, nullptr);
  EXPECT_EQ(magnetic_file, current_file);
  EXPECT_EQ(magnetic_file, heat_file);
  EXPECT_EQ(headers, (std::vector<int32_t>{101, 102}));
  end_result_files();
  close_result_files();
  EXPECT_EQ(magnetic_file, nullptr);
  EXPECT_EQ(heat_file, nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("case.post.res")));
  EXPECT_FALSE(std::filesystem::exists(path("magnetic")));
}

// "iron_loss" is not one of the kinds the single result file replaces. When
// the iron-loss output lets it stand for that file, the end of the pass
// clears it with the others, so the end of the job does not free the file
// a second time; a record of its own is left to be released with its data.
TEST_F(PostFilesTest, IronLossReferenceIsClearedOnlyWhenItStandsForTheResultFile) {
  post_data_format = 6;
  create_post_files(post_data_format);
  post_file_magnetic = 1;
  post_file_iron_loss = 1;
  open_result_files();
  iron_loss_file = close_post_file(iron_loss_file);
  iron_loss_file = magnetic_file;
  end_result_files();
  EXPECT_EQ(iron_loss_file, nullptr);
  close_result_files();
  EXPECT_EQ(iron_loss_file, nullptr);
  close_post_files();

  create_post_files(post_data_format);
  open_result_files();
  ASSERT_NE(iron_loss_file, nullptr);
  ASSERT_NE(iron_loss_file, magnetic_file);
  std::fputs("iron loss rows\n", open_file(iron_loss_file, "w"));
  end_result_files();
  close_result_files();
  ASSERT_NE(iron_loss_file, nullptr);
  iron_loss_file = close_post_file(iron_loss_file);
  EXPECT_EQ(read_text_file(path("iron_loss")), "iron loss rows\n");
}

}  // namespace
