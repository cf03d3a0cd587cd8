// Writes COUNT varied fixed-width records, one per line, for comparing the
// SQLite extension with `tovrel group`: mostly plausible assessments of every
// grouper version (with comorbidity codes from the tier tables), some broken
// in one field, some cut short, some longer than a record, some noise.
// usage: gen_records COUNT SEED TIER_TABLE_DIR
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "partition_tables.h"
#include "record_builder.h"

namespace {

using tovrel::test::Record;

// Collects the first quoted field of every data line in each .csv of the directory except
// tables.csv. Lines shorter than three characters, lines not opening with a quote, unclosed fields
// and empty fields ("") add nothing.
std::vector<std::string> ReadCodes(const std::filesystem::path& dir) {
  std::vector<std::string> codes;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".csv" || entry.path().filename() == "tables.csv") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      if (line.size() < 3 || line[0] != '"') continue;
      const size_t end = line.find('"', 1);
      if (end != std::string::npos && end > 1) codes.push_back(line.substr(1, end - 1));
    }
  }
  return codes;
}

// One mt19937 feeds every draw, so the order of calls in Next fixes the output: the same seed and
// the same code list give the same records.
class Generator {
 public:
  Generator(unsigned seed, std::vector<std::string> codes) : rng_(seed), codes_(std::move(codes)) {}

  // Both bounds are inclusive.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Draws 1 to 100, so Chance(8) is true for 8 of the 100 values, that is 8%.
  bool Chance(int percent) { return Int(1, 100) <= percent; }

  // Left-pads with zeros and never truncates: Digits(7, 2) is "07", while Digits(2013, 2) stays
  // "2013".
  std::string Digits(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
  }
  // The day stops at 28, so every month gives a real calendar date.
  std::string Date(int year) {
    return Digits(year, 4) + Digits(Int(1, 12), 2) + Digits(Int(1, 28), 2);
  }
  // Only printable ASCII, 32 through 126.
  std::string Noise(int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(Int(32, 126));
    return s;
  }
  // In 8% of draws one of eight malformed values is returned. Otherwise the value is 01 to 06 for
  // GG items and 01 to 07 for the others.
  std::string Rating(bool gg) {
    static const char* const kOdd[] = {"  ", "0 ", "99", "-", "88", "^ ", "7", "10"};
    if (Chance(8)) return kOdd[Int(0, 7)];
    return Digits(Int(1, gg ? 6 : 7), 2);
  }

  std::string Next() {
    Record r;
    r.Set("ASMT_SYS_CD", Chance(96) ? "IRF-PAI" : Noise(Int(0, 10)));
    r.Set("TRANS_TYPE_CD", Chance(96) ? "1" : Noise(1));
    // Mostly within the versions' dates, admitted the same month or the one before.
    const int year = Int(2009, 2025);
    const int month = Int(1, 12);
    // The admission month is the same month or the one before, clamped so January never becomes
    // month 0. In 5% of draws it is any month.
    const int admitMonth = Chance(95) ? std::max(1, month - Int(0, 1)) : Int(1, 12);
    r.Set("R6", Chance(97) ? Date(Int(1905, 2012)) : Noise(8));
    r.Set("R12", Digits(year, 4) + Digits(admitMonth, 2) + Digits(Int(1, 28), 2));
    r.Set("R40", Chance(97) ? Digits(year, 4) + Digits(month, 2) + Digits(Int(1, 28), 2)
                            : Noise(8));
    const std::string group = "  " + std::string(tovrel::kImpairment[Int(1, tovrel::kImpairmentRows)].Imp240);
    r.Set("R21A", Chance(95) ? group : Noise(8));
    for (const ItemRow& item : iTems) {
      const std::string name = item.name;
      const bool gg = name.rfind("GG", 0) == 0;
      // Only items whose names start with R39 or GG get a rating.
      if (name.rfind("R39", 0) == 0 || gg) r.Set(name, Rating(gg));
    }
    r.Set("H0350", std::to_string(Int(0, 9)));
    r.Set("H0400", std::to_string(Int(0, 9)));
    static const char* const kCodeItems[] = {"R24A", "R24B", "R24C", "R24D", "R24E", "R24F",
                                             "R24G", "R24H", "R24I", "R24J", "R24K", "R24L"};
    // At most 8 codes are drawn, so kCodeItems[codes] below is at most index 8 of 12.
    const int codes = Int(0, 8);
    for (int i = 0; i < codes; ++i) {
      // Noise in 10% of draws, and always when no codes were read. resize then pads or cuts the
      // code to 8 characters.
      std::string code = codes_.empty() || Chance(10) ? Noise(Int(1, 8))
                                                      : codes_[Int(0, codes_.size() - 1)];
      code.resize(8, ' ');
      r.Set(kCodeItems[i], code);
    }
    // In 30% of records the item after the last code gets a "^" entry.
    if (codes < 12 && Chance(30)) r.Set(kCodeItems[codes], "^       ");

    std::string text = r.text();
    const int shape = Int(1, 100);
    // Shape draws 1-4 cut the record (4%), 5-7 extend it (3%) and 8 replaces it with noise (1%).
    // The other 92% stay whole.
    if (shape <= 4) text.resize(Int(0, kRecordLength - 1));       // cut short
    else if (shape <= 7) text += Noise(Int(1, 600));               // longer than a record
    else if (shape <= 8) text = Noise(Int(0, kRecordLength + 10));  // noise
    return text;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> codes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT SEED TIER_TABLE_DIR\n", argv[0]);
    return 2;
  }
  // A COUNT that does not parse gives 0, so nothing is written.
  const long count = std::strtol(argv[1], nullptr, 10);
  Generator generator(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)),
                      ReadCodes(argv[3]));
  std::string out;
  for (long i = 0; i < count; ++i) {
    out += generator.Next();
    out += '\n';
    // Output is written in chunks of a little over 1 MiB rather than per record.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Exits 1 if the final flush fails, and 2 on a usage error.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
