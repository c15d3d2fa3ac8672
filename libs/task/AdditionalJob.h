// Additional jobs of a task: programs to start, applications to close and tasks
// to run before or after a synchronisation. This unit holds the job records, the
// factory that makes a job from its stored type and the descriptions; each job
// class executes itself (JobRunProgram.cpp, JobCloseApp.cpp, JobRunTask.cpp).
// Jobs are owned by their task's job lists.
//
// Threads: built and edited on the thread that loads or edits the task; Execute runs
// on the check thread (or the real-time caller); Stop may come from any thread while
// Execute runs and never waits for it. A failure is one line in the main task's
// AdditionalInfos; Execute never throws for a job that cannot run, and never hangs
// on one (a stop request ends every wait).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/base/TaskTypes.h"

class TTask;
namespace platform {
class TWakeEvent;
}

// The file item a real-time job runs for: the values of %SOURCE% and %TARGET%.
struct TJobItemPaths {
  std::string Source;
  std::string Target;
};

class TAdditionalJob {
 public:
  virtual ~TAdditionalJob() = default;

  virtual TAdditionalJobType JobType() const = 0;
  // The description generated from the settings (language-file texts).
  virtual std::string DefaultDesc() const = 0;
  // A new job of the same class with the same settings.
  virtual std::unique_ptr<TAdditionalJob> Clone() const = 0;
  // Runs the job for `mainTask`; `item` is set for the real-time lists. A job whose
  // stop was requested does not start.
  virtual void Execute(TTask& mainTask, const TJobItemPaths* item = nullptr) = 0;
  // Asks a running Execute to end its waits; sets Stopped.
  virtual void Stop();

  // Copies every setting and the stop flag; not ActualParam.
  void Assign(const TAdditionalJob& source);
  // CustomDesc when set, else the generated description.
  std::string Desc() const;

  std::string ExeName;
  std::string Param;
  std::string ActualParam;
  std::string WorkingDir;
  int Timeout = 30;
  TTimeoutAction TimeoutAction = taIgnore;
  bool Wait = false;
  bool Hide = false;
  std::string CustomDesc;
  bool Enabled = true;
  std::atomic<bool> Stopped{false};

 protected:
  // "TimeoutSec"/"TimeoutKill" suffix shared by the program and close descriptions.
  std::string WaitDesc() const;
  // Timeout in milliseconds; a negative setting counts as 0 (never "wait for ever").
  int TimeoutMs() const;
  // The wake-up a Stop raises while Execute waits: made for one execution.
  class TStopWake {
   public:
    explicit TStopWake(TAdditionalJob& job);
    ~TStopWake();
    int Fd() const;

   private:
    TAdditionalJob& FJob;
    std::unique_ptr<platform::TWakeEvent> FEvent;
  };
  std::mutex FWakeLock;
  platform::TWakeEvent* FWake = nullptr;  // set while Execute waits (under FWakeLock)
};

// Starts ExeName with the parameters split into words like a shell would (no shell),
// variables and %SOURCE%/%TARGET% substituted inside each word; waits as set. The
// program leads its own process group, which the kill action ends as a whole.
class TJobRunProgram : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtRunProgram; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;
  void Execute(TTask& mainTask, const TJobItemPaths* item = nullptr) override;
};

// Ends running processes by executable name: SIGTERM, then (with Wait) waits and, for
// the kill action, SIGKILL. Never this process or a brindle process.
class TJobCloseApp : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtCloseApp; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;
  void Execute(TTask& mainTask, const TJobItemPaths* item = nullptr) override;
};

// Runs tasks of the process-wide group one after another, each headless in its own
// brindle process, waiting for each. The task itself and tasks whose run-tasks jobs
// lead back to it are refused.
class TJobRunTask : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtRunTask; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;
  void Execute(TTask& mainTask, const TJobItemPaths* item = nullptr) override;
  void Stop() override;

 protected:
  std::mutex FCurrentLock;
  std::string FCurrentTask;  // identifier of the task being run now ("" between tasks)
};

// The job class for a stored job type (0 run program, 1 close applications,
// 2 run tasks), enabled. Any other type has no job class: nullptr, and the
// caller drops the entry.
std::unique_ptr<TAdditionalJob> CreateAdditionalJob(int jobType);

using TAdditionalJobList = std::vector<std::unique_ptr<TAdditionalJob>>;
// Deep copy of a job list.
TAdditionalJobList CloneJobList(const TAdditionalJobList& jobs);
