// libtovrel as a program that links it sees it: the public header and the
// exported calls only.
#include <tovrel/tovrel.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Output buffers for one call, prefilled so Untouched can tell whether a call wrote anything. The
// string sizes of 6, 7, 5 and 5 bytes, terminator included, match the per-entry slots in
// BatchArrays.
struct Out {
  char cmg[6] = "?????";
  int32_t code = -7;
  char motor[7] = "??????";
  int32_t cog = -7, age = -7;
  char grouper[5] = "????", program[5] = "????";
};

// The XML form of the assessment whose record form is the first line of fim_2_60.txt; tests
// compare the two.
const char kDocument[] = EXAMPLES_DIR "/xml/fim_2_60.xml";

// Returns an empty string when the file cannot be opened, because line starts empty.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The XML calls give the record's own result, and the message variant says
// nothing on success.
TEST(Libtovrel, XmlMessageVariantsGroupLikeTheRecord) {
  Out rec, text, file;
  // The record call's status and outputs are the reference that both XML variants must match.
  const int status = TOVREL(FirstLine(EXAMPLES_DIR "/xml/fim_2_60.txt").c_str(), rec.cmg,
                            &rec.code, rec.motor, &rec.cog, &rec.age, rec.grouper, rec.program);
  std::ifstream in(kDocument);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Prefilled so that the empty string seen afterwards shows the call cleared the message on
  // success.
  char message[TOVREL_MESSAGE_SIZE] = "untouched";
  EXPECT_EQ(TOVREL_XML_MSG(xml.c_str(), message, sizeof message, text.cmg, &text.code,
                           text.motor, &text.cog, &text.age, text.grouper, text.program),
            status);
  EXPECT_STREQ(message, "");
  // Refilled so that an empty message can only have come from this second call.
  std::strcpy(message, "untouched");
  EXPECT_EQ(TOVREL_XML_FILE_MSG(kDocument, message, sizeof message, file.cmg, &file.code,
                                file.motor, &file.cog, &file.age, file.grouper, file.program),
            status);
  EXPECT_STREQ(message, "");
  for (const Out* o : {&text, &file}) {
    EXPECT_STREQ(o->cmg, rec.cmg);
    EXPECT_STREQ(o->motor, rec.motor);
    EXPECT_EQ(o->cog, rec.cog);
    EXPECT_EQ(o->age, rec.age);
    EXPECT_STREQ(o->grouper, rec.grouper);
  }
}

// A failure line comes back instead of being printed, cut to the buffer and
// always terminated; the outputs stay as the caller left them.
TEST(Libtovrel, FailureLineIsReturnedAndCutToTheBuffer) {
  // The exact line for a missing file. An 11-byte buffer gets its first 10 characters plus the
  // terminator, and a 1-byte buffer gets only the terminator.
  const std::string full = "Could not load xml file /no/such.xml. Error=Failed to open file. Exiting.";
  struct Case {
    size_t size;
    std::string expected;
  };
  for (const Case& c : {Case{TOVREL_MESSAGE_SIZE, full}, Case{11, full.substr(0, 10)},
                        Case{1, ""}}) {
    Out o;
    // Filled with 'x' so that c_str stops only at a terminator the call wrote.
    std::string buffer(c.size, 'x');
    // Captured to show the line is returned in the buffer and nothing reaches stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TOVREL_XML_FILE_MSG("/no/such.xml", buffer.data(), c.size, o.cmg, &o.code, o.motor,
                                  &o.cog, &o.age, o.grouper, o.program),
              99);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::string(buffer.c_str()), c.expected);
    EXPECT_STREQ(o.cmg, "?????");
    EXPECT_EQ(o.code, -7);
  }
  Out o;
  // A null message buffer with size 0 still yields 99 for an empty document.
  EXPECT_EQ(TOVREL_XML_MSG("", nullptr, 0, o.cmg, &o.code, o.motor, &o.cog, &o.age, o.grouper,
                           o.program),
            99);
  char message[TOVREL_MESSAGE_SIZE];
  // Unreadable XML gets a line that begins "Error in : ".
  EXPECT_EQ(TOVREL_XML_MSG("<A>", message, sizeof message, o.cmg, &o.code, o.motor, &o.cog,
                           &o.age, o.grouper, o.program),
            99);
  EXPECT_EQ(std::string(message).rfind("Error in : ", 0), 0u) << message;
}

}  // namespace

namespace {

// Uses the size rule of the explain calls: a first call with no buffer returns the size including
// the terminator. The string is filled with 0x7f so an unwritten byte would show. The second call
// must return the same size and end the text with a terminator, which is then dropped.
std::string Explain(size_t (*call)(const char*, char*, size_t), const std::string& input) {
  const size_t needed = call(input.c_str(), nullptr, 0);
  std::string json(needed, '\x7f');
  EXPECT_EQ(call(input.c_str(), json.data(), json.size()), needed);
  EXPECT_EQ(json.back(), '\0');
  json.pop_back();
  return json;
}

}  // namespace

