// Steps of TOVREL that tests and tools reach directly.
#ifndef TOVREL_GROUPER_GROUPING_H
#define TOVREL_GROUPER_GROUPING_H

#include <cstdint>

namespace tovrel {

// Motor score text of a total: FIM totals are in tenths and get a point
// before their last digit (7 -> ".7", -5 -> "-.5", 134 -> "13.4"); GG totals
// are whole points ("25"). A record's FIM total lies between -1080 and 11880
// tenths and its GG total between -142 and 1600 points, so 7 bytes hold the
// text: the extremes "-108.0" and "1188.0" fill them exactly. Any other
// int32_t total needs at most 13.
void MotorScoreText(int32_t total, bool tenths, char* out);

// The reference lookups: the tables read in row order, their text cells
// parsed on every call, exactly as the tables are defined.
//
// RIC of the impairment group held in characters 3 to 9 of the nine-character
// R21A copy (blanks removed), or nullptr when the group is unknown.
const char* LookUpRic(const char* r21a);

// CMG code of the first partition row that holds the values, or "0000".
const char* FimCmg(const char* ric, int32_t motorTenths, int32_t cog, int32_t age);
const char* GgCmg(const char* ric, int32_t motorTenths, int32_t age);

// The lookups TOVREL uses, on the integer forms of the same tables; each
// gives the 1-based row the reference stops at, or 0 where it finds none.
//
// Impairment row of the group in characters 3 to 9 of the nine-character R21A
// (blanks removed); its RIC is kImpairment[row].Ric240.
int ImpairmentRowOf(const char* r21a);
// Partition rows by RIC number (1 to 21; any other number finds none).
int FimPartitionRowOf(int ric, int32_t motorTenths, int32_t cog, int32_t age);
int GgPartitionRowOf(int ric, int32_t motorTenths, int32_t age);

}  // namespace tovrel

#endif
