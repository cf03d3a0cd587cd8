// The batch command's items reader on any bytes, as CSV and as JSON Lines:
// no fault, every row's line within the input, and nothing read twice.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "items_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("items", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // Lines end at LF, CR LF or a lone CR.
  long lines = 1;
  for (size_t i = 0; i < size; ++i) {
    lines += data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
  }
  for (auto format : {tovrel::cli::ItemsFormat::kCsv, tovrel::cli::ItemsFormat::kJsonl,
                      tovrel::cli::ItemsFormat::kAuto}) {
    lseek(fd, 0, SEEK_SET);
    tovrel::cli::ItemsReader reader(fd, format, {"id"});
    tovrel::cli::ItemsRow row;
    long last = 0;
    while (reader.Next(row)) {
      if (row.line <= last || row.line > lines) __builtin_trap();
      last = row.line;
    }
    if (reader.BytesRead() > size || (reader.Fatal().empty() && reader.BytesRead() != size)) __builtin_trap();
  }
  close(fd);
  return 0;
}