// The size rule: ask with no buffer, then the returned size is enough; a
// buffer one byte short gets the empty string, never a cut JSON text.
TEST(Libtovrel, ExplainWritesWholeJsonOrNothing) {
  const std::string record = FirstLine(EXAMPLES_DIR "/records.txt");
  const std::string json = Explain(TOVREL_EXPLAIN, record);
  // The first example record groups to B0105 with status 0, and the result object comes first.
  EXPECT_EQ(json.find("{\"result\":{\"status\":0,\"cmg\":\"B0105\""), 0u) << json;
  EXPECT_NE(json.find("\"steps\":["), std::string::npos);
  // Equal lengths mean the JSON holds no embedded NUL.
  EXPECT_EQ(std::strlen(json.c_str()), json.size());

  std::string shortBuffer(json.size(), 'x');  // no room for the terminator
  // A short buffer still reports the full size needed, and gets only a terminator at its start.
  EXPECT_EQ(TOVREL_EXPLAIN(record.c_str(), shortBuffer.data(), shortBuffer.size()),
            json.size() + 1);
  EXPECT_EQ(shortBuffer[0], '\0');
}

TEST(Libtovrel, ExplainXmlGivesTheRecordsResultOrTheFailure) {
  std::ifstream in(kDocument);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fromXml = Explain(TOVREL_EXPLAIN_XML, xml);
  const std::string fromRecord = Explain(TOVREL_EXPLAIN, FirstLine(EXAMPLES_DIR "/xml/fim_2_60.txt"));
  // Keeps only the text up to the first "},", the result object, since the steps of an XML call
  // and a record call need not match.
  const auto result = [](const std::string& json) { return json.substr(0, json.find("},")); };
  EXPECT_EQ(result(fromXml), result(fromRecord));

  const std::string failed = Explain(TOVREL_EXPLAIN_XML, "<not xml");
  EXPECT_EQ(failed.find("{\"result\":{\"status\":99"), 0u) << failed;
  EXPECT_NE(failed.find("\"message\""), std::string::npos) << failed;
}

namespace {

// Each grouping call in one shape: the input, then the message buffer (the
// printing calls print instead; what they print is captured).
struct GroupCall {
  const char* name;
  bool xml;  // 99 with a failure line where the record call groups
  int (*call)(const char* input, char* message, size_t messageSize, char* cmg, int32_t* code,
              char* motor, int32_t* cog, int32_t* age, char* grouper, char* program);
};

// The calls without a message buffer are wrapped to take and ignore one, so all five run through
// the same loop.
const GroupCall kGroupCalls[] = {
    {"TOVREL", false,
     [](const char* in, char*, size_t, char* a, int32_t* b, char* c, int32_t* d, int32_t* e,
        char* f, char* g) { return TOVREL(in, a, b, c, d, e, f, g); }},
    {"TOVREL_XML", true,
     [](const char* in, char*, size_t, char* a, int32_t* b, char* c, int32_t* d, int32_t* e,
        char* f, char* g) { return TOVREL_XML(in, a, b, c, d, e, f, g); }},
    {"TOVREL_XML_FILE", true,
     [](const char* in, char*, size_t, char* a, int32_t* b, char* c, int32_t* d, int32_t* e,
        char* f, char* g) { return TOVREL_XML_FILE(in, a, b, c, d, e, f, g); }},
    {"TOVREL_XML_MSG", true, TOVREL_XML_MSG},
    {"TOVREL_XML_FILE_MSG", true, TOVREL_XML_FILE_MSG},
};

// Compares every byte of each string field, including those past the terminator, with a fresh Out,
// so a partial write also fails.
bool Untouched(const Out& o) {
  const Out fresh;
  return std::memcmp(o.cmg, fresh.cmg, sizeof o.cmg) == 0 && o.code == fresh.code &&
         std::memcmp(o.motor, fresh.motor, sizeof o.motor) == 0 && o.cog == fresh.cog &&
         o.age == fresh.age && std::memcmp(o.grouper, fresh.grouper, sizeof o.grouper) == 0 &&
         std::memcmp(o.program, fresh.program, sizeof o.program) == 0;
}

}  // namespace

