// Listing both sides of two equal trees of the "many" preset (200,000 files of 16 B-2 KiB in
// 1,555 folders), side by side in one run, warm page cache:
//   BareWalkBothTrees     the kit's bare walk (getdents64 + fstatat, one thread): the lower bound
//   ReaderWalkBothTrees   TDirReader alone, breadth first, one thread (no items)
//   ListingBothTrees/N    TFolderListing: both sides into paired items in a file queue, the
//                         default exclusion patterns applied, N read-ahead workers
//   RsyncDryRunBothTrees  rsync -a -n --delete SRC/ DST/ (the same comparison by rsync)
// Real (wall) time is the figure; CPU is the whole process's. bytes_per_item is the heap the
// listing leaves in use (items, names, the map) divided by the items.
//
// The trees are generated once into $QM_BENCH_DIR (default /tmp)/qm-listing-bench-many and
// kept for later runs (about 1.7 GiB on ext4); delete that folder to regenerate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/kit/TreeGenerator.h"
#include "bench/kit/TreeLayout.h"
#include "bench/kit/TreeShape.h"
#include "bench/kit/TreeWalker.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/FolderListing.h"
#include "libs/compare/TaskInfo.h"
#include "platform/DirReader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TTrees {
  std::string Src, Dst, Error;
};

const TTrees& Trees() {
  static const TTrees trees = [] {
    TTrees t;
    const char* base = std::getenv("QM_BENCH_DIR");
    const std::string root = std::string(base && *base ? base : "/tmp") + "/qm-listing-bench-many";
    t.Src = root + "/src";
    t.Dst = root + "/dst";
    if (fs::exists(root + "/complete")) return t;
    std::error_code ec;
    fs::remove_all(root, ec);
    const benchkit::TTreeLayout layout(*benchkit::FindPreset("many"));
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    for (const std::string& side : {t.Src, t.Dst}) {
      const benchkit::TGenerateResult r = benchkit::GenerateTree(layout, side, threads);
      if (!r.Error.empty()) {
        t.Error = r.Error;
        return t;
      }
    }
    std::ofstream(root + "/complete") << "many\n";
    return t;
  }();
  return trees;
}

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

void BM_DirReader_BareWalkBothTrees(benchmark::State& state) {
  const TTrees& t = Trees();
  if (!t.Error.empty()) return state.SkipWithError(t.Error.c_str());
  uint64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (const std::string& root : {t.Src, t.Dst}) {
      const benchkit::TWalkTotals w = benchkit::WalkTree(root, 1);
      entries += w.Files + w.Folders + w.Others;
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_DirReader_ReaderWalkBothTrees(benchmark::State& state) {
  const TTrees& t = Trees();
  if (!t.Error.empty()) return state.SkipWithError(t.Error.c_str());
  uint64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    platform::TDirReader reader;
    for (const std::string& root : {t.Src, t.Dst}) {
      std::deque<std::string> pending{root};
      while (!pending.empty()) {
        const std::string folder = std::move(pending.front());
        pending.pop_front();
        if (reader.Open(folder, folder == root) != 0) continue;
        platform::TDirEntry e;
        while (reader.Next(e)) {
          ++entries;
          if (e.Kind == platform::TDirEntryKind::Directory) pending.push_back(folder + "/" + std::string(e.Name));
        }
      }
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_DirReader_ListingBothTrees(benchmark::State& state) {
  const TTrees& t = Trees();
  if (!t.Error.empty()) return state.SkipWithError(t.Error.c_str());
  size_t items = 0, bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    TFileQueue queue;
    TExclude exclusion(nullptr);  // the default patterns
    TInclude inclusion;
    TTaskInfo info;
    TListingContext c;
    c.Queue = &queue;
    c.Exclusion = &exclusion;
    c.Inclusion = &inclusion;
    c.SourceInfo = &info.SourceInfo;
    c.TargetInfo = &info.TargetInfo;
    c.Threads = static_cast<unsigned>(state.range(0));
    TFolderListing listing(c);
    listing.CreateRootItems({{t.Src, t.Dst}});
    listing.ScanSource();
    listing.ScanTarget();
    items = queue.Count();
    bytes = HeapInUse() - before;
    state.PauseTiming();  // freeing the items is not part of the listing
    queue.Clear();
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["bytes_per_item"] = items ? static_cast<double>(bytes) / static_cast<double>(items) : 0;
}

void BM_DirReader_RsyncDryRunBothTrees(benchmark::State& state) {
  const TTrees& t = Trees();
  if (!t.Error.empty()) return state.SkipWithError(t.Error.c_str());
  const std::string src = t.Src + "/", dst = t.Dst + "/";
  const char* argv[] = {"rsync", "-a", "-n", "--delete", src.c_str(), dst.c_str(), nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int err = posix_spawnp(&pid, "rsync", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return state.SkipWithError("rsync is not installed (scripts/setup.sh --bench)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("rsync failed");
  }
}

}  // namespace

BENCHMARK(BM_DirReader_BareWalkBothTrees)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DirReader_ReaderWalkBothTrees)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DirReader_ListingBothTrees)
    ->Arg(0)
    ->Arg(TFolderPrefetcher::DefaultThreads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_DirReader_RsyncDryRunBothTrees)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
