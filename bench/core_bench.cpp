// The fixed-width path against the copy-and-scan floor, and the tier step
// indexed against its row-order scan. Built twice: with the held tier tables
// and with the tables padded to their published sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record_mix.h"
#include "tier.h"
#ifdef TOVREL_BENCH_LOAD_DIR
#include "tier_load.h"
#include "tier_tables.h"
#endif
#include "result.h"
#include "tovrel.h"

namespace {

using tovrel::bench::LoadTableCodes;
using tovrel::bench::RecordMix;

// Records per pool: 180 MB, more than any cache holds, so the records come
// from memory as they do in a batch, and the floor is memory speed.
constexpr int kPoolSize = 65536;
// The worst-case records checked against the row-order scan before timing.
constexpr int kScanChecked = 2048;

// Records laid end to end, each with its terminator, as a caller holds them.
struct Pool {
  std::vector<char> bytes;
  int count = 0;
  const char* Record(int i) const { return bytes.data() + static_cast<size_t>(i) * kStride; }
  static constexpr size_t kStride = kRecordLength + 1;
};

Pool MakePool(const std::vector<std::string>& records) {
  Pool pool;
  pool.count = static_cast<int>(records.size());
  pool.bytes.assign(records.size() * Pool::kStride, '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(pool.bytes.data() + i * Pool::kStride, records[i].data(), kRecordLength);
  }
  return pool;
}

// A record's RIC and code list as TOVREL hands them to the tier step.
struct TierInput {
  tovrel::Version version;
  char ric[3];
  tovrel::CodeList codes;
};

TierInput TierInputOf(const char* record) {
  TierInput in{};
  in.version = tovrel::kV400;
  std::memcpy(in.ric, "01", 3);
  for (int i = 0; i < tovrel::kCodeCount; ++i) {
    const int item = tovrel::ComorbidityItem(i);
    FillData(record, in.codes[i], iTems[item].position, iTems[item].width);
    Trim_CMRBD(in.codes[i]);
  }
  return in;
}

struct Data {
  Pool mix;
  Pool noMatch;
  std::vector<TierInput> noMatchTier;
};

Data& TheData() {
  static Data data = [] {
    const auto codes = LoadTableCodes(TOVREL_TIER_DATA_DIR);
    RecordMix mixGen(codes, tovrel::bench::kMixSeed);
    RecordMix noMatchGen(codes, tovrel::bench::kNoMatchSeed);
    std::vector<std::string> mix, noMatch;
    for (int i = 0; i < kPoolSize; ++i) mix.push_back(mixGen.Mixed());
    for (int i = 0; i < kPoolSize; ++i) noMatch.push_back(noMatchGen.NoMatch());
    Data d;
    d.mix = MakePool(mix);
    d.noMatch = MakePool(noMatch);
    for (const std::string& r : noMatch) d.noMatchTier.push_back(TierInputOf(r.c_str()));
    return d;
  }();
  return data;
}

// The seven outputs, sized as the grouper writes them.
using Out = tovrel::Outputs;

int Group(const char* record, Out& o) {
  return TOVREL(record, o.cmg, &o.errorCode, o.motorScore, &o.cogScore, &o.age,
                o.grouperVersion, o.programVersion);
}

// What any grouper must at least do: copy the part of the record it reads
// and find where the caller's text ends.
void BM_Floor(benchmark::State& state) {
  const Pool& pool = TheData().mix;
  char copy[kRecordReadLength + 1];
  int i = 0;
  for (auto _ : state) {
    const char* record = pool.Record(i);
    const void* nul = std::memchr(record, '\0', kRecordReadLength);
    const size_t have = nul ? static_cast<size_t>(static_cast<const char*>(nul) - record)
                            : kRecordReadLength;
    std::memcpy(copy, record, have);
    copy[have] = '\0';
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
    if (++i == pool.count) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor);

void TovrelOn(benchmark::State& state, const Pool& pool) {
  Out o;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Group(pool.Record(i), o));
    benchmark::ClobberMemory();
    if (++i == pool.count) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TovrelMix(benchmark::State& state) { TovrelOn(state, TheData().mix); }
BENCHMARK(BM_TovrelMix);

void BM_TovrelNoMatch(benchmark::State& state) { TovrelOn(state, TheData().noMatch); }
BENCHMARK(BM_TovrelNoMatch);

template <char (*Step)(tovrel::Version, const char*, const tovrel::CodeList&)>
void TierOn(benchmark::State& state) {
  const std::vector<TierInput>& inputs = TheData().noMatchTier;
  size_t i = 0;
  for (auto _ : state) {
    const TierInput& in = inputs[i];
    benchmark::DoNotOptimize(Step(in.version, in.ric, in.codes));
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

char Indexed(tovrel::Version v, const char* ric, const tovrel::CodeList& codes) {
  return tovrel::TierStep(v, ric, codes);
}

char Scanned(tovrel::Version v, const char* ric, const tovrel::CodeList& codes) {
  return tovrel::TierStepScan(v, ric, codes);
}

void BM_TierStepNoMatch(benchmark::State& state) { TierOn<Indexed>(state); }
BENCHMARK(BM_TierStepNoMatch);

void BM_TierStepScanNoMatch(benchmark::State& state) { TierOn<Scanned>(state); }
BENCHMARK(BM_TierStepScanNoMatch);

#ifdef TOVREL_BENCH_LOAD_DIR
// The same tables loaded from their files in place of the compiled ones:
// grouping must be as fast (the ratio to the runs above is the measure).
struct LoadedTables {
  LoadedTables() { tovrel::internal::ReloadTierTablesForTest(TOVREL_BENCH_LOAD_DIR); }
  ~LoadedTables() { tovrel::internal::ReloadTierTablesForTest(""); }
};

void BM_TovrelMixLoaded(benchmark::State& state) {
  LoadedTables loaded;
  TovrelOn(state, TheData().mix);
}
BENCHMARK(BM_TovrelMixLoaded);

void BM_TierStepNoMatchLoaded(benchmark::State& state) {
  LoadedTables loaded;
  TierOn<Indexed>(state);
}
BENCHMARK(BM_TierStepNoMatchLoaded);
#endif

}  // namespace

// Before timing anything, make sure the records are what the names say: the
// mix groups (every version, status 0) and the worst case gets tier "A"
// from both tier steps. The padded build must hold full-size tables.
bool CheckCoreData() {
  const Data& d = TheData();
  Out o;
  bool versions[tovrel::kVersionCount] = {};
  for (int i = 0; i < d.mix.count; ++i) {
    if (Group(d.mix.Record(i), o) != 0) {
      std::fprintf(stderr, "bench: mix record %d gives status %d\n", i, o.errorCode);
      return false;
    }
    for (int v = 0; v < tovrel::kVersionCount; ++v) {
      if (std::strncmp(o.grouperVersion, tovrel::kVersions[v].text, 4) == 0) versions[v] = true;
    }
  }
  for (int v = 0; v < tovrel::kVersionCount; ++v) {
    if (!versions[v]) {
      std::fprintf(stderr, "bench: no mix record of version %s\n", tovrel::kVersions[v].text);
      return false;
    }
  }
  for (int i = 0; i < d.noMatch.count; ++i) {
    if (Group(d.noMatch.Record(i), o) != 0 || o.cmg[0] != 'A' ||
        std::strcmp(o.grouperVersion, "4.00") != 0) {
      std::fprintf(stderr, "bench: worst-case record %d is not a grouped 4.00 tier A\n", i);
      return false;
    }
    const TierInput& in = d.noMatchTier[static_cast<size_t>(i)];
    if (i < kScanChecked && (tovrel::TierStep(in.version, in.ric, in.codes) != 'A' ||
        tovrel::TierStepScan(in.version, in.ric, in.codes) != 'A')) {
      std::fprintf(stderr, "bench: worst-case record %d matches a tier row\n", i);
      return false;
    }
  }
#ifdef TOVREL_BENCH_LOAD_DIR
  // Every single-code table loads from its file, with the compiled data.
  tovrel::internal::ReloadTierTablesForTest(TOVREL_BENCH_LOAD_DIR);
  for (int id = 0; id < tovrel::kTierTableCount; ++id) {
    const tovrel::TierTableOrigin& o = *tovrel::TierTableInUse(id);
    const bool single = tovrel::kTierTables[id].kind == tovrel::TableKind::kSingle;
    if (o.problem != nullptr || (single && o.table == &tovrel::kTierTables[id]) ||
        tovrel::TierTableFingerprint(tovrel::kTierTables[id]) != o.fingerprint) {
      std::fprintf(stderr, "bench: table %s does not load as compiled: %s\n", tovrel::kTierTables[id].name,
                   o.problem != nullptr ? o.problem : "other data");
      return false;
    }
  }
  tovrel::internal::ReloadTierTablesForTest("");
#endif
#ifdef TOVREL_BENCH_PADDED
  for (int v = 0; v < tovrel::kVersionCount; ++v) {
    if (!tovrel::TierTablesComplete(static_cast<tovrel::Version>(v))) {
      std::fprintf(stderr, "bench: padded tables of %s are not full size\n", tovrel::kVersions[v].text);
      return false;
    }
  }
#endif
  return true;
}
