// The grouper: record access, validation, version selection, age, functional
// scores, RIC and CMG, and the composition of the result.
#include "tovrel.h"

#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grouping.h"
#include "grouping_trace.h"
#include "partition_tables.h"
#include "tier.h"
#include "tier_tables.h"
#include "versions.h"

const ItemRow iTems[kItemCount] = {
    {"ASMT_SYS_CD", 1, 10},    {"TRANS_TYPE_CD", 11, 1}, {"R6", 657, 8},
    {"R12", 688, 8},           {"R21A", 720, 8},         {"R24A", 754, 8},
    {"R24B", 762, 8},          {"R24C", 770, 8},         {"R24D", 778, 8},
    {"R24E", 786, 8},          {"R24F", 794, 8},         {"R24G", 802, 8},
    {"R24H", 810, 8},          {"R24I", 818, 8},         {"R24J", 826, 8},
    {"R39AA", 882, 2},         {"R39BA", 888, 2},        {"R39CA", 894, 2},
    {"R39DA", 900, 2},         {"R39EA", 906, 2},        {"R39FA", 912, 2},
    {"R39GA", 918, 2},         {"R39HA", 924, 2},        {"R39IA", 930, 2},
    {"R39JA", 936, 2},         {"R39LA", 948, 2},        {"R39MA", 956, 2},
    {"R39NA", 962, 2},         {"R39OA", 970, 2},        {"R39PA", 978, 2},
    {"R39QA", 984, 2},         {"R39RA", 990, 2},        {"R40", 996, 8},
    {"R24K", 1132, 8},         {"R24L", 1140, 8},        {"R24M", 1148, 8},
    {"R24N", 1156, 8},         {"R24O", 1164, 8},        {"R24P", 1172, 8},
    {"R24Q", 1180, 8},         {"R24R", 1188, 8},        {"R24S", 1196, 8},
    {"R24T", 1204, 8},         {"R24U", 1212, 8},        {"R24V", 1220, 8},
    {"R24W", 1228, 8},         {"R24X", 1236, 8},        {"R24Y", 1244, 8},
    {"GG0130A1", 1462, 2},     {"GG0130B1", 1468, 2},    {"GG0130C1", 1474, 2},
    {"GG0130E1", 1480, 2},     {"GG0130F1", 1486, 2},    {"GG0130G1", 1492, 2},
    {"GG0130H1", 1498, 2},     {"GG0170B1", 1510, 2},    {"GG0170C1", 1516, 2},
    {"GG0170D1", 1522, 2},     {"GG0170E1", 1528, 2},    {"GG0170F1", 1534, 2},
    {"GG0170I1", 1548, 2},     {"GG0170J1", 1554, 2},    {"GG0170K1", 1560, 2},
    {"GG0170M1", 1572, 2},     {"H0350", 1614, 1},       {"H0400", 1615, 1},
};

namespace tovrel {
namespace {

// Copies the first `count` characters of `from` without their blanks to `to`
// and terminates them. `to` may be `from`: it never runs ahead of the reading.
void SqueezeBlanks(const char* from, int count, char* to) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (from[i] != ' ') to[kept++] = from[i];
  }
  to[kept] = '\0';
}

}  // namespace
}  // namespace tovrel

extern "C" {

void FillData(const char* record, char* dest, int32_t position, int32_t length) {
  if (length < 0) length = 0;
  std::memcpy(dest, record + position - 1, static_cast<size_t>(length));
  dest[length] = '\0';
}

void FillRecord(char* record, const char* value, int32_t position, int32_t length) {
  if (length <= 0) return;
  std::memcpy(record + position - 1, value, static_cast<size_t>(length));
}

void Trim_CMRBD(char* code) { tovrel::SqueezeBlanks(code, 8, code); }

}  // extern "C"

