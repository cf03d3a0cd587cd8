// Plays the database's external-procedure agent: loads libtovrelproc.so with
// dlopen, resolves the entry points by name and calls them while this program
// provides the OCI services.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_agent.h"
#include "outputs.h"
#include "tovrelproc.h"

namespace {

using EntryPoint = int (*)(OCIExtProcContext*, const char*, char*, int32_t*,
                           char*, int32_t*, int32_t*, char*, char*);

// Holds the dlopen handle and the three resolved entry points. When the load fails, `error` keeps
// the dlerror text and every pointer stays null, which SetUp then reports.
struct Library {
  void* handle = nullptr;
  EntryPoint calltovrel = nullptr;
  EntryPoint calltovrel_xml = nullptr;
  EntryPoint calltovrel_xml_file = nullptr;
  std::string error;
};

// Loaded once per process, as the agent does; RTLD_NOW so that a service the
// library needs but the agent lacks fails the load.
const Library& library() {
  // The function-local static is built once, on first use, and is never closed. The resolved
  // pointers therefore stay usable for every test in the process.
  static const Library loaded = [] {
    Library lib;
    lib.handle = dlopen(TOVRELPROC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
      lib.error = dlerror();
      return lib;
    }
    // dlsym gives null for a name the library does not export. SetUp asserts on each entry point
    // separately, so the failure names the missing one.
    auto find = [&](const char* name) {
      return reinterpret_cast<EntryPoint>(dlsym(lib.handle, name));
    };
    lib.calltovrel = find("calltovrel");
    lib.calltovrel_xml = find("calltovrel_xml");
    lib.calltovrel_xml_file = find("calltovrel_xml_file");
    return lib;
  }();
  return loaded;
}

// The key the record is stored under: the bytes of a 32-bit 1.
std::string contextKey() {
  // The key's bytes follow host byte order; its length, sizeof one = 4, is the "4" that appears
  // after the key in the expected log lines.
  const int32_t one = 1;
  return std::string(reinterpret_cast<const char*>(&one), sizeof one);
}

// The log writes keys in hex, so the expected lines are built from the same text to compare as
// plain strings.
std::string contextKeyHex() {
  std::string key = contextKey();
  return hexBytes(key.data(), key.size());
}

using tovrel::test::Outputs;

enum class Entry { Record, XmlText, XmlFile };

// Gives the names used in scoped traces and as test parameter names; the final return is reached
// only for a value outside the enum.
const char* entryName(Entry entry) {
  switch (entry) {
    case Entry::Record: return "calltovrel";
    case Entry::XmlText: return "calltovrel_xml";
    case Entry::XmlFile: return "calltovrel_xml_file";
  }
  return "?";
}

// A record whose system code is wrong: TOVREL ends with status 1.
const char kWrongSystemRecord[] = "IRF-PAX";
// Passes the system code, fails on transaction type "3": status 2. Given to
// TOVREL as a record it would fail the system code instead.
const char kTransactionTypeXml[] =
    "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD>"
    "<TRANS_TYPE_CD>3</TRANS_TYPE_CD></ASSESSMENT>";

// Each test gets a fresh FakeAgent, so sessions, stored values, the log and the handle numbering
// all start empty. SetUp stops a test before any call when the library or an entry point is
// absent.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Library& lib = library();
    ASSERT_NE(lib.handle, nullptr) << lib.error;
    ASSERT_NE(lib.calltovrel, nullptr);
    ASSERT_NE(lib.calltovrel_xml, nullptr);
    ASSERT_NE(lib.calltovrel_xml_file, nullptr);
  }

  // Returns the raw pointer resolved by library(); the null-argument test calls it directly to
  // bypass call() and beginCall.
  EntryPoint entry(Entry which) const {
    switch (which) {
      case Entry::Record: return library().calltovrel;
      case Entry::XmlText: return library().calltovrel_xml;
      case Entry::XmlFile: return library().calltovrel_xml_file;
    }
    return nullptr;
  }

  // One database call of `session`; its service calls are what the log gained.
  int call(int session, Entry which, const char* input, Outputs& out) {
    // Each call gets its own handles, numbered across the whole test rather than per session. The
    // second call of a test logs ctx2/env2/err2 even in session 1.
    AgentCall& c = agent.beginCall(session);
    // The log grows over the whole test. Keeping its size before the call lets lastLog hold only
    // the services this one call asked for.
    size_t before = agent.log.size();
    int status = entry(which)(&c.context, input, out.cmg, &out.errorCode,
                              out.motorScore, &out.cogScore, &out.age,
                              out.grouperVersion, out.programVersion);
    // The cast is needed because iterator arithmetic takes the signed difference type.
    lastLog.assign(agent.log.begin() + static_cast<long>(before),
                   agent.log.end());
    last = &c;
    return status;
  }
  // Most tests group a fixed-width record, so this overload picks that entry point.
  int call(int session, const char* record, Outputs& out) {
    return call(session, Entry::Record, record, out);
  }

  // The ofstream temporary is flushed and closed at the end of the statement, so the file is
  // complete before its path is returned. The path is remembered so TearDown can delete it.
  std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    files.push_back(path);
    return path;
  }

  // A failing std::remove is ignored, since a file may never have been written.
  void TearDown() override {
    for (const std::string& path : files) std::remove(path.c_str());
  }

  // Fetches what the library stored under contextKey() for the session and reads it as its record
  // type; it is null if nothing was stored.
  myCtx* storedRecord(int session) const {
    return static_cast<myCtx*>(agent.storedValue(session, contextKey()));
  }

  // Stands in for the database: it hands out handles, logs each service call, and can be told
  // which services fail.
  FakeAgent agent;
  // Holds the services of the most recent call() only.
  std::vector<std::string> lastLog;
  // Points at the most recent call's handles; tests read its `raised` list to see which errors
  // were raised.
  AgentCall* last = nullptr;
  std::vector<std::string> files;
};

