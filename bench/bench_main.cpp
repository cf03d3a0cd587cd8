// Checks the benchmark inputs, then runs the benchmarks.
#include <benchmark/benchmark.h>

bool CheckCoreData();
#ifdef TOVREL_BENCH_XML
bool CheckXmlData();
#endif

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Status 2 when an argument is left that the benchmark library did not recognize.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // Status 1, and nothing is timed, when the generated records fail their checks.
  if (!CheckCoreData()) return 1;
#ifdef TOVREL_BENCH_XML
  if (!CheckXmlData()) return 1;
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
