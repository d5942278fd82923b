// The Gmsh 4.1 ASCII converter.
#include "io/gmsh_to_native.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basic/failure.h"
#include "io/card_reader.h"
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
class GmshReader {
 public:
  GmshReader(const char* path, FILE* in, FILE* out) : path_(path), in_(in), out_(out) {}
  ~GmshReader() { std::free(line_); }
  GmshReader(const GmshReader&) = delete;
  GmshReader& operator=(const GmshReader&) = delete;

  void convert();

 private:
  [[noreturn]] void fail(const std::string& what) const {
    fail_invalid_argument("GMSH_to_NATIVE: " + what + " (file " + path_ + ", line " +
                          std::to_string(line_number_) + ")\n");
  }
  // The next line, or false at the end of the file.
  bool next_line() {
    const std::ptrdiff_t n = read_line(&line_, &capacity_, in_);
    if (n < 0) return false;
    ++line_number_;
    cursor_ = line_;
    return true;
  }
  void require_line(const char* section) {
    if (!next_line()) fail(std::string("the file ends inside section ") + section);
  }
  bool starts_with(const char* head) const {
    return std::strncmp(line_, head, std::strlen(head)) == 0;
  }
  void skip_through(const char* end_marker) {
    for (;;) {
      if (!next_line()) fail(std::string("no ") + end_marker + " line");
      if (starts_with(end_marker)) return;
    }
  }
  // Numbers of the current line, taken left to right.
  bool try_int64(int64_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(cursor_, &end, 10);
    if (end == cursor_ || errno == ERANGE) return false;
    cursor_ = end;
    *value = v;
    return true;
  }
  int64_t int64_field(const char* what) {
    int64_t v = 0;
    if (!try_int64(&v)) fail(std::string("expected an integer (") + what + ")");
    return v;
  }
  int32_t count_field(const char* what) {
    const int64_t v = int64_field(what);
    if (v < 0 || v > INT32_MAX) fail(std::string("count out of range (") + what + ")");
    return static_cast<int32_t>(v);
  }
  int32_t tag_field(const char* what) {
    const int64_t v = int64_field(what);
    if (v < INT32_MIN || v > INT32_MAX) fail(std::string(what) + " outside the 32-bit range");
    return static_cast<int32_t>(v);
  }
  int32_t positive_tag_field(const char* what) {
    const int64_t v = int64_field(what);
    if (v <= 0 || v > INT32_MAX)
      fail(std::string(what) + " " + std::to_string(v) + " is not a tag from 1 to 2147483647");
    return static_cast<int32_t>(v);
  }
  double real_field(const char* what) {
    char* end = nullptr;
    const double v = std::strtod(cursor_, &end);
    if (end == cursor_) fail(std::string("expected a number (") + what + ")");
    cursor_ = end;
    return v;
  }

  void read_format();
  void read_physical_names();
  void read_entities();
  void read_nodes();
  void read_elements();

  std::string path_;
  FILE* in_;
  FILE* out_;
  char* line_ = nullptr;
  size_t capacity_ = 0;
  char* cursor_ = nullptr;
  int64_t line_number_ = 0;
  // Gmsh numbers entities per dimension: surface 1 and volume 1 are two
  // entities, so the key is (dimension, tag).
  std::map<std::pair<int32_t, int32_t>, int32_t> entity_physical_;
};

void GmshReader::read_format() {
  for (;;) {
    if (!next_line()) {
      line_number_ = 0;
      fail("$MeshFormat section not found");
    }
    if (starts_with("$MeshFormat")) break;
  }
  require_line("$MeshFormat");
  char word[16] = {0};
  if (std::sscanf(line_, "%15s", word) != 1) fail("no version in $MeshFormat");
  const std::string version = word;
  // 4.0 lays out entities and nodes differently: read as 4.1 it would give
  // a wrong mesh without any error.
  const bool supported = version.compare(0, 2, "4.") == 0 && std::strtod(word, nullptr) >= 4.1;
  if (!supported) fail("only Gmsh format 4.1 is supported (found version: " + version + ")");
  cursor_ = line_;
  while (*cursor_ == ' ' || *cursor_ == '\t') ++cursor_;
  while (*cursor_ != '\0' && *cursor_ != ' ' && *cursor_ != '\t') ++cursor_;
  const int64_t file_type = int64_field("file type");
  if (file_type != 0) fail("binary Gmsh files are not supported; save the mesh as ASCII");
  skip_through("$EndMeshFormat");
}

