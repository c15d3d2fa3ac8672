// The copy threads of a run: each takes the next item from the file queue and carries
// it out (delete, create a folder, or copy a file through a temporary copy), then hands
// the item's completion to the main thread.
//
// A copied file joins the run's commit group instead of being flushed on its own; its
// item is completed when its group is durable (the group's completion runs on the main
// thread through MainThread::Synchronize, one batch per group). When a thread finds the
// queue empty it flushes the group and looks again: a file whose commit failed is queued
// again for its one retry, and must not be left behind when the threads end.
//
// Threads: Start/Join on the owner's thread (the main thread in a run); Execute on the
// thread itself. Every step that touches the queue's completion bookkeeping, the item
// events or the statistics that the main thread owns runs through MainThread::Synchronize,
// so the main thread must keep draining its queue until Join returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"
#include "libs/run/CopyFile.h"
#include "libs/run/WritableFolders.h"

class TFileQueue;
class TTaskInfo;

// What the copy threads of one run share (owned by the run; outlives the threads).
struct TCopyRunContext {
  TFileQueue* Queue = nullptr;
  TTaskInfo* Info = nullptr;
  bool UseRecycleBin = true;
  std::string CreateDirErrorText = "The folder could not be created";  // text of "errCreateDir"
  TCopyFileContext Copy;  // Copy.Breaked is the run's stop flag; Copy.Group the commit group
  std::function<void(TWorkingStatus)> SetWorkingStatus;  // raised on the copy thread
  std::function<void(TFileItem&)> PercentChanged;        // "OnPercentChanged", on the main thread
  std::function<void(const std::string&)> Debug;         // a line of the debug trace
  // Why an item must not be carried out at all (empty: it may), e.g. its converted name
  // is what another entry is written as. Called on copy threads; must not change state.
  std::function<std::string(const TFileItem&)> RefusedReason;
  // An exception that ended a copy thread outside any item: the run's "Critical error: "
  // line (called on the main thread). One thrown while an item is carried out fails that
  // item instead (its ErrorMsg), and the thread goes on with the next.
  std::function<void(const std::string&)> CriticalError;
  // Read-only folders the plan writes into, open to their owner while the run writes.
  TWritableFolders WritableFolders;
  // A remote folder: each copy thread makes its own connection with this (null: none)
  // and keeps it for all its items. SpeedOpt > 0 pauses SpeedOpt x 80 ms after each
  // progress report of a remote transfer.
  std::function<std::unique_ptr<TRemoteClient>()> NewClient;
  int SpeedOpt = 0;
};

// Carries out one item on the calling thread (Part of a copy thread's loop, exposed for
// tests). cfPending: the file waits in the commit group; FinishCopiedItem completes it.
TCopyFileResult ProcessItem(TFileItem& item, TCopyRunContext& context, TRemoteClient* client,
                            const TCopyProgressFn& progress);
// After a successful copy: the written side's size and the statistics follow the origin (its time
// was recorded by the copy, as the destination's file system keeps it).
void RecordCopiedItem(TFileItem& item, TTaskInfo* info);
// The completion of a file that waited in the commit group (record, percent event,
// CompleteItem); the owner sets context.Copy.OnCommitted to it before the threads start.
std::function<void(TFileItem&)> CommittedItemHandler(TCopyRunContext& context);

// After every copy thread has ended and the last commit group is placed: each folder
// the run created gets the permission bits and modification time of the folder it was
// created from (placing content changes a folder's time, and a read-only folder could
// not have been filled), with `copySecurity` also what CopyPermission keeps. Deepest
// first, so a folder is finished after its contents. A failure is a report line; the
// folder's item stays successful.
void FinishCreatedFolders(TFileQueue& queue, bool copySecurity, const std::function<void(const std::string&)>& report);

class TCopyThread {
 public:
  TCopyThread(TCopyRunContext& context, int index) : FContext(context), FIndex(index) {}
  ~TCopyThread() { Join(); }
  TCopyThread(const TCopyThread&) = delete;
  TCopyThread& operator=(const TCopyThread&) = delete;

  void Start();
  void Join();
  bool Finished() const { return FFinished; }
  int Index() const { return FIndex; }
  int Count() const { return FCount; }  // items this thread processed

  // The transfer-progress callback of the item in progress.
  void OnCopyProgress(int64_t currentPos, int64_t totalSize);

 private:
  void Execute();

  TCopyRunContext& FContext;
  const int FIndex;
  int FCount = 0;
  TFileItem* FItem = nullptr;
  bool FItemRemote = false;  // the item in progress is a remote transfer
  std::unique_ptr<TRemoteClient> FClient;
  TDateTime FPreviousTime = 0;
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};
