// Additional jobs of a task: programs to start, applications to close and tasks
// to run before or after a synchronisation. This unit holds the job records, the
// factory that makes a job from its stored type, and the descriptions; running
// them belongs to the run lifecycle. Jobs are owned by their task's job lists.
// Not locked: built and edited on the thread that loads or edits the task.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/base/TaskTypes.h"

class TTask;

class TAdditionalJob {
 public:
  virtual ~TAdditionalJob() = default;

  virtual TAdditionalJobType JobType() const = 0;
  // The description generated from the settings (language-file texts).
  virtual std::string DefaultDesc() const = 0;
  // A new job of the same class with the same settings.
  virtual std::unique_ptr<TAdditionalJob> Clone() const = 0;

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
  bool Stopped = false;

 protected:
  // "TimeoutSec"/"TimeoutKill" suffix shared by the program and close descriptions.
  std::string WaitDesc() const;
};

class TJobRunProgram : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtRunProgram; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;
};

class TJobCloseApp : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtCloseApp; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;
};

class TJobRunTask : public TAdditionalJob {
 public:
  TAdditionalJobType JobType() const override { return jtRunTask; }
  std::string DefaultDesc() const override;
  std::unique_ptr<TAdditionalJob> Clone() const override;

 protected:
  TTask* FCurrentTask = nullptr;  // the task being run now; not owned
};

// The job class for a stored job type (0 run program, 1 close applications,
// 2 run tasks), enabled. Any other type has no job class: nullptr, and the
// caller drops the entry.
std::unique_ptr<TAdditionalJob> CreateAdditionalJob(int jobType);

using TAdditionalJobList = std::vector<std::unique_ptr<TAdditionalJob>>;
// Deep copy of a job list.
TAdditionalJobList CloneJobList(const TAdditionalJobList& jobs);
