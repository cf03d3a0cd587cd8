// The batch command's line reader against a plain split, with the kept
// length and the chunk size taken from the input's first two bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t keep = 1 + data[0] % 64;
  const size_t chunk = 1 + data[1] % 32;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  static const int fd = memfd_create("tovrel-fuzz-lines", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();

  tovrel::cli::LineReader reader(fd, keep, chunk);
  tovrel::cli::LineReader::Line line;
  size_t start = 0;
  long number = 0;
  while (reader.Next(line)) {
    if (start >= input.size()) std::abort();  // a line after the last one
    size_t lf = input.find('\n', start);
    if (lf == std::string_view::npos) lf = input.size();
    std::string_view want = input.substr(start, lf - start);
    if (!want.empty() && want.back() == '\r') want.remove_suffix(1);
    const bool cut = want.size() > keep;
    if (cut) want = want.substr(0, keep);
    if (line.text != want || line.cut != cut || line.number != ++number ||
        line.hasNul != (want.find('\0') != std::string_view::npos))
      std::abort();
    start = lf + 1;
  }
  if (reader.Error() != 0 || start < input.size() || reader.BytesRead() != input.size())
    std::abort();
  return 0;
}
