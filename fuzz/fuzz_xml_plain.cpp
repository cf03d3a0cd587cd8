// The plain-document reader against the parser. Whatever the reader accepts,
// the parser must read without failure into the same record; and the XML
// input as a whole (reader first, parser for the rest) must give exactly the
// parser's status, failure line and record on every input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml_plain.h"
#include "xml_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tovrel::WorkingRecord plain, parsed, built;
  std::string parsedMessage, builtMessage;
  const int parsedStatus = tovrel::ParseRecordFromXmlBytes(bytes, parsed, parsedMessage);

  tovrel::ResetWorkingRecord(plain);
  if (tovrel::ReadPlainDocument(bytes, plain) && (parsedStatus != 0 || plain != parsed))
    std::abort();

  const int builtStatus = tovrel::BuildRecordFromXmlBytes(bytes, built, builtMessage);
  if (builtStatus != parsedStatus || builtMessage != parsedMessage || built != parsed)
    std::abort();
  return 0;
}
