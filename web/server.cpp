/*
 * An HTTP/1.1 server on Boost.Asio and Beast that serves a page with its script and style, the
 * tier tables and item catalog, and POST routes that group, explain or convert one assessment or
 * group a batch of lines. Server::Bind resolves and listens. Server::Run starts accepting and runs
 * the io_context on the configured number of threads. Each accepted socket must pass
 * Shared::Admit, then becomes a Connection registered in Shared that loops ReadNext, ReadHead,
 * OnHead, Dispatch, ReadBody, BodyDone, Send and Sent before reading the next request or lingering
 * and closing. Large inputs are answered on the worker pool and the reply is posted back to the
 * connection's strand. Stop sets the shared stopping flag, closes the acceptor and ends idle
 * connections, while busy ones finish with Connection: close.
 */
#include "server.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "assets.h"
#include "explain.h"
#include "explain_readable.h"
#include "input.h"
#include "item_form.h"
#include "tables_report.h"
#include "items.h"
#include "result.h"
#include "tier.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "versions.h"

namespace tovrel::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Compared with the output of MediaType, which is lowercased, so it must stay in lower case.
constexpr const char kJsonType[] = "application/json";
// XML documents longer than this are grouped on the worker threads, so a
// costly document never holds up the connections an I/O thread serves.
constexpr size_t kInlineXmlLimit = 16 * 1024;
// After an answer that ends a connection, input still arriving is read and
// dropped for a moment: closing on unread input would reset the connection
// and could destroy the answer before the client reads it.
constexpr size_t kLingerBytes = size_t{4} << 20;
constexpr auto kLingerTime = std::chrono::seconds(2);
// Each body read fills at most this many bytes of piece_, and OnBodyPiece counts what arrived as
// this size minus the room the parser left unused. Linger reads drain input in pieces of the same
// size.
constexpr size_t kPieceSize = 16 * 1024;
// Input read ahead of the parser: a head, or a chunk-size line with its
// extensions, longer than this is refused rather than held.
constexpr size_t kInputBufferLimit = kHeadLimit + 128 * 1024;

// The message is appended with AppendJsonString, and the body is one object plus a newline, so
// every error answer has the shape {"error":...}.
std::string ErrorJson(std::string_view message) {
  std::string body = "{\"error\":";
  AppendJsonString(body, message);
  body += "}\n";
  return body;
}