// `mem` is the agent's name for the record's memory block.
std::vector<std::string> firstCallLog(const std::string& n,
                                      const std::string& mem = "mem1") {
  // Expected services of a session's first call, in order. These are: find the context, get the
  // stored value, allocate the record, store it, run the extract init/set-keys/term steps, then
  // file init and term. The argument n is the call number; mem is the block's name, "mem1" for the
  // first allocation in a test.
  const std::string env = "env" + n, err = "err" + n, key = contextKeyHex();
  return {
      "ociepgoe(ctx" + n + ")",
      "OCIContextGetValue(" + env + ", " + err + ", key " + key + ", 4)",
      "OCIMemoryAlloc(" + env + ", " + err + ", 5, " +
          std::to_string(sizeof(myCtx)) + ", 1)",
      "OCIContextSetValue(" + env + ", " + err + ", 10, key " + key +
          ", 4, " + mem + ")",
      "OCIExtractInit(" + env + ", " + err + ")",
      "OCIExtractSetNumKeys(" + env + ", " + err + ", 3)",
      "OCIExtractTerm(" + env + ", " + err + ")",
      "OCIFileInit(" + env + ", " + err + ")",
      "OCIFileTerm(" + env + ", " + err + ")",
  };
}

// Once the stored record is found, a call only refreshes it and opens and closes file I/O. It does
// no allocation, store or extract steps.
std::vector<std::string> laterCallLog(const std::string& n) {
  const std::string env = "env" + n, err = "err" + n;
  return {
      "ociepgoe(ctx" + n + ")",
      "OCIContextGetValue(" + env + ", " + err + ", key " + contextKeyHex() +
          ", 4)",
      "OCIFileInit(" + env + ", " + err + ")",
      "OCIFileTerm(" + env + ", " + err + ")",
  };
}

// The wrong system code ends grouping with status 1, yet the record must still be stored, for the
// session's duration.
TEST_F(BindingTest, FirstCallOfSessionCreatesAndStoresRecord) {
  Outputs out;
  EXPECT_EQ(call(1, kWrongSystemRecord, out), 1);
  EXPECT_EQ(lastLog, firstCallLog("1"));
  EXPECT_TRUE(last->raised.empty());
  ASSERT_NE(storedRecord(1), nullptr);
  EXPECT_EQ(agent.nameOf(storedRecord(1)), "mem1");
  EXPECT_EQ(agent.storedDuration(1, contextKey()), kOciDurationSession);
}

