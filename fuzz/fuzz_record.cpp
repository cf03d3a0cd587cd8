// TOVREL on arbitrary bytes: every output buffer of the minimum size, fenced
// by guard bytes that must survive the call.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tovrel.h"

namespace {

constexpr size_t kGuard = 16;
constexpr unsigned char kFence = 0xA5;

template <size_t N>
struct Fenced {
  unsigned char bytes[kGuard + N + kGuard];
  Fenced() { std::memset(bytes, kFence, sizeof bytes); }
  char* data() { return reinterpret_cast<char*>(bytes + kGuard); }
  void Check() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != kFence || bytes[kGuard + N + i] != kFence) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the record's terminator is caught.
  std::vector<char> record(data, data + size);
  record.push_back('\0');
  Fenced<6> cmg;
  Fenced<7> motor;
  Fenced<5> grouperVersion, programVersion;
  Fenced<sizeof(int32_t)> errorCode, cogScore, age;
  const int status =
      TOVREL(record.data(), cmg.data(), reinterpret_cast<int32_t*>(errorCode.data()),
             motor.data(), reinterpret_cast<int32_t*>(cogScore.data()),
             reinterpret_cast<int32_t*>(age.data()), grouperVersion.data(),
             programVersion.data());
  cmg.Check();
  motor.Check();
  grouperVersion.Check();
  programVersion.Check();
  errorCode.Check();
  cogScore.Check();
  age.Check();
  // Text outputs are terminated within their size.
  if (std::memchr(cmg.data(), '\0', 6) == nullptr || std::memchr(motor.data(), '\0', 7) == nullptr ||
      std::memchr(grouperVersion.data(), '\0', 5) == nullptr ||
      std::memchr(programVersion.data(), '\0', 5) == nullptr)
    std::abort();
  if (status == 99 || status < 0) std::abort();  // not a grouper status
  return 0;
}
