// XML documents through TOVREL_XML, the example assessments in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "result.h"
#include "tovrel.h"
#include "tovrel_xml.h"

namespace {

// One example assessment. Docs fills it, and the name is the key the documents are sorted by.
struct Doc {
  std::string name;
  std::string xml;
  std::string record;  // the fixed-width record beside it, if any
};

// Binary mode keeps carriage returns and every other byte exactly as stored in the file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::vector<Doc>& Docs() {
  // Initialized once, on the first call, by the lambda. directory_iterator throws if the examples
  // directory cannot be opened.
  static const std::vector<Doc> docs = [] {
    std::vector<Doc> out;
    for (const auto& entry : std::filesystem::directory_iterator(TOVREL_XML_EXAMPLES_DIR)) {
      if (entry.path().extension() != ".xml") continue;
      Doc d{entry.path().filename().string(), ReadFile(entry.path()), ""};
      std::filesystem::path txt = entry.path();
      txt.replace_extension(".txt");
      if (std::filesystem::exists(txt)) {
        d.record = ReadFile(txt);
        // Trailing newlines and carriage returns are stripped, so the record ends where its text
        // ends, also for files with CRLF line ends.
        while (!d.record.empty() && (d.record.back() == '\n' || d.record.back() == '\r')) {
          d.record.pop_back();
        }
      }
      out.push_back(d);
    }
    // Directory iteration order is unspecified, so sorting by file name gives every run the same
    // sequence of documents.
    std::sort(out.begin(), out.end(), [](const Doc& a, const Doc& b) { return a.name < b.name; });
    return out;
  }();
  return docs;
}

// The seven outputs, sized as the grouper writes them.
using Out = tovrel::Outputs;

void BM_TovrelXml(benchmark::State& state) {
  const std::vector<Doc>& docs = Docs();
  Out o;
  size_t i = 0;
  for (auto _ : state) {
    // The documents are cycled in name order. The returned status is kept from being optimized
    // away.
    benchmark::DoNotOptimize(TOVREL_XML(docs[i].xml.c_str(), o.cmg, &o.errorCode, o.motorScore,
                                        &o.cogScore, &o.age, o.grouperVersion, o.programVersion));
    // Makes the grouper's writes into o count as observable, so they are not dropped.
    benchmark::ClobberMemory();
    if (++i == docs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TovrelXml);

}  // namespace

// Every example document groups (status 0) and alike with its record.
bool CheckXmlData() {
  const std::vector<Doc>& docs = Docs();
  // An empty examples directory fails the check, since there would be nothing to time.
  if (docs.empty()) {
    std::fprintf(stderr, "bench: no XML documents in %s\n", TOVREL_XML_EXAMPLES_DIR);
    return false;
  }
  for (const Doc& d : docs) {
    // Both results start value-initialized, so fields the grouper leaves unwritten compare equal.
    Out x{}, r{};
    const int status = TOVREL_XML(d.xml.c_str(), x.cmg, &x.errorCode, x.motorScore, &x.cogScore,
                                  &x.age, x.grouperVersion, x.programVersion);
    if (status != 0) {
      std::fprintf(stderr, "bench: %s gives status %d\n", d.name.c_str(), status);
      return false;
    }
    // A document without a record is checked only for status 0.
    if (d.record.empty()) continue;
    // The return value is not checked here; errorCode is part of the field comparison below.
    TOVREL(d.record.c_str(), r.cmg, &r.errorCode, r.motorScore, &r.cogScore, &r.age,
           r.grouperVersion, r.programVersion);
    // Field by field: the struct's padding bytes are not part of a result.
    const bool same = std::strcmp(x.cmg, r.cmg) == 0 && x.errorCode == r.errorCode &&
                      std::strcmp(x.motorScore, r.motorScore) == 0 &&
                      x.cogScore == r.cogScore && x.age == r.age &&
                      std::strcmp(x.grouperVersion, r.grouperVersion) == 0 &&
                      std::strcmp(x.programVersion, r.programVersion) == 0;
    if (!same) {
      std::fprintf(stderr, "bench: %s groups unlike its record\n", d.name.c_str());
      return false;
    }
  }
  return true;
}
