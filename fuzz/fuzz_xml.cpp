// The XML front ends on arbitrary bytes: as text (TOVREL_XML's path), as a
// byte string that may hold NULs, and through a real file (TOVREL_XML_FILE's
// path). Text and file must agree where the file path has nothing to do
// (no CR to turn into LF).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tovrel.h"
#include "tovrel_xml.h"

namespace {

struct Run {
  int status = 0;
  std::string message;
  char cmg[6] = "", motor[7] = "", gv[5] = "", pv[5] = "";
  int32_t errorCode = 0, cog = 0, age = 0;
  bool operator==(const Run& o) const {
    return status == o.status && std::strcmp(cmg, o.cmg) == 0 &&
           std::strcmp(motor, o.motor) == 0 && std::strcmp(gv, o.gv) == 0 &&
           std::strcmp(pv, o.pv) == 0 && errorCode == o.errorCode && cog == o.cog &&
           age == o.age;
  }
};

int FileFor(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("tovrel-fuzz-xml", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Run asBytes;
  asBytes.status = tovrel::GroupXmlBytes(bytes, asBytes.message, asBytes.cmg,
                                         &asBytes.errorCode, asBytes.motor, &asBytes.cog,
                                         &asBytes.age, asBytes.gv, asBytes.pv);
  const bool hasNul = bytes.find('\0') != std::string_view::npos;
  if (hasNul && asBytes.status != kXmlFailure) std::abort();

  // The text path on an exact-size copy: nothing may be read past its NUL.
  std::vector<char> text(bytes.begin(), bytes.end());
  text.push_back('\0');
  Run asText;
  asText.status = tovrel::GroupXmlText(text.data(), asText.message, asText.cmg,
                                       &asText.errorCode, asText.motor, &asText.cog,
                                       &asText.age, asText.gv, asText.pv);
  if (!hasNul && !(asText == asBytes && asText.message == asBytes.message)) std::abort();

  const int fd = FileFor(data, size);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  Run asFile;
  asFile.status = tovrel::GroupXmlFile(name.c_str(), asFile.message, asFile.cmg,
                                       &asFile.errorCode, asFile.motor, &asFile.cog,
                                       &asFile.age, asFile.gv, asFile.pv);
  if (hasNul && asFile.status != kXmlFailure) std::abort();
  if (!hasNul && bytes.find('\r') == std::string_view::npos && !(asFile == asBytes))
    std::abort();
  return 0;
}
