// Text conversions on the hot path of every snapshot and log line: UTF-8 paths become
// UTF-16LE bytes once per item written, and ASCII folding runs on every masked name.
#include <benchmark/benchmark.h>

#include "bench/micro/BenchPaths.h"
#include "libs/base/StrUtils.h"

static void BM_StrUtils_Utf8ToUtf16LEBytes(benchmark::State& state) {
  const auto paths = benchkit::BenchPaths("many", 10000);
  size_t bytes = 0;
  for (const auto& p : paths) bytes += p.size();
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(Utf8ToUtf16LEBytes(p));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StrUtils_Utf8ToUtf16LEBytes);

static void BM_StrUtils_LowerCase(benchmark::State& state) {
  const auto paths = benchkit::BenchPaths("many", 10000);
  for (auto _ : state)
    for (const auto& p : paths) benchmark::DoNotOptimize(LowerCase(p));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_StrUtils_LowerCase);