// Whole units, rounded down: 1572864 bytes gives "1 MiB", 1536 gives "1 KiB", and anything under
// 1024 gives "0 KiB".
std::string LimitText(size_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

// ---- routes ---------------------------------------------------------------

enum class Body { kNone, kAssessment, kText };

// `limit` is the largest body the route accepts, checked in Dispatch and OnBodyPiece. It is 0 for
// routes whose `body` is kNone, which refuse any body at all.
struct Route {
  const char* path;
  const char* method;
  Body body;
  size_t limit;
};

// Matched by exact path after the query is cut off and the path decoded; every GET route also
// answers HEAD.
const Route kRoutes[] = {
    {"/", "GET", Body::kNone, 0},
    {"/app.js", "GET", Body::kNone, 0},
    {"/app.css", "GET", Body::kNone, 0},
    {"/healthz", "GET", Body::kNone, 0},
    {"/v1/tables", "GET", Body::kNone, 0},
    {"/v1/items", "GET", Body::kNone, 0},
    {"/v1/group", "POST", Body::kAssessment, kJsonBodyLimit},
    {"/v1/explain", "POST", Body::kAssessment, kJsonBodyLimit},
    {"/v1/group/batch", "POST", Body::kText, kBatchBodyLimit},
    {"/v1/convert", "POST", Body::kAssessment, kJsonBodyLimit},
};

// A linear search with exact comparison, so "/v1/group/" with a trailing slash finds nothing and
// the caller answers 404.
const Route* FindRoute(const std::string& path) {
  for (const Route& r : kRoutes) {
    if (path == r.path) return &r;
  }
  return nullptr;
}

// "Application/JSON; charset=utf-8" -> "application/json".
std::string MediaType(std::string_view header) {
  // Only the part before the first ';' is kept, so any parameters are dropped. An empty or
  // all-blank header gives an empty string.
  std::string type(header.substr(0, header.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  size_t start = type.find_first_not_of(" \t");
  type = start == std::string::npos ? std::string() : type.substr(start);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// The -1 for a non-hex byte is what makes PercentDecode keep a malformed escape unchanged.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; a malformed escape is kept as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  // "a%2Fb" gives "a/b", while "%zz" and a "%4" at the end are copied as they are. The '+' test
  // looks at the raw byte, so with plusIsSpace "a+%2B" gives "a +".
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of `name` in a query string, if it is there.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
  // The query is split at '&', and name and value are each decoded with '+' as a space. The first
  // pair whose name matches wins: "format=text&format=json" gives "text". A bare "to" with no '='
  // gives an empty string.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (PercentDecode(pair.substr(0, eq), true) == name) {
      return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// ---- /v1/group and /v1/explain ---------------------------------------------

struct Input {
  // The form defaults to a record until a parser sets it.
  InputForm form = InputForm::kRecord;
  std::string text;
};

// A pasted record often carries its line end; the JSON and raw forms both
// drop it.
void DropRecordLineEnd(Input& input) {
  // The record is cut to the length that WithoutLineEnd reports; XML and items text is kept as it
  // came.
  if (input.form == InputForm::kRecord) input.text.resize(WithoutLineEnd(input.text).size());
}

// A record is one line: several are a batch, not a record whose first line
// alone would be grouped.
std::string OneRecord(const Input& input) {
  // This runs after DropRecordLineEnd, so one trailing line end passes, but any '\n' that remains
  // refuses the record. An empty result means the input may be grouped.
  if (input.form != InputForm::kRecord || input.text.find('\n') == std::string::npos) return "";
  return "the record holds more than one line; send records one per line to /v1/group/batch";
}

// What a JSON body's top level holds, gathered while the whole body is
// checked. Nothing below the top level is built or kept, and nesting past
// kJsonDepthLimit stops the reading, so a hostile body costs time and
// memory in proportion to its size.
class BodyShape : public nlohmann::json_sax<nlohmann::json> {
 public:
  // SAX callbacks for nlohmann::json_sax. Every value reports its kind through Value, and
  // containers also go through Deeper; returning false from any callback stops the parse.
  enum class Kind { kString, kObject, kOther };

  bool null() override { return Value(Kind::kOther); }
  bool boolean(bool) override { return Value(Kind::kOther); }
  bool number_integer(number_integer_t) override { return Value(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override { return Value(Kind::kOther); }
  bool number_float(number_float_t, const string_t&) override { return Value(Kind::kOther); }
  bool binary(binary_t&) override { return Value(Kind::kOther); }
  // The string's text is moved out only when it is the value of the chosen top-level member (see
  // Value).
  bool string(string_t& value) override { return Value(Kind::kString, &value); }
  // The kind is recorded before depth rises, so an object that is the value of "items" is seen at
  // depth 1 as kObject.
  bool start_object(std::size_t) override {
    Value(Kind::kObject);
    return Deeper();
  }
  bool start_array(std::size_t) override {
    Value(Kind::kOther);
    return Deeper();
  }
  // Closing a container only lowers the depth; nothing else is recorded on the way out.
  bool end_object() override {
    --depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Only top-level names count. Each one bumps members_ and clears field_, so a value is credited
  // to a form only when its own key named one. {"record":"a","record":"b"} gives given_ 2, which
  // ParseJsonInput refuses.
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    ++members_;
    field_ = std::nullopt;
    for (InputForm form : {InputForm::kRecord, InputForm::kXml, InputForm::kItems}) {
      if (name == InputFormName(form)) {
        field_ = form;
        ++given_;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    const size_t bracket = error_.find("] ");
    if (error_.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) error_.erase(0, bracket + 2);
    return false;
  }

  const std::string& Error() const { return error_; }
  bool RootIsObject() const { return root_ == Kind::kObject; }
  // How many of "record", "xml" and "items" the object names, repeats counted.
  int Given() const { return given_; }
  // The one named: its form, its value's kind, a string value's text, and
  // its place among the object's members.
  InputForm Form() const { return form_; }
  Kind FieldKind() const { return kind_; }
  std::string& Text() { return text_; }
  size_t Member() const { return member_; }

 private:
  // depth_ counts open containers. With a limit of N, opening a container at nesting N+1 sets
  // error_ and stops the parse.
  bool Deeper() {
    if (++depth_ <= kJsonDepthLimit) return true;
    error_ = "nested deeper than " + std::to_string(kJsonDepthLimit) + " levels";
    return false;
  }
  // Depth 0 is the root value. At depth 1 with field_ set this is the chosen member's value;
  // members_ was already bumped by key, so member_ is 0-based. For {"a":1,"xml":"<x/>"} member_
  // becomes 1.
  bool Value(Kind kind, std::string* text = nullptr) {
    if (depth_ == 0) root_ = kind;
    if (depth_ == 1 && field_) {
      form_ = *field_;
      kind_ = kind;
      member_ = members_ - 1;
      if (text != nullptr) text_ = std::move(*text);
    }
    return true;
  }

  // member_, form_, kind_ and text_ describe the last form-named member seen; they are only read
  // when given_ is exactly 1.
  int depth_ = 0, given_ = 0;
  size_t members_ = 0, member_ = 0;
  std::optional<InputForm> field_;
  InputForm form_ = InputForm::kRecord;
  Kind root_ = Kind::kOther, kind_ = Kind::kOther;
  std::string text_, error_;
};

// Skips the four JSON whitespace bytes only.
size_t PastSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// Past the string whose opening quote is at `i`.
size_t PastString(std::string_view s, size_t i) {
  // A backslash skips the byte after it, so \" does not end the string. An unterminated string
  // runs to the end of s.
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

// Past the value that begins at `i`.
size_t PastValue(std::string_view s, size_t i) {
  // Relies on valid JSON: brackets of either kind are counted alike, and strings are skipped so
  // brackets inside them do not count. A scalar ends at its first delimiter or blank; a container
  // ends just past its matching close. In [1,"]"] the quoted bracket is skipped and the result is
  // past the final ']'.
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      i = PastString(s, i);
      if (depth == 0) return i;
      continue;
    }
    if (depth == 0 && (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return i;
}

// The bytes of the value of the object's member number `member` (from 0),
// as the client wrote them. `body` must be valid JSON whose top level is an
// object with that many members.
std::string_view MemberValue(std::string_view body, size_t member) {
  // The walk trusts BodyShape's earlier validation. For {"a":1, "items":{"x":2}} and member 1: the
  // first pass reads "a" and ends its value at ',', and the second returns {"x":2} byte for byte.
  size_t i = 0;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte order mark, which the parser allows
  i = PastSpace(body, i) + 1;                       // past '{'
  for (size_t m = 0;; ++m) {
    i = PastString(body, PastSpace(body, i));    // the name
    i = PastSpace(body, PastSpace(body, i) + 1);  // past ':'
    const size_t end = PastValue(body, i);
    // Reaching the end of the body also returns, so the loop cannot run past the input.
    if (m == member || end >= body.size()) return body.substr(i, end - i);
    i = PastSpace(body, end) + 1;  // past ','
  }
}

// An empty string when the body holds an input, else why not. Items are
// handed on as the bytes the client sent, so the library's reader sees
// repeated names, their order and numbers as written.
std::string ParseJsonInput(const std::string& body, Input& input) {
  // The checks run in this order: syntax and depth, an object at the top, exactly one form named,
  // and the right kind of value for that form.
  BodyShape shape;
  if (!nlohmann::json::sax_parse(body, &shape)) return "malformed JSON: " + shape.Error();
  if (!shape.RootIsObject()) return "the body must be a JSON object with \"record\", \"xml\" or \"items\"";
  if (shape.Given() > 1) return "give one of \"record\", \"xml\" and \"items\", not several";
  if (shape.Given() == 0) {
    return "missing field: give \"record\" (a fixed-width record), \"xml\" (an XML document) or \"items\" "
           "(an object of item name -> value)";
  }
  input.form = shape.Form();
  if (input.form == InputForm::kItems) {
    if (shape.FieldKind() != BodyShape::Kind::kObject) return "\"items\" must be an object of item name -> value";
    // The member's bytes are taken from the body itself rather than rebuilt from parsed values.
    input.text = std::string(MemberValue(body, shape.Member()));
    return "";
  }
  if (shape.FieldKind() != BodyShape::Kind::kString) {
    return "\"" + std::string(InputFormName(input.form)) + "\" must be a string";
  }
  // The string was already decoded by the parser and moved into BodyShape; it is moved again here
  // without a copy.
  input.text = std::move(shape.Text());
  DropRecordLineEnd(input);
  return OneRecord(input);
}

// The raw assessment as the body: any bytes. The form is the query's
// `form`, else the content's: XML when its first non-blank byte is '<'.
std::string ParseRawInput(std::string body, const std::optional<std::string>& form, Input& input) {
  // Without a `form` in the query, the first non-blank byte decides: '<' gives XML, '{' gives
  // items, and anything else, an empty or all-blank body included, gives a record. An unknown
  // `form` value is refused before the body is looked at.
  if (form) {
    const auto named = InputFormNamed(*form);
    if (!named) return "form must be \"record\", \"xml\" or \"items\"";
    input.form = *named;
  } else {
    const size_t first = body.find_first_not_of(" \t\r\n");
    const char c = first != std::string::npos ? body[first] : '\0';
    input.form = c == '<' ? InputForm::kXml : c == '{' ? InputForm::kItems : InputForm::kRecord;
  }
  input.text = std::move(body);
  DropRecordLineEnd(input);
  return OneRecord(input);
}

// What a POST of one assessment asks for.
enum class Work { kGroup, kExplain, kExplainText, kExplainReadable, kConvert };

// Defaults to a 200 JSON answer; Answer changes the type only for text explanations and the status
// only for a failed conversion.
struct Reply {
  int status = 200;
  const char* type = "application/json";
  std::string body;
};

// The work a route and its query name; an empty string, or why they cannot.
std::string ChooseWork(const std::string& path, std::string_view query, Work& work, InputForm& to) {
  // Only called for POST assessment routes, so every path other than group and explain is
  // /v1/convert. `to` is set only for conversions. Values are compared exactly: "format=JSON" is
  // refused, and a missing format means json.
  if (path == "/v1/group") {
    work = Work::kGroup;
    return "";
  }
  if (path == "/v1/explain") {
    const auto format = QueryValue(query, "format");
    if (!format || *format == "json") work = Work::kExplain;
    else if (*format == "text") work = Work::kExplainText;
    else if (*format == "readable") work = Work::kExplainReadable;
    else return "format must be \"json\", \"text\" or \"readable\"";
    return "";
  }
  work = Work::kConvert;
  const auto named = InputFormNamed(QueryValue(query, "to").value_or(""));
  if (!named) return "to must be \"record\", \"xml\" or \"items\"";
  to = *named;
  return "";
}

// Every case appends its whole answer to reply.body. Only the text explanation returns without the
// added newline, and a failed conversion replaces the body with a 422 error.
Reply Answer(const Input& input, Work work, InputForm to) {
  Reply reply;
  std::string& out = reply.body;
  switch (work) {
    case Work::kGroup: {
      Result result;
      Group(input.form, input.text, result);
      AppendJson(out, nullptr, result);
      break;
    }
    case Work::kExplain: AppendExplainJson(out, nullptr, input.form, input.text); break;
    case Work::kExplainText:
      reply.type = "text/plain; charset=utf-8";
      AppendExplainText(out, nullptr, input.form, input.text);
      return reply;  // the text ends in its own newline
    case Work::kExplainReadable: {
      Explanation e;
      Explain(input.form, input.text, e);
      AppendExplanationReadableJson(out, e);
      break;
    }
    case Work::kConvert: {
      std::string error;
      if (!AppendConvertedJson(out, input.form, input.text, to, error)) {
        reply.status = 422;
        reply.body = ErrorJson(error);
        return reply;
      }
      break;
    }
  }
  out += '\n';
  return reply;
}

// ---- /v1/group/batch --------------------------------------------------------

struct FileCloser {
  // Tolerates null, so a Batch whose tmpfile could not be opened still destroys cleanly.
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each comma-separated entry is reduced by MediaType, which drops parameters, q values included.
// "application/json, text/csv;q=0.5" selects CSV. An empty header runs the loop once on an empty
// entry and gives false.
bool WantsCsv(std::string_view accept) {
  for (size_t start = 0; start <= accept.size();) {
    size_t end = accept.find(',', start);
    if (end == std::string_view::npos) end = accept.size();
    if (MediaType(accept.substr(start, end - start)) == "text/csv") return true;
    start = end + 1;
  }
  return false;
}

// Groups the lines as they arrive and keeps the rows in an unnamed
// temporary file, so neither the body nor the answer is held in memory.
class Batch {
 public:
  // rows_ buffers output before it goes to the spool file; with CSV it begins with the header row.
  // Open() must be checked before use.
  Batch(Format format, InputForm form)
      : format_(format), form_(form), spool_(std::tmpfile()),
        // Past this a line is not kept: a record is cut at its length, and
        // items larger than their limit are refused on that length.
        keep_(form == InputForm::kItems ? kItemsMaxBytes + 1 : static_cast<size_t>(kRecordLength)) {
    if (form_ == InputForm::kRecord) line_.reserve(kRecordLength + 1);
    if (format_ == Format::kCsv) AppendCsvHeader(rows_);
  }
  bool Open() const { return spool_ != nullptr; }
  // line_ survives between calls, so a line split across body pieces is joined. It never grows
  // past keep_ + 1 bytes, which leaves room for the '\r' after a full-length record that GroupLine
  // drops.
  void Take(const char* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (data[i] == '\n') {
        GroupLine();
      } else if (line_.size() <= keep_) {
        // Past that only a '\r' could still matter, and it is dropped
        // with the rest.
        line_ += data[i];
      }
    }
  }
  // Groups a last line without its line end; false when the rows could not
  // be kept.
  bool Finish() {
    // A body ending in '\n' leaves line_ empty, so no extra empty row is made; empty lines in the
    // middle are still grouped, one row each.
    if (!line_.empty()) GroupLine();
    Flush();
    // The flush comes before ftell so that the size, later sent as Content-Length, counts every
    // row written.
    if (failed_ || std::fflush(spool_.get()) != 0) return false;
    const long size = std::ftell(spool_.get());
    if (size < 0) return false;
    size_ = static_cast<size_t>(size);
    // Reading starts from the top, and each Read continues where the last one stopped.
    std::rewind(spool_.get());
    return true;
  }
  bool Failed() const { return failed_; }
  size_t Size() const { return size_; }
  // Returns 0 at the end of the spool, which SendBatchPiece takes as the end of the answer.
  size_t Read(char* buffer, size_t length) { return std::fread(buffer, 1, length, spool_.get()); }
  const char* Type() const { return format_ == Format::kCsv ? "text/csv; charset=utf-8" : "application/x-ndjson"; }

 private:
  // One '\r' is dropped so CRLF bodies group like LF ones. Rows are numbered from 1 under the
  // location "-". The 64 KiB threshold bounds what rows_ holds before it is written out. result_
  // is reused for every line.
  void GroupLine() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    Group(form_, line_, result_);
    const Location where{"-", ++lineNo_};
    AppendRow(rows_, format_, where, result_);
    if (rows_.size() >= (1 << 16)) Flush();
    line_.clear();
  }
  // A short write marks the batch failed, and the connection answers 503. rows_ is cleared either
  // way.
  void Flush() {
    if (std::fwrite(rows_.data(), 1, rows_.size(), spool_.get()) != rows_.size()) failed_ = true;
    rows_.clear();
  }

  Format format_;
  InputForm form_;
  File spool_;
  size_t keep_;
  std::string rows_, line_;
  long lineNo_ = 0;
  bool failed_ = false;
  size_t size_ = 0;
  Result result_;
};

// ---- GET routes -------------------------------------------------------------

// The tier table report as every front end gives it, with the versions
// whose tables are incomplete.
std::string TablesJson() {
  using Json = nlohmann::ordered_json;
  // Json(bool).dump() writes true or false, so all_complete is a JSON literal.
  const Json incomplete = VersionsWithIncompleteTables();
  std::string doc = "{\"tables\":" + TierTablesReportJson();
  doc += ",\"all_complete\":" + Json(incomplete.empty()).dump();
  doc += ",\"versions_with_incomplete_tables\":" + incomplete.dump() + "}\n";
  return doc;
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
  // Only the first marker is replaced; a page without one is served unchanged.
  if (at != std::string::npos) page.replace(at, marker.size(), data);
  return page;
}

// ---- request log ------------------------------------------------------------

// Method and path as logged: control bytes replaced, length capped, so a
// request cannot forge or flood log lines.
std::string LogText(std::string_view text, size_t cap) {
  std::string out;
  for (char c : text.substr(0, cap)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  if (text.size() > cap) out += "...";
  return out;
}

// Writes one line: UTC stamp, method, path, status and duration, e.g. "... POST /v1/group 200
// 1.25ms". The stamp stays empty if gmtime_r fails, and the duration is "-" when there is no start
// time.
void LogRequest(std::FILE* log, std::string_view method, std::string_view path, int status,
                std::optional<Clock::time_point> start) {
  if (log == nullptr) return;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string duration = "-";
  if (start) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - *start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2fms", ms);
    duration = text;
  }
  const std::string line = std::string(stamp) + " " + LogText(method, 16) + " " + LogText(path, 200) + " " +
                           std::to_string(status) + " " + duration + "\n";
  std::fputs(line.c_str(), log);
}

// Sent with every answer, refusals included. Each line ends in CRLF so that ResponseHead can
// append the next header directly.
constexpr const char kCommonHeaders[] =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n"
    "Cache-Control: no-store\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";

// `length` is always the body's length, even for a HEAD answer that omits the body. `extra` must
// be complete header lines ending in CRLF, such as an Allow line. obsolete_reason supplies the
// reason phrase for the code.
std::string ResponseHead(int status, std::string_view type, size_t length, bool close, std::string_view extra) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  const beast::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  head.append(reason.data(), reason.size());
  head += "\r\n";
  head += kCommonHeaders;
  head += "Content-Type: ";
  head += type;
  head += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += extra;
  head += "\r\n";
  return head;
}

// ---- the server -------------------------------------------------------------

class Connection;

// State that every connection reaches through a reference. It is owned by Server::Impl, so it must
// outlive every Connection. There is always at least one worker thread.
struct Shared {
  explicit Shared(const ServerOptions& o) : options(o), workers(static_cast<size_t>(std::max(1, o.threads))) {}

  ServerOptions options;
  asio::io_context io;
  asio::thread_pool workers;
  std::optional<tcp::acceptor> acceptor;
  // Serialises accept completions, the retry timer and Stop's closing of the acceptor, so they
  // never run at the same time.
  asio::strand<asio::io_context::executor_type> acceptStrand{io.get_executor()};
  asio::steady_timer acceptRetry{io};
  // Built once in the Server constructor and copied into each GET answer.
  std::string page, tables, items;
  std::atomic<bool> stopping{false};

  // Admit and Register run on the accept strand, while Release runs from connection destructors on
  // any I/O thread.
  std::mutex mutex;  // guards what follows
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
  std::unordered_map<std::string, int> perAddress;

  // False when the address or the server already holds as many as allowed.
  bool Admit(const std::string& address) {
    // A limit of 0 means no limit. The total counts registered connections; the per-address count
    // rises here, before Register. With a per-address limit of 2, a third connection from the same
    // address is refused until one of the first two ends.
    std::lock_guard<std::mutex> lock(mutex);
    if (options.maxConnections > 0 && connections.size() >= static_cast<size_t>(options.maxConnections)) return false;
    int& count = perAddress[address];
    if (options.maxConnectionsPerAddress > 0 && count >= options.maxConnectionsPerAddress) {
      if (count == 0) perAddress.erase(address);
      return false;
    }
    ++count;
    return true;
  }
  void Register(const std::shared_ptr<Connection>& c) {
    std::lock_guard<std::mutex> lock(mutex);
    // The map holds weak pointers, so registration does not keep a connection alive; Stop locks
    // each one before using it.
    connections[c.get()] = c;
  }
  // Runs from the connection's destructor and drops the address entry when its count reaches zero.
  void Release(Connection* c, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    connections.erase(c);
    const auto at = perAddress.find(address);
    if (at != perAddress.end() && --at->second <= 0) perAddress.erase(at);
  }
};

// Kept alive by the shared_ptr captured in each pending handler. When the last handler returns
// without starting another operation, the object is destroyed and releases its slot in Shared. Its
// stream uses the strand made for it in Accept, so its handlers never run concurrently.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The flat_buffer limit caps the input held ahead of the parser at kInputBufferLimit bytes.
  Connection(Shared& shared, tcp::socket socket, std::string address)
      : shared_(shared), stream_(std::move(socket)), buffer_(kInputBufferLimit), address_(std::move(address)) {}
  ~Connection() { shared_.Release(this, address_); }

  void Start() { ReadNext(); }

  // Ends the connection if it is waiting for a request; one being read or
  // answered is finished first. Runs on the connection's strand.
  void StopIfIdle() {
    // idle_ is true only while waiting for the first bytes of a new request. Closing the socket
    // aborts that read, whose handler then calls Close.
    if (idle_) {
      beast::error_code ec;
      stream_.socket().close(ec);
    }
  }

  // The connection's strand, used by Stop and by the worker pool to reach this connection in
  // order.
  auto Executor() { return stream_.get_executor(); }

 private:
  const ServerOptions& Options() const { return shared_.options; }

  // ---- reading a request ----
  void ReadNext() {
    // Bytes left over from a pipelined request are parsed at once, with no wait. Otherwise the
    // connection waits up to idleSeconds for up to 4096 new bytes.
    if (shared_.stopping) return Close();
    if (buffer_.size() > 0) return ReadHead();
    idle_ = true;
    stream_.expires_after(std::chrono::seconds(Options().idleSeconds));
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->idle_ = false;
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->ReadHead();
    });
  }

  void ReadHead() {
    // Per-request state is reset, and a new parser is built because a Beast parser reads only one
    // message.
    start_ = Clock::now();
    head_ = raw_ = false;
    method_ = "-";
    path_ = "-";
    closeAfter_ = false;
    timed_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
    // The route's limit is checked here, not by the parser (whose "no limit"
    // in Boost 1.74 refuses every Content-Length).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The head must arrive by the smaller of the two limits, counted from start_: with headSeconds
    // 10 and requestSeconds 5 it gets 5 seconds.
    const int headSeconds = std::min(Options().headSeconds, Options().requestSeconds);
    stream_.expires_at(start_ + std::chrono::seconds(headSeconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
  }

  void OnHead(beast::error_code ec) {
    // A timeout or the peer going away ends the connection without an answer or a log line.
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted) return Close();
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) {
      return Close();
    }
    if (ec == http::error::header_limit) {
      // The parser takes the request line as soon as it is whole: no target
      // means the line alone passed the limit.
      const beast::string_view target = parser_->get().target();
      if (target.empty()) return Refuse(414, "the request line is over the limit of " + LimitText(kHeadLimit));
      method_ = std::string(parser_->get().method_string());
      path_ = PercentDecode(std::string_view(target.data(), std::min(target.find('?'), target.size())), false);
      return Refuse(431, "the request head is over the limit of " + LimitText(kHeadLimit));
    }
    if (ec) return Refuse(400, "malformed request: " + ec.message());
    // Only requests with a well-formed head have their duration logged.
    timed_ = true;
    Dispatch();
  }

  // Framing Beast lets through but that two parsers could read two ways.
  std::string FramingProblem() const {
    // "5, 5" in Content-Length, repeated headers, both headers together, or any coding besides a
    // lone "chunked" (after trimming and lowercasing) are reported. For example, "gzip, chunked"
    // is reported as a coding other than chunked.
    const auto& req = parser_->get();
    int lengths = 0, encodings = 0;
    std::string_view encoding;
    for (const auto& field : req) {
      if (field.name() == http::field::content_length) {
        ++lengths;
        const beast::string_view v = field.value();
        if (v.find(',') != beast::string_view::npos) return "a list in Content-Length";
      } else if (field.name() == http::field::transfer_encoding) {
        ++encodings;
        encoding = std::string_view(field.value().data(), field.value().size());
      }
    }
    if (lengths > 1) return "more than one Content-Length";
    if (encodings > 1) return "more than one Transfer-Encoding";
    if (lengths > 0 && encodings > 0) return "both Content-Length and Transfer-Encoding";
    if (encodings > 0) {
      std::string coding(encoding);
      for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t first = coding.find_first_not_of(" \t"), last = coding.find_last_not_of(" \t");
      if (first == std::string::npos || coding.substr(first, last - first + 1) != "chunked") {
        return "a transfer coding other than chunked";
      }
    }
    return "";
  }

  void Dispatch() {
    const auto& req = parser_->get();
    method_ = std::string(req.method_string());
    const beast::string_view target = req.target();
    const size_t question = target.find('?');
    // The path is decoded without turning '+' into a space; the query is kept raw and decoded
    // value by value in QueryValue.
    path_ = PercentDecode(std::string_view(target.data(), std::min(question, target.size())), false);
    query_ = question == beast::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    const std::string framing = FramingProblem();
    if (!framing.empty()) {
      // The status comes from the message text: only an unsupported transfer coding gives 501, and
      // everything else gives 400.
      return Refuse(framing.find("other than") != std::string::npos ? 501 : 400, "malformed request: " + framing);
    }
    // An HTTP/1.0 request without keep-alive, or one sending Connection: close, has the connection
    // closed after its answer.
    if (!parser_->keep_alive()) closeAfter_ = true;

    route_ = FindRoute(path_);
    if (route_ == nullptr) return Refuse(404, "no such resource: " + path_);
    const bool get = std::strcmp(route_->method, "GET") == 0;
    // HEAD is accepted only on GET routes; a HEAD to a POST route gets 405.
    head_ = get && method_ == "HEAD";
    if (method_ != route_->method && !head_) {
      return Refuse(405, std::string("method not allowed; use ") + route_->method,
                    get ? "Allow: GET, HEAD\r\n" : "Allow: POST\r\n");
    }
    if (route_->body == Body::kNone) {
      const auto length = parser_->content_length();
      // Both a chunked body and a non-zero Content-Length are refused on GET routes, even an empty
      // chunked one.
      if (parser_->chunked() || (length && *length != 0)) return Refuse(413, "this resource takes no request body");
      return AnswerGet();
    }
    const std::string type = MediaType(std::string_view(req[http::field::content_type].data(),
                                                        req[http::field::content_type].size()));
    if (route_->body == Body::kText) {
      // Records one per line as text/plain, or items as JSON Lines.
      const auto form = QueryValue(query_, "form");
      if (form && *form != "record" && *form != "items") {
        return Refuse(400, "form must be \"record\" or \"items\" for a batch");
      }
      // A JSON Lines body always means items, whatever the query's form says; text/plain follows
      // the query and defaults to records.
      if (type == "application/x-ndjson" || type == "application/jsonl") {
        batchForm_ = InputForm::kItems;
      } else if (type == "text/plain") {
        batchForm_ = form && *form == "items" ? InputForm::kItems : InputForm::kRecord;
      } else {
        return Refuse(415, "the body must be text/plain (records, one per line) or application/x-ndjson "
                           "(items, one JSON object per line)");
      }
    } else if (type == kJsonType) {
      raw_ = false;
    } else if (type == "text/plain" || type == "application/octet-stream") {
      raw_ = true;
    } else {
      return Refuse(415, "the body must be application/json, or the assessment itself as text/plain or "
                         "application/octet-stream");
    }
    const auto length = parser_->content_length();
    // A declared length is checked before any body is read; chunked bodies are checked piece by
    // piece in OnBodyPiece.
    if (length && *length > route_->limit) {
      return Refuse(413, "the request body is over the limit of " + LimitText(route_->limit));
    }
    body_.clear();
    received_ = 0;
    batch_.reset();
    if (route_->body == Body::kText) {
      const auto accept = req[http::field::accept];
      batch_.emplace(WantsCsv(std::string_view(accept.data(), accept.size())) ? Format::kCsv : Format::kJsonl,
                     batchForm_);
      if (!batch_->Open()) {
        return Refuse(503, "no room for the results: " + std::string(std::strerror(errno)));
      }
    }
    // Measured from start_, so time spent on the head counts against the body's deadline.
    bodyDeadline_ = start_ + std::chrono::seconds(Options().requestSeconds);
    nextMark_ = size_t{1} << 20;
    piece_.resize(kPieceSize);
    const auto expect = req[http::field::expect];
    // The interim 100 answer goes out only after every check has passed, so a refused request
    // never receives it, and only to HTTP/1.1 clients whose body is still unread.
    if (beast::iequals(expect, "100-continue") && req.version() >= 11 && !parser_->is_done()) {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
      asio::async_write(stream_, asio::buffer(continue_), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    // With buffer_body each read fills piece_ and then stops with need_buffer. body.size is left
    // as the unused room, which OnBodyPiece subtracts from the piece size.
    if (parser_->is_done()) return BodyDone();
    auto& body = parser_->get().body();
    body.data = piece_.data();
    body.size = piece_.size();
    stream_.expires_at(bodyDeadline_);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->OnBodyPiece(ec);
    });
  }

  void OnBodyPiece(beast::error_code ec) {
    // need_buffer only means piece_ is full, so it is treated as success.
    if (ec == http::error::need_buffer) ec = {};
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted) {
      // A body that misses its deadline is logged as 408 but gets no answer; the connection is
      // simply closed.
      LogRequest(Options().log, method_, path_, 408, start_);
      return Close();
    }
    if (ec && ec != http::error::body_limit) return Refuse(400, "the request body could not be read");
    const size_t got = piece_.size() - parser_->get().body().size;
    // The test is written as got > limit - received_ so the sum cannot overflow; received_ never
    // passes the limit, so the subtraction does not wrap. With a 1 MiB limit, 100 bytes to go and
    // a 16384-byte piece, the answer is 413.
    if (got > route_->limit - received_ || ec == http::error::body_limit) {
      return Refuse(413, "the request body is over the limit of " + LimitText(route_->limit));
    }
    received_ += got;
    if (batch_) {
      batch_->Take(piece_.data(), got);
      if (batch_->Failed()) return Refuse(503, "no room for the results");
      // A batch may be long: each further MiB earns it the time again.
      if (received_ >= nextMark_) {
        // The deadline is reset to now + requestSeconds each time another MiB past the last mark
        // arrives. nextMark_ is set relative to what has been received so far.
        bodyDeadline_ = Clock::now() + std::chrono::seconds(Options().requestSeconds);
        nextMark_ = received_ + (size_t{1} << 20);
      }
    } else {
      body_.append(piece_.data(), got);
    }
    ReadBody();
  }

  void BodyDone() {
    if (batch_) {
      if (!batch_->Finish()) return Refuse(503, "no room for the results");
      return SendBatch();
    }
    Input input;
    const std::string problem = raw_ ? ParseRawInput(std::move(body_), QueryValue(query_, "form"), input)
                                     : ParseJsonInput(body_, input);
    // The body's memory is freed before the work starts.
    body_ = std::string();
    // Input errors use Send, not Refuse, so the connection stays open for the next request.
    if (!problem.empty()) return Send(400, kJsonType, ErrorJson(problem));
    Work work = Work::kGroup;
    InputForm to = InputForm::kItems;
    const std::string refused = ChooseWork(path_, query_, work, to);
    if (!refused.empty()) return Send(400, kJsonType, ErrorJson(refused));
    // Records, and any input up to 16 KiB, are answered on the I/O thread. Larger XML or items go
    // to the worker pool.
    if (input.form == InputForm::kRecord || input.text.size() <= kInlineXmlLimit) {
      Reply reply = Answer(input, work, to);
      return Send(reply.status, reply.type, std::move(reply.body));
    }
    // The work guard keeps the I/O threads running until the answer is back.
    asio::post(shared_.workers, [self = shared_from_this(), input = std::move(input), work, to,
                                 guard = asio::make_work_guard(shared_.io)]() mutable {
      Reply reply;
      // Only exceptions thrown on a worker become a 500 answer. On the I/O thread they leave the
      // handler and are logged by the loop in Run.
      try {
        reply = Answer(input, work, to);
      } catch (const std::exception&) {
        reply.status = 500;
        reply.type = kJsonType;
        reply.body = ErrorJson("internal server error");
      }
      auto executor = self->Executor();
      // Send must run on the connection's strand. The work guard moves into this handler and is
      // released when it finishes.
      asio::post(executor, [self = std::move(self), reply = std::move(reply), guard = std::move(guard)]() mutable {
        self->Send(reply.status, reply.type, std::move(reply.body));
      });
    });
  }

  // ---- answering ----
  void AnswerGet() {
    // The path has already matched a GET route, so the last case can only be /v1/tables.
    if (path_ == "/") return Send(200, "text/html; charset=utf-8", shared_.page);
    if (path_ == "/app.js") return Send(200, "text/javascript; charset=utf-8", std::string(kAppJs));
    if (path_ == "/app.css") return Send(200, "text/css; charset=utf-8", std::string(kAppCss));
    if (path_ == "/healthz") return Send(200, kJsonType, "{\"status\":\"ok\"}\n");
    if (path_ == "/v1/items") return Send(200, kJsonType, shared_.items);
    return Send(200, kJsonType, shared_.tables);
  }

  // An answer that ends the connection, its input left unread.
  void Refuse(int status, const std::string& message, std::string_view extra = {}) {
    // closeAfter_ sends Sent to Linger, so unread input is drained rather than parsed as the next
    // request.
    closeAfter_ = true;
    Send(status, kJsonType, ErrorJson(message), extra);
  }

  void Send(int status, std::string_view type, std::string body, std::string_view extra = {}) {
    // Once the server is stopping, every answer ends its connection.
    if (shared_.stopping) closeAfter_ = true;
    status_ = status;
    out_ = ResponseHead(status, type, body.size(), closeAfter_, extra);
    // A HEAD answer carries the head, with the body's length, but not the body.
    if (!head_) out_ += body;
    stream_.expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
    // out_ is a member, so the buffer stays alive until the write completes.
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->Sent(ec);
    });
  }

  void SendBatch() {
    status_ = 200;
    if (shared_.stopping) closeAfter_ = true;
    // Content-Length is the spool's size, taken in Finish; the rows follow in pieces read from the
    // spool.
    out_ = ResponseHead(200, batch_->Type(), batch_->Size(), closeAfter_, {});
    stream_.expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Sent(ec);
      self->SendBatchPiece();
    });
  }

  void SendBatchPiece() {
    // out_ is reused as a 64 KiB read buffer for each piece.
    out_.resize(1 << 16);
    const size_t n = batch_->Read(out_.data(), out_.size());
    if (n == 0) {
      // Resetting batch_ closes the tmpfile, which removes it.
      batch_.reset();
      return Sent({});
    }
    out_.resize(n);
    stream_.expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Sent(ec);
      self->SendBatchPiece();
    });
  }

  void Sent(beast::error_code ec) {
    // One log line per answered request, with a duration only if the head was well formed.
    LogRequest(Options().log, method_, path_, status_, timed_ ? std::optional<Clock::time_point>(start_) : std::nullopt);
    out_ = std::string();
    batch_.reset();
    parser_.reset();
    if (ec) return Close();
    if (closeAfter_) return Linger();
    // Freed between requests, so an idle keep-alive connection holds no body buffer.
    piece_ = std::vector<char>();
    ReadNext();
  }

  void Linger() {
    beast::error_code ignored;
    // Sending is ended so the client sees the end of the answer, while its remaining input is
    // still read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lingerUntil_ = Clock::now() + kLingerTime;
    dropped_ = 0;
    piece_.resize(kPieceSize);
    LingerRead();
  }

  void LingerRead() {
    stream_.expires_at(lingerUntil_);
    stream_.async_read_some(asio::buffer(piece_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->dropped_ += n;
      // Reading stops at the client's end of stream, an error, the deadline, or after more than
      // kLingerBytes (4 MiB) have been dropped, whichever comes first.
      if (ec || self->dropped_ > kLingerBytes) return self->Close();
      self->LingerRead();
    });
  }

  void Close() {
    beast::error_code ignored;
    // Errors are ignored; pending operations complete with operation_aborted, and their handlers
    // then let the Connection go.
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  Shared& shared_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string address_;
  // Set while waiting for a new request, and read by StopIfIdle on the same strand.
  bool idle_ = false;

  // The request being served.
  std::optional<http::request_parser<http::buffer_body>> parser_;
  Clock::time_point start_, bodyDeadline_, lingerUntil_;
  bool timed_ = false, closeAfter_ = false, head_ = false, raw_ = false;
  std::string method_, path_, query_, body_, out_, continue_;
  const Route* route_ = nullptr;
  std::optional<Batch> batch_;
  InputForm batchForm_ = InputForm::kRecord;
  // Body bytes received, the byte count that next extends a batch's deadline, and bytes dropped
  // while lingering.
  size_t received_ = 0, nextMark_ = 0, dropped_ = 0;
  int status_ = 0;
  std::vector<char> piece_;
};

