// The plain-document reader: which documents it takes, and that on every
// document the XML input as a whole reads exactly what the parser reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tovrel.h"
#include "xml_plain.h"
#include "xml_record.h"

namespace {

using tovrel::WorkingRecord;

std::string Example(const char* name) {
  std::ifstream in(std::string(TOVREL_XML_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The record is reset first because the plain reader writes into it. The result is only whether
// the plain reader took the document.
bool ReadsPlain(const std::string& document) {
  WorkingRecord record;
  tovrel::ResetWorkingRecord(record);
  return tovrel::ReadPlainDocument(document, record);
}

// The XML input (plain reader first) against the parser alone: status,
// failure line and every byte of the record.
void ExpectAsParsed(const std::string& document) {
  WorkingRecord built, parsed;
  std::string builtMessage, parsedMessage;
  tovrel::ItemNotes builtNotes, parsedNotes;
  const int builtStatus = tovrel::BuildRecordFromXmlBytes(document, built, builtMessage, &builtNotes);
  const int parsedStatus = tovrel::ParseRecordFromXmlBytes(document, parsed, parsedMessage, &parsedNotes);
  ASSERT_EQ(builtStatus, parsedStatus) << document;
  ASSERT_EQ(builtMessage, parsedMessage) << document;
  // The elements that are no item, named alike by both readers.
  if (builtStatus == 0) {
    ASSERT_EQ(builtNotes.unknown, parsedNotes.unknown) << document;
    // And the values that run on past their fields.
    ASSERT_TRUE(builtNotes.wide == parsedNotes.wide) << document;
  }
  // This compares built.size() bytes, so the terminator byte past the record is checked too.
  ASSERT_EQ(std::string(built.data(), built.size()), std::string(parsed.data(), parsed.size()))
      << document;
}

std::string Wrap(const std::string& items) { return "<ASSESSMENT>" + items + "</ASSESSMENT>"; }

struct FormCase {
  const char* what;
  std::string document;
  // This is whether the plain reader is expected to take the document. Either way the overall
  // result must match the parser.
  bool plain;
};

// Rejected forms fall through to the parser, so ExpectAsParsed checks that declining them changes
// nothing in the result.
TEST(XmlPlainReader, TakesThePlainFormAndLeavesTheRestToTheParser) {
  const std::vector<FormCase> cases = {
      {"example FIM 2.60", Example("fim_2_60.xml"), true},
      {"example FIM 3.10", Example("fim_3_10.xml"), true},
      {"example GG 4.00", Example("gg_4_00.xml"), true},
      {"single-quoted declaration, no encoding",
       "<?xml version='1.0' standalone='yes'?>" + Wrap("<R40>20190101</R40>"), true},
      {"a Latin-1 declaration on ASCII text",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n" + Wrap("<R40>1</R40>"), true},
      {"empty declaration", "<?xml?>" + Wrap("<R40>1</R40>"), true},
      {"upper-case declaration", "<?XML version=\"1.0\"?>" + Wrap("<R40>1</R40>"), false},
      {"declaration closed by > alone", "<?xml version=\"1.0\">" + Wrap("<R40>1</R40>"), false},
      {"processing instruction", "<?xml-stylesheet href=\"a\"?>" + Wrap(""), false},
      {"declaration after a comment", "<!-- a --><?xml version=\"1.0\"?>" + Wrap(""), false},
      {"declaration value with a blank", "<?xml version=\"1 0\"?>" + Wrap(""), false},
      {"comment named ASSESSMENT before it", "<!--ASSESSMENT-->" + Wrap("<R40>1</R40>"),
       false},
      {"comment named ASSESSMENT after it", Wrap("<R40>1</R40>") + "<!--ASSESSMENT-->", true},
      {"unterminated comment", Wrap("<R40>1</R40>") + "<!-- open", false},
      {"no assessment", "<?xml version=\"1.0\"?><!-- none -->", false},
      {"empty assessment", "<ASSESSMENT/>", false},
      {"second root element", Wrap("<R40>1</R40>") + "<OTHER/>", false},
      {"text after the root", Wrap("<R40>1</R40>") + " trailing", false},
      {"attribute on the assessment", "<ASSESSMENT id=\"1\"><R40>1</R40></ASSESSMENT>", false},
      {"attribute on an item", Wrap("<R40 a=\"1\">20190101</R40>"), false},
      {"empty items, blanks before the end", Wrap("<R40/><R6 /><R12></R12 ><R21A>  </R21A>"),
       true},
      {"end tag of another name", Wrap("<R40>1</R6>"), false},
      {"end tag extending the name", Wrap("<R40>1</R40X>"), false},
      {"text directly in the assessment", Wrap("loose<R40>1</R40>"), false},
      {"item holding an element", Wrap("<R40>1<B>2</B></R40>"), false},
      {"item holding a comment", Wrap("<R40>1<!-- c --></R40>"), false},
      {"CDATA", Wrap("<R40><![CDATA[ 1 ]]></R40>"), false},
      {"DOCTYPE", "<!DOCTYPE a>" + Wrap(""), false},
      {"all white space condensed", Wrap("<R24A>\t I10\v\f.9 \r\n</R24A>"), true},
      {"predefined entities", Wrap("<R24A>&amp;&lt;&gt;&quot;&apos;</R24A>"), true},
      {"character references", Wrap("<R24A>&#65;&#x42;&#x6a;&#0000067;</R24A>"), true},
      {"references to blanks keep them", Wrap("<R21A>&#32;&#32;01.2</R21A>"), true},
      {"references to blanks only", Wrap("<R21A>&#32;&#9;</R21A>"), true},
      {"blank reference between runs", Wrap("<R24A>a &#32; b</R24A>"), true},
      {"reference to NUL", Wrap("<R24A>a&#0;b</R24A>"), false},
      {"reference past ASCII", Wrap("<R24A>&#233;</R24A>"), false},
      {"reference to DEL", Wrap("<R24A>&#127;</R24A>"), true},
      {"upper-case hexadecimal mark", Wrap("<R24A>&#X41;</R24A>"), false},
      {"empty reference", Wrap("<R24A>&#;&#x;</R24A>"), false},
      {"unknown entity", Wrap("<R24A>&nbsp;</R24A>"), false},
      {"lone ampersand", Wrap("<R24A>a & b</R24A>"), false},
      {"long reference", Wrap("<R24A>&#00000065;</R24A>"), false},
      {"byte past ASCII", Wrap("<R24A>caf\xC3\xA9</R24A>"), false},
      {"DEL in a name", Wrap("<R24A\x7F>1</R24A\x7F>"), false},
      {"unknown items are read over", Wrap("<NAME>Doe &amp; Co</NAME><R40>1</R40>"), true},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadsPlain(c.document), c.plain);
    ExpectAsParsed(c.document);
  }
}

// Documents made from the pieces the reader knows and the ones it must
// leave alone, then damaged a byte or two at a time: whatever the reader
// makes of them, the result is the parser's.
void GeneratedDocuments(long documents, std::uint32_t seed) {
  // A fixed seed makes the documents the same on every run, so a failing document can be
  // reproduced from the seed and count.
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  // Besides real item names, the list has a lower-case name, a prefix of one, an unknown name and
  // names using other name characters.
  const std::vector<std::string> names = {"R40", "R6", "R12", "R21A", "R24A", "R24B",
                                          "ASMT_SYS_CD", "TRANS_TYPE_CD", "R39AA", "GG0130A1",
                                          "H0400", "NAME", "r40", "R4", "_x", "a.b-c:d"};
  // The texts mix forms the plain reader takes with references, entities and characters it must
  // leave to the parser.
  const std::vector<std::string> texts = {
      "20190101", "IRF-PAI", "  01.2 ", "&#32;&#32;01.1", "I10\t\n.9", "&amp;&lt;x&gt;",
      "&#x41;&#66;", "&#32;", "", " ", "A &#9; B", "&quot;&apos;", "&#0;", "&#200;",
      "&bogus;", "&", "x>y", "\r\n", "1&#x7f;", "19440312"};
  const std::vector<std::string> spaces = {"", " ", "\n", "\r\n  ", "\t", "\v\f"};
  const std::vector<std::string> heads = {
      "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version='1.0'?>",
      "<?xml?>", "<!-- export -->", "<?XML version=\"1.0\"?>", "<!--ASSESSMENT-->"};
  const std::string damage = "<>/&#;=\"' \t\nx!-?AS\x7F\xC3";

  long plain = 0;
  for (long i = 0; i < documents; ++i) {
    std::string items;
    // A document holds zero to seven children.
    const int count = static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) {
      const std::string name = pick(names);
      // In case 0 an empty element is written, in case 1 a comment, and in the other four of six
      // an element with text.
      switch (random() % 6) {
        case 0: items += pick(spaces) + "<" + name + pick(spaces) + "/>"; break;
        case 1: items += pick(spaces) + "<!-- " + pick(texts) + " -->"; break;
        default:
          items += pick(spaces) + "<" + name + ">" + pick(texts) + "</" + name + ">";
      }
    }
    std::string document =
        pick(heads) + pick(spaces) + Wrap(items + pick(spaces)) + pick(spaces);
    // Half the documents stay undamaged; the rest get one or two single-byte changes.
    const int damages = random() % 2 != 0 ? 0 : 1 + static_cast<int>(random() % 2);
    // The emptiness check keeps the modulo below from dividing by zero.
    for (int d = 0; d < damages && !document.empty(); ++d) {
      const size_t at = random() % document.size();
      switch (random() % 3) {
        case 0: document.erase(at, 1); break;
        case 1: document.insert(at, 1, damage[random() % damage.size()]); break;
        default: document[at] = damage[random() % damage.size()];
      }
    }
    if (ReadsPlain(document)) ++plain;
    // This stops at the first document on which the two readers differ, leaving that document in
    // the failure output.
    ASSERT_NO_FATAL_FAILURE(ExpectAsParsed(document));
  }
  // Both readers must have had their share, or the comparison shows little.
  EXPECT_GT(plain, documents / 4);
  EXPECT_LT(plain, documents - documents / 4);
}

TEST(XmlPlainReader, AgreesWithTheParserOnGeneratedDocuments) {
  // The fixed seed gives a repeatable sample in regular runs.
  GeneratedDocuments(50000, 20261212);
}

// The long run, outside CI: scripts/xml-equality.sh. TOVREL_XML_DOCUMENTS
// sets the count (default 2 000 000), TOVREL_XML_SEED the seed.
TEST(XmlPlainReader, DISABLED_AgreesWithTheParserOnManyGeneratedDocuments) {
  const char* count = std::getenv("TOVREL_XML_DOCUMENTS");
  const char* seed = std::getenv("TOVREL_XML_SEED");
  // An unset variable falls back to 2 000 000 documents and seed 1; the texts are parsed as
  // decimal numbers.
  GeneratedDocuments(count ? std::atol(count) : 2000000,
                     seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 1);
}

}  // namespace