namespace tovrel {
namespace {

// Rows of iTems the grouper reads by name.
enum Item {
  kAsmtSysCd = 0,
  kTransTypeCd = 1,
  kR6 = 2,
  kR12 = 3,
  kR21A = 4,
  kR24A = 5,   // R24A..R24J: rows 5..14
  kR39AA = 15, // FIM motor items: rows 15..26
  kR39NA = 27, // FIM cognitive items: rows 27..31
  kR40 = 32,
  kR24K = 33,  // R24K..R24Y: rows 33..47
  kGG0130A1 = 48,  // GG motor items: rows 48..63
  kH0350 = 64,
  kH0400 = 65,
};

constexpr int kR21AReadWidth = 9;  // one character past the item's width
constexpr int kFieldCell = 11;     // widest field (10) and its terminator

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// NumPrefix over at most `n` characters (or up to a NUL).
int32_t NumPrefixN(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && text[i] != '\0' && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (value > kLimit) value = kLimit;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

bool Blank(const char* cell) { return cell[0] == ' '; }

// FIM motor weights in tenths of a point; entry 0 unused.
constexpr int32_t kMotorWeights[13] = {0, 6, 2, 9, 2, 14, 12, 5, 2, 22, 14, 16, 16};

// Recode of H0350 and H0400 by the value read (0..9); other values unchanged.
constexpr int32_t kH0350Recode[10] = {4, 4, 3, 2, 1, 4, 6, 7, 8, 1};
constexpr int32_t kH0400Recode[10] = {4, 3, 2, 1, 4, 5, 6, 7, 8, 2};

// What a GG rating read as 0..99 counts for: itself, or for the answers
// that mean "not assessed" (0, 7, 9, 10 and 88) 1, or 2 for item 12
// (GG0170F1). Row 1 is item 12's. A two-character field reads -9..99, and
// a negative rating counts as itself.
struct GgCounts {
  std::int8_t counted[2][100];
};

constexpr GgCounts MakeGgCounts() {
  GgCounts c{};
  for (int read = 0; read < 100; ++read) {
    const bool notAssessed = read == 0 || read == 7 || read == 9 || read == 10 || read == 88;
    c.counted[0][read] = static_cast<std::int8_t>(notAssessed ? 1 : read);
    c.counted[1][read] = static_cast<std::int8_t>(notAssessed ? 2 : read);
  }
  return c;
}

constexpr GgCounts kGgCounts = MakeGgCounts();

// Fast readers of fields in place. GroupImpl makes sure the record holds no
// NUL before kRecordReadLength; each reader gives NumPrefixN's value, taking
// the common shapes directly and leaving the rest to NumPrefixN.

std::uint64_t Load8(const char* text) {
  std::uint64_t v;
  std::memcpy(&v, text, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);  // the first character in the low byte
#endif
  return v;
}

constexpr std::uint64_t kBytes(unsigned char b) { return 0x0101010101010101u * b; }

// Eight digits: sets `value` and returns true; otherwise leaves it alone.
bool EightDigits(const char* text, int32_t* value) {
  const std::uint64_t v = Load8(text);
  // Every byte 0x30..0x39: high nibble 3, and adding 6 carries into no high nibble.
  if ((v & kBytes(0xf0)) != kBytes(0x30) || ((v + kBytes(0x06)) & kBytes(0xf0)) != kBytes(0x30))
    return false;
  std::uint64_t d = v - kBytes(0x30);
  d = (d * 10 + (d >> 8)) & 0x00ff00ff00ff00ffu;          // pairs of digits
  d = (d * 100 + (d >> 16)) & 0x0000ffff0000ffffu;        // fours
  *value = static_cast<int32_t>((d & 0xffff) * 10000 + (d >> 32));
  return true;
}

int32_t ReadNumber8(const char* text) {
  int32_t value;
  return EightDigits(text, &value) ? value : NumPrefixN(text, 8);
}

int32_t ReadNumber2(const char* text) {
  const unsigned a = static_cast<unsigned char>(text[0]) - '0';
  const unsigned b = static_cast<unsigned char>(text[1]) - '0';
  if (a < 10 && b < 10) return static_cast<int32_t>(a * 10 + b);
  if (text[0] == ' ') {
    if (b < 10) return static_cast<int32_t>(b);
    if (text[1] == ' ') return 0;
  }
  return NumPrefixN(text, 2);
}

int32_t ReadNumber1(const char* text) {
  const unsigned a = static_cast<unsigned char>(text[0]) - '0';
  return a < 10 ? static_cast<int32_t>(a) : NumPrefixN(text, 1);
}

__attribute__((noinline)) TierKey SqueezedCodeKey(const char* field) {
  char cell[kCodeCell];
  SqueezeBlanks(field, 8, cell);
  return CodeKey(cell);
}

// The key (CodeKey) of an eight-character code field without its blanks.
// Codes are mostly left-aligned: blanks only after the code.
inline TierKey FieldCodeKey(const char* field) {
  const std::uint64_t v = Load8(field);
  const std::uint64_t x = v ^ kBytes(' ');
  // 0x80 in each byte of x that is zero, exactly (no borrow between bytes).
  const std::uint64_t blank = ~(((x & kBytes(0x7f)) + kBytes(0x7f)) | x) & kBytes(0x80);
  // The bytes before the first blank (all eight when there is none); the
  // rest must be blanks for them to be the code.
  const std::uint64_t keep = ((blank & (~blank + 1)) >> 7) - 1;
  if ((v & ~keep) != (kBytes(' ') & ~keep)) return SqueezedCodeKey(field);
  return v & keep;
}

// The keys of the 25 code fields. R24A..R24J stand side by side in the
// record, as do R24K..R24Y. A left-aligned code's key is its field with the
// blanks zeroed, which takes a few vector instructions for two fields; one
// test then tells whether every field was left-aligned, and only when one
// was not are the keys worked out field by field.
void CodeKeys(const char* r24a, const char* r24k, TierKey (&keys)[kCodeCount]) {
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  // Bit i of a field's eight mask bits: its character i is a blank. The
  // field is left-aligned when no blank bit is followed by a clear one.
  std::uint32_t gaps = 0;
  const auto pair = [&](const char* field, TierKey* key) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
    const __m128i blank = _mm_cmpeq_epi8(v, blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key), _mm_andnot_si128(blank, v));
    const std::uint32_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(blank));
    gaps |= mask & ~(mask >> 1);
  };
  for (int i = 0; i < 10; i += 2) pair(r24a + 8 * i, &keys[i]);
  for (int i = 0; i < 14; i += 2) pair(r24k + 8 * i, &keys[10 + i]);
  const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r24k + 8 * 14));
  const __m128i lastBlank = _mm_cmpeq_epi8(last, blanks);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&keys[24]), _mm_andnot_si128(lastBlank, last));
  const std::uint32_t lastMask = static_cast<std::uint32_t>(_mm_movemask_epi8(lastBlank)) & 0xff;
  gaps |= lastMask & ~(lastMask >> 1);
  // A field's top bit has no next character in the field.
  if ((gaps & 0x7f7f) == 0) return;