// Every exported call takes NULL for any pointer: a NULL input reads as
// empty, a NULL output makes the call write nothing and return 99.
TEST(Libtovrel, NullPointersAreSafeInEveryCall) {
  for (const GroupCall& g : kGroupCalls) {
    SCOPED_TRACE(g.name);
    // missing -1 makes the input null; 0 to 6 each make one output null, in argument order.
    for (int missing = -1; missing < 7; ++missing) {
      SCOPED_TRACE(missing);
      Out o;
      char message[TOVREL_MESSAGE_SIZE] = "untouched";
      testing::internal::CaptureStdout();
      const int status = g.call(
          missing == -1 ? nullptr : kDocument, message, sizeof message,
          missing == 0 ? nullptr : o.cmg, missing == 1 ? nullptr : &o.code,
          missing == 2 ? nullptr : o.motor, missing == 3 ? nullptr : &o.cog,
          missing == 4 ? nullptr : &o.age, missing == 5 ? nullptr : o.grouper,
          missing == 6 ? nullptr : o.program);
      const std::string printed = testing::internal::GetCapturedStdout();
      // The printing calls report on stdout and the message calls in their buffer; either one is
      // the line checked.
      const std::string line = printed.empty() ? std::string(message) : printed;
      // A null input groups like an empty record in the record call. The XML calls instead return
      // 99, write nothing and report an empty document or no file name.
      if (missing == -1) {
        if (!g.xml) {
          Out blank;
          EXPECT_EQ(status, TOVREL("", blank.cmg, &blank.code, blank.motor, &blank.cog,
                                   &blank.age, blank.grouper, blank.program));
          continue;
        }
        EXPECT_EQ(status, 99);
        EXPECT_TRUE(Untouched(o));
        EXPECT_TRUE(line.find("Error document empty.") != std::string::npos ||
                    line.find("No file name given") != std::string::npos)
            << line;
        continue;
      }
      // Any null output gives 99 with nothing written; only the XML calls' line is checked for
      // naming the null pointer.
      EXPECT_EQ(status, 99);
      EXPECT_TRUE(Untouched(o));
      if (g.xml) {
        EXPECT_NE(line.find("An output pointer is NULL"), std::string::npos) << line;
      }
    }
  }
  // A NULL message buffer with a size is not written.
  Out o;
  // Both calls meet unreadable or missing input while the message buffer is null but sized 64.
  EXPECT_EQ(TOVREL_XML_MSG("<A", nullptr, 64, o.cmg, &o.code, o.motor, &o.cog, &o.age,
                           o.grouper, o.program),
            99);
  EXPECT_EQ(TOVREL_XML_FILE_MSG(nullptr, nullptr, 64, o.cmg, &o.code, o.motor, &o.cog, &o.age,
                                o.grouper, o.program),
            99);
}

TEST(Libtovrel, ExplainTakesNullLikeEmptyText) {
  for (auto call : {TOVREL_EXPLAIN, TOVREL_EXPLAIN_XML}) {
    // The size for a null input must be more than just the terminator, since even an empty input
    // produces a JSON text.
    const size_t needed = call(nullptr, nullptr, 0);
    ASSERT_GT(needed, 1u);
    std::string fromNull(needed, 'x');
    EXPECT_EQ(call(nullptr, fromNull.data(), fromNull.size()), needed);
    // A null input yields the same bytes, terminator included, as empty text.
    EXPECT_EQ(fromNull, Explain(call, "") + std::string(1, '\0'));
    // No buffer but a size: the size comes back and nothing is written.
    EXPECT_EQ(call(nullptr, nullptr, 100), needed);
  }
  // For the XML call, empty text is a failure: status 99, with the empty-document message in the
  // JSON.
  const std::string emptyDocument = Explain(TOVREL_EXPLAIN_XML, "");
  EXPECT_EQ(emptyDocument.find("{\"result\":{\"status\":99"), 0u) << emptyDocument;
  EXPECT_NE(emptyDocument.find("Error document empty."), std::string::npos) << emptyDocument;
}

namespace {

// The item layout as docs/record-layout.md documents it: name, position and
// width of each item.
struct LayoutRow {
  std::string name;
  size_t position, width;
};

// Reads the table rows of the layout document, those starting "| `". Splitting on '|' gives an
// empty cell first, then the name between backticks, the 1-based position and the width. stoul
// skips the padding spaces, and throws if a cell is not a number.
std::vector<LayoutRow> DocumentedLayout() {
  std::ifstream in(SOURCE_DIR "/docs/record-layout.md");
  std::vector<LayoutRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::istringstream cells(line);
    std::string skip, name, position, width;
    std::getline(cells, skip, '|');
    std::getline(cells, name, '|');
    std::getline(cells, position, '|');
    std::getline(cells, width, '|');
    name = name.substr(name.find('`') + 1);
    name = name.substr(0, name.find('`'));
    rows.push_back({name, std::stoul(position), std::stoul(width)});
  }
  return rows;
}

