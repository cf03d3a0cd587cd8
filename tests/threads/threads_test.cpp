// Several threads group records and XML documents at once; every result must
// equal the one grouped alone. Built with ThreadSanitizer by
// scripts/test-tsan.sh, which also catches a data race that happens not to
// change a result.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "explain.h"
#include "record_mix.h"
#include "result.h"

namespace tovrel {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Input {
  bool xml;
  std::string text;
};

std::string Outcome(const Input& input) {
  Result result;
  if (input.xml) GroupXmlText(input.text, result);
  else GroupRecord(input.text.c_str(), result);
  std::string row;
  AppendJson(row, nullptr, result);
  // The explanation takes the traced path through the same grouper.
  if (input.xml) AppendExplainXmlJson(row, nullptr, input.text);
  else AppendExplainRecordJson(row, nullptr, input.text.c_str());
  return row;
}

TEST(Threads, ConcurrentGroupingGivesTheSequentialResults) {
  std::vector<Input> inputs;
  const bench::TableCodes codes = bench::LoadTableCodes(TOVREL_TIER_DATA_DIR);
  bench::RecordMix mix(codes, 20261212);
  for (int i = 0; i < 600; ++i) inputs.push_back({false, i % 5 == 4 ? mix.NoMatch() : mix.Mixed()});
  for (const char* name : {"fim_2_60", "fim_3_10", "gg_4_00"}) {
    inputs.push_back({true, ReadFile(std::string(EXAMPLES_DIR "/xml/") + name + ".xml")});
  }
  inputs.push_back({true, "<not xml"});
  inputs.push_back({true, std::string(300, '<') + "a>"});

  std::vector<std::string> expected;
  for (const Input& input : inputs) expected.push_back(Outcome(input));

  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts at another place, so different inputs overlap.
      for (size_t i = 0; i < inputs.size(); ++i) {
        got[t].push_back(Outcome(inputs[(i + t * 37) % inputs.size()]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(got[t][i], expected[(i + t * 37) % inputs.size()]) << "thread " << t;
    }
  }
}

}  // namespace
}  // namespace tovrel
