// Every mesh converter gives the same native text on one thread and on
// four, for line ends LF and CRLF, and refuses a damaged file with the same
// message naming the first damaged line, wherever the threads cut the file;
// the site readers the same native lists, which hold the grid's volume.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/abaqus_to_native.h"
#include "io/adventure_tetmesh_to_native.h"
#include "io/dravk_to_native.h"
#include "io/femap_to_native.h"
#include "io/gmsh_to_native.h"
#include "io/format_codes.h"
#include "io/ideas_to_native.h"
#include "io/marc_to_native.h"
#include "io/nastran_to_native.h"
#include "io/site_geom_readers.h"
#include "io/thread_settings.h"
#include "io/velmo_to_native.h"
#include "post/post_writers.h"
#include "support/foreign_grid.h"
#include "support/job_fixture.h"

namespace {

struct FORMAT {
  const char* name;
  const char* extension;
  int32_t form;  // of write_foreign_grid; -1 Gmsh
  MESH_CONVERTER convert;
  const char* line_mark = "line %zu)";  // how a refusal names the line
};

const FORMAT formats[] = {
    {"Gmsh", ".msh", -1, GMSH_to_NATIVE},
    {"NASTRAN", ".nas", 0, NASTRAN_to_NATIVE},
    {"ABAQUS", ".inp", 1, abaqus_to_native},
    {"I-DEAS", ".unv", 2, ideas_to_native},
    {"FEMAP", ".neu", 3, femap_to_native},
    {"VELMO", ".vlm", 4, velmo_to_native},
    {"MARC", ".dat", 5, MARC_to_NATIVE},
    {"ADVENTURE", ".msh", 6, Adventure_TetMesh_to_NATIVE},
    {"DRAVK", ".dvk", 7, read_dravk_mesh, "card No.%zu in"},
};

std::string line_named(const FORMAT& f, size_t line) {
  char text[64];
  std::snprintf(text, sizeof text, f.line_mark, line);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// Line index at fraction of the file with an 'x' after its first digit:
// a field that is no number.
void damage(std::vector<std::string>* lines, double fraction) {
  std::string& line = (*lines)[static_cast<size_t>(fraction * static_cast<double>(lines->size()))];
  const size_t digit = line.find_first_of("0123456789");
  ASSERT_NE(digit, std::string::npos) << line;
  line.insert(digit + 1, "x");
}

// A grid whose materials come from a long element group part: text the
// grid rewritten, same the grid rewritten to give the same materials
// without that part (empty: none), damaged two lines of the group part.
struct GROUP_CASE {
  const char* name;
  FORMAT format;
  std::string (*text)(const std::vector<std::string>& grid);
  std::string (*same)(const std::vector<std::string>& grid);
  double damaged[2];
};

const FORMAT& format_of(const FORMAT& f) { return f; }
const FORMAT& format_of(const GROUP_CASE& c) { return c.format; }

template <class PARAM>
class ConverterFixture : public ::testing::TestWithParam<PARAM> {
 protected:
  const FORMAT& format() const { return format_of(this->GetParam()); }
  void SetUp() override {
    folder = (std::filesystem::temp_directory_path() /
              ("converter_threads_" + std::to_string(::getpid()) + "_" + this->GetParam().name))
                 .string() +
             "/";
    std::filesystem::create_directories(folder);
    saved_threads = parallel_threads;
  }
  void TearDown() override {
    parallel_threads = saved_threads;
    std::filesystem::remove_all(folder);
  }
  // The native text of foreign text on threads threads; the refusal's
  // message in refusal.
  std::string convert(const std::string& text, int32_t threads, std::string* refusal) {
    const std::string foreign = folder + "pre_geom" + format().extension;
    const std::string native = folder + "pre_geom";
    write_text_file(foreign, text);
    parallel_threads = threads;
    int32_t error = 0;
    char line[112] = {0};
    refusal->clear();
    try {
      format().convert(foreign.c_str(), native.c_str(), &error, line);
    } catch (const std::invalid_argument& e) {
      *refusal = e.what();
      EXPECT_EQ(error, 1);
      return std::string();
    }
    EXPECT_EQ(error, 0);
    return read_text_file(native);
  }
  std::string folder;
  int32_t saved_threads = 1;
};

class ConverterThreadsTest : public ConverterFixture<FORMAT> {};
class ConverterGroupsTest : public ConverterFixture<GROUP_CASE> {};

TEST_P(ConverterThreadsTest, SameTextAndSameRefusalOnOneAndFourThreads) {
  // 24,576 tetrahedra: every converter's runs go to a team of four.
  const std::string grid = folder + "grid";
  const int32_t form = GetParam().form;
  ASSERT_TRUE(form < 0 ? write_gmsh_grid(grid, 16) : write_foreign_grid(grid, 16, form));
  const std::vector<std::string> lines = lines_of(read_text_file(grid));
  ASSERT_GT(lines.size(), 24576u);
  std::string refusal;
  const std::string one = convert(joined(lines, "\n"), 1, &refusal);
  ASSERT_EQ(refusal, "");
  ASSERT_GT(one.size(), 24576u * 40);
  EXPECT_TRUE(one == convert(joined(lines, "\n"), 4, &refusal)) << "LF, four threads";
  EXPECT_EQ(refusal, "");
  if (form >= 0) {
    EXPECT_TRUE(one == convert(joined(lines, "\r\n"), 4, &refusal)) << "CRLF, four threads";
    EXPECT_EQ(refusal, "");
  }
  // Two damaged lines, the second in the part of a later thread (before
  // the ADVENTURE groups, which are read first): both thread counts name
  // the first.
  std::vector<std::string> damaged = lines;
  damage(&damaged, 0.3);
  damage(&damaged, 0.4);
  const size_t first_bad = static_cast<size_t>(0.3 * static_cast<double>(lines.size())) + 1;
  std::string refusal_one, refusal_four;
  convert(joined(damaged, "\n"), 1, &refusal_one);
  convert(joined(damaged, "\n"), 4, &refusal_four);
  EXPECT_NE(refusal_one.find(line_named(GetParam(), first_bad)), std::string::npos)
      << refusal_one;
  EXPECT_EQ(refusal_one, refusal_four);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ConverterThreadsTest, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<FORMAT>& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// ABAQUS: the elements in a block of another name, their material from an
// element set listing them four to a line (a comment line amid them); the
// same as the block named P2.
std::string abaqus_set_list(const std::vector<std::string>& grid) {
  std::vector<std::string> lines = grid;
  int32_t elements = 0;
  bool in_elements = false;
  for (std::string& l : lines) {
    if (l.rfind("*Element", 0) == 0) {
      l = "*Element, type=C3D4, elset=ALL";
      in_elements = true;
    } else if (in_elements && l[0] != '*') {
      ++elements;
    }
  }
  lines.push_back("*Elset, elset=P2");
  for (int32_t e = 1; e <= elements; e += 4) {
    if (e == elements / 2 + 1) lines.push_back("** the second half");
    lines.push_back(std::to_string(e) + ", " + std::to_string(e + 1) + ", " +
                    std::to_string(e + 2) + ", " + std::to_string(e + 3));
  }
  return joined(lines, "\n");
}
std::string abaqus_block_p2(const std::vector<std::string>& grid) {
  std::vector<std::string> lines = grid;
  for (std::string& l : lines)
    if (l.rfind("*Element", 0) == 0) l = "*Element, type=C3D4, elset=P2";
  return joined(lines, "\n");
}

// ADVENTURE: a second group giving the second half of the elements another
// material (the later group wins).
std::string adventure_two_groups(const std::vector<std::string>& grid) {
  const size_t elements = std::stoul(grid[0]);
  const size_t nodes = std::stoul(grid[elements + 1]);
  std::vector<std::string> lines = grid;
  lines[elements + nodes + 2] = "2";
  lines.push_back(std::to_string(elements - elements / 2));
  for (size_t e = elements / 2; e < elements; ++e) lines.push_back(std::to_string(e));
  return joined(lines, "\n");
}

// I-DEAS: the elements with material property 0, their material from a
// group named P7 listing them two to a line; the same as the grid's 7.
std::string ideas_group(const std::vector<std::string>& grid) {
  std::vector<std::string> lines = grid;
  const std::string seven = "         7         4";
  int32_t elements = 0;
  for (std::string& l : lines)
    if (l.size() > seven.size() && l.compare(l.size() - seven.size(), seven.size(), seven) == 0) {
      l.replace(l.size() - seven.size(), seven.size(), "         0         4");
      ++elements;
    }
  lines.push_back("    -1");
  lines.push_back("  2467");
  lines.push_back("         1         0         0         0         0         0         0" +
                  std::string(10 - std::to_string(elements).size(), ' ') +
                  std::to_string(elements));
  lines.push_back("P7");
  for (int32_t e = 1; e <= elements; e += 2)
    lines.push_back("         8" + std::string(10 - std::to_string(e).size(), ' ') +
                    std::to_string(e) + "         0         0         8" +
                    std::string(10 - std::to_string(e + 1).size(), ' ') + std::to_string(e + 1) +
                    "         0         0");
  lines.push_back("    -1");
  return joined(lines, "\n");
}
std::string ideas_grid(const std::vector<std::string>& grid) { return joined(grid, "\n"); }

const GROUP_CASE group_cases[] = {
    {"IDEAS", formats[3], ideas_group, ideas_grid, {0.88, 0.95}},
    {"ABAQUS", formats[2], abaqus_set_list, abaqus_block_p2, {0.88, 0.95}},
    {"ADVENTURE", formats[7], adventure_two_groups, nullptr, {0.7, 0.8}},
};

TEST_P(ConverterGroupsTest, GroupPartReadAlikeOnOneAndFourThreads) {
  const GROUP_CASE& c = GetParam();
  const std::string grid = folder + "grid";
  ASSERT_TRUE(write_foreign_grid(grid, 16, c.format.form));
  const std::string text = c.text(lines_of(read_text_file(grid)));
  std::string refusal;
  const std::string one = convert(text, 1, &refusal);
  ASSERT_EQ(refusal, "");
  EXPECT_TRUE(one == convert(text, 4, &refusal)) << "four threads";
  EXPECT_EQ(refusal, "");
  if (c.same != nullptr) {
    EXPECT_TRUE(one == convert(c.same(lines_of(read_text_file(grid))), 1, &refusal));
    EXPECT_EQ(refusal, "");
  }
  std::vector<std::string> damaged = lines_of(text);
  damage(&damaged, c.damaged[0]);
  damage(&damaged, c.damaged[1]);
  const size_t first_bad = static_cast<size_t>(c.damaged[0] * static_cast<double>(damaged.size())) + 1;
  std::string refusal_one, refusal_four;
  convert(joined(damaged, "\n"), 1, &refusal_one);
  convert(joined(damaged, "\n"), 4, &refusal_four);
  EXPECT_NE(refusal_one.find("line " + std::to_string(first_bad) + ")"), std::string::npos)
      << refusal_one;
  EXPECT_EQ(refusal_one, refusal_four);
}

INSTANTIATE_TEST_SUITE_P(EveryGroupPart, ConverterGroupsTest, ::testing::ValuesIn(group_cases),
                         [](const ::testing::TestParamInfo<GROUP_CASE>& info) {
                           return std::string(info.param.name);
                         });

// The site readers: a grid (hex_every: a hexahedron every so many cubes of
// a VRN grid, so that runs of tetrahedra break and resume in later rounds).
struct SITE_FORMAT {
  const char* name;
  int32_t format;
  int32_t hex_every;
};

const SITE_FORMAT site_formats[] = {
    {"NORVALIKA", MESH_FORMAT_NORVALIKA, 0},
    {"VRN", MESH_FORMAT_VRN, 0},
    {"VRNWithHexahedra", MESH_FORMAT_VRN, 500},
};

// Every field of the lists, the reals to the bit.
std::string lists_text(const _NATIVE_MESH_LISTS& l) {
  std::string text;
  char row[160];
  for (const _NATIVE_NODE_ENTRY& n : l.nodes) {
    std::snprintf(row, sizeof row, "%d %a %a %a\n", n.number, n.x, n.y, n.z);
    text += row;
  }
  for (const _NATIVE_ELEMENT_ENTRY& e : l.elements) {
    std::snprintf(row, sizeof row, "%d %d %d %d %d\n", e.number, e.code, e.mat_id, e.first_node,
                  e.line);
    text += row;
  }
  for (int32_t k : l.element_node_numbers) text += std::to_string(k) + " ";
  return text;
}

// The volume of the elements of the lists (prisms of a triangle and its
// copy above it; tetrahedra; hexahedra of the grid, boxes along the axes).
double lists_volume(const _NATIVE_MESH_LISTS& l) {
  std::vector<const _NATIVE_NODE_ENTRY*> node(l.nodes.size() + 1, nullptr);
  for (const _NATIVE_NODE_ENTRY& n : l.nodes)
    if (n.number >= 1 && static_cast<size_t>(n.number) < node.size()) node[n.number] = &n;
  double volume = 0;
  for (const _NATIVE_ELEMENT_ENTRY& e : l.elements) {
    const int32_t* k = &l.element_node_numbers[static_cast<size_t>(e.first_node)];
    const int32_t count = e.code % 100;
    for (int32_t i = 0; i < count; ++i)
      if (k[i] < 1 || static_cast<size_t>(k[i]) >= node.size() || node[k[i]] == nullptr)
        return -1;
    auto d = [&](int32_t i, int32_t j, double _NATIVE_NODE_ENTRY::*axis) {
      return node[k[j]]->*axis - node[k[i]]->*axis;
    };
    using N = _NATIVE_NODE_ENTRY;
    if (count == 6) {
      volume += 0.5 * std::fabs(d(0, 1, &N::x) * d(0, 2, &N::y) - d(0, 1, &N::y) * d(0, 2, &N::x)) *
                d(0, 3, &N::z);
    } else if (count == 4) {
      const double a[3] = {d(0, 1, &N::x), d(0, 1, &N::y), d(0, 1, &N::z)};
      const double b[3] = {d(0, 2, &N::x), d(0, 2, &N::y), d(0, 2, &N::z)};
      const double c[3] = {d(0, 3, &N::x), d(0, 3, &N::y), d(0, 3, &N::z)};
      volume += std::fabs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                          a[2] * (b[0] * c[1] - b[1] * c[0])) /
                6.0;
    } else {
      volume += d(0, 6, &N::x) * d(0, 6, &N::y) * d(0, 6, &N::z);
    }
  }
  return volume;
}

class SiteReaderThreadsTest : public ConverterFixture<SITE_FORMAT> {
 protected:
  // The lists of the file text on threads threads as lists_text; the
  // refusal's message in refusal.
  std::string read(const std::string& text, int32_t threads, std::string* refusal,
                   _NATIVE_MESH_LISTS* lists) {
    const std::string file = folder + "pre_geom";
    write_text_file(file, text);
    parallel_threads = threads;
    refusal->clear();
    try {
      read_site_mesh_lists(file.c_str(), GetParam().format, lists);
    } catch (const std::invalid_argument& e) {
      *refusal = e.what();
      return std::string();
    }
    return lists_text(*lists);
  }
};

TEST_P(SiteReaderThreadsTest, SameListsAndSameRefusalOnOneAndFourThreads) {
  const SITE_FORMAT& f = GetParam();
  const std::string grid = folder + "grid";
  ASSERT_TRUE(write_site_grid(grid, 16, f.format, f.hex_every));
  const std::vector<std::string> lines = lines_of(read_text_file(grid));
  std::string refusal;
  _NATIVE_MESH_LISTS lists;
  const std::string one = read(joined(lines, "\n"), 1, &refusal, &lists);
  ASSERT_EQ(refusal, "");
  ASSERT_GT(lists.elements.size(), 4096u * 4);
  // The grid's volume: 111^2 cells of 2.5 mm in a layer 1 m thick; the
  // cube of 16 cells of 0.1 m. The materials as the grid gives them.
  if (f.format == MESH_FORMAT_NORVALIKA) {
    EXPECT_NEAR(lists_volume(lists), std::pow(111 * 0.0025, 2), 1e-12);
    ASSERT_EQ(lists.nodes.size(), 2u * 112 * 112);
    for (size_t k = 1; k <= lists.elements.size(); ++k)
      ASSERT_EQ(lists.elements[k - 1].mat_id, k % 11 == 0 ? 3 : k % 3 == 0 ? 2 : 1) << k;
  } else {
    // (one tetrahedron is 1.7e-4; the coordinates round at 1e-16)
    EXPECT_NEAR(lists_volume(lists), std::pow(1.6, 3), 1e-9);
    ASSERT_EQ(lists.nodes.size(), 17u * 17 * 17);
    int32_t hexahedra = 0;
    for (const _NATIVE_ELEMENT_ENTRY& e : lists.elements) hexahedra += e.code == 308;
    EXPECT_EQ(hexahedra, f.hex_every > 0 ? (4096 + f.hex_every - 1) / f.hex_every : 0);
  }
  EXPECT_TRUE(one == read(joined(lines, "\n"), 4, &refusal, &lists)) << "LF, four threads";
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(one == read(joined(lines, "\r\n"), 4, &refusal, &lists)) << "CRLF, four threads";
  EXPECT_EQ(refusal, "");
  // Two damaged lines, the second in a later part: both thread counts
  // name the first.
  std::vector<std::string> damaged = lines;
  damage(&damaged, 0.3);
  damage(&damaged, 0.4);
  const size_t first_bad = static_cast<size_t>(0.3 * static_cast<double>(lines.size())) + 1;
  std::string refusal_one, refusal_four;
  read(joined(damaged, "\n"), 1, &refusal_one, &lists);
  read(joined(damaged, "\n"), 4, &refusal_four, &lists);
  EXPECT_NE(refusal_one.find("line " + std::to_string(first_bad) + ")"), std::string::npos)
      << refusal_one;
  EXPECT_EQ(refusal_one, refusal_four);
  // Cut short in the middle of the elements: the end of the file is met
  // after every number before it was read, on the file's last line.
  const std::vector<std::string> cut(lines.begin(), lines.begin() + lines.size() * 3 / 4);
  read(joined(cut, "\n"), 1, &refusal_one, &lists);
  read(joined(cut, "\n"), 4, &refusal_four, &lists);
  EXPECT_NE(refusal_one.find("the file ends before"), std::string::npos) << refusal_one;
  EXPECT_NE(refusal_one.find("line " + std::to_string(cut.size()) + ")"), std::string::npos)
      << refusal_one;
  EXPECT_EQ(refusal_one, refusal_four);
}

INSTANTIATE_TEST_SUITE_P(EverySiteFormat, SiteReaderThreadsTest, ::testing::ValuesIn(site_formats),
                         [](const ::testing::TestParamInfo<SITE_FORMAT>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
