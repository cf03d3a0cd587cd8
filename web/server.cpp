#include "server.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "assets.h"
#include "explain.h"
#include "result.h"
#include "tier.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "versions.h"

namespace tovrel::web {
namespace {

using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char kJsonType[] = "application/json";

// ---- errors ---------------------------------------------------------------

void SendError(Response& res, int status, std::string_view message) {
  res.status = status;
  std::string body = "{\"error\":";
  AppendJsonString(body, message);
  body += "}\n";
  res.set_content(body, kJsonType);
}

// Set by a handler whose answer must end the connection.
thread_local bool tCloseAfterAnswer = false;

// For answers given before a body was read: the unread body must not be
// taken for the next request on the connection.
void SendErrorAndClose(Response& res, int status, std::string_view message) {
  SendError(res, status, message);
  res.set_header("Connection", "close");
  tCloseAfterAnswer = true;
}

std::string LimitText(size_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

// ---- routes ---------------------------------------------------------------

enum class Body { kNone, kJson, kText };

struct Route {
  const char* path;
  const char* method;
  Body body;
  size_t limit;
};

const Route kRoutes[] = {
    {"/", "GET", Body::kNone, 0},
    {"/app.js", "GET", Body::kNone, 0},
    {"/app.css", "GET", Body::kNone, 0},
    {"/healthz", "GET", Body::kNone, 0},
    {"/v1/tables", "GET", Body::kNone, 0},
    {"/v1/group", "POST", Body::kJson, kJsonBodyLimit},
    {"/v1/explain", "POST", Body::kJson, kJsonBodyLimit},
    {"/v1/group/batch", "POST", Body::kText, kBatchBodyLimit},
};

const Route* FindRoute(const std::string& path) {
  for (const Route& r : kRoutes) {
    if (path == r.path) return &r;
  }
  return nullptr;
}

// "Application/JSON; charset=utf-8" -> "application/json".
std::string MediaType(const std::string& header) {
  std::string type = header.substr(0, header.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  size_t start = type.find_first_not_of(" \t");
  type = start == std::string::npos ? std::string() : type.substr(start);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// Refuses what can be refused from the request line and headers alone, so
// a body that is not wanted is never read.
HandlerResponse CheckRequest(const Request& req, Response& res) {
  const Route* route = FindRoute(req.path);
  if (route == nullptr) {
    SendErrorAndClose(res, 404, "no such resource: " + req.path);
    return HandlerResponse::Handled;
  }
  const bool get = std::strcmp(route->method, "GET") == 0;
  if (req.method != route->method && !(get && req.method == "HEAD")) {
    res.set_header("Allow", get ? "GET, HEAD" : "POST");
    SendErrorAndClose(res, 405, std::string("method not allowed; use ") + route->method);
    return HandlerResponse::Handled;
  }
  if (route->body == Body::kNone) {
    if (req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")) {
      SendErrorAndClose(res, 413, "this resource takes no request body");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }
  const char* wanted = route->body == Body::kJson ? kJsonType : "text/plain";
  if (MediaType(req.get_header_value("Content-Type")) != wanted) {
    SendErrorAndClose(res, 415, std::string("the body must be ") + wanted);
    return HandlerResponse::Handled;
  }
  if (req.has_header("Content-Length")) {
    const std::string& text = req.get_header_value("Content-Length");
    errno = 0;
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || errno == ERANGE || length > route->limit) {
      SendErrorAndClose(res, 413, "the request body is over the limit of " + LimitText(route->limit));
      return HandlerResponse::Handled;
    }
  }
  return HandlerResponse::Unhandled;
}

// Reads the whole body, refusing it as soon as it passes `limit`.
bool ReadBody(const ContentReader& reader, size_t limit, std::string& body, Response& res) {
  bool tooLarge = false;
  const bool read = reader([&](const char* data, size_t length) {
    if (length > limit - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (read) return true;
  if (tooLarge) {
    SendErrorAndClose(res, 413, "the request body is over the limit of " + LimitText(limit));
  } else {
    SendErrorAndClose(res, 400, "the request body could not be read");
  }
  return false;
}

// ---- /v1/group and /v1/explain ---------------------------------------------

struct Input {
  bool xml = false;
  std::string text;
};

// Nesting depth of the JSON text, counted up to `limit` + 1; nlohmann would
// otherwise build a value for every level before we could refuse it.
int JsonDepth(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return depth;
}

bool ParseInput(const std::string& body, Input& input, Response& res) {
  if (JsonDepth(body, kJsonDepthLimit) > kJsonDepthLimit) {
    SendError(res, 400, "malformed JSON: nested deeper than " + std::to_string(kJsonDepthLimit) + " levels");
    return false;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    const size_t bracket = what.find("] ");
    if (what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) what.erase(0, bracket + 2);
    SendError(res, 400, "malformed JSON: " + what);
    return false;
  }
  if (!doc.is_object()) {
    SendError(res, 400, "the body must be a JSON object with \"record\" or \"xml\"");
    return false;
  }
  const bool hasRecord = doc.contains("record"), hasXml = doc.contains("xml");
  if (hasRecord == hasXml) {
    SendError(res, 400, hasRecord ? "give \"record\" or \"xml\", not both"
                                   : "missing field: give \"record\" (a fixed-width record) or \"xml\" (an XML document)");
    return false;
  }
  const nlohmann::json& value = hasRecord ? doc["record"] : doc["xml"];
  if (!value.is_string()) {
    SendError(res, 400, hasRecord ? "\"record\" must be a string" : "\"xml\" must be a string");
    return false;
  }
  input.xml = hasXml;
  input.text = value.get<std::string>();
  if (!input.xml) {
    // A pasted record often carries its line end.
    if (!input.text.empty() && input.text.back() == '\n') input.text.pop_back();
    if (!input.text.empty() && input.text.back() == '\r') input.text.pop_back();
  }
  return true;
}

void Group(const Input& input, Result& result) {
  if (input.xml) GroupXmlText(input.text, result);
  else GroupRecord(input.text.c_str(), result);
}

void HandleGroup(const Request&, Response& res, const ContentReader& reader) {
  std::string body;
  Input input;
  if (!ReadBody(reader, kJsonBodyLimit, body, res) || !ParseInput(body, input, res)) return;
  Result result;
  Group(input, result);
  std::string out;
  AppendJson(out, nullptr, result);
  out += '\n';
  res.set_content(out, kJsonType);
}

// The explain trace of one input, as `tovrel explain --format json` writes it.
void Explain(const Input& input, Response& res) {
  std::string out;
  if (input.xml) AppendExplainXmlJson(out, nullptr, input.text);
  else AppendExplainRecordJson(out, nullptr, input.text.c_str());
  out += '\n';
  res.set_content(out, kJsonType);
}

void HandleExplain(const Request&, Response& res, const ContentReader& reader) {
  std::string body;
  Input input;
  if (!ReadBody(reader, kJsonBodyLimit, body, res) || !ParseInput(body, input, res)) return;
  Explain(input, res);
}

// ---- /v1/group/batch --------------------------------------------------------

struct FileCloser {
  // shared_ptr calls its deleter even on a null pointer.
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::shared_ptr<std::FILE>;

bool WantsCsv(const Request& req) {
  const std::string accept = req.get_header_value("Accept");
  for (size_t start = 0; start <= accept.size();) {
    size_t end = accept.find(',', start);
    if (end == std::string::npos) end = accept.size();
    if (MediaType(accept.substr(start, end - start)) == "text/csv") return true;
    start = end + 1;
  }
  return false;
}

// Groups the lines as they arrive and keeps the rows in an unnamed
// temporary file, so neither the body nor the answer is held in memory.
void HandleBatch(const Request& req, Response& res, const ContentReader& reader) {
  const Format format = WantsCsv(req) ? Format::kCsv : Format::kJsonl;
  File spool(std::tmpfile(), FileCloser());
  if (!spool) {
    SendErrorAndClose(res, 503, "no room for the results: " + std::string(std::strerror(errno)));
    return;
  }
  std::string rows, line;
  line.reserve(kRecordLength + 1);
  long lineNo = 0;
  size_t received = 0;
  bool tooLarge = false, writeFailed = false;
  Result result;
  const auto flush = [&] {
    if (std::fwrite(rows.data(), 1, rows.size(), spool.get()) != rows.size()) writeFailed = true;
    rows.clear();
  };
  const auto groupLine = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > static_cast<size_t>(kRecordLength)) line.resize(kRecordLength);
    GroupRecord(line.c_str(), result);
    const Location where{"-", ++lineNo};
    AppendRow(rows, format, where, result);
    if (rows.size() >= (1 << 16)) flush();
    line.clear();
  };
  if (format == Format::kCsv) AppendCsvHeader(rows);
  const bool read = reader([&](const char* data, size_t length) {
    if (length > kBatchBodyLimit - received) {
      tooLarge = true;
      return false;
    }
    received += length;
    for (size_t i = 0; i < length; ++i) {
      if (data[i] == '\n') {
        groupLine();
      } else if (line.size() <= static_cast<size_t>(kRecordLength)) {
        // Past the record's length only a '\r' could still matter, and it
        // is dropped with the rest.
        line += data[i];
      }
    }
    return !writeFailed;
  });
  if (!read) {
    if (tooLarge) SendErrorAndClose(res, 413, "the request body is over the limit of " + LimitText(kBatchBodyLimit));
    else if (writeFailed) SendErrorAndClose(res, 503, "no room for the results");
    else SendErrorAndClose(res, 400, "the request body could not be read");
    return;
  }
  if (!line.empty()) groupLine();
  flush();
  if (writeFailed || std::fflush(spool.get()) != 0) {
    SendErrorAndClose(res, 503, "no room for the results");
    return;
  }
  std::rewind(spool.get());
  res.set_chunked_content_provider(
      format == Format::kCsv ? "text/csv; charset=utf-8" : "application/x-ndjson",
      [spool](size_t, httplib::DataSink& sink) {
        char buffer[1 << 16];
        const size_t got = std::fread(buffer, 1, sizeof buffer, spool.get());
        if (got > 0) return sink.write(buffer, got);
        sink.done();
        return true;
      });
}

// ---- GET routes -------------------------------------------------------------

std::string TablesJson() {
  using Json = nlohmann::ordered_json;
  Json tables = Json::array();
  for (const TierTable& t : kTierTables) {
    Json versions = Json::array();
    std::string_view list = t.versions;
    while (!list.empty()) {
      const size_t space = list.find(' ');
      if (space != 0) versions.push_back(std::string(list.substr(0, space)));
      if (space == std::string_view::npos) break;
      list.remove_prefix(space + 1);
    }
    tables.push_back({{"table", t.name},
                      {"kind", TableKindName(t.kind)},
                      {"versions", versions},
                      {"rows_held", t.rows},
                      {"rows_expected", t.expectedRows},
                      {"complete", t.rows == t.expectedRows}});
  }
  Json incomplete = Json::array();
  for (int v = 0; v < kVersionCount; ++v) {
    if (!TierTablesComplete(static_cast<Version>(v))) incomplete.push_back(kVersions[v].text);
  }
  const Json doc = {{"tables", tables},
                              {"all_complete", incomplete.empty()},
                              {"versions_with_incomplete_tables", incomplete}};
  return doc.dump() + "\n";
}

// The page with the examples placed in it as a JSON data block.
std::string PageHtml() {
  nlohmann::json examples = nlohmann::json::array();
  for (size_t i = 0; i < kExampleCount; ++i) {
    const Example& e = kExamples[i];
    examples.push_back({{"id", std::string(e.id)},
                        {"label", std::string(e.label)},
                        {"kind", std::string(e.kind)},
                        {"text", std::string(e.text)}});
  }
  std::string data = examples.dump(-1, ' ', true);
  // "</" would end the script element early.
  for (size_t at = data.find("</"); at != std::string::npos; at = data.find("</", at + 2)) data.insert(at + 1, "\\");
  std::string page(kIndexHtml);
  const std::string marker = "{{EXAMPLES}}";
  const size_t at = page.find(marker);
  if (at != std::string::npos) page.replace(at, marker.size(), data);
  return page;
}

// ---- request log ------------------------------------------------------------

thread_local std::chrono::steady_clock::time_point tRequestStart;
thread_local bool tRequestTimed = false;

// Method and path as logged: control bytes replaced, length capped, so a
// request cannot forge or flood log lines.
std::string LogText(const std::string& text, size_t cap) {
  std::string out;
  for (char c : text.substr(0, cap)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  if (text.size() > cap) out += "...";
  return out;
}

void LogRequest(std::FILE* log, const Request& req, const Response& res) {
  if (log == nullptr) return;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string duration = "-";
  if (tRequestTimed) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tRequestStart).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2fms", ms);
    duration = text;
  }
  tRequestTimed = false;
  const std::string line = std::string(stamp) + " " + LogText(req.method, 16) + " " + LogText(req.path, 200) + " " +
                           std::to_string(res.status) + " " + duration + "\n";
  std::fputs(line.c_str(), log);
}

const char* ReasonOf(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timeout";
    case 413: return "request too large";
    case 414: return "request URI too long";
    case 415: return "unsupported media type";
    case 431: return "request header fields too large";
    case 501: return "not implemented";
    case 503: return "service unavailable";
    default: return status >= 500 ? "internal server error" : "request refused";
  }
}


// ---- connections ------------------------------------------------------------

// Bytes a request may send in its head: the request line and headers (and,
// in a chunked body, each chunk-size line). The library reads these a byte at
// a time and would otherwise keep an endless line or header list in memory.
constexpr size_t kHeadLimit = 64 * 1024;

bool WaitFor(int sock, short events, int ms) {
  pollfd p{sock, events, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

std::string AddressText(const sockaddr_storage& addr, int& port) {
  char host[64] = "";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    port = ntohs(a.sin6_port);
  }
  return host;
}

class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(int sock, time_t readSeconds, time_t writeSeconds, int headSeconds)
      : sock_(sock),
        readMs_(static_cast<int>(readSeconds * 1000)),
        writeMs_(static_cast<int>(writeSeconds * 1000)),
        headTime_(std::chrono::seconds(headSeconds)) {}

  bool is_readable() const override { return WaitFor(sock_, POLLIN, readMs_); }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (size == 1) {
      // A client trickling its head a byte at a time would hold a worker
      // however short the silence allowed between bytes.
      const auto now = std::chrono::steady_clock::now();
      if (headBytes_ == 0) headStart_ = now;
      if (++headBytes_ > kHeadLimit || now - headStart_ > headTime_) return -1;
    } else {
      headBytes_ = 0;
    }
    if (offset_ < filled_) return TakeBuffered(ptr, size);
    if (!is_readable()) return -1;
    if (size < sizeof buffer_) {
      const ssize_t n = Receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      offset_ = 0;
      filled_ = static_cast<size_t>(n);
      return TakeBuffered(ptr, size);
    }
    return Receive(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) ip = AddressText(addr, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) ip = AddressText(addr, port);
  }
  socket_t socket() const override { return sock_; }

  void NewRequest() { headBytes_ = 0; }
  bool HasBuffered() const { return offset_ < filled_; }

 private:
  ssize_t Receive(char* ptr, size_t size) {
    ssize_t n;
    do n = recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : n;
  }
  ssize_t TakeBuffered(char* ptr, size_t size) {
    const size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_ + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  int sock_;
  int readMs_, writeMs_;
  std::chrono::steady_clock::duration headTime_;
  std::chrono::steady_clock::time_point headStart_;
  size_t headBytes_ = 0;
  char buffer_[4096];
  size_t offset_ = 0, filled_ = 0;
};

// The library's server with our own connection loop: heads are held to
// kHeadLimit, a refused request ends its connection (its body unread), and
// idle connections end as soon as the server stops.
class GuardedServer final : public httplib::Server {
 public:
  int headSeconds = kHeadSeconds;

 private:
  bool process_and_close_socket(socket_t sock) override {
    // Heads and bodies go out in separate writes; without this each answer
    // would wait for the client's delayed acknowledgement.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    GuardedStream stream(sock, read_timeout_sec_, write_timeout_sec_, headSeconds);
    bool ok = false;
    tCloseAfterAnswer = false;
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!stream.HasBuffered() && !NextRequestArrives(sock)) break;
      stream.NewRequest();
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed || tCloseAfterAnswer) break;
    }
    if (tCloseAfterAnswer) DrainBeforeClose(sock);
    tCloseAfterAnswer = false;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  bool NextRequestArrives(int sock) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < until) {
      pollfd p{sock, POLLIN, 0};
      const int r = poll(&p, 1, 50);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Closing with unread input would reset the connection and could destroy
  // the answer before the client reads it; so stop sending, and read and
  // drop what is still coming for a moment.
  static void DrainBeforeClose(int sock) {
    shutdown(sock, SHUT_WR);
    char sink[16384];
    size_t dropped = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (dropped < (size_t{4} << 20) && std::chrono::steady_clock::now() < until && WaitFor(sock, POLLIN, 200)) {
      const ssize_t n = recv(sock, sink, sizeof sink, 0);
      if (n <= 0) break;
      dropped += static_cast<size_t>(n);
    }
  }
};

}  // namespace

struct Server::Impl {
  GuardedServer http;
  std::string page;
  std::string tables;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
  Impl& impl = *impl_;
  impl.page = PageHtml();
  impl.tables = TablesJson();
  GuardedServer& http = impl.http;
  http.headSeconds = options_.headSeconds > 0 ? options_.headSeconds : kHeadSeconds;
  const int threads = options_.threads > 0 ? options_.threads : 1;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  http.set_read_timeout(kReadTimeoutSeconds);
  http.set_write_timeout(kWriteTimeoutSeconds);
  http.set_keep_alive_timeout(5);
  http.set_keep_alive_max_count(1000);
  http.set_payload_max_length(kBatchBodyLimit);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // server share our port unnoticed.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  });

