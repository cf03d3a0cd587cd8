// Soundness checks for the tier tables. The tier step takes the first
// qualifying row, so a table out of order or with a malformed cell gives
// wrong tiers without any error; these checks catch that at test time and
// when a published list is imported.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "code_form.h"
#include "tier_tables.h"

namespace tovrel {

namespace {

// Lines of the rows in the file they were read from; empty for the
// compiled tables, whose rows are named instead.
// Set for the one table they belong to while it is checked.
thread_local const TierTable* tLinesOf = nullptr;
// Both pointers are set together by the two line-taking overloads and read only by Where, which
// dereferences tRowLines only while tLinesOf names the table being named; being thread_local,
// checks running on other threads keep their own pair.
thread_local const std::vector<long>* tRowLines = nullptr;

std::string Where(const TierTable& t, int row) {
  if (&t == tLinesOf && static_cast<size_t>(row) < tRowLines->size()) {
    return "line " + std::to_string((*tRowLines)[row]) + ": ";
  }
  return std::string(t.name) + " row " + std::to_string(row + 1) + ": ";
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// strnlen stops at the cell width, so a cell whose nine characters are all non-NUL has no
// terminator and is reported before TableCodeProblem judges the code's shape.
const char* CodeProblem(const char* code, bool icd10) {
  const size_t n = strnlen(code, kTierCodeCell);
  if (n >= kTierCodeCell) return "code cell not terminated";
  return TableCodeProblem(std::string_view(code, n), icd10);
}

// A single blank, or two-digit RICs separated by commas (ICD-9 without
// blanks; ICD-10 with blanks anywhere).
const char* RicProblem(const char* cell, bool icd10) {
  const size_t n = strnlen(cell, kTierRicCell);
  if (n >= kTierRicCell) return "RIC list cell not terminated";
  // Exactly one blank names no RIC; a longer all-blank cell fails the digit test below.
  if (std::strcmp(cell, " ") == 0) return nullptr;
  if (!std::isdigit(static_cast<unsigned char>(cell[0]))) {
    return "RIC list is neither a single blank nor begins with a digit";
  }
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    if (cell[i] == ' ') {
      if (!icd10) return "ICD-9 RIC list holds a blank";
      continue;
    }
    list += cell[i];
  }
  size_t start = 0;
  int count = 0;
  // The condition is `<=` so the piece after the last comma is checked even when it is empty.
  // ICD-10 "01, 02, 03 " loses its blanks to become "01,02,03" and passes with three pieces, while
  // "01," ends in an empty piece and fails; after the last piece, start is size + 1 and the loop
  // ends.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string piece = list.substr(start, comma - start);
    if (piece.size() != 2 || !std::isdigit(static_cast<unsigned char>(piece[0])) ||
        !std::isdigit(static_cast<unsigned char>(piece[1]))) {
      return "RIC list holds something other than two-digit RICs";
    }
    // The limit is 63 because a RicMask holds RIC "nn" as bit n of 64 bits.
    if ((piece[0] - '0') * 10 + (piece[1] - '0') > 63) return "RIC list names a RIC above 63";
    ++count;
    start = comma + 1;
  }
  return count > 0 ? nullptr : "RIC list names no RIC";
}

void CheckRow(const TierTable& t, int r, const char* code, const char* ric, char tier,
              std::vector<std::string>& out) {
  if (const char* p = CodeProblem(code, t.icd10)) out.push_back(Where(t, r) + p + " " + Quoted(code));
  if (const char* p = RicProblem(ric, t.icd10)) out.push_back(Where(t, r) + p + " " + Quoted(ric));
  // Tiers are compared as characters, 'B' < 'C' < 'D', by the order check below.
  if (tier != 'B' && tier != 'C' && tier != 'D') {
    out.push_back(Where(t, r) + "tier is not B, C or D");
  } else if (t.kind != TableKind::kSingle && tier != 'D') {
    out.push_back(Where(t, r) + "pair and secondary rows carry \"D\"");
  }
}

}  // namespace

// Where only names file lines while tLinesOf is set, so it is cleared as soon as the check
// returns.
std::vector<std::string> CheckTierTable(const TierTable& t, const std::vector<long>& lines) {
  tLinesOf = &t;
  tRowLines = &lines;
  std::vector<std::string> out = CheckTierTable(t);
  tLinesOf = nullptr;
  return out;
}

// Only the single-code table's rows come with file lines; pair and secondary rows are still named
// by table row.
std::vector<std::string> CheckTierTableSet(const TierTableSet& set, const std::vector<long>& singleLines) {
  tLinesOf = set.single;
  tRowLines = &singleLines;
  std::vector<std::string> out = CheckTierTableSet(set);
  tLinesOf = nullptr;
  return out;
}

