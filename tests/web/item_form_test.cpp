// One assessment turned between its forms: a record, its items and their XML
// document group alike, for records drawn at random around valid ones.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "explain.h"
#include "item_form.h"
#include "items.h"
#include "record.h"
#include "record_builder.h"
#include "result.h"
#include "same_result.h"

namespace {

using tovrel::ItemList;
using tovrel::Result;

using tovrel::test::ExpectSameOutputs;

// A field's text: mostly what assessments hold, sometimes anything.
std::string RandomValue(std::mt19937& random, int width) {
  static const char* const kTypical[] = {"01", "02", "03", "04", "05", "06", "07", "09", "10", "88", "0", "1", "2",
                                         "9", " 4", "4 ", "  ", "  01.2", "  08.11", "01.1", "I69.351^", "J38.01^^",
                                         "E66.01^^", "401.9", "V44.0", "19440312", "1944  12", "194403  ",
                                         "20130420", "20211105", "20190931", "IRF-PAI", "IRF - PAI", "3", "-5"};
  std::uniform_int_distribution<int> pick(0, 9);
  if (pick(random) < 7) {
    std::uniform_int_distribution<size_t> typical(0, std::size(kTypical) - 1);
    return kTypical[typical(random)];
  }
  static const std::string kBytes = std::string(" \t&<>^.-+0123456789ABCZaz%\"'") + "\x01\x7f\x80\xc3\xa9\xff";
  std::uniform_int_distribution<size_t> byte(0, kBytes.size() - 1);
  std::uniform_int_distribution<int> length(0, width);
  std::string value;
  for (int n = length(random); n > 0; --n) value += kBytes[byte(random)];
  return value;
}

TEST(ItemForm, RecordItemsAndDocumentGroupAlike) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> row(0, kItemCount - 1);
  std::uniform_int_distribution<int> changes(0, 6);
  for (int n = 0; n < 20000; ++n) {
    tovrel::test::Record record = n % 2 == 0 ? tovrel::test::ValidFimRecord() : tovrel::test::ValidGgRecord();
    for (int k = changes(random); k > 0; --k) {
      const ItemRow& item = iTems[row(random)];
      std::string value = RandomValue(random, item.width);
      value.resize(static_cast<size_t>(item.width), ' ');
      record.At(item.position, value);
    }
    Result direct, viaRecord, viaDocument;
    tovrel::GroupRecord(record.c_str(), direct);
    std::vector<tovrel::Warning> warnings;
    const ItemList items = tovrel::RecordItems(record.text(), &warnings);
    const std::string rebuilt = tovrel::ItemsRecord(items);
    ASSERT_EQ(rebuilt.size(), static_cast<size_t>(kRecordLength));
    tovrel::GroupRecord(rebuilt.c_str(), viaRecord);
    tovrel::GroupXmlText(tovrel::ItemsXml(items), viaDocument);
    ExpectSameOutputs(viaRecord, viaDocument, "document: " + tovrel::ItemsXml(items));
    // The codes the items rule puts into table form, by item.
    tovrel::Explanation explained;
    tovrel::ExplainItems(items, explained);
    std::map<std::string, std::string> filled;
    for (const tovrel::FilledValue& f : explained.filled) {
      EXPECT_FALSE(f.lead) << "an impairment group is kept where the record has it";
      filled[f.name] = f.written;
    }
    // The document reads back as the very items, byte for byte, filled
    // codes in their table form.
    ItemList again;
    std::string error;
    ASSERT_TRUE(tovrel::XmlItems(tovrel::ItemsXml(items), again, error)) << error;
    ItemList expected = items;
    for (auto& [name, value] : expected) {
      if (filled.count(name)) value = filled[name];
    }
    ASSERT_EQ(again, expected) << tovrel::ItemsXml(items);
    // Nothing the grouper reads is lost on the way, but for fields of white
    // space other than blanks, which items cannot carry, and codes the items
    // rule fills; both are reported.
    size_t whiteSpaceFields = 0;
    for (int r = 0; r < kItemCount; ++r) {
      const size_t at = static_cast<size_t>(iTems[r].position - 1);
      const size_t width = static_cast<size_t>(r == tovrel::kR21A ? tovrel::kR21AReadWidth : iTems[r].width);
      const std::string field = record.text().substr(at, width);
      if (field.find_first_not_of(" \t\n\v\f\r") == std::string::npos && field.find_first_not_of(' ') != std::string::npos) {
        ++whiteSpaceFields;
        EXPECT_EQ(rebuilt.substr(at, width), std::string(width, ' ')) << iTems[r].name;
        continue;
      }
      if (filled.count(iTems[r].name)) {
        std::string written = filled[iTems[r].name];
        written.resize(width, ' ');
        EXPECT_EQ(rebuilt.substr(at, width), written) << iTems[r].name;
        continue;
      }
      ASSERT_EQ(rebuilt.substr(at, width), field) << iTems[r].name;
    }
    ASSERT_EQ(warnings.size(), whiteSpaceFields + filled.size());
    size_t codeWarnings = 0;
    for (const tovrel::Warning& w : warnings) {
      codeWarnings += w.code == "code_filled";
      EXPECT_TRUE(w.code == "code_filled" || w.code == "white_space_field") << w.code;
    }
    EXPECT_EQ(codeWarnings, filled.size());
    if (warnings.empty()) ExpectSameOutputs(direct, viaRecord, "record again: " + record.text().substr(0, 1615));
    if (HasFailure()) break;
  }
}