#endif
  for (int i = 0; i < 10; ++i) keys[i] = FieldCodeKey(r24a + 8 * i);
  for (int i = 10; i < kCodeCount; ++i) keys[i] = FieldCodeKey(r24k + 8 * (i - 10));
}

}  // namespace

void MotorScoreText(int32_t total, bool tenths, char* out) {
  if (total >= 0 && total < 1000) {  // the usual scores: three digits at most
    const int hundreds = total / 100, tens = total / 10 % 10, ones = total % 10;
    char* to = out;
    if (hundreds != 0) *to++ = static_cast<char>('0' + hundreds);
    if (hundreds != 0 || tens != 0) *to++ = static_cast<char>('0' + tens);
    if (tenths) *to++ = '.';
    *to++ = static_cast<char>('0' + ones);
    *to = '\0';
    return;
  }
  char text[16];
  auto result = std::to_chars(text, text + sizeof text - 1, total);
  size_t len = static_cast<size_t>(result.ptr - text);
  if (tenths) {
    text[len] = text[len - 1];
    text[len - 1] = '.';
    ++len;
  }
  std::memcpy(out, text, len);
  out[len] = '\0';
}

const char* LookUpRic(const char* r21a) {
  char code[kR21AReadWidth];
  SqueezeBlanks(r21a + 2, kR21AReadWidth - 2, code);
  for (int row = 1; row <= kImpairmentRows; ++row) {
    if (std::strcmp(kImpairment[row].Imp240, code) == 0) return kImpairment[row].Ric240;
  }
  return nullptr;
}

