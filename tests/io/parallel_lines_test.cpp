// A file read whole and cut into lines: the lines a line-by-line reader
// sees (the last one with or without its line end, empty lines, the '\r'
// of CRLF cut when asked), the same on one thread and on four.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "io/parallel_lines.h"
#include "support/job_fixture.h"

namespace {

std::vector<std::string> lines_read(const std::string& path, int32_t threads, bool strip_cr) {
  _LINE_TEXT text;
  EXPECT_TRUE(read_line_text(path.c_str(), threads, strip_cr, "test", &text));
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text_line_count(text); ++i) lines.push_back(text_line(text, i));
  return lines;
}

TEST(ParallelLinesTest, LinesAsALineByLineReaderSeesThem) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("parallel_lines_" + std::to_string(::getpid())))
                               .string();
  struct CASE {
    std::string bytes;
    bool strip_cr;
    std::vector<std::string> lines;
  };
  const CASE cases[] = {
      {"", false, {}},
      {"\n", false, {""}},
      {"a", false, {"a"}},
      {"a\n", false, {"a"}},
      {"a\n\nb", false, {"a", "", "b"}},
      {"a\r\n\r\nb\r\r\n", true, {"a", "", "b"}},
      {"a\r\nb\r", false, {"a\r", "b\r"}},
      {std::string("x\0y\nz", 5), false, {"x", "z"}},
  };
  for (const CASE& c : cases) {
    write_text_file(path, c.bytes);
    EXPECT_EQ(lines_read(path, 1, c.strip_cr), c.lines) << c.bytes;
  }
  // Over 1 MB the lines are found in stretches, one a thread, and over
  // 4 MB the file is read in stretches too: lines that straddle the cuts,
  // CRLF and empty ones come out as they were written.
  std::string big;
  std::vector<std::string> written, written_no_cr;
  for (int32_t i = 0; big.size() < (size_t{13} << 20) + 5; ++i) {
    const std::string line(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    written_no_cr.push_back(line);
    written.push_back(i % 3 == 0 ? line + "\r" : line);
    big += written.back() + "\n";
  }
  write_text_file(path, big);
  for (int32_t threads : {1, 4}) {
    EXPECT_TRUE(lines_read(path, threads, false) == written) << threads;
    EXPECT_TRUE(lines_read(path, threads, true) == written_no_cr) << threads;
  }
  std::filesystem::remove(path);
  _LINE_TEXT none;
  EXPECT_FALSE(read_line_text((path + ".missing").c_str(), 1, false, "test", &none));
}

}  // namespace
