// CRC-32 throughput of zlib's crc32(), the function the engine's content comparison is
// built on: the ceiling for crFileCRC comparisons. The engine's FileCRC32 (file reading
// included) belongs beside it once it lands.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "bench/kit/TreeLayout.h"

static void BM_Crc32_Zlib(benchmark::State& state) {
  std::vector<char> data(static_cast<size_t>(state.range(0)));
  benchkit::FillContent(42, 0, data.data(), data.size());
  for (auto _ : state) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