// Each example record, cut into its items as the layout document describes
// them (R21A nine wide: the grouper reads one past its field), groups as
// the record itself; names are taken in any case.
TEST(Libtovrel, ItemsCutFromARecordGroupAsTheRecord) {
  const std::vector<LayoutRow> layout = DocumentedLayout();
  // Sixty-six items are expected, so a layout table that is lost or cut fails here rather than
  // passing on fewer items.
  ASSERT_EQ(layout.size(), 66u);
  std::ifstream in(EXAMPLES_DIR "/records.txt");
  int records = 0;
  for (std::string record; std::getline(in, record); ++records) {
    std::vector<std::string> names, values;
    for (const LayoutRow& row : layout) {
      std::string name = row.name;
      // Names at odd positions are lowercased, so the call is shown to match names in any case.
      if (row.position % 2 == 1) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      names.push_back(name);
      const size_t width = row.name == "R21A" ? row.width + 1 : row.width;
      // An item starting past the record's end gets an empty value; substr cuts one that runs past
      // the end.
      values.push_back(row.position <= record.size() ? record.substr(row.position - 1, width) : "");
    }
    std::vector<const char*> n, v;
    for (size_t i = 0; i < names.size(); ++i) {
      n.push_back(names[i].c_str());
      v.push_back(values[i].c_str());
    }
    Out fromItems, fromRecord;
    const int itemsStatus =
        TOVREL_ITEMS(n.data(), v.data(), n.size(), fromItems.cmg, &fromItems.code, fromItems.motor,
                     &fromItems.cog, &fromItems.age, fromItems.grouper, fromItems.program);
    const int recordStatus =
        TOVREL(record.c_str(), fromRecord.cmg, &fromRecord.code, fromRecord.motor, &fromRecord.cog,
               &fromRecord.age, fromRecord.grouper, fromRecord.program);
    EXPECT_EQ(itemsStatus, recordStatus) << record;
    EXPECT_STREQ(fromItems.cmg, fromRecord.cmg);
    EXPECT_STREQ(fromItems.motor, fromRecord.motor);
    EXPECT_EQ(fromItems.cog, fromRecord.cog);
    EXPECT_EQ(fromItems.age, fromRecord.age);
    EXPECT_STREQ(fromItems.grouper, fromRecord.grouper);
    EXPECT_STREQ(fromItems.program, fromRecord.program);
    // The explanation is the record's, step for step.
    const size_t needed = TOVREL_EXPLAIN_ITEMS(n.data(), v.data(), n.size(), nullptr, 0);
    std::string json(needed, '\0');
    ASSERT_EQ(TOVREL_EXPLAIN_ITEMS(n.data(), v.data(), n.size(), json.data(), json.size()), needed);
    json.pop_back();
    // The explanation from items must equal the record's byte for byte; the terminator is dropped
    // first so the lengths agree.
    EXPECT_EQ(json, Explain(TOVREL_EXPLAIN, record));
  }
  EXPECT_GT(records, 5);
}

// Fits the items explain call to Explain's signature. It ignores the input and passes null names
// and values with a count of 3, which the call refuses.
size_t ExplainNoPairs(const char*, char* json, size_t size) {
  return TOVREL_EXPLAIN_ITEMS(nullptr, nullptr, 3, json, size);
}

TEST(Libtovrel, ItemsTakeNullsAndReportUnknownNames) {
  // One null name, one name that is not an item, and one null value. The call still groups (status
  // 1, grouper "2.60").
  const char* names[] = {"R40", nullptr, "GG0130AI", "R6"};
  const char* values[] = {"20130420", "x", "03", nullptr};
  Out o;
  EXPECT_EQ(TOVREL_ITEMS(names, values, 4, o.cmg, &o.code, o.motor, &o.cog, &o.age, o.grouper,
                         o.program),
            1);
  EXPECT_STREQ(o.grouper, "2.60");
  std::string json(4096, '\0');
  ASSERT_LT(TOVREL_EXPLAIN_ITEMS(names, values, 4, json.data(), json.size()), json.size());
  // Unknown names are warned about in input order, and a null name appears as ''.
  EXPECT_NE(json.find(R"("steps":[{"step":"warning","code":"unknown_item","text":"'' is not an item; its value was not used"},{"step":"warning","code":"unknown_item","text":"'GG0130AI' is not)"),
            std::string::npos)
      << json;
  // No pairs at all is a blank assessment; pairs that cannot be read, or an
  // output that cannot be written, give 99 with nothing written.
  Out blank, fromNothing;
  // A count of 0 with both arrays null groups like an empty record.
  EXPECT_EQ(TOVREL_ITEMS(nullptr, nullptr, 0, fromNothing.cmg, &fromNothing.code,
                         fromNothing.motor, &fromNothing.cog, &fromNothing.age,
                         fromNothing.grouper, fromNothing.program),
            TOVREL("", blank.cmg, &blank.code, blank.motor, &blank.cog, &blank.age, blank.grouper,
                   blank.program));
  // With a count of 4, a null names array or a null values array makes the call return 99 and
  // write nothing.
  for (int missing = 0; missing < 2; ++missing) {
    Out untouched;
    EXPECT_EQ(TOVREL_ITEMS(missing == 0 ? nullptr : names, missing == 1 ? nullptr : values, 4,
                           untouched.cmg, &untouched.code, untouched.motor, &untouched.cog,
                           &untouched.age, untouched.grouper, untouched.program),
              99);
    EXPECT_TRUE(Untouched(untouched));
  }
  Out partial;
  EXPECT_EQ(TOVREL_ITEMS(names, values, 4, nullptr, &partial.code, partial.motor, &partial.cog,
                         &partial.age, partial.grouper, partial.program),
            99);
  EXPECT_TRUE(Untouched(partial));
  const std::string refused = Explain(ExplainNoPairs, "");
  EXPECT_NE(refused.find(R"("steps":[{"step":"items","loaded":false,"message":"No names or values given"}])"),
            std::string::npos)
      << refused;
}

}  // namespace

