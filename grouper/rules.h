// The grouper's rules: the checks with their limits, the age, and what each
// functional rating counts for in the scores.
#ifndef TOVREL_GROUPER_RULES_H
#define TOVREL_GROUPER_RULES_H

#include <cstdint>

#include "record.h"

namespace tovrel {

// The system code a record must hold (its blanks removed).
constexpr char kSystemCode[] = "IRF-PAI";
// The same as it usually stands in its ten-character field.
constexpr char kSystemCodeField[] = "IRF-PAI   ";
// The transaction type that is refused (a deletion).
constexpr char kRefusedTransactionType = '3';
// Oldest age at admission that is grouped.
constexpr int32_t kMaxAge = 140;
// Birth date month and day used where the record leaves them blank.
constexpr char kDefaultBirthMonth[] = "06";
constexpr char kDefaultBirthDay[] = "15";

// Age in whole years at admission, each date part read by itself.
int32_t AgeAt(const char* admission, const char* birth);

// FIM motor weights in tenths of a point, by item order 1..12; entry 0 unused.
constexpr int32_t kMotorWeights[kFimMotorItems + 1] = {0, 6, 2, 9, 2, 14, 12, 5, 2, 22, 14, 16, 16};

// What a FIM rating read as `read` counts for: "not rated" (0) counts 1, or
// 2 for the tenth motor item.
constexpr int32_t FimMotorCounted(int order, int32_t read) {
  return read != 0 ? read : order == 10 ? 2 : 1;
}
constexpr int32_t FimCognitiveCounted(int32_t read) { return read == 0 ? 1 : read; }

// Recode of H0350 and H0400 by the value read (0..9); other values unchanged.
constexpr int32_t kH0350Recode[10] = {4, 4, 3, 2, 1, 4, 6, 7, 8, 1};
constexpr int32_t kH0400Recode[10] = {4, 3, 2, 1, 4, 5, 6, 7, 8, 2};
constexpr int32_t H0350Counted(int32_t read) {
  return read >= 0 && read <= 9 ? kH0350Recode[read] : read;
}
constexpr int32_t H0400Counted(int32_t read) {
  return read >= 0 && read <= 9 ? kH0400Recode[read] : read;
}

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

inline constexpr GgCounts kGgCounts = MakeGgCounts();

constexpr int32_t GgCounted(int order, int32_t read) {
  return static_cast<uint32_t>(read) < 100 ? kGgCounts.counted[order == 12][read] : read;
}

// Motor score text of a total: FIM totals are in tenths and get a point
// before their last digit (7 -> ".7", -5 -> "-.5", 134 -> "13.4"); GG totals
// are whole points ("25"). A record's FIM total lies between -1080 and 11880
// tenths and its GG total between -142 and 1600 points, so 7 bytes hold the
// text: the extremes "-108.0" and "1188.0" fill them exactly. Any other
// int32_t total needs at most 13.
void MotorScoreText(int32_t total, bool tenths, char* out);

}  // namespace tovrel

#endif