namespace {

bool InBand(const char* low, const char* high, int32_t value) {
  return NumPrefix(low) <= value && value <= NumPrefix(high);
}

bool InOptionalBand(const char* low, const char* high, int32_t value) {
  if (Blank(low) || Blank(high)) return true;
  return InBand(low, high, value);
}

}  // namespace

const char* FimCmg(const char* ric, int32_t motor, int32_t cog, int32_t age) {
  for (int row = 1; row <= kFimPartitionRows; ++row) {
    const FimPartitionRow& r = kFimPartition[row];
    if (std::strcmp(r.RicCode, ric) != 0) continue;
    if (!InBand(r.MotLow, r.MotHigh, motor)) continue;
    if (!InOptionalBand(r.CogLow, r.CogHigh, cog)) continue;
    if (!InOptionalBand(r.AgeLow, r.AgeHigh, age)) continue;
    return r.CMG;
  }
  return "0000";
}

const char* GgCmg(const char* ric, int32_t motorTenths, int32_t age) {
  for (int row = 1; row <= kGgPartitionRows; ++row) {
    const GgPartitionRow& r = kGgPartition[row];
    if (std::strcmp(r.RicCode40, ric) != 0) continue;
    if (!InBand(r.MotLow40, r.MotHigh40, motorTenths)) continue;
    if (!InOptionalBand(r.AgeLow40, r.AgeHigh40, age)) continue;
    return r.CMG40;
  }
  return "0000";
}

int ImpairmentRowOf(const char* r21a) {
  // Characters 3 to 9 without blanks, one byte each; a NUL ends the code as
  // it ends the text the reference compares.
  uint64_t key = 0;
  for (int i = 2; i < kR21AReadWidth && r21a[i] != '\0'; ++i) {
    const std::uint64_t longer = key << 8 | static_cast<unsigned char>(r21a[i]);
    key = r21a[i] != ' ' ? longer : key;
  }
  if (key == 0) return 0;
  uint64_t slot = ImpairmentHashSlot(key);
  while (kImpairmentIndex.row[slot] != 0) {
    if (kImpairmentIndex.key[slot] == key) return kImpairmentIndex.row[slot];
    slot = (slot + 1) % kImpairmentSlots;
  }
  return 0;
}

namespace {

bool Within(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }

}  // namespace

int FimPartitionRowOf(int ric, int32_t motor, int32_t cog, int32_t age) {
  if (ric < 1 || ric > kRicCount) return 0;
  const auto& index = kFimIndex;
  for (int k = index.first[ric]; k < index.first[ric + 1]; ++k) {
    const int row = index.order[k];
    const PartitionBounds& b = index.bounds[row];
    if (!Within(motor, b.motorLow, b.motorHigh)) continue;
    if (b.hasCog && !Within(cog, b.cogLow, b.cogHigh)) continue;
    if (b.hasAge && !Within(age, b.ageLow, b.ageHigh)) continue;
    return row;
  }
  return 0;
}

int GgPartitionRowOf(int ric, int32_t motorTenths, int32_t age) {
  if (ric < 1 || ric > kRicCount) return 0;
  const auto& index = kGgIndex;
  for (int k = index.first[ric]; k < index.first[ric + 1]; ++k) {
    const int row = index.order[k];
    const PartitionBounds& b = index.bounds[row];
    if (!Within(motorTenths, b.motorLow, b.motorHigh)) continue;
    if (b.hasAge && !Within(age, b.ageLow, b.ageHigh)) continue;
    return row;
  }
  return 0;
}

namespace {

// Age in whole years at admission; each date part is read by itself.
int32_t AgeAt(const char* admission, const char* birth) {
  const int32_t admYear = NumPrefixN(admission, 4), birthYear = NumPrefixN(birth, 4);
  const int32_t admMonth = NumPrefixN(admission + 4, 2), birthMonth = NumPrefixN(birth + 4, 2);
  const int32_t admDay = NumPrefixN(admission + 6, 2), birthDay = NumPrefixN(birth + 6, 2);
  int32_t age = admYear - birthYear;
  if (admMonth < birthMonth || (admMonth == birthMonth && admDay < birthDay)) --age;
  return age;
}

}  // namespace

