// The text writers format their rows on the job's threads: the files must
// hold the same bytes for any thread count, also when a record is longer
// than one round of the threads' buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"
#include "post/abaqus_writer.h"
#include "post/dravk_writer.h"
#include "post/femap_writer.h"
#include "post/gid_writer.h"
#include "post/hyperview_writer.h"
#include "post/json_post_writer.h"
#include "post/kept_rows.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"
#include "post/prostar_writer.h"
#include "post/velmo_writer.h"
#include "support/job_fixture.h"
#include "writer_text.h"

namespace {

// Rows of lengths 1 to 40 (the last row of a round, the first of the next
// and a thread's run boundary all fall on different lengths), for row counts
// around the round size of 1 to 5 threads.
TEST(ParallelRows, RowsComeOutInOrderForAnyThreadCount) {
  const auto row_text = [](int64_t r) { return std::to_string(r) + std::string(r % 37, 'x') + "\n"; };
  const size_t max_row = 64;
  const int64_t per_thread = static_cast<int64_t>(PARALLEL_ROWS_BATCH_BYTES / max_row);
  const int32_t saved = parallel_threads;
  for (const int64_t rows : {int64_t{0}, int64_t{1}, per_thread - 1, per_thread, per_thread + 1,
                             3 * per_thread + 7, 11 * per_thread + 3}) {
    std::string expected;
    for (int64_t r = 0; r < rows; ++r) expected += row_text(r);
    for (const int32_t threads : {1, 2, 3, 4, 5}) {
      parallel_threads = threads;
      const std::string text = written_text([&](FILE* s) {
        write_rows_in_order(s, rows, max_row, [&](int64_t r, char* p) {
          const std::string t = row_text(r);
          return std::copy(t.begin(), t.end(), p);
        });
      });
      EXPECT_EQ(text, expected) << rows << " rows on " << threads << " threads";
    }
  }
  parallel_threads = saved;
}

// The round buffers are kept from record to record: a record of rows longer
// than a round's buffer grows them, and the records after it (shorter rows,
// fewer threads) still come out whole.
TEST(ParallelRows, RecordsAfterOneOfLongRowsComeOutWhole) {
  const int32_t saved = parallel_threads;
  parallel_threads = 3;
  const size_t long_row = PARALLEL_ROWS_BATCH_BYTES + 1000;
  const auto long_text = [long_row](int64_t r) { return std::string(long_row - static_cast<size_t>(r), 'a' + static_cast<char>(r)) + "\n"; };
  std::string expected;
  for (int64_t r = 0; r < 5; ++r) expected += long_text(r);
  const std::string text = written_text([&](FILE* s) {
    write_rows_in_order(s, 5, long_row + 1, [&](int64_t r, char* p) {
      const std::string t = long_text(r);
      return std::copy(t.begin(), t.end(), p);
    });
  });
  EXPECT_TRUE(text == expected) << text.size() << " bytes of " << expected.size();
  for (const int32_t threads : {4, 1}) {
    parallel_threads = threads;
    const std::string small = written_text([](FILE* s) {
      write_rows_in_order(s, 100000, 16, [](int64_t r, char* p) {
        const std::string t = std::to_string(r) + "\n";
        return std::copy(t.begin(), t.end(), p);
      });
    });
    std::string want;
    for (int64_t r = 0; r < 100000; ++r) want += std::to_string(r) + "\n";
    EXPECT_TRUE(small == want) << threads << " threads";
  }
  free_parallel_rows_buffers();
  parallel_threads = saved;
}

// n x n x n cubes of six tetrahedra, a triangle per cube face on z = 0, and
// values that use every digit of the fields.
struct BLOCK_MESH {
  int32_t n;
  std::vector<MY_POINT> nodes;
  std::vector<std::array<int32_t, 4>> tetrahedra;
  std::vector<std::array<int32_t, 3>> triangles;
  explicit BLOCK_MESH(int32_t cubes) : n(cubes) {
    const auto id = [this](int32_t i, int32_t j, int32_t k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    for (int32_t k = 0; k <= n; ++k)
      for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i)
          nodes.push_back({i / 3.0 + 1e-9 * k, j * 0.7 - 12.5, std::exp(0.01 * k) - 1.0});
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          const int32_t c[8] = {id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
                                id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
          const int32_t around[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
          for (const auto& a : around) tetrahedra.push_back({c[0], c[a[0]], c[a[1]], c[6]});
          if (k == 0) triangles.push_back({c[0], c[1], c[2]});
        }
  }
};

void send_mesh(const BLOCK_MESH& m, FILE* f) {
  post_writers.write_header(f, 1);
  post_writers.begin_nodes(f);
  for (size_t k = 0; k < m.nodes.size(); ++k) post_writers.write_node(f, static_cast<int32_t>(k + 1), m.nodes[k]);
  post_writers.end_block(f);
  post_writers.begin_elements(f);
  const _V_ELEMENT_TYPE* tetra = find_volume_type(TETRA_N4E6);
  const _S_ELEMENT_TYPE* triangle = find_surface_type(TRIANGLE_N3E3);
  int32_t element = 0;
  for (const auto& t : m.tetrahedra) {
    ++element;
    post_writers.write_solid_element(f, element, tetra, t.data(), 1 + element / 5000, 1.0);
  }
  for (const auto& t : m.triangles) post_writers.write_surface_element(f, ++element, triangle, t.data(), 10);
  post_writers.end_block(f);
}

void send_step(const BLOCK_MESH& m, _BLOCKED_FILE* file, FILE* f) {
  const _POST_WRITERS& w = post_writers;
  const int32_t elements = static_cast<int32_t>(m.tetrahedra.size()), nodes = static_cast<int32_t>(m.nodes.size());
  w.alloc_step_buffers(elements, 5, nodes, 3);
  w.begin_step(file, 1, 3, 1e-3);
  w.begin_element_results(f, 1, 3, 1e-3, "ELEMENT - BX, BY, BZ, |B|, FLUX", 5);
  for (int32_t e = 1; e <= elements; ++e) {
    const double v[5] = {std::sin(e) * 1e-3, -1.0 / e, 1.0 + 1e-7 * e, std::sqrt(e), e % 7 == 0 ? 0.0 : 1e12 / e};
    w.write_values_with_property(f, e, 5, v, 304);
  }
  w.end_result_block(f);
  w.begin_node_results(f, 1, 4, 1e-3, "NODE - BX, BY, BZ", 3);
  for (int32_t k = 0; k < nodes; ++k) w.write_node_vector(f, k + 1, {std::cos(k), 0.1 * k, m.nodes[k].z});
  w.end_result_block(f);
  w.write_step(file, 1, "BMAG", 30, 2, 1e-3);
}

// Every "hh:mm:ss" (the hour may be blank-padded) made "..:..:..".
void mask_clock_times(std::string* text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i + 8 <= text->size(); ++i) {
    const char* t = text->data() + i;
    if ((digit(t[0]) || t[0] == ' ') && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]) &&
        t[5] == ':' && digit(t[6]) && digit(t[7]))
      text->replace(i, 8, "..:..:..");
  }
}