// Best effort: a refused connection gets its 503 if the socket takes it at
// once, and is closed either way.
void RefuseConnection(tcp::socket& socket, std::FILE* log) {
  // The answer is built once on first use. The socket is put in non-blocking mode so the write
  // sends only what the socket takes at once, never waiting, and every error is ignored.
  static const std::string answer =
      ResponseHead(503, kJsonType, ErrorJson("too many connections; try again later").size(), true, {}) +
      ErrorJson("too many connections; try again later");
  beast::error_code ec;
  socket.non_blocking(true, ec);
  socket.write_some(asio::buffer(answer), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
  LogRequest(log, "-", "-", 503, std::nullopt);
}

void Accept(Shared& shared) {
  // Each socket gets its own strand from make_strand, which its Connection uses. The completion
  // itself runs on acceptStrand.
  shared.acceptor->async_accept(asio::make_strand(shared.io), asio::bind_executor(shared.acceptStrand, [&shared](beast::error_code ec, tcp::socket socket) {
    // After Stop the acceptor is closed or stopping is set, so no new accept is started.
    if (!shared.acceptor->is_open() || shared.stopping) return;
    if (ec) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      shared.acceptRetry.expires_after(std::chrono::milliseconds(50));
      shared.acceptRetry.async_wait(asio::bind_executor(shared.acceptStrand, [&shared](beast::error_code waitError) {
        if (!waitError && !shared.stopping) Accept(shared);
      }));
      return;
    }
    beast::error_code ignored;
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    const std::string address = peer.address().to_string(ignored);
    if (!shared.Admit(address)) {
      RefuseConnection(socket, shared.options.log);
    } else {
      // Heads and bodies may go out in separate writes; without this an
      // answer could wait for the client's delayed acknowledgement.
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(shared, std::move(socket), address);
      shared.Register(connection);
      connection->Start();
    }
    // Another accept is started after each connection, whether it was admitted or refused.
    Accept(shared);
  }));
}

}  // namespace

