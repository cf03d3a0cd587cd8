// Deterministic generator of assessment records for benchmarks and long
// equality runs: a realistic mix over all grouper versions, and worst cases
// for the tier step. The same seed gives the same records on every machine
// (own random number generator, no library distributions).
#ifndef TOVREL_BENCH_RECORD_MIX_H
#define TOVREL_BENCH_RECORD_MIX_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "partition_tables.h"
#include "tovrel.h"

namespace tovrel::bench {

// splitmix64: tiny, fast, and fully specified.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for n far below 2^32.
  int Below(int n) { return static_cast<int>((Next() >> 32) % static_cast<uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// The codes of the tier tables, read from their data files, by code system.
struct TableCodes {
  std::vector<std::string> icd9;
  std::vector<std::string> icd10;
  std::set<std::string> all;
};

namespace detail {

// One CSV line with quoted cells (the tier data has no quotes inside cells).
inline std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.push_back(cell);
      cell.clear();
    } else if (c != '\r') {
      cell += c;
    }
  }
  cells.push_back(cell);
  return cells;
}

inline std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error(path + ": empty");
  const std::vector<std::string> header = SplitCsv(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = SplitCsv(line);
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace detail

// Reads every code (single, pair and secondary tables) of the tier data
// directory that holds tables.csv.
inline TableCodes LoadTableCodes(const std::string& dataDir) {
  TableCodes codes;
  std::set<std::string> seen9, seen10;
  for (const auto& table : detail::ReadCsv(dataDir + "/tables.csv")) {
    const bool icd10 = table.at("codes") == "icd10";
    for (const auto& row : detail::ReadCsv(dataDir + "/" + table.at("table") + ".csv")) {
      for (const char* column : {"code", "code1", "code2"}) {
        auto it = row.find(column);
        if (it == row.end() || it->second.empty()) continue;
        codes.all.insert(it->second);
        if ((icd10 ? seen10 : seen9).insert(it->second).second) {
          (icd10 ? codes.icd10 : codes.icd9).push_back(it->second);
        }
      }
    }
  }
  if (codes.icd9.empty() || codes.icd10.empty()) {
    throw std::runtime_error(dataDir + ": no ICD-9 or no ICD-10 table codes");
  }
  return codes;
}

// Builds records; each call continues the generator's sequence.
class RecordMix {
 public:
  // Share of comorbidity codes taken from the tier tables in the mix.
  static constexpr int kTableCodePercent = 20;

  RecordMix(const TableCodes& codes, uint64_t seed) : codes_(codes), rng_(seed) {}

  // A valid assessment of a version chosen evenly among the nine (by its
  // discharge date), FIM or GG scoring as the date requires, 0 to 25 codes of
  // the version's code system, some of them from the tier tables. Unused code
  // fields are blank or, for half the ICD-10 records, "^"-filled after the
  // last code.
  std::string Mixed() {
    static const int kRanges[][2] = {
        {20100701, 20100930}, {20101001, 20110930}, {20111001, 20140930},
        {20141001, 20150930}, {20151001, 20160930}, {20161001, 20170930},
        {20171001, 20180930}, {20181001, 20190930}, {20191001, 20241231}};
    const int version = rng_.Below(9);
    const int discharge = DateIn(kRanges[version][0], kRanges[version][1]);
    const bool icd10 = version >= 4;
    std::string r = Base(discharge);
    const int count = rng_.Between(0, 25);
    for (int i = 0; i < count; ++i) {
      std::string code;
      if (rng_.Chance(kTableCodePercent)) {
        const auto& pool = icd10 ? codes_.icd10 : codes_.icd9;
        code = pool[static_cast<size_t>(rng_.Below(static_cast<int>(pool.size())))];
      } else {
        code = icd10 ? RandomIcd10() : RandomIcd9();
      }
      PutCode(r, i, code);
    }
    if (icd10 && count < 25 && rng_.Chance(50)) PutCode(r, count, "^^^^^^^^");
    return r;
  }

  // The tier step's worst case: a "4.00" assessment whose 25 codes are all
  // in no tier table, so every stage looks at every code and finds nothing.
  std::string NoMatch() {
    std::string r = Base(DateIn(20200101, 20241231));
    for (int i = 0; i < 25; ++i) {
      std::string code;
      do {
        code = RandomIcd10();
      } while (codes_.all.count(code) != 0);
      PutCode(r, i, code);
    }
    return r;
  }

  // Each record of `records` on its own line.
  static void WriteLines(std::FILE* out, const std::vector<std::string>& records) {
    for (const std::string& r : records) {
      std::fwrite(r.data(), 1, r.size(), out);
      std::fputc('\n', out);
    }
  }

 private:
  static int Position(const char* item) {
    if (const ItemRow* row = tovrel::FindItem(item)) return row->position;
    throw std::logic_error(std::string("no item ") + item);
  }

  static void Put(std::string& r, int position, const std::string& value) {
    r.replace(static_cast<size_t>(position - 1), value.size(), value);
  }

  static std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
  }

  // A date in [from, to] with a day from 1 to 28, so every date exists.
  int DateIn(int from, int to) {
    while (true) {
      const int year = rng_.Between(from / 10000, to / 10000);
      const int date = year * 10000 + rng_.Between(1, 12) * 100 + rng_.Between(1, 28);
      if (date >= from && date <= to) return date;
    }
  }

  // Everything but the codes: system, transaction, dates, impairment group
  // and the scores of the form the discharge date uses.
  std::string Base(int discharge) {
    std::string r(kRecordLength, ' ');
    r.back() = '%';
    Put(r, Position("ASMT_SYS_CD"), "IRF-PAI");
    Put(r, Position("TRANS_TYPE_CD"), "1");
    const int admission = discharge / 100 * 100 + rng_.Between(1, discharge % 100);
    const int birth = (admission / 10000 - rng_.Between(18, 99)) * 10000 +
                      rng_.Between(1, 12) * 100 + rng_.Between(1, 28);
    Put(r, Position("R6"), Digits(birth, 8));
    Put(r, Position("R12"), Digits(admission, 8));
    Put(r, Position("R40"), Digits(discharge, 8));
    Put(r, Position("R21A"), std::string("  ") + kImpairment[rng_.Between(1, kImpairmentRows)].Imp240);
    if (discharge <= 20190930) {
      for (const char* item : {"R39AA", "R39BA", "R39CA", "R39DA", "R39EA", "R39FA", "R39GA",
                               "R39HA", "R39IA", "R39JA", "R39LA", "R39MA", "R39NA", "R39OA",
                               "R39PA", "R39QA", "R39RA"}) {
        Put(r, Position(item), Digits(rng_.Between(1, 7), 2));
      }
    } else {
      static const int kGgValues[] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7, 9, 10, 88};
      for (int row = tovrel::kGG0130A1; row < tovrel::kGG0130A1 + tovrel::kGgMotorItems; ++row) {
        Put(r, iTems[row].position, Digits(kGgValues[rng_.Below(16)], 2));
      }
      Put(r, Position("H0350"), Digits(rng_.Between(0, 9), 1));
      Put(r, Position("H0400"), Digits(rng_.Between(0, 9), 1));
    }
    return r;
  }