class TextWriterThreads : public JobFolderTest {
 protected:
  void TearDown() override {
    free_post_writers();
    free_gid_writer();
    free_velmo_writer();
    free_prostar_writer();
    free_hyperview_writer();
    free_abaqus_writer();
    free_dravk_writer();
    free_femap_writer();
    free_json_post_writer();
    free_v_element_types();
    post_data_format = 0;
    post_wide = 0;
    parallel_threads = 1;
    JobFolderTest::TearDown();
  }
  // The mesh and one step of format into files of the folder, read back.
  std::string written(int32_t format, int32_t threads, const BLOCK_MESH& m) {
    return written(format, threads, m, [&m](FILE* f) { send_mesh(m, f); });
  }
  template <class SEND_MESH>
  std::string written(int32_t format, int32_t threads, const BLOCK_MESH& m, const SEND_MESH& send_mesh) {
    parallel_threads = threads;
    set_v_element_types(2, 1, 0);
    post_data_format = format;
    install_post_writers();
    if (format == MESH_FORMAT_PROSTAR) install_prostar_writer();
    if (format == MESH_FORMAT_JSON) {
      json_open_mesh_file("post_geom");
      send_mesh(nullptr);
      write_mesh_json();
      _BLOCKED_FILE* file = new_file("magnetic", 0);
      json_post_open("magnetic");
      send_step(m, file, nullptr);
      json_post_close();
      delete_file(file);
      free_json_post_writer();
      free_v_element_types();
      return read_text_file(path("post_geom.json")) + read_text_file(path("magnetic.json"));
    }
    _BLOCKED_FILE* file = new_file("case.post.msh", 0);
    FILE* f = open_file(file, "w");
    velmo_begin_mesh_file(file);
    send_mesh(f);
    gid_write_mesh(file);
    velmo_end_mesh_file(file);
    send_step(m, file, f);
    post_writers.finish_file(file);
    close_written_file(file);
    delete_file(file);
    free_gid_writer();
    free_v_element_types();
    return read_text_file(path("case.post.msh"));
  }
};

