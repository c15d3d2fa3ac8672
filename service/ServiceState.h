// What the schedule service knows of each task's runs, kept for the service manager and
// the command-line controller: the last state and progress that a run reported to the
// response service, when the service last started and ended a run of it and how that
// ended, and up to when its schedule has been dealt with (the base of the missed-run rule).
//
// Stored in ConfigFolder/ServiceState.ini, one section per task identifier, rewritten
// atomically on every change, so a reader in another process never sees a partial file:
//   State (TTaskState ordinal), Mode (TRunningMode ordinal), Progress (state text),
//   Percent, Updated, RunStarted, RunEnded, Outcome, Checked, IntervalRun
// and the section [Service] with BootID (the boot whose start-up tasks have run).
// Thread-safe (one lock): the response service's thread and the scheduler's thread write.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "libs/base/DateTime.h"

struct TTaskServiceState {
  int State = 0;
  int Mode = 0;
  std::string Progress;
  int Percent = 0;
  TDateTime Updated = 0;
  TDateTime RunStarted = 0;
  TDateTime RunEnded = 0;
  std::string Outcome;       // "" while none ended; "completed", "crashed (signal 11)", ...
  TDateTime Checked = 0;     // every schedule slot up to this moment has been dealt with
  TDateTime IntervalRun = 0; // the last run started by a minute interval
};

class TServiceState {
 public:
  // `path` empty: the file is never written (tests of the scheduler's logic).
  explicit TServiceState(std::string path);

  // Reads the file (a missing one is empty).
  void Load();
  TTaskServiceState Get(const std::string& id) const;
  bool Has(const std::string& id) const;
  std::map<std::string, TTaskServiceState> All() const;

  // Each change is written at once (failures are reported by LastError, never thrown).
  void ReportState(const std::string& id, int state, int mode, TDateTime at);
  void ReportProgress(const std::string& id, const std::string& text, int percent, TDateTime at);
  void RunStarted(const std::string& id, TDateTime at);
  void RunEnded(const std::string& id, const std::string& outcome, TDateTime at);
  void SetChecked(const std::string& id, TDateTime upTo);
  void SetIntervalRun(const std::string& id, TDateTime at);
  void Forget(const std::string& id);
  std::string BootID() const;
  void SetBootID(const std::string& bootID);
  std::string LastError() const;

 private:
  void Save();  // with FLock held

  const std::string FPath;
  mutable std::mutex FLock;
  std::map<std::string, TTaskServiceState> FTasks;
  std::string FBootID;
  std::string FLastError;
};
