// Seals of work files: a sealed file reads back from its first data byte
// (also after a rewind), and a reader refuses it when it is of another run's
// lineage, cut or altered.
#include "io/work_file_seal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/blocked_io.h"
#include "io/files.h"
#include "io/thread_settings.h"
#include "support/job_fixture.h"

namespace {

class WorkFileSealTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    // The lineage is global to the process, so stamps left by an earlier test would otherwise end
    // up in this one's files.
    reset_work_file_lineage();
    file = new_file("system_matrices", 1);
    file->role = WORK_FILE_OF_SYSTEM;
  }
  void TearDown() override {
    delete_file(file);
    reset_work_file_lineage();
    JobFolderTest::TearDown();
  }
  // Leaves a closed, sealed file with three 4-byte values, 12 data bytes, under its final name.
  // The seal carries the lineage current at this call, so start the lineages first.
  void write_values() {
    open_file_replacing(file);
    const int32_t values[3] = {7, 8, 9};
    blocked_fwrite(values, 4, 3, file);
    close_file_replacing(file);
  }
  // Leaves the file open just behind the first value, so that a test can read on from there; the
  // caller has to close it.
  int32_t first_value() {
    open_file(file, "r");
    int32_t value = 0;
    blocked_fread_exact(&value, 4, 1, file);
    return value;
  }
  // The message of the exception E that opening for reading ends with.
  template <class E>
  std::string refusal() {
    // Only an E is caught. std::logic_error and std::runtime_error do not derive from each other,
    // so a refusal of the wrong kind escapes and fails the test. Both ways out close the file,
    // which lets the next case open it again.
    try {
      open_file(file, "r");
    } catch (const E& e) {
      close_file(file);
      return e.what();
    }
    close_file(file);
    // Matches none of the expected messages, so a file that opens without complaint shows up as a
    // failed comparison.
    return "no refusal";
  }
  _BLOCKED_FILE* file = nullptr;
};

TEST_F(WorkFileSealTest, ReadsFromItsFirstDataByteAlsoAfterARewind) {
  start_mesh_lineage();
  start_system_lineage();
  write_values();
  EXPECT_FALSE(std::filesystem::exists(path("system_matrices.part")));
  EXPECT_EQ(std::filesystem::file_size(path("system_matrices")), WORK_FILE_SEAL_BYTES + 12);
  EXPECT_EQ(first_value(), 7);
  int32_t rest[2] = {0, 0};
  // Continues behind the 7 and takes 8 and 9, after which no data byte is left.
  blocked_fread_exact(rest, 4, 2, file);
  EXPECT_EQ(rest[1], 9);
  EXPECT_EQ(blocked_bytes_left(file), 0);
  // Goes back to the first data byte and not to the head of the file, so the next read gives 7
  // again.
  blocked_rewind(file);
  blocked_fread_exact(rest, 4, 1, file);
  EXPECT_EQ(rest[0], 7);
  close_file(file);
}

TEST_F(WorkFileSealTest, AnotherRunsLineageIsALogicError) {
  start_mesh_lineage();
  start_system_lineage();
  write_values();
  // Keeps the stamps that the file was sealed with, to be put back below.
  const _WORK_FILE_LINEAGE written = work_file_lineage;
  start_system_lineage();  // the matrix phase ran again
  EXPECT_EQ(refusal<std::logic_error>(),
            "file system_matrices does not belong to this run: it was written with another "
            "\"potentials\" and \"system_matrices\"; rerun the matrix phase "
            "(MAKE_SYSTEM_MATRICES 1).\n");
  start_mesh_lineage();  // and the pre-processing
  EXPECT_NE(refusal<std::logic_error>().find("written for another \"mesh_data\""),
            std::string::npos);
  // With the old stamps back the untouched file opens again: the refusals came from the lineage
  // alone, not from the content.
  work_file_lineage = written;
  EXPECT_EQ(first_value(), 7);
  close_file(file);
  // A second job in the process starts without stamps.
  reset_work_file_lineage();
  EXPECT_EQ(work_file_lineage.mesh, 0u);
  EXPECT_EQ(work_file_lineage.system, 0u);
}

