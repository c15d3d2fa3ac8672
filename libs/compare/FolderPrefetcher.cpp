#include "libs/compare/FolderPrefetcher.h"

#include <algorithm>

#include "libs/compare/FileItem.h"

TFolderPrefetcher::TFolderPrefetcher(unsigned threads, size_t window, TClassifyFn classify, TReadFn read)
    : FWindow(std::max<size_t>(window, 1)), FClassify(std::move(classify)), FRead(std::move(read)) {
  for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
}

TFolderPrefetcher::~TFolderPrefetcher() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
  for (auto& t : FWorkers) t.join();
}

unsigned TFolderPrefetcher::DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n == 0 ? 2u : n, 1u, 8u);
}

TFolderPrefetcher::TTicket TFolderPrefetcher::Request(TFolderRequest request) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSlots.push_back({std::move(request), TSlotState::Queued, nullptr});
    wake = WorthWaking();
  }
  if (wake) FWorkReady.notify_one();
  return FFirst + FSlots.size() - 1;
}

bool TFolderPrefetcher::WorthWaking() const {
  // The one folder the caller takes next it reads itself when no worker has begun it, so
  // a worker is woken only when there is more than that: a narrow deep tree then costs
  // no thread hand-offs at all.
  return !FWorkers.empty() && FFirst + FSlots.size() - FNextRead >= 2;
}

std::unique_ptr<TFolderBatch> TFolderPrefetcher::NewBatch() {
  if (FPool.empty()) return std::make_unique<TFolderBatch>();
  auto batch = std::move(FPool.back());
  FPool.pop_back();
  return batch;
}

std::unique_ptr<TFolderBatch> TFolderPrefetcher::Take(TTicket ticket) {
  std::unique_lock<std::mutex> lock(FLock);
  if (FSlots.empty() || ticket != FFirst) return nullptr;  // a caller's mistake: nothing to give
  TSlot& slot = FSlots.front();
  if (slot.State == TSlotState::Queued) {
    // No worker has started on it (or there are none): reading it here is quicker than
    // waking one and waiting for it.
    auto batch = NewBatch();
    TFolderRequest request = std::move(slot.Request);
    FSlots.pop_front();
    ++FFirst;
    ++FNextRead;  // workers go in order, so this slot was the next one for them
    const bool wake = WorthWaking();
    lock.unlock();
    if (wake) FWorkReady.notify_one();
    Read(std::move(request), *batch, FOwnReader);
    return batch;
  }
  FBatchDone.wait(lock, [&] { return slot.State == TSlotState::Done; });
  auto batch = std::move(slot.Batch);
  FSlots.pop_front();
  ++FFirst;
  const bool wake = WorthWaking();  // the window moved on
  lock.unlock();
  if (wake) FWorkReady.notify_one();
  return batch;
}

void TFolderBatch::ReleaseItems() {
  for (TListedEntry& e : Entries) {
    delete e.Item;
    e.Item = nullptr;
  }
}

void TFolderPrefetcher::Recycle(std::unique_ptr<TFolderBatch> batch) {
  if (!batch) return;
  batch->ReleaseItems();
  std::lock_guard<std::mutex> lock(FLock);
  FPool.push_back(std::move(batch));
}

void TFolderPrefetcher::Work() {
  platform::TDirReader reader;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWorkReady.wait(lock, [&] {
      return FStopping || (FNextRead < FFirst + FSlots.size() && FNextRead < FFirst + FWindow);
    });
    if (FStopping) return;
    TSlot& slot = FSlots[FNextRead - FFirst];
    ++FNextRead;
    slot.State = TSlotState::Reading;
    TFolderRequest request = slot.Request;
    auto batch = NewBatch();
    lock.unlock();
    Read(std::move(request), *batch, reader);
    lock.lock();
    // The slot is still there: the taker waits for Done before removing it.
    slot.Batch = std::move(batch);
    slot.State = TSlotState::Done;
    FBatchDone.notify_all();
  }
}

void TFolderPrefetcher::Read(TFolderRequest request, TFolderBatch& batch, platform::TDirReader& reader) {
  batch.Request = std::move(request);
  batch.OpenError = batch.ReadError = 0;
  batch.Names.clear();
  batch.ReleaseItems();
  batch.Entries.clear();
  batch.OpenErrorText.clear();
  batch.SkippedNames = 0;
  if (FRead) {
    FRead(batch);
    if (FClassify) FClassify(batch);
    return;
  }
  batch.OpenError = reader.Open(batch.Request.Path, batch.Request.FollowLink);
  if (batch.OpenError == 0) {
    platform::TDirEntry e;
    while (reader.Next(e)) {
      TListedEntry& out = batch.Entries.emplace_back();
      out.NameOffset = static_cast<uint32_t>(batch.Names.size());
      out.NameLen = static_cast<uint32_t>(e.Name.size());
      batch.Names.append(e.Name);
      out.Kind = e.Kind;
      out.IsLink = e.IsLink;
      out.Attr = e.Attr;
      out.Size = e.Size;
      out.LinkError = e.Error;
      out.MTimeSec = e.MTimeSec;
      out.MTimeNSec = e.MTimeNSec;
      out.CTimeSec = e.CTimeSec;
      out.CTimeNSec = e.CTimeNSec;
      out.Modified = 0;
      out.Excluded = false;
    }
    batch.ReadError = reader.Error();
    reader.Close();
  }
  if (FClassify) FClassify(batch);
}
