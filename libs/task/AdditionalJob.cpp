/*
 * Implements the settings copy, stop signalling, cloning, the factory and the generated
 * descriptions shared by the job classes. A Stop reaches a waiting Execute through the TWakeEvent
 * that a TStopWake registers under FWakeLock for one execution.
 */
#include "libs/task/AdditionalJob.h"

#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/utils/PathUtils.h"
#include "platform/WakeEvent.h"

void TAdditionalJob::Assign(const TAdditionalJob& source) {
  ExeName = source.ExeName;
  Param = source.Param;
  WorkingDir = source.WorkingDir;
  Timeout = source.Timeout;
  TimeoutAction = source.TimeoutAction;
  Wait = source.Wait;
  Hide = source.Hide;
  CustomDesc = source.CustomDesc;
  Enabled = source.Enabled;
  Stopped = source.Stopped.load();
}

void TAdditionalJob::Stop() {
  // Stopped is set before the lock is taken, and TStopWake checks it after registering under the
  // same lock. A stop that races with the start of a wait is therefore seen by one side or the
  // other.
  Stopped = true;
  std::lock_guard<std::mutex> lock(FWakeLock);
  if (FWake) FWake->Signal();
}

// Converts seconds to milliseconds, capped so the product fits an int: 30 gives 30000, and
// anything above 2000000 gives 2000000000.
int TAdditionalJob::TimeoutMs() const { return Timeout <= 0 ? 0 : (Timeout > 2000000 ? 2000000000 : Timeout * 1000); }

TAdditionalJob::TStopWake::TStopWake(TAdditionalJob& job)
    : FJob(job), FEvent(std::make_unique<platform::TWakeEvent>()) {
  std::lock_guard<std::mutex> lock(FJob.FWakeLock);
  FJob.FWake = FEvent.get();
  // A stop that came before the wake existed must still end the first wait.
  if (FJob.Stopped) FEvent->Signal();
}

TAdditionalJob::TStopWake::~TStopWake() {
  std::lock_guard<std::mutex> lock(FJob.FWakeLock);
  // Cleared under the lock, so a later Stop never signals the event this object is about to
  // destroy.
  FJob.FWake = nullptr;
}

int TAdditionalJob::TStopWake::Fd() const { return FEvent->Fd(); }

std::string TAdditionalJob::Desc() const { return CustomDesc.empty() ? DefaultDesc() : CustomDesc; }

namespace {
template <class T>
std::unique_ptr<TAdditionalJob> CloneAs(const TAdditionalJob& self) {
  // The copy goes through Assign, so it shares the settings and the stop flag but not ActualParam.
  auto copy = std::make_unique<T>();
  copy->Assign(self);
  return copy;
}
}  // namespace

std::unique_ptr<TAdditionalJob> TJobRunProgram::Clone() const { return CloneAs<TJobRunProgram>(*this); }
std::unique_ptr<TAdditionalJob> TJobCloseApp::Clone() const { return CloneAs<TJobCloseApp>(*this); }
std::unique_ptr<TAdditionalJob> TJobRunTask::Clone() const { return CloneAs<TJobRunTask>(*this); }

std::unique_ptr<TAdditionalJob> CreateAdditionalJob(int jobType) {
  switch (jobType) {
    case jtRunProgram: return std::make_unique<TJobRunProgram>();
    case jtCloseApp: return std::make_unique<TJobCloseApp>();
    case jtRunTask: return std::make_unique<TJobRunTask>();
    default: return nullptr;
  }
}

TAdditionalJobList CloneJobList(const TAdditionalJobList& jobs) {
  TAdditionalJobList copy;
  copy.reserve(jobs.size());
  for (const auto& job : jobs) copy.push_back(job->Clone());
  return copy;
}

std::string TAdditionalJob::WaitDesc() const {
  // Without Wait, no timeout text is added at all.
  if (!Wait) return std::string();
  std::string text = ResFormat("TimeoutSec", {Timeout});
  if (TimeoutAction == taKill) text += ResString("TimeoutKill");
  return text;
}

std::string TJobRunProgram::DefaultDesc() const {
  std::string text = ResFormat("RunProgram", {ExtractFileName(ExeName)});
  if (!Param.empty()) text += ResFormat("Param", {Param});
  if (Hide) text += ResString("RunHide");
  return text + WaitDesc();
}

std::string TJobCloseApp::DefaultDesc() const {
  return ResString("CloseApp") + " \"" + ExeName + "\"" + WaitDesc();
}

std::string TJobRunTask::DefaultDesc() const { return ResFormat("RunTasks", {ExeName}); }
