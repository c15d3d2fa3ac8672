// Planning 1,000,000 items (1,000 folders of 1,000 files, both sides present, equal times, as a
// no-change rerun finds them) with crFileTime:
//   Plan1M/<method>   BuildItemActions over the queue: loading the snapshot (1,000,001 lines
//                     for the two-way method, none for the one-way one), deciding every item,
//                     the counting pass. CPU time is the figure.
//   SnapshotLoad1M    the snapshot's part of it: reading 1,000,001 lines.
//   SnapshotLoadDamaged1M/<damage>  the same file damaged: 0 cut in the middle (no CRC
//                     stored: the pairs before the cut load), 1 a wrong CRC (read whole, then
//                     dropped and deleted), 2 a line in the middle whose time does not read back.
//   Memory1M          heap in use for the listed items, the map and the loaded snapshot,
//                     divided by the items (bytes_per_item), after planning.
// The snapshot file goes to $QM_BENCH_DIR (default /tmp) and is removed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/compare/ActionPlanner.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"
#include "libs/utils/CRC32.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 1000;
constexpr TDateTime kTime = 45000.5;

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

std::string SnapshotPath() {
  const char* base = std::getenv("QM_BENCH_DIR");
  return std::string(base && *base ? base : "/tmp") + "/qm-planner-bench-" + std::to_string(getpid()) + ".snapshot";
}

// The items a listing of two equal trees gives, in listing order (folders in turn, the files
// of a folder in directory order, which is not sorted).
void Fill(TFileQueue& q) {
  TFileItem* root = TFileItem::CreateRoot(nullptr, "/home/user/Pictures", "/media/backup/Pictures");
  root->SourceModified = root->TargetModified = 0.0;
  q.Add(root);
  std::vector<int> files(kFilesPerFolder);
  for (int i = 0; i < kFilesPerFolder; ++i) files[i] = i;
  std::shuffle(files.begin(), files.end(), std::mt19937(2));
  char name[32];
  for (int d = 0; d < kFolders; ++d) {
    std::snprintf(name, sizeof name, "2023-%04d", d);
    TFileItem* folder = TFileItem::Create(root, name);
    folder->SetIsDirectory(true);
    folder->SourceSize = folder->TargetSize = 0;
    folder->SourceModified = folder->TargetModified = 0.0;
    q.Add(folder);
    for (int f : files) {
      std::snprintf(name, sizeof name, "IMG_%04d%04d.jpg", d, f);
      TFileItem* item = TFileItem::Create(folder, name);
      item->SourceSize = item->TargetSize = 1 << 20;
      item->SourceModified = item->TargetModified = kTime;
      q.Add(item);
    }
  }
}

// The snapshot a previous run left: every pair, in step.
void WriteSnapshot(TFileQueue& q, TSnapshot& s) {
  s.BeginAdd();
  for (const TFileItem* item : q.Items()) s.Add(*item);
  s.EndAdd();
}

struct TWorld {
  TFileQueue Queue;
  TSnapshot Snapshot;
  TExclude Exclusion{nullptr};
  TTaskInfo Info;
  TPlanContext Plan;

  explicit TWorld(TSyncMethodValue method) {
    Fill(Queue);
    Snapshot.SetFileName(SnapshotPath());
    for (TFileItem* item : Queue.Items()) {  // as a completed run leaves them: in step
      item->Action = faSkip;
      item->InStep = true;
    }
    if (method == SMV_BI_SYNCHRONIZE) WriteSnapshot(Queue, Snapshot);
    Plan.Settings = {method, crFileTime, coSkip};
    Plan.Queue = &Queue;
    Plan.Snapshot = &Snapshot;
    Plan.Exclusion = &Exclusion;
    Plan.Info = &Info;
  }
  ~TWorld() { unlink(Snapshot.FileName().c_str()); }
};

void BM_ActionPlanner_Plan1M(benchmark::State& state) {
  TWorld world(static_cast<TSyncMethodValue>(state.range(0)));
  for (auto _ : state) BuildItemActions(world.Plan);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * world.Queue.Count()));
  state.counters["to_sync"] = static_cast<double>(world.Info.FilesNeedToBeSynced.load());
}

// The share of Plan1M/3 that is reading the snapshot file.
void BM_ActionPlanner_SnapshotLoad1M(benchmark::State& state) {
  TWorld world(SMV_BI_SYNCHRONIZE);
  for (auto _ : state) world.Snapshot.Load();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * world.Snapshot.Count()));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_ActionPlanner_SnapshotLoadDamaged1M(benchmark::State& state) {
  TWorld world(SMV_BI_SYNCHRONIZE);
  std::string bytes = ReadAll(world.Snapshot.FileName());
  double crc = CRC32OfBuffer(bytes.data(), bytes.size());
  switch (state.range(0)) {
    case 0:
      bytes.resize(bytes.size() / 2 + 7);
      crc = 0;
      break;
    case 1: crc += 1; break;
    default: {
      // The source time of the first line past the middle: "2023-..." becomes "2x23-...".
      const std::string bar = std::string("|\0" "2\0", 4);
      const size_t at = bytes.find(bar, bytes.size() / 2);
      if (at != std::string::npos) bytes[at + 4] = 'x';
      crc = CRC32OfBuffer(bytes.data(), bytes.size());  // the file as written: only the line is bad
      break;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(world.Snapshot.FileName(), std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                                   static_cast<std::streamsize>(bytes.size()));
    world.Snapshot.SetLastCRC(crc);
    state.ResumeTiming();
    world.Snapshot.Load();
  }
  state.counters["pairs"] = static_cast<double>(world.Snapshot.Count());
}

void BM_ActionPlanner_Memory1M(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto world = std::make_unique<TWorld>(SMV_BI_SYNCHRONIZE);
    BuildItemActions(world->Plan);
    const size_t bytes = HeapInUse() - before;
    state.counters["bytes_per_item"] = static_cast<double>(bytes) / static_cast<double>(world->Queue.Count());
    state.counters["snapshot_pairs"] = static_cast<double>(world->Snapshot.Count());
  }
}

}  // namespace

BENCHMARK(BM_ActionPlanner_Plan1M)
    ->Arg(SMV_UPDATE_TARGET)
    ->Arg(SMV_BI_SYNCHRONIZE)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ActionPlanner_SnapshotLoad1M)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ActionPlanner_SnapshotLoadDamaged1M)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_ActionPlanner_Memory1M)->Unit(benchmark::kMillisecond)->Iterations(1);
