// RAII layer over the HDF5 C library.
#include "post/h5_file.h"

#include <stdexcept>

namespace {

// What the library's error stack says: the operating system's own text
// (such as "File too large") when a record carries one, else the outermost
// description; the other records name library internals.
struct ERROR_TEXT {
  std::string outermost;
  std::string system;
};

// Called by H5Ewalk2 once per record of the error stack. The downward walk starts at the library
// function that was called, so the first description that is not empty is the outermost one. The
// return value 0 keeps the walk going to the deeper records, where the operating system's text is
// found.
herr_t collect_error(unsigned, const H5E_error2_t* e, void* out) {
  auto* text = static_cast<ERROR_TEXT*>(out);
  const std::string desc = e->desc != nullptr ? e->desc : "";
  if (text->outermost.empty()) text->outermost = desc;
  const std::string marker = "error message = '";
  const size_t at = desc.find(marker);
  if (text->system.empty() && at != std::string::npos) {
    // A description with "error message = 'File too large'" gives "File too large". Without a
    // closing quote, find returns npos and the length is still larger than what is left, so substr
    // takes the rest.
    const size_t start = at + marker.size();
    text->system = desc.substr(start, desc.find('\'', start) - start);
  }
  return 0;
}

// Turns the current error stack into an exception. The texts are copied before the throw because
// unwinding destroys H5Id objects, whose closes call the library again and may change the stack.
// Clearing it afterwards keeps this failure out of the next message.
[[noreturn]] void raise(const std::string& what, const std::string& path) {
  ERROR_TEXT text;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, collect_error, &text);
  H5Eclear2(H5E_DEFAULT);
  const std::string& detail = text.system.empty() ? text.outermost : text.system;
  throw std::runtime_error(what + " " + path + (detail.empty() ? "" : ": " + detail));
}

// A file whose close failed (a full disk) stays in the library's tables,
// and the library's own clean-up at process exit closes it again and
// crashes. Every file of the writers is closed, and its close checked, by
// the writer itself, so that clean-up is switched off; it must be before
// the first other call into the library.
void prepare_library() {
  // The static initialiser runs on the first call only. Both functions that yield a file id call
  // this first, and the other operations need such an id, so the setting comes before them.
  static const bool prepared = [] {
    H5dont_atexit();
    return true;
  }();
  (void)prepared;
}

// Silences the library's own error printing for the object's lifetime:
// failures are reported by our exceptions instead.
class QuietErrors {
 public:
  // Saves the handler in force, so objects may nest: write_dataset holds one while
  // h5_ensure_group_path makes another. The inner one saves and restores the null handler, and the
  // outermost brings back the original.
  QuietErrors() {
    H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }

 private:
  H5E_auto2_t func_ = nullptr;
  void* data_ = nullptr;
};

// Takes ownership of a fresh id, or raises if it is negative. The path is appended to the text
// after a space, which is why the texts end in words such as "of" or "for".
H5Id check(hid_t id, const std::string& what, const std::string& path) {
  if (id < 0) raise(what, path);
  return H5Id(id);
}

void check_status(herr_t s, const std::string& what, const std::string& path) {
  if (s < 0) raise(what, path);
}

// "/postData/step_3/time" gives "/postData/step_3". Both "/time" and "time" give "/", for which
// h5_ensure_group_path has nothing to create.
std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Rows above which a dataset is chunked and compressed: below it the
// filter costs more than it saves.
constexpr size_t COMPRESS_FROM = 65536;

