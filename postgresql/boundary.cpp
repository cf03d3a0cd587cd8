// The C side of the extension calls only these functions. Each one catches
// whatever the grouper or the XML parser throws and turns it into a status
// 99 result: an exception unwinding into the backend would take the whole
// server down.
#include "boundary.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "result.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "tovrel_xml.h"

static_assert(TOVREL_PG_RECORD_LENGTH == kRecordLength, "record length");

namespace {

// Holds the last text handed to the C side (a failure line), so that it
// gets a pointer without owning memory. A backend runs one call at a time.
std::string& Scratch() {
  static std::string text;
  return text;
}

// For failures that must not allocate (an out-of-memory one, say).
char fixedMessage[256];

void Clear(TovrelPgResult* r) { *r = TovrelPgResult{}; r->message = ""; }

void Fail(TovrelPgResult* r, const char* why) noexcept {
  Clear(r);
  r->status = kXmlFailure;
  std::snprintf(fixedMessage, sizeof fixedMessage, "Error in : %s", why);
  r->message = fixedMessage;
  r->messageLength = std::strlen(fixedMessage);
}

void Fill(const tovrel::Result& from, TovrelPgResult* r) {
  Clear(r);
  r->status = from.status;
  r->grouped = from.grouped ? 1 : 0;
  if (const auto tier = from.Tier()) r->tier = *tier;
  if (from.grouped) {
    const tovrel::Outputs& o = from.out;
    std::memcpy(r->cmg, o.cmg, sizeof r->cmg);
    std::memcpy(r->motorScore, o.motorScore, sizeof r->motorScore);
    r->cogScore = o.cogScore;
    r->age = o.age;
    std::memcpy(r->grouperVersion, o.grouperVersion, sizeof r->grouperVersion);
    std::memcpy(r->programVersion, o.programVersion, sizeof r->programVersion);
    // The grouper's buffers are always terminated; make sure of it here too.
    r->cmg[sizeof r->cmg - 1] = r->motorScore[sizeof r->motorScore - 1] = '\0';
    r->grouperVersion[sizeof r->grouperVersion - 1] = '\0';
    r->programVersion[sizeof r->programVersion - 1] = '\0';
  }
  if (!from.message.empty()) {
    std::string& text = Scratch();
    text = from.message;
    r->message = text.c_str();
    r->messageLength = text.size();
  }
}

// The XML parser recurses once per nesting level, on the backend's stack,
// with no limit of its own: a hundred thousand levels overflow it and take
// the server down. Assessments nest two levels. This follows the markup as
// the parser does (comments, CDATA, declarations and quoted attribute values
// hide no tags) and counts open elements.
constexpr int kMaxXmlDepth = 1000;

bool TooDeep(std::string_view doc) {
  const auto skipPast = [&](size_t from, std::string_view end) {
    const size_t at = doc.find(end, from);
    return at == std::string_view::npos ? doc.size() : at + end.size();
  };
  int depth = 0;
  size_t i = doc.find('<');
  while (i < doc.size()) {
    const std::string_view rest = doc.substr(i);
    if (rest.compare(0, 4, "<!--") == 0) {
      i = skipPast(i + 4, "-->");
    } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.compare(0, 2, "<?") == 0) {
      i = skipPast(i + 2, "?>");
    } else if (rest.compare(0, 2, "<!") == 0) {
      i = skipPast(i + 2, ">");
    } else if (rest.compare(0, 2, "</") == 0) {
      if (depth > 0) --depth;
      i = skipPast(i + 2, ">");
    } else {
      // An element's start tag: to its '>', over quoted attribute values.
      size_t j = i + 1;
      char quote = 0;
      for (; j < doc.size(); ++j) {
        const char c = doc[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j < doc.size() && doc[j - 1] != '/' && ++depth > kMaxXmlDepth) return true;
      i = j + 1;
    }
    if (i < doc.size()) i = doc.find('<', i);
  }
  return false;
}

// Runs `work`; whatever it throws becomes a call to `failed` with a reason.
// Every entry point goes through here.
template <typename Work, typename Failed>
void Guarded(Work&& work, Failed&& failed) noexcept {
  try {
    work();
  } catch (const std::bad_alloc&) {
    failed("Out of memory");
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("Unexpected failure in the grouper");
  }
}

// For the grouping calls: a failure is a status 99 result.
template <typename Work>
void Guarded(TovrelPgResult* r, Work&& work) noexcept {
  Guarded(std::forward<Work>(work), [r](const char* why) { Fail(r, why); });
}

// A record as the grouper reads it: at most one record's length, terminated.
struct RecordText {
  char text[kRecordLength + 1];
  RecordText(const char* record, size_t length) {
    if (length > static_cast<size_t>(kRecordLength)) length = kRecordLength;
    std::memcpy(text, record, length);
    text[length] = '\0';
  }
};

}  // namespace

extern "C" {

void tovrel_pg_group_record(const char* record, size_t length, TovrelPgResult* r) {
  Guarded(r, [&] {
    const RecordText text(record, length);
    tovrel::Result result;
    tovrel::GroupRecord(text.text, result);
    Fill(result, r);
  });
}

void tovrel_pg_group_xml(const char* document, size_t length, TovrelPgResult* r) {
  Guarded(r, [&] {
    if (length > TOVREL_PG_XML_MAX_BYTES) {
      char why[96];
      std::snprintf(why, sizeof why, "Document larger than %d bytes", TOVREL_PG_XML_MAX_BYTES);
      Fail(r, why);
      return;
    }
    const std::string_view text(document, length);
    if (TooDeep(text)) {
      char why[96];
      std::snprintf(why, sizeof why, "Elements nested deeper than %d levels", kMaxXmlDepth);
      Fail(r, why);
      return;
    }
    tovrel::Result result;
    tovrel::GroupXmlText(text, result);
    Fill(result, r);
  });
}

int tovrel_pg_table_count(void) { return tovrel::kTierTableCount; }

int tovrel_pg_table(int index, TovrelPgTable* table) {
  if (index < 0 || index >= tovrel::kTierTableCount) return 0;
  const tovrel::TierTable& t = tovrel::kTierTables[index];
  table->name = t.name;
  table->kind = tovrel::TableKindName(t.kind);
  table->versions = t.versions;
  table->rowsHeld = t.rows;
  table->rowsPublished = t.expectedRows;
  return 1;
}

}  // extern "C"
