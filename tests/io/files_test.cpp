#include "io/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "controller/run_settings.h"
#include "support/job_fixture.h"

namespace {

class FilesTest : public JobFolderTest {};

TEST_F(FilesTest, OpenUsesPrefixAndBinaryMode) {
  write_text_file(path("data"), "abc");
  _BLOCKED_FILE* record = new_file("data", 1);
  EXPECT_EQ(record->state, FILE_CLOSED);
  FILE* stream = open_file(record, "r");
  EXPECT_STREQ(record->mode, "rb");
  EXPECT_EQ(record->state, FILE_READING);
  char c = 0;
  ASSERT_EQ(std::fread(&c, 1, 1, stream), 1u);
  // Asking again for reading rewinds the same stream.
  record->card_counter = 4;
  EXPECT_EQ(open_file(record, "r"), stream);
  EXPECT_EQ(record->card_counter, 0);
  ASSERT_EQ(std::fread(&c, 1, 1, stream), 1u);
  EXPECT_EQ(c, 'a');
  record = delete_file(record);
  EXPECT_EQ(record, nullptr);
}

TEST_F(FilesTest, ReopenWithAnotherModeTakesEffect) {
  _BLOCKED_FILE* record = new_file("notes", 0);
  FILE* stream = open_file(record, "w");
  std::fputs("first", stream);
  // Reading a record that is open for writing must see what was written.
  stream = open_file(record, "r");
  EXPECT_EQ(record->state, FILE_READING);
  char text[16] = {};
  ASSERT_NE(std::fgets(text, sizeof text, stream), nullptr);
  EXPECT_STREQ(text, "first");
  open_file(record, "w+");
  EXPECT_STREQ(record->mode, "w+");
  EXPECT_EQ(record->state, FILE_WRITING);
  delete_file(record);
  EXPECT_EQ(read_text_file(path("notes")), "");
}

TEST_F(FilesTest, FailedOpenIsALogicErrorInBothListings) {
  _BLOCKED_FILE* record = new_file("absent", 0);
  EXPECT_EQ(try_open_file(record, "r"), nullptr);
  EXPECT_EQ(check_text(), "");
  try {
    open_file(record, "r");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "file absent cannot be opened.");
  }
  EXPECT_EQ(check_text(), "file absent cannot be opened.\n");
  EXPECT_EQ(stderr_text(), "file absent cannot be opened.\n");
  EXPECT_EQ(record->state, FILE_CLOSED);
  EXPECT_EQ(close_file(record), 0);
  EXPECT_EQ(close_file(nullptr), 0);
  EXPECT_EQ(delete_file(nullptr), nullptr);
  delete_file(record);
}

// A work file is replaced only once it is whole: a failed re-run keeps the
// previous good file, and a failing last flush is a write error at once.
TEST_F(FilesTest, ReplacingWriteKeepsThePreviousFileUntilTheNewOneIsWhole) {
  write_text_file(path("work"), "old");
  _BLOCKED_FILE* record = new_file("work", 1);
  std::fputs("new", open_file_replacing(record));
  EXPECT_EQ(read_text_file(path("work")), "old");
  close_file_replacing(record);
  EXPECT_EQ(read_text_file(path("work")), "new");
  EXPECT_NE(::access(path("work.part").c_str(), F_OK), 0);
  EXPECT_EQ(record->state, FILE_CLOSED);
  open_file(record, "r");  // read back under its own name
  close_file(record);

  // The buffered bytes cannot go out: the descriptor is gone.
  FILE* stream = open_file_replacing(record);
  std::fputs("lost", stream);
  ::close(fileno(stream));
  EXPECT_THROW(close_file_replacing(record), std::runtime_error);
  EXPECT_NE(stderr_text().find("write error in file work\n"), std::string::npos);
  EXPECT_EQ(read_text_file(path("work")), "new");
  EXPECT_NE(::access(path("work.part").c_str(), F_OK), 0);
  delete_file(record);
}