// Common path of the int and double writers. Zero columns means rank 1, and dims[1] is then not
// read by the library. The dataset must not exist yet: H5Dcreate2 fails on a name in use, and that
// raises. The H5Id locals close on every exit, so no object id is left to hold the file open.
void write_dataset(hid_t file, const std::string& path, hid_t type, const void* data, size_t rows,
                   size_t columns) {
  QuietErrors quiet;
  h5_ensure_group_path(file, parent_of(path));
  const int rank = columns > 0 ? 2 : 1;
  const hsize_t dims[2] = {rows, columns};
  H5Id space = check(H5Screate_simple(rank, dims, nullptr), "cannot describe dataset", path);
  H5Id plist = check(H5Pcreate(H5P_DATASET_CREATE), "cannot create properties of", path);
  if (rows >= COMPRESS_FROM) {
    const size_t width = columns > 0 ? columns : 1;
    // A chunk holds about 2^18 = 262144 values: with 3 columns that is 87381 rows. The inner max
    // keeps at least one row for very wide data. The outer min is needed because a chunk may not
    // exceed the extent of a fixed-size dataset: 70000 rows of rank 1 get one chunk of 70000.
    const hsize_t chunk[2] = {std::min<hsize_t>(rows, std::max<size_t>(1, (1u << 18) / width)), columns};
    check_status(H5Pset_chunk(plist.get(), rank, chunk), "cannot chunk dataset", path);
    // Filters run in the order they are added. Shuffle groups the bytes of equal position first,
    // which gives deflate longer runs to work on, even at its fastest level 1.
    check_status(H5Pset_shuffle(plist.get()), "cannot shuffle dataset", path);
    check_status(H5Pset_deflate(plist.get(), 1), "cannot compress dataset", path);
  }
  H5Id set = check(H5Dcreate2(file, path.c_str(), type, space.get(), H5P_DEFAULT, plist.get(), H5P_DEFAULT),
                   "cannot create dataset", path);
  // Without rows the dataset is still created, with extent 0, and data is not read.
  if (rows > 0 && (rank == 1 || columns > 0))
    check_status(H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "cannot write dataset",
                 path);
}

}  // namespace

H5Id& H5Id::operator=(H5Id&& o) noexcept {
  // Moving an object onto itself must not close the id it is to keep.
  if (this != &o) {
    close();
    id_ = o.id_;
    o.id_ = -1;
  }
  return *this;
}

hid_t H5Id::release() {
  const hid_t id = id_;
  id_ = -1;
  return id;
}

void H5Id::close() {
  if (id_ < 0) return;
  // Failures here are of an unwinding job or a read: nothing to report.
  QuietErrors quiet;
  // The id does not tell its kind, so the library is asked. Objects from H5Oopen report themselves
  // as group or dataset here and get the matching close. An id of another kind is dropped without
  // a close.
  switch (H5Iget_type(id_)) {
    case H5I_FILE: H5Fclose(id_); break;
    case H5I_GROUP: H5Gclose(id_); break;
    case H5I_DATASET: H5Dclose(id_); break;
    case H5I_DATASPACE: H5Sclose(id_); break;
    case H5I_DATATYPE: H5Tclose(id_); break;
    case H5I_ATTR: H5Aclose(id_); break;
    case H5I_GENPROP_LST: H5Pclose(id_); break;
    default: break;
  }
  id_ = -1;
}

H5Id h5_create_file(const std::string& name) {
  // Must come before QuietErrors, whose constructor already calls into the library.
  prepare_library();
  QuietErrors quiet;
  return check(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "cannot create file", name);
}

H5Id h5_open_file(const std::string& name, bool writable, bool quiet_failure) {
  prepare_library();
  QuietErrors quiet;
  const hid_t id = H5Fopen(name.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, H5P_DEFAULT);
  if (id < 0 && quiet_failure) {
    // The expected failure is removed from the stack, so that it cannot turn up in the text of a
    // later exception.
    H5Eclear2(H5E_DEFAULT);
    return H5Id();
  }
  return check(id, "cannot open file", name);
}

void h5_close_file(H5Id* file, const std::string& name) {
  QuietErrors quiet;
  // Asked once only: the library must never be asked to close a file again
  // after a failed close.
  const hid_t id = file->release();
  // The library keeps a file open while objects in it are open, so callers must have closed theirs
  // by now; the functions here do so before they return. An id that was already given up is
  // skipped.
  if (id >= 0) check_status(H5Fclose(id), "cannot close file", name);
}