  http.set_pre_routing_handler([](const Request& req, Response& res) {
    tRequestStart = std::chrono::steady_clock::now();
    tRequestTimed = true;
    return CheckRequest(req, res);
  });
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty() || res.content_length_ != 0) return HandlerResponse::Unhandled;
    SendError(res, res.status, ReasonOf(res.status));
    return HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    SendErrorAndClose(res, 500, "internal server error");
  });
  std::FILE* log = options_.log;
  http.set_logger([log](const Request& req, const Response& res) { LogRequest(log, req, res); });

  http.Get("/", [&impl](const Request&, Response& res) { res.set_content(impl.page, "text/html; charset=utf-8"); });
  http.Get("/app.js", [](const Request&, Response& res) {
    res.set_content(kAppJs.data(), kAppJs.size(), "text/javascript; charset=utf-8");
  });
  http.Get("/app.css", [](const Request&, Response& res) {
    res.set_content(kAppCss.data(), kAppCss.size(), "text/css; charset=utf-8");
  });
  http.Get("/healthz", [](const Request&, Response& res) { res.set_content("{\"status\":\"ok\"}\n", kJsonType); });
  http.Get("/v1/tables", [&impl](const Request&, Response& res) { res.set_content(impl.tables, kJsonType); });
  http.Post("/v1/group", HandleGroup);
  http.Post("/v1/explain", HandleExplain);
  http.Post("/v1/group/batch", HandleBatch);
}

Server::~Server() { Stop(); }

bool Server::Bind(std::string& error) {
  errno = 0;
  int port = -1;
  if (options_.port == 0) {
    port = impl_->http.bind_to_any_port(options_.host);
  } else if (impl_->http.bind_to_port(options_.host, options_.port)) {
    port = options_.port;
  }
  if (port <= 0) {
    error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
    if (errno != 0) error += std::string(": ") + std::strerror(errno);
    return false;
  }
  port_ = port;
  return true;
}

void Server::Run() {
  runStarted_ = true;
  if (!stopRequested_) impl_->http.listen_after_bind();
  runDone_ = true;
}

void Server::Stop() {
  stopRequested_ = true;
  while (runStarted_ && !runDone_) {
    if (impl_->http.is_running()) {
      impl_->http.stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tovrel::web
