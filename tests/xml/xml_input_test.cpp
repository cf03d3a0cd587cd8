// XML assessment input: the working record built from a document, the
// failure lines, and grouping through the XML front ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tovrel.h"
#include "outputs.h"
#include "tovrel_xml.h"
#include "xml_chars.h"
#include "xml_guard.h"
#include "xml_record.h"

namespace {

using tovrel::WorkingRecord;

// A blank record is kRecordLength characters: blanks in every position but the last, which holds
// the "%". Each expected record in these tests starts from this and has writes laid over it.
std::string BlankRecord() { return std::string(kRecordLength - 1, ' ') + "%"; }

std::string Assessment(const std::string& items) {
  return "<ASSESSMENT>" + items + "</ASSESSMENT>";
}

// 1-based write, as an expected record is composed.
void Put(std::string& record, int position, const std::string& text) {
  // The text overwrites exactly text.size() characters from the 1-based position, so the string
  // keeps its length while the text stays inside it. For example, Put(r, 882, "123") replaces
  // indexes 881 to 883.
  record.replace(position - 1, text.size(), text);
}

// Builds from text into a record that starts out full of garbage, so a
// missing reset shows up.
std::string BuildFromText(const std::string& xml) {
  // Filling with 'Z' means any byte the builder neither resets nor writes would show up as a 'Z'
  // in the compared string.
  WorkingRecord record;
  record.fill('Z');
  // Starting from "stale" checks that a successful build clears the message rather than leaving it
  // as it was.
  std::string message = "stale";
  const int status = tovrel::BuildRecordFromXmlText(xml.c_str(), record, message);
  EXPECT_EQ(status, 0) << message;
  EXPECT_EQ(message, "");
  // The working record holds one byte past the kRecordLength characters, and the builder must
  // leave a terminator there.
  EXPECT_EQ(record[kRecordLength], '\0');
  // Whichever reader took the document, the parser reads it alike.
  WorkingRecord parsed;
  std::string parsedMessage;
  EXPECT_EQ(tovrel::ParseRecordFromXmlBytes(xml, parsed, parsedMessage), 0) << parsedMessage;
  EXPECT_EQ(std::string(parsed.data(), kRecordLength), std::string(record.data(), kRecordLength));
  // Only the kRecordLength characters are returned. The terminator is checked above and is not
  // part of the expected record.
  return std::string(record.data(), kRecordLength);
}

// The file is read in binary mode so that carriage returns reach the caller unchanged. A file that
// cannot be opened is reported by a non-fatal check and yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

using tovrel::test::Outputs;

// ---------------------------------------------------------------------------
// The working record

struct WriteCase {
  const char* what;
  std::string items;                               // children of ASSESSMENT
  std::vector<std::pair<int, std::string>> writes;  // expected, in order
};

// Writes are applied in the listed order with no clipping to field width, so a text longer than
// its field runs into the next field. For example, R24B writes "12345678" at 762 to 769, then R24A
// writes nine characters at 754 to 762, replacing the '1' at 762 with 'I'.
TEST(XmlRecord, ItemElementsAreWrittenAtTheirPositions) {
  const std::vector<WriteCase> cases = {
      {"no item elements: blanks and the final %", "", {}},
      {"short text leaves the rest of the field blank",
       "<ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD>", {{1, "IRF-PAI"}}},
      {"lower-case name matches nothing", "<asmt_sys_cd>IRF-PAI</asmt_sys_cd>", {}},
      {"name extending an item matches nothing",
       "<ASMT_SYS_CDX>IRF-PAI</ASMT_SYS_CDX>", {}},
      {"prefix of an item name matches nothing", "<ASMT_SYS_C>IRF-PAI</ASMT_SYS_C>", {}},
      {"three characters in a two-character field run on",
       "<R39AA>123</R39AA>", {{882, "123"}}},
      {"later R40 overwrites as far as its text reaches",
       "<R40>20190101</R40><R40>99</R40>", {{996, "20190101"}, {996, "99"}}},
      {"long text overwrites the next field written earlier",
       "<R24B>12345678</R24B><R24A>ABCDEFGHI</R24A>",
       {{762, "12345678"}, {754, "ABCDEFGHI"}}},
      {"last item runs on past position 1615", "<H0400>123</H0400>", {{1615, "123"}}},
      {"item nested in another child is ignored",
       "<OTHER><R40>20190101</R40></OTHER>", {}},
      {"item nested in an item is ignored; the outer text counts",
       "<R12>20190101<R40>20190202</R40></R12>", {{688, "20190101"}}},
      {"entity and character references are decoded",
       "<R24A>A&amp;B&lt;&#67;&#x44;</R24A>", {{754, "A&B<CD"}}},
      {"white space is condensed and trimmed",
       "<R24A>\n   I10 \t  .9  \n</R24A>", {{754, "I10 .9"}}},
      {"character references keep leading blanks",
       "<R21A>&#32;&#32;01.2</R21A>", {{720, "  01.2"}}},
      {"CDATA keeps its white space", "<R24A><![CDATA[ I1  0 ]]></R24A>",
       {{754, " I1  0 "}}},
      {"attributes are ignored", "<R40 source=\"ward\">20190101</R40>",
       {{996, "20190101"}}},
      {"attributes only: nothing written", "<R40 value=\"20190101\"/>", {}},
      {"comments among items are ignored",
       "<!-- <R40>20190101</R40> --><R6>19400101</R6><!-- end -->",
       {{657, "19400101"}}},
      {"text before a comment inside an item counts",
       "<R40>2019<!-- rest later --></R40>", {{996, "2019"}}},
      {"item starting with a comment: nothing written",
       "<R40><!-- none -->20190101</R40>", {}},
      {"empty elements write nothing", "<R40></R40><R6/><R12>   </R12>", {}},
      {"text directly in the assessment is ignored",
       "loose text<R6>19400101</R6>more", {{657, "19400101"}}},
      {"unknown elements are skipped, later items still read",
       "<PATIENT_NAME>Doe</PATIENT_NAME><R6>19400101</R6>", {{657, "19400101"}}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = BlankRecord();
    // Later writes land over earlier ones where they overlap, in the same order the builder meets
    // the elements.
    for (const auto& [position, text] : c.writes) Put(expected, position, text);
    EXPECT_EQ(BuildFromText(Assessment(c.items)), expected);
  }
}

// Every item row is found by its name, whatever slot its name lands in; a
// name that appears twice in the table keeps its first row.
TEST(XmlRecord, EveryItemNameReachesItsRow) {
  // Names already tested are kept here; only the first row of a duplicated name is expected to be
  // reachable.
  std::vector<std::string> seen;
  for (const ItemRow& row : iTems) {
    // strnlen bounds the scan because a name that fills its array may have no terminator.
    const std::string name(row.name, strnlen(row.name, sizeof row.name));
    // Empty slots and repeated names are skipped.
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    SCOPED_TRACE(name);
    std::string expected = BlankRecord();
    // "Q7" is two characters, so it fits any field of width two or more and runs on otherwise; the
    // expectation is built the same way in both cases.
    Put(expected, row.position, "Q7");
    EXPECT_EQ(BuildFromText(Assessment("<" + name + ">Q7</" + name + ">")), expected);
  }
  // This guards against the loop silently testing nothing if the table were empty or mostly blank.
  EXPECT_GT(seen.size(), 60u);
}

// Only the first top-level ASSESSMENT is read. A leading declaration and comment, an earlier
// sibling element holding an R40, and a second ASSESSMENT after it all leave the record as one R40
// write.
TEST(XmlRecord, DocumentAroundTheAssessmentIsIgnored) {
  std::string expected = BlankRecord();
  Put(expected, 996, "20190101");
  const std::vector<std::string> documents = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- export -->\n" +
          Assessment("<R40>20190101</R40>"),
      "<HEADER><R40>11111111</R40></HEADER>" + Assessment("<R40>20190101</R40>"),
      Assessment("<R40>20190101</R40>") + "<ASSESSMENT><R6>19400101</R6></ASSESSMENT>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(BuildFromText(document), expected);
  }
}

// No text, however long, may leave the working record or touch its "%" and
// terminator; a long name simply matches nothing.
TEST(XmlRecord, OversizedNamesAndTextsStayInsideTheRecord) {
  const std::string huge(100000, 'x');
  // This is the 1-based position of the last blank, just before the "%".
  const int last = kRecordLength - 1;  // last blank position

  std::string fromH0400 = BlankRecord();
  // From 1615 through the last blank there are last - 1615 + 1 characters, so the huge text fills
  // exactly that span and stops short of the "%".
  Put(fromH0400, 1615, std::string(last - 1615 + 1, 'x'));
  EXPECT_EQ(BuildFromText(Assessment("<H0400>" + huge + "</H0400>")), fromH0400);

  std::string fromStart = BlankRecord();
  // Starting at position 1, the text covers every blank position, 1 through last, and nothing
  // beyond.
  Put(fromStart, 1, std::string(last, 'x'));
  EXPECT_EQ(BuildFromText(Assessment("<ASMT_SYS_CD>" + huge + "</ASMT_SYS_CD>")),
            fromStart);

  // Just past the 192 characters that are always accepted: written whole.
  const std::string text193(193, 'y');
  // 193 characters from 1615 end at 1807, inside the record, so nothing is cut.
  std::string whole = BlankRecord();
  Put(whole, 1615, text193);
  EXPECT_EQ(BuildFromText(Assessment("<H0400>" + text193 + "</H0400>")), whole);

  // The name begins with "R40" but is longer, so it matches no row and the record stays blank.
  const std::string longName = "R40" + std::string(100000, 'N');
  EXPECT_EQ(BuildFromText(Assessment("<" + longName + ">20190101</" + longName + ">")),
            BlankRecord());

  // Through the grouping front end, an oversized text still gives a record that TOVREL grades. The
  // status is TOVREL's own, equal to the error code output, and not the XML failure status.
  Outputs out;
  std::string message;
  const int status = tovrel::GroupXmlText(
      Assessment("<H0400>" + huge + "</H0400>").c_str(), message, out.cmg,
      &out.errorCode, out.motorScore, &out.cogScore, &out.age, out.grouperVersion,
      out.programVersion);
  EXPECT_NE(status, kXmlFailure);
  EXPECT_EQ(status, out.errorCode);
  EXPECT_EQ(message, "");
}

// ---------------------------------------------------------------------------
// Failures: status 99, one line, no output written

struct FailureCase {
  const char* what;
  // A null pointer stands for no document and must give the same line as empty text.
  const char* xml;  // may be null
  // This is the line the loud front end prints and the quiet one returns. For text input, the
  // place between "in" and ":" is empty.
  std::string line;
};

// Each case goes through both the printing front end and the quiet one. Both must return
// kXmlFailure, give the same single line, and leave every output as default-constructed.
TEST(XmlText, UnusableDocumentsGiveTheirLineAndTouchNoOutput) {
  const std::vector<FailureCase> cases = {
      {"empty text", "", "Error in : Error document empty.\n"},
      {"null text", nullptr, "Error in : Error document empty.\n"},
      {"only white space", "  \n ", "Error in : Error document empty.\n"},
      {"unclosed element", "<ASSESSMENT><R40>2019",
       "Error in : Error reading Element value.\n"},
      {"mismatched end tag", "<ASSESSMENT><R40>2019</R41></ASSESSMENT>",
       "Error in : Error reading end tag.\n"},
      {"no ASSESSMENT element", "<OTHER><R40>20190101</R40></OTHER>",
       "Error in : No ASSESSMENT element\n"},
      {"ASSESSMENT below the top level", "<ROOT><ASSESSMENT/></ROOT>",
       "Error in : No ASSESSMENT element\n"},
      {"lower-case assessment", "<assessment><R40>20190101</R40></assessment>",
       "Error in : No ASSESSMENT element\n"},
      {"comment only: no root element", "<!-- nothing here -->",
       "Error in : No ASSESSMENT element\n"},
      {"first ASSESSMENT node is a comment",
       "<!--ASSESSMENT-->" "<ASSESSMENT><R40>20190101</R40></ASSESSMENT>",
       "Error in : The first ASSESSMENT node is not an element\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A default-constructed Outputs is the reference; equality with it shows that no output field
    // was written.
    const Outputs untouched;

    Outputs out;
    // Standard output is captured so the printed failure line can be compared byte for byte.
    testing::internal::CaptureStdout();
    const int status = TOVREL_XML(c.xml, out.cmg, &out.errorCode, out.motorScore,
                                  &out.cogScore, &out.age, out.grouperVersion,
                                  out.programVersion);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(status, kXmlFailure);
    EXPECT_EQ(out, untouched);

    // The quiet variant hands the same line back and prints nothing.
    Outputs quiet;
    std::string message;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tovrel::GroupXmlText(c.xml, message, quiet.cmg, &quiet.errorCode,
                                   quiet.motorScore, &quiet.cogScore, &quiet.age,
                                   quiet.grouperVersion, quiet.programVersion),
              kXmlFailure);
    // The quiet variant must print nothing even though it fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(message, c.line);
    EXPECT_EQ(quiet, untouched);
  }
}

// ---------------------------------------------------------------------------
// Hostile documents: refused with a failure line, through text and file alike

std::string Repeat(const std::string& piece, int times) {
  // Concatenates piece times times; zero or fewer times gives an empty string.
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The ASSESSMENT counts as one level, so depth - 1 "a" levels give depth in all. For example,
// Nested(257) has 256 "a" levels plus the assessment, one past the limit.
std::string Nested(int depth) {
  return Assessment(Repeat("<a>", depth - 1) + Repeat("</a>", depth - 1));
}

// `count` attributes with short distinct names, as an attacker packs them.
std::string Attributes(long count, long first = 0) {
  std::string out;
  // Names run from a<first> to a<first + count - 1> with empty values; the offset keeps names
  // distinct across elements.
  for (long i = first; i < first + count; ++i) out += " a" + std::to_string(i) + "=''";
  return out;
}

// One element, or `elements` elements, each with `perElement` attributes.
std::string WithAttributes(long perElement, int elements = 1) {
  std::string items;
  // Element e takes names starting at e * perElement, so 32 elements of 128 give 4096 distinct
  // names in all.
  for (int e = 0; e < elements; ++e) items += "<X" + Attributes(perElement, e * perElement) + "/>";
  return Assessment(items);
}

// 254 levels below the assessment, then `children` empty elements in the
// innermost: each child counts 256 (itself and 255 elements around it), the
// levels above them 32 640 in all.
std::string DeepWithChildren(int children) {
  // At the limit, 8064 children count 8064 * 256 = 2 064 384, plus 32 640 for the levels, which is
  // 2 097 024 and not more than 2 097 152. One more child adds 256, giving 2 097 280, which is
  // over.
  return Assessment(Repeat("<a>", 254) + Repeat("<b/>", children) + Repeat("</a>", 254));
}

struct HostileCase {
  const char* what;
  std::string document;
  // Otherwise this is the text that follows "Error in : " in the text front end, or "Error=" in
  // the file front end.
  std::string description;  // empty: accepted
};

std::vector<HostileCase> HostileCases() {
  // A declared Latin-1 encoding makes the document not plain UTF-8, and the cases using it meet
  // the stricter counts for such documents.
  const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?>";
  // Each cutoff appears as an accepted case at the limit and a refused case one step past it. The
  // counts include the declaration and the assessment's own markup. In "32768 nodes", the 32767
  // children plus the ASSESSMENT make 32768. The five markup starts from the declaration, the
  // ASSESSMENT tags and the N tags bring 16378 "<!>" to 16383. The declaration's two equals signs
  // bring 126 attributes to 128.
  return {
      // A multi-byte lead at the very end once made the parser read past the text.
      {"UTF-8 lead byte at the end", std::string("<?xml><E>\xF3"), "Error reading Element value."},
      {"attribute value cut after a lead byte",
       "<?xml version='1.0'?><ASSESSMENT><R40 a='\xC3", "Error parsing Element."},
      {"lead byte at the end after a byte-order mark", "\xEF\xBB\xBF<ASSESSMENT><R40>\xE2",
       "Error reading Element value."},
      {"100000 nested elements", Assessment(Repeat("<a>", 100000)),
       "Elements nested deeper than 256 levels"},
      {"256 levels", Nested(256), ""},
      {"257 levels", Nested(257), "Elements nested deeper than 256 levels"},
      {"nesting hidden behind a quoted />", Repeat("<a x=\"/>\">", 300),
       "Elements nested deeper than 256 levels"},
      {"nesting hidden behind end tags in comments", Repeat("<a><!-- </a> -->", 300),
       "Elements nested deeper than 256 levels"},
      {"nesting hidden behind end tags in a character reference", Repeat("<a>&#</a>#1;", 300),
       "Elements nested deeper than 256 levels"},
      {"many siblings are not deep", Assessment(Repeat("<R40>1</R40>", 5000)), ""},
      {"Latin-1 text with few elements", latin1 + Assessment("<N>\xE9</N>"), ""},
      {"Latin-1 text with many elements", latin1 + Assessment(Repeat("<N>\xE9</N>", 1100)),
       "More than 1024 elements in a document that is not plain UTF-8"},
      {"128 attributes on one element", WithAttributes(128), ""},
      {"129 attributes on one element", WithAttributes(129),
       "More than 128 attributes on one element"},
      {"4096 attributes in all", WithAttributes(128, 32), ""},
      {"4097 attributes in all", WithAttributes(128, 32) + "<Y a=''/>",
       "More than 4096 attributes in the document"},
      {"attributes of an element hidden in a quoted value",
       Assessment("<X a='<Y'" + Attributes(200) + "/>"),
       "More than 128 attributes on one element"},
      {"an equals sign in text, comments, CDATA and values is no attribute",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>" +
           Assessment(Repeat("<R40 a='=='>a=b<!-- c=d --><![CDATA[e=f]]>&#61;</R40>", 300)),
       ""},
      {"the nesting work at its limit", DeepWithChildren(8064), ""},
      {"the nesting work over its limit", DeepWithChildren(8065),
       "Too many nodes nested too deeply (each counted once per element around it, more than "
       "2097152)"},
      {"32768 nodes", Assessment(Repeat("<a/>", 32767)), ""},
      {"32769 nodes", Assessment(Repeat("<a/>", 32768)),
       "More than 32768 nodes (elements, texts, comments and the like) in the document"},
      {"Latin-1 text with 16383 markup starts",
       latin1 + Assessment("<N>\xE9</N>" + Repeat("<!>", 16378)), ""},
      {"Latin-1 text with 16384 markup starts",
       latin1 + Assessment("<N>\xE9</N>" + Repeat("<!>", 16379)),
       "More than 32768 possible nodes in a document that is not plain UTF-8"},
      {"Latin-1 text with 128 equals signs", latin1 + Assessment("<N>\xE9</N>" + Attributes(126)), ""},
      {"Latin-1 text with 129 equals signs", latin1 + Assessment("<N>\xE9</N>" + Attributes(127)),
       "More than 128 possible attributes in a document that is not plain UTF-8"},
      {"Latin-1 text with many nodes", latin1 + Assessment(Repeat("<N>\xE9</N>", 300)), ""},
      {"Latin-1 text with too many nodes for the elements", latin1 + Assessment(Repeat("<N>\xE9</N><!---->", 800)),
       "Too many nodes for the possible nesting in a document that is not plain UTF-8"},
      {"NUL after the root element", std::string("<ASSESSMENT/>\0junk", 18),
       "Null character in the document"},
      {"larger than 1 MiB", Assessment(std::string(1 << 20, ' ')),
       "Document larger than 1048576 bytes"},
  };
}

// Each hostile case goes through the byte builder, and each refused case also through the printing
// text front end.
TEST(XmlText, HostileDocumentsAreRefusedWithTheirLine) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.what);
    WorkingRecord record;
    std::string message;
    const int status = tovrel::BuildRecordFromXmlBytes(c.document, record, message);
    if (c.description.empty()) {
      EXPECT_EQ(status, 0) << message;
      continue;
    }
    // A refused document must leave the record in its reset state, the blank record, and not
    // partly written.
    EXPECT_EQ(status, kXmlFailure);
    EXPECT_EQ(message, "Error in : " + c.description + "\n");
    EXPECT_EQ(std::string(record.data(), kRecordLength), BlankRecord());
    // Documents with a NUL are skipped for the C-string front end, because c_str would end the
    // text at the NUL and it would be a different document.
    if (c.document.find('\0') != std::string::npos) continue;
    Outputs out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(TOVREL_XML(c.document.c_str(), out.cmg, &out.errorCode, out.motorScore,
                         &out.cogScore, &out.age, out.grouperVersion, out.programVersion),
              kXmlFailure);
    // The printed line must equal the message the byte builder returned.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(out, Outputs());
  }
}