namespace {

// The records the batch tests use: the bundled ones, and each cut short,
// holding a NUL, or damaged in its dates, so failed checks come too.
std::vector<std::string> BatchRecords() {
  // Four entries per example record: whole, cut to 900 characters, with a NUL at 700, and with 8
  // characters from 995 replaced by a date. replace throws if a record is shorter than 995
  // characters.
  std::vector<std::string> out;
  std::ifstream in(EXAMPLES_DIR "/records.txt");
  for (std::string record; std::getline(in, record);) {
    out.push_back(record);
    out.push_back(record.substr(0, 900));
    std::string nul = record;
    nul[700] = '\0';
    out.push_back(nul);
    std::string dates = record;
    dates.replace(995, 8, "20091231");
    out.push_back(dates);
  }
  return out;
}

// Holds n entries of each output, with status, cog and age prefilled to -7. The string outputs sit
// in fixed slots of 6, 7, 5 and 5 characters, zero-filled. Outputs views each char vector as an
// array of such slots for TovrelBatchOutputs, and Cmg and the like return slot i.
struct BatchArrays {
  explicit BatchArrays(size_t n)
      : status(n, -7), cmg(6 * n), motor(7 * n), cog(n, -7), age(n, -7), grouper(5 * n),
        program(5 * n) {}
  TovrelBatchOutputs Outputs() {
    return {status.data(), reinterpret_cast<char(*)[6]>(cmg.data()),
            reinterpret_cast<char(*)[7]>(motor.data()), cog.data(), age.data(),
            reinterpret_cast<char(*)[5]>(grouper.data()),
            reinterpret_cast<char(*)[5]>(program.data())};
  }
  const char* Cmg(size_t i) const { return &cmg[6 * i]; }
  const char* Motor(size_t i) const { return &motor[7 * i]; }
  const char* Grouper(size_t i) const { return &grouper[5 * i]; }
  const char* Program(size_t i) const { return &program[5 * i]; }
  std::vector<int32_t> status;
  std::vector<char> cmg, motor;
  std::vector<int32_t> cog, age;
  std::vector<char> grouper, program;
};

// Entry i of the batch is what one TOVREL call gives for the same bytes.
void ExpectSingleCall(const BatchArrays& b, size_t i, const std::string& bytes) {
  Out o;
  const int status = TOVREL(bytes.c_str(), o.cmg, &o.code, o.motor, &o.cog, &o.age, o.grouper,
                            o.program);
  EXPECT_EQ(b.status[i], status) << i;
  EXPECT_STREQ(b.Cmg(i), o.cmg) << i;
  EXPECT_STREQ(b.Motor(i), o.motor) << i;
  EXPECT_EQ(b.cog[i], o.cog) << i;
  EXPECT_EQ(b.age[i], o.age) << i;
  EXPECT_STREQ(b.Grouper(i), o.grouper) << i;
  EXPECT_STREQ(b.Program(i), o.program) << i;
}

// Records side by side with a stride, at several record lengths; the
// buffer ends where the last record does, so a read past a record's length
// would be seen (under the sanitizers).
TEST(LibtovrelBatch, StrideGivesWhatSingleCallsGive) {
  const std::vector<std::string> records = BatchRecords();
  // stride is length plus three, so '#' bytes sit between records, and a record longer than length
  // is cut while a shorter one is padded with blanks.
  for (size_t length : {size_t{2785}, size_t{1615}, size_t{1614}, size_t{700}, size_t{0}}) {
    const size_t stride = length + 3;
    std::vector<char> buffer(stride * (records.size() - 1) + length, '#');
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string padded = (records[i] + std::string(length, ' ')).substr(0, length);
      std::memcpy(buffer.data() + i * stride, padded.data(), padded.size());
    }
    // The heap block gets one zero byte past the buffer because make_unique value-initialises it.
    auto heap = std::make_unique<char[]>(buffer.size() + 1);
    std::memcpy(heap.get(), buffer.data(), buffer.size());
    BatchArrays b(records.size());
    const TovrelBatchOutputs out = b.Outputs();
    // The call returns how many records it grouped, here every one.
    ASSERT_EQ(TOVREL_BATCH(heap.get(), stride, length, records.size(), &out), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      // Compares each entry with one call on exactly the length bytes of its slot.
      const std::string bytes(heap.get() + i * stride, length);
      ExpectSingleCall(b, i, bytes);
    }
  }
}

