// The HTTP API against a server of its own on a free loopback port.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "explain.h"
#include "input.h"
#include "items.h"
#include "record.h"
#include "result.h"
#include "server.h"
#include "tier.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "versions.h"

namespace {

using nlohmann::json;

// Reads the whole file in binary mode, so CRLF line ends and bytes past ASCII reach the tests as
// stored; a file that cannot be opened gives an empty string rather than an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// std::getline splits on '\n' only, so a line that ended in CRLF keeps its '\r', a last line with
// no line end is still returned, and a final '\n' adds no empty element: "a\r\nb\n" gives {"a\r",
// "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What `tovrel group` writes for these records read from standard input.
std::string ExpectedBatch(const std::vector<std::string>& records, tovrel::Format format) {
  // Only the CSV format starts with a header; JSON Lines output begins directly with the first
  // row, as the server's batch answer must.
  std::string out;
  if (format == tovrel::Format::kCsv) tovrel::AppendCsvHeader(out);
  // One Result is reused for every record; GroupRecord fills it anew before each AppendRow, so no
  // row can carry values from the record before it.
  tovrel::Result result;
  long line = 0;
  for (const std::string& record : records) {
    tovrel::GroupRecord(std::string_view(record), result);
    const tovrel::Location where{"-", ++line};
    tovrel::AppendRow(out, format, where, result);
  }
  return out;
}

// The single-record answer is the JSON row with no location (nullptr, so no file or line fields)
// plus one newline; batch rows differ from it only by those two fields, which the items test adds
// itself.
std::string ExpectedRecord(const std::string& record) {
  tovrel::Result result;
  tovrel::GroupRecord(std::string_view(record), result);
  std::string out;
  tovrel::AppendJson(out, nullptr, result);
  return out + "\n";
}

// Same shape as ExpectedRecord, but the text is parsed as an XML document first, so an unreadable
// document yields a status 99 row rather than an error.
std::string ExpectedXml(const std::string& document) {
  tovrel::Result result;
  tovrel::GroupXmlText(document, result);
  std::string out;
  tovrel::AppendJson(out, nullptr, result);
  return out + "\n";
}

// nlohmann's dump escapes control characters, so a record holding "\n" or "\r\n" travels as
// escapes and the server sees the line end itself.
std::string RecordBody(const std::string& record) { return json{{"record", record}}.dump(); }

// A plain socket, for requests the client library will not send.
class RawConnection {
 public:
  // `from`: the loopback address to connect from, as another client would.
  explicit RawConnection(int port, const char* from = nullptr) {
    // Requests are written byte for byte here, so heads that are malformed, endless, trickled or
    // over a limit can be sent exactly as the tests need them.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to a chosen source address before connect makes the connection come from that
    // loopback address; the port stays zero so the kernel picks one. The per-address connection
    // limits are tested this way.
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 10 s receive timeout bounds every recv below, so ReadResponse and ReadAll return after
    // 10 s of silence instead of hanging a test whose server never answers.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A refused connect leaves connected_ false; once the server has stopped listening, the final
    // check of the stop test relies on exactly that.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }
  // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
  // peer into an error return instead of SIGPIPE, and the loop then gives up quietly, which the
  // endless-head tests need once the server hangs up.
  void Send(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // One response: its head and a body of Content-Length bytes.
  std::string ReadResponse() {
    // The head is read one byte at a time so nothing past the blank line is consumed; a later call
    // then starts exactly at the next response.
    std::string out;
    char c;
    while (out.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) out += c;
    // The header must be written exactly "Content-Length: " (16 characters); without it the body
    // length is 0, as for the bare "100 Continue" interim head.
    const size_t at = out.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
    // The body is filled until the declared length or until recv reports close or timeout; only
    // the bytes received are returned, so a cut body shows as a short string.
    std::string body(length, '\0');
    size_t got = 0;
    ssize_t n;
    while (got < length && (n = recv(fd_, &body[got], length - got, 0)) > 0) got += static_cast<size_t>(n);
    return out + body.substr(0, got);
  }
  // True once the server has answered or ended the connection.
  bool Closed() {
    // poll with a zero timeout does not wait or read; POLLIN is raised both when bytes are waiting
    // and when the peer has closed, so either one counts.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // Everything until the server closes the connection (or 10 s pass).
  std::string ReadAll() {
    // Ends when recv returns 0 on an orderly close or -1 on the receive timeout or an error, so an
    // empty string means closed with nothing sent or 10 s of silence; the tests that time ReadAll
    // tell these apart.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Every test gets its own server on its own port, started in SetUp with four threads; a test
// needing other options calls Finish and then Start with them.
class Api : public ::testing::Test {
 protected:
  void SetUp() override { Start(4); }
  void TearDown() override { Finish(); }

  // Port 0 lets the kernel choose a free port; Bind must succeed before Port() reports it, and Run
  // blocks on its own thread until Stop.
  void Start(int threads, int headSeconds = tovrel::web::kHeadSeconds,
             const std::function<void(tovrel::web::ServerOptions&)>& adjust = {}) {
    // The server logs into an anonymous temporary file, so Log() can read back every line it
    // wrote.
    log_ = std::tmpfile();
    tovrel::web::ServerOptions options;
    options.port = 0;
    options.threads = threads;
    options.headSeconds = headSeconds;
    options.log = log_;
    // adjust runs after the defaults are set, so it can override any of them, such as
    // requestSeconds or the connection limits.
    if (adjust) adjust(options);
    server_ = std::make_unique<tovrel::web::Server>(options);
    std::string error;
    ASSERT_TRUE(server_->Bind(error)) << error;
    port_ = server_->Port();
    running_ = std::thread([this] { server_->Run(); });
  }
  // The order matters: Stop makes Run return, the join waits for that thread, the server is
  // destroyed, and only then is the log closed, when nothing writes to it any more. Each step
  // checks its state, so a second call, from TearDown after a test's own Finish or join, does
  // nothing harmful.
  void Finish() {
    if (server_) server_->Stop();
    if (running_.joinable()) running_.join();
    server_.reset();
    if (log_ != nullptr) std::fclose(log_);
    log_ = nullptr;
  }
  std::string Log() {
    // The server writes through the same FILE*, so buffered lines are flushed first; rewind then
    // lets each call read the whole log from its start.
    std::fflush(log_);
    std::rewind(log_);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, log_)) > 0) text.append(buffer, n);
    return text;
  }
  httplib::Client Client() {
    // A fresh client per call; the 30 s read timeout leaves room for large bodies and slow
    // batches.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30);
    return client;
  }

  // Shared by Start, Finish and the tests: the server, the thread running it, its log and the port
  // Bind chose.
  std::unique_ptr<tovrel::web::Server> server_;
  std::thread running_;
  std::FILE* log_ = nullptr;
  int port_ = 0;
};

// The body is parsed with exceptions off, so a body that is not JSON becomes a discarded value and
// fails the object check with the body shown, instead of throwing out of the test. The words need
// only appear somewhere in the error text.
void ExpectJsonError(const httplib::Result& res, int status, const std::string& words) {
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, status) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  const json body = json::parse(res->body, nullptr, false);
  ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string()) << res->body;
  EXPECT_NE(body["error"].get<std::string>().find(words), std::string::npos) << res->body;
}

TEST_F(Api, HealthAndSecurityHeaders) {
  auto client = Client();
  // The headers checked here are the ones on the /healthz answer; the pages test covers the other
  // content types.
  const auto res = client.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body), (json{{"status", "ok"}}));
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
}

TEST_F(Api, GroupGivesTheRowOfTheBatchCommand) {
  auto client = Client();
  // Every example record, grouped and failing alike, with and without a line end.
  for (const std::string& record : Lines(ReadFile(EXAMPLES_DIR "/records.txt"))) {
    // The server must drop one trailing "\n" or "\r\n", so all three bodies give the answer for
    // the record without a line end.
    for (const std::string& sent : {record, record + "\n", record + "\r\n"}) {
      const auto res = client.Post("/v1/group", RecordBody(sent), "application/json");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      EXPECT_EQ(res->body, ExpectedRecord(record));
    }
  }
  // These three documents stand for both forms of assessment; the charset parameter on the
  // Content-Type must not stop the body being read as JSON.
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"}) {
    const std::string xml = ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".xml");
    const auto res = client.Post("/v1/group", json{{"xml", xml}}.dump(), "application/json; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, ExpectedXml(xml));
    // The document and its record group alike.
    const std::string record = Lines(ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".txt"))[0];
    EXPECT_EQ(res->body, ExpectedRecord(record));
    EXPECT_EQ(json::parse(res->body)["status"], 0);
  }
}

