/*
 * Checks that blocked writes and reads carry bytes unchanged through real files in a job folder,
 * and what they return or throw when they fall short. The fixture holds one record, "work", which
 * a test opens, uses and closes, often reopening it in the other mode. Failures are expected as
 * std::runtime_error, with the message also looked up in the "check" or stderr text. The last
 * tests send writes through _BACKGROUND_WRITER, where errors surface only at
 * finish_background_writes, which has to come before the files are closed.
 */
#include "io/blocked_io.h"

#include <gtest/gtest.h>

#include <string>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "controller/run_settings.h"
#include "io/background_writer.h"
#include "support/job_fixture.h"

namespace {

class BlockedIoTest : public JobFolderTest {
 protected:
  _BLOCKED_FILE* record = nullptr;
  void SetUp() override {
    JobFolderTest::SetUp();
    record = new_file("work", 1);
  }
  void TearDown() override {
    record = delete_file(record);
    JobFolderTest::TearDown();
  }
  // Fills the file with i * 7 modulo 256, so a byte tells its place within a run of 256: byte 1000
  // is 88. The record is left closed.
  void write_bytes(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    open_file(record, "w");
    blocked_fwrite(bytes.data(), 1, n, record);
    close_file(record);
  }
};

TEST_F(BlockedIoTest, RoundTripOfMixedRecords) {
  std::vector<double> values(5000);
  std::iota(values.begin(), values.end(), 0.5);
  const int32_t header[3] = {7, -1, 5000};
  open_file(record, "w");
  blocked_fwrite(header, sizeof(int32_t), 3, record);
  // The return value is the size of the last piece of this call, not the total: 40000 bytes are 39
  // pieces of 1024 and one of 64. The 12 header bytes written before do not count.
  EXPECT_EQ(blocked_fwrite(values.data(), sizeof(double), values.size(), record),
            static_cast<int64_t>((5000 * 8) % 1024 == 0 ? 1024 : (5000 * 8) % 1024));
  close_file(record);

  open_file(record, "r");
  int32_t read_header[3];
  std::vector<double> read_values(5000);
  blocked_fread_exact(read_header, sizeof(int32_t), 3, record);
  blocked_fread_exact(read_values.data(), sizeof(double), 5000, record);
  EXPECT_EQ(read_header[2], 5000);
  EXPECT_EQ(read_values, values);
  // Past the end: the strict read refuses instead of leaving zeros.
  double extra = 0.0;
  EXPECT_THROW(blocked_fread_exact(&extra, sizeof(double), 1, record), std::runtime_error);
  EXPECT_NE(check_text().find("unexpected end of file work"), std::string::npos);
}

TEST_F(BlockedIoTest, ShortReadsReportTheLastPiece) {
  write_bytes(1500);
  std::vector<unsigned char> buffer(3072, 0xff);
  open_file(record, "r");
  // The 1500 bytes arrive as 1024 and 476, and the last piece is reported.
  EXPECT_EQ(blocked_fread(buffer.data(), 1, 2048, record), 476);
  EXPECT_EQ(buffer[1499], static_cast<unsigned char>(1499 * 7));
  blocked_rewind(record);
  // A third piece is asked for here and finds nothing, so the result is 0 although 1500 bytes were
  // delivered. A caller cannot take 0 to mean an empty buffer.
  EXPECT_EQ(blocked_fread(buffer.data(), 1, 3072, record), 0);
  EXPECT_EQ(buffer[1000], static_cast<unsigned char>(1000 * 7));
  // With a count of zero no piece is read at all, which gives -1.
  EXPECT_EQ(blocked_fread(buffer.data(), 8, 0, record), -1);
  EXPECT_EQ(blocked_fseek(record, 0, SEEK_SET), 0);
  EXPECT_EQ(blocked_fread(buffer.data(), 1, 1024, record), 1024);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(BlockedIoTest, WritePiecesAndFailedWrites) {
  write_bytes(2500);
  EXPECT_EQ(read_text_file(path("work")).size(), 2500u);

  // A stream that cannot take the bytes (a read-only open) is a runtime
  // error, never a silently truncated work file.
  open_file(record, "r");
  const char data[10] = {};
  EXPECT_THROW(blocked_fwrite(data, 1, 10, record), std::runtime_error);
  EXPECT_NE(stderr_text().find("write error in file work"), std::string::npos);
}

// A closed record has no stream: seeking fails, rewinding ends the job, and
// neither touches a null stream.
TEST_F(BlockedIoTest, SeekAndRewindOfAClosedRecordFailCleanly) {
  write_bytes(10);
  EXPECT_EQ(blocked_fseek(record, 0, SEEK_SET), -1);
  EXPECT_THROW(blocked_rewind(record), std::runtime_error);
  EXPECT_NE(stderr_text().find("rewind of the closed file work\n"), std::string::npos);
  open_file(record, "r");
  EXPECT_EQ(blocked_fseek(record, 4, SEEK_SET), 0);
  blocked_rewind(record);
}

TEST_F(BlockedIoTest, FullDeviceIsAWriteError) {
  _BLOCKED_FILE* full = new_file("/dev/full", 1);
  const char* saved = work_directory;
  work_directory = "";
  open_file(full, "w");
  work_directory = saved;
  std::vector<char> data(1 << 20, 'x');
  // Opening /dev/full succeeds but writing to it fails for lack of space. Buffered bytes may reach
  // the device only when flushed, so the close belongs to the statement that must throw.
  EXPECT_THROW(
      {
        blocked_fwrite(data.data(), 1, data.size(), full);
        close_file(full);
      },
      std::runtime_error);
  delete_file(full);
}

// Writes handed to the helper thread, two files interleaved and pieces of
// every size, give the bytes the same writes give on the caller's thread.
TEST_F(BlockedIoTest, BackgroundWritesGiveTheBytesOfSerialWrites) {
  // Sizes run from 0 (k = 0) to nearly 5000, on both sides of the 1024-byte piece.
  std::vector<std::vector<char>> pieces;
  for (size_t k = 0; k < 300; ++k) {
    pieces.emplace_back((k * 397) % 5000);
    for (size_t i = 0; i < pieces.back().size(); ++i) pieces.back()[i] = static_cast<char>(k + 3 * i);
  }
  _BLOCKED_FILE* other = new_file("other", 1);
  // Every third piece goes to the other file. In the background run the queue is also finished
  // after each 50 pieces, so the writer has to accept new work after a finish. The last finish
  // precedes the closes, as queued writes need their files open.
  auto write_all = [&](bool background) {
    open_file(record, "w");
    open_file(other, "w");
    _BACKGROUND_WRITER writer;
    for (size_t k = 0; k < pieces.size(); ++k) {
      _BLOCKED_FILE* to = k % 3 == 0 ? other : record;
      if (background)
        queue_background_write(&writer, to, pieces[k].data(), pieces[k].size());
      else
        blocked_fwrite(pieces[k].data(), 1, pieces[k].size(), to);
      if (background && k % 50 == 49) finish_background_writes(&writer);
    }
    finish_background_writes(&writer);
    close_file(record);
    close_file(other);
    return read_text_file(path("work")) + "|" + read_text_file(path("other"));
  };
  const std::string serial = write_all(false);
  EXPECT_GT(serial.size(), 700000u);
  EXPECT_TRUE(write_all(true) == serial);
  delete_file(other);
}

// A write that falls short is reported once, by the caller's thread, with
// blocked_fwrite's message; what was queued after it is dropped, and a
// writer left on a failure path (never finished) ends quietly.
TEST_F(BlockedIoTest, AFailedBackgroundWriteEndsTheJobAtTheFinish) {
  write_bytes(10);
  _BLOCKED_FILE* good = new_file("good", 1);
  open_file(good, "w");
  open_file(record, "r");
  const std::vector<char> data(3000, 'x');
  {
    _BACKGROUND_WRITER writer;
    queue_background_write(&writer, record, data.data(), data.size());
    // This file could take the bytes; it stays empty because the write queued before it failed.
    queue_background_write(&writer, good, data.data(), data.size());
    EXPECT_THROW(finish_background_writes(&writer), std::runtime_error);
    EXPECT_NE(stderr_text().find("write error in file work"), std::string::npos);
    finish_background_writes(&writer);  // reported once
  }
  close_file(good);
  EXPECT_EQ(read_text_file(path("good")).size(), 0u);
  // The writer is destroyed while the exception unwinds. A second exception leaving its destructor
  // would end the program, so the failed write must stay unreported here.
  EXPECT_THROW(
      {
        _BACKGROUND_WRITER writer;
        queue_background_write(&writer, record, data.data(), data.size());
        throw std::runtime_error("another failure");
      },
      std::runtime_error);
  close_file(record);
  delete_file(good);
}

}  // namespace
