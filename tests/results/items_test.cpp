// Items assessments: the JSON object reader, and the items rule checked
// against the XML document that holds the same items.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "code_form.h"
#include "explain_readable.h"
#include "input.h"
#include "item_form.h"
#include "items.h"
#include "items_document.h"
#include "lookups.h"
#include "record.h"
#include "result.h"
#include "same_result.h"
#include "tier_tables.h"
#include "versions.h"
#include "xml_record.h"

namespace tovrel {
namespace {

using test::EquivalentDocument;

struct JsonCase {
  const char* json;
  ItemList items;
};

TEST(ReadItemsJson, ReadsFlatObjects) {
  const JsonCase cases[] = {
      {"{}", {}},
      {" \n{ }\t", {}},
      {R"({"R40":"20130420"})", {{"R40", "20130420"}}},
      {R"({"r21a":"  01.2","R6":19440312})", {{"r21a", "  01.2"}, {"R6", "19440312"}}},
      {R"({"A":"1","A":"2"})", {{"A", "1"}, {"A", "2"}}},
      {R"({"R24A":null,"R24B":"I10"})", {{"R24B", "I10"}}},
      {R"({"x":"a\"b\\c\/d\n\t\u0041\u00e9\ud83d\ude00"})",
       {{"x", "a\"b\\c/d\n\tA\xc3\xa9\xf0\x9f\x98\x80"}}},
      {R"({"n":-5,"m":0,"z":-0,"d":20130420})", {{"n", "-5"}, {"m", "0"}, {"z", "-0"}, {"d", "20130420"}}},
      {"{\"raw\":\"\xff\xfe\"}", {{"raw", "\xff\xfe"}}},
      {R"({"":""})", {{"", ""}}},
  };
  for (const JsonCase& c : cases) {
    ItemList items;
    std::string error;
    EXPECT_TRUE(ReadItemsJson(c.json, items, error)) << c.json << ": " << error;
    EXPECT_EQ(items, c.items) << c.json;
  }
}

TEST(ReadItemsJson, RefusesWhatIsNotAFlatObjectWithAReason) {
  const char* cases[] = {
      "", "[]", "\"R40\"", "{", "{\"R40\"}", "{\"R40\":}", "{\"R40\":\"1\",}", "{\"R40\":true}",
      "{\"R40\":{}}", "{\"R40\":[\"1\"]}", "{\"R40\":\"1\"} x", "{\"R40\":\"1\"}{}", "{R40:\"1\"}",
      "{\"R40\":\"\\x\"}", "{\"R40\":\"\\u12\"}", "{\"R40\":\"\\ud800\"}", "{\"R40\":\"\\udc00\"}",
      "{\"R40\":\"a\nb\"}", "{\"R40\":01}", "{\"R40\":1.}", "{\"R40\":-}", "{\"R40\":\"abc",
      "{\"R40\":nul}",
  };
  for (const char* json : cases) {
    ItemList items{{"stale", "x"}};
    std::string error;
    EXPECT_FALSE(ReadItemsJson(json, items, error)) << json;
    EXPECT_TRUE(items.empty()) << json;
    EXPECT_EQ(error.rfind("items JSON: ", 0), 0u) << json << " -> " << error;
    EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
  }
}

// A fraction or an exponent has no one text an item could hold ("4.0" or
// "4"?): such a number is refused by name, wherever items JSON is read.
TEST(ReadItemsJson, RefusesNumbersWithAFractionOrAnExponent) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"R39AA":4.0})",
       "items JSON: the value of 'R39AA' is the number 4.0, with a fraction or an exponent; write "
       "the value as a string at byte 9"},
      {R"({"R39AA":40e-1})",
       "items JSON: the value of 'R39AA' is the number 40e-1, with a fraction or an exponent; write "
       "the value as a string at byte 9"},
      {R"({"R40": 2.0130420e7})",
       "items JSON: the value of 'R40' is the number 2.0130420e7, with a fraction or an exponent; "
       "write the value as a string at byte 8"},
      {R"({"n":-0.5E+3})",
       "items JSON: the value of 'n' is the number -0.5E+3, with a fraction or an exponent; write "
       "the value as a string at byte 5"},
  };
  for (const Case& c : cases) {
    ItemList items;
    std::string error;
    EXPECT_FALSE(ReadItemsJson(c.json, items, error)) << c.json;
    EXPECT_EQ(error, c.error);
    Result r;
    GroupItemsJson(c.json, r);
    EXPECT_EQ(r.status, 99) << c.json;
    EXPECT_FALSE(r.grouped) << c.json;
    EXPECT_EQ(r.message, c.error);
  }
}

