// The PostgreSQL extension's boundary: what the server-side C code gets back
// for any input, without a server.
#include "boundary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
  ASSERT_EQ(record.size(), static_cast<size_t>(TOVREL_PG_RECORD_LENGTH));
  const TovrelPgResult plain = Record(record);
  // A huge tail is never copied: the boundary reads a record's worth only.
  const TovrelPgResult longer = Record(record + std::string(1 << 20, 'x'));
  EXPECT_EQ(std::memcmp(&plain, &longer, offsetof(TovrelPgResult, message)), 0);
}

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
  const struct Case {
    std::string doc, message;
  } cases[] = {
      {"", "Error in : Error document empty."},
      {"<ASSESSMENT><R40>", "Error in : Error reading Element value."},
      {std::string("<ASSESSMENT>\0</ASSESSMENT>", 26), "Error in : Null character in the document"},
  };
  for (const Case& c : cases) {
    const TovrelPgResult r = Xml(c.doc);
    EXPECT_EQ(r.status, 99) << c.doc;
    EXPECT_EQ(r.grouped, 0) << c.doc;
    EXPECT_EQ(r.tier, '\0') << c.doc;
    EXPECT_EQ(Message(r), c.message) << c.doc;
    EXPECT_EQ(r.message[r.messageLength], '\0');
  }
}

TEST(PgBoundaryXml, OversizedDocumentIsRefusedUnread) {
  TovrelPgResult r;
  tovrel_pg_group_xml(nullptr, TOVREL_PG_XML_MAX_BYTES + 1, &r);
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(r.grouped, 0);
  EXPECT_EQ(Message(r), "Error in : Document larger than 4194304 bytes");
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Nesting the parser would recurse into, however the markup tries to hide it.
TEST(PgBoundaryXml, DeepNestingIsRefusedBeforeParsing) {
  const std::string tooDeep = "Error in : Elements nested deeper than 1000 levels";
  const struct Case {
    const char* label;
    std::string doc;
    bool refused;
  } cases[] = {
      {"1000 levels", Repeat("<a>", 1000) + Repeat("</a>", 1000), false},
      {"1001 levels", Repeat("<a>", 1001), true},
      {"unclosed, a million", Repeat("<a>", 1000000), true},
      {"closing tags in comments", Repeat("<a><!-- </a> -->", 2000), true},
      {"closing tags in CDATA", Repeat("<a><![CDATA[</a>]]>", 2000), true},
      {"closing tags in instructions", Repeat("<a><?pi </a>?>", 2000), true},
      {"self-closing in attributes", Repeat("<a x=\"/>\" y='/>'>", 2000), true},
      {"self-closing siblings", "<ASSESSMENT>" + Repeat("<a/>", 5000) + "</ASSESSMENT>", false},
      {"opening tags in comments", "<ASSESSMENT><!--" + Repeat("<a>", 5000) + "--></ASSESSMENT>",
       false},
      {"unterminated comment", "<ASSESSMENT><!--" + Repeat("<a>", 5000), false},
  };
  for (const Case& c : cases) {
    const TovrelPgResult r = Xml(c.doc);
    EXPECT_EQ(Message(r) == tooDeep, c.refused) << c.label << ": " << Message(r);
    if (c.refused) {
      EXPECT_EQ(r.status, 99) << c.label;
    }
  }
}

TEST(PgBoundaryTables, ListsEveryTierTable) {
  const int count = tovrel_pg_table_count();
  ASSERT_EQ(count, tovrel::kTierTableCount);
  std::set<std::string> names, kinds;
  for (int i = 0; i < count; ++i) {
    TovrelPgTable t;
    ASSERT_EQ(tovrel_pg_table(i, &t), 1);
    EXPECT_EQ(std::string(t.name), tovrel::kTierTables[i].name);
    EXPECT_EQ(t.rowsHeld, tovrel::kTierTables[i].rows);
    EXPECT_EQ(t.rowsPublished, tovrel::kTierTables[i].expectedRows);
    names.insert(t.name);
    kinds.insert(t.kind);
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(count));
  EXPECT_EQ(kinds, (std::set<std::string>{"single-code", "code-pair", "secondary"}));
  TovrelPgTable t;
  EXPECT_EQ(tovrel_pg_table(-1, &t), 0);
  EXPECT_EQ(tovrel_pg_table(count, &t), 0);
}

}  // namespace