// The items of an example record, as a client holding columns sends them:
// names in either case, R21A nine characters wide, one key that is no item.
json ItemsOf(const std::string& record) {
  // "claim" names no item, so every row built here must carry the unknown_item warning as its last
  // warning.
  json items = json::object();
  items["claim"] = "17";
  for (const ItemRow& row : iTems) {
    std::string name = row.name;
    // Names of items at positions divisible by 3 are lowercased, e.g. an item at position 30, so
    // names in either case are tested on every record.
    if (row.position % 3 == 0) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // R21A alone is read one character wider than its table width, taking the first character of
    // the next field too; the server must still group it as the record does.
    const int width = row.position == iTems[tovrel::kR21A].position ? row.width + 1 : row.width;
    // Item positions in the table are 1-based. A field starting past the end of a short record
    // becomes an empty string, and substr clamps a field that runs past the end.
    const size_t at = static_cast<size_t>(row.position - 1);
    items[name] = at < record.size() ? record.substr(at, static_cast<size_t>(width)) : "";
  }
  return items;
}

// Items group as the record they came from, in every way they can be sent:
// a JSON body, the raw object, and JSON Lines to the batch; the key that is
// no item is a warning.
TEST_F(Api, ItemsGroupAsTheRecordTheyCameFrom) {
  // Each record is sent three ways and also collected into a JSON Lines batch; every answer must
  // equal the record's own row plus the warning for "claim".
  auto client = Client();
  std::string lines, expectedRows;
  long line = 0;
  for (const std::string& record : Lines(ReadFile(EXAMPLES_DIR "/records.txt"))) {
    const json items = ItemsOf(record);
    json expected = json::parse(ExpectedRecord(record));
    // The record's own warnings, then the name that is no item.
    expected["warnings"].push_back(
        json{{"code", "unknown_item"}, {"text", "'claim' is not an item; its value was not used"}});
    const auto viaJson = client.Post("/v1/group", json{{"items", items}}.dump(), "application/json");
    ASSERT_TRUE(viaJson);
    EXPECT_EQ(viaJson->status, 200);
    EXPECT_EQ(json::parse(viaJson->body), expected) << viaJson->body;
    // The bare items object is sent with no wrapper and an octet-stream type, so the server must
    // tell the items form from the content alone.
    const auto viaRaw = client.Post("/v1/group", items.dump(), "application/octet-stream");
    ASSERT_TRUE(viaRaw);
    EXPECT_EQ(json::parse(viaRaw->body), expected) << viaRaw->body;
    const auto explained = client.Post("/v1/explain?form=items", items.dump(), "text/plain");
    ASSERT_TRUE(explained);
    const json steps = json::parse(explained->body)["steps"];
    // The warning for "claim" must be the first step of the trace, before any item is scored.
    EXPECT_EQ(steps[0]["step"], "warning");
    EXPECT_EQ(json::parse(explained->body)["result"], expected);
    lines += items.dump() + "\n";
    // Batch rows are the single answers plus the location: file "-" and lines counted from 1 in
    // the order the objects were sent.
    json row = expected;
    row["file"] = "-";
    row["line"] = ++line;
    expectedRows += row.dump() + "\n";
  }
  // The batch is read as items either from the JSON Lines type or from text/plain with form=items;
  // both must give the same rows.
  for (const char* type : {"application/x-ndjson", "text/plain"}) {
    const auto res = client.Post(std::string("/v1/group/batch") +
                                     (std::string(type) == "text/plain" ? "?form=items" : ""),
                                 lines, type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    std::string rows;
    // Each row is parsed and dumped again, so the comparison ignores the server's key order and
    // spacing; nlohmann objects dump their keys sorted.
    for (const std::string& row : Lines(res->body)) rows += json::parse(row).dump() + "\n";
    EXPECT_EQ(rows, expectedRows) << type;
  }
  // A line that is no object is a row with status 99 and the reason.
  const auto bad = client.Post("/v1/group/batch", "{\"R40\": true}\n[]\n", "application/x-ndjson");
  ASSERT_TRUE(bad);
  const std::vector<std::string> rows = Lines(bad->body);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json::parse(rows[0])["status"], 99);
  EXPECT_EQ(json::parse(rows[1])["message"], "items JSON: expected '{' at byte 0");
}