TEST_F(TextWriterThreads, EveryTextFormatWritesTheSameBytesOnOneAndFourThreads) {
  const BLOCK_MESH mesh(24);  // 82 944 tetrahedra, 15 625 nodes: several rounds
  const struct {
    int32_t format;
    const char* name;
  } formats[] = {{MESH_FORMAT_NASTRAN, "NASTRAN"}, {MESH_FORMAT_ABAQUS, "ABAQUS"},
                 {MESH_FORMAT_FEMAP, "FEMAP"},     {MESH_FORMAT_HYPERVIEW, "HyperView"},
                 {MESH_FORMAT_IDEAS, "I-DEAS"},    {MESH_FORMAT_GID, "GiD"},
                 {MESH_FORMAT_VELMO, "VELMO"},     {MESH_FORMAT_PROSTAR, "pro-STAR"},
                 {MESH_FORMAT_DRAVK, "DRAVK"},     {MESH_FORMAT_JSON, "JSON"}};
  for (const int32_t wide : {0, 1}) {
    post_wide = wide;
    for (const auto& f : formats) {
      std::string one = written(f.format, 1, mesh);
      std::string four = written(f.format, 4, mesh);
      // The clock time of a header (I-DEAS, DRAVK, JSON) may move on between the two.
      mask_clock_times(&one);
      mask_clock_times(&four);
      EXPECT_GT(one.size(), 100000u) << f.name;
      EXPECT_TRUE(one == four) << f.name << " WIDE " << wide << ": " << one.size() << " bytes on one thread, "
                               << four.size() << " on four";
    }
  }
}