// Uses "2" because this is the test's second call, even though it is still session 1.
TEST_F(BindingTest, LaterCallOfSessionOnlyRefreshesRecord) {
  Outputs first, second;
  call(1, kWrongSystemRecord, first);
  EXPECT_EQ(call(1, kWrongSystemRecord, second), 1);
  EXPECT_EQ(lastLog, laterCallLog("2"));
  EXPECT_TRUE(last->raised.empty());
}

// Handles of a finished call are not reused, so the stored record must point at the latest call's
// handles and not the first call's.
TEST_F(BindingTest, RecordHoldsHandlesOfLatestCall) {
  Outputs out;
  call(1, kWrongSystemRecord, out);
  AgentCall* first = last;
  call(1, kWrongSystemRecord, out);
  AgentCall* second = last;

  myCtx* ctx = storedRecord(1);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->procContext, &second->context);
  EXPECT_EQ(ctx->environment, &second->environment);
  EXPECT_EQ(ctx->serviceContext, &second->serviceContext);
  EXPECT_EQ(ctx->errorHandle, &second->errorHandle);
  EXPECT_NE(ctx->procContext, &first->context);
}

// The second session finds no value under its key and allocates a second block, "mem2".
TEST_F(BindingTest, EachSessionGetsItsOwnRecord) {
  Outputs out;
  call(1, kWrongSystemRecord, out);
  call(2, kWrongSystemRecord, out);
  EXPECT_EQ(lastLog, firstCallLog("2", "mem2"));
  EXPECT_NE(storedRecord(1), storedRecord(2));
}

// A failing step of the context set-up: what fails, and what is raised.
struct FailingStep {
  // The service the agent fails. The test also finds the failing line in the log by prefixing this
  // name to "(".
  const char* service;
  // When true, the allocation gives back no block instead of failing; both ways must raise the
  // same message.
  bool allocReturnsNull;
  const char* message;
  // When true, the raised text is the agent's error text with its trailing newline dropped.
  bool fromOciError;  // raised through the record with the OCI error text
};

// gtest prints a parameter with this in failure messages; it tells the two OCIMemoryAlloc cases
// apart.
void PrintTo(const FailingStep& step, std::ostream* os) {
  *os << step.service << (step.allocReturnsNull ? " (no memory)" : "");
}

class FailingStepTest : public BindingTest,
                        public ::testing::WithParamInterface<FailingStep> {};

TEST_P(FailingStepTest, EndsCallWithMinusOneAndError20000) {
  const FailingStep& step = GetParam();
  agent.failing.insert(step.service);
  agent.allocReturnsNull = step.allocReturnsNull;
  // Ends in a newline so each case shows the newline is dropped from the raised message.
  agent.errorText = "ORA-04031: unable to allocate 32 bytes\n";

  Outputs out;
  EXPECT_EQ(call(1, kWrongSystemRecord, out), -1);
  // The failure happens before grouping, so every output must keep its initial value.
  EXPECT_TRUE(out.untouched()) << "no output may be written";

  ASSERT_EQ(last->raised.size(), 1u);
  EXPECT_EQ(last->raised[0].number, 20000);
  EXPECT_EQ(last->raised[0].message, step.message);
  EXPECT_EQ(last->raised[0].length, 0u);

  // The set-up stops at the failing service: after it only the raising runs,
  // on this call's context, and the file I/O is not stopped.
  std::vector<std::string> expectedTail;
  if (step.fromOciError) {
    // For errors read from OCI, the library first asks for 256 bytes of call memory, then reads at
    // most 255 characters of error text into it.
    expectedTail = {"ociepacm(ctx1, 256)", "OCIErrorGet(err1, 1, null, 255, 2)"};
  }
  expectedTail.push_back("ociepmsg(ctx1, 20000, len 0)");
  // rfind(prefix, 0) == 0 is a prefix test. The scan stops at the first line of the failing
  // service, and the assertion below makes sure it was found.
  size_t failedAt = 0;
  while (failedAt < lastLog.size() &&
         lastLog[failedAt].rfind(std::string(step.service) + "(", 0) != 0) {
    ++failedAt;
  }
  ASSERT_LT(failedAt, lastLog.size());
  // Everything after the failing service must be only the raising; in particular there is no
  // OCIFileTerm.
  std::vector<std::string> tail(lastLog.begin() + static_cast<long>(failedAt) + 1,
                                lastLog.end());
  EXPECT_EQ(tail, expectedTail);
  // Everything before the failure is the ordinary first-call order.
  std::vector<std::string> head(lastLog.begin(),
                                lastLog.begin() + static_cast<long>(failedAt) + 1);
  // The head includes the failing line itself. For an ociepgoe failure the head is just
  // ["ociepgoe(ctx1)"], the first element of the first-call log.
  std::vector<std::string> full = firstCallLog("1");
  EXPECT_EQ(head, std::vector<std::string>(full.begin(),
                                           full.begin() + static_cast<long>(head.size())));
}

