/*
 * Checks the record layout table and the helpers that read and write record text. The iTems rows
 * must keep unique names, fit within kRecordReadLength, and keep the comorbidity fields in two
 * contiguous runs of 8-wide cells. The named row constants, ComorbidityItem and the layout
 * document must agree with those rows. FindItem and FindItemIgnoringCase must find each row by
 * name, while FillData, FillRecord, Trim_CMRBD and NumPrefix are held to their exact treatment of
 * positions, lengths, blanks, NULs, signs and overflow.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "record.h"
#include "tovrel.h"

namespace {

// Names are kept as "|name|" so that finding one name can never match inside a longer one; the
// last item must start at the read length itself.
TEST(ItemTable, FieldsFollowEachOtherAndFitTheReadLength) {
  std::string names;
  for (int i = 0; i < kItemCount; ++i) {
    const ItemRow& row = iTems[i];
    EXPECT_LT(std::strlen(row.name), sizeof row.name) << i;
    EXPECT_GE(row.position, 1) << row.name;
    EXPECT_LE(row.position + row.width - 1, kRecordReadLength) << row.name;
    // A repeated name would make name lookup ambiguous, so each one must be new.
    EXPECT_EQ(names.find(std::string("|") + row.name + "|"), std::string::npos) << row.name;
    names += std::string("|") + row.name + "|";
  }
  EXPECT_STREQ(iTems[0].name, "ASMT_SYS_CD");
  EXPECT_STREQ(iTems[kItemCount - 1].name, "H0400");
  EXPECT_EQ(iTems[kItemCount - 1].position, kRecordReadLength);
}

// The grouper reads each run of comorbidity fields as one block.
TEST(ItemTable, CodeFieldsStandSideBySideInTwoRuns) {
  // Rows 5 to 14 and 33 to 47 hold R24A to R24J and R24K to R24Y; each cell starts 8 after the one
  // before, so each run can be read as one block.
  for (const auto& [first, count] : {std::pair{5, 10}, std::pair{33, 15}}) {
    EXPECT_STREQ(iTems[first].name, first == 5 ? "R24A" : "R24K");
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(iTems[first + i].width, 8) << iTems[first + i].name;
      EXPECT_EQ(iTems[first + i].position, iTems[first].position + 8 * i) << iTems[first + i].name;
    }
  }
  EXPECT_STREQ(iTems[47].name, "R24Y");
}

// The named rows and the comorbidity helper name the items they say.
TEST(ItemTable, NamedRowsAndComorbidityItemsMatchTheirNames) {
  const std::pair<int, const char*> named[] = {
      {tovrel::kAsmtSysCd, "ASMT_SYS_CD"}, {tovrel::kTransTypeCd, "TRANS_TYPE_CD"},
      {tovrel::kR6, "R6"}, {tovrel::kR12, "R12"}, {tovrel::kR21A, "R21A"},
      {tovrel::kR39AA, "R39AA"}, {tovrel::kR39NA, "R39NA"}, {tovrel::kR40, "R40"},
      {tovrel::kGG0130A1, "GG0130A1"}, {tovrel::kH0350, "H0350"}, {tovrel::kH0400, "H0400"}};
  for (const auto& [row, name] : named) EXPECT_STREQ(iTems[row].name, name);
  // ComorbidityItem(n) must name "R24" followed by the n-th letter from 'A'.
  for (int n = 0; n < tovrel::kComorbidityItems; ++n) {
    const std::string expected = std::string("R24") + static_cast<char>('A' + n);
    EXPECT_EQ(iTems[tovrel::ComorbidityItem(n)].name, expected) << n;
  }
  // The last row of each scored block, found by adding its count to its first row.
  EXPECT_STREQ(iTems[tovrel::kR39AA + tovrel::kFimMotorItems - 1].name, "R39MA");
  EXPECT_STREQ(iTems[tovrel::kR39NA + tovrel::kFimCognitiveItems - 1].name, "R39RA");
  EXPECT_STREQ(iTems[tovrel::kGG0130A1 + tovrel::kGgMotorItems - 1].name, "GG0170M1");
}

// The layout document's rows stand beside the item table's, name for name.
TEST(ItemTable, DocumentRowsMatchTheItemRows) {
  for (int i = 0; i < kItemCount; ++i) {
    EXPECT_STREQ(tovrel::kItemDocs[i].name, iTems[i].name) << i;
    EXPECT_GT(std::strlen(tovrel::kItemDocs[i].meaning), 0u) << iTems[i].name;
    EXPECT_GT(std::strlen(tovrel::kItemDocs[i].reads), 0u) << iTems[i].name;
  }
}

// Every item is found by its exact name; folding case finds the same row,
// and no two names differ only in case.
TEST(FindItem, FindsEveryItemExactlyAndIgnoringCase) {
  for (const ItemRow& row : iTems) {
    std::string lower = row.name, mixed = row.name;
    // `mixed` lowers only the characters at even positions, so it differs from both the name and
    // its fully lowered form.
    for (size_t i = 0; i < lower.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
      if (i % 2 == 0) mixed[i] = lower[i];
    }
    EXPECT_EQ(tovrel::FindItem(row.name), &row);
    EXPECT_EQ(tovrel::FindItemIgnoringCase(row.name), &row);
    EXPECT_EQ(tovrel::FindItemIgnoringCase(lower), &row);
    EXPECT_EQ(tovrel::FindItemIgnoringCase(mixed), &row);
    // Exact lookup is case-sensitive; the check applies only when lowering actually changes the
    // name.
    if (lower != row.name) {
      EXPECT_EQ(tovrel::FindItem(lower), nullptr) << lower;
    }
  }
  // Empty text, prefixes, extensions, padded names and changed separators must all miss.
  for (const char* name : {"", "R24", "R24Z", "R21AA", "GG0130A", " R6", "R6 ", "ASMT-SYS-CD"}) {
    EXPECT_EQ(tovrel::FindItem(name), nullptr) << name;
    EXPECT_EQ(tovrel::FindItemIgnoringCase(name), nullptr) << name;
  }
  // A NUL inside a name is part of it, not its end.
  EXPECT_EQ(tovrel::FindItem(std::string_view("R6\0x", 4)), nullptr);
}

TEST(FillData, CopiesTheSpanAsItIsAndTerminatesIt) {
  std::string record = "IRF-PAI   3xyz";
  char out[16];
  // The '#' fill shows a missing terminator as a failed string compare.
  std::memset(out, '#', sizeof out);
  // Positions are 1-based; the span is copied as is, trailing blanks included, then terminated; a
  // length of 0 gives an empty string.
  FillData(record.c_str(), out, 1, 10);
  EXPECT_STREQ(out, "IRF-PAI   ");
  FillData(record.c_str(), out, 11, 1);
  EXPECT_STREQ(out, "3");
  FillData(record.c_str(), out, 5, 0);
  EXPECT_STREQ(out, "");
}

TEST(FillData, CopiesAnInnerNulLikeAnyOtherCharacter) {
  const char record[] = {'a', '\0', 'b', 'c'};
  char out[8];
  // The copy goes by length, so a NUL inside the span does not stop it.
  FillData(record, out, 1, 4);
  EXPECT_EQ(0, std::memcmp(out, record, 4));
  EXPECT_EQ(out[4], '\0');
}

TEST(FillRecord, WritesOnlyTheGivenLengthAndNoTerminator) {
  char record[] = "0123456789";
  // Only the given length is written, so "abcdef" puts just "abc" at position 1, and nothing is
  // written after it.
  FillRecord(record, "abcdef", 1, 3);
  EXPECT_STREQ(record, "abc3456789");
  FillRecord(record, "XY", 9, 2);
  EXPECT_STREQ(record, "abc34567XY");
  FillRecord(record, "Q", 5, 0);
  EXPECT_STREQ(record, "abc34567XY");
}

// Only the first eight characters are read, only the blank character is removed (a tab stays), and
// the kept characters close up.
TEST(TrimCmrbd, SqueezesBlanksOutOfTheFirstEightCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"        ", ""},
      {"478.31  ", "478.31"},
      {" 4 7 8.3", "478.3"},
      {"E08.3211", "E08.3211"},
      {"a\tb     ", "a\tb"},             // only the blank goes
      {"ABCDEFGHIJ", "ABCDEFGH"},        // cut after eight
      {"  V44.0 tail", "V44.0"},
  };
  for (const Case& c : cases) {
    char code[16];
    std::strcpy(code, c.in);
    Trim_CMRBD(code);
    EXPECT_STREQ(code, c.out) << '"' << c.in << '"';
  }
}

TEST(TrimCmrbd, ANulEndsTheResult) {
  // A NUL within the first eight ends the code; the characters after it are dropped.
  char code[] = {'A', '\0', 'B', ' ', 'C', ' ', ' ', ' ', '\0'};
  Trim_CMRBD(code);
  EXPECT_STREQ(code, "A");
}

// Leading white space is skipped, at most one sign is taken, digits stop at the first other
// character, no digits give 0, and values past the int32 range clamp to its ends.
TEST(NumPrefix, ReadsTheLeadingInteger) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},          {"  ", 0},       {"05", 5},         {" 5", 5},
      {"5 ", 5},        {"  12", 12},    {"12 34", 12},     {"-1", -1},
      {"+3", 3},        {"- ", 0},       {"-", 0},          {"ab", 0},
      {"\t\n\v\f\r 7", 7},               {"0724", 724},     {"20130420", 20130420},
      {"1944 312", 1944},                {"--5", 0},        {"+-5", 0},
      {"99999999999", 2147483647},       {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(tovrel::NumPrefix(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
