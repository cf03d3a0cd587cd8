// Items assessments: the JSON object reader, and the items rule checked
// against the XML document that holds the same items.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input.h"
#include "item_form.h"
#include "items.h"
#include "items_document.h"
#include "record.h"
#include "result.h"
#include "same_result.h"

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
      {R"({"n":-0.5e+3,"m":0})", {{"n", "-0.5e+3"}, {"m", "0"}}},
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
      for (int n = 0; n < kComorbidityItems; ++n) {
        if (Chance(15)) add(iTems[ComorbidityItem(n)].name, Chance(50) ? "I10" : Text(Pick(1, 9)));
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

TEST(GroupItems, EqualsTheEquivalentXmlDocumentOnRandomItemLists) {
  ItemLists lists(20261213);
  const int count = PropertyCount();
  int grouped = 0;
  for (int k = 0; k < count; ++k) {
    const ItemList items = lists.Next();
    const std::string doc = EquivalentDocument(items);
    Result fromItems, fromXml;
    GroupItems(items, fromItems);
    GroupXmlText(doc, fromXml);
    ASSERT_EQ(fromXml.message, "") << doc;
    ExpectSameResult(fromItems, fromXml, doc);
    if (fromItems.status != fromXml.status) break;
    grouped += fromItems.status == 0;
  }
  // The generator must reach the partition and tier steps, not just checks.
  EXPECT_GT(grouped, count / 10);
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
