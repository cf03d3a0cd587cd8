// A record of one grouping: every decision TOVREL took and the values it took
// it on. It is filled by TOVREL's own code (the same function body, given a
// recorder instead of nothing), so it cannot tell a different story from the
// outputs.
#ifndef TOVREL_GROUPER_GROUPING_TRACE_H
#define TOVREL_GROUPER_GROUPING_TRACE_H

#include <cstdint>

#include "tier.h"
#include "versions.h"

namespace tovrel {

// The checks in the order they run; each names the status it gives.
enum class Check : uint8_t {
  kSystemCode,       // 1
  kTransactionType,  // 2
  kDischargeDate,    // 3
  kBirthYear,        // 5: birth date with a blank in the admission year
  kDateOrder,        // 6: admission before birth
  kAgeLimit,         // 7
  kImpairmentGroup,  // 9
};
constexpr int kCheckCount = 7;
int CheckStatus(Check check);

enum class Form : uint8_t { kNone, kFim, kGg };

// One functional item as it entered the motor or cognitive total.
struct ItemTrace {
  int item = 0;          // row of iTems
  int order = 0;         // 1-based order within its group
  bool cognitive = false;
  char raw[3] = "";      // the field as read
  int32_t read = 0;      // its numeric prefix
  int32_t counted = 0;   // after the recode
  int32_t weight = 0;    // FIM motor: tenths of a point; otherwise 1
};
constexpr int kMaxTracedItems = 18;

struct GroupingTrace {
  int status = 0;
  std::uint32_t warnings = 0;  // WarningBit values the grouping told

  // Version: the R40 field and the number it reads as.
  char dischargeText[9] = "";
  int32_t dischargeDate = 0;
  Version version = kNoVersion;

  // The checks that ran, in order; only the last may have failed.
  Check checks[kCheckCount] = {};
  int checkCount = 0;
  bool lastCheckFailed = false;

  char systemCode[11] = "";          // ASMT_SYS_CD as read
  char systemCodeSqueezed[11] = "";  // without its blanks
  char transactionType = ' ';

  // Birth and admission dates as read; the birth date as used after the
  // month and day defaults.
  char birthRead[9] = "";
  char birthUsed[9] = "";
  char admission[9] = "";
  bool monthDefaulted = false, dayDefaulted = false;
  int32_t admissionValue = 0, birthValue = 0;
  bool ageComputed = false;
  int32_t age = 0;

  char impairmentRead[10] = "";  // R21A, nine characters
  char impairmentCode[8] = "";   // characters 3..9 without blanks
  int impairmentRow = 0;         // 1-based; 0 when not found
  char ric[3] = "";

  Form form = Form::kNone;
  ItemTrace items[kMaxTracedItems];
  int itemCount = 0;
  int32_t motorTotal = 0;   // FIM: tenths; GG: whole points
  int32_t cogTotal = 0;     // FIM only
  int32_t lookupMotor = 0;  // in tenths, as the partition compares it

  bool partitionRun = false;
  int partitionRow = 0;  // 1-based row of the form's partition; 0: none held the values
  char cmgCode[5] = "";

  bool codesRead = false;
  CodeList codes = {};   // the 25 comorbidity codes without blanks
  bool tierRun = false;  // false when the discharge date selects no version
  char tier = 'A';
  TierDetail tierDetail;
};

// TOVREL with a trace: the same outputs and status, and `trace` filled in.
int TraceGrouping(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
                  int32_t* cogScore, int32_t* age, char* grouperVersion, char* programVersion,
                  GroupingTrace& trace);

}  // namespace tovrel

#endif
