#include "libs/task/CheckThread.h"

#include <exception>
#include <string>

#include "libs/base/MainThread.h"
#include "libs/compare/FolderListing.h"
#include "libs/config/Debug.h"
#include "libs/task/Task.h"

namespace {

// The run's outcome and its "Critical error: " line (shown in the log's error block).
void RecordCriticalError(TTask& task, TErrorState state, const char* what) {
  task.ErrorState = state;
  task.AdditionalInfos.push_back(std::string("Critical error: ") + what);
}

}  // namespace

TCheckThread::~TCheckThread() { Join(); }

void TCheckThread::Start() { FThread = std::thread([this] { Execute(); }); }

void TCheckThread::Join() {
  if (FThread.joinable()) FThread.join();
}

void TCheckThread::ListAndCopy() {
  try {
    if (FTask.RunningType() != rtPreviewRun) {
      FTask.ScanSourceFolders();
      if (!FTask.Breaked()) FTask.ScanTargetFolders();
    }
    MainThread::Synchronize([this] { FTask.SetStatus(csCompleted); });
    DebugWrite("WaitForCopyThread");
    FTask.WaitForCopyThread();
  } catch (const EListError& e) {
    RecordCriticalError(FTask, esListingError, e.what());
  } catch (const std::exception& e) {
    // Not a listing error: stop what may still run and complete the run as failed.
    FTask.Stop();
    FTask.WaitForCopyThread();
    RecordCriticalError(FTask, esUnknownError, e.what());
  }
}

void TCheckThread::Execute() {
  bool checked = false;
  try {
    FTask.ExecuteJobBeforeRun();
    DebugWrite("Enter TCheckThread.Execute");
    checked = FTask.CheckConfiguration();
  } catch (const std::exception& e) {
    RecordCriticalError(FTask, esUnknownError, e.what());
  }
  if (!checked) {
    FTask.States.Exclude(tsStarted);
    FTask.States.Include(tsCompleted);
    try {
      FTask.SetStatus(tsBeforeCompleted);
    } catch (...) {
      // The completion below must still release the run.
    }
    FTask.SetStatus(tsCompleted);
    FFinished = true;
    return;
  }
  ListAndCopy();
  try {
    FTask.ExecuteJobAfterRun();
  } catch (const std::exception& e) {
    RecordCriticalError(FTask, esUnknownError, e.what());
  }
  MainThread::Synchronize([this] { FTask.OnCheckThreadTerminated(); });
  FFinished = true;
}