std::vector<std::string> CheckTierTable(const TierTable& t) {
  std::vector<std::string> out;
  // Only a surplus is a problem here; a table with fewer rows than published passes this check.
  if (t.rows > t.expectedRows) {
    out.push_back(std::string(t.name) + ": holds " + std::to_string(t.rows) +
                  " rows, more than the " + std::to_string(t.expectedRows) + " of the published table");
  }
  // Pair tables get no order check, and their codes are checked one by one. The set holds ordered
  // pairs, so ("A", "B") and ("B", "A") both pass; the early return keeps the single-code checks
  // below off pair rows.
  if (t.kind == TableKind::kPair) {
    std::set<std::pair<std::string, std::string>> seen;
    for (int r = 0; r < t.rows; ++r) {
      const PairRow& row = t.pairs[r];
      CheckRow(t, r, row.code1, row.ric, row.tier, out);
      if (const char* p = CodeProblem(row.code2, t.icd10)) {
        out.push_back(Where(t, r) + p + " " + Quoted(row.code2));
      }
      if (std::strcmp(row.code1, row.code2) == 0) out.push_back(Where(t, r) + "pair of one code twice");
      if (!seen.insert({row.code1, row.code2}).second) {
        out.push_back(Where(t, r) + "pair " + Quoted(row.code1) + ", " + Quoted(row.code2) + " repeated");
      }
    }
    return out;
  }
  // The limit exists because the tier step keeps one bit per secondary row in a 64-bit word.
  if (t.kind == TableKind::kSecondary && t.rows > kMaxSecondaryRows) {
    out.push_back(std::string(t.name) + ": more rows than kMaxSecondaryRows");
  }
  std::set<std::string> seen;
  for (int r = 0; r < t.rows; ++r) {
    const TierRow& row = t.single[r];
    CheckRow(t, r, row.code, row.ric, row.tier, out);
    // The set catches a code repeated anywhere in the table, including under another tier.
    if (!seen.insert(row.code).second) {
      out.push_back(Where(t, r) + "code " + Quoted(row.code) + " stands twice");
    }
    // Rows must run by tier and then by strictly rising code within a tier: C "B10" followed by C
    // "B02" fails, while B "A01" followed by C "A00" passes.
    if (r > 0) {
      const TierRow& prev = t.single[r - 1];
      if (row.tier < prev.tier) {
        out.push_back(Where(t, r) + "tier " + row.tier + " after tier " + prev.tier);
      } else if (row.tier == prev.tier && std::strcmp(prev.code, row.code) >= 0) {
        out.push_back(Where(t, r) + "code " + Quoted(row.code) + " not after " + Quoted(prev.code));
      }
    }
  }
  // The check stops at the first out-of-range or repeated entry, so no later comparison indexes
  // past the rows. When codes are equal, the lower row must come first.
  if (t.byCode != nullptr) {
    // The index must list every row once, ordered by code and then row.
    std::vector<bool> listed(t.rows, false);
    for (int i = 0; i < t.rows; ++i) {
      const int r = t.byCode[i];
      if (r >= t.rows || listed[r]) {
        out.push_back(std::string(t.name) + ": code index broken at entry " + std::to_string(i));
        return out;
      }
      listed[r] = true;
      if (i > 0) {
        const int prev = t.byCode[i - 1];
        const int c = std::strcmp(t.single[prev].code, t.single[r].code);
        if (c > 0 || (c == 0 && prev > r)) {
          out.push_back(std::string(t.name) + ": code index out of order at entry " + std::to_string(i));
        }
      }
    }
  }
  return out;
}

// Sets lacking a pair or secondary table, as in ICD-9 versions, have nothing to compare and give
// no problems.
std::vector<std::string> CheckTierTableSet(const TierTableSet& set) {
  std::vector<std::string> out;
  if (set.single == nullptr || set.pairs == nullptr || set.secondary == nullptr) return out;
  std::set<std::string> pairCodes;
  for (int r = 0; r < set.pairs->rows; ++r) {
    pairCodes.insert(set.pairs->pairs[r].code1);
    pairCodes.insert(set.pairs->pairs[r].code2);
  }
  std::set<std::string> secondaryCodes;
  for (int r = 0; r < set.secondary->rows; ++r) {
    const char* code = set.secondary->single[r].code;
    secondaryCodes.insert(code);
    if (pairCodes.count(code) == 0) {
      out.push_back(Where(*set.secondary, r) + "code " + Quoted(code) + " is in no pair of " +
                    set.pairs->name);
    }
  }
  for (int r = 0; r < set.single->rows; ++r) {
    const char* code = set.single->single[r].code;
    if (pairCodes.count(code) != 0) {
      out.push_back(Where(*set.single, r) + "code " + Quoted(code) + " is also in " + set.pairs->name);
    }
    if (secondaryCodes.count(code) != 0) {
      out.push_back(Where(*set.single, r) + "code " + Quoted(code) + " is also in " +
                    set.secondary->name);
    }
  }
  return out;
}

}  // namespace tovrel