TEST_F(Api, UnreadableXmlIsAResultWithItsMessage) {
  auto client = Client();
  // The document is cut off inside R6; the failure is a 200 answer whose row has status 99, no CMG
  // and a non-empty message, not an HTTP error.
  const auto res = client.Post("/v1/group", json{{"xml", "<ASSESSMENT><R6>1950"}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const json body = json::parse(res->body);
  EXPECT_EQ(body["status"], 99);
  EXPECT_TRUE(body["cmg"].is_null());
  EXPECT_FALSE(body["message"].get<std::string>().empty());
}

TEST_F(Api, ErrorsAreJsonWithTheirStatus) {
  struct Case {
    const char* method;
    const char* path;
    const char* type;  // nullptr: no Content-Type
    std::string body;
    int status;
    const char* words;
  };
  // 100000 nested arrays, enough for the server to refuse the body by its depth limit with "nested
  // deeper".
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The cases run from what the body holds (400: bad JSON, wrong shape, more than one input,
  // repeated keys, line ends in a record, non-UTF-8 bytes or a lone surrogate), through the
  // content type (415), the method (405) and the path (404, a trailing slash included).
  const Case cases[] = {
      {"POST", "/v1/group", "application/json", "{\"record\": ", 400, "malformed JSON"},
      {"POST", "/v1/group", "application/json", "", 400, "malformed JSON"},
      {"POST", "/v1/group", "application/json", "[1, 2]", 400, "JSON object"},
      {"POST", "/v1/group", "application/json", "{}", 400, "missing field"},
      {"POST", "/v1/group", "application/json", "{\"recrod\": \"x\"}", 400, "missing field"},
      {"POST", "/v1/group", "application/json", "{\"record\": \"x\", \"xml\": \"<a/>\"}", 400, "not several"},
      {"POST", "/v1/group", "application/json", "{\"items\": {}, \"record\": \"x\"}", 400, "not several"},
      {"POST", "/v1/group", "application/json", "{\"items\": {}, \"items\": {\"R40\": 1}}", 400, "not several"},
      {"POST", "/v1/group", "application/json", "{\"record\": \"x\", \"r\": 1, \"record\": \"y\"}", 400, "not several"},
      {"POST", "/v1/group", "application/json", "{\"items\": \"R40\"}", 400, "must be an object"},
      {"POST", "/v1/group", "application/json", "{\"items\": [[\"R40\", \"1\"]]}", 400, "must be an object"},
      {"POST", "/v1/group/batch?form=xml", "text/plain", "x", 400, "form must be"},
      {"POST", "/v1/group", "application/json", "{\"record\": \"a\\nb\"}", 400, "/v1/group/batch"},
      {"POST", "/v1/explain", "application/json", "{\"record\": \"a\\r\\nb\\r\\n\"}", 400, "more than one line"},
      {"POST", "/v1/group?form=record", "text/plain", "a\nb\n", 400, "/v1/group/batch"},
      {"POST", "/v1/group", "application/json", "{\"record\": 5}", 400, "must be a string"},
      {"POST", "/v1/group", "application/json", "{\"xml\": null}", 400, "must be a string"},
      {"POST", "/v1/group", "application/json", deep, 400, "nested deeper"},
      {"POST", "/v1/group", "application/json", "{\"record\": \"a\xff\xfe\"}", 400, "malformed JSON"},
      {"POST", "/v1/group", "application/json", "{\"record\": \"\\ud800\"}", 400, "malformed JSON"},
      {"POST", "/v1/explain", "application/json", "{\"xml\": 1}", 400, "must be a string"},
      {"POST", "/v1/group", "text/html", "{\"record\": \"x\"}", 415, "application/json"},
      {"POST", "/v1/group", "application/x-www-form-urlencoded", "record=x", 415, "application/json"},
      {"POST", "/v1/group", nullptr, "{\"record\": \"x\"}", 415, "application/json"},
      {"POST", "/v1/group/batch", "application/json", "{}", 415, "text/plain"},
      {"GET", "/v1/group", nullptr, "", 405, "POST"},
      {"PUT", "/v1/group", "application/json", "{}", 405, "POST"},
      {"POST", "/healthz", "application/json", "{}", 405, "GET"},
      {"DELETE", "/v1/tables", nullptr, "", 405, "GET"},
      {"GET", "/v2/group", nullptr, "", 404, "no such resource"},
      {"POST", "/nowhere", "application/json", "{}", 404, "no such resource"},
      {"GET", "/v1/group/", nullptr, "", 404, "no such resource"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 60));
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = c.body;
    // With no type given, an empty body is sent with no Content-Type and a non-empty one with an
    // empty Content-Type; both must be refused with 415.
    if (c.type != nullptr) req.set_header("Content-Type", c.type);
    else if (!c.body.empty()) req.set_header("Content-Type", "");
    const httplib::Result res = client.send(req);
    ExpectJsonError(res, c.status, c.words);
    // Every 405 answer must name the methods that are allowed in an Allow header.
    if (res && c.status == 405) {
      EXPECT_FALSE(res->get_header_value("Allow").empty());
    }
  }
  // The answers do not take the server down.
  const auto res = client.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(Api, ExplainGivesTheTraceOfTheExplainCommand) {
  auto client = Client();
  for (const std::string& record : Lines(ReadFile(EXAMPLES_DIR "/records.txt"))) {
    // The record is sent with CRLF, while the expected trace is built from the record without it,
    // so the line end must be dropped before explaining.
    const auto res = client.Post("/v1/explain", RecordBody(record + "\r\n"), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    std::string expected;
    tovrel::AppendExplainRecordJson(expected, nullptr, record.c_str());
    EXPECT_EQ(res->body, expected + "\n");
    // Its result is the /v1/group answer.
    const json trace = json::parse(res->body);
    // The trace's result must be the exact row /v1/group gives, and the trace must hold at least
    // one step.
    EXPECT_EQ(trace["result"], json::parse(ExpectedRecord(record)));
    EXPECT_FALSE(trace["steps"].empty());
  }
  const std::string xml = ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml");
  const auto res = client.Post("/v1/explain", json{{"xml", xml}}.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["result"], json::parse(ExpectedXml(xml)));
  // An unreadable document is still explained with status 200; its result has status 99.
  const auto bad = client.Post("/v1/explain", json{{"xml", "<ASSESSMENT>"}}.dump(), "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  EXPECT_EQ(json::parse(bad->body)["result"]["status"], 99);
}

TEST_F(Api, BodiesOverTheLimitAreRefusedUnread) {
  struct Case {
    const char* path;
    const char* type;
    size_t length;
  };
  // The last case declares 2^62 bytes, far past any limit, so the refusal must come from the
  // declared length alone; only "{" follows each head.
  for (const Case& c : {Case{"/v1/group", "application/json", tovrel::web::kJsonBodyLimit + 1},
                        Case{"/v1/explain", "application/json", tovrel::web::kJsonBodyLimit + 1},
                        Case{"/v1/group/batch", "text/plain", tovrel::web::kBatchBodyLimit + 1},
                        Case{"/v1/group", "application/json", size_t{1} << 62}}) {
    // A raw socket is used because the client library will not declare a length it does not then
    // send.
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.Send(std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + c.type +
             "\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n{");
    const std::string answer = raw.ReadResponse();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find("{\"error\":\"the request body is over the limit of "), std::string::npos) << answer;
    // The unread body is not taken for another request: the connection ends.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(raw.ReadAll(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
  // Just under the limit is fine.
  const std::string body = RecordBody(std::string(tovrel::web::kJsonBodyLimit - 20, 'x'));
  ASSERT_LE(body.size(), tovrel::web::kJsonBodyLimit);
  const auto res = Client().Post("/v1/group", body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(Api, ChunkedBodiesAreHeldToTheLimitToo) {
  auto client = Client();
  // With a content provider and no length, the client sends the body chunked, 64 KiB at a time.
  const std::string piece(64 * 1024, ' ');
  size_t sent = 0;
  const auto res = client.Post(
      "/v1/group",
      [&](size_t, httplib::DataSink& sink) {
        // "{"  then blanks past the limit, sent without a Content-Length.
        if (sent == 0) sink.write("{", 1);
        // Once more than twice the limit has gone out the body is ended, so the server has had
        // every chance to refuse it first.
        if (sent > 2 * tovrel::web::kJsonBodyLimit) {
          sink.done();
          return true;
        }
        sent += piece.size();
        return sink.write(piece.data(), piece.size());
      },
      "application/json");
  // The server may close the connection before the body is done, in which case there is no result
  // and only the health check below runs.
  if (res) {
    EXPECT_EQ(res->status, 413);  // or the server closed on us mid-body
  }
  EXPECT_EQ(client.Get("/healthz")->status, 200);
}

TEST_F(Api, ALongRecordStringIsGroupedOnItsFields) {
  auto client = Client();
  // 500000 'Z' characters follow the first example record; the expected row is computed from the
  // same long string, so the server must neither refuse nor cut it.
  const std::string record = Lines(ReadFile(EXAMPLES_DIR "/records.txt"))[0] + std::string(500000, 'Z');
  const auto res = client.Post("/v1/group", RecordBody(record), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, ExpectedRecord(record));
}

TEST_F(Api, HostileXmlGetsAResultAndTheServerStaysUp) {
  // Builds a piece repeated a given number of times, for documents sized to stress the parser.
  const auto repeat = [](const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
  };
  // Deep nesting, markup hidden in attributes and comments, broken character references, many
  // repeated items, a Latin-1 declaration, entity expansion, long attributes and values, a NUL
  // byte, bad element names and an empty document; each must give a 200 answer.
  const std::string documents[] = {
      "<ASSESSMENT>" + repeat("<a>", 300000),
      repeat("<a x=\"/>\">", 300),
      repeat("<a><!-- </a> -->", 300),
      repeat("<a>&#</a>#1;", 300),
      "<ASSESSMENT>" + repeat("<R40>1</R40>", 5000) + "</ASSESSMENT>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><ASSESSMENT>" + repeat("<N>\xE9</N>", 1100) + "</ASSESSMENT>",
      "<?xml><E>\xF3",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<ASSESSMENT><R6>&b;&b;&b;&b;&b;</R6></ASSESSMENT>",
      "<ASSESSMENT><R6 x=\"" + std::string(300000, 'y') + "\">1</R6></ASSESSMENT>",
      "<ASSESSMENT><R40>" + std::string(300000, '9') + "</R40></ASSESSMENT>",
      std::string("<ASSESSMENT/>\0junk", 18),
      "<ASSESSMENT><R9999999999>1</R9999999999><>",
      "",
  };
  auto client = Client();
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 40));
    // Bytes that are not UTF-8 cannot travel in JSON; they arrive as U+FFFD.
    std::string body = "{\"xml\":";
    // The document goes through the server's own JSON string writer; bytes that are not UTF-8
    // become U+FFFD, so the expected row is built from what the JSON carries, not from the
    // document.
    tovrel::AppendJsonString(body, document);
    body += "}";
    const std::string received = json::parse(body)["xml"].get<std::string>();
    for (const char* path : {"/v1/group", "/v1/explain"}) {
      const auto res = client.Post(path, body, "application/json");
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200) << res->body;
      const json answer = json::parse(res->body);
      json expected = json::parse(ExpectedXml(received));
      // Character 4 of the path is 'g' for "/v1/group" and 'e' for "/v1/explain".
      if (path[4] == 'g') {
        EXPECT_EQ(answer, expected);
      } else {
        // The explain result carries a failure line as its step instead.
        expected.erase("message");
        EXPECT_EQ(answer["result"], expected);
      }
    }
  }
  EXPECT_EQ(client.Get("/healthz")->status, 200);
}

TEST_F(Api, BatchStreamsTheRowsOfTheBatchCommandInOrder) {
  // The same records feed three checks: the default JSON Lines answer, the CSV answer chosen by
  // Accept, and a body with mixed line ends.
  std::vector<std::string> records = Lines(ReadFile(EXAMPLES_DIR "/records.txt"));
  std::string body;
  for (const std::string& r : records) body += r + "\n";
  auto client = Client();
  {
    const auto res = client.Post("/v1/group/batch", body, "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-ndjson");
    EXPECT_EQ(res->body, ExpectedBatch(records, tovrel::Format::kJsonl));
  }
  {
    // text/html is preferred but the batch cannot give it, so the next acceptable type, text/csv
    // at q=0.9, must be chosen; the charset on the request type is accepted too.
    httplib::Headers headers{{"Accept", "text/html, text/csv;q=0.9"}};
    const auto res = client.Post("/v1/group/batch", headers, body, "text/plain; charset=us-ascii");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(res->body, ExpectedBatch(records, tovrel::Format::kCsv));
  }
  // CRLF line ends, an empty line, an over-long line and no final line end.
  std::vector<std::string> mixed = {records[0], "", records[1] + std::string(5000, '7'), records[2]};
  const std::string mixedBody = records[0] + "\r\n\r\n" + mixed[2] + "\n" + records[2];
  const auto res = client.Post("/v1/group/batch", mixedBody, "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, ExpectedBatch(mixed, tovrel::Format::kJsonl));
}

TEST_F(Api, BatchOfManyRecordsSentInPieces) {
  const std::vector<std::string> examples = Lines(ReadFile(EXAMPLES_DIR "/records.txt"));
  std::vector<std::string> records;
  // 3000 records made by cycling through the examples, so the answer is long and its order can be
  // checked.
  for (int i = 0; i < 3000; ++i) records.push_back(examples[static_cast<size_t>(i) % examples.size()]);
  std::string body;
  for (const std::string& r : records) body += r + "\n";
  auto client = Client();
  size_t offset = 0;
  // Odd-sized chunks, so lines are split across reads.
  const auto res = client.Post(
      "/v1/group/batch",
      [&](size_t, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        // Each call writes at most 7919 bytes, a size unrelated to the record lengths, so lines
        // are split across chunks; done() is called only once all bytes have gone out.
        const size_t n = std::min<size_t>(7919, body.size() - offset);
        sink.write(body.data() + offset, n);
        offset += n;
        return true;
      },
      "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, ExpectedBatch(records, tovrel::Format::kJsonl));
}

TEST_F(Api, TablesReportWhatTheTierTablesHold) {
  auto client = Client();
  const auto res = client.Get("/v1/tables");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const json body = json::parse(res->body);
  // One entry per table index, in order, each checked against the table in use at that index.
  ASSERT_EQ(body["tables"].size(), static_cast<size_t>(tovrel::kTierTableCount));
  bool allComplete = true;
  for (size_t i = 0; i < body["tables"].size(); ++i) {
    const json& t = body["tables"][i];
    const tovrel::TierTableOrigin& origin = *tovrel::TierTableInUse(static_cast<int>(i));
    const tovrel::TierTable& held = *origin.table;
    EXPECT_EQ(t["table"], held.name);
    EXPECT_EQ(t["kind"], tovrel::TableKindName(held.kind));
    EXPECT_EQ(t["source"], origin.source);
    EXPECT_EQ(t["rows"], held.rows);
    EXPECT_EQ(t["published_rows"], held.expectedRows);
    // A table is complete when its rows equal the published count; all_complete is the conjunction
    // over every table.
    EXPECT_EQ(t["complete"], held.rows == held.expectedRows);
    EXPECT_EQ(t["fingerprint"], origin.fingerprint);
    EXPECT_TRUE(t["problem"].is_null());
    EXPECT_FALSE(t["versions"].empty());
    allComplete = allComplete && held.rows == held.expectedRows;
  }
  EXPECT_EQ(body["all_complete"], allComplete);
  std::vector<std::string> incomplete;
  // The versions named as incomplete are listed in version order, by their text, exactly as
  // TierTablesComplete reports them.
  for (int v = 0; v < tovrel::kVersionCount; ++v) {
    if (!tovrel::TierTablesComplete(static_cast<tovrel::Version>(v))) incomplete.push_back(tovrel::kVersions[v].text);
  }
  EXPECT_EQ(body["versions_with_incomplete_tables"], json(incomplete));
}

TEST_F(Api, ThePageIsSelfContained) {
  auto client = Client();
  struct Asset {
    const char* path;
    const char* type;
  };
  // The page and its two assets must come with their exact types and hold no absolute URL or CDN
  // reference.
  for (const Asset& a : {Asset{"/", "text/html; charset=utf-8"}, Asset{"/app.js", "text/javascript; charset=utf-8"},
                         Asset{"/app.css", "text/css; charset=utf-8"}}) {
    const auto res = client.Get(a.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), a.type);
    // Nothing is loaded from elsewhere.
    EXPECT_EQ(res->body.find("http://"), std::string::npos) << a.path;
    EXPECT_EQ(res->body.find("https://"), std::string::npos) << a.path;
    EXPECT_EQ(res->body.find("//cdn"), std::string::npos) << a.path;
  }
  const std::string page = client.Get("/")->body;
  // The placeholder must have been replaced by the examples.
  EXPECT_EQ(page.find("{{EXAMPLES}}"), std::string::npos);
  // The examples are the JSON between the end of the opening script tag and the next "</script>";
  // at least three, each a record or a document with text.
  const size_t start = page.find("<script type=\"application/json\" id=\"examples\">");
  ASSERT_NE(start, std::string::npos);
  const size_t from = page.find('>', start) + 1;
  const json examples = json::parse(page.substr(from, page.find("</script>", from) - from));
  ASSERT_GE(examples.size(), 3u);
  for (const json& e : examples) {
    EXPECT_TRUE(e["kind"] == "record" || e["kind"] == "xml");
    EXPECT_FALSE(e["text"].get<std::string>().empty());
  }
  // A HEAD request to the page must also succeed.
  EXPECT_EQ(client.Head("/")->status, 200);
}

TEST_F(Api, LogsOneLinePerRequest) {
  auto client = Client();
  // Three requests, three log lines: a success, a refused body and a path with an escaped control
  // byte, which the log must show as "?".
  client.Get("/healthz");
  client.Post("/v1/group", "{", "application/json");
  RawConnection raw(port_);
  raw.Send("GET /missing%01path HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  raw.ReadAll();
  // A line is written once its answer has gone out, so it may trail the answer.
  std::vector<std::string> lines;
  // Polls up to 200 times at 10 ms, about 2 s, until three lines are there, since a line may be
  // written after its answer.
  for (int i = 0; i < 200 && lines.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = Lines(Log());
  }
  ASSERT_EQ(lines.size(), 3u) << Log();
  const std::string log = Log();
  for (const char* request : {" GET /healthz 200 ", " POST /v1/group 400 ", " GET /missing?path 404 "}) {
    EXPECT_NE(log.find(request), std::string::npos) << request << " not in\n" << log;
  }
  // Each line ends with the request's duration in "ms".
  for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 2), "ms") << line;
}

TEST_F(Api, EndlessHeadsEndTheirConnection) {
  std::string manyHeaders = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  // 20000 header lines, each within any line-length limit, so only the count or the total size of
  // the head can stop them.
  for (int i = 0; i < 20000; ++i) manyHeaders += "X-Filler: " + std::to_string(i) + "\r\n";
  // A chunk-size line is held to a bound too.
  const std::string endlessChunkLine = "POST /v1/group/batch HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n1;ext=" + std::string(8 << 20, 'c');
  // 8 << 20 is 8388608 bytes: a request line, a header value and a chunk-size line with no end,
  // and the many-headers head; none may get a 200, and each connection must end within 5 s.
  for (const std::string& head : {"GET /" + std::string(8 << 20, 'a'), "POST /v1/group HTTP/1.1\r\nX: " + std::string(8 << 20, 'b'),
                                  manyHeaders, endlessChunkLine}) {
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    const auto start = std::chrono::steady_clock::now();
    raw.Send(head);  // stops early once the server hangs up
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(Client().Get("/healthz")->status, 200);
}

TEST_F(Api, GarbageRequestsGetAJsonError) {
  RawConnection raw(port_);
  ASSERT_TRUE(raw.connected());
  raw.Send("NOT A REQUEST\r\n\r\n");
  const std::string answer = raw.ReadResponse();
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer;
  EXPECT_EQ(Client().Get("/healthz")->status, 200);
}

TEST_F(Api, ASlowClientDoesNotStallTheOthers) {
  // Restarted with two threads; the slow connection declares 100 body bytes but sends only "{".
  Finish();
  Start(2);
  RawConnection slow(port_);
  ASSERT_TRUE(slow.connected());
  slow.Send("POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{");
  const auto start = std::chrono::steady_clock::now();
  auto client = Client();
  for (int i = 0; i < 20; ++i) {
    const auto res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // Twenty health requests from another connection must finish within 3 s while the slow body is
  // still pending.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(Api, AHeadTrickledInIsCutOff) {
  Finish();
  // Head deadline of 1 s.
  Start(2, 1);
  RawConnection slow(port_);
  ASSERT_TRUE(slow.connected());
  const auto start = std::chrono::steady_clock::now();
  // The head is 54 bytes; at one byte per 100 ms it would take about 5.4 s, so the loop breaks at
  // 2 s with cut set, and the server must already have given up on it.
  const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: 0123456789\r\n\r\n";
  bool cut = false;
  for (char c : head) {
    slow.Send(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  // ReadAll returns when the server closes; no 200 may arrive and everything must end within 4 s
  // of the start.
  EXPECT_EQ(slow.ReadAll().find("200 OK"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(Api, StopAnswersTheRequestInFlightFirst) {
  const std::string record = Lines(ReadFile(EXAMPLES_DIR "/records.txt"))[0];
  const std::string body = RecordBody(record);
  RawConnection raw(port_);
  ASSERT_TRUE(raw.connected());
  // The head and only the first 100 body bytes are sent, so the request is in flight when Stop is
  // called.
  raw.Send("POST /v1/group HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Stop runs on its own thread; it must not return, nor close the connection, before the request
  // is answered.
  auto stopping = std::async(std::launch::async, [this] { server_->Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The rest of the body arrives after Stop began; the full 200 answer must still go out, with the
  // record's row as body.
  raw.Send(body.substr(100));
  const std::string answer = raw.ReadAll();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), ExpectedRecord(record));
  // Stop returns after the answer, and Run's thread can be joined here, which leaves running_
  // unjoinable for TearDown.
  stopping.get();
  running_.join();
  // Nothing listens any more.
  RawConnection after(port_);
  EXPECT_FALSE(after.connected());
}

}  // namespace

namespace {

// Status lines in what a connection received.
int Answers(const std::string& received) {
  // A status line is counted only at the start of the data or right after a newline, so "HTTP/1.1
  // " inside a line of a body is not counted.
  int count = 0;
  for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    if (at == 0 || received[at - 1] == '\n') ++count;
  }
  return count;
}

TEST_F(Api, AFramingErrorGetsOneAnswerAndEndsTheConnection) {
  // A valid request follows every bad one; a second answer would show the server read past the
  // framing error instead of closing.
  const std::string hidden = "GET /v1/tables HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string group = "POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // Heads over the size limit (431), a URL over it (414), bare LF line ends, repeated or listed
  // Content-Lengths, Content-Length with chunked, chunked twice (400), an unknown transfer coding
  // (501), garbage, a refused request and a body on a GET (413).
  const Case cases[] = {
      {"head cut at the limit", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(70000, 'a') + "\r\n\r\n" + hidden,
       431},
      {"many headers past the limit", "GET /healthz HTTP/1.1\r\n" + [] {
         std::string h;
         for (int i = 0; i < 5000; ++i) h += "X-" + std::to_string(i) + ": 0123456789\r\n";
         return h;
       }() + "\r\n" + hidden,
       431},
      {"70 KB URL", "GET /healthz?" + std::string(70000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 414},
      {"bare LF line ends", "GET /healthz HTTP/1.1\nHost: x\n\n" + hidden, 400},
      {"a bare LF after a header", "GET /healthz HTTP/1.1\r\nHost: x\nX: y\r\n\r\n" + hidden, 400},
      {"a bare LF after the request line", "GET /healthz HTTP/1.1\nHost: x\r\n\r\n" + hidden, 400},
      {"two equal Content-Lengths", group + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}" + hidden, 400},
      {"two different Content-Lengths", group + "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}" + hidden, 400},
      {"a Content-Length list", group + "Content-Length: 2, 2\r\n\r\n{}" + hidden, 400},
      {"Content-Length then chunked",
       group + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + hidden, 400},
      {"chunked then Content-Length",
       group + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + hidden, 400},
      {"chunked twice", group + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + hidden,
       400},
      {"an unknown transfer coding", group + "Transfer-Encoding: gzip\r\n\r\n{}" + hidden, 501},
      {"garbage then a request", "NOT A REQUEST\r\n\r\n" + hidden, 400},
      {"a refused request then another", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n" + hidden, 404},
      {"a body where none is taken", "GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                         std::to_string(hidden.size()) + "\r\n\r\n" + hidden, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection raw(port_);
    ASSERT_TRUE(raw.connected());
    raw.Send(c.bytes);
    // Every case must end with exactly one answer of the given status, Connection: close and a
    // JSON error.
    const std::string received = raw.ReadAll();  // until the server closes
    EXPECT_EQ(Answers(received), 1) << received.substr(0, 300);
    EXPECT_EQ(received.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << received.substr(0, 300);
    EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(received.find("{\"error\":"), std::string::npos);
  }
  // The count sees pipelined answers where they are due.
  RawConnection raw(port_);
  // Two good pipelined requests give two answers, showing that Answers counts a second status line
  // where one is due.
  raw.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /v1/tables HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string received = raw.ReadAll();
  EXPECT_EQ(Answers(received), 2) << received.substr(0, 300);
  EXPECT_EQ(Client().Get("/healthz")->status, 200);
}

TEST_F(Api, ATrickledRequestIsCutOffAtItsDeadline) {
  Finish();
  // A whole-request deadline of 1 s, with the head deadline left at its default.
  Start(2, tovrel::web::kHeadSeconds, [](tovrel::web::ServerOptions& o) { o.requestSeconds = 1; });
  const std::string record = Lines(ReadFile(EXAMPLES_DIR "/records.txt"))[0];
  const std::string body = RecordBody(record);
  const std::string post = "POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string before;   // sent at once
    std::string trickle;  // a byte every 200 ms
  };
  // Each case trickles one byte every 200 ms: the whole request, the body after an instant head,
  // and a chunked batch body of one-byte chunks; each would take far longer than 1 s.
  for (const Case& c : {Case{"head", "", post + body}, Case{"body", post, body},
                        Case{"batch body", "POST /v1/group/batch HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n",
                             "1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n1\r\nx\r\n"}}) {
    SCOPED_TRACE(c.name);
    RawConnection slow(port_);
    ASSERT_TRUE(slow.connected());
    slow.Send(c.before);
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (char ch : c.trickle) {
      slow.Send(std::string(1, ch));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Checked after every byte; the connection must close between 800 ms and 3 s after the
      // trickle began, with no 200.
      if (slow.Closed()) {
        cut = true;
        break;
      }
    }
    EXPECT_TRUE(cut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(800));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(slow.ReadAll().find("200 OK"), std::string::npos);
  }
  // The same request sent at once is answered.
  RawConnection fast(port_);
  fast.Send(post + body);
  EXPECT_EQ(fast.ReadResponse().rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(Api, ConnectionsOverTheLimitsAreRefusedAndOthersServed) {
  Finish();
  // At most 4 connections from one address and 8 in all.
  Start(2, tovrel::web::kHeadSeconds, [](tovrel::web::ServerOptions& o) {
    o.maxConnectionsPerAddress = 4;
    o.maxConnections = 8;
  });
  // Idle connections from one address, each with a head begun.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(held.back()->connected());
    held.back()->Send("GET /healthz HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int refused = 0;
  for (auto& c : held) {
    if (c->Closed()) {
      const std::string answer = c->ReadAll();
      EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0) << answer;
      ++refused;
    }
  }
  // Ten from one address with 4 allowed means 6 refused, each closed with nothing or a 503.
  EXPECT_EQ(refused, 6);
  // Another client address is served meanwhile.
  {
    // A fifth connection from another address is served while four are held.
    RawConnection other(port_, "127.0.0.2");
    ASSERT_TRUE(other.connected());
    other.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(other.ReadResponse().rfind("HTTP/1.1 200", 0), 0u);
  }
  // The held connections still get their answers.
  held[0]->Send("Host: x\r\n\r\n");
  EXPECT_EQ(held[0]->ReadResponse().rfind("HTTP/1.1 200", 0), 0u);
  // Four more addresses fill the server; the ninth connection is refused.
  std::vector<std::unique_ptr<RawConnection>> others;
  // Four more addresses, each under its own limit, bring the total to 4 + 4 = 8, the server's
  // limit, so a ninth from yet another address must be refused.
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    others.push_back(std::make_unique<RawConnection>(port_, from));
    others.back()->Send("GET /healthz HTTP/1.1\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    RawConnection ninth(port_, "127.0.0.7");
    ninth.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = ninth.ReadAll();
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0) << answer;
  }
  // Closed connections give their places back.
  held.clear();
  others.clear();
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RawConnection again(port_);
    again.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    served = again.ReadResponse().rfind("HTTP/1.1 200", 0) == 0;
  }
  EXPECT_TRUE(served);
}

TEST_F(Api, ARawBodyGetsTheAnswerOfItsJsonForm) {
  const std::vector<std::string> examples = Lines(ReadFile(EXAMPLES_DIR "/records.txt"));
  std::string latin1 = examples[0];
  // Four bytes at offset 30 are replaced by bytes that are not UTF-8, and a NUL is put at offset
  // 40 of another record, so raw bodies carry what JSON cannot.
  latin1.replace(30, 4, "\xE9\xFF\x80\xC3");  // not UTF-8
  std::string withNul = examples[1];
  withNul[40] = '\0';
  struct Case {
    std::string bytes;
    bool xml;
  };
  std::vector<Case> cases;
  for (const std::string& r : examples) cases.push_back({r, false});
  // Records with line ends, non-UTF-8 bytes, a NUL, a blank line and an empty body, then each
  // document, with leading white space too, a Latin-1 document, one with a NUL and a cut one.
  for (const std::string& r : {examples[0] + "\n", examples[2] + "\r\n", latin1, latin1 + "\r\n", withNul,
                               std::string(" \r\n"), std::string()}) {
    cases.push_back({r, false});
  }
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"}) {
    const std::string xml = ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".xml");
    cases.push_back({xml, true});
    cases.push_back({" \r\n\t" + xml, true});
  }
  cases.push_back({"<?xml version='1.0' encoding='ISO-8859-1'?><ASSESSMENT><R4>M\xFCller</R4></ASSESSMENT>", true});
  cases.push_back({std::string("<ASSESSMENT/>\0junk", 18), true});
  cases.push_back({"<ASSESSMENT><R6>1950", true});
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    // The JSON form of the same bytes, where JSON can carry them.
    std::string expectedGroup, expectedExplain;
    std::string text = c.bytes;
    // The server drops one "\n" and then one "\r" from a raw record, so the expected answers are
    // built from the record without them.
    if (!c.xml) {
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
      expectedGroup = ExpectedRecord(text);
      tovrel::Explanation e;
      tovrel::Explain(tovrel::InputForm::kRecord, text, e);
      tovrel::AppendExplanationJson(expectedExplain, nullptr, e);
    } else {
      expectedGroup = ExpectedXml(text);
      tovrel::AppendExplainXmlJson(expectedExplain, nullptr, text);
    }
    expectedExplain += "\n";
    std::string jsonBody = c.xml ? "{\"xml\":" : "{\"record\":";
    tovrel::AppendJsonString(jsonBody, c.bytes);
    jsonBody += "}";
    // jsonCarries is true only when the JSON string reads back as the same bytes; for non-UTF-8
    // bytes it does not, and the JSON-form comparison is skipped.
    const bool jsonCarries = json::parse(jsonBody, nullptr, false).is_object() &&
                             json::parse(jsonBody)[c.xml ? "xml" : "record"].get<std::string>() == c.bytes;
    // The charset parameter, Latin-1 included, must not change how the raw bytes are read: all
    // three types give the same answers.
    for (const char* type : {"text/plain", "application/octet-stream", "text/plain; charset=iso-8859-1"}) {
      const auto group = client.Post("/v1/group", c.bytes, type);
      ASSERT_TRUE(group);
      EXPECT_EQ(group->status, 200) << group->body;
      EXPECT_EQ(group->body, expectedGroup);
      const auto explain = client.Post("/v1/explain", c.bytes, type);
      ASSERT_TRUE(explain);
      EXPECT_EQ(explain->body, expectedExplain);
      if (jsonCarries) {
        EXPECT_EQ(client.Post("/v1/group", jsonBody, "application/json")->body, group->body);
        EXPECT_EQ(client.Post("/v1/explain", jsonBody, "application/json")->body, explain->body);
      }
    }
    // The form may be named; then the content does not decide it.
    const std::string form = c.xml ? "xml" : "record";
    // With form named in the query, the content no longer decides, and the answer is the same.
    const auto named = client.Post("/v1/group?form=" + form, c.bytes, "application/octet-stream");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->body, expectedGroup);
  }
  // A record that begins with '<' needs its form named.
  const std::string odd = "<" + examples[0].substr(1);
  EXPECT_EQ(client.Post("/v1/group?form=record", odd, "text/plain")->body, ExpectedRecord(odd));
  EXPECT_EQ(client.Post("/v1/group?x=1&form=xml", " " + examples[0], "text/plain")->body,
            ExpectedXml(" " + examples[0]));
  // form=json is not a raw form, so it is refused with 400.
  ExpectJsonError(client.Post("/v1/group?form=json", examples[0], "text/plain"), 400, "form");
  // The raw form is held to the same limit.
  ExpectJsonError(client.Post("/v1/group", std::string(tovrel::web::kJsonBodyLimit + 1, 'x'), "text/plain"), 413,
                  "over the limit");
}

}  // namespace

namespace {

TEST_F(Api, ContinueIsSentWhenAskedAndIdleConnectionsEnd) {
  Finish();
  // Connections idle for 1 s after an answer are closed.
  Start(2, tovrel::web::kHeadSeconds, [](tovrel::web::ServerOptions& o) { o.idleSeconds = 1; });
  const std::string record = Lines(ReadFile(EXAMPLES_DIR "/records.txt"))[0];
  RawConnection raw(port_);
  ASSERT_TRUE(raw.connected());
  raw.Send("POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(record.size()) + "\r\n\r\n");
  // The head asks for 100-continue, so an interim answer with no body must come before the record
  // is sent; ReadResponse returns just that head because it has no Content-Length.
  EXPECT_EQ(raw.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
  raw.Send(record);
  const std::string answer = raw.ReadResponse();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), ExpectedRecord(record));
  // Kept open after the answer, then closed once idle past its time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(raw.ReadAll(), "");
  const auto idle = std::chrono::steady_clock::now() - start;
  EXPECT_GE(idle, std::chrono::milliseconds(800));
  EXPECT_LT(idle, std::chrono::seconds(3));
  // An HTTP/1.0 request is answered and its connection closed.
  RawConnection old(port_);
  // HTTP/1.0 with no keep-alive gets one answer and Connection: close.
  old.Send("GET /healthz HTTP/1.0\r\n\r\n");
  const std::string once = old.ReadAll();
  EXPECT_EQ(Answers(once), 1) << once;
  EXPECT_NE(once.find("Connection: close"), std::string::npos);
}

}  // namespace

// ---- the form of items: /v1/items, /v1/convert, readable explain ------------

namespace {

// A result row without its warnings: what a conversion must keep.
json RowOf(const json& row) {
  // Conversions are compared on their row without warnings, since converting to another form may
  // change the warnings.
  json out = row;
  out.erase("warnings");
  return out;
}

// EXPECT rather than ASSERT, so a failed request gives a null value that compares unequal instead
// of leaving the helper early.
json GroupVia(httplib::Client& client, const std::string& body, const char* type = "application/json") {
  const auto res = client.Post("/v1/group", body, type);
  EXPECT_TRUE(res);
  if (!res) return json();
  EXPECT_EQ(res->status, 200) << res->body;
  return RowOf(json::parse(res->body));
}

// Example assessments of every form: the record lines and the documents.
std::vector<json> ExampleBodies() {
  // Every example record, then for each document both its XML and its record line, so both forms
  // are covered in each test using these.
  std::vector<json> bodies;
  for (const std::string& record : Lines(ReadFile(EXAMPLES_DIR "/records.txt"))) bodies.push_back({{"record", record}});
  for (const char* name : {"gg_4_00", "fim_3_10", "fim_2_60"}) {
    bodies.push_back({{"xml", ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".xml")}});
    bodies.push_back({{"record", Lines(ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".txt"))[0]}});
  }
  return bodies;
}

}  // namespace

// The description of the items is the item table's and the versions': every
// item once, in one section, where the record holds it.
TEST_F(Api, ItemsDescribeTheItemTableAndTheVersions) {
  // The catalog must list every item in table order, with its position, width and meaning, and
  // every name in exactly one section.
  auto client = Client();
  const auto res = client.Get("/v1/items");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  const json catalog = json::parse(res->body);
  ASSERT_EQ(catalog["items"].size(), static_cast<size_t>(kItemCount));
  std::map<std::string, int> sectionsOf;
  for (const json& section : catalog["sections"]) {
    for (const json& name : section["items"]) ++sectionsOf[name.get<std::string>()];
  }
  for (int row = 0; row < kItemCount; ++row) {
    const json& item = catalog["items"][static_cast<size_t>(row)];
    EXPECT_EQ(item["name"], iTems[row].name);
    EXPECT_EQ(item["position"], iTems[row].position);
    EXPECT_EQ(item["width"], iTems[row].width);
    EXPECT_EQ(item["meaning"], tovrel::kItemDocs[row].meaning);
    EXPECT_EQ(sectionsOf[iTems[row].name], 1) << iTems[row].name;
  }
  // sectionsOf holds a name for every item named in a section, so a size of kItemCount means no
  // section names anything that is not an item.
  EXPECT_EQ(sectionsOf.size(), static_cast<size_t>(kItemCount));
  ASSERT_EQ(catalog["versions"].size(), static_cast<size_t>(tovrel::kVersionCount));
  for (int v = 0; v < tovrel::kVersionCount; ++v) {
    const json& version = catalog["versions"][static_cast<size_t>(v)];
    EXPECT_EQ(version["version"], tovrel::kVersions[v].text);
    EXPECT_EQ(version["from"], tovrel::kVersions[v].from);
    // The form and the code list a version reads are the grouper's: a
    // discharge on the first day of the range is grouped by that version.
    EXPECT_EQ(version["form"], tovrel::kVersions[v].from > tovrel::kLastFimDate ? "GG" : "FIM");
    if (v + 1 < tovrel::kVersionCount) EXPECT_EQ(version["to"], tovrel::kVersions[v].to);
    else EXPECT_TRUE(version["to"].is_null());
  }
  EXPECT_EQ(catalog["last_fim_date"], tovrel::kLastFimDate);
}

// Each rating counts what the grouper counts for it: every answer of every
// rating item, set in an assessment of its form, against the grouper's own
// trace of that item.
TEST_F(Api, EachRatingCountsWhatTheGrouperCounts) {
  auto client = Client();
  const json catalog = json::parse(client.Get("/v1/items")->body);
  // Two example documents converted to items give a base assessment of each form, where one rating
  // item at a time is changed.
  const json ggItems = json::parse(client.Post("/v1/convert?to=items", ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml"),
                                               "text/plain")->body)["items"];
  const json fimItems = json::parse(client.Post("/v1/convert?to=items", ReadFile(EXAMPLES_DIR "/xml/fim_2_60.xml"),
                                                "text/plain")->body)["items"];
  int checked = 0;
  for (const json& item : catalog["items"]) {
    if (!item.contains("ratings")) continue;
    const std::string name = item["name"];
    // Items of the gg_motor section are set in the GG base, every other rated item in the FIM
    // base.
    const bool gg = item["section"] == "gg_motor";
    for (const json& rating : item["ratings"]) {
      json items = gg ? ggItems : fimItems;
      items[name] = rating["value"];
      tovrel::ItemList list;
      std::string error;
      // The items are read and explained by the library directly, so the server's catalog is
      // checked against the grouper's own trace.
      ASSERT_TRUE(tovrel::ReadItemsJson(items.dump(), list, error)) << error;
      std::string out;
      tovrel::Explanation e;
      tovrel::ExplainItems(list, e);
      tovrel::AppendExplanationJson(out, nullptr, e);
      bool found = false;
      const json explained = json::parse(out);
      for (const json& step : explained["steps"]) {
        if (step["step"] != "item" || step["item"] != name) continue;
        found = true;
        // A weight of 10 tenths is compared as 1; any other weight is compared as the tenths value
        // the catalog gives.
        EXPECT_EQ(step["counted"], rating["counts"]) << name << " " << rating["value"];
        EXPECT_EQ(step["weight"], rating["weight_tenths"].get<int>() == 10 ? 1 : rating["weight_tenths"].get<int>())
            << name;
      }
      // Every rating item must show up as an item step of its own form; checked must be above zero
      // so an empty catalog cannot pass.
      EXPECT_TRUE(found) << name << " is not scored in its own form: " << out.substr(0, 300);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// Every example, in every form, converted to each form groups as it did.
TEST_F(Api, ConvertKeepsTheResultInEveryForm) {
  auto client = Client();
  // Every example, converted to each form and grouped again, must give the row it gave before,
  // with no warnings from the conversion.
  for (const json& body : ExampleBodies()) {
    const json expected = GroupVia(client, body.dump());
    for (const char* to : {"record", "xml", "items"}) {
      const auto res = client.Post(std::string("/v1/convert?to=") + to, body.dump(), "application/json");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
      const json converted = json::parse(res->body);
      EXPECT_EQ(converted["warnings"], json::array());
      ASSERT_TRUE(converted.contains(to)) << res->body;
      EXPECT_EQ(GroupVia(client, json{{to, converted[to]}}.dump()), expected) << to << " of " << body.dump().substr(0, 80);
      // A converted record is always exactly kRecordLength characters.
      if (std::string(to) == "record") {
        EXPECT_EQ(converted["record"].get<std::string>().size(), size_t{kRecordLength});
      }
    }
  }
  // Raw bodies are told by their content, as for /v1/group.
  const auto raw = client.Post("/v1/convert?to=items", ReadFile(EXAMPLES_DIR "/xml/gg_4_00.xml"), "text/plain");
  ASSERT_TRUE(raw);
  const json items = json::parse(raw->body)["items"];
  EXPECT_EQ(items["R21A"], "  01.1");
  EXPECT_EQ(items["R24B"], "J38.01^^");
  EXPECT_FALSE(items.contains("R39AA"));  // blank fields are left out
}

// Names that are no item are warned about, and a name in another case is
// the item's own.
TEST_F(Api, ConvertNamesItemsAndWarnsOfTheRest) {
  auto client = Client();
  // "r40" is taken as R40, and "claim" is dropped with one unknown_item warning.
  const auto res = client.Post("/v1/convert?to=items", json{{"items", {{"r40", "20211105"}, {"claim", "7"}}}}.dump(),
                               "application/json");
  ASSERT_TRUE(res);
  const json answer = json::parse(res->body);
  EXPECT_EQ(answer["items"], json({{"R40", "20211105"}}));
  ASSERT_EQ(answer["warnings"].size(), 1u);
  EXPECT_EQ(answer["warnings"][0]["code"], "unknown_item");
}

TEST_F(Api, ConvertRefusesWhatItCannotRead) {
  auto client = Client();
  // A missing or unknown "to" is refused with 400; what cannot be read as the given form gets 422
  // with the reader's own message.
  ExpectJsonError(client.Post("/v1/convert?to=csv", RecordBody("x"), "application/json"), 400, "to must be");
  ExpectJsonError(client.Post("/v1/convert", RecordBody("x"), "application/json"), 400, "to must be");
  const auto broken = client.Post("/v1/convert?to=items", json{{"xml", "<ASSESSMENT><R40>1</R4>"}}.dump(),
                                  "application/json");
  ExpectJsonError(broken, 422, "Error reading end tag.");
  EXPECT_EQ(broken->body.find("Error in"), std::string::npos) << broken->body;
  ExpectJsonError(client.Post("/v1/convert?to=record", json{{"items", {{"R40", {1}}}}}.dump(), "application/json"),
                  422, "must be a string, a number or null");
  ExpectJsonError(client.Post("/v1/convert?to=record", "{\"R40\": [1]}", "text/plain"), 422, "items JSON");
  ExpectJsonError(client.Get("/v1/convert"), 405, "POST");
}

// A document that cannot be read carries the parser's message, with no
// "Error in :" naming a document that has no name, wherever it is asked.
TEST_F(Api, AnUnreadableDocumentCarriesTheParsersMessage) {
  auto client = Client();
  // The end tag does not match R40, so the parser fails; its message must appear unchanged in the
  // group row, the first explain step, the readable result and its first line, and the text trace
  // must not contain "Error in".
  const std::string body = json{{"xml", "<ASSESSMENT><R40>1</R4>"}}.dump();
  EXPECT_EQ(json::parse(client.Post("/v1/group", body, "application/json")->body)["message"], "Error reading end tag.");
  const json explained = json::parse(client.Post("/v1/explain", body, "application/json")->body);
  EXPECT_EQ(explained["steps"][0]["message"], "Error reading end tag.");
  const json readable = json::parse(client.Post("/v1/explain?format=readable", body, "application/json")->body);
  EXPECT_EQ(readable["result"]["message"], "Error reading end tag.");
  EXPECT_EQ(readable["sections"][0]["lines"][0]["text"], "The XML document could not be read: Error reading end tag.");
  EXPECT_EQ(client.Post("/v1/explain?format=text", body, "application/json")->body.find("Error in"),
            std::string::npos);
}

// The text explain is the command's; the readable one says the same things in
// sentences: its result is the group row, and every figure in it is the
// JSON explain's.
TEST_F(Api, ExplainInTextAndInSentences) {
  auto client = Client();
  for (const json& body : ExampleBodies()) {
    // The text trace must be exactly what AppendExplainText gives for the same input and form.
    const auto text = client.Post("/v1/explain?format=text", body.dump(), "application/json");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 200);
    EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    std::string expected;
    const bool xml = body.contains("xml");
    tovrel::AppendExplainText(expected, nullptr, xml ? tovrel::InputForm::kXml : tovrel::InputForm::kRecord,
                              xml ? body["xml"].get<std::string>() : body["record"].get<std::string>());
    EXPECT_EQ(text->body, expected);

    const json traced = json::parse(client.Post("/v1/explain", body.dump(), "application/json")->body);
    const auto res = client.Post("/v1/explain?format=readable", body.dump(), "application/json");
    ASSERT_TRUE(res);
    const json readable = json::parse(res->body);
    // The readable explain's result must be the JSON explain's result, and every line one of four
    // states.
    EXPECT_EQ(readable["result"], traced["result"]);
    std::string all;
    std::map<std::string, std::string> byItem;
    for (const json& section : readable["sections"]) {
      for (const json& line : section["lines"]) {
        all += line["text"].get<std::string>() + "\n";
        // Lines tied to an item are collected by item, so each item step's "counts N" can be found
        // among that item's sentences.
        if (line["item"].is_string()) byItem[line["item"]] += line["text"].get<std::string>() + "\n";
        EXPECT_TRUE(line["state"] == "passed" || line["state"] == "failed" || line["state"] == "info" ||
                    line["state"] == "warning");
      }
    }
    for (const json& step : traced["steps"]) {
      if (step["step"] == "item") {
        const std::string counted = "counts " + std::to_string(step["counted"].get<int>());
        EXPECT_NE(byItem[step["item"]].find(counted), std::string::npos) << step.dump() << "\n" << all;
      }
      // Every failed check must be told with its status in parentheses.
      if (step["step"] == "check" && step["passed"] == false) {
        EXPECT_NE(all.find("(status " + std::to_string(step["status"].get<int>()) + ")"), std::string::npos) << all;
      }
    }
    // The bands in points, as the score is shown: tenths with a point.
    const auto points = [](int tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); };
    // When a CMG row was found, its motor band and its row of the partition table must be stated;
    // when a tier was found, its letter by its item and its row.
    if (traced["cmg_row"].is_object() && traced["cmg_row"]["row"].is_number()) {
      const json& row = traced["cmg_row"];
      EXPECT_NE(all.find("motor score " + points(row["motor_low"]) + " to " + points(row["motor_high"])),
                std::string::npos) << all;
      EXPECT_NE(all.find("row " + std::to_string(row["row"].get<int>()) + " of the " + row["table"].get<std::string>() +
                         " partition table"), std::string::npos) << all;
    }
    if (traced["tier"].is_object() && traced["tier"]["code"].is_string()) {
      const json& tier = traced["tier"];
      EXPECT_NE(byItem[tier["item"]].find("Tier " + tier["letter"].get<std::string>()), std::string::npos) << all;
      EXPECT_NE(all.find("row " + std::to_string(tier["row"].get<int>()) + " of "), std::string::npos) << all;
    }
    // Internal tenths must never show in the sentences.
    EXPECT_EQ(all.find("tenths"), std::string::npos);
  }
  ExpectJsonError(client.Post("/v1/explain?format=yaml", RecordBody("x"), "application/json"), 400, "format must be");
}

// A warning stands in the section it concerns, by the item it is about.
TEST_F(Api, ReadableWarningsStandWhereTheyBelong) {
  auto client = Client();
  // The FIM example converted to items is the base for both checks.
  json items = json::parse(client.Post("/v1/convert?to=items", ReadFile(EXAMPLES_DIR "/xml/fim_2_60.xml"),
                                       "text/plain")->body)["items"];
  // "01.2    " is eight characters, left-aligned; it must give exactly one warning in the checks
  // section, by R21A.
  items["R21A"] = "01.2    ";  // two characters early, the whole field given: read as given
  const json readable =
      json::parse(client.Post("/v1/explain?format=readable", json{{"items", items}}.dump(), "application/json")->body);
  std::map<std::string, json> sections;
  for (const json& section : readable["sections"]) sections[section["id"]] = section;
  const auto warningsIn = [&](const std::string& id) {
    std::vector<json> found;
    for (const json& line : sections[id]["lines"]) {
      if (line["state"] == "warning") found.push_back(line);
    }
    return found;
  };
  const std::vector<json> shifted = warningsIn("checks");
  ASSERT_EQ(shifted.size(), 1u) << readable.dump();
  EXPECT_EQ(shifted[0]["item"], "R21A");
  // Every warning of the result stands somewhere, once.
  size_t lines = 0;
  for (const auto& [id, section] : sections) lines += warningsIn(id).size();
  EXPECT_EQ(lines, readable["result"]["warnings"].size()) << readable.dump();
  // The incomplete 2.60 table's flag stands with the tier.
  items["R21A"] = "  01.2";
  const json flagged =
      json::parse(client.Post("/v1/explain?format=readable", json{{"items", items}}.dump(), "application/json")->body);
  ASSERT_EQ(flagged["result"]["tier_certain"], false) << flagged.dump();
  bool inTier = false;
  for (const json& section : flagged["sections"]) {
    for (const json& line : section["lines"]) {
      if (line["state"] == "warning") inTier = inTier || section["id"] == "tier";
    }
  }
  EXPECT_TRUE(inTier) << flagged.dump();
}

// ---- items as the client wrote them ------------------------------------------

namespace {

// TOVREL_GROUP_JSON of libtovrel.so, loaded at run time so that its symbols
// stay apart from the static libraries this test links.
std::string LibraryGroupJson(const std::string& items) {
  using GroupJson = size_t (*)(int, const char*, size_t, char*, size_t);
  // The library is opened once, on first call, with RTLD_LOCAL, so its symbols do not take the
  // place of the statically linked ones; both statics stay null if loading fails.
  static void* const library = dlopen(TOVREL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  static const auto groupJson =
      library != nullptr ? reinterpret_cast<GroupJson>(dlsym(library, "TOVREL_GROUP_JSON")) : nullptr;
  if (groupJson == nullptr) return std::string("cannot load TOVREL_GROUP_JSON from ") + TOVREL_SHARED_LIBRARY;
  // The form is passed as a number matching the library's TOVREL_FORM_ITEMS.
  constexpr int kFormItems = 2;  // TOVREL_FORM_ITEMS
  // A first call with no buffer gives the size needed, counted with a terminating byte; zero is
  // treated as a failure to allocate.
  const size_t size = groupJson(kFormItems, items.data(), items.size(), nullptr, 0);
  if (size == 0) return "TOVREL_GROUP_JSON ran out of memory";
  std::string out(size, '\0');
  groupJson(kFormItems, items.data(), items.size(), out.data(), out.size());
  // The second call fills the buffer, and the terminating byte is cut off.
  out.resize(size - 1);
  return out;
}

// The items object `raw` inside JSON bodies of several shapes; each must
// hand on exactly those bytes.
std::vector<std::string> BodiesHolding(const std::string& raw) {
  return {
      "{\"items\":" + raw + "}",
      // After a BOM, behind decoys that a careless scan would take for it.
      "\xEF\xBB\xBF { \"x\": {\"items\": \"}\"}, \"note\": \"\\\"items\\\": {\" ,\n \"items\" :\t" + raw +
          " , \"y\": [1, {\"z\": \"]\"}, -2.5e3, true, null] }\r\n",
      "{\"\\u0069tems\":" + raw + ",\"z\":0}",
  };
}

}  // namespace

// The JSON form hands the library the items object's own bytes: repeated
// names, their order and numbers as written reach the reader, so every
// answer is the raw form's, and the group row is the C library's.
TEST_F(Api, ItemsInAJsonBodyAreReadAsWritten) {
  const std::vector<std::string> records = Lines(ReadFile(EXAMPLES_DIR "/records.txt"));
  // Sorted names: out of the layout's order.
  const std::string base = ItemsOf(records[0]).dump();
  const std::string open = base.substr(0, base.size() - 1);
  // Reading must keep repeated names, including the same name in another case, numbers as written,
  // escaped names, white space and non-ASCII bytes; the last three cases are not readable as
  // items.
  const std::vector<std::string> cases = {
      base,
      // The same name twice, in the same case and in another.
      "{\"R40\":\"19000101\",\"R40\":\"20000101\"," + base.substr(1),
      open + ",\"R21A\":\"  99.9\",\"r21a\":\"  01.2\"}",
      open + ",\"R40\":\"20210101\"}",
      // Numbers with a fraction or an exponent, and an integer.
      open + ",\"R39AA\":40e-1}",
      open + ",\"R40\":2.0130420E7,\"R6\":19440312}",
      open + ",\"R29\":-0.0,\"R30\":1.5e+0}",
      // Escaped names, white space, a value holding the scan's delimiters,
      // and bytes past ASCII.
      ItemsOf(records[1]).dump(2).insert(1, "\"\\u0052\\u0034\\u0030\" : \"20130420\",\n \"claim\": \"a}\\\"b{[,\",\n "
                                            "\"R24A\" : null, \"R4\": \"M\xC3\xBCller\",\n"),
      "{}",
      // Not readable as items: the library's reason, at its byte.
      "{\"R40\":true}",
      "{\"R40\":[1,{\"a\":\"}\"}],\"R6\":\"x\"}",
      "{\"R40\":{\"x\":1}}",
  };
  const char* const paths[] = {"/v1/group", "/v1/explain", "/v1/explain?format=text", "/v1/explain?format=readable",
                               "/v1/convert?to=items", "/v1/convert?to=record"};
  auto client = Client();
  for (const std::string& raw : cases) {
    SCOPED_TRACE(raw.substr(0, 80));
    for (const char* path : paths) {
      SCOPED_TRACE(path);
      // form=items is added with "&" after an existing query and with "?" otherwise.
      const std::string rawPath = std::string(path) + (std::strchr(path, '?') ? "&" : "?") + "form=items";
      const auto expected = client.Post(rawPath, raw, "text/plain");
      ASSERT_TRUE(expected);
      for (const std::string& body : BodiesHolding(raw)) {
        const auto res = client.Post(path, body, "application/json");
        ASSERT_TRUE(res);
        // For each path and body shape the JSON form must give the raw form's status and bytes.
        EXPECT_EQ(res->status, expected->status) << res->body;
        EXPECT_EQ(res->body, expected->body) << body.substr(0, 120);
      }
    }
    // The group answer must also be the shared library's output for the same items, plus the
    // newline.
    const auto grouped = client.Post("/v1/group", "{\"items\":" + raw + "}", "application/json");
    ASSERT_TRUE(grouped);
    EXPECT_EQ(grouped->body, LibraryGroupJson(raw) + "\n");
  }
  // The cases are read, not refused: the first groups as its record does.
  EXPECT_EQ(json::parse(client.Post("/v1/group", "{\"items\":" + base + "}", "application/json")->body)["cmg"],
            json::parse(ExpectedRecord(records[0]))["cmg"]);
}

// A body of about 1 MiB holding some hundred thousand names is read in time
// in proportion to its size, in the JSON form as in the raw one.
TEST_F(Api, ManyNamesInAJsonBodyCostInProportion) {
  // room is the body limit minus 16 bytes, kept back for the JSON wrapper.
  const size_t room = tovrel::web::kJsonBodyLimit - 16;
  std::string repeated = "{";
  while (repeated.size() + 9 < room) repeated += "\"R40\":1,";
  // Each repeated member is 8 bytes, so the loop stops just before room and the last member closes
  // the object.
  repeated += "\"R40\":1}";
  std::string distinct = "{";
  char member[32];
  for (size_t n = 0; distinct.size() + 16 < room; ++n) {
    // Each distinct member, such as "n000000":"1", is 14 bytes; names stay distinct for up to a
    // million members.
    std::snprintf(member, sizeof member, "\"n%06zu\":\"1\",", n);
    distinct += member;
  }
  distinct += "\"R40\":\"1\"}";
  struct Timed {
    int status = 0;
    std::string body;
    double seconds = 0;
  };
  auto client = Client();
  // Times one request; a failed request keeps status 0 and an empty body, which then fails the
  // checks.
  const auto post = [&client](const std::string& path, const std::string& body, const char* type) {
    Timed t;
    const auto start = std::chrono::steady_clock::now();
    const auto res = client.Post(path, body, type);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (res) {
      t.status = res->status;
      t.body = res->body;
    }
    return t;
  };
  for (const std::string* items : {&repeated, &distinct}) {
    const Timed raw = post("/v1/group?form=items", *items, "text/plain");
    const Timed viaJson = post("/v1/group", "{\"items\":" + *items + "}", "application/json");
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(viaJson.status, 200);
    // Both forms must give the same body; the JSON form may take at most twice the raw time plus
    // one second.
    EXPECT_EQ(viaJson.body, raw.body);
    // Reading the body is one pass: it may add to the library's time, not
    // multiply it.
    EXPECT_LT(viaJson.seconds, 2 * raw.seconds + 1.0) << "raw " << raw.seconds << " s, JSON " << viaJson.seconds << " s";
  }
}
