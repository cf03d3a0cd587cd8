// The indexed tier step against the row-order scan on arbitrary code lists:
// any difference in the tier, or between the step with and without its
// detail, aborts. Each code cell is either a code of some tier table (so
// that rows, pairs and blocking are reached) or raw bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tier.h"
#include "tier_tables.h"
#include "versions.h"

namespace {

const std::vector<const char*>& TableCodes() {
  static const std::vector<const char*> codes = [] {
    std::vector<const char*> all;
    for (const tovrel::TierTable& t : tovrel::kTierTables) {
      for (int r = 0; r < t.rows; ++r) {
        if (t.kind == tovrel::TableKind::kPair) {
          all.push_back(t.pairs[r].code1);
          all.push_back(t.pairs[r].code2);
        } else {
          all.push_back(t.single[r].code);
        }
      }
    }
    return all;
  }();
  return codes;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrel;
  Input in(data, size);
  const int v = in.Byte() % (kVersionCount + 1);
  const Version version = v == kVersionCount ? kNoVersion : static_cast<Version>(v);
  char ric[4] = {};
  const uint8_t ricByte = in.Byte();
  if (ricByte < 200) {
    ric[0] = static_cast<char>('0' + (ricByte % 30) / 10);
    ric[1] = static_cast<char>('0' + ricByte % 10);
  } else {
    for (int i = 0; i < 3; ++i) ric[i] = static_cast<char>(in.Byte());
  }
  CodeList codes;
  const auto& tableCodes = TableCodes();
  for (int c = 0; c < kCodeCount; ++c) {
    const uint8_t kind = in.Byte();
    if (kind < 160 && !tableCodes.empty()) {
      const size_t pick = (size_t{kind} << 8 | in.Byte()) % tableCodes.size();
      std::memcpy(codes[c], tableCodes[pick], kCodeCell);
    } else {
      // Raw cells, possibly without a terminator.
      for (int i = 0; i < kCodeCell; ++i) codes[c][i] = static_cast<char>(in.Byte());
    }
  }
  const char fast = TierStep(version, ric, codes);
  TierDetail detail;
  const char withDetail = TierStep(version, ric, codes, &detail);
  const char scan = TierStepScan(version, ric, codes);
  if (fast != scan || withDetail != scan) std::abort();
  // The detail names a row exactly when a stage gave the tier.
  if ((detail.stage == TierStage::kNone) != (detail.row == 0)) std::abort();
  // The checks do not change the tier, and the packed-key step, which the
  // grouper uses, gives the same checks; only an "A" can be uncertain.
  bool certain = false, inferred = false;
  if (TierStep(version, ric, codes, nullptr, &certain, &inferred) != scan) std::abort();
  if (!certain && scan != 'A') std::abort();
  // An unterminated cell's key is 0, as no table code is that long; one
  // that starts with "^" still ends the walk, so its key keeps that "^".
  std::uint64_t keys[kCodeCount];
  for (int c = 0; c < kCodeCount; ++c) {
    keys[c] = CodeKey(codes[c]);
    if (keys[c] == 0 && codes[c][0] == '^') keys[c] = '^';
  }
  bool keyCertain = !certain, keyInferred = !inferred;
  if (TierStepKeys(version, ric, keys, nullptr, &keyCertain, &keyInferred) != scan) std::abort();
  if (keyCertain != certain || keyInferred != inferred) std::abort();
  return 0;
}
