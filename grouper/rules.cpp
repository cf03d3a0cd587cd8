/*
 * Works out the age at admission from two date fields, and writes a motor score total as text,
 * with a point before its last digit for totals kept in tenths.
 */
#include "rules.h"

#include <charconv>
#include <cstring>

namespace tovrel {

int32_t AgeAt(const char* admission, const char* birth) {
  const int32_t admYear = NumPrefixN(admission, 4), birthYear = NumPrefixN(birth, 4);
  const int32_t admMonth = NumPrefixN(admission + 4, 2), birthMonth = NumPrefixN(birth + 4, 2);
  const int32_t admDay = NumPrefixN(admission + 6, 2), birthDay = NumPrefixN(birth + 6, 2);
  int32_t age = admYear - birthYear;
  // One year is taken off until the birthday is reached: admission 20200301 and birth 19500315
  // give 70, then 69, as day 1 comes before day 15.
  if (admMonth < birthMonth || (admMonth == birthMonth && admDay < birthDay)) --age;
  return age;
}

void MotorScoreText(int32_t total, bool tenths, char* out) {
  if (total >= 0 && total < 1000) {  // the usual scores: three digits at most
    const int hundreds = total / 100, tens = total / 10 % 10, ones = total % 10;
    char* to = out;
    if (hundreds != 0) *to++ = static_cast<char>('0' + hundreds);
    // The tens digit is kept after a hundreds digit, so 105 with tenths gives "10.5".
    if (hundreds != 0 || tens != 0) *to++ = static_cast<char>('0' + tens);
    if (tenths) *to++ = '.';
    *to++ = static_cast<char>('0' + ones);
    *to = '\0';
    return;
  }
  char text[16];
  auto result = std::to_chars(text, text + sizeof text - 1, total);
  size_t len = static_cast<size_t>(result.ptr - text);
  // Other totals have the point put before their last digit: -5 becomes "-.5".
  if (tenths) {
    text[len] = text[len - 1];
    text[len - 1] = '.';
    ++len;
  }
  std::memcpy(out, text, len);
  out[len] = '\0';
}

}  // namespace tovrel
