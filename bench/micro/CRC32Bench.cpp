// FileCRC32 throughput on a warm file (page cache), the case of a verification
// right after a copy. The file size defaults to 1 GiB; QM_CRC_BENCH_MB overrides it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/utils/CRC32.h"

namespace {

int64_t BenchFileBytes() {
  const char* mb = std::getenv("QM_CRC_BENCH_MB");
  return (mb && *mb ? std::atoll(mb) : 1024) * 1024 * 1024;
}

// Created once per process and removed at exit.
class TWarmFile {
 public:
  TWarmFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-crc-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    FPath = name.data();
    std::vector<char> block(8 * 1024 * 1024);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(block.data() + i, &v, 8);
    }
    for (int64_t left = BenchFileBytes(); left > 0;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, block.size()));
      if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
      left -= static_cast<int64_t>(n);
    }
    close(fd);
    FileCRC32(FPath);  // warm the page cache
  }
  ~TWarmFile() { unlink(FPath.c_str()); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

const TWarmFile& WarmFile() {
  static TWarmFile file;
  return file;
}

void BM_FileCRC32Warm(benchmark::State& state) {
  const std::string& path = WarmFile().Path();
  std::atomic<bool> stopped{false};
  for (auto _ : state) {
    // The engine passes a "not stopped" test; measure with one too.
    benchmark::DoNotOptimize(FileCRC32(path, [&] { return !stopped.load(std::memory_order_relaxed); }));
  }
  state.SetBytesProcessed(state.iterations() * BenchFileBytes());
}
BENCHMARK(BM_FileCRC32Warm)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_CRC32OfBuffer(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(CRC32OfBuffer(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC32OfBuffer)->Arg(64 * 1024)->Arg(16 * 1024 * 1024);

}  // namespace