// A result file or listing whose buffered data cannot reach the file ends
// the job instead of leaving a cut file behind a normal end; a record that
// was only read closes as ever.
TEST_F(FilesTest, WrittenFileThatCannotBeWrittenOutEndsTheJob) {
  _BLOCKED_FILE* record = new_file("magnetic", 0);
  std::fputs("whole", open_file(record, "w"));
  close_written_file(record);
  EXPECT_EQ(read_text_file(path("magnetic")), "whole");
  open_file(record, "r");
  close_written_file(record);
  EXPECT_EQ(record->state, FILE_CLOSED);
  close_written_file(record);  // closed: nothing to do
  close_written_file(nullptr);

  // The buffered bytes cannot go out: the descriptor is gone.
  FILE* stream = open_file(record, "w");
  std::fputs("lost", stream);
  ::close(fileno(stream));
  EXPECT_THROW(close_written_file(record), std::runtime_error);
  EXPECT_EQ(record->state, FILE_CLOSED);
  EXPECT_NE(stderr_text().find("write error in file magnetic\n"), std::string::npos);
  EXPECT_NE(check_text().find("write error in file magnetic\n"), std::string::npos);
  delete_file(record);
}

TEST_F(FilesTest, MeshFileNames) {
  struct Case {
    int k;
    int format;
    const char* name;
  } cases[] = {{0, 1, "pre_geom"},
               {1, 1, "rotor_mesh"},
               {2, 1, "rotor_mesh2"},
               {2, 15, "rotor_mesh2.csv"},
               {12, 15, "rotor_mesh12.csv"}};
  for (const Case& c : cases) {
    _BLOCKED_FILE* record = new_mesh_file(c.k, c.format);
    EXPECT_STREQ(record->name, c.name);
    EXPECT_EQ(record->binary, 0);
    delete_file(record);
  }
}

TEST_F(FilesTest, WorkAndPostSetsAreCreatedAndFreed) {
  _BLOCKED_FILE* saved_check = check_file;
  check_file = nullptr;
  create_work_files();
  EXPECT_STREQ(check_file->name, "check");
  EXPECT_STREQ(psim_out_file->name, "PSIMout");
  EXPECT_EQ(mesh_data_file->binary, 1);
  EXPECT_EQ(output_file->binary, 0);
  create_post_files(13);
  EXPECT_STREQ(post_geom_file->name, "case.post.msh");
  create_post_files(1);
  EXPECT_STREQ(post_geom_file->name, "post_geom");
  EXPECT_STREQ(b_integ_file->name, "B_integ");
  close_post_files();
  EXPECT_EQ(post_geom_file, nullptr);
  EXPECT_NE(elem_file, nullptr);  // deleted by finish_work_files
  open_file(output_file, "w");
  finish_work_files();
  EXPECT_EQ(check_file, nullptr);
  EXPECT_EQ(elem_file, nullptr);
  EXPECT_EQ(mesh_data_file, nullptr);
  check_file = saved_check;
}

TEST_F(FilesTest, CpuTableSumsThePhases) {
  phase_times[PHASE_PRE_PROCESSING] = {2.0, 0.0};
  phase_times[PHASE_EQUATION_SOLVING] = {3.0, 0.0};
  std::strcpy(start_date, "Thu Dec 17 10:00:00 2026\n");
  std::strcpy(end_date, "Thu Dec 17 10:00:05 2026\n");
  FILE* stream = std::fopen(path("table").c_str(), "w");
  print_cpu_time_table(stream);
  std::fclose(stream);
  const std::string text = read_text_file(path("table"));
  EXPECT_NE(text.find("*                      TOTAL                                   5.0 :        "
                      "0.0                 *\n"),
            std::string::npos);
  EXPECT_NE(text.find("*                      Equation solving                        3.0 :        "
                      "0.0                 *\n"),
            std::string::npos);
  // Every framed line is 97 characters and the line end.
  size_t start = 0;
  for (int line = 0; line < 11; ++line) {
    const size_t end = text.find('\n', start);
    EXPECT_EQ(end - start, 97u) << "line " << line;
    start = end + 1;
  }
  EXPECT_NE(text.find("                                   Thu Dec 17 10:00:05 2026\n"),
            std::string::npos);
}

}  // namespace