// The first three services raise fixed messages without asking OCI for error text. The ones from
// OCIContextSetValue on raise the OCI error text.
INSTANTIATE_TEST_SUITE_P(
    InitSteps, FailingStepTest,
    ::testing::Values(
        FailingStep{"ociepgoe", false, "failed to get OCI Connection", false},
        FailingStep{"OCIContextGetValue", false, "failed to get OCI Context", false},
        FailingStep{"OCIMemoryAlloc", false, "failed to get OCI Memory", false},
        FailingStep{"OCIMemoryAlloc", true, "failed to get OCI Memory", false},
        FailingStep{"OCIContextSetValue", false,
                    "ORA-04031: unable to allocate 32 bytes", true},
        FailingStep{"OCIExtractInit", false,
                    "ORA-04031: unable to allocate 32 bytes", true},
        FailingStep{"OCIExtractSetNumKeys", false,
                    "ORA-04031: unable to allocate 32 bytes", true},
        FailingStep{"OCIExtractTerm", false,
                    "ORA-04031: unable to allocate 32 bytes", true},
        FailingStep{"OCIFileInit", false,
                    "ORA-04031: unable to allocate 32 bytes", true}),
    [](const ::testing::TestParamInfo<FailingStep>& info) {
      // The suffix keeps the two OCIMemoryAlloc cases' test names distinct, which gtest requires.
      return std::string(info.param.service) +
             (info.param.allocReturnsNull ? "GivesNoMemory" : "");
    });

// The record already exists, so only file init can fail here. Its error is read through the second
// call's handles, err2 and ctx2.
TEST_F(BindingTest, FileInitFailureInLaterCallIsRaisedThroughRecord) {
  Outputs out;
  call(1, kWrongSystemRecord, out);
  agent.failing.insert("OCIFileInit");
  agent.errorText = "ORA-29283: invalid file operation\n";
  Outputs second;
  EXPECT_EQ(call(1, kWrongSystemRecord, second), -1);
  EXPECT_TRUE(second.untouched());
  ASSERT_EQ(last->raised.size(), 1u);
  EXPECT_EQ(last->raised[0].message, "ORA-29283: invalid file operation");
  EXPECT_EQ(lastLog.back(), "ociepmsg(ctx2, 20000, len 0)");
  EXPECT_EQ(lastLog[lastLog.size() - 2], "OCIErrorGet(err2, 1, null, 255, 2)");
}

// The record is stored before the extract steps run. After a failure there, the next call of the
// session finds the record and takes the later-call path with no extract steps.
TEST_F(BindingTest, ExtractionFailureIsNotRepeatedByNextCallOfSession) {
  agent.failing.insert("OCIExtractSetNumKeys");
  Outputs first;
  EXPECT_EQ(call(1, kWrongSystemRecord, first), -1);
  ASSERT_EQ(last->raised.size(), 1u);
  EXPECT_EQ(last->raised[0].number, 20000);

  agent.failing.clear();
  Outputs second;
  EXPECT_EQ(call(1, kWrongSystemRecord, second), 1);
  EXPECT_EQ(lastLog, laterCallLog("2"));
  EXPECT_TRUE(last->raised.empty());
  EXPECT_EQ(second.errorCode, 1);
}