bool h5_link_exists(hid_t file, const std::string& path) {
  if (path.empty() || path == "/") return true;
  QuietErrors quiet;
  // Each prefix must exist before the next one may be asked about.
  size_t at = 0;
  while (at != std::string::npos) {
    // For "/a/b" the first pass finds the slash at 2 and asks about "/a"; the second finds none,
    // and substr up to npos gives the whole "/a/b". The search starts at at + 1 to pass over the
    // leading slash.
    at = path.find('/', at + 1);
    const std::string prefix = path.substr(0, at);
    // Doubled or trailing slashes give prefixes that end in '/', which name nothing new.
    if (prefix.empty() || prefix.back() == '/') continue;
    if (H5Lexists(file, prefix.c_str(), H5P_DEFAULT) <= 0) {
      H5Eclear2(H5E_DEFAULT);
      return false;
    }
  }
  return true;
}

void h5_ensure_group_path(hid_t file, const std::string& path) {
  if (path.empty() || path == "/") return;
  QuietErrors quiet;
  std::string prefix;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      // The prefix is rebuilt with single slashes, so "a//b/" creates "/a" and then "/a/b".
      prefix += "/" + path.substr(start, end - start);
      if (H5Lexists(file, prefix.c_str(), H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        // A failed existence query also ends up here, and the creation then reports the real
        // error. The returned H5Id is a temporary, which closes the new group at once.
        check(H5Gcreate2(file, prefix.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "cannot create group",
              prefix);
      }
    }
    start = end + 1;
  }
}

void h5_write_ints(hid_t file, const std::string& path, const int32_t* data, size_t rows, size_t columns) {
  write_dataset(file, path, H5T_NATIVE_INT32, data, rows, columns);
}

void h5_write_doubles(hid_t file, const std::string& path, const double* data, size_t rows, size_t columns) {
  write_dataset(file, path, H5T_NATIVE_DOUBLE, data, rows, columns);
}

