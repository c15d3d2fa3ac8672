// The local copy path of a run (temporary copy by reflink/copy_file_range, group commit
// with syncfs, atomic rename) against `cp -a`, `cp -a` followed by `sync -f`, and
// `rsync -a` on the same trees, warm page cache:
//   small: 20,000 files of 1-16 KiB in 200 folders;  big: 3 files of 100 MiB.
// The engine's figure includes its durability (every file flushed before it is renamed
// into place and the folders flushed); plain `cp -a` flushes nothing. The file list is
// made before timing (a run has it from its listing). QM_COPY_BENCH_DIR chooses the folder
// (default $TMPDIR or /tmp); it must be on the file system to be measured.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/run/CommitGroup.h"
#include "platform/LocalFileOps.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TTree {
  std::string Root;
  std::vector<std::string> Folders;  // relative, parents first
  std::vector<std::string> Files;    // relative
  int64_t Bytes = 0;
};

std::string BenchFolder() {
  const char* dir = std::getenv("QM_COPY_BENCH_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/qm-copy-bench-XXXXXX";
  if (!mkdtemp(base.data())) std::abort();
  return base;
}

const std::string& Workspace() {
  static std::string dir = BenchFolder();
  static struct TCleanup {
    ~TCleanup() { fs::remove_all(dir); }
  } cleanup;
  return dir;
}

void WriteFile(const std::string& path, size_t size, std::mt19937_64& rng) {
  std::string data(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(size));
}

TTree MakeTree(const std::string& name, int folders, int filesPerFolder, size_t minSize, size_t maxSize) {
  TTree t;
  t.Root = Workspace() + "/" + name;
  std::mt19937_64 rng(7);
  for (int d = 0; d < folders; ++d) {
    std::string top = "d" + std::to_string(d / 10);
    if (d % 10 == 0) t.Folders.push_back(top);
    std::string sub = top + "/s" + std::to_string(d % 10);
    t.Folders.push_back(sub);
    fs::create_directories(t.Root + "/" + sub);
    for (int f = 0; f < filesPerFolder; ++f) {
      std::string rel = sub + "/f" + std::to_string(f) + ".dat";
      size_t size = minSize + (maxSize > minSize ? size_t(rng() % (maxSize - minSize + 1)) : 0);
      WriteFile(t.Root + "/" + rel, size, rng);
      t.Files.push_back(rel);
      t.Bytes += int64_t(size);
    }
  }
  return t;
}

const TTree& SmallTree() {
  static TTree t = MakeTree("small", 200, 100, 1024, 16 * 1024);
  return t;
}

const TTree& BigTree() {
  static TTree t = MakeTree("big", 1, 3, size_t(100) << 20, size_t(100) << 20);
  return t;
}

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// What a run does for a tree whose target is empty: folders first, then the files on
// `threads` copy threads through temporary copies and the group commit.
void EngineCopy(const TTree& tree, const std::string& dst, int threads) {
  for (const auto& d : tree.Folders) platform::ForceFolders(dst + "/" + d);
  TCommitGroup group;
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i = next++; i < tree.Files.size(); i = next++) {
        std::string to = dst + "/" + tree.Files[i];
        platform::TCopiedFile copied;
        if (platform::CopyToTempCopy(tree.Root + "/" + tree.Files[i], to, {}, &copied).Failed()) {
          ++failed;
          continue;
        }
        TCommitEntry entry;
        entry.TempPath = copied.Path;
        entry.DestPath = to;
        entry.Expect.Known = true;  // listed as absent
        entry.Bytes = copied.Size;
        entry.Device = copied.Device;
        entry.OnDone = [&failed](const platform::TFileOpError& e) { if (e.Failed()) ++failed; };
        group.Add(std::move(entry));
      }
    });
  for (auto& th : pool) th.join();
  group.Flush();
  if (failed) std::abort();
}

enum TTool { tEngine, tCp, tCpSync, tRsync };

void RunCopy(benchmark::State& state, const TTree& tree, TTool tool) {
  const std::string dst = Workspace() + "/dst";
  if (tool == tRsync && !HaveTool("rsync")) {
    state.SkipWithError("rsync is not installed (scripts/setup.sh --bench)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dst);
    Spawn({"sync", "-f", Workspace()});
    state.ResumeTiming();
    switch (tool) {
      case tEngine: EngineCopy(tree, dst, int(state.range(0))); break;
      case tCp: Spawn({"cp", "-a", tree.Root, dst}); break;
      case tCpSync: Spawn({"cp", "-a", tree.Root, dst}); Spawn({"sync", "-f", dst}); break;
      case tRsync: Spawn({"rsync", "-a", tree.Root + "/", dst + "/"}); break;
    }
  }
  state.counters["files/s"] =
      benchmark::Counter(double(tree.Files.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(tree.Bytes * int64_t(state.iterations()));
}

void BM_CopySmall_Engine(benchmark::State& s) { RunCopy(s, SmallTree(), tEngine); }
void BM_CopySmall_CpA(benchmark::State& s) { RunCopy(s, SmallTree(), tCp); }
void BM_CopySmall_CpASync(benchmark::State& s) { RunCopy(s, SmallTree(), tCpSync); }
void BM_CopySmall_RsyncA(benchmark::State& s) { RunCopy(s, SmallTree(), tRsync); }
void BM_CopyBig_Engine(benchmark::State& s) { RunCopy(s, BigTree(), tEngine); }
void BM_CopyBig_CpA(benchmark::State& s) { RunCopy(s, BigTree(), tCp); }
void BM_CopyBig_CpASync(benchmark::State& s) { RunCopy(s, BigTree(), tCpSync); }

#define QM_COPY_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
QM_COPY_BENCH(BM_CopySmall_Engine)->Arg(1)->Arg(4)->Arg(8);
QM_COPY_BENCH(BM_CopySmall_CpA);
QM_COPY_BENCH(BM_CopySmall_CpASync);
QM_COPY_BENCH(BM_CopySmall_RsyncA);
QM_COPY_BENCH(BM_CopyBig_Engine)->Arg(1)->Arg(4);
QM_COPY_BENCH(BM_CopyBig_CpA);
QM_COPY_BENCH(BM_CopyBig_CpASync);

}  // namespace