// The store failed, so the next call finds nothing and sets up again, allocating a second block,
// "mem2".
TEST_F(BindingTest, StoreFailureMakesNextCallSetUpAgain) {
  agent.failing.insert("OCIContextSetValue");
  Outputs first;
  EXPECT_EQ(call(1, kWrongSystemRecord, first), -1);

  agent.failing.clear();
  Outputs second;
  EXPECT_EQ(call(1, kWrongSystemRecord, second), 1);
  EXPECT_EQ(lastLog, firstCallLog("2", "mem2"));
}

// What OCIErrorGet (or the call memory for it) gives, and what is raised.
struct ErrorTextCase {
  const char* name;
  // std::nullopt means the agent has no error record to give.
  std::optional<std::string> errorText;
  // Makes ociepacm fail, leaving no area to read error text into.
  bool noCallMemory;
  // The expected message: the text without its trailing newline, cut to 255 characters, or the
  // fixed fallback.
  std::string raised;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.name; }

class ErrorTextTest : public BindingTest,
                      public ::testing::WithParamInterface<ErrorTextCase> {};

TEST_P(ErrorTextTest, RaisesTextOfLastOciError) {
  const ErrorTextCase& c = GetParam();
  agent.errorText = c.errorText;
  agent.failing.insert("OCIFileInit");
  // The ociepacm failure is set together with the file-init failure, so the error path runs
  // without call memory.
  if (c.noCallMemory) agent.failing.insert("ociepacm");

  Outputs out;
  EXPECT_EQ(call(1, kWrongSystemRecord, out), -1);
  ASSERT_EQ(last->raised.size(), 1u);
  EXPECT_EQ(last->raised[0].number, 20000);
  EXPECT_EQ(last->raised[0].message, c.raised);
  if (c.noCallMemory) {
    for (const std::string& entry : lastLog) {
      EXPECT_EQ(entry.rfind("OCIErrorGet(", 0), std::string::npos)
          << "no text area to read the error into";
    }
  }
}

// Longer than the 255 characters the library reads: 300 'x' characters are raised as the first
// 255.
const std::string k300(300, 'x');

// Only a final newline is stripped ("ORA-12345" keeps its '5'). Empty text and text that was only
// a newline both fall back to the fixed message. Percent signs come through as written.
INSTANTIATE_TEST_SUITE_P(
    LastOciError, ErrorTextTest,
    ::testing::Values(
        ErrorTextCase{"OciText", "ORA-29280: invalid directory path\n", false,
                      "ORA-29280: invalid directory path"},
        ErrorTextCase{"NoErrorRecord", std::nullopt, false,
                      "unable to retrieve message"},
        ErrorTextCase{"NoCallMemory", "ORA-1\n", true,
                      "unable to retrieve message"},
        ErrorTextCase{"PercentSigns", "ORA-20001: 100% of %s %d %n\n", false,
                      "ORA-20001: 100% of %s %d %n"},
        ErrorTextCase{"EmptyText", "", false, "unable to retrieve message"},
        ErrorTextCase{"OnlyNewline", "\n", false, "unable to retrieve message"},
        ErrorTextCase{"NoNewlineKeepsLastCharacter", "ORA-12345", false,
                      "ORA-12345"},
        ErrorTextCase{"TextFillingTheBuffer", k300, false,
                      std::string(255, 'x')}),
    [](const ::testing::TestParamInfo<ErrorTextCase>& info) {
      return std::string(info.param.name);
    });

// Status 1 is a grouping result, not an error: nothing is raised, file I/O is closed normally, and
// the blank CMG and program version are still written.
TEST_F(BindingTest, GroupingFailureReturnsStatusWithoutRaising) {
  Outputs out;
  EXPECT_EQ(call(1, kWrongSystemRecord, out), 1);
  EXPECT_TRUE(last->raised.empty());
  EXPECT_EQ(out.errorCode, 1);
  EXPECT_STREQ(out.cmg, "     ");
  EXPECT_STREQ(out.programVersion, "4.00");
  EXPECT_EQ(lastLog.back(), "OCIFileTerm(env1, err1)");
}

