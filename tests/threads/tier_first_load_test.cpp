// The tier tables are loaded by whichever thread groups first: threads that
// start together all see the same, fully loaded tables (run under
// ThreadSanitizer by scripts/test-tsan.sh). The data file is MADE-UP TEST
// DATA: the compiled rows padded with synthetic codes.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tier.h"
#include "tier_data_util.h"
#include "tier_tables.h"
#include "tier_test_util.h"

namespace tovrel::test {
namespace {

namespace fs = std::filesystem;

TEST(TierFirstLoad, ThreadsStartingTogetherSeeOneLoadedTable) {
  ASSERT_FALSE(TierTablesLoaded()) << "this test must be the first to touch the tables";
  const fs::path dir = fs::temp_directory_path() / ("tier_first_load_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "400s1.csv", std::ios::binary) << FullTableText(kTable400s1);
  ASSERT_TRUE(SetTierDataDirectory(dir.string()));

  const Codes synthetic = Codes::InOrder({SyntheticCode(kTierTables[kTable400s1], 7)});
  const Codes held = Codes::InOrder({kTierTables[kTable400s1].single[0].code});
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<char> synthetics(kThreads), helds(kThreads);
  std::vector<const TierTableOrigin*> origins(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      if (i % 2 == 0) {
        synthetics[i] = TierStep(kV400, "01", synthetic.list);
        origins[i] = TierTableInUse(kTable400s1);
      } else {
        origins[i] = TierTableInUse(kTable400s1);
        synthetics[i] = TierStep(kV400, "01", synthetic.list);
      }
      helds[i] = TierStep(kV400, "01", held.list);
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(synthetics[i], 'D') << i;
    EXPECT_EQ(helds[i], kTierTables[kTable400s1].single[0].tier) << i;
    EXPECT_EQ(origins[i], origins[0]) << i;
    EXPECT_EQ(origins[i]->problem, nullptr) << i;
  }
  EXPECT_EQ(std::string(origins[0]->source), (dir / "400s1.csv").string());
  EXPECT_FALSE(SetTierDataDirectory("/elsewhere"));  // too late: loaded
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovrel::test