// The document an attack used: one element with 143 364 attributes of the
// shortest distinct names, about 1 000 784 bytes. The parser would check
// each against all before it; the guard refuses it before parsing.
std::string ManyAttributeAttack() {
  // Every ASCII character the name rules allow is collected: first holds those that may start a
  // name, next those that may follow.
  std::string first, next;
  for (int c = 0; c < 128; ++c) {
    if (tovrel::xml_chars::NameStart(static_cast<char>(c))) first += static_cast<char>(c);
    if (tovrel::xml_chars::NameChar(static_cast<char>(c))) next += static_cast<char>(c);
  }
  std::string doc = "<ASSESSMENT>\n<R40";
  long made = 0;
  // The counter stops the document at 143 364 attributes, partway through the three-character
  // names.
  const auto add = [&](const std::string& name) {
    if (made++ < 143364) doc += " " + name + "=''";
  };
  for (char a : first) add(std::string(1, a));
  // One-, two- and three-character names are generated in turn, each distinct, so no two
  // attributes on the element repeat.
  for (char a : first) for (char b : next) add(std::string{a, b});
  for (char a : first) for (char b : next) for (char c : next) add(std::string{a, b, c});
  return doc + ">20190101</R40>\n</ASSESSMENT>\n";
}

TEST(XmlText, ManyAttributeAttackIsRefused) {
  const std::string attack = ManyAttributeAttack();
  // The size sits below kXmlMaxDocumentBytes, so the refusal has to come from the attribute count
  // and not from the size limit.
  ASSERT_GT(attack.size(), 990000u);
  ASSERT_LT(attack.size(), tovrel::kXmlMaxDocumentBytes);
  WorkingRecord record;
  std::string message;
  EXPECT_EQ(tovrel::BuildRecordFromXmlBytes(attack, record, message), kXmlFailure);
  EXPECT_EQ(message, "Error in : More than 128 attributes on one element\n");
  // The C-string front end must refuse it with the same line as the byte front end.
  EXPECT_EQ(tovrel::BuildRecordFromXmlText(attack.c_str(), record, message), kXmlFailure);
  EXPECT_EQ(message, "Error in : More than 128 attributes on one element\n");
}