// Every output arrives in its own parameter: a stroke patient (01.2), FIM
// motor items 4, cognitive items 5, age 69, discharged under "2.60".
TEST_F(BindingTest, GroupedRecordFillsEveryOutput) {
  // 2784 blanks plus the '%' make a 2785-character record. put takes 1-based positions, so put(1,
  // "IRF-PAI") fills characters 0 to 6.
  std::string record(2784, ' ');
  record += '%';
  auto put = [&](size_t position, const std::string& value) {
    record.replace(position - 1, value.size(), value);
  };
  put(1, "IRF-PAI");
  put(11, "1");
  put(657, "19440312");
  put(688, "20130402");
  put(720, "  01.2");
  put(996, "20130420");
  // Twelve motor items at 4 give 12 × 4 = 48, written "48.0". The five cognitive items below give
  // 5 × 5 = 25.
  for (size_t p : {882, 888, 894, 900, 906, 912, 918, 924, 930, 936, 948, 956}) {
    put(p, "04");
  }
  for (size_t p : {962, 970, 978, 984, 990}) put(p, "05");

  Outputs out;
  EXPECT_EQ(call(1, record.c_str(), out), 0);
  EXPECT_STREQ(out.cmg, "A0102");
  EXPECT_EQ(out.errorCode, 0);
  EXPECT_STREQ(out.motorScore, "48.0");
  EXPECT_EQ(out.cogScore, 25);
  EXPECT_EQ(out.age, 69);
  EXPECT_STREQ(out.grouperVersion, "2.60");
  EXPECT_STREQ(out.programVersion, "4.00");
  EXPECT_TRUE(last->raised.empty());
}

TEST_F(BindingTest, XmlThatDoesNotParseReturns99WithoutRaising) {
  Outputs out;
  ::testing::internal::CaptureStdout();
  // The input stops inside an element, so XML parsing fails.
  int status = call(1, Entry::XmlText, "<ASSESSMENT><R40>", out);
  // Flushing stdout first makes sure buffered output reaches the capture before it is read.
  std::fflush(stdout);
  std::string printed = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(status, 99);
  EXPECT_TRUE(last->raised.empty());
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(lastLog.back(), "OCIFileTerm(env1, err1)");
  // The parse failure is reported on stdout, not raised; rfind at 0 checks the message's prefix.
  EXPECT_EQ(printed.rfind("Error in : ", 0), 0u) << printed;
}

// Each entry point hands its input to its own grouper function and returns
// that function's status; init runs first and term after it.
struct EntryCase {
  Entry entry;
  // The file entry gets a path, so input() writes this content to a file first.
  std::string input;  // for the file entry: the file's content
  int status;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << entryName(c.entry);
}

class EntryPointTest : public BindingTest,
                       public ::testing::WithParamInterface<EntryCase> {
 protected:
  // Every file case uses the same name; TearDown removes it.
  std::string input(const EntryCase& c) {
    return c.entry == Entry::XmlFile ? writeFile("tovrelproc_entry.xml", c.input)
                                     : c.input;
  }
};

TEST_P(EntryPointTest, GroupsInputAndStopsFileIo) {
  const EntryCase& c = GetParam();
  std::string in = input(c);
  Outputs out;
  EXPECT_EQ(call(1, c.entry, in.c_str(), out), c.status);
  EXPECT_EQ(out.errorCode, c.status);
  EXPECT_STREQ(out.programVersion, "4.00");
  EXPECT_TRUE(last->raised.empty());
  EXPECT_EQ(lastLog, firstCallLog("1"));
}

