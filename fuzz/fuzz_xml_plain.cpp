// The plain-document reader against the parser. Whatever the reader accepts,
// the parser must read without failure into the same record; and the XML
// input as a whole (reader first, parser for the rest) must give exactly the
// parser's status, failure line and record on every input. Besides the bytes
// as they come, each input is tried as an item's text, as the assessment's
// content and as what comes before the assessment, so that most runs reach
// the reader's deeper rules instead of stopping at a broken frame; and as
// choices among pieces of documents, so that whole plain documents come often.
#include <algorithm>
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
  tovrel::ItemNotes plainNotes, parsedNotes, builtNotes;
  const int parsedStatus = tovrel::ParseRecordFromXmlBytes(bytes, parsed, parsedMessage, &parsedNotes);

  tovrel::ResetWorkingRecord(plain);
  if (tovrel::ReadPlainDocument(bytes, plain, &plainNotes) &&
      (parsedStatus != 0 || plain != parsed || plainNotes != parsedNotes))
    std::abort();

  const int builtStatus = tovrel::BuildRecordFromXmlBytes(bytes, built, builtMessage, &builtNotes);
  if (builtStatus != parsedStatus || builtMessage != parsedMessage || built != parsed ||
      (builtStatus == 0 && builtNotes != parsedNotes))
    std::abort();
}

// The bytes as choices of pieces, most of them the plain form's and some
// not, with raw bytes mixed in where a choice asks for them.
std::string Composed(std::string_view bytes) {
  static constexpr std::string_view kHeads[] = {
      "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "<?xml version='1.0'?>",
      "<!-- export -->", "<!--ASSESSMENT-->", "<?XML version=\"1.0\"?>", " \r\n"};
  static constexpr std::string_view kNames[] = {"R40", "R6", "R21A", "R24A", "H0400",
                                                "ASMT_SYS_CD", "NAME", "r40", "a.b-c:d"};
  static constexpr std::string_view kTexts[] = {
      "20190101", "  01.2 ", "&#32;&#32;01.1", "I10\t\n.9", "&amp;&lt;x&gt;", "&#x41;&#66;",
      "&#32;", "", " ", "A &#9; B", "&quot;&apos;", "&#0;", "&#200;", "&bogus;", "&", "x>y"};
  static constexpr std::string_view kSpaces[] = {"", " ", "\n", "\r\n\t", "\v\f"};
  size_t i = 0;
  auto next = [&] { return i < bytes.size() ? static_cast<unsigned char>(bytes[i++]) : 0u; };
  auto pick = [&](const auto& from) { return from[next() % (sizeof from / sizeof from[0])]; };
  auto raw = [&] {
    const size_t length = std::min<size_t>(next() % 8, bytes.size() - i);
    const std::string_view piece = bytes.substr(i, length);
    i += length;
    return piece;
  };
  std::string document(pick(kHeads));
  document += "<ASSESSMENT>";
  while (i < bytes.size()) {
    switch (next() % 6) {
      case 0:
      case 1: {
        const std::string_view name = pick(kNames);
        ((document += '<') += name) += '>';
        document += next() % 4 == 0 ? raw() : pick(kTexts);
        ((document += "</") += name) += '>';
        break;
      }
      case 2: ((document += '<') += pick(kNames)) += "/>"; break;
      case 3: ((document += "<!--") += raw()) += "-->"; break;
      case 4: document += pick(kSpaces); break;
      default: document += raw();
    }
  }
  document += "</ASSESSMENT>";
  document += pick(kSpaces);
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  Check("<ASSESSMENT><R24A>" + bytes + "</R24A></ASSESSMENT>");
  Check("<ASSESSMENT>" + bytes + "</ASSESSMENT>");
  Check(bytes + "<ASSESSMENT><R40>20190101</R40></ASSESSMENT>");
  Check(Composed(bytes));
  return 0;
}
