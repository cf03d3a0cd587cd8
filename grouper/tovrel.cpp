// The grouper: the composition of the checks, scores and lookups into one
// result, with the account of every decision when it is asked for.
#include "tovrel.h"

#include <cstring>

#include "code_keys.h"
#include "grouping_trace.h"
#include "lookups.h"
#include "partition_tables.h"
#include "record.h"
#include "rules.h"
#include "tier.h"
#include "tier_tables.h"
#include "versions.h"
#include "warnings.h"

namespace tovrel {

// kStatus is indexed by the Check's enum value; it holds the seven statuses GroupImpl finishes
// with after a failed check, so statuses 4 and 8 never arise from a check.
int CheckStatus(Check check) {
  static constexpr int kStatus[kCheckCount] = {1, 2, 3, 5, 6, 7, 9};
  return kStatus[static_cast<int>(check)];
}

// This is a linear search of nine entries; a status not listed, such as 4 or 8, gives nullptr.
const char* StatusName(int status) {
  static constexpr struct {
    int status;
    const char* name;
  } kNames[] = {
      {0, "grouped"},
      {1, "system code not IRF-PAI"},
      {2, "transaction type is a deletion"},
      {3, "discharge date missing or too early"},
      {5, "birth date incomplete in the admission year"},
      {6, "admission before birth"},
      {7, "age over 140"},
      {9, "impairment group not recognised"},
      {kNothingWritten, "input not read"},
  };
  for (const auto& entry : kNames) {
    if (entry.status == status) return entry.name;
  }
  return nullptr;
}

namespace {

// What GroupImpl reports to. TOVREL passes NoTrace, for which every report
// compiles away; TraceGrouping passes a Recorder.
// Sinks with kChecks also OR the warnings the grouping tells into *warnings.
struct NoTrace {
  static constexpr bool kOn = false;
  static constexpr bool kChecks = false;
  GroupingTrace* trace = nullptr;
  std::uint32_t* warnings = nullptr;
};

// Checker collects warnings without a trace and is used by GroupChecked; Recorder does both, with
// its warnings pointing into the trace.
struct Checker {
  static constexpr bool kOn = false;
  static constexpr bool kChecks = true;
  GroupingTrace* trace = nullptr;
  std::uint32_t* warnings;
};

struct Recorder {
  static constexpr bool kOn = true;
  static constexpr bool kChecks = true;
  GroupingTrace* trace;
  std::uint32_t* warnings;
};

// CopyText writes n + 1 bytes, so `to` must hold one more byte than the text it copies.
void CopyText(char* to, const char* from, size_t n) {
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Records a check's outcome; returns whether it passed.
template <class Sink>
bool Passes(Sink sink, Check check, bool passed) {
  // Checks are appended in the order they run; because grouping stops at the first failure,
  // lastCheckFailed can only be true for the last check listed.
  if constexpr (Sink::kOn) {
    GroupingTrace& t = *sink.trace;
    t.checks[t.checkCount++] = check;
    t.lastCheckFailed = !passed;
  }
  return passed;
}

template <class Sink>
int Finish(Sink sink, int32_t* errorCode, int status) {
  // The status returned is always the one written to errorCode.
  if constexpr (Sink::kOn) sink.trace->status = status;
  *errorCode = status;
  return status;
}

template <class Sink>
void NoteItem(Sink sink, int item, int order, bool cognitive, const char* field, int width,
              int32_t read, int32_t counted, int32_t weight) {
  // Every FIM or GG item appends one entry, so the trace's item array must hold all the motor and
  // cognitive items of either form.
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
  // The outputs get their defaults before any check runs, so an early return leaves five blanks in
  // cmg, " 0.0", age 0 and a blank grouper version.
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
  // The search is bounded by kRecordReadLength, so a full-length record needs no terminator. A NUL
  // found earlier marks a short record: one with 100 characters before the NUL is copied and
  // padded with blanks to the full length.
  const void* nul = record != nullptr ? std::memchr(record, '\0', kRecordReadLength) : nullptr;
  if (record == nullptr || nul != nullptr) {
    if constexpr (Sink::kChecks) *sink.warnings |= kWarnShortRecord;
    const size_t have =
        record == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(nul) - record);
    if (have > 0) std::memcpy(padded, record, have);
    std::memset(padded + have, ' ', kRecordReadLength - have);
    padded[kRecordReadLength] = '\0';
    rec = padded;
  }
  // Item positions in iTems count from 1, hence the - 1.
  const auto field = [rec](int item) { return rec + iTems[item].position - 1; };

  const int32_t dischargeDate = ReadNumber8(field(kR40));
  // The version is chosen before any check, so grouperVersion is filled even when a later check
  // fails, provided some version covers the date.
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
  bool systemCodeOk = std::memcmp(field(kAsmtSysCd), kSystemCodeField, 10) == 0;
  // An exact match needs no squeezing; squeezing runs only for a trace or a mismatch, so a code
  // with blanks inside it can still pass.
  if (Sink::kOn || !systemCodeOk) {
    char systemCode[kFieldCell];
    SqueezeBlanks(field(kAsmtSysCd), 10, systemCode);
    systemCodeOk = std::strcmp(systemCode, kSystemCode) == 0;
    if constexpr (Sink::kOn) {
      CopyText(sink.trace->systemCode, field(kAsmtSysCd), 10);
      std::strcpy(sink.trace->systemCodeSqueezed, systemCode);
      sink.trace->transactionType = *field(kTransTypeCd);
    }
  }
  if (!Passes(sink, Check::kSystemCode, systemCodeOk))
    return Finish(sink, errorCode, 1);
  if (!Passes(sink, Check::kTransactionType, *field(kTransTypeCd) != kRefusedTransactionType))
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
  // Status 5 needs both a blank in the birth date and a birth year equal to the admission year:
  // birth "2023    " with admission "20230615" fails, whereas "1950    " passes and gets its month
  // and day filled in below.
  if (!Passes(sink, Check::kBirthYear,
              !(std::memchr(birth, ' ', 8) != nullptr && std::memcmp(birth, admission, 4) == 0)))
    return Finish(sink, errorCode, 5);
  const bool monthDefault = birth[4] == ' ' && birth[5] == ' ';
  const bool dayDefault = birth[6] == ' ' && birth[7] == ' ';
  // Only a fully blank month or day gets its default; a single blank is left in place, so
  // EightDigits fails and the NumPrefixN reading and AgeAt are used instead.
  if (monthDefault) std::memcpy(birth + 4, kDefaultBirthMonth, 2);
  if (dayDefault) std::memcpy(birth + 6, kDefaultBirthDay, 2);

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
  // The dates compare as YYYYMMDD numbers. For the age, admission 20230610 and birth 19500715 give
  // 2023 - 1950 = 73, and since 0610 < 0715 one is taken off, giving 72.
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
  if (!Passes(sink, Check::kAgeLimit, *age <= kMaxAge)) return Finish(sink, errorCode, 7);

  const char* r21a = field(kR21A);
  // Row 0 means the impairment group was not recognised. The shifted-group warning is raised
  // before the check, so it is reported even when grouping then stops with status 9.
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
  if constexpr (Sink::kChecks) {
    if (ImpairmentGroupShifted(r21a)) *sink.warnings |= kWarnImpairmentShifted;
  }
  if (!Passes(sink, Check::kImpairmentGroup, impairmentRow != 0))
    return Finish(sink, errorCode, 9);
  // The tier step takes the RIC as text, and the partition lookups take its number.
  const char* ric = kImpairment[impairmentRow].Ric240;
  const int ricNumber = kImpairmentIndex.ric[impairmentRow];

  const char* cmgCode;
  int partitionRow;
  // The discharge date chooses the form: up to kLastFimDate, weighted FIM motor items plus
  // unweighted cognitive items; after it, unweighted GG items plus H0350 and H0400.
  if (dischargeDate <= kLastFimDate) {
    if constexpr (Sink::kOn) sink.trace->form = Form::kFim;
    int32_t motor = 0;
    // Unrolled, each item's place and weight are constants.
#pragma GCC unroll 12
    for (int item = 1; item <= kFimMotorItems; ++item) {
      const int at = kR39AA + item - 1;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value = FimMotorCounted(item, read);
      NoteItem(sink, at, item, false, field(at), 2, read, value, kMotorWeights[item]);
      motor += value * kMotorWeights[item];
    }
    MotorScoreText(motor, true, motorScore);
    int32_t cog = 0;
#pragma GCC unroll 5
    for (int item = 0; item < kFimCognitiveItems; ++item) {
      const int at = kR39NA + item;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value = FimCognitiveCounted(read);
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
    // A partition row of 0 yields CMG "0000", but grouping still finishes with status 0.
    cmgCode = partitionRow != 0 ? kFimPartition[partitionRow].CMG : "0000";
  } else {
    if constexpr (Sink::kOn) sink.trace->form = Form::kGg;
    int32_t motor = 0;
#pragma GCC unroll 16
    for (int item = 1; item <= kGgMotorItems; ++item) {
      const int at = kGG0130A1 + item - 1;
      const int32_t read = ReadNumber2(field(at));
      const int32_t value = GgCounted(item, read);
      NoteItem(sink, at, item, false, field(at), 2, read, value, 1);
      motor += value;
    }
    const int32_t h0350 = ReadNumber1(field(kH0350));
    const int32_t h0400 = ReadNumber1(field(kH0400));
    const int32_t h0350Counted = H0350Counted(h0350);
    const int32_t h0400Counted = H0400Counted(h0400);
    NoteItem(sink, kH0350, kGgMotorItems + 1, false, field(kH0350), 1, h0350, h0350Counted, 1);
    NoteItem(sink, kH0400, kGgMotorItems + 2, false, field(kH0400), 1, h0400, h0400Counted, 1);
    motor += h0350Counted + h0400Counted;
    MotorScoreText(motor, false, motorScore);
    if constexpr (Sink::kOn) {
      sink.trace->motorTotal = motor;
      sink.trace->lookupMotor = motor * 10;
    }
    // The GG lookup takes the motor score times ten, and the trace keeps both figures.
    partitionRow = GgPartitionRowOf(ricNumber, motor * 10, *age);
    cmgCode = partitionRow != 0 ? kGgPartition[partitionRow].CMG40 : "0000";
  }
  if constexpr (Sink::kOn) {
    sink.trace->partitionRun = true;
    sink.trace->partitionRow = partitionRow;
    std::strcpy(sink.trace->cmgCode, cmgCode);
  }

  TierKey keys[kCodeCount];
  // The keys are packed directly from the fields of R24A through R24K, without the blank squeezing
  // the trace shows.
  CodeKeys(field(kR24A), field(kR24K), keys);
  TierDetail* detail = nullptr;
  if constexpr (Sink::kOn) {
    sink.trace->codesRead = true;
    for (int i = 0; i < kCodeCount; ++i) {
      SqueezeBlanks(field(ComorbidityItem(i)), 8, sink.trace->codes[i]);
    }
    sink.trace->tierRun = version != kNoVersion;
    detail = &sink.trace->tierDetail;
  }
  bool certain = true;
  bool inferred = false;
  // When no version covers the discharge date, the tier step is skipped and tier 'A' is written.
  // Sinks without kChecks pass nullptr for certain and inferred, so neither flag is set.
  const char tier = version == kNoVersion
                        ? 'A'
                        : TierStepKeys(version, ric, keys, detail,
                                       Sink::kChecks ? &certain : nullptr,
                                       Sink::kChecks ? &inferred : nullptr);
  if constexpr (Sink::kChecks) {
    if (!certain) *sink.warnings |= kWarnTierUncertain;
    if (inferred) *sink.warnings |= kWarnTierRowInferred;
    if (version != kNoVersion && CodeFormMatters(version, ric, keys, tier, certain)) {
      *sink.warnings |= kWarnCodeForm;
    }
    // A data file refused for this version's table: the compiled one served.
    if (version != kNoVersion && TierTableProblem(version) != nullptr) {
      *sink.warnings |= kWarnTierTableInvalid;
    }
  }
  if constexpr (Sink::kOn) sink.trace->tier = tier;

  // cmg is the tier letter followed by the four-character CMG and its terminator, six bytes in
  // all.
  cmg[0] = tier;
  std::memcpy(cmg + 1, cmgCode, 5);
  return Finish(sink, errorCode, 0);
}

}  // namespace

int TraceGrouping(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                  int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
                  GroupingTrace& trace) {
  // Resetting the trace starts its check and item counts at zero and clears the warnings that
  // Recorder ORs into.
  trace = GroupingTrace{};
  return GroupImpl(record, cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                   programVersion, Recorder{&trace, &trace.warnings});
}

int GroupChecked(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                 int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
                 std::uint32_t* warnings) {
  // Without every output, or without warnings, nothing is written. Warnings are only ORed in,
  // never cleared, so the caller must zero them first.
  if (!OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion, programVersion) ||
      warnings == nullptr)
    return kNothingWritten;
  return GroupImpl(record, cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                   programVersion, Checker{nullptr, warnings});
}

}  // namespace tovrel

// This C entry point runs the grouper with NoTrace, so it records no trace and no warnings.
extern "C" int TOVREL(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                      int32_t* cogScore, int32_t* age, char* grouperVersion,
                      char* programVersion) {
  if (!tovrel::OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                            programVersion))
    return kNothingWritten;
  return tovrel::GroupImpl(record, cmg, errorCode, motorScore, cogScore, age, grouperVersion,
                           programVersion, tovrel::NoTrace{});
}
