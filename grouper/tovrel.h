// Inpatient rehabilitation case-mix grouper: the grouper entry. The record
// layout and field access are in record.h.
#ifndef TOVREL_GROUPER_TOVREL_H
#define TOVREL_GROUPER_TOVREL_H

#include <cstdint>

#include "record.h"

// Status of a call that could not be carried out (an XML document that
// cannot be used, an output pointer that is NULL): no output is written.
constexpr int kNothingWritten = 99;

extern "C" {

// Groups one assessment record. Reads at most the first 1615 characters of
// `record` (a terminator before that ends it; the rest counts as blanks).
// Output buffers: cmg >= 6, motorScore >= 7, grouperVersion >= 5,
// programVersion >= 5 bytes. Returns the status, also left in *errorCode;
// 99 with nothing written when an output pointer is NULL. A NULL record
// reads as blank.
TOVREL_API int TOVREL(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
           int32_t* cogScore, int32_t* age, char* grouperVersion,
           char* programVersion);

}  // extern "C"

namespace tovrel {

// What a status says, in a few words ("impairment group not recognised"), for
// people reading counts of results; nullptr for a number no grouping gives.
const char* StatusName(int status);

// False when any output pointer is NULL: nothing can be written then.
inline bool OutputsGiven(const char* cmg, const int32_t* errorCode, const char* motorScore,
                         const int32_t* cogScore, const int32_t* age, const char* grouperVersion,
                         const char* programVersion) {
  return cmg != nullptr && errorCode != nullptr && motorScore != nullptr && cogScore != nullptr &&
         age != nullptr && grouperVersion != nullptr && programVersion != nullptr;
}

}  // namespace tovrel

#endif
