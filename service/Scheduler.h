// TScheduler: runs tasks on time. It reads every task of the task-group folder and its
// schedule file, follows changes to them (inotify), starts `brindle /type=1 /id=N /mode=1`
// when a schedule item falls due, when a real-time task's source folders have been quiet
// for its delay after a burst of changes, and on the event triggers it can see (the
// service starting with the system, a device mounted). It hosts the response service the
// runs report to and keeps each task's last state (TServiceState).
//
// Rules: one run of a task at a time (a run that falls due while the task runs, here or in
// another process, waits its turn, and several such wishes make one run); at most
// MaxParallelRuns runs at once; a schedule slot missed while the service was down or the
// machine slept runs once when noticed, not once per slot.
//
// Threads: Start and Stop on one thread; the scheduler's own loop thread does the work, a
// small waiter thread per run reaps it, the response service has its thread. Stop asks
// every run it started to stop (stop file), waits for them to end and records how each
// ended before it returns.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/SchedulerClock.h"

class TServiceState;

// How a run came about (journal lines and the tests).
enum TRunReason { rrSchedule, rrMissed, rrRealtime, rrStartup, rrInsertion, rrLogoff, rrShutdown, rrFallback };
const char* RunReasonText(TRunReason reason);

// Whether a finished run's AutoShutdown may power the machine off now: only when the item
// asked for it, the service is not stopping, and no other run is active or waiting (ours
// or a task run by another process).
bool ShouldPowerOffAfterRun(bool autoShutdown, bool stopping, int otherRunsActive, int runsWaiting,
                            bool foreignRunActive);

struct TSchedulerOptions {
  std::string BrindlePath;  // "" = brindle beside this program
  int MaxParallelRuns = 4;
  std::shared_ptr<TSchedulerClock> Clock;  // null = TSchedulerClock::FromEnvironment()
  // Journal lines with a syslog priority (3 error, 4 warning, 5 notice, 6 info).
  std::function<void(int priority, const std::string& line)> Log;  // null = standard error
  std::function<int(std::string* error)> PowerOff;                 // null = logind's PowerOff
  std::string ResponseSocket;  // "" = the runtime folder's service socket
  bool HostResponseService = true;
  int ReloadDelayMs = 200;      // quiet time after a task or schedule file changed
  int StopWaitMs = 60000;       // how long Stop waits for runs to end once asked to stop
  long MaxWatches = -1;         // real-time watches this service may use (-1: the system's limit)
  int FallbackPeriodSeconds = 300;  // period of real-time tasks that could not be watched
  bool StartupTrigger = true;   // run start-up tasks once per boot
  bool LoginTriggers = true;    // log-off and shut-down tasks (logind on the system bus)
  std::string StateFile;        // "" = ConfigFolder/ServiceState.ini
};

class TScheduler {
 public:
  explicit TScheduler(TSchedulerOptions options);
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  // Returns once the scheduler runs on its own threads. False (with `error`) when it
  // cannot watch the task folder or host the response service; nothing runs then.
  bool Start(std::string* error = nullptr);
  // Returns once every run it started has ended and been recorded.
  void Stop();

  TServiceState& State();

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};