// Each test gets its own directory from mkdtemp. Files made through Write or pushed onto files_
// are removed in TearDown, and rmdir only succeeds once the directory is empty.
class XmlFile : public testing::Test {
 protected:
  void SetUp() override {
    // The pattern is a writable array because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tovrel_xml_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any reader opens it.
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// A file that cannot be loaded gives a "Could not load xml file" line carrying the loader's
// description. A file that loads but has no ASSESSMENT gives an "Error in <path>" line instead.
// The doubled period comes from a description that already ends in one.
TEST_F(XmlFile, UnusableFilesGiveTheirLineAndTouchNoOutput) {
  const std::string missing = dir_ + "/no such file.xml";
  const std::string empty = Write("empty.xml", "");
  const std::string broken = Write("broken.xml", "<ASSESSMENT><R40>2019</R41></ASSESSMENT>");
  const std::string other = Write("other.xml", "<OTHER><R40>20190101</R40></OTHER>");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing, "Could not load xml file " + missing +
                    ". Error=Failed to open file. Exiting.\n"},
      {empty, "Could not load xml file " + empty +
                  ". Error=Error document empty.. Exiting.\n"},
      {broken, "Could not load xml file " + broken +
                   ". Error=Error reading end tag.. Exiting.\n"},
      {dir_, "Could not load xml file " + dir_ + ". Error=Is a directory. Exiting.\n"},
      {other, "Error in " + other + ": No ASSESSMENT element\n"},
  };
  for (const auto& [path, line] : cases) {
    SCOPED_TRACE(path);
    const Outputs untouched;
    Outputs out;
    testing::internal::CaptureStdout();
    const int status = TOVREL_XML_FILE(path.c_str(), out.cmg, &out.errorCode,
                                       out.motorScore, &out.cogScore, &out.age,
                                       out.grouperVersion, out.programVersion);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_EQ(status, kXmlFailure);
    EXPECT_EQ(out, untouched);
  }

