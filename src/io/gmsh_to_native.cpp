// The Gmsh 4.1 ASCII converter.
#include "io/gmsh_to_native.h"

#include <stdio.h>  // getline

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "io/native_writers.h"

namespace {

// Gmsh numbers the mid-edge nodes edge by edge in its own edge order; the
// native text walks each face ring corner, mid-edge, corner. The maps were
// derived by matching reference coordinates of both numberings.
const int32_t identity_map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
const int32_t tetra10_map[10] = {0, 4, 1, 5, 2, 6, 7, 9, 8, 3};
const int32_t hexa20_map[20] = {0,  8,  1, 11, 2, 13, 3, 9,  10, 12,
                                14, 15, 4, 16, 5, 18, 6, 19, 7,  17};
const int32_t prism15_map[15] = {0, 6, 1, 9, 2, 7, 8, 10, 11, 3, 12, 4, 14, 5, 13};
const int32_t pyramid13_map[13] = {4, 9, 1, 5, 0, 7, 8, 6, 11, 2, 10, 3, 12};
const int32_t quad8_map[8] = {0, 4, 1, 5, 2, 6, 3, 7};
const int32_t triangle6_map[6] = {0, 3, 1, 4, 2, 5};

struct GMSH_TYPE_ROW {
  int32_t gmsh_type;
  int32_t code;
  const int32_t* map;
  const char* name;
};

const GMSH_TYPE_ROW gmsh_types[] = {
    {1, 102, identity_map, "2-node line"},         {2, 203, identity_map, "3-node triangle"},
    {3, 204, identity_map, "4-node quadrangle"},   {4, 304, identity_map, "4-node tetrahedron"},
    {5, 308, identity_map, "8-node hexahedron"},   {6, 306, identity_map, "6-node prism"},
    {7, 305, identity_map, "5-node pyramid"},      {9, 206, triangle6_map, "6-node triangle"},
    {11, 310, tetra10_map, "10-node tetrahedron"}, {15, 101, identity_map, "1-node point"},
    {16, 208, quad8_map, "8-node quadrangle"},     {17, 320, hexa20_map, "20-node hexahedron"},
    {18, 315, prism15_map, "15-node prism"},       {19, 313, pyramid13_map, "13-node pyramid"},
};

const GMSH_TYPE_ROW* type_row(int32_t gmsh_type) {
  for (const GMSH_TYPE_ROW& row : gmsh_types)
    if (row.gmsh_type == gmsh_type) return &row;
  return nullptr;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// One conversion: the input lines, the entity table and the output.
struct GMSH_READING {
  std::string path;
  FILE* in = nullptr;
  FILE* out = nullptr;
  char* line = nullptr;  // the current line, malloc'ed by getline
  size_t capacity = 0;
  char* cursor = nullptr;  // the next field of the current line
  int64_t line_number = 0;
  // Gmsh numbers entities per dimension: surface 1 and volume 1 are two
  // entities, so the key is (dimension, tag).
  std::map<std::pair<int32_t, int32_t>, int32_t> entity_physical;
};

[[noreturn]] void fail(const GMSH_READING& r, const std::string& what) {
  fail_invalid_argument("GMSH_to_NATIVE: " + what + " (file " + r.path + ", line " +
                        std::to_string(r.line_number) + ")\n");
}

// The next line, or false at the end of the file.
bool next_line(GMSH_READING& r) {
  const ssize_t n = ::getline(&r.line, &r.capacity, r.in);
  if (n < 0) return false;
  ++r.line_number;
  r.cursor = r.line;
  return true;
}

void require_line(GMSH_READING& r, const char* section) {
  if (!next_line(r)) fail(r, std::string("the file ends inside section ") + section);
}

bool starts_with(const GMSH_READING& r, const char* head) {
  return std::strncmp(r.line, head, std::strlen(head)) == 0;
}

void skip_through(GMSH_READING& r, const char* end_marker) {
  for (;;) {
    if (!next_line(r)) fail(r, std::string("no ") + end_marker + " line");
    if (starts_with(r, end_marker)) return;
  }
}

// Numbers of the current line, taken left to right.
// Integers are read by hand, as strtoll reads them (leading white space,
// a sign, decimal digits): strtoll was a fifth of the conversion time.
int64_t int64_field(GMSH_READING& r, const char* what) {
  const char* p = r.cursor;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') fail(r, std::string("expected an integer (") + what + ")");
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
      fail(r, std::string("integer outside the 64-bit range (") + what + ")");
    v = v * 10 + digit;
  }
  r.cursor = const_cast<char*>(p);
  const int64_t value = static_cast<int64_t>(v);
  return negative ? -value : value;
}

int32_t count_field(GMSH_READING& r, const char* what) {
  const int64_t v = int64_field(r, what);
  if (v < 0 || v > INT32_MAX) fail(r, std::string("count out of range (") + what + ")");
  return static_cast<int32_t>(v);
}

int32_t tag_field(GMSH_READING& r, const char* what) {
  const int64_t v = int64_field(r, what);
  if (v < INT32_MIN || v > INT32_MAX) fail(r, std::string(what) + " outside the 32-bit range");
  return static_cast<int32_t>(v);
}

int32_t positive_tag_field(GMSH_READING& r, const char* what) {
  const int64_t v = int64_field(r, what);
  if (v <= 0 || v > INT32_MAX)
    fail(r, std::string(what) + " " + std::to_string(v) + " is not a tag from 1 to 2147483647");
  return static_cast<int32_t>(v);
}

double real_field(GMSH_READING& r, const char* what) {
  char* end = nullptr;
  const double v = std::strtod(r.cursor, &end);
  if (end == r.cursor) fail(r, std::string("expected a number (") + what + ")");
  r.cursor = end;
  return v;
}

void read_format(GMSH_READING& r) {
  for (;;) {
    if (!next_line(r)) {
      r.line_number = 0;
      fail(r, "$MeshFormat section not found");
    }
    if (starts_with(r, "$MeshFormat")) break;
  }
  require_line(r, "$MeshFormat");
  char word[16] = {0};
  if (std::sscanf(r.line, "%15s", word) != 1) fail(r, "no version in $MeshFormat");
  const std::string version = word;
  // 4.0 lays out entities and nodes differently: read as 4.1 it would give
  // a wrong mesh without any error.
  const bool supported = version.compare(0, 2, "4.") == 0 && std::strtod(word, nullptr) >= 4.1;
  if (!supported) fail(r, "only Gmsh format 4.1 is supported (found version: " + version + ")");
  r.cursor = r.line;
  while (*r.cursor == ' ' || *r.cursor == '\t') ++r.cursor;
  while (*r.cursor != '\0' && *r.cursor != ' ' && *r.cursor != '\t') ++r.cursor;
  const int64_t file_type = int64_field(r, "file type");
  if (file_type != 0) fail(r, "binary Gmsh files are not supported; save the mesh as ASCII");
  skip_through(r, "$EndMeshFormat");
}

void read_physical_names(GMSH_READING& r) {
  // A physical name names its tag; the tag itself is the material id.
  require_line(r, "$PhysicalNames");
  const int32_t count = count_field(r, "number of physical names");
  for (int32_t i = 0; i < count; ++i) require_line(r, "$PhysicalNames");
  skip_through(r, "$EndPhysicalNames");
}

void read_entities(GMSH_READING& r) {
  require_line(r, "$Entities");
  int32_t counts[4];
  for (int32_t d = 0; d < 4; ++d) counts[d] = count_field(r, "number of entities");
  for (int32_t dim = 0; dim < 4; ++dim) {
    for (int32_t i = 0; i < counts[dim]; ++i) {
      require_line(r, "$Entities");
      const int32_t tag = tag_field(r, "entity tag");
      const int32_t box_values = dim == 0 ? 3 : 6;
      for (int32_t k = 0; k < box_values; ++k) real_field(r, "entity bounds");
      const int32_t physical_count = count_field(r, "number of physical tags");
      if (physical_count > 0) r.entity_physical[{dim, tag}] = tag_field(r, "physical tag");
    }
  }
  skip_through(r, "$EndEntities");
}

void read_nodes(GMSH_READING& r) {
  require_line(r, "$Nodes");
  const int32_t blocks = count_field(r, "number of node blocks");
  count_field(r, "number of nodes");
  write_native_node_header_wide(r.out);
  // The tags of one block, as many as the file holds: a block header cannot
  // size anything by its count alone.
  std::vector<int32_t> block_tags;
  for (int32_t b = 0; b < blocks; ++b) {
    require_line(r, "$Nodes");
    int64_t header[4];
    for (int64_t& v : header) v = int64_field(r, "node block header");
    const int64_t n = header[3];
    if (n < 0 || n > INT32_MAX) fail(r, "node count of a block out of range");
    block_tags.clear();
    for (int64_t i = 0; i < n; ++i) {
      require_line(r, "$Nodes");
      block_tags.push_back(positive_tag_field(r, "node tag"));
    }
    for (int32_t tag : block_tags) {
      require_line(r, "$Nodes");
      MY_POINT p;
      p.x = real_field(r, "node x");
      p.y = real_field(r, "node y");
      p.z = real_field(r, "node z");
      write_native_node_wide(r.out, tag, &p);
    }
  }
  write_native_section_end(r.out);
  skip_through(r, "$EndNodes");
}

void read_elements(GMSH_READING& r) {
  require_line(r, "$Elements");
  const int32_t blocks = count_field(r, "number of element blocks");
  count_field(r, "number of elements");
  write_native_element_header_wide(r.out);
  for (int32_t b = 0; b < blocks; ++b) {
    require_line(r, "$Elements");
    const int32_t dim = tag_field(r, "entity dimension");
    const int32_t entity = tag_field(r, "entity tag");
    const int32_t type = tag_field(r, "element type");
    const int32_t count = count_field(r, "number of elements in the block");
    const GMSH_TYPE_ROW* row = type_row(type);
    if (row == nullptr && dim >= 2)
      fail(r, "element type " + std::to_string(type) + " is not supported");
    const auto found = r.entity_physical.find({dim, entity});
    const int32_t material = found != r.entity_physical.end() ? found->second : 1;
    const int32_t nodes = row != nullptr ? row->code % 100 : 0;
    int32_t tags[20];
    int32_t native[20];
    for (int32_t i = 0; i < count; ++i) {
      require_line(r, "$Elements");
      if (row == nullptr) continue;
      const int32_t element = positive_tag_field(r, "element tag");
      for (int32_t k = 0; k < nodes; ++k) tags[k] = positive_tag_field(r, "element node tag");
      for (int32_t k = 0; k < nodes; ++k) native[k] = tags[row->map[k]];
      write_native_element_wide(r.out, element, row->code, native, material);
    }
  }
  write_native_section_end(r.out);
  skip_through(r, "$EndElements");
}

void convert(GMSH_READING& r) {
  read_format(r);
  bool nodes_done = false;
  while (!nodes_done) {
    if (!next_line(r)) return;
    if (starts_with(r, "$PhysicalNames")) {
      read_physical_names(r);
    } else if (starts_with(r, "$Entities")) {
      read_entities(r);
    } else if (starts_with(r, "$Nodes")) {
      read_nodes(r);
      nodes_done = true;
    }
  }
  for (;;) {
    if (!next_line(r)) return;
    if (starts_with(r, "$Elements")) break;
  }
  read_elements(r);
}

}  // namespace

