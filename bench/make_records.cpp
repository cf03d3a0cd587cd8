// Writes generated assessment records, one per line, for timing the batch
// command: make_records COUNT [mix|nomatch] > FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "record_mix.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_records COUNT [mix|nomatch]\n");
    return 2;
  }
  char* end = nullptr;
  // strtol stops at the first character that is not part of a number and leaves end pointing
  // there.
  const long count = std::strtol(argv[1], &end, 10);
  const std::string kind = argc == 3 ? argv[2] : "mix";
  // The count is a usage error (status 2) when it is empty, has trailing characters, is negative
  // or is above 100000000. The same holds for any kind other than mix or nomatch.
  if (*argv[1] == '\0' || *end != '\0' || count < 0 || count > 100000000 ||
      (kind != "mix" && kind != "nomatch")) {
    std::fprintf(stderr, "usage: make_records COUNT [mix|nomatch]\n");
    return 2;
  }
  try {
    const auto codes = tovrel::bench::LoadTableCodes(TOVREL_TIER_DATA_DIR);
    const bool mix = kind == "mix";
    // Each kind has its own fixed seed, so the same COUNT and kind always give the same records.
    tovrel::bench::RecordMix gen(codes, mix ? tovrel::bench::kMixSeed : tovrel::bench::kNoMatchSeed);
    std::vector<std::string> batch;
    for (long i = 0; i < count; ++i) {
      batch.push_back(mix ? gen.Mixed() : gen.NoMatch());
      // Records go out in blocks of 4096 so memory stays bounded for large counts. The last,
      // shorter block is written when i reaches count - 1, and a count of 0 writes nothing.
      if (batch.size() == 4096 || i + 1 == count) {
        tovrel::bench::RecordMix::WriteLines(stdout, batch);
        batch.clear();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_records: %s\n", e.what());
    return 1;
  }
  // The error flag is read after the flush, so it covers any earlier buffered write as well as the
  // flush itself.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "make_records: write failed\n");
    return 1;
  }
  return 0;
}
