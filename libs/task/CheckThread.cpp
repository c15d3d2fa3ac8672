#include "libs/task/CheckThread.h"

#include <exception>
#include <string>

#include "libs/base/MainThread.h"
#include "libs/compare/FolderListing.h"
#include "libs/config/Debug.h"
#include "libs/task/RootGuard.h"
#include "libs/task/Task.h"

TCheckThread::~TCheckThread() { Join(); }

void TCheckThread::Start() { FThread = std::thread([this] { Execute(); }); }

void TCheckThread::Join() {
  if (FThread.joinable()) FThread.join();
}

void TCheckThread::ListAndCopy() {
  // However the listing ends, the snapshot's loader is done before this thread is.
  struct TSnapshotLoadJoin {
    TTask& Task;
    ~TSnapshotLoadJoin() { Task.FinishSnapshotLoad(); }
  } snapshotLoadJoin{FTask};
  try {
    if (FTask.RunningType() != rtPreviewRun) {
      FTask.ScanSourceFolders();
      if (!FTask.Breaked()) FTask.ScanTargetFolders();
    }
    MainThread::Synchronize([this] { FTask.SetStatus(csCompleted); });
    DebugWrite("WaitForCopyThread");
    FTask.WaitForCopyThread();
  } catch (const ERootVanished&) {
    // The outcome and its report line are recorded; nothing was planned or changed.
  } catch (const EListError& e) {
    FTask.RecordCriticalError(esListingError, e.what());
  } catch (const std::exception& e) {
    // Not a listing error: stop what may still run and complete the run as failed.
    FTask.Stop();
    FTask.WaitForCopyThread();
    FTask.RecordCriticalError(esUnknownError, e.what());
  }
}

void TCheckThread::Execute() {
  bool checked = false;
  try {
    FTask.ExecuteJobBeforeRun();
    DebugWrite("Enter TCheckThread.Execute");
    checked = FTask.CheckConfiguration();
  } catch (const std::exception& e) {
    FTask.RecordCriticalError(esUnknownError, e.what());
  }
  if (!checked) {
    FTask.States.Exclude(tsStarted);
    FTask.States.Include(tsCompleted);
  } else {
    ListAndCopy();
    try {
      FTask.ExecuteJobAfterRun();
    } catch (const std::exception& e) {
      FTask.RecordCriticalError(esUnknownError, e.what());
    }
  }
  // Every run completes on the main thread, a failed check included.
  MainThread::Synchronize([this] { FTask.OnCheckThreadTerminated(); });
  FFinished = true;
}
