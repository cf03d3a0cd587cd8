// The C side of the extension calls only these functions. Each one catches
// whatever the grouper or the XML parser throws and turns it into a status
// 99 result: an exception unwinding into the backend would take the whole
// server down.
#include "boundary.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "explain.h"
#include "input.h"
#include "items.h"
#include "result.h"
#include "tables_report.h"
#include "tier_tables.h"
#include "tovrel.h"
#include "tovrel_xml.h"
#include "xml_guard.h"

static_assert(TOVREL_PG_RECORD_LENGTH == kRecordLength, "record length");
static_assert(TOVREL_PG_XML_MAX_BYTES == tovrel::kXmlMaxDocumentBytes, "XML document limit");
static_assert(TOVREL_PG_ITEMS_MAX_BYTES == tovrel::kItemsMaxBytes, "items limit");

namespace {

// Holds the last text handed to the C side (a failure line), so that it
// gets a pointer without owning memory. A backend runs one call at a time.
std::string& Scratch() {
  static std::string text;
  return text;
}

// For failures that must not allocate (an out-of-memory one, say).
char fixedMessage[256];

std::string& WarningScratch() {
  static std::string codes;
  return codes;
}

void Clear(TovrelPgResult* r) {
  *r = TovrelPgResult{};
  r->message = "";
  r->warnings = "";
  r->tierCertain = -1;
}

void Fail(TovrelPgResult* r, const char* why) noexcept {
  Clear(r);
  r->status = kXmlFailure;
  std::snprintf(fixedMessage, sizeof fixedMessage, "%s", why);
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
  if (const std::optional<bool> certain = from.TierCertain()) r->tierCertain = *certain ? 1 : 0;
  std::string& codes = WarningScratch();
  codes.clear();
  tovrel::ForEachWarning(from, [&](std::string_view code, std::string_view) {
    codes.append(code);
    codes += '\0';
    ++r->warningCount;
  });
  r->warnings = codes.c_str();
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

// Why a document over the limit is refused, in the XML input's words.
std::string TooLarge() {
  return "Document larger than " + std::to_string(tovrel::kXmlMaxDocumentBytes) + " bytes";
}

// For the explain calls: `append` writes the JSON text into the scratch
// buffer; a failure is -1 and the reason, naming the SQL function.
template <typename Append>
int Explain(const char* function, Append&& append, const char** json,
            size_t* jsonLength) noexcept {
  int rc = 0;
  Guarded(
      [&] {
        std::string& out = Scratch();
        out.clear();
        append(out);
        *json = out.c_str();
        *jsonLength = out.size();
      },
      [&](const char* why) {
        std::snprintf(fixedMessage, sizeof fixedMessage, "%s: %s", function, why);
        *json = fixedMessage;
        *jsonLength = std::strlen(fixedMessage);
        rc = -1;
      });
  return rc;
}

}  // namespace

extern "C" {

void tovrel_pg_group_record(const char* record, size_t length, TovrelPgResult* r) {
  Guarded(r, [&] {
    tovrel::Result result;
    tovrel::Group(tovrel::InputForm::kRecord, std::string_view(record, length), result);
    Fill(result, r);
  });
}

void tovrel_pg_group_xml(const char* document, size_t length, TovrelPgResult* r) {
  Guarded(r, [&] {
    // Refused as the XML input would refuse it, without reading it.
    if (length > TOVREL_PG_XML_MAX_BYTES) {
      Fail(r, TooLarge().c_str());
      return;
    }
    tovrel::Result result;
    tovrel::GroupXmlText(std::string_view(document, length), result);
    Fill(result, r);
  });
}

int tovrel_pg_explain_record(const char* record, size_t length, const char** json,
                             size_t* jsonLength) {
  return Explain(
      "tovrel_explain",
      [&](std::string& out) {
        tovrel::AppendExplainJson(out, nullptr, tovrel::InputForm::kRecord,
                                  std::string_view(record, length));
      },
      json, jsonLength);
}

int tovrel_pg_explain_xml(const char* document, size_t length, const char** json,
                          size_t* jsonLength) {
  return Explain(
      "tovrel_explain_xml",
      [&](std::string& out) {
        if (length > TOVREL_PG_XML_MAX_BYTES) {
          tovrel::Explanation refused;
          refused.result.status = kXmlFailure;
          refused.result.message = TooLarge();
          tovrel::AppendExplanationJson(out, nullptr, refused);
          return;
        }
        tovrel::AppendExplainXmlJson(out, nullptr, std::string_view(document, length));
      },
      json, jsonLength);
}

void tovrel_pg_group_items(const char* json, size_t length, TovrelPgResult* r) {
  Guarded(r, [&] {
    tovrel::Result result;
    if (length > TOVREL_PG_ITEMS_MAX_BYTES) {
      // Refused on its size, as the reader would refuse it, unfetched.
      result.status = kXmlFailure;
      result.message = tovrel::ItemsTooLarge();
    } else {
      tovrel::GroupItemsJson(std::string_view(json, length), result);
    }
    Fill(result, r);
  });
}

int tovrel_pg_explain_items(const char* itemsJson, size_t length, const char** json,
                            size_t* jsonLength) {
  return Explain(
      "tovrel_explain_items",
      [&](std::string& out) {
        if (length > TOVREL_PG_ITEMS_MAX_BYTES) {
          tovrel::Explanation refused;
          tovrel::ExplainUnreadable(tovrel::InputForm::kItems, tovrel::ItemsTooLarge(), refused);
          tovrel::AppendExplanationJson(out, nullptr, refused);
          return;
        }
        tovrel::AppendExplainJson(out, nullptr, tovrel::InputForm::kItems,
                                  std::string_view(itemsJson, length));
      },
      json, jsonLength);
}

int tovrel_pg_table_count(void) { return tovrel::kTierTableCount; }

int tovrel_pg_table(int index, TovrelPgTable* table) {
  // A backend is one thread; the report is made once, as the tables are.
  static std::vector<tovrel::TierTableReport>* report = nullptr;
  static std::vector<std::string>* versions = nullptr;
  if (index < 0 || index >= tovrel::kTierTableCount) return 0;
  try {
    if (report == nullptr) {
      auto rows = std::make_unique<std::vector<tovrel::TierTableReport>>(tovrel::TierTablesReport());
      auto joined = std::make_unique<std::vector<std::string>>();
      for (const tovrel::TierTableReport& r : *rows) {
        std::string v;
        for (const std::string& one : r.versions) v += (v.empty() ? "" : " ") + one;
        joined->push_back(v);
      }
      report = rows.release();
      versions = joined.release();
    }
  } catch (...) {
    return 0;
  }
  if (static_cast<size_t>(index) >= report->size()) return 0;
  const tovrel::TierTableReport& r = (*report)[index];
  table->table = r.table.c_str();
  table->kind = r.kind.c_str();
  table->versions = (*versions)[index].c_str();
  table->source = r.source.c_str();
  table->rows = r.rows;
  table->publishedRows = r.publishedRows;
  table->complete = r.complete ? 1 : 0;
  table->fingerprint = r.fingerprint.c_str();
  table->problem = r.problem ? r.problem->c_str() : nullptr;
  return 1;
}

int tovrel_pg_set_data_directory(const char* dir, int apply) {
  try {
    std::string chosen = dir != nullptr ? dir : "";
    if (chosen.empty()) {
      const char* env = std::getenv("TOVREL_DATA_DIR");
      chosen = env != nullptr ? env : tovrel::DefaultTierDataDirectory();
    }
    if (tovrel::TierDataDirectory() == chosen) return 1;
    if (!apply) return tovrel::TierTablesLoaded() ? 0 : 1;
    return tovrel::SetTierDataDirectory(chosen) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
