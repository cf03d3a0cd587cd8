// Inpatient rehabilitation case-mix grouper: the grouper entry. The record
// layout and field access are in record.h.
#ifndef TOVREL_GROUPER_TOVREL_H
#define TOVREL_GROUPER_TOVREL_H

#include <cstdint>

#include "record.h"

extern "C" {

// Groups one assessment record. Reads at most the first 1615 characters of
// `record` (a terminator before that ends it; the rest counts as blanks).
// Output buffers: cmg >= 6, motorScore >= 7, grouperVersion >= 5,
// programVersion >= 5 bytes. Returns the status, also left in *errorCode.
TOVREL_API int TOVREL(const char* record, char* cmg, int32_t* errorCode, char* motorScore,
           int32_t* cogScore, int32_t* age, char* grouperVersion,
           char* programVersion);

}  // extern "C"

#endif
