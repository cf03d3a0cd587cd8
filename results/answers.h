// What the rating items' answers mean, by the value as it stands in the
// field: one table for the item form and the readable explanation.
#ifndef TOVREL_RESULTS_ANSWERS_H
#define TOVREL_RESULTS_ANSWERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tovrel {

// What the instrument's answers mean, by the value as it stands in the field.
struct Answer {
  const char* value;
  const char* meaning;
};

inline constexpr Answer kFimAnswers[] = {
    {"07", "complete independence"}, {"06", "modified independence"},
    {"05", "supervision or setup"},  {"04", "minimal contact assistance"},
    {"03", "moderate assistance"},   {"02", "maximal assistance"},
    {"01", "total assistance"},      {"00", "activity does not occur"},
};

inline constexpr Answer kGgAnswers[] = {
    {"06", "independent"},
    {"05", "setup or clean-up assistance"},
    {"04", "supervision or touching assistance"},
    {"03", "partial/moderate assistance"},
    {"02", "substantial/maximal assistance"},
    {"01", "dependent"},
    {"07", "patient refused"},
    {"09", "not applicable"},
    {"10", "not attempted due to environmental limitations"},
    {"88", "not attempted due to medical condition or safety concerns"},
};

inline constexpr Answer kBladderAnswers[] = {
    {"0", "always continent"},       {"1", "occasionally incontinent"},
    {"2", "frequently incontinent"}, {"3", "always incontinent"},
    {"4", "no urine output"},        {"9", "not applicable"},
};

inline constexpr Answer kBowelAnswers[] = {
    {"0", "always continent"},       {"1", "occasionally incontinent"},
    {"2", "frequently incontinent"}, {"3", "always incontinent"},
    {"9", "not rated"},
};

// The meaning of the answer a field reads as `read`; nullptr for a number
// that is no answer.
template <std::size_t N>
const char* MeaningOfRead(const Answer (&answers)[N], int32_t read) {
  for (const Answer& a : answers) {
    if (std::atoi(a.value) == read) return a.meaning;
  }
  return nullptr;
}

}  // namespace tovrel

#endif