// The records of the block mesh as a model holds them, for the array slots:
// the tetrahedra, and when mixed a hexahedron per cube of the first row and
// the first tetrahedra again under new numbers (so an array changes its
// type twice), with properties that change along the array.
struct BLOCK_RECORDS {
  std::vector<_NODE> nodes;
  std::vector<_NODE*> refs;
  std::vector<_V_ELEMENT> elements;
  std::vector<int32_t> properties;
  BLOCK_RECORDS(const BLOCK_MESH& m, bool mixed) {
    nodes.resize(m.nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
      nodes[k].number = static_cast<int32_t>(k + 1);
      nodes[k].position = m.nodes[k];
    }
    const auto id = [&m](int32_t i, int32_t j, int32_t k) { return 1 + i + (m.n + 1) * (j + (m.n + 1) * k); };
    std::vector<std::vector<int32_t>> cells;
    for (const auto& t : m.tetrahedra) cells.emplace_back(t.begin(), t.end());
    for (int32_t i = 0; i < m.n && mixed; ++i)
      cells.push_back({id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0), id(i, 0, 1), id(i + 1, 0, 1),
                       id(i + 1, 1, 1), id(i, 1, 1)});
    for (size_t e = 0; e < 50 && mixed; ++e) cells.push_back(cells[e]);
    size_t total = 0;
    for (const auto& c : cells) total += c.size();
    refs.reserve(total);
    const _V_ELEMENT_TYPE* tetra = find_volume_type(TETRA_N4E6);
    const _V_ELEMENT_TYPE* hexa = find_volume_type(HEXA_N8E12);
    for (size_t e = 0; e < cells.size(); ++e) {
      _V_ELEMENT element{};
      element.number = static_cast<int32_t>(e < m.tetrahedra.size() + m.n ? e + 1 : e + 1000000);
      element.type = const_cast<_V_ELEMENT_TYPE*>(cells[e].size() == 8 ? hexa : tetra);
      element.nodes = refs.data() + refs.size();
      for (const int32_t node : cells[e]) refs.push_back(&nodes[static_cast<size_t>(node - 1)]);
      elements.push_back(element);
      properties.push_back(1 + static_cast<int32_t>(e) / 5000);
    }
  }
};

// The records through the row slots, or with the array slots after a few
// rows through the row slots (kept rows before an array come out first);
// subset sends the nodes in reverse order and leaves out every fifth
// element.
void send_records(const BLOCK_RECORDS& r, const BLOCK_MESH& m, FILE* f, bool arrays, bool subset) {
  std::vector<int32_t> node_at, element_at;
  for (size_t k = r.nodes.size(); k-- > 0;) node_at.push_back(static_cast<int32_t>(k));
  for (size_t e = 0; e < r.elements.size(); ++e)
    if (e % 5 != 0) element_at.push_back(static_cast<int32_t>(e));
  const int32_t nodes = static_cast<int32_t>(r.nodes.size());
  const int32_t elements = static_cast<int32_t>(subset ? element_at.size() : r.elements.size());
  const int32_t* at_node = subset ? node_at.data() : nullptr;
  const int32_t* at_element = subset ? element_at.data() : nullptr;
  std::vector<int32_t> properties;
  for (int32_t i = 0; i < elements; ++i) properties.push_back(r.properties[at_element ? at_element[i] : i]);
  const int32_t before = arrays ? 7 : nodes, before_elements = arrays ? 11 : elements;
  post_writers.write_header(f, 1);
  post_writers.begin_nodes(f);
  write_node_rows(post_writers, f, r.nodes.data(), at_node, before);
  post_writers.write_node_array(post_writers, f, r.nodes.data() + (at_node ? 0 : before), at_node ? at_node + before : nullptr,
                                nodes - before);
  post_writers.end_block(f);
  post_writers.begin_elements(f);
  write_solid_element_rows(post_writers, f, r.elements.data(), at_element, before_elements, properties.data());
  post_writers.write_solid_element_array(post_writers, f, r.elements.data() + (at_element ? 0 : before_elements),
                                         at_element ? at_element + before_elements : nullptr,
                                         elements - before_elements, properties.data() + before_elements);
  const _S_ELEMENT_TYPE* triangle = find_surface_type(TRIANGLE_N3E3);
  int32_t element = 2000000;
  for (const auto& t : m.triangles) post_writers.write_surface_element(f, ++element, triangle, t.data(), 10);
  post_writers.end_block(f);
}

