// TRunHost: the controller's side of one headless run. It hosts the response service on a
// socket of its own (named after the service, passed to brindle in
// QUILLMERE_RESPONSE_SOCKET) and a message endpoint (brindle's "apphandle"), starts brindle
// in command-line mode with item and byte counts asked for, and gathers what they report
// into a TRunView. A stop is asked for by the stop file and the run's stop event.
//
// Threads: one owner thread calls everything; the service's handler runs on the server's
// thread and only queues states and wakes the owner. Failures are results.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "controller/RunProgressLine.h"
#include "platform/MessageEndpoint.h"
#include "platform/ScheduleResponseServer.h"
#include "platform/WakeEvent.h"

class TRunHost {
 public:
  TRunHost();
  ~TRunHost();
  TRunHost(const TRunHost&) = delete;
  TRunHost& operator=(const TRunHost&) = delete;

  // Hosts the service and the endpoint and starts brindle for task `id`. False with the
  // reason in `error` when any of them fails.
  bool Start(const std::string& id, std::string* error);
  // Waits up to timeoutMs for a report, the end of brindle or `extraFd` (a signal's wake
  // descriptor; -1: none) becoming readable, and takes in every report that arrived.
  // True while brindle runs.
  bool Wait(int timeoutMs, int extraFd = -1);
  // States reported since the last call, in arrival order.
  std::deque<TTaskState> TakeStates();
  const TRunView& View() const { return FView; }
  // Brindle reported that the run started, and that it completed.
  bool Started() const { return FStarted; }
  bool Completed() const { return FCompleted; }
  bool Ended() const { return FEnded; }
  int ExitCode() const { return FExitCode; }
  // Asks the run to stop: the stop file and the stop event.
  void RequestStop();

 private:
  void OnReport(platform::TScheduleResponseOp op, const std::vector<platform::TRpcValue>& args);
  void TakeMessages();
  void TakeState(TTaskState state);

  std::string FID;
  platform::TMessageEndpoint FEndpoint;
  platform::TScheduleResponseServer FServer;
  platform::TWakeEvent FWake;
  std::mutex FLock;
  std::deque<TTaskState> FPending;  // from the server's thread
  std::deque<TTaskState> FStates;   // for TakeStates
  pid_t FPid = 0;
  int FPidFd = -1;
  bool FEnded = false;
  int FExitCode = 0;
  bool FStarted = false, FCompleted = false;
  TRunView FView;
  std::chrono::steady_clock::time_point FCopyStart;
  bool FCopying = false;
};
