#include "libs/task/AdditionalJob.h"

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
  Stopped = source.Stopped;
}

std::string TAdditionalJob::Desc() const { return CustomDesc.empty() ? DefaultDesc() : CustomDesc; }

namespace {
template <class T>
std::unique_ptr<TAdditionalJob> CloneAs(const TAdditionalJob& self) {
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

namespace {

// Language-file text `key` with one argument filled in.
std::string DescText(const char* key, const std::string& arg = std::string()) {
  return arg.empty() ? std::string(key) : std::string(key) + " " + arg;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string TAdditionalJob::WaitDesc() const {
  if (!Wait) return std::string();
  std::string text = DescText("TimeoutSec", std::to_string(Timeout));
  if (TimeoutAction == taKill) text += DescText("TimeoutKill");
  return text;
}

std::string TJobRunProgram::DefaultDesc() const {
  std::string text = DescText("RunProgram", FileNamePart(ExeName));
  if (!Param.empty()) text += DescText("Param", Param);
  if (Hide) text += DescText("RunHide");
  return text + WaitDesc();
}

std::string TJobCloseApp::DefaultDesc() const {
  return DescText("CloseApp") + " \"" + ExeName + "\"" + WaitDesc();
}

std::string TJobRunTask::DefaultDesc() const { return DescText("RunTasks", ExeName); }
