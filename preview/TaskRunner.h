// TTaskRunner: tells the controlling program what a headless run is doing.
//
// Subscribed to the task's "OnTaskStatusChanged" and "OnPercentChanged" events, it reports
// every state change to the controller's response service (RefreshProgressStr unless the run
// came from the command line, then TaskStateChanged), posts WM_RUN_PROGRESS to the
// controller's window at most once a second, keeps the run's stop event from tsStarted to
// tsCompleted and appends the run's row to the schedule log at tsCompleted.
//
// Ownership: the runner owns its service client and stop event; it only refers to Task.
// Threads: OnTaskStatusChanged runs on whichever thread changes the state, always inside the
// task's status lock (so service calls never overlap); OnPercentChanged and CheckForStop run
// on the main thread. Failures never reach the run: service calls that fail are dropped, a
// window that is gone drops the message; only a failed schedule-log row cuts the tsCompleted
// report short (the controller then learns the outcome from the final tsNone).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "libs/task/RunProgressMessage.h"
#include "platform/MessageEndpoint.h"
#include "platform/ScheduleResponseClient.h"
#include "platform/StopEvent.h"
#include "platform/WindowMessages.h"

class TSQLiteDatabase;
class TTask;

// The progress message of a headless run (in the WM_APP range).
constexpr uint32_t WM_RUN_PROGRESS = platform::WM_RUN_PROGRESS;

// Appends one row to tbScheduleLog inside its own transaction, every value bound as a
// parameter. False with the reason in `error` when the row could not be written (a locked
// database among others); the transaction is closed either way.
bool InsertScheduleLogRow(TSQLiteDatabase& db, std::string_view timestamp, std::string_view desc,
                          std::string_view taskName, std::string_view taskID,
                          std::string* error = nullptr);

class TTaskRunner {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // `serviceSocket` empty: the controller's service socket (ScheduleResponseSocketPath).
  // `clock` measures the once-a-second limit (tests pass their own).
  explicit TTaskRunner(std::string serviceSocket = std::string(), TClock clock = TClock());
  ~TTaskRunner();
  TTaskRunner(const TTaskRunner&) = delete;
  TTaskRunner& operator=(const TTaskRunner&) = delete;

  TTask* Task = nullptr;                       // the task being reported (not owned)
  platform::TEndpointHandle MainFormHandle = 0;  // the controller's window; 0 for none
  // Also post WM_RUN_ITEMS and WM_RUN_BYTES with each progress message and on every state
  // change (brindle's "stats" switch: a controller that shows counts asks for them).
  bool PostStatistics = false;

  // Handler of "OnTaskStatusChanged".
  void OnTaskStatusChanged(void* Sender);
  // Handler of "OnPercentChanged".
  void OnPercentChanged(void* Sender);
  // Stops the task when its stop event is signalled (waits at most 1 ms); nothing once the
  // run has completed.
  void CheckForStop();
  // Appends the run's row (LastSync, LastResult, Name, ID) to the schedule log. False when
  // the database is unavailable or refuses the row (LastError says why).
  bool InsertScheduleLog(TTask& task);
  const std::string& LastError() const { return FLastError; }

 private:
  platform::TScheduleResponseClient FGUIService;
  std::mutex FStopLock;  // the stop event is made and closed by the state's thread
  platform::TStopEvent FStopHandle;
  TClock FClock;
  std::chrono::steady_clock::time_point FLastTimeSent;
  void PostCounts();

  std::string FLastError;
};
