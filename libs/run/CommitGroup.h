// Durable placement of finished temporary copies without a flush per file.
//
// Copy threads hand each finished temporary copy to the group (Add) and go on with the
// next file. The group's own thread closes the open group at MaxFiles files, MaxBytes
// bytes or MaxAgeMs after its first file, or at once when CloseNow/Flush ask for it
// (the queue ran dry, the run stops or ends). Closing a group:
//   1. flushes the data once: syncfs of each file system touched, or fdatasync of each
//      file (in parallel) where syncfs cannot be trusted (network and FUSE file systems);
//   2. renames every copy over its destination, re-checking the destination first;
//   3. makes the new names durable: one syncfs per file system flushed that way in step 1
//      (it commits the journal, renames included), else a flush of each touched folder;
//   4. completes the entries: every OnDone runs, in the order the entries were added,
//      inside one call of the completion runner (the engine passes
//      MainThread::Synchronize, so items are completed on the main thread in batches).
// A crash before step 2 leaves only temporary copies; a crash during step 2 leaves every
// renamed file complete. So no file is visible under its real name before its data is
// on disk, and nothing is reported done before it is durable. An entry that fails
// (flush error, destination changed, folder in the way) has its temporary copy removed;
// its source is untouched, so nothing is lost.
//
// Thread safety: Add, CloseNow and Flush may be called from any thread except the one
// the completion runner runs on (Add can wait while many groups are queued; Flush waits
// for completions). The destructor flushes what is left.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalFileOps.h"

struct TCommitLimits {
  size_t MaxFiles = 256;
  int64_t MaxBytes = int64_t(64) << 20;
  int MaxAgeMs = 200;
};

struct TCommitEntry {
  std::string TempPath;
  std::string DestPath;
  platform::TDestExpectation Expect;
  int64_t Bytes = 0;
  uint64_t Device = 0;  // file system of the temporary copy (TCopiedFile::Device)
  // Runs once the entry is placed and durable, or has failed (error set).
  std::function<void(const platform::TFileOpError&)> OnDone;
};

// Points of a commit where a test can inject a crash.
enum TCommitPoint { cpBeforeFlush, cpAfterFlush, cpAfterRename, cpAfterFolderFlush };

class TCommitGroup {
 public:
  using TRunner = std::function<void(const std::function<void()>&)>;

  // `runner` runs the completion of a group; by default on the group's own thread.
  explicit TCommitGroup(TCommitLimits limits = {}, TRunner runner = nullptr);
  ~TCommitGroup();
  TCommitGroup(const TCommitGroup&) = delete;
  TCommitGroup& operator=(const TCommitGroup&) = delete;

  void Add(TCommitEntry entry);
  // Closes the open group now without waiting for it.
  void CloseNow();
  // Closes the open group and waits until every entry added before the call is completed.
  void Flush();

  // Called at each commit point (for cpAfterRename with the entry's index in its group).
  // Set before the first Add.
  void SetFaultHook(std::function<void(TCommitPoint, size_t)> hook) { FHook = std::move(hook); }
  // Receives the text of an exception that a commit or an entry's completion threw, inside
  // the completion runner (the engine makes it the run's "Critical error: " line). The
  // other entries are completed all the same; entries a failed commit had not placed yet
  // fail. Set before the first Add.
  void SetErrorHandler(std::function<void(const std::string&)> handler) { FOnError = std::move(handler); }

  // Figures for benchmarks and traces. FlushCalls counts every flush (data and names).
  int64_t GroupsCommitted() const;
  int64_t FlushCalls() const;

 private:
  void ThreadMain();
  void Commit(std::vector<TCommitEntry>& group);
  // Steps 1-3 of Commit; `renamed` tells which entries are in place.
  void Place(std::vector<TCommitEntry>& group, std::vector<platform::TFileOpError>& results,
             std::vector<bool>& renamed);
  // Flushes the data of the group's copies; returns the devices flushed whole (syncfs).
  std::set<uint64_t> FlushData(std::vector<TCommitEntry>& group, std::vector<platform::TFileOpError>& results);
  // Makes the renamed entries' names durable.
  void FlushNames(std::vector<TCommitEntry>& group, const std::vector<bool>& renamed,
                  const std::set<uint64_t>& whole, std::vector<platform::TFileOpError>& results);
  void Hook(TCommitPoint point, size_t index) {
    if (FHook) FHook(point, index);
  }

  const TCommitLimits FLimits;
  const TRunner FRunner;
  std::function<void(TCommitPoint, size_t)> FHook;
  std::function<void(const std::string&)> FOnError;

  mutable std::mutex FLock;
  std::condition_variable FChanged;  // entries added, close asked, group completed
  std::vector<TCommitEntry> FOpen;
  int64_t FOpenBytes = 0;
  std::chrono::steady_clock::time_point FOpenSince;
  uint64_t FAdded = 0;       // entries ever added
  uint64_t FTaken = 0;       // entries taken into a commit
  uint64_t FCompleted = 0;   // entries completed
  uint64_t FCloseUpTo = 0;   // close the open group while FTaken < FCloseUpTo
  bool FStopping = false;
  int64_t FGroups = 0;
  int64_t FFlushCalls = 0;
  std::thread FThread;
};