  Outputs out;
  testing::internal::CaptureStdout();
  // A null path is refused with an empty name and its own description.
  EXPECT_EQ(TOVREL_XML_FILE(nullptr, out.cmg, &out.errorCode, out.motorScore,
                            &out.cogScore, &out.age, out.grouperVersion,
                            out.programVersion),
            kXmlFailure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Could not load xml file . Error=No file name given. Exiting.\n");
  EXPECT_EQ(out, Outputs());
}

// Every hostile document, written to a file, must be refused with the load-failure line, or
// accepted with a status other than the failure status.
TEST_F(XmlFile, HostileFilesAreRefusedWithTheirLine) {
  int n = 0;
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.what);
    // The numbered names keep each case's file distinct within the one directory.
    const std::string path = Write("hostile" + std::to_string(++n) + ".xml", c.document);
    Outputs out;
    testing::internal::CaptureStdout();
    const int status = TOVREL_XML_FILE(path.c_str(), out.cmg, &out.errorCode, out.motorScore,
                                       &out.cogScore, &out.age, out.grouperVersion,
                                       out.programVersion);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.description.empty()) {
      EXPECT_NE(status, kXmlFailure) << printed;
      continue;
    }
    EXPECT_EQ(status, kXmlFailure);
    EXPECT_EQ(printed, "Could not load xml file " + path + ". Error=" + c.description +
                           ". Exiting.\n");
    EXPECT_EQ(out, Outputs());
  }
}