const int32_t* gmsh_native_node_map(int32_t gmsh_type, int32_t* code) {
  const GMSH_TYPE_ROW* row = type_row(gmsh_type);
  *code = row != nullptr ? row->code : 0;
  return row != nullptr ? row->map : nullptr;
}

void GMSH_to_NATIVE(const char* foreign_path, const char* native_path, int32_t* error, char*) {
  *error = 0;
  FilePtr in(std::fopen(foreign_path, "rb"));
  if (!in) fail_logic_error(std::string("file ") + foreign_path + " cannot be opened.\n");
  FilePtr out(std::fopen(native_path, "w"));
  if (!out) fail_logic_error(std::string("file ") + native_path + " cannot be opened.\n");
  static char out_buffer[1 << 16];
  std::setvbuf(out.get(), out_buffer, _IOFBF, sizeof out_buffer);
  GMSH_READING reading;
  reading.path = foreign_path;
  reading.in = in.get();
  reading.out = out.get();
  try {
    convert(reading);
  } catch (...) {
    std::free(reading.line);
    *error = 1;
    out.reset();
    throw;
  }
  std::free(reading.line);
  if (std::ferror(out.get()) != 0 || std::fclose(out.release()) != 0)
    fail_runtime_error(std::string("GMSH_to_NATIVE: writing ") + native_path + " failed.\n");
}