// A depth or length a hostile caller picks costs nothing special: the
// reader never recurses.
TEST(ReadItemsJson, DeepNestingIsRefusedWithoutRecursion) {
  const std::string deep = "{\"a\":" + std::string(1 << 20, '[');
  ItemList items;
  std::string error;
  EXPECT_FALSE(ReadItemsJson(deep, items, error));
}

void ExpectSameResult(const Result& items, const Result& xml, const std::string& context,
                      bool sameWarnings = true) {
  tovrel::test::ExpectSameOutputs(items, xml, context);
  if (!sameWarnings) return;
  // The same warnings too: names that are no item, values that run on.
  std::string a, b;
  for (const Warning& w : AllWarnings(items)) a += w.code + ": " + w.text + "\n";
  for (const Warning& w : AllWarnings(xml)) b += w.code + ": " + w.text + "\n";
  EXPECT_EQ(a, b) << context;
}

// Random item lists: mostly well-formed assessments (so that many are
// grouped), with values that run on, collide, repeat, go empty, and names
// in any case or naming no item.
class ItemLists {
 public:
  explicit ItemLists(uint32_t seed) : rng_(seed) {}

  ItemList Next() {
    ItemList items;
    const auto add = [&](const std::string& name, const std::string& value) {
      items.emplace_back(Chance(20) ? Recase(name) : name, value);
    };
    if (Chance(85)) {
      add("ASMT_SYS_CD", Chance(95) ? "IRF-PAI" : Text(10));
      add("TRANS_TYPE_CD", Chance(95) ? "1" : Text(1));
      const bool gg = Chance(50);
      const int year = gg ? Pick(2020, 2024) : Pick(2011, 2019);
      add("R40", std::to_string(year) + "0" + std::to_string(Pick(1, 9)) + "2" +
                     std::to_string(Pick(0, 8)));
      add("R12", std::to_string(year) + "0" + std::to_string(Pick(1, 9)) + "0" +
                     std::to_string(Pick(1, 9)));
      add("R6", std::to_string(Pick(1900, 2010)) + (Chance(90) ? "0612" : "    "));
      add("R21A", (Chance(85) ? "  " : "") + std::string(Chance(50) ? "01.2" : "05.1" ) );
      for (int i = kR39AA; i < kR39NA + kFimCognitiveItems; ++i) {
        if (Chance(90)) add(iTems[i].name, "0" + std::to_string(Pick(0, 7)));
      }
      for (int i = kGG0130A1; i <= kH0400; ++i) {
        if (Chance(90)) add(iTems[i].name, std::to_string(Pick(0, 9)) + (iTems[i].width == 2 ? std::to_string(Pick(0, 9)) : ""));
      }
      // Codes as the tables write them, as claims data hold them, and anything.
      static const char* const kCodes[] = {"I10",  "I10.^^^^", "J3801", "J38.01", "J38 01",
                                           "4019", "401.9",    "V440",  "E8889",  "G02"};
      for (int n = 0; n < kComorbidityItems; ++n) {
        if (Chance(15)) {
          add(iTems[ComorbidityItem(n)].name,
              Chance(70) ? kCodes[Pick(0, static_cast<int>(std::size(kCodes)) - 1)] : Text(Pick(1, 9)));
        }
      }
    }
    const int extra = Pick(0, 6);
    for (int k = 0; k < extra; ++k) {
      if (Chance(20)) {
        add(Chance(50) ? "NOT_AN_ITEM" : "R24Z", Text(Pick(0, 5)));
      } else {
        add(iTems[Pick(0, kItemCount - 1)].name, Text(Pick(0, Chance(5) ? 3000 : 12)));
      }
    }
    std::shuffle(items.begin(), items.begin() + static_cast<long>(items.size() / 2), rng_);
    return items;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }
  std::string Text(int length) {
    static const char kChars[] = "0123456789 .-+IRF-PAI<>&\"'abcXYZ%\t";
    std::string s;
    for (int i = 0; i < length; ++i) s += kChars[Pick(0, sizeof kChars - 2)];
    return s;
  }
  std::string Recase(std::string name) {
    for (char& c : name) {
      if (Chance(50)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
  }
  std::mt19937 rng_;
};

int PropertyCount() {
  const char* count = std::getenv("TOVREL_ITEMS_PROPERTY_COUNT");
  return count != nullptr ? std::atoi(count) : 100000;
}

bool BlankValue(const std::string& value) {
  return value.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

WorkingRecord DocumentRecord(const ItemList& items) {
  WorkingRecord record;
  std::string message;
  EXPECT_EQ(BuildRecordFromXmlBytes(EquivalentDocument(items), record, message), 0) << message;
  return record;
}

// What the items rule writes, worked out another way: through documents and
// the grouper's outputs. The last value of each item that is not blank
// (names that are no item kept, for their warnings); R21A after two blanks
// when only so the document's record reads a group; codes no wider than
// their field in table form for the code set of the version the document's
// grouping reports.
ItemList ReferenceWrites(const ItemList& items, int* fills = nullptr) {
  const auto folded = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < items.size(); ++i) {
    if (FindItemIgnoringCase(items[i].first) != nullptr && !BlankValue(items[i].second))
      last[folded(items[i].first)] = i;
  }
  ItemList kept;
  for (size_t i = 0; i < items.size(); ++i) {
    const ItemRow* row = FindItemIgnoringCase(items[i].first);
    if (row == nullptr) kept.push_back(items[i]);
    else if (last.count(folded(items[i].first)) && last[folded(items[i].first)] == i)
      kept.emplace_back(row->name, items[i].second);
  }
  const auto impairment = [](const WorkingRecord& r) {
    return ImpairmentRowOf(r.data() + iTems[kR21A].position - 1);
  };
  for (auto& [name, value] : kept) {
    if (name != "R21A" || value.size() > 7 || impairment(DocumentRecord(kept)) != 0) continue;
    const std::string given = value;
    value = "  " + given;
    if (impairment(DocumentRecord(kept)) == 0) value = given;
    else if (fills != nullptr) ++*fills;
  }
  Result grouped;
  GroupXmlText(EquivalentDocument(kept), grouped);
  const TierTableSet* tables = nullptr;
  for (int v = 0; v < kVersionCount; ++v) {
    if (std::strcmp(kVersions[v].text, grouped.out.grouperVersion) == 0) tables = TierTablesFor(static_cast<Version>(v));
  }
  if (tables == nullptr) return kept;
  for (auto& [name, value] : kept) {
    bool code = false;
    for (int n = 0; n < kComorbidityItems; ++n) code = code || name == iTems[ComorbidityItem(n)].name;
    if (!code || value.size() > 8) continue;
    std::string squeezed;
    for (char c : value) {
      if (c != ' ') squeezed += c;
    }
    char table[kCodeCell];
    if (TableCodeProblem(squeezed, tables->single->icd10) != nullptr &&
        TableFormOf(squeezed, tables->single->icd10, table)) {
      value = table;
      value.resize(8, ' ');
      if (fills != nullptr) ++*fills;
    }
  }
  return kept;
}

// The warnings of a result but those with `code`, one a line.
std::string WarningLines(const Result& result, const std::string& leaveOut = "") {
  std::string lines;
  for (const Warning& w : AllWarnings(result)) {
    if (w.code != leaveOut) lines += w.code + ": " + w.text + "\n";
  }
  return lines;
}

TEST(GroupItems, EqualsTheXmlDocumentOfWhatTheRuleWritesOnRandomItemLists) {
  ItemLists lists(20261213);
  const int count = PropertyCount();
  int grouped = 0, repeated = 0, filled = 0;
  for (int k = 0; k < count; ++k) {
    const ItemList items = lists.Next();
    int fills = 0;
    const ItemList writes = ReferenceWrites(items, &fills);
    const std::string doc = EquivalentDocument(writes);
    Result fromItems, fromXml;
    GroupItems(items, fromItems);
    GroupXmlText(doc, fromXml);
    ASSERT_EQ(fromXml.message, "") << doc;
    tovrel::test::ExpectSameOutputs(fromItems, fromXml, doc);
    // The same warnings but one: a document holds no item twice.
    EXPECT_EQ(WarningLines(fromItems, "duplicate_item"), WarningLines(fromXml)) << doc;
    if (fromItems.status != fromXml.status) break;
    grouped += fromItems.status == 0;
    repeated += WarningLines(fromItems) != WarningLines(fromItems, "duplicate_item");
    filled += fills > 0;
  }
  // The generator must reach the partition and tier steps, not just checks,
  // and repeat items and fill values.
  EXPECT_GT(grouped, count / 10);
  EXPECT_GT(repeated, count / 100);
  EXPECT_GT(filled, count / 100);
}

// The conversions of items to a record and to a document group as the items
// do, repeats and fills included.
TEST(GroupItems, ItsRecordAndItsDocumentGroupAsTheItems) {
  ItemLists lists(99);
  for (int k = 0; k < 20000; ++k) {
    const ItemList items = lists.Next();
    Result fromItems, fromRecord, fromXml;
    GroupItems(items, fromItems);
    const std::string xml = ItemsXml(items);
    GroupRecord(ItemsRecord(items).c_str(), fromRecord);
    GroupXmlText(xml, fromXml);
    tovrel::test::ExpectSameOutputs(fromItems, fromRecord, xml);
    tovrel::test::ExpectSameOutputs(fromItems, fromXml, xml);
    if (HasFailure()) break;
  }
}

TEST(GroupItems, ReportsEachNameThatIsNoItemAndOnlyThose) {
  const ItemList items = {{"r40", "20130420"}, {"R39AI", "04"}, {"GG0130AI", "03"},
                          {"R6", "19440312"},  {"id", "17"},    {"", ""}};
  Result r;
  GroupItems(items, r);
  std::vector<std::string> texts;
  for (const Warning& w : r.warnings) {
    EXPECT_EQ(w.code, "unknown_item");
    texts.push_back(w.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "'R39AI' is not an item; its value was not used",
                       "'GG0130AI' is not an item; its value was not used",
                       "'id' is not an item; its value was not used",
                       "'' is not an item; its value was not used"}));
  std::string json;
  AppendJson(json, nullptr, r);
  EXPECT_NE(json.find(",\"warnings\":[{\"code\":\"unknown_item\",\"text\":\"'R39AI' is"),
            std::string::npos)
      << json;
  // A result reused for a record loses the warnings of the items before it.
  GroupRecord("", r);
  EXPECT_TRUE(r.warnings.empty());
}

// A value longer than its item's field runs on and is told so, in items and
// in a document alike; R21A may hold the nine characters the grouper reads.
TEST(GroupItems, ValuesThatRunOnAreWarnings) {
  struct Case {
    const char* name;
    std::string value;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"R6", "1951-12-30", "the value of 'R6' has 10 characters; its field has 8, so the rest was "
                           "written over the fields after it"},
      {"R6", "19511230", nullptr},
      {"r6", "1951-12-30", "the value of 'R6' has 10 characters; its field has 8, so the rest was "
                           "written over the fields after it"},
      {"R21A", "  01.2   ", nullptr},
      {"R21A", "  01.2    ", "the value of 'R21A' has 10 characters; its field has 8, so the rest "
                             "was written over the fields after it"},
      {"R39AA", "4", nullptr},
      {"R39AA", "004", "the value of 'R39AA' has 3 characters; its field has 2, so the rest was "
                       "written over the fields after it"},
      {"R24A", "I10.^^^^", nullptr},
  };
  for (const Case& c : cases) {
    const ItemList items = {{"R40", "20130420"}, {c.name, c.value}};
    Result fromItems, fromXml;
    GroupItems(items, fromItems);
    GroupXmlText(EquivalentDocument(items), fromXml);
    std::vector<std::string> texts;
    for (const Warning& w : AllWarnings(fromItems)) {
      if (w.code == "value_runs_on") texts.push_back(w.text);
    }
    EXPECT_EQ(texts, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
        << c.name << " '" << c.value << "'";
    ExpectSameResult(fromItems, fromXml, c.value);
    // Converting the items to a record tells the same.
    std::vector<Warning> converted;
    ItemsRecord(items, &converted);
    std::vector<std::string> convertedTexts;
    for (const Warning& w : converted) {
      if (w.code == "value_runs_on") convertedTexts.push_back(w.text);
    }
    EXPECT_EQ(convertedTexts, texts) << c.name << " '" << c.value << "'";
  }
}

// An assessment that passes every check, as items.
ItemList Passing() {
  ItemList items = {{"ASMT_SYS_CD", "IRF-PAI"}, {"TRANS_TYPE_CD", "1"}, {"R6", "19440312"},
                    {"R12", "20130402"},        {"R40", "20130420"},     {"R21A", "  01.2"}};
  for (int i = kR39AA; i < kR39NA + kFimCognitiveItems; ++i) items.emplace_back(iTems[i].name, "04");
  return items;
}

TEST(GroupItems, LaterValuesWinBlankValuesLeaveTheFieldAndLongOnesRunOn) {
  struct Case {
    ItemList more;
    const char* impairment;
    const char* code1;
  } cases[] = {
      {{{"R21A", "  05.1"}}, "05.1", ""},
      {{{"r21a", "  05.1"}, {"R21a", "  01.2"}}, "01.2", ""},
      // Only white space, like an element whose text is only white space.
      {{{"R21A", "  05.1"}, {"R21A", " \t "}}, "05.1", ""},
      {{{"R21A", "  05.1"}, {"R21A", ""}}, "05.1", ""},
      // A value ends at a NUL.
      {{{"R21A", std::string("  05.1\0xyz", 10)}}, "05.1", ""},
      {{{"R24A", "I10     E119"}}, "01.2", "E119"},
  };
  for (const Case& c : cases) {
    ItemList items = Passing();
    items.insert(items.end(), c.more.begin(), c.more.end());
    Explanation e;
    ExplainItems(items, e);
    EXPECT_EQ(e.result.status, 0) << EquivalentDocument(items);
    EXPECT_STREQ(e.trace.impairmentCode, c.impairment) << EquivalentDocument(items);
    EXPECT_STREQ(e.trace.codes[1], c.code1) << EquivalentDocument(items);
  }
}

// The text of the FIM item `row` as the grouper read it.
std::string RawItem(const Explanation& e, int row) {
  for (int i = 0; i < e.trace.itemCount; ++i) {
    if (e.trace.items[i].item == row) return e.trace.items[i].raw;
  }
  return "(not read)";
}

std::vector<std::string> WarningTexts(const Result& result, const std::string& code) {
  std::vector<std::string> texts;
  for (const Warning& w : AllWarnings(result)) {
    if (w.code == code) texts.push_back(w.text);
  }
  return texts;
}

// Of an item given more than once, in any case, only the last value is
// written: an earlier one that ran on over the next field leaves no trace.
// A blank value is no value and displaces none. Each item is told of once.
TEST(GroupItems, OfAnItemGivenMoreThanOnceOnlyTheLastValueIsWritten) {
  const std::string twice = "'R39AA' is given more than once; the last value was used";
  struct Case {
    ItemList more;  // after Passing(), which rates R39AA and R39BA "04"
    std::vector<std::string> repeated;
    const char* eating;
    const char* grooming;
  } cases[] = {
      // Written in order, the first would leave "07" over R39BA.
      {{{"r39aa", "01    07"}, {"R39AA", "05"}}, {twice}, "05", "04"},
      {{{"R39AA", "06"}, {"R39aa", " \t "}}, {twice}, "06", "04"},
      {{{"R39BA", ""}, {"R39AA", "04"}}, {twice}, "04", "04"},
      {{{"R24A", "401.9"}}, {}, "04", "04"},
      {{{"R6", "19440312"}, {"R39BA", "02"}},
       {"'R6' is given more than once; the last value was used",
        "'R39BA' is given more than once; the last value was used"},
       "04", "02"},
  };
  for (const Case& c : cases) {
    ItemList items = Passing();
    items.insert(items.end(), c.more.begin(), c.more.end());
    Explanation e;
    ExplainItems(items, e);
    EXPECT_EQ(WarningTexts(e.result, "duplicate_item"), c.repeated) << EquivalentDocument(items);
    EXPECT_EQ(RawItem(e, kR39AA), c.eating) << EquivalentDocument(items);
    EXPECT_EQ(RawItem(e, kR39AA + 1), c.grooming) << EquivalentDocument(items);
    EXPECT_TRUE(WarningTexts(e.result, "value_runs_on").empty()) << "an unwritten value runs on nowhere";
    Result grouped;
    GroupItems(items, grouped);
    ExpectSameResult(grouped, e.result, EquivalentDocument(items));
  }
}

// A value ends at a NUL; when text follows the NUL, what it cut is told,
// for the value that stands or a later one the NUL left blank.
TEST(GroupItems, AValueEndsAtANulAndTextAfterItIsTold) {
  const std::string cut = "the value of 'R21A' holds a NUL byte; what follows it was not read";
  struct Case {
    ItemList more;  // after Passing(), whose R21A is "  01.2"
    std::vector<std::string> warned;
    const char* impairment;
  } cases[] = {
      {{{"R21A", std::string("  05.1\0xyz", 10)}}, {cut}, "05.1"},
      {{{"R21A", std::string("  05.1\0\0", 8)}}, {}, "05.1"},
      {{{"r21a", std::string("\0  05.1", 7)}}, {cut}, "01.2"},
      {{{"R21A", std::string("  05.1\0x", 8)}, {"R21A", "  01.2"}}, {}, "01.2"},
      {{{"NOTE", std::string("a\0b", 3)}}, {}, "01.2"},
  };
  for (const Case& c : cases) {
    ItemList items = Passing();
    items.insert(items.end(), c.more.begin(), c.more.end());
    Explanation e;
    ExplainItems(items, e);
    EXPECT_EQ(WarningTexts(e.result, "nul_in_value"), c.warned) << c.more[0].second.size();
    EXPECT_STREQ(e.trace.impairmentCode, c.impairment) << c.more[0].second.size();
  }
  Result r;
  GroupItemsJson(R"({"R40":"20130420","R24A":"I10\u0000x","R24B":"I10\u0000"})", r);
  EXPECT_EQ(WarningTexts(r, "nul_in_value"),
            std::vector<std::string>{"the value of 'R24A' holds a NUL byte; what follows it was not read"});
}

// Comorbidity codes as claims data hold them are written as the tier tables
// of the version write them, padded to the field; other values as given.
TEST(GroupItems, CodesAreWrittenInTheFormOfTheTierTables) {
  struct Case {
    const char* discharge;
    const char* name;
    std::string value;
    const char* field;    // the eight characters written
    const char* written;  // the note's table form; nullptr: none
  } cases[] = {
      {"20160420", "R24A", "J3801", "J38.01^^", "J38.01^^"},
      {"20160420", "R24A", "J38.01", "J38.01^^", "J38.01^^"},
      {"20160420", "r24a", "J38 01", "J38.01^^", "J38.01^^"},
      {"20160420", "R24A", "G02", "G02.^^^^", "G02.^^^^"},
      {"20160420", "R24Y", "I10", "I10.^^^^", "I10.^^^^"},
      {"20160420", "R24A", "J38.01^^", "J38.01^^", nullptr},
      {"20160420", "R24A", "j3801", "j3801   ", nullptr},
      {"20160420", "R24A", "4019", "4019    ", nullptr},
      {"20130420", "R24A", "4019", "401.9   ", "401.9"},
      {"20130420", "R24K", "V440", "V44.0   ", "V44.0"},
      {"20130420", "R24A", "E8889", "E888.9  ", "E888.9"},
      {"20130420", "R24A", "J3801", "J3801   ", nullptr},
      {"20130420", "R24A", "401.9", "401.9   ", nullptr},
      // No version, no code set: nothing is filled.
      {"20080101", "R24A", "4019", "4019    ", nullptr},
      {"2013-04-20", "R24A", "4019", "4019    ", nullptr},
      // Wider than its field it runs on, as given.
      {"20160420", "R24A", " J 3 8 0 1", " J 3 8 0", nullptr},
  };
  for (const Case& c : cases) {
    ItemList items = Passing();
    items.emplace_back("R40", c.discharge);
    items.emplace_back(c.name, c.value);
    const std::string context = std::string(c.discharge) + " " + c.name + " '" + c.value + "'";
    const ItemRow* row = FindItemIgnoringCase(c.name);
    EXPECT_EQ(ItemsRecord(items).substr(static_cast<size_t>(row->position - 1), 8), c.field) << context;
    Explanation e;
    ExplainItems(items, e);
    if (c.written == nullptr) {
      EXPECT_TRUE(e.filled.empty()) << context;
      continue;
    }
    ASSERT_EQ(e.filled.size(), 1u) << context;
    EXPECT_EQ(e.filled[0], (FilledValue{row->name, c.value, c.written, false})) << context;
    EXPECT_EQ(FilledValueText(e.filled[0]), std::string(row->name) + " '" + c.value + "' was read as '" +
                                                c.written + "', as the tier tables write it");
    // As if the table form had been given.
    ItemList tableForm = items;
    tableForm.back().second = c.written;
    Result filled, given;
    GroupItems(items, filled);
    GroupItems(tableForm, given);
    ExpectSameResult(filled, given, context);
  }
  // The filled code stands alone in its field, whatever ran on into it before.
  const ItemList over = {{"R40", "20130420"}, {"R21A", "  01.2" + std::string(28, ' ') + "XXXXXXXX"}, {"R24A", "4019"}};
  EXPECT_EQ(ItemsRecord(over).substr(753, 8), "401.9   ");
}

// An impairment group typed without the two characters the grouper skips
// is written after two blanks, when only so it reads as a group.
TEST(GroupItems, AnImpairmentGroupWithoutItsLeadIsWrittenAfterTwoBlanks) {
  struct Case {
    std::string value;
    const char* read;  // the nine characters of R21A the grouper reads
    bool lead;
  } cases[] = {
      {"01.1", "  01.1   ", true},      {"05.1", "  05.1   ", true},
      {"01.1 ", "  01.1   ", true},     {"  01.1", "  01.1   ", false},
      {"0001.1", "0001.1   ", false},   {"99.9", "99.9     ", false},
      {"01.1    ", "01.1     ", false}, {"1", "1        ", false},
  };
  for (const Case& c : cases) {
    ItemList items = Passing();
    items.emplace_back("r21a", c.value);
    EXPECT_EQ(ItemsRecord(items).substr(719, 9), c.read) << "'" << c.value << "'";
    Explanation e;
    ExplainItems(items, e);
    EXPECT_EQ(e.filled.size(), c.lead ? 1u : 0u) << "'" << c.value << "'";
    if (!c.lead) continue;
    EXPECT_EQ(e.result.status, 0);
    EXPECT_TRUE(WarningTexts(e.result, "impairment_group_shifted").empty());
    EXPECT_EQ(FilledValueText(e.filled[0]),
              "R21A '" + c.value + "' was read after two blanks, where the impairment group stands");
  }
}

// Explain tells what was filled, after the warnings, in each of its forms;
// the filled values are notes, not warnings.
TEST(ExplainItemsJson, TellsTheValuesFilled) {
  const char* json = R"({"R40":"20160420","R24A":"J3801","id":"7","R21A":"01.1"})";
  std::string steps, text;
  AppendExplainJson(steps, nullptr, InputForm::kItems, json);
  AppendExplainText(text, nullptr, InputForm::kItems, json);
  EXPECT_NE(steps.find(
                R"("steps":[{"step":"warning","code":"unknown_item","text":"'id' is not an item; its value was not used"},)"
                R"({"step":"filled","item":"R21A","given":"01.1","written":"  01.1","text":"R21A '01.1' was read after two blanks, where the impairment group stands"},)"
                R"({"step":"filled","item":"R24A","given":"J3801","written":"J38.01^^","text":"R24A 'J3801' was read as 'J38.01^^', as the tier tables write it"},)"
                R"({"step":"version")"),
            std::string::npos)
      << steps;
  EXPECT_NE(text.find("  warning: 'id' is not an item; its value was not used\n"
                      "  filled: R21A '01.1' was read after two blanks, where the impairment group stands\n"
                      "  filled: R24A 'J3801' was read as 'J38.01^^', as the tier tables write it\n"
                      "  version "),
            std::string::npos)
      << text;
  Explanation e;
  ExplainItemsJson(json, e);
  std::string readable;
  AppendExplanationReadableJson(readable, e);
  EXPECT_NE(readable.find(R"({"text":"R24A 'J3801' was read as 'J38.01^^', as the tier tables write it.","state":"info","item":"R24A"})"),
            std::string::npos)
      << readable;
  // Warnings are what may be wrong; a fill is none.
  EXPECT_EQ(WarningLines(e.result), "unknown_item: 'id' is not an item; its value was not used\n");
  // The same explanation reused for a record tells no fill.
  ExplainRecord("", e);
  EXPECT_TRUE(e.filled.empty());
}

TEST(ExplainItems, GivesTheResultOfGroupItemsWithItsWarnings) {
  ItemLists lists(7);
  for (int k = 0; k < 2000; ++k) {
    const ItemList items = lists.Next();
    Result grouped;
    Explanation explained;
    GroupItems(items, grouped);
    ExplainItems(items, explained);
    ExpectSameResult(explained.result, grouped, EquivalentDocument(items));
    EXPECT_EQ(explained.result.warnings.size(), grouped.warnings.size());
  }
}

// A document's element that is no item is still ignored (the result is the
// one without it) but now reported, by both readers: plain, and the parser
// (an attribute sends the document there).
TEST(GroupXml, ElementsThatAreNoItemAreIgnoredAndReported) {
  const std::string base =
      "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><TRANS_TYPE_CD>1</TRANS_TYPE_CD>"
      "<R6>19440312</R6><R12>20130402</R12><R40>20130420</R40><R21A>&#32;&#32;01.2</R21A>";
  for (const char* attribute : {"", " a=\"1\""}) {
    Result without, with;
    GroupXmlText(base + "<R39AA" + attribute + ">04</R39AA></ASSESSMENT>", without);
    GroupXmlText(base + "<R39AA" + attribute + ">04</R39AA><GG0130AI>03</GG0130AI><Note/></ASSESSMENT>",
                 with);
    ExpectSameResult(with, without, attribute, false);
    EXPECT_TRUE(without.warnings.empty());
    ASSERT_EQ(with.warnings.size(), 2u) << attribute;
    EXPECT_EQ(with.warnings[0].text, "'GG0130AI' is not an item; its value was not used");
    EXPECT_EQ(with.warnings[1].text, "'Note' is not an item; its value was not used");
    Explanation e;
    ExplainXmlText(base + "<R39AA" + attribute + ">04</R39AA><GG0130AI>03</GG0130AI></ASSESSMENT>", e);
    ASSERT_EQ(e.result.warnings.size(), 1u);
  }
}

// Unknown names are steps of the explanation, first, in both forms; an
// object that cannot be read is the one step, named for items.
TEST(ExplainItemsJson, ShowsUnknownNamesAsStepsAndUnreadableObjectsAsItems) {
  std::string json, text;
  AppendExplainJson(json, nullptr, InputForm::kItems, R"({"R40":"20130420","GG0130AI":"03"})");
  AppendExplainText(text, nullptr, InputForm::kItems, R"({"R40":"20130420","GG0130AI":"03"})");
  EXPECT_NE(json.find(R"("steps":[{"step":"warning","code":"unknown_item","text":"'GG0130AI' is not an item; its value was not used"},{"step":"version")"),
            std::string::npos)
      << json;
  EXPECT_NE(text.find("\n  warning: 'GG0130AI' is not an item; its value was not used\n  version "),
            std::string::npos)
      << text;

  json.clear();
  text.clear();
  AppendExplainJson(json, nullptr, InputForm::kItems, R"({"R40":true})");
  AppendExplainText(text, nullptr, InputForm::kItems, R"({"R40":true})");
  EXPECT_EQ(json,
            R"({"result":{"status":99,"cmg":null,"motor_score":null,"cog_score":null,"age":null,"grouper_version":null,"program_version":null,"tier_certain":null,"warnings":[]},)"
            R"("steps":[{"step":"items","loaded":false,"message":"items JSON: the value of 'R40' must be a string, a number or null at byte 7"}],"cmg_row":null,"tier":null})");
  EXPECT_EQ(text, "status 99, not grouped\n  items: items JSON: the value of 'R40' must be a string, a number or null at byte 7\n");

  Result r;
  GroupItemsJson("[1]", r);
  EXPECT_EQ(r.status, 99);
  EXPECT_FALSE(r.grouped);
  EXPECT_EQ(r.message, "items JSON: expected '{' at byte 0");
  GroupItemsJson(R"({"R40":"20130420"})", r);
  EXPECT_TRUE(r.grouped);
  EXPECT_EQ(r.message, "");
}

}  // namespace
}  // namespace tovrel