// A FIFO has no size to read up front; it is read like any file.
TEST_F(XmlFile, FifoIsReadLikeAFile) {
  const std::string fifo = dir_ + "/fifo";
  // mkfifo creates the named pipe; it is pushed onto files_ so TearDown removes it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  files_.push_back(fifo);
  const std::string xml = ReadFile(std::string(TOVREL_XML_EXAMPLES_DIR) + "/gg_4_00.xml");
  // The write runs on its own thread because opening a FIFO for writing blocks until a reader
  // opens it. The builder's open below releases it.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << xml; });
  WorkingRecord fromFifo;
  std::string message;
  const int status = tovrel::BuildRecordFromXmlFile(fifo.c_str(), fromFifo, message);
  // The join comes after the read, since the writer cannot finish until the builder has opened and
  // drained the FIFO.
  writer.join();
  ASSERT_EQ(status, 0) << message;
  EXPECT_EQ(std::string(fromFifo.data(), kRecordLength), BuildFromText(xml));
}

// Line ends are made LF before parsing, as the parser's own file loading did.
TEST_F(XmlFile, CrLfFileBuildsTheSameRecordAsText) {
  // The text mixes a CRLF, a CRLF inside an item's text and lone CRs, so both conversions are
  // exercised.
  const std::string xml = "<ASSESSMENT>\r\n<R40>2019\r\n0101</R40>\r<R39AA>1\r2</R39AA></ASSESSMENT>";
  WorkingRecord fromFile;
  std::string message;
  ASSERT_EQ(tovrel::BuildRecordFromXmlFile(Write("crlf.xml", xml).c_str(), fromFile, message), 0)
      << message;
  std::string lf = xml;
  // The CR of each CRLF pair is dropped first; only then are the lone CRs left turned into LF, so
  // a pair gives one LF and not two.
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  for (char& c : lf) if (c == '\r') c = '\n';
  EXPECT_EQ(std::string(fromFile.data(), kRecordLength), BuildFromText(lf));
}