// The array slots write what the row slots write for the same rows, and
// the same on one thread and on four: every format, both field widths, all
// the records or a reordered subset of them, of one type or of two.
TEST_F(TextWriterThreads, ArraySlotsWriteTheBytesOfTheRowSlots) {
  const BLOCK_MESH mesh(12);  // 10 368 tetrahedra, 2 197 nodes
  const int32_t formats[] = {MESH_FORMAT_NASTRAN, MESH_FORMAT_ABAQUS, MESH_FORMAT_FEMAP, MESH_FORMAT_HYPERVIEW,
                             MESH_FORMAT_IDEAS,   MESH_FORMAT_GID,    MESH_FORMAT_VELMO, MESH_FORMAT_DRAVK,
                             MESH_FORMAT_PROSTAR, MESH_FORMAT_JSON};
  for (const int32_t wide : {0, 1}) {
    post_wide = wide;
    for (const int32_t format : formats)
      for (const int32_t variant : {0, 1, 2, 3}) {
        const bool subset = (variant & 1) != 0, mixed = (variant & 2) != 0;
        const auto send = [&](bool arrays) {
          return [&mesh, subset, mixed, arrays](FILE* f) {
            const BLOCK_RECORDS records(mesh, mixed);
            send_records(records, mesh, f, arrays, subset);
          };
        };
        std::string rows = written(format, 1, mesh, send(false));
        for (const int32_t threads : {1, 4}) {
          std::string arrays = written(format, threads, mesh, send(true));
          mask_clock_times(&rows);
          mask_clock_times(&arrays);
          EXPECT_GT(rows.size(), 10000u) << format;
          EXPECT_TRUE(rows == arrays) << "format " << format << " WIDE " << wide << (subset ? " subset" : "")
                                      << (mixed ? " mixed" : "")
                                      << " on " << threads << " threads: " << rows.size() << " bytes by rows, "
                                      << arrays.size() << " by arrays";
        }
      }
  }
}

}  // namespace

namespace {

// The writers that keep a block's rows until it ends: bytes written into
// the file behind their back, or rows for a second file before the block
// of the first ended, are a program fault that names the writer, never a
// reordered file.
TEST_F(TextWriterThreads, KeptRowsRefuseAStreamThatMovedOrASecondFile) {
  const struct {
    int32_t format;
    const char* writer;
    bool node;      // keeps a node row (else an element value row)
    int32_t lines;  // of one kept row and the ends of its block
  } writers[] = {{MESH_FORMAT_NASTRAN, "NASTRAN", true, 1},   {MESH_FORMAT_ABAQUS, "ABAQUS", true, 1},
                 {MESH_FORMAT_HYPERVIEW, "HyperView", false, 1}, {MESH_FORMAT_PROSTAR, "pro-STAR", false, 1},
                 {MESH_FORMAT_FEMAP, "FEMAP", true, 2},       {MESH_FORMAT_IDEAS, "I-DEAS", true, 4},
                 {MESH_FORMAT_VELMO, "VELMO", true, 1},       {MESH_FORMAT_DRAVK, "DRAVK", true, 2}};
  const double v[3] = {1.0, 2.0, 3.0};
  for (const auto& w : writers) {
    set_v_element_types(2, 1, 0);
    post_data_format = w.format;
    install_post_writers();
    if (w.format == MESH_FORMAT_PROSTAR) install_prostar_writer();
    const auto keep = [&](FILE* f) {
      if (w.node)
        post_writers.write_node(f, 1, {1.0, 2.0, 3.0});
      else
        post_writers.write_values_with_property(f, 1, 3, v, 304);
    };
    // A VELMO mesh has no blocks: its rows go out when the mesh ends.
    const auto end = [&](FILE* f) {
      post_writers.end_block(f);
      post_writers.end_result_block(f);
      if (w.format == MESH_FORMAT_VELMO) post_writers.end_geometry(f);
    };
    for (const bool second_file : {false, true}) {
      std::string message;
      const std::string text = written_text([&](FILE* f) {
        written_text([&](FILE* other) {
          try {
            keep(f);
            if (second_file)
              keep(other);
            else
              std::fputs("direct\n", f);
            end(f);
          } catch (const std::logic_error& e) {
            message = e.what();
          }
        });
      });
      EXPECT_NE(message.find(std::string("The ") + w.writer + " writer"), std::string::npos)
          << w.writer << (second_file ? " second file: " : " moved: ") << message;
      // Nothing kept survives the fault: the next block starts clean.
      const std::string next = written_text([&](FILE* f) {
        keep(f);
        end(f);
      });
      EXPECT_EQ(std::count(next.begin(), next.end(), '\n'), w.lines) << w.writer << ": " << next;
    }
    free_post_writers();
    free_prostar_writer();
    free_hyperview_writer();
    free_abaqus_writer();
    free_femap_writer();
    free_velmo_writer();
    free_dravk_writer();
    free_v_element_types();
  }
}

}  // namespace

