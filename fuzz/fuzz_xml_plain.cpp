// The plain-document reader against the parser. Whatever the reader accepts,
// the parser must read without failure into the same record; and the XML
// input as a whole (reader first, parser for the rest) must give exactly the
// parser's status, failure line and record on every input. Besides the bytes
// as they come, each input is tried as an item's text, as the assessment's
// content and as what comes before the assessment, so that most runs reach
// the reader's deeper rules instead of stopping at a broken frame.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml_plain.h"
#include "xml_record.h"

namespace {

void Check(std::string_view bytes) {
  tovrel::WorkingRecord plain, parsed, built;
  std::string parsedMessage, builtMessage;
  const int parsedStatus = tovrel::ParseRecordFromXmlBytes(bytes, parsed, parsedMessage);

  tovrel::ResetWorkingRecord(plain);
  if (tovrel::ReadPlainDocument(bytes, plain) && (parsedStatus != 0 || plain != parsed))
    std::abort();

  const int builtStatus = tovrel::BuildRecordFromXmlBytes(bytes, built, builtMessage);
  if (builtStatus != parsedStatus || builtMessage != parsedMessage || built != parsed)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  Check("<ASSESSMENT><R24A>" + bytes + "</R24A></ASSESSMENT>");
  Check("<ASSESSMENT>" + bytes + "</ASSESSMENT>");
  Check(bytes + "<ASSESSMENT><R40>20190101</R40></ASSESSMENT>");
  return 0;
}