// The context lookup comes before file init, so no OCIFileTerm may appear.
TEST_P(EntryPointTest, WritesNothingWhenContextFails) {
  const EntryCase& c = GetParam();
  std::string in = input(c);
  agent.failing.insert("OCIContextGetValue");
  Outputs out;
  EXPECT_EQ(call(1, c.entry, in.c_str(), out), -1);
  EXPECT_TRUE(out.untouched());
  ASSERT_EQ(last->raised.size(), 1u);
  EXPECT_EQ(last->raised[0].message, "failed to get OCI Context");
  for (const std::string& entry : lastLog) {
    EXPECT_EQ(entry.rfind("OCIFileTerm(", 0), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryPointTest,
    ::testing::Values(EntryCase{Entry::Record, kWrongSystemRecord, 1},
                      EntryCase{Entry::XmlText, kTransactionTypeXml, 2},
                      EntryCase{Entry::XmlFile, kTransactionTypeXml, 2}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      return std::string(entryName(info.param.entry));
    });

// A file that cannot be loaded is reported with its path on stdout, not raised.
TEST_F(BindingTest, XmlFileThatCannotBeLoadedReturns99WithoutRaising) {
  Outputs out;
  ::testing::internal::CaptureStdout();
  int status = call(1, Entry::XmlFile, "/nonexistent/tovrel.xml", out);
  std::fflush(stdout);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 99);
  EXPECT_TRUE(last->raised.empty());
  EXPECT_TRUE(out.untouched());
  EXPECT_EQ(lastLog.back(), "OCIFileTerm(env1, err1)");
  EXPECT_NE(printed.find("/nonexistent/tovrel.xml"), std::string::npos);
}

TEST_F(BindingTest, ShortRecordIsReadOnlyUpToItsEnd) {
  // Exactly 10 characters and the terminator on the heap: a read past them
  // is caught by AddressSanitizer.
  const char text[] = "IRF-PAI   ";  // the system code field alone
  // make_unique places exactly sizeof text = 11 bytes on the heap, so any read past the terminator
  // lands outside the block.
  auto record = std::make_unique<char[]>(sizeof text);
  std::memcpy(record.get(), text, sizeof text);

  Outputs out;
  // The blank discharge date reads as 0.
  EXPECT_EQ(call(1, record.get(), out), 3);
  EXPECT_EQ(out.errorCode, 3);
  EXPECT_TRUE(last->raised.empty());
}

// The record entry groups empty text to status 1 and writes errorCode. Both XML entries return 99
// without writing any output.
TEST_F(BindingTest, NullInputIsGroupedAsEmptyText) {
  Outputs record, xml, file;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call(1, Entry::Record, nullptr, record), 1);
  EXPECT_EQ(call(1, Entry::XmlText, nullptr, xml), 99);
  EXPECT_EQ(call(1, Entry::XmlFile, nullptr, file), 99);
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(record.errorCode, 1);
  EXPECT_TRUE(xml.untouched());
  EXPECT_TRUE(file.untouched());
}

}  // namespace

namespace {

// Every entry point with each pointer NULL in turn: no crash, nothing written
// where nothing can be, and no service asked without a context.
TEST_F(BindingTest, NullArgumentsAreSafe) {
  for (Entry which : {Entry::Record, Entry::XmlText, Entry::XmlFile}) {
    SCOPED_TRACE(entryName(which));
    Outputs out;
    const size_t before = agent.log.size();
    // A null context returns -1 before any service is asked, so the log size stays unchanged.
    EXPECT_EQ(entry(which)(nullptr, "", out.cmg, &out.errorCode, out.motorScore, &out.cogScore,
                           &out.age, out.grouperVersion, out.programVersion),
              -1);
    EXPECT_EQ(agent.log.size(), before);
    EXPECT_EQ(out, Outputs());

    // A NULL input reads as empty text.
    testing::internal::CaptureStdout();
    // The same out is reused here, since the -1 call above left it at its defaults.
    const int status = call(1, which, nullptr, out);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, which == Entry::Record ? 1 : 99);

    // Makes each of the seven output pointers null in turn; for example, missing == 0 passes no
    // cmg.
    for (int missing = 0; missing < 7; ++missing) {
      SCOPED_TRACE(missing);
      Outputs untouched;
      // This local shadows the member function call(), so the loop calls the entry point directly.
      AgentCall& call = agent.beginCall(1);
      testing::internal::CaptureStdout();
      const int result = entry(which)(
          &call.context, "", missing == 0 ? nullptr : untouched.cmg,
          missing == 1 ? nullptr : &untouched.errorCode,
          missing == 2 ? nullptr : untouched.motorScore,
          missing == 3 ? nullptr : &untouched.cogScore, missing == 4 ? nullptr : &untouched.age,
          missing == 5 ? nullptr : untouched.grouperVersion,
          missing == 6 ? nullptr : untouched.programVersion);
      testing::internal::GetCapturedStdout();
      // With "" input the record entry would otherwise return 1, so getting 99 for all three
      // entries shows a null output ends the call before grouping.
      EXPECT_EQ(result, 99);
      EXPECT_EQ(untouched, Outputs());
    }
  }
}

}  // namespace