TEST(LibtovrelBatch, PointersGiveWhatSingleCallsGiveAndNullsAreSafe) {
  const std::vector<std::string> records = BatchRecords();
  std::vector<std::unique_ptr<char[]>> copies;
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  for (const std::string& r : records) {
    // Each in a block of its own length and no terminator.
    copies.push_back(std::make_unique<char[]>(r.size() + 1));
    std::memcpy(copies.back().get(), r.data(), r.size());
    pointers.push_back(copies.back().get());
    lengths.push_back(r.size());
  }
  // A null record with length 5 must group like an empty record.
  pointers.push_back(nullptr);
  lengths.push_back(5);
  BatchArrays b(pointers.size());
  const TovrelBatchOutputs out = b.Outputs();
  ASSERT_EQ(TOVREL_BATCH_PTRS(pointers.data(), lengths.data(), pointers.size(), &out),
            pointers.size());
  for (size_t i = 0; i < records.size(); ++i) ExpectSingleCall(b, i, records[i]);
  ExpectSingleCall(b, records.size(), "");
  // Arrays left out are not written; the rest are.
  BatchArrays some(1);
  TovrelBatchOutputs only = some.Outputs();
  only.cmg = nullptr;
  only.grouperVersion = nullptr;
  ASSERT_EQ(TOVREL_BATCH_PTRS(pointers.data(), lengths.data(), 1, &only), 1u);
  EXPECT_EQ(some.Cmg(0)[0], '\0');
  EXPECT_EQ(some.status[0], b.status[0]);
  // Nothing to read or nowhere to write: 0, nothing written.
  BatchArrays none(1);
  const TovrelBatchOutputs noneOut = none.Outputs();
  // A null buffer, a null pointer or length array, or null outputs give 0 with nothing written, as
  // does a count of 0.
  EXPECT_EQ(TOVREL_BATCH(nullptr, 10, 10, 1, &noneOut), 0u);
  EXPECT_EQ(TOVREL_BATCH_PTRS(nullptr, lengths.data(), 1, &noneOut), 0u);
  EXPECT_EQ(TOVREL_BATCH_PTRS(pointers.data(), nullptr, 1, &noneOut), 0u);
  EXPECT_EQ(TOVREL_BATCH(records[0].data(), 0, 10, 1, nullptr), 0u);
  EXPECT_EQ(none.status[0], -7);
  EXPECT_EQ(TOVREL_BATCH(nullptr, 0, 0, 0, &noneOut), 0u);
}

}  // namespace

namespace {

// Follows the same size rule, with the input passed by pointer and length so it need not be
// terminated.
std::string GroupJson(int form, const std::string& input) {
  const size_t needed = TOVREL_GROUP_JSON(form, input.data(), input.size(), nullptr, 0);
  std::string json(needed, '\0');
  EXPECT_EQ(TOVREL_GROUP_JSON(form, input.data(), input.size(), json.data(), needed), needed);
  json.resize(needed - 1);
  return json;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one past each match, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The checked batch gives, entry by entry, the warnings and the tier flag
// of the JSON call on the same bytes, and the outputs of the plain batch.
TEST(LibtovrelBatch, CheckedGivesTheWarningsAndFlagOfTheJsonCall) {
  std::vector<std::string> records = BatchRecords();
  std::string shifted = records[0];
  // Two extra records: one with its impairment group moved, one with text past the record's end.
  shifted.replace(719, 9, "01.2     ");  // the impairment group two characters early
  records.push_back(shifted);
  records.push_back(records[0] + "tail");  // longer than a record
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  for (const std::string& r : records) {
    pointers.push_back(r.data());
    lengths.push_back(r.size());
  }
  BatchArrays plain(records.size()), checked(records.size());
  // Prefilled with values no call writes, so an entry left unwritten would not pass the checks.
  std::vector<uint32_t> warnings(records.size(), 0xdeadu);
  std::vector<int8_t> certain(records.size(), 7);
  const TovrelBatchOutputs plainOut = plain.Outputs(), checkedOut = checked.Outputs();
  const TovrelBatchChecks checks = {warnings.data(), certain.data()};
  ASSERT_EQ(TOVREL_BATCH_PTRS(pointers.data(), lengths.data(), records.size(), &plainOut),
            records.size());
  ASSERT_EQ(TOVREL_BATCH_PTRS_CHECKED(pointers.data(), lengths.data(), records.size(), &checkedOut,
                                      &checks),
            records.size());
  uint32_t seen = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(checked.status[i], plain.status[i]);
    EXPECT_STREQ(checked.Cmg(i), plain.Cmg(i));
    EXPECT_STREQ(checked.Motor(i), plain.Motor(i));
    const std::string json = GroupJson(TOVREL_FORM_RECORD, records[i]);
    const char* flag = certain[i] == 1 ? "\"tier_certain\":true" : certain[i] == 0 ? "\"tier_certain\":false" : "\"tier_certain\":null";
    EXPECT_NE(json.find(flag), std::string::npos) << json;
    // tier_certain is null exactly when grouping failed, which the check flag reports as -1.
    EXPECT_EQ(certain[i] == -1, plain.status[i] != 0);
    size_t codes = 0;
    // Walks all 32 bits. Each set bit must have its warning in the JSON, and the count at the end
    // shows that the JSON holds no warning without a bit.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
      if ((warnings[i] & bit) == 0) continue;
      if (bit == TOVREL_WARN_CODE_FORM) {
        // The JSON's text names the codes the tables write otherwise.
        EXPECT_EQ(Count(json, "{\"code\":\"code_form\",\"text\":\"R24"), 1u) << json;
        ++codes;
        continue;
      }
      ++codes;
      ASSERT_NE(TOVREL_WARNING_CODE(bit), nullptr) << bit;
      EXPECT_NE(json.find(std::string("{\"code\":\"") + TOVREL_WARNING_CODE(bit) + "\",\"text\":\"" +
                          TOVREL_WARNING_TEXT(bit) + "\"}"),
                std::string::npos)
          << json;
    }
    EXPECT_EQ(Count(json, "{\"code\":"), codes) << json;
    // The tier_uncertain bit is set exactly when the flag is 0.
    EXPECT_EQ((warnings[i] & TOVREL_WARN_TIER_UNCERTAIN) != 0, certain[i] == 0);
    seen |= warnings[i];
  }
  // The records above earn each warning a record can earn.
  for (uint32_t bit : {TOVREL_WARN_SHORT_RECORD, TOVREL_WARN_LONG_RECORD, TOVREL_WARN_NUL,
                       TOVREL_WARN_IMPAIRMENT_SHIFTED, TOVREL_WARN_TIER_UNCERTAIN}) {
    EXPECT_NE(seen & bit, 0u) << bit;
  }
  // With no checks it is the plain batch.
  BatchArrays again(records.size());
  const TovrelBatchOutputs againOut = again.Outputs();
  ASSERT_EQ(TOVREL_BATCH_PTRS_CHECKED(pointers.data(), lengths.data(), records.size(), &againOut,
                                      nullptr),
            records.size());
  EXPECT_EQ(again.status, plain.status);
  EXPECT_EQ(again.cmg, plain.cmg);
}