// No lineage is started here, so the stamps in the file and in the process agree and only the
// damage can cause a refusal.
TEST_F(WorkFileSealTest, CutOrAlteredFilesAreRuntimeErrors) {
  write_values();
  std::string bytes;
  {
    std::ifstream in(path("system_matrices"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The first two cases change the length by one byte, and 20 bytes end inside the head. In the
  // field layout spelled out in the last test, byte 44 lies in the stored checksum (bytes 40 to
  // 47) and byte 0 in the magic number.
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {bytes.substr(0, bytes.size() - 1),
       "file system_matrices is cut short or runs on: it holds 11 bytes after its head, written "
       "were 12; rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n"},
      {bytes + "x",
       "file system_matrices is cut short or runs on: it holds 13 bytes after its head, written "
       "were 12; rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n"},
      {bytes.substr(0, 20),
       "file system_matrices is not a work file of this version; rerun the matrix phase "
       "(MAKE_SYSTEM_MATRICES 1).\n"},
      {std::string(bytes).replace(44, 1, "\x01"),
       "file system_matrices is damaged (its checksum does not match); rerun the matrix phase "
       "(MAKE_SYSTEM_MATRICES 1).\n"},
      {std::string(bytes).replace(0, 1, "X"),
       "file system_matrices is not a work file of this version; rerun the matrix phase "
       "(MAKE_SYSTEM_MATRICES 1).\n"},
  };
  for (const auto& c : cases) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path("system_matrices"), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(refusal<std::runtime_error>(), c.message);
  }
}

// A file of several pieces (the last one short and not a whole number of
// words) is sealed with the same bytes on any thread count and reads back on
// any; a byte changed in one piece is found.
TEST_F(WorkFileSealTest, LargeFilesSealAlikeOnAnyThreadCountAndADamagedPieceIsFound) {
  const int32_t saved = parallel_threads;
  start_mesh_lineage();
  start_system_lineage();
  // 7 * 2^19 + 5 = 3670021 bytes; the 5 at the end keep the size from being a multiple of 4 or 8.
  std::vector<unsigned char> data((size_t{7} << 19) + 5);
  // A fixed pattern that varies from byte to byte and is the same in every run: it starts 0, 187,
  // 119.
  for (size_t k = 0; k < data.size(); ++k)
    data[k] = static_cast<unsigned char>(k * 2654435761u >> 13);
  // Returns the whole file, head included, so comparing two results compares their seals as well
  // as their data.
  auto write_data = [&] {
    open_file_replacing(file);
    blocked_fwrite(data.data(), 1, data.size(), file);
    close_file_replacing(file);
    std::ifstream in(path("system_matrices"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  parallel_threads = 1;
  const std::string serial = write_data();
  ASSERT_EQ(serial.size(), WORK_FILE_SEAL_BYTES + data.size());
  for (int32_t threads : {2, 7}) {
    parallel_threads = threads;
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings of several
    // megabytes.
    EXPECT_TRUE(write_data() == serial) << threads << " threads";
    EXPECT_EQ(first_value(), *reinterpret_cast<const int32_t*>(data.data())) << threads;
    close_file(file);
  }
  std::string damaged = serial;
  // Flips one bit 2621457 bytes into the data. The length stays right, so the checksum has to find
  // it.
  damaged[WORK_FILE_SEAL_BYTES + (size_t{5} << 19) + 17] ^= 0x10;
  std::ofstream(path("system_matrices"), std::ios::binary | std::ios::trunc) << damaged;
  for (int32_t threads : {1, 7}) {
    parallel_threads = threads;
    EXPECT_EQ(refusal<std::runtime_error>(),
              "file system_matrices is damaged (its checksum does not match); rerun the matrix "
              "phase (MAKE_SYSTEM_MATRICES 1).\n");
  }
  parallel_threads = saved;
}

// A file sealed by the earlier version (one chain over all its bytes) still
// reads, and is still refused when altered.
TEST_F(WorkFileSealTest, FilesOfTheEarlierSealVersionStillRead) {
  // The head fields fill 16 + 16 + 8 + 8 = 48 bytes without padding, so the values follow
  // directly, as they do in the file. The order and widths of the fields are the file format and
  // must stay as they are.
  const struct {
    int32_t magic, version, flags, unused;
    uint64_t mesh, system;
    int64_t bytes;
    uint64_t checksum;
    int32_t values[3];
  } earlier = {WORK_FILE_SEAL_MAGIC,
               WORK_FILE_SEAL_SERIAL_VERSION,
               0,
               0,
               5,
               6,
               12,
               0x7cc3ecc5eec59ce5ull,
               {7, 8, 9}};
  // Copies the head and the 12 data bytes only; sizeof(earlier) may be larger through padding at
  // the end.
  std::string bytes(reinterpret_cast<const char*>(&earlier), WORK_FILE_SEAL_BYTES + 12);
  std::ofstream(path("system_matrices"), std::ios::binary | std::ios::trunc) << bytes;
  // The same stamps as in the head above; with others the file would be refused for its lineage.
  work_file_lineage.mesh = 5;
  work_file_lineage.system = 6;
  EXPECT_EQ(first_value(), 7);
  close_file(file);
  // Changes a byte of the second value, the 8, and leaves head and length as they were.
  bytes[WORK_FILE_SEAL_BYTES + 4] = 9;
  std::ofstream(path("system_matrices"), std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(refusal<std::runtime_error>(),
            "file system_matrices is damaged (its checksum does not match); rerun the matrix "
            "phase (MAKE_SYSTEM_MATRICES 1).\n");
}

}  // namespace
