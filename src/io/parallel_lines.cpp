// Reading a text file whole and finding its lines on the threads.
#include "io/parallel_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic/failure.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// The whole file into t->bytes, one byte more for the '\0' that ends the
// last line. A file of known size is read in stretches on the threads: the
// copy out of the page cache and the first touch of the fresh memory cost
// more than finding the lines, and one thread would do them alone. A file
// that grew meanwhile, or a stream without a size, is read on to its end.
bool read_whole_file(const char* path, int32_t threads, const char* who, _LINE_TEXT* t) {
  std::unique_ptr<FILE, FileCloser> in(std::fopen(path, "rb"));
  if (!in) return false;
  const int fd = fileno(in.get());
  struct stat about {};
  const size_t known = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0
                           ? static_cast<size_t>(about.st_size)
                           : 0;
  size_t capacity = known > 0 ? known + 1 : size_t{1} << 20;
  t->bytes.reset(new char[capacity]);
  size_t size = 0;
  if (known > 0) {
    constexpr size_t STRETCH_MIN = size_t{4} << 20;
    const int32_t stretches = static_cast<int32_t>(
        std::min<size_t>(std::max<int32_t>(1, threads), (known + STRETCH_MIN - 1) / STRETCH_MIN));
    const size_t chunk = (known + static_cast<size_t>(stretches) - 1) / static_cast<size_t>(stretches);
    std::vector<size_t> got(static_cast<size_t>(stretches), 0);
#pragma omp parallel for num_threads(stretches) schedule(static, 1) if (stretches > 1)
    for (int32_t k = 0; k < stretches; ++k) {
      const size_t begin = std::min(known, static_cast<size_t>(k) * chunk);
      const size_t end = std::min(known, begin + chunk);
      size_t done = 0;
      while (begin + done < end) {
        const ssize_t n = pread(fd, t->bytes.get() + begin + done, end - begin - done,
                                static_cast<off_t>(begin + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      got[static_cast<size_t>(k)] = done;
    }
    // The stretches in order up to the first one cut short; the stream goes
    // on from there (a file that shrank ends there, a read error shows in
    // ferror).
    for (int32_t k = 0; k < stretches; ++k) {
      const size_t begin = std::min(known, static_cast<size_t>(k) * chunk);
      size = begin + got[static_cast<size_t>(k)];
      if (size < std::min(known, begin + chunk)) break;
    }
    if (std::fseek(in.get(), static_cast<long>(size), SEEK_SET) != 0)
      fail_runtime_error(std::string(who) + ": reading " + path + " failed.\n");
  }
  for (;;) {
    size += std::fread(t->bytes.get() + size, 1, capacity - 1 - size, in.get());
    if (size < capacity - 1) break;
    const int more = std::fgetc(in.get());
    if (more == EOF) break;
    // A file that grew, or a stream without a size.
    std::unique_ptr<char[]> larger(new char[2 * capacity]);
    std::memcpy(larger.get(), t->bytes.get(), size);
    t->bytes = std::move(larger);
    capacity *= 2;
    t->bytes[size++] = static_cast<char>(more);
  }
  if (std::ferror(in.get()) != 0)
    fail_runtime_error(std::string(who) + ": reading " + path + " failed.\n");
  t->bytes[size] = '\0';
  t->size = size;
  return true;
}

// The line starts in stretch k of stretches of the text: after each '\n'
// that is not the last byte, and position 0.
template <class TAKE>
void each_line_start(const _LINE_TEXT& t, int64_t k, int64_t stretches, TAKE take) {
  const int64_t size = static_cast<int64_t>(t.size);
  const int64_t chunk = (size + stretches - 1) / stretches;
  const int64_t begin = std::min(k * chunk, size), end = std::min((k + 1) * chunk, size);
  const char* base = t.bytes.get();
  if (begin == 0 && size > 0) take(0);
  for (const char* p = base + begin; p < base + end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(base + end - p)));
    if (p == nullptr) break;
    if (p + 1 - base < size) take(p + 1 - base);
  }
}

// The lines are found in fixed stretches of the text, whatever the team:
// first counted, then recorded; their ends are cut only after that, by
// line, so that no thread reads bytes another writes.
void index_lines(_LINE_TEXT* t, int32_t threads, bool strip_cr) {
  const int64_t stretches = t->size < (size_t{1} << 20) ? 1 : std::max<int32_t>(1, threads);
  std::vector<int64_t> first(static_cast<size_t>(stretches) + 1, 0);
#pragma omp parallel num_threads(static_cast <int32_t>(stretches))
  for (int64_t k = omp_get_thread_num(); k < stretches; k += omp_get_num_threads()) {
    int64_t n = 0;
    each_line_start(*t, k, stretches, [&n](int64_t) { ++n; });
    first[static_cast<size_t>(k) + 1] = n;
  }
  for (int64_t k = 0; k < stretches; ++k)
    first[static_cast<size_t>(k) + 1] += first[static_cast<size_t>(k)];
  t->line_start.resize(static_cast<size_t>(first.back()));
#pragma omp parallel num_threads(static_cast <int32_t>(stretches))
  for (int64_t k = omp_get_thread_num(); k < stretches; k += omp_get_num_threads()) {
    int64_t* out = t->line_start.data() + first[static_cast<size_t>(k)];
    each_line_start(*t, k, stretches, [&out](int64_t at) { *out++ = at; });
  }
  char* base = t->bytes.get();
  const int64_t lines = static_cast<int64_t>(t->line_start.size());
  const int64_t* start = t->line_start.data();
  const int64_t size = static_cast<int64_t>(t->size);
  // Line i ends before start[i + 1] (its '\n' there) or at the end of the
  // text (a '\n' as the last byte, or none).
  const int64_t team = lines < 65536 ? 1 : std::max<int32_t>(1, threads);
#pragma omp parallel for num_threads(static_cast <int32_t>(team)) schedule(static)
  for (int64_t i = 0; i < lines; ++i) {
    int64_t end = i + 1 < lines ? start[i + 1] - 1 : size;
    if (i + 1 == lines && size > 0 && base[size - 1] == '\n') end = size - 1;
    base[end] = '\0';
    if (strip_cr)
      while (end > start[i] && base[end - 1] == '\r') base[--end] = '\0';
  }
}

}  // namespace

bool read_line_text(const char* path, int32_t threads, bool strip_cr, const char* who,
                    _LINE_TEXT* text) {
  text->line_start.clear();
  text->size = 0;
  if (!read_whole_file(path, threads, who, text)) return false;
  index_lines(text, threads, strip_cr);
  return true;
}

void note_line_fault(_LINE_FAULT* fault, int64_t line, int32_t rank, const std::string& what) {
  if (line < fault->line || (line == fault->line && rank < fault->rank))
    *fault = {line, rank, what};
}
