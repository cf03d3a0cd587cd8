// The table lookups of the grouper. Each comes in two forms: the reference,
// reading its table in row order and parsing the text cells on every call,
// exactly as the table is defined; and the form TOVREL uses, on the integer
// forms of the same tables, which gives the row the reference stops at.
#ifndef TOVREL_GROUPER_LOOKUPS_H
#define TOVREL_GROUPER_LOOKUPS_H

#include <cstdint>

namespace tovrel {

// ---- impairment group -> RIC ----------------------------------------------

// Reference: RIC of the impairment group held in characters 3 to 9 of the
// nine-character R21A copy (blanks removed), or nullptr when it is unknown.
const char* LookUpRic(const char* r21a);
// Impairment row of the same group (its RIC is kImpairment[row].Ric240), or 0.
int ImpairmentRowOf(const char* r21a);

// ---- RIC, scores and age -> CMG --------------------------------------------

// Reference: CMG code of the first partition row that holds the values, or
// "0000".
const char* FimCmg(const char* ric, int32_t motorTenths, int32_t cog, int32_t age);
const char* GgCmg(const char* ric, int32_t motorTenths, int32_t age);
// The same rows by RIC number (1 to 21; any other number finds none): the
// 1-based row the reference stops at, or 0 where it finds none.
int FimPartitionRowOf(int ric, int32_t motorTenths, int32_t cog, int32_t age);
int GgPartitionRowOf(int ric, int32_t motorTenths, int32_t age);

}  // namespace tovrel

#endif
