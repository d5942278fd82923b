// A thin RAII layer over the HDF5 C library: owned identifiers, and the
// few file, group, dataset and attribute operations the result writer uses.
// Every failing library call raises std::runtime_error with the operation,
// the object path and the library's own message.
//
// Job thread only (the library is the serial build).
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

// An owned identifier of any kind; closed with H5Oclose/H5Fclose/... by kind.
class H5Id {
 public:
  H5Id() = default;
  explicit H5Id(hid_t id) : id_(id) {}
  H5Id(const H5Id&) = delete;
  H5Id& operator=(const H5Id&) = delete;
  H5Id(H5Id&& o) noexcept : id_(o.id_) { o.id_ = -1; }
  H5Id& operator=(H5Id&& o) noexcept;
  ~H5Id() { close(); }
  hid_t get() const { return id_; }
  // Closes whatever the id is, ignoring failures (the destructor's close).
  void close();
  // Gives up the id without closing it.
  hid_t release();

 private:
  hid_t id_ = -1;
};

// Files: create (truncating) or open an existing one read-write or
// read-only. open_existing returns an invalid id (get() < 0) instead of
// raising when quiet is true.
H5Id h5_create_file(const std::string& name);
H5Id h5_open_file(const std::string& name, bool writable, bool quiet = false);
// Closes a written file, which writes what the library still holds: a
// failure (a full disk) raises, and the id is given up either way. A file
// left to the destructor is closed without a check, so every writer ends
// its file with this call.
void h5_close_file(H5Id* file, const std::string& name);

// Absolute '/'-separated path: creates every missing group.
void h5_ensure_group_path(hid_t file, const std::string& path);
// Link existence of an absolute path, errors silenced: false on any failure.
bool h5_link_exists(hid_t file, const std::string& path);

// Datasets of native int32 or double, rank 1 ({rows}) or 2 ({rows,
// columns}), written in one call; missing parent groups are created. Large
// datasets are chunked and deflate-compressed, small ones contiguous.
void h5_write_ints(hid_t file, const std::string& path, const int32_t* data, size_t rows,
                   size_t columns = 0);
void h5_write_doubles(hid_t file, const std::string& path, const double* data, size_t rows,
                      size_t columns = 0);
void h5_write_scalar_double(hid_t file, const std::string& path, double value);

// Attributes of an object at path ("/" for the root group).
void h5_write_string_attribute(hid_t file, const std::string& path, const char* name,
                               const std::string& value);
void h5_write_int_attribute(hid_t file, const std::string& path, const char* name, int32_t value);
void h5_write_string_list_attribute(hid_t file, const std::string& path, const char* name,
                                    const std::vector<std::string>& values);

// Read helpers for the description writer and the tests.
bool h5_read_int_attribute(hid_t file, const std::string& path, const char* name, int32_t* value);
int64_t h5_dataset_rows(hid_t file, const std::string& path);  // first dimension; 0 when absent
std::vector<std::string> h5_dataset_names(hid_t file, const std::string& group);