// A fixed stride padded out with NULs (as arrays of fixed-width strings
// are) is no warning; text after a NUL is.
TEST(LibtovrelBatch, NulPaddingIsNoWarningButTextAfterANulIs) {
  std::string record;
  // Skipping leading whitespace first means a blank first line cannot give an empty record.
  std::getline(std::ifstream(EXAMPLES_DIR "/records.txt") >> std::ws, record);
  const size_t stride = 3000;
  // Both records are padded with NULs to a 3000-byte stride; the second also gets an 'x' at 2900,
  // after its NULs. This assumes the record is shorter than 2900 characters.
  std::vector<char> buffer(2 * stride, '\0');
  std::memcpy(buffer.data(), record.data(), record.size());
  std::memcpy(buffer.data() + stride, record.data(), record.size());
  buffer[stride + 2900] = 'x';
  BatchArrays b(2);
  const TovrelBatchOutputs out = b.Outputs();
  uint32_t warnings[2] = {};
  const TovrelBatchChecks checks = {warnings, nullptr};
  ASSERT_EQ(TOVREL_BATCH_CHECKED(buffer.data(), stride, stride, 2, &out, &checks), 2u);
  EXPECT_EQ(warnings[0] & TOVREL_WARN_NUL, 0u);
  EXPECT_EQ(warnings[1] & TOVREL_WARN_NUL, TOVREL_WARN_NUL);
  // Text after the NUL brings the warning but leaves the grouping as it was.
  EXPECT_EQ(b.status[0], b.status[1]);
}

