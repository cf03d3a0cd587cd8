// The comorbidity codes of a record as the keys the tier step looks up,
// packed straight from their fields.
#ifndef TOVREL_GROUPER_CODE_KEYS_H
#define TOVREL_GROUPER_CODE_KEYS_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record.h"
#include "tier.h"
#include "tier_tables.h"

namespace tovrel {

__attribute__((noinline)) inline TierKey SqueezedCodeKey(const char* field) {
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
inline void CodeKeys(const char* r24a, const char* r24k, TierKey (&keys)[kCodeCount]) {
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

}  // namespace tovrel

#endif
