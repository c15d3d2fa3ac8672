// Reads folders ahead of the listing on worker threads.
//
// The listing walks each tree breadth first on the check thread: it takes folders from
// its pending list in order and turns their entries into items. Reading a folder (open,
// getdents64, fstatat of every entry) and judging its entries by the filters need no
// shared state, so workers do that for the next folders of the pending list while the
// check thread builds items. Folders are handed back strictly in the order they were
// requested, each with its entries as the system listed them (the classify function may
// sort them), and every error stays attached to its folder: the listing therefore produces
// exactly what a single-threaded breadth-first walk produces (items, counters, report
// lines, the first error).
//
// Memory stays bounded: at most `window` folders are read ahead, and their batches are
// recycled (names in one buffer per batch, no allocation per entry).
//
// Threads: Request, Take and Recycle are called by one thread (the check thread); the
// classify function runs on the workers (or on that thread when there are none) and must
// only read shared state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/base/DateTime.h"
#include "platform/DirReader.h"

class TFileItem;

// One entry of a folder as read.
struct TListedEntry {
  uint32_t NameOffset = 0;  // in TFolderBatch::Names
  uint32_t NameLen = 0;
  platform::TDirEntryKind Kind = platform::TDirEntryKind::File;
  bool IsLink = false;
  bool Excluded = false;  // set by the classify function
  uint32_t Attr = 0;
  int64_t Size = 0;
  int64_t MTimeSec = 0;  // as the system reports them (UTC)
  int64_t CTimeSec = 0;
  int32_t MTimeNSec = 0;
  int32_t CTimeNSec = 0;
  TDateTime Modified = 0;  // set by the classify function
  int LinkError = 0;  // why a dangling link's target could not be resolved
  // The entry's item, when the classify function made one (a child of the request's
  // Folder). The batch owns it until the caller takes it (and sets this to nullptr);
  // making items on the workers keeps their allocation off the check thread.
  TFileItem* Item = nullptr;
};

struct TFolderRequest {
  std::string Path;        // the folder to read
  bool FollowLink = true;  // false for sub-folders: a folder swapped for a link is refused
  // Free for the caller (the classify function reads them): the pair's paths and side.
  std::string SourcePath;
  std::string TargetPath;
  bool InSource = true;
  TFileItem* Folder = nullptr;  // the folder's item (never read by the workers)
};

struct TFolderBatch {
  TFolderBatch() = default;
  ~TFolderBatch() { ReleaseItems(); }
  TFolderBatch(const TFolderBatch&) = delete;
  TFolderBatch& operator=(const TFolderBatch&) = delete;
  // Frees the items of entries that were not taken.
  void ReleaseItems();

  TFolderRequest Request;
  int OpenError = 0;  // errno when the folder could not be opened (nothing was read)
  std::string OpenErrorText;  // the reader's own words for OpenError ("" = the system's text)
  int SkippedNames = 0;       // entries a remote reader left out: names that cannot be entries here
  int ReadError = 0;  // errno when the enumeration broke off after Entries
  std::string Names;
  std::vector<TListedEntry> Entries;

  std::string_view NameOf(const TListedEntry& e) const { return {Names.data() + e.NameOffset, e.NameLen}; }
};

class TFolderPrefetcher {
 public:
  using TClassifyFn = std::function<void(TFolderBatch&)>;
  // Reads a folder of another kind (a remote one) into the batch: Entries, Names,
  // OpenError (and OpenErrorText), ReadError; Request is already set.
  using TReadFn = std::function<void(TFolderBatch&)>;
  using TTicket = uint64_t;

  // `threads` 0 reads each folder on the calling thread when it is taken.
  TFolderPrefetcher(unsigned threads, size_t window, TClassifyFn classify, TReadFn read = nullptr);
  ~TFolderPrefetcher();  // abandons what is not taken and joins the workers
  TFolderPrefetcher(const TFolderPrefetcher&) = delete;
  TFolderPrefetcher& operator=(const TFolderPrefetcher&) = delete;

  // Queues a folder; tickets count up from 0.
  TTicket Request(TFolderRequest request);
  // The batch of the oldest ticket not yet taken (waits for it). Tickets are taken in
  // the order they were requested; `ticket` is that oldest one.
  std::unique_ptr<TFolderBatch> Take(TTicket ticket);
  // Returns a batch for reuse.
  void Recycle(std::unique_ptr<TFolderBatch> batch);

  // A sensible number of workers for this machine.
  static unsigned DefaultThreads();

 private:
  enum class TSlotState : uint8_t { Queued, Reading, Done };
  struct TSlot {
    TFolderRequest Request;
    TSlotState State = TSlotState::Queued;
    std::unique_ptr<TFolderBatch> Batch;
  };

  bool WorthWaking() const;  // under FLock
  void Work();
  void Read(TFolderRequest request, TFolderBatch& batch, platform::TDirReader& reader);
  std::unique_ptr<TFolderBatch> NewBatch();  // under FLock

  size_t FWindow;
  TClassifyFn FClassify;
  TReadFn FRead;
  std::mutex FLock;
  std::condition_variable FWorkReady;
  std::condition_variable FBatchDone;
  std::deque<TSlot> FSlots;
  TTicket FFirst = 0;      // ticket of FSlots.front()
  TTicket FNextRead = 0;   // next ticket a worker starts on
  bool FStopping = false;
  std::vector<std::unique_ptr<TFolderBatch>> FPool;
  std::vector<std::thread> FWorkers;
  platform::TDirReader FOwnReader;  // for reading on the calling thread
};