TEST_F(XmlFile, FileAndTextBuildTheSameRecord) {
  // R39AA's three characters run past its field, so this also checks that the file and text paths
  // treat run-on text alike.
  const std::string xml = Assessment("<R40>20190101</R40><R39AA>123</R39AA>");
  WorkingRecord fromFile;
  std::string message;
  ASSERT_EQ(tovrel::BuildRecordFromXmlFile(Write("a.xml", xml).c_str(), fromFile,
                                           message),
            0)
      << message;
  EXPECT_EQ(std::string(fromFile.data(), kRecordLength), BuildFromText(xml));
}

// ---------------------------------------------------------------------------
// Grouping

// A grouping failure is TOVREL's own status, not an XML failure.
TEST(XmlText, GroupingStatusPassesThroughSilently) {
  Outputs out;
  testing::internal::CaptureStdout();
  // An empty assessment builds the blank record, which TOVREL grades with its own status. Nothing
  // is printed, because that status is not an XML failure.
  const int status = TOVREL_XML(Assessment("").c_str(), out.cmg, &out.errorCode,
                                out.motorScore, &out.cogScore, &out.age,
                                out.grouperVersion, out.programVersion);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  Outputs direct;
  const std::string blank = BlankRecord();
  // Calling TOVREL directly on the blank record gives the status and outputs the XML path must
  // match.
  const int expected =
      TOVREL(blank.c_str(), direct.cmg, &direct.errorCode, direct.motorScore,
             &direct.cogScore, &direct.age, direct.grouperVersion,
             direct.programVersion);
  EXPECT_EQ(status, expected);
  EXPECT_EQ(status, 1);  // a blank system code
  EXPECT_EQ(out, direct);
}

