// The close-applications job: processes are found by executable name in /proc and
// asked to end with SIGTERM (the polite close a desktop sends); with the kill action a
// process that outlives the wait gets SIGKILL.
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/config/Debug.h"
#include "libs/res/ResFormat.h"
#include "libs/utils/PathUtils.h"
#include "libs/task/AdditionalJob.h"
#include "libs/task/Task.h"
#include "libs/config/ConfigVariables.h"
#include "platform/Process.h"

namespace {

// How long a close without Wait gives the polite request before looking again: long
// enough for a program to save and quit, and the wait ends as soon as all have ended.
constexpr int kCloseGraceMs = 2000;
// The kernel keeps this many bytes of a process's name.
constexpr size_t kCommLength = 15;


// Names compare ignoring ASCII case, with a ".exe" ending ignored on either side.
std::string NameKey(std::string name) {
  name = LowerCase(name);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

bool Matches(const platform::TProcessEntry& p, const std::string& key) {
  if (NameKey(ExtractFileName(p.ExePath)) == key) return true;
  const std::string comm = NameKey(p.Comm);
  return comm == key || (p.Comm.size() == kCommLength && key.size() > kCommLength &&
                         key.compare(0, kCommLength, LowerCase(p.Comm)) == 0);
}

// This process, and every brindle: closing them would end this synchronisation or
// another task's run.
bool Protected(const platform::TProcessEntry& p, const std::string& selfExe) {
  return p.Pid == ::getpid() || p.ExePath == selfExe || ExtractFileName(p.ExePath) == "brindle";
}

}  // namespace

void TJobCloseApp::Execute(TTask& mainTask, const TJobItemPaths*) {
  if (Stopped) return;
  std::vector<std::string> keys;
  for (const std::string& part : SplitString(ExpandVariables(ExeName), ";")) {
    const std::string key = NameKey(ExtractFileName(Trim(part)));
    if (!key.empty()) keys.push_back(key);
  }
  if (keys.empty()) return;
  const std::string selfExe = platform::ExecutablePath();
  // The processes to close now; the names that matched only protected ones are reported.
  auto collect = [&](std::set<std::string>* refused) {
    std::vector<std::unique_ptr<platform::TProcessRef>> refs;
    for (const platform::TProcessEntry& p : platform::ListProcesses()) {
      for (const std::string& key : keys) {
        if (!Matches(p, key)) continue;
        if (Protected(p, selfExe)) {
          if (refused) refused->insert(key);
        } else if (refs.size() < 1000) {
          refs.push_back(std::make_unique<platform::TProcessRef>(p.Pid));
        }
        break;
      }
    }
    return refs;
  };

  std::set<std::string> refused;
  auto refs = collect(&refused);
  for (const std::string& key : refused) {
    const std::string line = ResFormat("CloseAppRefused", {Desc(), key});
    mainTask.AdditionalInfos.push_back(line);
    DebugWrite(line);
  }
  if (refs.empty()) return;
  for (auto& r : refs) r->Signal(false);
  DebugWrite("Close applications: asked " + std::to_string(refs.size()) + " process(es) to end: " + Desc());

  if (Timeout < 0) DebugWrite("Job timeout " + std::to_string(Timeout) + " counts as 0: " + Desc());
  TStopWake wake(*this);
  const bool ended = platform::WaitForProcessesToEnd(refs, Wait ? TimeoutMs() : kCloseGraceMs, wake.Fd());
  if (!ended && Wait && TimeoutAction == taKill) {
    for (auto& r : refs)
      if (r->Alive()) r->Signal(true);
    // SIGKILL cannot be refused; the wait only covers the moment it takes to land.
    platform::WaitForProcessesToEnd(refs, kCloseGraceMs);
  }
  bool survivors = false;
  for (auto& r : refs) survivors = survivors || r->Alive();
  if (survivors) {
    const std::string line = ResFormat("UnableCloseAllProcess", {Desc()});
    mainTask.AdditionalInfos.push_back(line);
    DebugWrite(line);
  }
}