namespace {

char* real_row(char* p, int64_t, int32_t id, int32_t count, const double* v, int32_t) {
  p += std::snprintf(p, 64, "r%d:", id);
  for (int32_t k = 0; k < count; ++k) p += std::snprintf(p, 32, " %g", v[k]);
  *p++ = '\n';
  return p;
}

char* number_row(char* p, int64_t row, int32_t id, int32_t count, const int32_t* v, int32_t property) {
  p += std::snprintf(p, 64, "n%d#%lld p%d:", id, static_cast<long long>(row), property);
  for (int32_t k = 0; k < count; ++k) p += std::snprintf(p, 32, " %d", v[k]);
  *p++ = '\n';
  return p;
}

// A writer's kinds of kept rows go one kind at a time: the first row of a
// kind writes the others' first, each kind's rows numbered from 0 again;
// reals kept where whole numbers are formatted are a program fault.
TEST(KeptRows, KindsOfASetGoOneAtATimeInTheOrderKept) {
  _KEPT_ROWS reals{"Test", real_row, 16, 16};
  _KEPT_ROWS numbers{"Test", number_row, 32, 16};
  const _KEPT_ROW_SET set{{&reals, &numbers}};
  const double x[2] = {0.5, -2.0};
  const int32_t n[3] = {7, 8, 9};
  const std::string text = written_text([&](FILE* f) {
    keep_set_row(set, &reals, f, 1, 2, x, 0);
    keep_set_row(set, &numbers, f, 2, 3, n, 40);
    keep_set_row(set, &numbers, f, 3, 1, n, 41);
    keep_set_row(set, &reals, f, 4, 1, x, 0);
    flush_kept_set(set);
  });
  EXPECT_EQ(text, "r1: 0.5 -2\nn2#0 p40: 7 8 9\nn3#1 p41: 7\nr4: 0.5\n");
  // Rows of one count, then of others: each row keeps its own values (row
  // r starts at 10 + r).
  const int32_t counts[] = {3, 3, 3, 1, 2, 3, 0, 3};
  std::vector<int32_t> data(20);
  for (size_t k = 0; k < data.size(); ++k) data[k] = 10 + static_cast<int32_t>(k);
  const std::string mixed = written_text([&](FILE* f) {
    for (int32_t r = 0; r < 8; ++r) keep_row(&numbers, f, counts[r], counts[r], data.data() + r, 0);
    flush_kept_rows(&numbers);
  });
  EXPECT_EQ(mixed,
            "n3#0 p0: 10 11 12\nn3#1 p0: 11 12 13\nn3#2 p0: 12 13 14\nn1#3 p0: 13\nn2#4 p0: 14 15\n"
            "n3#5 p0: 15 16 17\nn0#6 p0:\nn3#7 p0: 17 18 19\n");
  std::string message;
  written_text([&](FILE* f) {
    try {
      keep_row(&numbers, f, 1, 2, x, 0);
    } catch (const std::logic_error& e) {
      message = e.what();
    }
  });
  EXPECT_NE(message.find("The Test writer kept reals"), std::string::npos) << message;
  drop_kept_set(set);
}

}  // namespace
