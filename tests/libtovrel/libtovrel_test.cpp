// libtovrel as a program that links it sees it: the public header and the
// exported calls only.
#include <tovrel/tovrel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

struct Out {
  char cmg[6] = "?????";
  int32_t code = -7;
  char motor[7] = "??????";
  int32_t cog = -7, age = -7;
  char grouper[5] = "????", program[5] = "????";
};

const char kDocument[] = EXAMPLES_DIR "/xml/fim_2_60.xml";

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
  const int status = TOVREL(FirstLine(EXAMPLES_DIR "/xml/fim_2_60.txt").c_str(), rec.cmg,
                            &rec.code, rec.motor, &rec.cog, &rec.age, rec.grouper, rec.program);
  std::ifstream in(kDocument);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char message[TOVREL_MESSAGE_SIZE] = "untouched";
  EXPECT_EQ(TOVREL_XML_MSG(xml.c_str(), message, sizeof message, text.cmg, &text.code,
                           text.motor, &text.cog, &text.age, text.grouper, text.program),
            status);
  EXPECT_STREQ(message, "");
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
  const std::string full = "Could not load xml file /no/such.xml. Error=Failed to open file. Exiting.";
  struct Case {
    size_t size;
    std::string expected;
  };
  for (const Case& c : {Case{TOVREL_MESSAGE_SIZE, full}, Case{11, full.substr(0, 10)},
                        Case{1, ""}}) {
    Out o;
    std::string buffer(c.size, 'x');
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
  EXPECT_EQ(TOVREL_XML_MSG("", nullptr, 0, o.cmg, &o.code, o.motor, &o.cog, &o.age, o.grouper,
                           o.program),
            99);
  char message[TOVREL_MESSAGE_SIZE];
  EXPECT_EQ(TOVREL_XML_MSG("<A>", message, sizeof message, o.cmg, &o.code, o.motor, &o.cog,
                           &o.age, o.grouper, o.program),
            99);
  EXPECT_EQ(std::string(message).rfind("Error in : ", 0), 0u) << message;
}

}  // namespace

namespace {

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
  EXPECT_EQ(json.find("{\"result\":{\"status\":0,\"cmg\":\"B0105\""), 0u) << json;
  EXPECT_NE(json.find("\"steps\":["), std::string::npos);
  EXPECT_EQ(std::strlen(json.c_str()), json.size());

  std::string shortBuffer(json.size(), 'x');  // no room for the terminator
  EXPECT_EQ(TOVREL_EXPLAIN(record.c_str(), shortBuffer.data(), shortBuffer.size()),
            json.size() + 1);
  EXPECT_EQ(shortBuffer[0], '\0');
}

TEST(Libtovrel, ExplainXmlGivesTheRecordsResultOrTheFailure) {
  std::ifstream in(kDocument);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fromXml = Explain(TOVREL_EXPLAIN_XML, xml);
  const std::string fromRecord = Explain(TOVREL_EXPLAIN, FirstLine(EXAMPLES_DIR "/xml/fim_2_60.txt"));
  const auto result = [](const std::string& json) { return json.substr(0, json.find("},")); };
  EXPECT_EQ(result(fromXml), result(fromRecord));

  const std::string failed = Explain(TOVREL_EXPLAIN_XML, "<not xml");
  EXPECT_EQ(failed.find("{\"result\":{\"status\":99"), 0u) << failed;
  EXPECT_NE(failed.find("\"message\""), std::string::npos) << failed;
}
