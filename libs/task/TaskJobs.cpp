// The job lists of TTask: before and after a run (check thread), before and after the
// real-time synchronisation of one item, and stopping them.
#include "libs/task/Task.h"

void TTask::ExecuteJobList(TAdditionalJobList& jobs, const TFileItem* item) {
  TJobItemPaths paths;
  if (item) {
    paths.Source = item->SourceFileName();
    paths.Target = item->TargetFileName();
  }
  States.Include(tsExecuteJob);
  try {
    for (auto& job : jobs) {
      if (!job->Enabled) continue;
      StateDesc = job->Desc();
      // The real-time lists take their parameters afresh for every item.
      if (item) job->ActualParam = job->Param;
      SetRunningJob(job.get());
      job->Execute(*this, item ? &paths : nullptr);
      SetRunningJob(nullptr);
    }
  } catch (...) {
    SetRunningJob(nullptr);
    States.Exclude(tsExecuteJob);
    throw;
  }
  States.Exclude(tsExecuteJob);
}

void TTask::SetRunningJob(TAdditionalJob* job) {
  std::lock_guard<std::mutex> lock(FRunningJobLock);
  FRunningJob = job;
}

void TTask::ExecuteJobBeforeRun() { ExecuteJobList(JobsBeforeRun, nullptr); }
void TTask::ExecuteJobAfterRun() { ExecuteJobList(JobsAfterRun, nullptr); }
void TTask::ExecuteJobBeforeRealtime(const TFileItem& item) { ExecuteJobList(JobsBeforeRealtime, &item); }
void TTask::ExecuteJobAfterRealtime(const TFileItem& item) { ExecuteJobList(JobsAfterRealtime, &item); }

void TTask::StopJobs() {
  States.Include(tsStoppingJob);
  // Every before-run job is marked first: waking the running one lets the check thread
  // go on to the next job at once, which must already find itself stopped.
  for (auto& job : JobsBeforeRun)
    if (job->Enabled) job->Stopped = true;
  for (auto& job : JobsBeforeRun)
    if (job->Enabled) job->Stop();
  // A job of another list that runs now (an after-run job waiting for a task, say) ends
  // its wait too; the jobs after it still run, as clean-up after a stopped run should.
  {
    std::lock_guard<std::mutex> lock(FRunningJobLock);
    if (FRunningJob) FRunningJob->Stop();
  }
  States.Exclude(tsStoppingJob);
}

void TTask::ClearJobStops() {
  for (TAdditionalJobList* list : {&JobsBeforeRun, &JobsAfterRun, &JobsBeforeRealtime, &JobsAfterRealtime})
    for (auto& job : *list) job->Stopped = false;
}
