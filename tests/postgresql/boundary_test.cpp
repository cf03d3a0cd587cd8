// The PostgreSQL extension's boundary: what the server-side C code gets back
// for any input, without a server.
#include "boundary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "explain.h"
#include "result.h"
#include "tier_tables.h"

namespace {

std::string ReadExample(const std::string& name) {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FirstRecord() {
  std::string line = ReadExample("records.txt");
  return line.substr(0, line.find('\n'));
}

TovrelPgResult Record(const std::string& text) {
  TovrelPgResult r;
  // Filling with a nonzero byte means a field the boundary leaves unwritten cannot pass as zero or
  // as an empty string.
  std::memset(&r, 0x5a, sizeof r);  // every field must be written
  tovrel_pg_group_record(text.data(), text.size(), &r);
  return r;
}

TovrelPgResult Xml(const std::string& text) {
  TovrelPgResult r;
  std::memset(&r, 0x5a, sizeof r);
  tovrel_pg_group_xml(text.data(), text.size(), &r);
  return r;
}

// The message is built from its pointer and its length, so the text is taken exactly as long as
// the boundary reports.
std::string Message(const TovrelPgResult& r) { return std::string(r.message, r.messageLength); }

TEST(PgBoundaryRecord, GroupedRecordFillsEveryOutput) {
  const TovrelPgResult r = Record(FirstRecord());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.grouped, 1);
  EXPECT_STREQ(r.cmg, "B0105");
  EXPECT_EQ(r.tier, 'B');
  EXPECT_STREQ(r.motorScore, "34.8");
  EXPECT_EQ(r.cogScore, 23);
  EXPECT_EQ(r.age, 69);
  EXPECT_STREQ(r.grouperVersion, "2.60");
  EXPECT_STREQ(r.programVersion, "4.00");
  EXPECT_EQ(r.messageLength, 0u);
}

// An empty record fails a check: status 1 with grouped still 1, yet the tier stays NUL and the CMG
// is five blanks.
TEST(PgBoundaryRecord, FailedCheckHasNoTierAndNoMessage) {
  const TovrelPgResult r = Record("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.grouped, 1);
  EXPECT_EQ(r.tier, '\0');
  EXPECT_STREQ(r.cmg, "     ");
  EXPECT_EQ(r.messageLength, 0u);
}

TEST(PgBoundaryRecord, OnlyTheFirstRecordLengthIsRead) {
  const std::string record = FirstRecord();
  // The first record must be exactly one record length, so everything appended below lies past
  // what the boundary should read.
  ASSERT_EQ(record.size(), static_cast<size_t>(TOVREL_PG_RECORD_LENGTH));
  const TovrelPgResult plain = Record(record);
  // A huge tail is never copied: the boundary reads a record's worth only.
  const TovrelPgResult longer = Record(record + std::string(1 << 20, 'x'));
  // Only the bytes before `message` are compared, padding included; both results were pre-filled
  // with the same byte, so any byte changed by the tail shows up here.
  EXPECT_EQ(std::memcmp(&plain, &longer, offsetof(TovrelPgResult, message)), 0);
}

// The example XML and the first line of its matching record text must group to the same CMG and
// tier.
TEST(PgBoundaryXml, ExampleGroupsAsItsRecord) {
  const TovrelPgResult xml = Xml(ReadExample("xml/gg_4_00.xml"));
  std::string record = ReadExample("xml/gg_4_00.txt");
  record = record.substr(0, record.find('\n'));
  const TovrelPgResult rec = Record(record);
  EXPECT_EQ(xml.status, 0);
  EXPECT_STREQ(xml.cmg, rec.cmg);
  EXPECT_EQ(xml.tier, rec.tier);
  EXPECT_EQ(xml.messageLength, 0u);
}

TEST(PgBoundaryXml, UnreadableDocumentsGiveStatus99AndAReason) {
  // The third document is built with an explicit length of 26 (12 for the opening tag, 1 NUL, 13
  // for the closing tag), so the NUL stays in the string.
  const struct Case {
    std::string doc, message;
  } cases[] = {
      {"", "Error document empty."},
      {"<ASSESSMENT><R40>", "Error reading Element value."},
      {std::string("<ASSESSMENT>\0</ASSESSMENT>", 26), "Null character in the document"},
  };
  for (const Case& c : cases) {
    const TovrelPgResult r = Xml(c.doc);
    EXPECT_EQ(r.status, 99) << c.doc;
    EXPECT_EQ(r.grouped, 0) << c.doc;
    EXPECT_EQ(r.tier, '\0') << c.doc;
    EXPECT_EQ(Message(r), c.message) << c.doc;
    // The message must also end in a NUL at `messageLength`, so C code can read it as a plain
    // string.
    EXPECT_EQ(r.message[r.messageLength], '\0');
  }
}

TEST(PgBoundaryXml, OversizedDocumentIsRefusedUnread) {
  TovrelPgResult r;
  // A null pointer with a length one past the limit checks that the size alone decides the
  // refusal, before any byte is read.
  tovrel_pg_group_xml(nullptr, TOVREL_PG_XML_MAX_BYTES + 1, &r);
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(r.grouped, 0);
  EXPECT_EQ(Message(r), "Document larger than 1048576 bytes");
  // The XML input, reading such a document, refuses it in the same words.
  tovrel::Result read;
  // A document of that many spaces, read in full by the XML input, must get the very message the
  // boundary gave.
  tovrel::GroupXmlText(std::string(TOVREL_PG_XML_MAX_BYTES + 1, ' '), read);
  EXPECT_EQ(read.status, 99);
  EXPECT_EQ(read.message, Message(r));
}

// Concatenates `n` copies of `s`; an `n` of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The XML input refuses what would overflow the backend's stack; through the
// boundary that is a status 99 result like any other.
TEST(PgBoundaryXml, DeepNestingIsAResultNotACrash) {
  // The first document opens 300000 tags and never closes them; in the second, each `</a>` sits
  // inside a comment and must not close anything, so 2000 levels stay open.
  for (const std::string& doc : {Repeat("<a>", 300000), Repeat("<a><!-- </a> -->", 2000)}) {
    const TovrelPgResult r = Xml(doc);
    EXPECT_EQ(r.status, 99);
    EXPECT_NE(Message(r).find("nested deeper than"), std::string::npos) << Message(r);
  }
}

std::string ExplainXml(const char* document, size_t length) {
  const char* json = nullptr;
  size_t jsonLength = 0;
  // A zero return is expected even for unreadable documents; the refusal is carried in the JSON
  // text itself.
  EXPECT_EQ(tovrel_pg_explain_xml(document, length, &json, &jsonLength), 0);
  return std::string(json, jsonLength);
}

std::string ExplainRecord(const std::string& record) {
  const char* json = nullptr;
  size_t jsonLength = 0;
  EXPECT_EQ(tovrel_pg_explain_record(record.data(), record.size(), &json, &jsonLength), 0);
  return std::string(json, jsonLength);
}

// The same JSON text as every other front end's, for documents that group,
// fail, or hold a NUL.
TEST(PgBoundaryExplain, XmlAsTheSharedExplanation) {
  const std::string documents[] = {
      ReadExample("xml/gg_4_00.xml"),
      ReadExample("xml/fim_2_60.xml"),
      "<ASSESSMENT><R40>",
      "",
      std::string("<ASSESSMENT>\0</ASSESSMENT>", 26),
      "<ASSESSMENT><R21A>\xff\xfe</R21A></ASSESSMENT>",
  };
  for (const std::string& doc : documents) {
    std::string expected;
    // The expected text comes from the shared explain writer, given the same bytes and a null
    // first argument.
    tovrel::AppendExplainXmlJson(expected, nullptr, doc);
    EXPECT_EQ(ExplainXml(doc.data(), doc.size()), expected) << doc;
  }
  EXPECT_NE(ExplainXml("", 0).find("\"status\":99"), std::string::npos);
}

TEST(PgBoundaryExplain, OversizedDocumentIsRefusedUnread) {
  // As with grouping, a null pointer with an oversized length must be refused from the length
  // alone.
  const std::string refused = ExplainXml(nullptr, TOVREL_PG_XML_MAX_BYTES + 1);
  // What the XML input says when it reads such a document.
  std::string read;
  tovrel::AppendExplainXmlJson(read, nullptr, std::string(TOVREL_PG_XML_MAX_BYTES + 1, ' '));
  EXPECT_EQ(refused, read);
  EXPECT_NE(refused.find("Document larger than 1048576 bytes"), std::string::npos) << refused;
}

// Whatever the bytes, the server gets printable ASCII: jsonb reads it in any
// database encoding.
TEST(PgBoundaryExplain, AnyBytesGivePrintableAscii) {
  std::string record = FirstRecord();
  // Every third byte, from index 0, becomes 0x80 plus the index modulo 128 (index 3 gives 0x83),
  // so every replaced byte lies outside ASCII.
  for (size_t i = 0; i < record.size(); i += 3) record[i] = static_cast<char>(0x80 + i % 128);
  const std::string document = "<ASSESSMENT><R\xe9>\xff</R\xe9></ASSESSMENT>";
  for (const std::string& json : {ExplainRecord(record), ExplainRecord("    \xff"),
                                  ExplainXml(document.data(), document.size())}) {
    // The range 0x20 to 0x7e excludes control characters as well as every byte of 0x80 or above.
    for (const char c : json) ASSERT_TRUE(c >= 0x20 && c <= 0x7e) << json;
  }
}

TEST(PgBoundaryTables, ListsEveryTierTable) {
  const int count = tovrel_pg_table_count();
  ASSERT_EQ(count, tovrel::kTierTableCount);
  std::set<std::string> names, kinds;
  for (int i = 0; i < count; ++i) {
    TovrelPgTable t;
    ASSERT_EQ(tovrel_pg_table(i, &t), 1);
    const tovrel::TierTableOrigin& o = *tovrel::TierTableInUse(i);
    EXPECT_EQ(std::string(t.table), o.table->name);
    EXPECT_EQ(t.rows, o.table->rows);
    EXPECT_EQ(t.publishedRows, o.table->expectedRows);
    // A table counts as complete exactly when its loaded rows equal the published count.
    EXPECT_EQ(t.complete, o.table->rows == o.table->expectedRows);
    EXPECT_EQ(std::string(t.source), o.source);
    EXPECT_EQ(std::string(t.fingerprint), o.fingerprint);
    EXPECT_EQ(t.problem, nullptr);
    EXPECT_EQ(std::string(t.versions), o.table->versions);
    names.insert(t.table);
    kinds.insert(t.kind);
  }
  // The set drops repeats, so a size equal to the count shows that every table name is distinct.
  EXPECT_EQ(names.size(), static_cast<size_t>(count));
  EXPECT_EQ(kinds, (std::set<std::string>{"single-code", "code-pair", "secondary"}));
  TovrelPgTable t;
  // Indexes below zero or at the count are out of range and return 0.
  EXPECT_EQ(tovrel_pg_table(-1, &t), 0);
  EXPECT_EQ(tovrel_pg_table(count, &t), 0);
  // Once loaded, the directory stays; asking for the one in use is no change.
  EXPECT_EQ(tovrel_pg_set_data_directory(tovrel::TierDataDirectory().c_str(), 0), 1);
  EXPECT_EQ(tovrel_pg_set_data_directory("/another/directory", 0), 0);
  // A different directory is refused whether the second argument is 0 or 1.
  EXPECT_EQ(tovrel_pg_set_data_directory("/another/directory", 1), 0);
}

}  // namespace
