// Memory and speed of the item map: 1,000,000 items (1,000 folders of 1,000 files, names as a
// camera or an export would give them) added to a TFileQueue in listing order (folders in
// turn, files of a folder in directory order, which is not sorted).
//
// bytes_per_item is everything the heap holds for the queue divided by the item count: the
// items with their names, the map's nodes and the pool's slack (mallinfo2, so allocator headers
// and rounding are included). Measured: 184 bytes per item (a 112-byte TFileItem with its
// names in the same 144-byte allocation, and a 40-byte pooled map node).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "libs/compare/FileQueue.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 1000;

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

std::vector<int> ShuffledOrder(int n, unsigned seed) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// Fills the queue; returns the number of items.
size_t Fill(TFileQueue& q) {
  TFileItem* root = TFileItem::CreateRoot(nullptr, "/home/user/Pictures", "/media/backup/Pictures");
  q.Add(root);
  size_t n = 1;
  char name[32];
  const std::vector<int> folders = ShuffledOrder(kFolders, 1);
  const std::vector<int> files = ShuffledOrder(kFilesPerFolder, 2);
  for (int d : folders) {
    std::snprintf(name, sizeof name, "2023-%04d", d);
    TFileItem* folder = TFileItem::Create(root, name);
    folder->SetIsDirectory(true);
    folder->SourceModified = 0.0;
    q.Add(folder);
    ++n;
    for (int f : files) {
      std::snprintf(name, sizeof name, "IMG_%04d%04d.jpg", d, f);  // 16 bytes
      TFileItem* item = TFileItem::Create(folder, name);
      item->SourceSize = 1 << 20;
      item->SourceModified = 45000.5;
      q.Add(item);
      ++n;
    }
  }
  return n;
}

void BM_FileQueueOneMillionItems(benchmark::State& state) {
  double bytesPerItem = 0;
  size_t items = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto* q = new TFileQueue();
    items = Fill(*q);
    const size_t after = HeapInUse();
    bytesPerItem = static_cast<double>(after - before) / static_cast<double>(items);
    state.PauseTiming();
    delete q;
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["bytes_per_item"] = bytesPerItem;
  state.counters["sizeof_TFileItem"] = sizeof(TFileItem);
  state.counters["adds_per_s"] =
      benchmark::Counter(static_cast<double>(items) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileQueueOneMillionItems)->Unit(benchmark::kMillisecond)->Iterations(2);

// The pairing lookup of the target listing: FindItem with a freshly made probe per entry.
void BM_FileQueueFindItem(benchmark::State& state) {
  TFileQueue q;
  Fill(q);
  std::vector<TFileItem*> folders;
  for (TFileItem* i : q.Items())
    if (i->IsDirectory() && i->ParentItem()) folders.push_back(i);
  std::mt19937 rng(3);
  char name[32];
  size_t found = 0;
  for (auto _ : state) {
    const int d = static_cast<int>(rng() % folders.size());
    TFileItem* folder = folders[d];
    std::snprintf(name, sizeof name, "IMG_%s%04d.jpg",
                  std::string(folder->SourceName()).substr(5).c_str(),
                  static_cast<int>(rng() % kFilesPerFolder));
    TFileItem probe(folder);
    probe.SetNames(name, name);
    found += q.FindItem(&probe) != nullptr;
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FileQueueFindItem);

// Building full paths, the transfer's per-item cost.
void BM_FileItemFullPath(benchmark::State& state) {
  TFileQueue q;
  Fill(q);
  std::vector<TFileItem*> all(q.Items().begin(), q.Items().end());
  size_t i = 0, total = 0;
  std::string buf;
  for (auto _ : state) {
    buf.clear();
    all[i++ % all.size()]->AppendTargetFileName(buf);
    total += buf.size();
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_FileItemFullPath);

}  // namespace