void h5_write_scalar_double(hid_t file, const std::string& path, double value) {
  QuietErrors quiet;
  h5_ensure_group_path(file, parent_of(path));
  H5Id space = check(H5Screate(H5S_SCALAR), "cannot describe dataset", path);
  H5Id set = check(H5Dcreate2(file, path.c_str(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT,
                              H5P_DEFAULT),
                   "cannot create dataset", path);
  check_status(H5Dwrite(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value),
               "cannot write dataset", path);
}

namespace {

// Strings of variable length: each element in memory is a char pointer, so the writers pass an
// array of pointers, and the text ends at its first null character.
H5Id utf8_string_type(const std::string& path) {
  H5Id type = check(H5Tcopy(H5T_C_S1), "cannot make string type for", path);
  check_status(H5Tset_size(type.get(), H5T_VARIABLE), "cannot make string type for", path);
  check_status(H5Tset_cset(type.get(), H5T_CSET_UTF8), "cannot make string type for", path);
  return type;
}

void write_attribute(hid_t file, const std::string& path, const char* name, hid_t type, hid_t space,
                     const void* data) {
  H5Id object = check(H5Oopen(file, path.c_str(), H5P_DEFAULT), "cannot open object", path);
  // An attribute cannot be created twice under one name. Deleting the old one also lets the new
  // one have another type or length.
  if (H5Aexists(object.get(), name) > 0) H5Adelete(object.get(), name);
  H5Id attribute = check(H5Acreate2(object.get(), name, type, space, H5P_DEFAULT, H5P_DEFAULT),
                         std::string("cannot create attribute ") + name + " of", path);
  check_status(H5Awrite(attribute.get(), type, data), std::string("cannot write attribute ") + name + " of",
               path);
}

}  // namespace

void h5_write_string_attribute(hid_t file, const std::string& path, const char* name,
                               const std::string& value) {
  QuietErrors quiet;
  H5Id type = utf8_string_type(path);
  H5Id space = check(H5Screate(H5S_SCALAR), "cannot describe attribute of", path);
  const char* text = value.c_str();
  // The address of the pointer is passed, not the text, because the one element of this type is
  // itself a pointer.
  write_attribute(file, path, name, type.get(), space.get(), &text);
}

void h5_write_int_attribute(hid_t file, const std::string& path, const char* name, int32_t value) {
  QuietErrors quiet;
  H5Id space = check(H5Screate(H5S_SCALAR), "cannot describe attribute of", path);
  write_attribute(file, path, name, H5T_NATIVE_INT32, space.get(), &value);
}

void h5_write_string_list_attribute(hid_t file, const std::string& path, const char* name,
                                    const std::vector<std::string>& values) {
  QuietErrors quiet;
  H5Id type = utf8_string_type(path);
  const hsize_t n = values.size();
  H5Id space = check(H5Screate_simple(1, &n, nullptr), "cannot describe attribute of", path);
  std::vector<const char*> texts;
  texts.reserve(values.size());
  // The pointers refer to the strings in values, which outlive the write below.
  for (const std::string& v : values) texts.push_back(v.c_str());
  write_attribute(file, path, name, type.get(), space.get(), texts.data());
}

// On false, *value is left as it was, so a caller may preset a default. A missing object, a
// missing attribute and a failed read all give false.
bool h5_read_int_attribute(hid_t file, const std::string& path, const char* name, int32_t* value) {
  QuietErrors quiet;
  if (!h5_link_exists(file, path)) return false;
  H5Id object(H5Oopen(file, path.c_str(), H5P_DEFAULT));
  if (object.get() < 0 || H5Aexists(object.get(), name) <= 0) {
    H5Eclear2(H5E_DEFAULT);
    return false;
  }
  H5Id attribute(H5Aopen(object.get(), name, H5P_DEFAULT));
  int32_t v = 0;
  if (attribute.get() < 0 || H5Aread(attribute.get(), H5T_NATIVE_INT32, &v) < 0) {
    H5Eclear2(H5E_DEFAULT);
    return false;
  }
  *value = v;
  return true;
}

int64_t h5_dataset_rows(hid_t file, const std::string& path) {
  QuietErrors quiet;
  if (!h5_link_exists(file, path)) return 0;
  H5Id set(H5Dopen2(file, path.c_str(), H5P_DEFAULT));
  if (set.get() < 0) {
    H5Eclear2(H5E_DEFAULT);
    return 0;
  }
  H5Id space(H5Dget_space(set.get()));
  hsize_t dims[8] = {0};
  const int rank = H5Sget_simple_extent_ndims(space.get());
  // dims has room for 8 extents, so a higher rank is turned away before the extents are read. A
  // scalar dataset, as h5_write_scalar_double makes it, has rank 0 and counts as one row.
  if (rank < 0 || rank > 8) return 0;
  if (rank == 0) return 1;
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  return static_cast<int64_t>(dims[0]);
}

namespace {
// Called by H5Literate for each link of the group. Subgroups and links whose target cannot be read
// are passed over, and 0 keeps the iteration going.
herr_t collect_dataset(hid_t group, const char* name, const H5L_info_t*, void* out) {
  H5O_info_t info;
  if (H5Oget_info_by_name(group, name, &info, H5P_DEFAULT) < 0) return 0;
  if (info.type == H5O_TYPE_DATASET) static_cast<std::vector<std::string>*>(out)->push_back(name);
  return 0;
}
}  // namespace

std::vector<std::string> h5_dataset_names(hid_t file, const std::string& group) {
  QuietErrors quiet;
  std::vector<std::string> names;
  if (!h5_link_exists(file, group)) return names;
  H5Id g(H5Gopen2(file, group.c_str(), H5P_DEFAULT));
  if (g.get() < 0) {
    H5Eclear2(H5E_DEFAULT);
    return names;
  }
  // Creation order is available only where a group was created with that index.
  // h5_ensure_group_path uses default properties, which do not track it, so for its groups this
  // call fails, names stays empty and the pass by name below fills it in the library's native
  // order.
  H5Literate(g.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, nullptr, collect_dataset, &names);
  if (names.empty()) {
    H5Eclear2(H5E_DEFAULT);
    H5Literate(g.get(), H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, collect_dataset, &names);
  }
  H5Eclear2(H5E_DEFAULT);
  return names;
}
