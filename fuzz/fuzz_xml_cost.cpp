// The cost of one document: every document up to the size limit must be
// read (or refused) quickly. Run with a per-input time limit (fuzz.sh gives
// -timeout=1 and inputs up to the 1 MiB limit, seeded with large generated
// documents), a slow input is a finding.
#include <cstdint>
#include <string>
#include <string_view>

#include "tovrel_xml.h"
#include "xml_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tovrel::WorkingRecord record;
  std::string message;
  // Through the parser always: the plain reader would take the easy ones.
  tovrel::ParseRecordFromXmlBytes(bytes, record, message);
  return 0;
}
