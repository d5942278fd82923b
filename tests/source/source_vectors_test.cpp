// Source load vectors of the system-matrix phase and the work file
// "load_vector": the round trip, and files of another model, cut short or
// too long, which must replace nothing.
#include "source/source_vectors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "matrix/sparse_vector.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "support/input_fixture.h"

namespace {

class SourceVectorsTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    load_vector_file = delete_file(load_vector_file);
    load_vector_file = new_file("load_vector", 1);
    output_file = delete_file(output_file);
    output_file = new_file("output", 0);
    open_file(output_file, "w");
  }
  void TearDown() override {
    free_field_sources();
    free_unknown_list_pools();
    load_vector_file = delete_file(load_vector_file);
    output_file = delete_file(output_file);
    ControlInputTest::TearDown();
  }
  // Surface sources with the given series ids, read as the block reads them.
  void read_sources(const std::vector<int>& ids) {
    free_field_sources();
    free_control_input();
    set_echo_file(check_file->stream);
    analysis_type.analysis_transient = 1;
    std::string block = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string id = std::to_string(ids[i]);
      block += (i ? "," : "") + (i % 2 == 1 ? R"({"MPOTSUF": {"SERIES_ID": )" + id + "}}"
                                            : R"({"SUFCUR": {"SERIES_ID": )" + id +
                                                  R"(, "SMAT_ID": 3, "CURRENT": )" +
                                                  std::to_string(i + 1) + "}}");
    }
    write_text_file(path("in.json"), "{\"17_Field_Source\": " + block + "]}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  // Vectors and arrays of a three-source table.
  static void fill_table() {
    _SPARSE_VECTOR* v = create_sparse_vector(2);
    v->index[0] = 1, v->value[0] = 2.5;
    v->index[1] = 7, v->value[1] = -1.0;
    field_source_at(0)->load_vector = v;
    field_source_at(2)->load_vector = create_sparse_vector(0);
    field_sources.source_resistance = new_doubles({1.0, 2.0, 3.0});
    field_sources.resistance_count = 3;
    field_sources.coil_inductance = new_doubles({1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
  static double* new_doubles(const std::vector<double>& values) {
    double* out = static_cast<double*>(std::calloc(values.size(), sizeof(double)));
    for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    return out;
  }
  static std::string table_text() {
    std::string out;
    for (int32_t i = 0; i < field_sources.count; ++i) {
      const _SPARSE_VECTOR* v = field_source_at(i)->load_vector;
      out += std::to_string(field_source_at(i)->series_id) + ":";
      if (v == nullptr) {
        out += "none ";
        continue;
      }
      for (int32_t k = 0; k < v->n; ++k)
        out += "(" + std::to_string(v->index[k]) + "," + std::to_string(v->value[k]) + ")";
      out += " ";
    }
    for (int32_t i = 0; i < field_sources.resistance_count; ++i)
      out += "r" + std::to_string(field_sources.source_resistance[i]) + " ";
    const int32_t s = field_sources.count;
    for (int32_t i = 0; i < s * s; ++i) out += std::to_string(field_sources.coil_inductance[i]) + " ";
    return out;
  }
  std::string read_failure(int32_t unknowns) {
    return failure_of<std::logic_error>([&] { read_source_vectors(unknowns); });
  }
  void rewrite(const std::string& bytes) {
    FILE* f = std::fopen(path("load_vector").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

TEST_F(SourceVectorsTest, LoadVectorFileRoundTrips) {
  read_sources({5, 7, 6});
  fill_table();
  const std::string written = table_text();
  write_source_vectors(10);
  // Header, three sources (vector of two, none, empty), 3 resistances, 3 x 3.
  EXPECT_EQ(std::filesystem::file_size(path("load_vector")),
            4u + (8 + 4 + 8 + 16) + 8 + (8 + 4) + 3 * 8 + 9 * 8);
  for (int32_t i = 0; i < 3; ++i) {
    free_sparse_vector(field_source_at(i)->load_vector);
    field_source_at(i)->load_vector = nullptr;
  }
  field_sources.source_resistance[1] = 0.0;
  field_sources.coil_inductance[4] = 0.0;
  read_source_vectors(10);
  EXPECT_EQ(table_text(), written);
}

TEST_F(SourceVectorsTest, JobWithoutSourcesWritesTheHeaderOnly) {
  read_sources({});
  write_source_vectors(4);
  EXPECT_EQ(std::filesystem::file_size(path("load_vector")), 4u);
  read_source_vectors(4);
  EXPECT_EQ(field_sources.count, 0);
}

// A file that does not match the table, in any way, leaves the table as it
// was and names the file.
TEST_F(SourceVectorsTest, MismatchedOrTruncatedFilesReplaceNothing) {
  read_sources({5, 7, 6});
  fill_table();
  write_source_vectors(10);
  const std::string bytes = read_text_file(path("load_vector"));
  const std::string kept = table_text();
  const std::string incorrect = "File load_vector is incorrect.";

  EXPECT_EQ(read_failure(11), incorrect);  // another system
  for (size_t cut : {size_t{0}, size_t{2}, size_t{4}, size_t{10}, size_t{20}, size_t{41},
                     bytes.size() - 80, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    rewrite(bytes.substr(0, cut));
    EXPECT_EQ(read_failure(10), incorrect);
    EXPECT_EQ(table_text(), kept);
  }
  rewrite(bytes + std::string(1, '\0'));
  EXPECT_EQ(read_failure(10), incorrect);
  // An index outside the system.
  std::string bad = bytes;
  bad[4 + 12 + 4] = 10;  // second index of the first vector
  rewrite(bad);
  EXPECT_EQ(read_failure(10), incorrect);
  EXPECT_EQ(table_text(), kept);
  EXPECT_NE(check_text().find(incorrect), std::string::npos);
  EXPECT_NE(stderr_text().find(incorrect), std::string::npos);

  // The file of a model with the same sources in another order.
  rewrite(bytes);
  read_sources({6, 7, 5});
  field_source_at(1)->load_vector = create_sparse_vector(0);
  EXPECT_EQ(read_failure(10), incorrect);
  EXPECT_EQ(field_source_at(0)->load_vector, nullptr);
  EXPECT_EQ(field_source_at(1)->load_vector->n, 0);
}

// The per-step groups carry their own unknown count: a vector length that
// count allows but the file cannot hold is refused before anything of that
// length is allocated. Outside the sanitizer build the address space is
// capped, so an allocation by the length read ends the test in bad_alloc.
TEST_F(SourceVectorsTest, StepGroupLongerThanTheFileIsRefusedWithoutAllocating) {
  read_sources({5, 7, 6});
  analysis_type.analysis_electric = 2;
  analysis_type.analysis_temp_depend = 1;
  const int32_t words[] = {2, INT32_MAX, 5, 1, INT32_MAX - 15, 0, 0, 0};
  std::string bytes(sizeof words, '\0');
  std::memcpy(&bytes[0], words, sizeof words);
  rewrite(bytes);
  open_file(load_vector_file, "r");
#if !defined(__SANITIZE_ADDRESS__)
  rlimit kept{};
  getrlimit(RLIMIT_AS, &kept);
  rlimit capped = kept;
  capped.rlim_cur = rlim_t{4} << 30;
  if (kept.rlim_cur != RLIM_INFINITY && kept.rlim_cur < capped.rlim_cur) capped.rlim_cur = kept.rlim_cur;
  setrlimit(RLIMIT_AS, &capped);
#endif
  std::string failure;
  try {
    failure = failure_of<std::logic_error>([] { read_source_vectors_for_step(2); });
  } catch (const std::bad_alloc&) {
    failure = "bad_alloc";
  }
#if !defined(__SANITIZE_ADDRESS__)
  setrlimit(RLIMIT_AS, &kept);
#endif
  close_file(load_vector_file);
  analysis_type = {};
  EXPECT_EQ(failure, "File load_vector is incorrect.");
  EXPECT_EQ(field_source_at(0)->load_vector, nullptr);
}

// SUFCUR: one entry per part on its surface-current unknown, current times
// the region factor; no resistance; zero inductances without a circuit.
TEST_F(SourceVectorsTest, SurfaceCurrentVectorsAndEmptyInductances) {
  read_sources({5, 7, 6});
  _SOURCE_SURFACE_LINK* entries = nullptr;
  ASSERT_EQ(sufcur_surface_entries(&entries), 2);
  entries[0].links = merge_unknown_link(nullptr, 4, 1.0, PHI_NODE, nullptr);
  entries[1].links = merge_unknown_link(nullptr, 9, 1.0, PHI_NODE, nullptr);
  region_factor = 2.0;
  make_source_vectors(9);
  EXPECT_EQ(table_text(),
            "5:(3,2.000000) 7:none 6:(8,6.000000) r0.000000 r0.000000 r0.000000 "
            "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 ");
  write_source_vectors(9);
  const std::string kept = table_text();
  read_source_vectors(9);
  EXPECT_EQ(table_text(), kept);
}

}  // namespace