// Keeps Shared, and with it the Asio types, inside this file.
struct Server::Impl {
  explicit Impl(const ServerOptions& options) : shared(options) {}
  Shared shared;
};

Server::Server(ServerOptions options) : options_(std::move(options)) {
  // Values below 1 are replaced by the defaults before Shared copies the options, so Shared and
  // Server see the same settings.
  if (options_.threads < 1) options_.threads = 1;
  if (options_.ioThreads < 1) options_.ioThreads = 1;
  if (options_.headSeconds < 1) options_.headSeconds = kHeadSeconds;
  if (options_.requestSeconds < 1) options_.requestSeconds = kRequestSeconds;
  if (options_.idleSeconds < 1) options_.idleSeconds = kIdleSeconds;
  impl_ = std::make_unique<Impl>(options_);
  // The page, tables and item catalog are built once here and served from memory afterwards.
  impl_->shared.page = PageHtml();
  impl_->shared.tables = TablesJson();
  AppendItemCatalogJson(impl_->shared.items);
  impl_->shared.items += '\n';
}

// Run must have returned, or must never be called, before Shared's threads and handlers are
// destroyed with Impl.
Server::~Server() { Stop(); }

bool Server::Bind(std::string& error) {
  Shared& shared = impl_->shared;
  const std::string where = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
  beast::error_code ec;
  tcp::resolver resolver(shared.io);
  // numeric_service means the port is never looked up by name; passive asks for addresses suited
  // to listening.
  const auto endpoints = resolver.resolve(options_.host, std::to_string(options_.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) {
    error = where + ": " + (ec ? ec.message() : std::string("no such address"));
    return false;
  }
  for (const auto& entry : endpoints) {
    tcp::acceptor acceptor(shared.io);
    const tcp::endpoint endpoint = entry.endpoint();
    // Each step returns its error code, which is false on success, so the chain stops at the first
    // failure and the next endpoint is tried.
    if (!acceptor.open(endpoint.protocol(), ec) && !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
        !acceptor.bind(endpoint, ec) && !acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      // Read back from the socket, so a requested port of 0 reports the port actually assigned.
      port_ = acceptor.local_endpoint(ec).port();
      if (!ec) {
        shared.acceptor.emplace(std::move(acceptor));
        return true;
      }
    }
  }
  // Only the error from the last endpoint tried is reported.
  error = where + ": " + ec.message();
  return false;
}

void Server::Run() {
  runStarted_ = true;
  Shared& shared = impl_->shared;
  // Nothing runs if Stop came first or Bind did not succeed; runDone_ is still set.
  if (!stopRequested_ && shared.acceptor) {
    Accept(shared);
    // A handler that throws (out of memory, say) loses its connection,
    // not the server.
    const auto serve = [&shared] {
      // After a handler throws, run() can be called again to continue serving; it returns only
      // once no work remains.
      for (;;) {
        try {
          shared.io.run();
          return;
        } catch (const std::exception& e) {
          if (shared.options.log != nullptr) std::fprintf(shared.options.log, "tovrel serve: %s\n", e.what());
        }
      }
    };
    std::vector<std::thread> threads;
    // The caller's thread is one of the ioThreads, so ioThreads - 1 extra threads are started.
    for (int i = 1; i < options_.ioThreads; ++i) threads.emplace_back(serve);
    serve();
    for (std::thread& t : threads) t.join();
    // Workers are joined only after the I/O threads stop, by which point no connection can post
    // more work.
    shared.workers.join();
  }
  runDone_ = true;
}

void Server::Stop() {
  // exchange makes only the first call do anything, including the call from the destructor.
  if (stopRequested_.exchange(true)) return;
  Shared& shared = impl_->shared;
  shared.stopping = true;
  // Runs on acceptStrand so it cannot overlap an accept completion or a retry.
  asio::post(shared.acceptStrand, [&shared] {
    beast::error_code ignored;
    if (shared.acceptor) shared.acceptor->close(ignored);
    shared.acceptRetry.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      // Connections are collected under the lock and stopped outside it, each on its own strand;
      // one that has already ended fails lock() and is skipped.
      for (auto& entry : shared.connections) {
        if (auto connection = entry.second.lock()) open.push_back(std::move(connection));
      }
    }
    for (auto& connection : open) {
      asio::post(connection->Executor(), [connection] { connection->StopIfIdle(); });
    }
  });
}

}  // namespace tovrel::web