// Each example document and the fixed-width record it describes: the same
// record, and the same seven outputs through every front end.
TEST(XmlExamples, DocumentAndRecordGroupAlike) {
  // Each example has a .txt holding the fixed-width record plus a newline, so it is kRecordLength
  // + 1 bytes. The record built from the .xml must equal it, and TOVREL on the record, on the XML
  // text and on the XML file must give status 0 and equal outputs.
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(TOVREL_XML_EXAMPLES_DIR) + "/" + name;
    std::string record = ReadFile(base + ".txt");
    ASSERT_EQ(record.size(), static_cast<size_t>(kRecordLength + 1));
    ASSERT_EQ(record.back(), '\n');
    record.pop_back();
    const std::string xml = ReadFile(base + ".xml");

    WorkingRecord built;
    std::string message;
    ASSERT_EQ(tovrel::BuildRecordFromXmlFile((base + ".xml").c_str(), built, message), 0)
        << message;
    EXPECT_EQ(std::string(built.data(), kRecordLength), record);

    Outputs fromRecord, fromText, fromFile;
    EXPECT_EQ(TOVREL(record.c_str(), fromRecord.cmg, &fromRecord.errorCode,
                     fromRecord.motorScore, &fromRecord.cogScore, &fromRecord.age,
                     fromRecord.grouperVersion, fromRecord.programVersion),
              0)
        << fromRecord;
    // A single capture spans both XML calls, so any output from either fails the empty check.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TOVREL_XML(xml.c_str(), fromText.cmg, &fromText.errorCode,
                         fromText.motorScore, &fromText.cogScore, &fromText.age,
                         fromText.grouperVersion, fromText.programVersion),
              0);
    EXPECT_EQ(TOVREL_XML_FILE((base + ".xml").c_str(), fromFile.cmg,
                              &fromFile.errorCode, fromFile.motorScore,
                              &fromFile.cogScore, &fromFile.age,
                              fromFile.grouperVersion, fromFile.programVersion),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fromText, fromRecord);
    EXPECT_EQ(fromFile, fromRecord);
  }
}

}  // namespace