// Cut from a record, an impairment group the items rule would move keeps
// its blanks, so it stays where it stands; a code the rule would put into
// table form is told, with the form it would be read in.
TEST(ItemForm, RecordItemsTellWhatTheItemsRuleWouldReadOtherwise) {
  tovrel::test::Record record = tovrel::test::ValidFimRecord();
  record.At(iTems[tovrel::kR40].position, "20160420");
  record.At(iTems[tovrel::kR21A].position, "01.1    ");
  record.At(iTems[tovrel::kR24A].position, "J3801   ");
  std::vector<tovrel::Warning> warnings;
  const ItemList items = tovrel::RecordItems(record.text(), &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, "code_filled");
  EXPECT_EQ(warnings[0].text, "'R24A' holds 'J3801', which as an item is read as 'J38.01^^', as the tier tables write it");
  for (const auto& [name, value] : items) {
    if (name == "R21A") {
      EXPECT_EQ(value, "01.1    ");
    }
  }
  const std::string rebuilt = tovrel::ItemsRecord(items);
  EXPECT_EQ(rebuilt.substr(719, 9), "01.1     ");
  EXPECT_EQ(rebuilt.substr(753, 8), "J38.01^^");
}

// A record shorter than the grouper reads is read as blank past its end, and
// one cut by a NUL ends there, as the grouper reads them.
TEST(ItemForm, ShortAndCutRecordsReadAsTheGrouperReadsThem) {
  const std::string full = tovrel::test::ValidFimRecord().text();
  for (const std::string& text : {full.substr(0, 700), full.substr(0, 1000) + std::string(1, '\0') + full.substr(1001),
                                  std::string()}) {
    Result direct, converted;
    tovrel::GroupRecord(std::string(text.c_str()).c_str(), direct);
    tovrel::GroupRecord(tovrel::ItemsRecord(tovrel::RecordItems(text)).c_str(), converted);
    ExpectSameOutputs(direct, converted, "length " + std::to_string(text.size()));
  }
}

TEST(ItemForm, AnUnreadableDocumentIsRefusedWithTheParsersMessage) {
  ItemList items;
  std::string error;
  EXPECT_FALSE(tovrel::XmlItems("<ASSESSMENT><R40>1</R4>", items, error));
  EXPECT_EQ(error, "Error reading end tag.");
  EXPECT_FALSE(tovrel::XmlItems("", items, error));
  EXPECT_EQ(error, "Error document empty.");
  EXPECT_TRUE(items.empty());
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {Case{"Error in : Error reading end tag.\n", "Error reading end tag."},
                        Case{"Error in a.xml: Error reading end tag.\r\n", "Error in a.xml: Error reading end tag."},
                        Case{"Could not load xml file x. Error=Failed to open file. Exiting.\n",
                             "Could not load xml file x. Error=Failed to open file. Exiting."}}) {
    EXPECT_EQ(tovrel::ReadableXmlMessage(c.line), c.message);
  }
}

}  // namespace