void GmshReader::read_physical_names() {
  // A physical name names its tag; the tag itself is the material id.
  require_line("$PhysicalNames");
  const int32_t count = count_field("number of physical names");
  for (int32_t i = 0; i < count; ++i) require_line("$PhysicalNames");
  skip_through("$EndPhysicalNames");
}

void GmshReader::read_entities() {
  require_line("$Entities");
  int32_t counts[4];
  for (int32_t d = 0; d < 4; ++d) counts[d] = count_field("number of entities");
  for (int32_t dim = 0; dim < 4; ++dim) {
    for (int32_t i = 0; i < counts[dim]; ++i) {
      require_line("$Entities");
      const int32_t tag = tag_field("entity tag");
      const int32_t box_values = dim == 0 ? 3 : 6;
      for (int32_t k = 0; k < box_values; ++k) real_field("entity bounds");
      const int32_t physical_count = count_field("number of physical tags");
      if (physical_count > 0) entity_physical_[{dim, tag}] = tag_field("physical tag");
    }
  }
  skip_through("$EndEntities");
}

void GmshReader::read_nodes() {
  require_line("$Nodes");
  const int32_t blocks = count_field("number of node blocks");
  count_field("number of nodes");
  write_native_node_header_wide(out_);
  // The tags of one block, as many as the file holds: a block header cannot
  // size anything by its count alone.
  std::vector<int32_t> block_tags;
  for (int32_t b = 0; b < blocks; ++b) {
    require_line("$Nodes");
    int64_t header[4];
    for (int64_t& v : header) v = int64_field("node block header");
    const int64_t n = header[3];
    if (n < 0 || n > INT32_MAX) fail("node count of a block out of range");
    block_tags.clear();
    for (int64_t i = 0; i < n; ++i) {
      require_line("$Nodes");
      block_tags.push_back(positive_tag_field("node tag"));
    }
    for (int32_t tag : block_tags) {
      require_line("$Nodes");
      MY_POINT p;
      p.x = real_field("node x");
      p.y = real_field("node y");
      p.z = real_field("node z");
      write_native_node_wide(out_, tag, &p);
    }
  }
  write_native_section_end(out_);
  skip_through("$EndNodes");
}

void GmshReader::read_elements() {
  require_line("$Elements");
  const int32_t blocks = count_field("number of element blocks");
  count_field("number of elements");
  write_native_element_header_wide(out_);
  for (int32_t b = 0; b < blocks; ++b) {
    require_line("$Elements");
    const int32_t dim = tag_field("entity dimension");
    const int32_t entity = tag_field("entity tag");
    const int32_t type = tag_field("element type");
    const int32_t count = count_field("number of elements in the block");
    const GMSH_TYPE_ROW* row = type_row(type);
    if (row == nullptr && dim >= 2)
      fail("element type " + std::to_string(type) + " is not supported");
    const auto found = entity_physical_.find({dim, entity});
    const int32_t material = found != entity_physical_.end() ? found->second : 1;
    const int32_t nodes = row != nullptr ? row->code % 100 : 0;
    int32_t tags[20];
    int32_t native[20];
    for (int32_t i = 0; i < count; ++i) {
      require_line("$Elements");
      if (row == nullptr) continue;
      const int32_t element = positive_tag_field("element tag");
      for (int32_t k = 0; k < nodes; ++k) tags[k] = positive_tag_field("element node tag");
      for (int32_t k = 0; k < nodes; ++k) native[k] = tags[row->map[k]];
      write_native_element_wide(out_, element, row->code, native, material);
    }
  }
  write_native_section_end(out_);
  skip_through("$EndElements");
}

void GmshReader::convert() {
  read_format();
  bool nodes_done = false;
  while (!nodes_done) {
    if (!next_line()) return;
    if (starts_with("$PhysicalNames")) {
      read_physical_names();
    } else if (starts_with("$Entities")) {
      read_entities();
    } else if (starts_with("$Nodes")) {
      read_nodes();
      nodes_done = true;
    }
  }
  for (;;) {
    if (!next_line()) return;
    if (starts_with("$Elements")) break;
  }
  read_elements();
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
  try {
    GmshReader reader(foreign_path, in.get(), out.get());
    reader.convert();
  } catch (...) {
    *error = 1;
    out.reset();
    throw;
  }
  if (std::ferror(out.get()) != 0 || std::fclose(out.release()) != 0)
    fail_runtime_error(std::string("GMSH_to_NATIVE: writing ") + native_path + " failed.\n");
}