// Every form through the JSON calls; what cannot be read is a status, and
// the warning table names each bit once.
TEST(Libtovrel, JsonCallsTakeEveryForm) {
  std::string record;
  std::getline(std::ifstream(EXAMPLES_DIR "/records.txt") >> std::ws, record);
  EXPECT_EQ(GroupJson(TOVREL_FORM_RECORD, record).rfind("{\"status\":0,\"cmg\":\"B0105\"", 0), 0u);
  // A 10-character R6 value in an 8-character field gives value_runs_on, both in XML and in the
  // items JSON. In the items JSON, "nope" also gives unknown_item.
  const std::string iso = GroupJson(
      TOVREL_FORM_XML, "<ASSESSMENT><R6>1951-12-30</R6><R40>20130420</R40></ASSESSMENT>");
  EXPECT_NE(iso.find("\"code\":\"value_runs_on\",\"text\":\"the value of 'R6' has 10 characters; "
                     "its field has 8"),
            std::string::npos)
      << iso;
  const std::string items = GroupJson(TOVREL_FORM_ITEMS, R"({"R40":"20130420","R6":"1951-12-30","nope":1})");
  EXPECT_NE(items.find("value_runs_on"), std::string::npos) << items;
  EXPECT_NE(items.find("unknown_item"), std::string::npos) << items;
  // A missing file, an unknown form number and unreadable items JSON each come back as a status or
  // message inside the JSON, not as a failed call.
  EXPECT_NE(GroupJson(TOVREL_FORM_XML_FILE, "/nonexistent.xml").find("\"status\":99"), std::string::npos);
  EXPECT_NE(GroupJson(7, "x").find("\"message\":\"unknown input form 7\""), std::string::npos);
  EXPECT_NE(GroupJson(TOVREL_FORM_ITEMS, "[").find("\"status\":99"), std::string::npos);
  // A length of 900 cuts the record, so the explanation starts its steps with a short_record
  // warning.
  const size_t needed = TOVREL_EXPLAIN_JSON(TOVREL_FORM_RECORD, record.data(), 900, nullptr, 0);
  std::string explained(needed, '\0');
  ASSERT_EQ(TOVREL_EXPLAIN_JSON(TOVREL_FORM_RECORD, record.data(), 900, explained.data(), needed), needed);
  EXPECT_NE(explained.find("{\"step\":\"warning\",\"code\":\"short_record\""), std::string::npos);
  // Each bit has the code the header names, and a text.
  const std::pair<uint32_t, const char*> named[] = {
      {TOVREL_WARN_SHORT_RECORD, "short_record"}, {TOVREL_WARN_LONG_RECORD, "long_record"},
      {TOVREL_WARN_NUL, "nul_in_record"}, {TOVREL_WARN_IMPAIRMENT_SHIFTED, "impairment_group_shifted"},
      {TOVREL_WARN_TIER_UNCERTAIN, "tier_uncertain"}, {TOVREL_WARN_TIER_TABLE_INVALID, "tier_table_invalid"},
      {TOVREL_WARN_NON_ASCII, "non_ascii"}, {TOVREL_WARN_TIER_ROW_INFERRED, "tier_row_inferred"},
      {TOVREL_WARN_CODE_FORM, "code_form"}};
  for (const auto& [bit, code] : named) {
    ASSERT_NE(TOVREL_WARNING_CODE(bit), nullptr) << code;
    EXPECT_STREQ(TOVREL_WARNING_CODE(bit), code);
    EXPECT_GT(std::strlen(TOVREL_WARNING_TEXT(bit)), 0u);
  }
  // Only single bits have names: 0 and a combination of two bits both give null.
  EXPECT_EQ(TOVREL_WARNING_CODE(0), nullptr);
  EXPECT_EQ(TOVREL_WARNING_CODE(TOVREL_WARN_SHORT_RECORD | TOVREL_WARN_NUL), nullptr);
}

// The report through the C call alone: one object per table with the same
// keys every front end uses, and the size protocol of the explain calls.
TEST(LibtovrelTables, ReportIsWholeJsonOrNothing) {
  const size_t needed = TOVREL_TABLES_JSON(nullptr, 0);
  ASSERT_GT(needed, 1u);
  std::string json(needed, 'x');
  ASSERT_EQ(TOVREL_TABLES_JSON(json.data(), json.size()), needed);
  EXPECT_EQ(json.back(), '\0');
  json.pop_back();
  EXPECT_EQ(std::strlen(json.c_str()), json.size());
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(json.back(), ']');
  size_t objects = 0;
  // Each object is taken up to its first '}'. The keys must appear in this order within it.
  for (size_t at = json.find("{\"table\":"); at != std::string::npos; at = json.find("{\"table\":", at + 1)) {
    ++objects;
    const size_t end = json.find('}', at);
    const std::string object = json.substr(at, end - at);
    size_t last = 0;
    for (const char* key : {"\"table\":", ",\"kind\":", ",\"versions\":[", ",\"source\":", ",\"rows\":",
                            ",\"published_rows\":", ",\"complete\":", ",\"fingerprint\":", ",\"problem\":"}) {
      const size_t k = object.find(key);
      ASSERT_NE(k, std::string::npos) << key << " in " << object;
      EXPECT_GE(k, last) << key;
      last = k;
    }
  }
  EXPECT_EQ(objects, 13u);
  EXPECT_NE(json.find("{\"table\":\"400s1\",\"kind\":\"single-code\",\"versions\":[\"4.00\"]"), std::string::npos);

  // A buffer one byte short receives only a terminator: byte 0 is set and byte 1 keeps its 'x'.
  std::string shortBuffer(needed - 1, 'x');
  EXPECT_EQ(TOVREL_TABLES_JSON(shortBuffer.data(), shortBuffer.size()), needed);
  EXPECT_EQ(shortBuffer[0], '\0');
  EXPECT_EQ(shortBuffer[1], 'x');
}

}  // namespace
