#include "preview/TaskRunner.h"

#include "libs/config/Config.h"
#include "libs/config/ScheduleLogDB.h"
#include "libs/task/Task.h"
#include "libs/utils/FolderDisplay.h"

bool InsertScheduleLogRow(TSQLiteDatabase& db, std::string_view timestamp, std::string_view desc,
                          std::string_view taskName, std::string_view taskID, std::string* error) {
  std::string why;
  if (!db.Exec("BEGIN", &why)) {
    if (error) *error = why;
    return false;
  }
  bool ok = false;
  {
    auto stmt = db.Prepare(
        "INSERT INTO tbScheduleLog (Timestamp, Desc, TaskName, TaskID) VALUES (?,?,?,?)", &why);
    if (stmt) {
      ok = stmt->BindText(1, timestamp) && stmt->BindText(2, desc) && stmt->BindText(3, taskName) &&
           stmt->BindText(4, taskID);
      if (ok) {
        stmt->Step();
        ok = !stmt->Failed();
      }
      if (!ok) why = stmt->Error();
      stmt->Reset();
    }
  }  // the statement is released before the transaction ends
  std::string commitError;
  if (!db.Exec("COMMIT", &commitError)) {
    // A transaction left open would make every later row on this connection fail.
    db.Exec("ROLLBACK");
    if (ok) why = commitError;
    ok = false;
  }
  if (!ok && error) *error = why;
  return ok;
}

TTaskRunner::TTaskRunner(std::string serviceSocket, TClock clock)
    : FGUIService(std::move(serviceSocket)),
      FClock(clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); })),
      FLastTimeSent(FClock()) {}

TTaskRunner::~TTaskRunner() {
  std::lock_guard<std::mutex> lock(FStopLock);
  FStopHandle.Close();
}

void TTaskRunner::OnTaskStatusChanged(void*) {
  if (!Task) return;
  const TTaskState status = Task->TaskStatus();
  if (status == tsStarted) {
    std::lock_guard<std::mutex> lock(FStopLock);
    // Without the event the run only loses this way of being stopped; the stop file stays.
    if (!FStopHandle.Create(Task->ID() + "stop", &FLastError)) FLastError = "Stop event: " + FLastError;
  } else if (status == tsCompleted) {
    {
      std::lock_guard<std::mutex> lock(FStopLock);
      FStopHandle.Close();
    }
    // Without its row the controller is not told of the completion either; it learns the
    // end of the run from the tsNone of the final reset.
    if (!InsertScheduleLog(*Task)) return;
  }
  PostCounts();
  const std::string& id = Task->ID();
  if (Task->RunningMode != rmCommandLine)
    FGUIService.RefreshProgressStr(id, FolderDisplayText(Task->StateDesc), Task->Percent());
  FGUIService.TaskStateChanged(id, static_cast<int32_t>(status), static_cast<int32_t>(Task->RunningMode));
}

void TTaskRunner::OnPercentChanged(void*) {
  if (!Task || MainFormHandle == 0) return;
  const auto now = FClock();
  if (now - FLastTimeSent < std::chrono::seconds(1)) return;
  TRunProgressParams params;
  if (!PackRunProgress(Task->ID(), Task->Percent(), Task->MilliSecondLeft(), params)) return;
  platform::PostMessage(MainFormHandle, WM_RUN_PROGRESS, params.WParam, params.LParam);
  PostCounts();
  FLastTimeSent = now;
}

void TTaskRunner::PostCounts() {
  if (!PostStatistics || !Task || MainFormHandle == 0) return;
  const TTaskInfo& info = Task->Info;
  platform::PostMessage(MainFormHandle, platform::WM_RUN_ITEMS, info.Succeed + info.Error,
                        info.FilesNeedToBeSynced + info.FoldersNeedToBeSynced);
  platform::PostMessage(MainFormHandle, platform::WM_RUN_BYTES, info.BytesCopied, info.BytesToCopy);
}

void TTaskRunner::CheckForStop() {
  if (!Task) return;
  // The completed run wins: a stop request that arrives with the end asks for nothing.
  if (Task->WaitForTaskCompletion(0)) return;
  bool signalled = false;
  {
    std::lock_guard<std::mutex> lock(FStopLock);
    signalled = FStopHandle.Wait(1);
  }
  if (signalled) Task->Stop();
}

bool TTaskRunner::InsertScheduleLog(TTask& task) {
  std::string error;
  TSQLiteDatabase* db = TConfig::GetInstance()->DBScheduleLog(&error);
  if (!db || !InsertScheduleLogRow(*db, task.LastSync, FolderDisplayText(task.LastResult()), task.Name, task.ID(),
                                   &error)) {
    FLastError = "Schedule log: " + error;
    return false;
  }
  return true;
}