  // Code i of 25 (0 is R24A), blank-filled to its eight characters.
  static void PutCode(std::string& r, int i, const std::string& code) {
    static const char* const kItems[25] = {
        "R24A", "R24B", "R24C", "R24D", "R24E", "R24F", "R24G", "R24H", "R24I",
        "R24J", "R24K", "R24L", "R24M", "R24N", "R24O", "R24P", "R24Q", "R24R",
        "R24S", "R24T", "R24U", "R24V", "R24W", "R24X", "R24Y"};
    std::string cell = code.substr(0, 8);
    cell.resize(8, ' ');
    Put(r, Position(kItems[i]), cell);
  }

  // ICD-10-CM shape: letter, two digits, dot, up to four more, "^"-filled.
  std::string RandomIcd10() {
    static const char kAlnum[] = "0123456789ABCDEFGHJKXYZ";
    std::string code(1, static_cast<char>('A' + rng_.Below(26)));
    code += Digits(rng_.Below(100), 2);
    code += '.';
    const int more = rng_.Below(5);
    for (int i = 0; i < more; ++i) code += kAlnum[rng_.Below(static_cast<int>(sizeof kAlnum) - 1)];
    code.resize(8, '^');
    return code;
  }

  // ICD-9-CM shape: "123.45", "123.4", "123.", or "V12.3".
  std::string RandomIcd9() {
    std::string code = rng_.Chance(10) ? "V" + Digits(rng_.Between(1, 91), 2)
                                       : Digits(rng_.Between(1, 999), 3);
    code += '.';
    const int more = rng_.Below(3);
    for (int i = 0; i < more; ++i) code += static_cast<char>('0' + rng_.Below(10));
    return code;
  }

  const TableCodes& codes_;
  Rng rng_;
};

// Fixed seeds, so every run measures the same records.
constexpr uint64_t kMixSeed = 0x7456524c4d495831ull;
constexpr uint64_t kNoMatchSeed = 0x7456524c4e4f4d31ull;

}  // namespace tovrel::bench

#endif