int32_t NumPrefix(const char* text) {
  return NumPrefixN(text, std::numeric_limits<size_t>::max());
}

int CheckStatus(Check check) {
  static constexpr int kStatus[kCheckCount] = {1, 2, 3, 5, 6, 7, 9};
  return kStatus[static_cast<int>(check)];
}

namespace {

// What GroupImpl reports to. TOVREL passes NoTrace, for which every report
// compiles away; TraceGrouping passes a Recorder.
struct NoTrace {
  static constexpr bool kOn = false;
  GroupingTrace* trace = nullptr;
};

struct Recorder {
  static constexpr bool kOn = true;
  GroupingTrace* trace;
};

void CopyText(char* to, const char* from, size_t n) {
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Records a check's outcome; returns whether it passed.
template <class Sink>
bool Passes(Sink sink, Check check, bool passed) {
  if constexpr (Sink::kOn) {
    GroupingTrace& t = *sink.trace;
    t.checks[t.checkCount++] = check;
    t.lastCheckFailed = !passed;
  }
  return passed;
}

template <class Sink>
int Finish(Sink sink, int32_t* errorCode, int status) {
  if constexpr (Sink::kOn) sink.trace->status = status;
  *errorCode = status;
  return status;
}

template <class Sink>
void NoteItem(Sink sink, int item, int order, bool cognitive, const char* field, int width,
              int32_t read, int32_t counted, int32_t weight) {
  if constexpr (Sink::kOn) {
    GroupingTrace& t = *sink.trace;
    ItemTrace& it = t.items[t.itemCount++];
    it.item = item;
    it.order = order;
    it.cognitive = cognitive;
    CopyText(it.raw, field, static_cast<size_t>(width));
    it.read = read;
    it.counted = counted;
    it.weight = weight;
  }
}

// The grouper. Fields are read where they stand in the record; only the
// birth date (which gets defaults) is copied. The comorbidity codes go to
// the tier step as keys packed straight from their fields.
template <class Sink>
int GroupImpl(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
              int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
              Sink sink) {
  std::memcpy(cmg, "     ", 6);
  *errorCode = 0;
  *cogScore = 0;
  std::memcpy(motorScore, " 0.0", 5);
  *age = 0;
  std::memcpy(grouperVersion, "    ", 5);

  // Never read past the caller's terminator or past the last field: a short
  // record reads as if filled up with blanks, from a copy made only then.
  char padded[kRecordReadLength + 1];
  const char* rec = record;
  const void* nul = record != nullptr ? std::memchr(record, '\0', kRecordReadLength) : nullptr;
  if (record == nullptr || nul != nullptr) {
    const size_t have =
        record == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(nul) - record);
    if (have > 0) std::memcpy(padded, record, have);
    std::memset(padded + have, ' ', kRecordReadLength - have);
    padded[kRecordReadLength] = '\0';
    rec = padded;
  }
  const auto field = [rec](int item) { return rec + iTems[item].position - 1; };

  const int32_t dischargeDate = ReadNumber8(field(kR40));
  const Version version = SelectVersion(dischargeDate);
  if constexpr (Sink::kOn) {
    CopyText(sink.trace->dischargeText, field(kR40), 8);
    sink.trace->dischargeDate = dischargeDate;
    sink.trace->version = version;
  }
  if (version != kNoVersion) std::memcpy(grouperVersion, kVersions[version].text, 5);
  std::memcpy(programVersion, "4.00", 5);

  // All blanks of the ten characters go, wherever they stand; the usual
  // left-aligned code needs no squeezing to tell.
  bool systemCodeOk = std::memcmp(field(kAsmtSysCd), "IRF-PAI   ", 10) == 0;
  if (Sink::kOn || !systemCodeOk) {
    char systemCode[kFieldCell];
    SqueezeBlanks(field(kAsmtSysCd), 10, systemCode);
    systemCodeOk = std::strcmp(systemCode, "IRF-PAI") == 0;
    if constexpr (Sink::kOn) {
      CopyText(sink.trace->systemCode, field(kAsmtSysCd), 10);
      std::strcpy(sink.trace->systemCodeSqueezed, systemCode);
      sink.trace->transactionType = *field(kTransTypeCd);
    }
  }
  if (!Passes(sink, Check::kSystemCode, systemCodeOk))
    return Finish(sink, errorCode, 1);
  if (!Passes(sink, Check::kTransactionType, *field(kTransTypeCd) != '3'))
    return Finish(sink, errorCode, 2);
  if (!Passes(sink, Check::kDischargeDate, dischargeDate >= kFirstDischargeDate))
    return Finish(sink, errorCode, 3);

  char birth[9];
  CopyText(birth, field(kR6), 8);
  const char* admission = field(kR12);
  if constexpr (Sink::kOn) {
    std::strcpy(sink.trace->birthRead, birth);
    CopyText(sink.trace->admission, admission, 8);
  }
  if (!Passes(sink, Check::kBirthYear,
              !(std::memchr(birth, ' ', 8) != nullptr && std::memcmp(birth, admission, 4) == 0)))
    return Finish(sink, errorCode, 5);
  const bool monthDefault = birth[4] == ' ' && birth[5] == ' ';
  const bool dayDefault = birth[6] == ' ' && birth[7] == ' ';
  if (monthDefault) std::memcpy(birth + 4, "06", 2);
  if (dayDefault) std::memcpy(birth + 6, "15", 2);

  int32_t admissionValue, birthValue;
  const bool admissionDigits = EightDigits(admission, &admissionValue);
  const bool birthDigits = EightDigits(birth, &birthValue);
  if (!admissionDigits) admissionValue = NumPrefixN(admission, 8);
  if (!birthDigits) birthValue = NumPrefixN(birth, 8);
  if constexpr (Sink::kOn) {
    GroupingTrace& t = *sink.trace;
    std::strcpy(t.birthUsed, birth);
    t.monthDefaulted = monthDefault;
    t.dayDefaulted = dayDefault;
    t.admissionValue = admissionValue;
    t.birthValue = birthValue;
  }
  if (!Passes(sink, Check::kDateOrder, admissionValue >= birthValue))
    return Finish(sink, errorCode, 6);

  // Two plain dates: years apart, less one before the birthday (MMDD).
  *age = admissionDigits && birthDigits
             ? admissionValue / 10000 - birthValue / 10000 -
                   (admissionValue % 10000 < birthValue % 10000 ? 1 : 0)
             : AgeAt(admission, birth);
  if constexpr (Sink::kOn) {
    sink.trace->ageComputed = true;
    sink.trace->age = *age;
  }
  if (!Passes(sink, Check::kAgeLimit, *age <= 140)) return Finish(sink, errorCode, 7);

  const char* r21a = field(kR21A);
  const int impairmentRow = ImpairmentRowOf(r21a);
  if constexpr (Sink::kOn) {
    GroupingTrace& t = *sink.trace;
    CopyText(t.impairmentRead, r21a, kR21AReadWidth);
    char code[kR21AReadWidth];
    SqueezeBlanks(r21a + 2, kR21AReadWidth - 2, code);
    std::strcpy(t.impairmentCode, code);
    t.impairmentRow = impairmentRow;
    if (impairmentRow != 0) std::strcpy(t.ric, kImpairment[impairmentRow].Ric240);
  }
  if (!Passes(sink, Check::kImpairmentGroup, impairmentRow != 0))
    return Finish(sink, errorCode, 9);
  const char* ric = kImpairment[impairmentRow].Ric240;
  const int ricNumber = kImpairmentIndex.ric[impairmentRow];

  const char* cmgCode;
  int partitionRow;
  if (dischargeDate <= kLastFimDate) {
    if constexpr (Sink::kOn) sink.trace->form = Form::kFim;
    int32_t motor = 0;
    // Unrolled, each item's place and weight are constants.
#pragma GCC unroll 12
    for (int item = 1; item <= 12; ++item) {
      const int at = kR39AA + item - 1;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value = read != 0 ? read : item == 10 ? 2 : 1;
      NoteItem(sink, at, item, false, field(at), 2, read, value, kMotorWeights[item]);
      motor += value * kMotorWeights[item];
    }
    MotorScoreText(motor, true, motorScore);
    int32_t cog = 0;
#pragma GCC unroll 5
    for (int item = 0; item < 5; ++item) {
      const int at = kR39NA + item;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value = read == 0 ? 1 : read;
      NoteItem(sink, at, item + 1, true, field(at), 2, read, value, 1);
      cog += value;
    }
    *cogScore = cog;
    if constexpr (Sink::kOn) {
      sink.trace->motorTotal = motor;
      sink.trace->cogTotal = cog;
      sink.trace->lookupMotor = motor;
    }
    partitionRow = FimPartitionRowOf(ricNumber, motor, cog, *age);
    cmgCode = partitionRow != 0 ? kFimPartition[partitionRow].CMG : "0000";
  } else {
    if constexpr (Sink::kOn) sink.trace->form = Form::kGg;
    int32_t motor = 0;
#pragma GCC unroll 16
    for (int item = 1; item <= 16; ++item) {
      const int at = kGG0130A1 + item - 1;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value =
          static_cast<uint32_t>(read) < 100 ? kGgCounts.counted[item == 12][read] : read;
      NoteItem(sink, at, item, false, field(at), 2, read, value, 1);
      motor += value;
    }
    const int32_t h0350 = ReadNumber1(field(kH0350));
    const int32_t h0400 = ReadNumber1(field(kH0400));
    const int32_t h0350Counted = (h0350 >= 0 && h0350 <= 9) ? kH0350Recode[h0350] : h0350;
    const int32_t h0400Counted = (h0400 >= 0 && h0400 <= 9) ? kH0400Recode[h0400] : h0400;
    NoteItem(sink, kH0350, 17, false, field(kH0350), 1, h0350, h0350Counted, 1);
    NoteItem(sink, kH0400, 18, false, field(kH0400), 1, h0400, h0400Counted, 1);
    motor += h0350Counted + h0400Counted;
    MotorScoreText(motor, false, motorScore);
    if constexpr (Sink::kOn) {
      sink.trace->motorTotal = motor;
      sink.trace->lookupMotor = motor * 10;
    }
    partitionRow = GgPartitionRowOf(ricNumber, motor * 10, *age);
    cmgCode = partitionRow != 0 ? kGgPartition[partitionRow].CMG40 : "0000";
  }
  if constexpr (Sink::kOn) {
    sink.trace->partitionRun = true;
    sink.trace->partitionRow = partitionRow;
    std::strcpy(sink.trace->cmgCode, cmgCode);
  }

  TierKey keys[kCodeCount];
  CodeKeys(field(kR24A), field(kR24K), keys);
  TierDetail* detail = nullptr;
  if constexpr (Sink::kOn) {
    sink.trace->codesRead = true;
    for (int i = 0; i < kCodeCount; ++i) {
      SqueezeBlanks(field(i < 10 ? kR24A + i : kR24K + (i - 10)), 8, sink.trace->codes[i]);
    }
    sink.trace->tierRun = version != kNoVersion;
    detail = &sink.trace->tierDetail;
  }
  const char tier = version == kNoVersion ? 'A' : TierStepKeys(version, ric, keys, detail);
  if constexpr (Sink::kOn) sink.trace->tier = tier;

  cmg[0] = tier;
  std::memcpy(cmg + 1, cmgCode, 5);
  return Finish(sink, errorCode, 0);
}

}  // namespace

int TraceGrouping(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                  int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
                  GroupingTrace& trace) {
  trace = GroupingTrace{};
  return GroupImpl(record, cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                   programVersion, Recorder{&trace});
}

}  // namespace tovrel

extern "C" int TOVREL(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                      int32_t* cogScore, int32_t* age, char* grouperVersion,
                      char* programVersion) {
  if (!tovrel::OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                            programVersion))
    return kNothingWritten;
  return tovrel::GroupImpl(record, cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                           programVersion, tovrel::NoTrace{});
}
