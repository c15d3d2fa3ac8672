/*
 * Runs the schedule on one loop thread. That thread keeps the loaded tasks and decides when each
 * is due from its schedule, real-time changes, mount changes and log-off, shut-down and start-up
 * triggers. Each run is a separate brindle process with a waiter thread, which hands its end back
 * through a mutex-guarded list and a wake event. The response service's own thread records
 * progress straight into the service state. Every trigger goes through Enqueue, which keeps at
 * most one pending request per task, and StartPending turns requests into runs within the parallel
 * limit. Start does all setup before the loop thread exists, and Stop joins that thread, which
 * drains every run before it leaves.
 */
#include "service/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/task/TaskRunState.h"
#include "platform/DirReader.h"
#include "platform/Folders.h"
#include "platform/Inotify.h"
#include "platform/LoginMonitor.h"
#include "platform/MountWatch.h"
#include "platform/Mounts.h"
#include "platform/PowerOff.h"
#include "platform/Process.h"
#include "platform/ScheduleResponseServer.h"
#include "platform/Spawn.h"
#include "platform/SystemError.h"
#include "platform/WakeEvent.h"
#include "service/Journal.h"
#include "service/RealtimeWatch.h"
#include "service/ScheduledTask.h"
#include "service/ServiceState.h"

using Steady = std::chrono::steady_clock;

const char* RunReasonText(TRunReason reason) {
  switch (reason) {
    case rrSchedule: return "schedule";
    case rrMissed: return "missed schedule";
    case rrRealtime: return "real-time change";
    case rrStartup: return "start-up";
    case rrInsertion: return "device insertion";
    case rrLogoff: return "log-off";
    case rrShutdown: return "shut-down";
    case rrFallback: return "periodic real-time fallback";
  }
  return "?";
}

// Powers off only with nothing else going on: (true, false, 0, 0, false) gives true. A single
// other run, a waiting request or another process running a task keeps the machine on.
bool ShouldPowerOffAfterRun(bool autoShutdown, bool stopping, int otherRunsActive, int runsWaiting,
                            bool foreignRunActive) {
  return autoShutdown && !stopping && otherRunsActive == 0 && runsWaiting == 0 && !foreignRunActive;
}

namespace {

// Sub-folders watched in the configuration folder.
constexpr const char* kTaskExt = ".task";
// Waits are cut into pieces of at most this length, so a clock that jumps (sleep,
// resume, a changed time) is noticed soon after.
constexpr int64_t kMaxWaitMs = 30000;
// Another process's run raises no event here, so the loop rechecks this often while a request
// waits for one.
constexpr int64_t kForeignPollMs = 1000;
// Used for both the retry of missing real-time roots and the rewatch of the task and schedule
// folders.
constexpr int64_t kRetryRootsMs = 2000;

// Digits only, 1 to 18 characters. Report arguments and file names failing this are ignored.
bool IsTaskIDText(const std::string& s) {
  if (s.empty() || s.size() > 18) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `ended` false means the process could not be waited for. Codes above 128 read as signals: 137
// gives "crashed (signal 9)".
std::string OutcomeText(bool ended, int exitCode) {
  if (!ended) return "lost";
  if (exitCode == 0) return "completed";
  if (exitCode > 128) return "crashed (signal " + std::to_string(exitCode - 128) + ")";
  return "failed (exit code " + std::to_string(exitCode) + ")";
}

}  // namespace

class TScheduler::TImpl {
 public:
  // Fills in each option left empty. A bad clock setting is only kept here and logged at Start.
  explicit TImpl(TSchedulerOptions options) : FOptions(std::move(options)) {
    if (!FOptions.Clock) {
      std::string error;
      FOptions.Clock = TSchedulerClock::FromEnvironment(&error);
      if (!error.empty()) FClockError = error;
    }
    if (!FOptions.Log) FOptions.Log = [](int priority, const std::string& line) { JournalLine(priority, line); };
    if (!FOptions.PowerOff) FOptions.PowerOff = [](std::string* error) { return platform::RequestPowerOff(error); };
    if (FOptions.BrindlePath.empty()) FOptions.BrindlePath = platform::ExecutableFolder() + "brindle";
    // Zero or a negative limit becomes 1, so StartPending can always start something.
    if (FOptions.MaxParallelRuns < 1) FOptions.MaxParallelRuns = 1;
    FConfig = TConfig::GetInstance();
    FState = std::make_unique<TServiceState>(
        FOptions.StateFile.empty() ? FConfig->ConfigFolder() + "ServiceState.ini" : FOptions.StateFile);
    FRealtime = std::make_unique<TRealtimeWatch>(FOptions.MaxWatches, FOptions.Log);
  }

  ~TImpl() { Stop(); }

  TServiceState& State() { return *FState; }

  // A second Start while the thread runs does nothing. State is loaded before the tasks so that
  // saved Checked and IntervalRun times can drive missed runs. The folders are watched before the
  // tasks are listed, so a task file written meanwhile still raises an event.
  bool Start(std::string* error) {
    if (FThread.joinable()) return true;
    if (!FClockError.empty()) Log(kJournalWarning, FClockError);
    FState->Load();
    FTaskFolder = FConfig->TaskGroupFolder();
    FScheduleFolder = FConfig->ScheduleFolder();
    // Only the task and schedule folder watches are required. Failures of real-time watching, the
    // mount watch, login triggers or the response server are logged and Start goes on.
    if (int e = FTaskWatch.Open(); e != 0) return Fail(error, "inotify: " + platform::SystemErrorText(e));
    FTaskWd = FTaskWatch.AddWatch(FTaskFolder, true);
    if (FTaskWd < 0)
      return Fail(error, "cannot watch the task folder \"" + FTaskFolder + "\": " + platform::SystemErrorText(-FTaskWd));
    FScheduleWd = FTaskWatch.AddWatch(FScheduleFolder, true);
    if (FScheduleWd < 0)
      return Fail(error, "cannot watch the schedule folder \"" + FScheduleFolder + "\": " +
                             platform::SystemErrorText(-FScheduleWd));
    if (int e = FRealtime->Open(); e != 0)
      Log(kJournalWarning, "real-time watching unavailable (" + platform::SystemErrorText(e) + "): real-time tasks run periodically");
    if (FMountWatch.Open() != 0) Log(kJournalWarning, "the mount table cannot be watched: device insertion is not noticed");
    FMounts = MountKeys();
    if (FOptions.LoginTriggers) {
      std::string why;
      if (FLogin.Open(&why) != 0)
        Log(kJournalNotice, "log-off and shut-down triggers unavailable: " + why);
    }
    if (FOptions.HostResponseService) {
      std::string serverError;
      auto handler = [this](platform::TScheduleResponseOp op, const std::vector<platform::TRpcValue>& args) {
        OnReport(op, args);
      };
      if (!FServer.Start(FOptions.ResponseSocket, handler, &serverError))
        Log(kJournalWarning, "response service not hosted (" + serverError + "): run states are not recorded");
    }
    LoadAllTasks();
    // Runs after LoadAllTasks, since it enqueues from the loaded tasks.
    if (FOptions.StartupTrigger) StartupTrigger();
    FStopping = false;
    FThread = std::thread([this] { Loop(); });
    Log(kJournalInfo, "scheduler started: " + std::to_string(FTasks.size()) + " tasks, " +
                          std::to_string(FRealtime->WatchCount()) + " folders watched in real time");
    return true;
  }

  // The wake signal ends the loop's wait at once. The response server stops only after the join,
  // so reports from the runs drained at the end are still recorded.
  void Stop() {
    if (!FThread.joinable()) return;
    FStopping = true;
    FWake.Signal();
    FThread.join();
    FServer.Stop();
    Log(kJournalInfo, "scheduler stopped");
  }

 private:
  struct TRunRequest {
    std::string ID;
    TRunReason Reason = rrSchedule;
    bool AutoShutdown = false;
  };
  struct TRunning {
    pid_t Pid = 0;
    TRunReason Reason = rrSchedule;
    bool AutoShutdown = false;
    bool StopRequested = false;  // by the service, as it stops
    std::thread Waiter;
  };
  struct TEnded {
    std::string ID;
    bool Ended = false;
    int ExitCode = 0;
  };

  bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  void Log(int priority, const std::string& text) { FOptions.Log(priority, text); }

  std::string Label(const std::string& id) const {
    auto it = FTasks.find(id);
    return "task " + id + (it != FTasks.end() ? " (\"" + it->second.Name + "\")" : std::string());
  }

  // ---- The response service (its own thread).
  void OnReport(platform::TScheduleResponseOp op, const std::vector<platform::TRpcValue>& args) {
    using Op = platform::TScheduleResponseOp;
    // Reports are dropped unless the first argument is a task id and the argument count matches
    // the operation.
    if (args.empty() || !IsTaskIDText(args[0].Str)) return;
    const TDateTime now = FOptions.Clock->Now();
    if (op == Op::TaskStateChanged && args.size() == 3)
      FState->ReportState(args[0].Str, args[1].Int, args[2].Int, now);
    else if (op == Op::RefreshProgressStr && args.size() == 3)
      FState->ReportProgress(args[0].Str, args[1].Str, args[2].Int, now);
  }

  // ---- Tasks and their schedules (loop thread; Start before the thread exists).
  std::vector<std::string> ListTaskIDs() const {
    std::vector<std::string> ids;
    platform::TDirReader reader;
    if (reader.Open(FTaskFolder) != 0) return ids;
    platform::TDirEntry entry;
    while (reader.Next(entry)) {
      if (entry.Kind != platform::TDirEntryKind::File || !EndsText(kTaskExt, entry.Name)) continue;
      // Strips the 5 characters of ".task".
      const std::string id(entry.Name.substr(0, entry.Name.size() - 5));
      if (IsTaskIDText(id)) ids.push_back(id);
    }
    return ids;
  }

  void LoadAllTasks() {
    for (const std::string& id : ListTaskIDs()) LoadTask(id, /*atStart=*/true);
  }

  // (Re)loads one task; a task whose files are gone or broken is dropped (with a line).
  void LoadTask(const std::string& rawID, bool atStart, bool quiet = false) {
    TScheduledTask task;
    std::string error;
    const bool loaded = LoadScheduledTask(rawID, task, error);
    const std::string id = loaded ? task.ID : rawID;
    if (!loaded) {
      // A known task that no longer loads is dropped, along with its watches. An unknown one is
      // only warned about if its task file exists, so a schedule-folder event for a task without a
      // file stays silent.
      if (FTasks.erase(id)) {
        FRealtime->RemoveTask(id);
        Log(kJournalNotice, "task " + id + " removed from the schedule: " + error);
      } else if (platform::FileExists(FTaskFolder + rawID + kTaskExt)) {
        Log(kJournalWarning, "task " + rawID + " not scheduled: " + error);
      }
      return;
    }
    const TDateTime now = FOptions.Clock->Now();
    const TTaskServiceState saved = FState->Get(id);
    for (auto& item : task.Items) {
      if (!item->MinuteIntervalEnabled()) continue;
      // The interval counts from the last run it started, else from now.
      item->LastMinuteInterval = saved.IntervalRun != 0 ? saved.IntervalRun : TruncToMinute(now);
    }
    // Replaces any earlier copy, and with it the old NextDue.
    TScheduledTask& t = FTasks[id] = std::move(task);
    // Slots missed while the service was down run once at start.
    const bool known = FState->Has(id) && saved.Checked != 0 && saved.Checked < now;
    ComputeNextDue(t, atStart && known ? saved.Checked : now);
    if (atStart && t.NextDue != 0 && t.NextDue <= now) {
      Enqueue({id, rrMissed, t.DueItem && t.DueItem->AutoShutdown});
      AfterFire(t, now);
    } else if (t.NextDue != 0 && t.NextDue < now) {
      ComputeNextDue(t, now);  // a one-time past slot gives none; intervals fall due now
    }
    // Tasks without real-time get an empty list, which removes any watches they held.
    FRealtime->SetTask(id, t.Name, t.RealtimeEnabled ? t.SourceFolders : std::vector<std::string>{});
    if (!atStart && !quiet) Log(kJournalInfo, Label(id) + " (re)loaded; next run " + NextText(t));
  }

  std::string NextText(const TScheduledTask& t) const {
    return t.NextDue == 0 ? std::string("none") : DateTimeToText(t.NextDue);
  }

  // Takes the earliest non-zero slot over the enabled items. DueItem records which item gave it,
  // so that item's AutoShutdown decides for the run.
  static void ComputeNextDue(TScheduledTask& task, TDateTime base) {
    task.NextDue = 0;
    task.DueItem = nullptr;
    for (auto& item : task.Items) {
      if (!item->Enabled()) continue;
      const TDateTime t = item->GetNextSync(base);
      if (t == 0) continue;
      if (task.NextDue == 0 || t < task.NextDue) {
        task.NextDue = t;
        task.DueItem = item.get();
      }
    }
  }

  // After a due run was queued: the interval restarts from the run, every slot up to now is
  // dealt with, and the next slot comes strictly after both.
  void AfterFire(TScheduledTask& task, TDateTime now) {
    const TDateTime due = task.NextDue;
    for (auto& item : task.Items) {
      if (!item->Enabled() || !item->MinuteIntervalEnabled() || item->MinuteInterval <= 0) continue;
      // Intervals are in minutes and times in days: 60 minutes is 60/1440 ≈ 0.0417 day. One second
      // of slack counts an interval ending within a second as elapsed, and the next interval
      // counts from the slot or the current minute, whichever is later.
      if (item->LastMinuteInterval + item->MinuteInterval / 1440.0 <= now + 1.0 / SecsPerDay) {
        item->LastMinuteInterval = std::max(due, TruncToMinute(now));
        FState->SetIntervalRun(task.ID, item->LastMinuteInterval);
      }
    }
    FState->SetChecked(task.ID, now);
    // The base is one second past the later of now and the fired slot, so that slot cannot be
    // returned again.
    ComputeNextDue(task, std::max(now, due) + 1.0 / SecsPerDay);
  }

  void FireDueSchedules() {
    const TDateTime now = FOptions.Clock->Now();
    for (auto& [id, task] : FTasks) {
      // Each task fires at most once per pass.
      if (task.NextDue == 0 || task.NextDue > now) continue;
      Enqueue({id, rrSchedule, task.DueItem && task.DueItem->AutoShutdown});
      AfterFire(task, now);
    }
  }

  void ReadTaskFolderEvents() {
    std::vector<platform::TWatchEvent> events;
    while (FTaskWatch.Read(events)) {
      for (const auto& ev : events) {
        if (ev.Bits & platform::weOverflow) {
          FReloadAll = true;
          continue;
        }
        // A task or schedule folder's own removal is handled apart, before names are looked at.
        if ((ev.Wd == FTaskWd || ev.Wd == FScheduleWd) && (ev.Bits & (platform::weFolderGone | platform::weWatchEnded))) {
          FolderGone(ev.Wd == FTaskWd ? FTaskWd : FScheduleWd, ev.Wd == FTaskWd ? FTaskFolder : FScheduleFolder);
          continue;
        }
        std::string id = ev.Name;
        if (ev.Wd == FTaskWd) {
          if (!EndsText(kTaskExt, id)) continue;
          id.resize(id.size() - 5);
        } else if (ev.Wd != FScheduleWd) {
          continue;
        }
        // Schedule-folder entries are named by the bare task id.
        if (IsTaskIDText(id)) FDirty.insert(id);
      }
      events.clear();
    }
    // Every batch pushes the reload back by ReloadDelayMs, so a burst of writes is reloaded once,
    // after it settles.
    if (!FDirty.empty() || FReloadAll) FReloadAt = Steady::now() + std::chrono::milliseconds(FOptions.ReloadDelayMs);
  }

  // The task or schedule folder itself went away: its watch is gone with it, and without
  // a new one no task written later would ever be noticed.
  void FolderGone(int& wd, const std::string& folder) {
    FTaskWatch.RemoveWatch(wd);
    wd = -1;
    FReloadAll = true;
    Log(kJournalWarning, "the folder \"" + folder + "\" was removed; it is made again and watched");
    RewatchFolders();
  }

  // Makes the task and schedule folders again where missing and watches them; what is in
  // them is read again (the caller reloads every task).
  void RewatchFolders() {
    FRewatchAt.reset();
    // Only folders whose watch is gone are made again. If either still fails, FRewatchAt has the
    // loop try again after kRetryRootsMs.
    for (auto [wd, folder] : {std::pair<int*, std::string>{&FTaskWd, FTaskFolder}, {&FScheduleWd, FScheduleFolder}}) {
      if (*wd >= 0) continue;
      std::string error;
      // The folder is created with mode 0700 if missing. Its error is not used; AddWatch's result
      // decides.
      platform::ForceFolders(folder, &error, 0700);
      *wd = FTaskWatch.AddWatch(folder, true);
      if (*wd >= 0) continue;
      if (!FRewatchAt)
        Log(kJournalError, "cannot watch the folder \"" + folder + "\" again (" + platform::SystemErrorText(-*wd) + "); trying again");
      FRewatchAt = Steady::now() + std::chrono::milliseconds(kRetryRootsMs);
    }
    FReloadAll = true;
  }

  void ReloadDirty() {
    if (FReloadAll) {
      FReloadAll = false;
      // A full reload adds every known and every listed id. Known tasks whose file is gone then
      // fail to load and are dropped, and new files get loaded.
      std::set<std::string> ids(FDirty.begin(), FDirty.end());
      for (const auto& [id, t] : FTasks) ids.insert(id);
      for (const auto& id : ListTaskIDs()) ids.insert(id);
      FDirty = std::move(ids);
    }
    std::set<std::string> dirty;
    dirty.swap(FDirty);
    for (const auto& id : dirty) {
      LoadTask(id, /*atStart=*/false);
    }
    FReloadAt.reset();
  }

  // ---- Event triggers.
  void StartupTrigger() {
    const std::string boot = platform::BootID();
    // With an empty boot id, start-up tasks run on every service start.
    if (!boot.empty() && boot == FState->BootID()) return;  // this boot's start-up runs are done
    for (const auto& [id, task] : FTasks)
      if (task.Events.OnStartup) Enqueue({id, rrStartup, false});
    // The boot is recorded after the requests are queued, not after they run.
    FState->SetBootID(boot);
  }

  using TMountKeys = std::set<std::string>;
  // Each key is the mount point plus the device numbers, so a different device mounted at the same
  // point counts as added.
  static TMountKeys MountKeys() {
    TMountKeys keys;
    const auto table = platform::ReadSystemMountTable();
    for (const auto& m : table->Mounts())
      keys.insert(m.MountPoint + "\n" + std::to_string(m.Major) + ":" + std::to_string(m.Minor));
    return keys;
  }

  static bool Below(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return false;  // the root file system is never "inserted"
    // The path must equal the mount point or continue it with '/': "/media/usb" holds
    // "/media/usb/a" but not "/media/usb2".
    return path == mountPoint || (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
                                  path[mountPoint.size()] == '/');
  }

  void MountsChanged() {
    TMountKeys now = MountKeys();
    std::vector<std::string> added;
    for (const auto& key : now)
      if (!FMounts.count(key)) added.push_back(key.substr(0, key.find('\n')));
    FMounts = std::move(now);
    if (added.empty()) return;
    std::vector<std::string> candidates;
    // Ids are collected first because LoadTask below may erase the task from FTasks.
    for (const auto& [id, task] : FTasks)
      if (task.Events.OnInsertion) candidates.push_back(id);
    for (const auto& id : candidates) {
      LoadTask(id, false, /*quiet=*/true);  // a volume label may resolve now that its device is there
      auto it = FTasks.find(id);
      if (it == FTasks.end()) continue;
      bool hit = false;
      for (const auto& mp : added) {
        for (const auto& f : it->second.SourceFolders) hit = hit || Below(f, mp);
        for (const auto& f : it->second.TargetFolders) hit = hit || Below(f, mp);
      }
      if (hit) Enqueue({id, rrInsertion, false});
    }
  }

  // A shut-down waits (logind's delay lock) until the shut-down tasks have run; a log-off
  // of a user at a seat runs the log-off tasks.
  void LoginEvents() {
    std::vector<platform::TLoginEvent> events;
    FLogin.Process(events);
    for (const auto& e : events) {
      if (e.Kind == platform::TLoginEventKind::Logoff) {
        Log(kJournalNotice, "user " + e.User + " logged off");
        for (const auto& [id, task] : FTasks)
          if (task.Events.OnLogoff) Enqueue({id, rrLogoff, false});
      } else if (e.Kind == platform::TLoginEventKind::Shutdown) {
        // A new announcement replaces the list of shut-down tasks waited for. Any other event kind
        // cancels the wait without releasing.
        FShutdownRuns.clear();
        for (const auto& [id, task] : FTasks)
          if (task.Events.OnShutdown) {
            Enqueue({id, rrShutdown, false});
            FShutdownRuns.insert(id);
          }
        FShutdownAnnounced = true;
        Log(kJournalNotice, "shut-down announced: " + std::to_string(FShutdownRuns.size()) +
                                " task(s) run first, as long as the login manager waits");
      } else {
        FShutdownRuns.clear();
        FShutdownAnnounced = false;
      }
    }
  }

  void ReleaseShutdownWhenDone() {
    if (!FShutdownAnnounced) return;
    // Keeps only the shut-down tasks still waiting or running. Once none are left, the login
    // manager is told the shut-down may go on.
    for (auto it = FShutdownRuns.begin(); it != FShutdownRuns.end();) {
      const bool waiting = std::any_of(FPending.begin(), FPending.end(), [&](const TRunRequest& r) { return r.ID == *it; });
      it = waiting || FRunning.count(*it) ? std::next(it) : FShutdownRuns.erase(it);
    }
    if (FShutdownRuns.empty()) {
      FShutdownAnnounced = false;
      FLogin.ReleaseShutdown();
      Log(kJournalNotice, "shut-down tasks done: the shut-down goes on");
    }
  }

  // ---- Real-time.
  void ReadRealtimeEvents() {
    TRealtimeWatch::TEvents events;
    FRealtime->Read(events);
    const auto now = Steady::now();
    if (events.Overflow) {
      Log(kJournalWarning, "real-time: change events were lost (queue overflow); every real-time task runs now");
      for (const auto& [id, task] : FTasks)
        if (task.RealtimeEnabled) FBurstEnd[id] = now;
    }
    for (const auto& id : events.Changed) {
      auto it = FTasks.find(id);
      if (it == FTasks.end() || !it->second.RealtimeEnabled) continue;
      // Each change moves the run to the task's delay after it: one run per burst.
      FBurstEnd[id] = now + std::chrono::milliseconds(it->second.RealtimeDelayMs);
    }
  }

  void FireRealtime() {
    const auto now = Steady::now();
    for (auto it = FBurstEnd.begin(); it != FBurstEnd.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      Enqueue({it->first, rrRealtime, false});
      it = FBurstEnd.erase(it);
    }
    // The retry runs at most every kRetryRootsMs. Tasks whose root came back run once.
    if (now >= FNextRetry) {
      FNextRetry = now + std::chrono::milliseconds(kRetryRootsMs);
      for (const auto& id : FRealtime->Retry()) Enqueue({id, rrRealtime, false});
    }
    for (const auto& id : FRealtime->TasksNeedingFallback()) {
      auto& next = FFallbackAt[id];
      // The first sighting only schedules the run one period ahead (300 s by default from the
      // host), so fallback runs start a period after the limit is hit.
      if (next == Steady::time_point{}) next = now + std::chrono::seconds(FOptions.FallbackPeriodSeconds);
      if (next > now) continue;
      Enqueue({id, rrFallback, false});
      next = now + std::chrono::seconds(FOptions.FallbackPeriodSeconds);
    }
  }

  // ---- Runs.
  void Enqueue(TRunRequest request) {
    for (auto& r : FPending) {
      if (r.ID != request.ID) continue;
      // Merges into the request already waiting; that request's reason and place in the queue
      // stay.
      r.AutoShutdown = r.AutoShutdown || request.AutoShutdown;  // one run serves both wishes
      return;
    }
    Log(kJournalInfo, Label(request.ID) + " due (" + RunReasonText(request.Reason) + ")");
    FPending.push_back(std::move(request));
  }

  void StartPending() {
    // Recomputed each pass, so WaitMs polls only while a request really waits on another process.
    FWaitingForeign = false;
    for (auto it = FPending.begin(); it != FPending.end();) {
      if (FRunning.count(it->ID)) {
        ++it;  // waits for its own run to end
        continue;
      }
      // Dropped if the task was unloaded or its file is gone by now.
      if (!FTasks.count(it->ID) || !platform::FileExists(FTaskFolder + it->ID + kTaskExt)) {
        Log(kJournalNotice, "task " + it->ID + " was removed before its run; nothing started");
        it = FPending.erase(it);
        continue;
      }
      if (IsTaskRunning(it->ID)) {
        FWaitingForeign = true;  // another process runs it: start when that run ends
        ++it;
        continue;
      }
      // At the limit the scan stops, so later requests keep their order. Requests before this
      // point still run.
      if (static_cast<int>(FRunning.size()) >= FOptions.MaxParallelRuns) break;
      StartRun(*it);
      it = FPending.erase(it);
    }
  }

  void StartRun(const TRunRequest& request) {
    const std::vector<std::string> argv = {FOptions.BrindlePath, "/type=1", "/id=" + request.ID, "/mode=1"};
    platform::TSpawnOptions spawnOptions;
    spawnOptions.DiscardOutput = false;  // its complaints belong in the journal too
    pid_t pid = 0;
    const TDateTime now = FOptions.Clock->Now();
    if (int e = platform::SpawnProcess(argv, spawnOptions, pid); e != 0) {
      // A run that cannot be spawned is recorded as ended with this outcome and never enters
      // FRunning.
      const std::string outcome = "not started: " + FOptions.BrindlePath + ": " + platform::SystemErrorText(e);
      Log(kJournalError, Label(request.ID) + " " + outcome);
      FState->RunEnded(request.ID, outcome, now);
      return;
    }
    FState->RunStarted(request.ID, now);
    Log(kJournalInfo, Label(request.ID) + " started (" + RunReasonText(request.Reason) + "), process " + std::to_string(pid));
    TRunning& run = FRunning[request.ID];
    run.Pid = pid;
    run.Reason = request.Reason;
    run.AutoShutdown = request.AutoShutdown;
    // The waiter gets copies of the id and pid, since the request and the map entry may be gone
    // when it finishes.
    run.Waiter = std::thread([this, id = request.ID, pid] {
      int exitCode = 0;
      const bool ended = platform::WaitForProcess(pid, -1, exitCode);
      {
        std::lock_guard<std::mutex> g(FEndedLock);
        FEnded.push_back({id, ended, exitCode});
      }
      FWake.Signal();
    });
  }

  void CollectEnded() {
    std::vector<TEnded> ended;
    {
      std::lock_guard<std::mutex> g(FEndedLock);
      ended.swap(FEnded);
    }
    for (const auto& e : ended) {
      auto it = FRunning.find(e.ID);
      // Ends for a task no longer in FRunning are skipped.
      if (it == FRunning.end()) continue;
      // Joined before the entry is erased: destroying a joinable thread ends the program.
      it->second.Waiter.join();
      const bool autoShutdown = it->second.AutoShutdown;
      const bool stopRequested = it->second.StopRequested;
      FRunning.erase(it);
      std::string outcome = OutcomeText(e.Ended, e.ExitCode);
      // brindle ends with 0 either way; it deletes the stop file when it takes the request.
      // One still there was never seen: the run had finished, and the file must not stop
      // the task's next run.
      if (stopRequested && outcome == "completed") {
        if (platform::FileExists(TaskStopFile(e.ID))) platform::DeleteFileIfExists(TaskStopFile(e.ID));
        else outcome = "stopped (the service was stopping)";
      }
      FState->RunEnded(e.ID, outcome, FOptions.Clock->Now());
      Log(outcome == "completed" ? kJournalInfo : kJournalError, Label(e.ID) + " run ended: " + outcome);
      // Decided after the entry is erased, so this run no longer counts as active.
      if (autoShutdown) AutoShutdown(e.ID);
    }
  }

  bool ForeignRunActive() const {
    for (const auto& [id, task] : FTasks)
      if (!FRunning.count(id) && IsTaskRunning(id)) return true;
    return false;
  }

  void AutoShutdown(const std::string& id) {
    // Passes true because only runs that asked for power-off get here. While stopping, the answer
    // is always no.
    if (!ShouldPowerOffAfterRun(true, FStopping, static_cast<int>(FRunning.size()),
                                static_cast<int>(FPending.size()), ForeignRunActive())) {
      Log(kJournalNotice, Label(id) + " asked to power off after its run; other runs are active or waiting, so the machine stays on");
      return;
    }
    Log(kJournalNotice, Label(id) + " asked to power off after its run: asking the login manager to power off");
    std::string error;
    if (int e = FOptions.PowerOff(&error); e != 0) Log(kJournalError, "power-off refused: " + error);
  }

  // Asks every run to stop, waits for them (serving their ends) and records them.
  void DrainRuns() {
    // Requests not yet started are dropped; only runs already going are drained.
    FPending.clear();
    if (FRunning.empty()) return;
    for (auto& [id, run] : FRunning) {
      Log(kJournalNotice, Label(id) + " asked to stop: the service is stopping");
      // Records whether a stop was asked of this run, which CollectEnded uses to word its outcome.
      run.StopRequested = RequestTaskStop(id);
    }
    const auto deadline = Steady::now() + std::chrono::milliseconds(FOptions.StopWaitMs);
    // Waits up to StopWaitMs, waking at least every 100 ms to collect ends.
    while (!FRunning.empty() && Steady::now() < deadline) {
      std::vector<platform::TWaitItem> items{{FWake.Fd()}};
      platform::WaitForAny(items, 100);
      FWake.Clear();
      CollectEnded();
    }
    // Whatever is still running after the deadline is killed, then waited for with no deadline, so
    // every waiter thread is joined before the loop ends.
    for (auto& [id, run] : FRunning) {
      Log(kJournalError, Label(id) + " did not stop in time; ended by force");
      platform::SignalProcess(run.Pid, /*force=*/true);
    }
    while (!FRunning.empty()) {
      std::vector<platform::TWaitItem> items{{FWake.Fd()}};
      platform::WaitForAny(items, 100);
      FWake.Clear();
      CollectEnded();
    }
  }

  // ---- The loop.
  int64_t WaitMs() const {
    // Returns the nearest deadline in milliseconds, never below 0 and never above 30000.
    int64_t wait = kMaxWaitMs;
    const auto now = Steady::now();
    auto until = [&](Steady::time_point t) {
      wait = std::min<int64_t>(wait, std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count()));
    };
    for (const auto& [id, task] : FTasks)
      if (task.NextDue != 0) wait = std::min(wait, FOptions.Clock->RealMsUntil(task.NextDue));
    for (const auto& [id, t] : FBurstEnd) until(t);
    for (const auto& [id, t] : FFallbackAt) until(t);
    if (FReloadAt) until(*FReloadAt);
    if (FRewatchAt) until(*FRewatchAt);
    if (FWaitingForeign) wait = std::min(wait, kForeignPollMs);
    // Waits for the next retry only while some root is missing.
    if (FRealtime->AnyRootMissing()) until(FNextRetry);
    return wait;
  }

  void Loop() {
    while (!FStopping) {
      // Each pass handles timers and due work first, then blocks until a descriptor is ready or
      // the nearest deadline passes.
      if (FRewatchAt && Steady::now() >= *FRewatchAt) RewatchFolders();
      if (FReloadAll && !FReloadAt) FReloadAt = Steady::now() + std::chrono::milliseconds(FOptions.ReloadDelayMs);
      if (FReloadAt && Steady::now() >= *FReloadAt) ReloadDirty();
      FireDueSchedules();
      FireRealtime();
      StartPending();
      std::vector<platform::TWaitItem> items = {
          {FWake.Fd()}, {FTaskWatch.Fd()}, {FRealtime->Fd()}, {FMountWatch.Fd(), true}, {FLogin.Fd()}};
      platform::WaitForAny(items, static_cast<int>(WaitMs()));
      // Checked right after the wait so that Stop's wake ends the loop before any more work is
      // done.
      if (FStopping) break;
      if (items[0].Ready) FWake.Clear();
      // Ends are collected every pass, not only when the wake event fired.
      CollectEnded();
      if (items[1].Ready) ReadTaskFolderEvents();
      if (items[2].Ready) ReadRealtimeEvents();
      if (items[3].Ready) MountsChanged();
      if (items[4].Ready) LoginEvents();
      ReleaseShutdownWhenDone();
    }
    DrainRuns();
    const TDateTime now = FOptions.Clock->Now();
    // After the drain every task is marked checked, so the next start replays only the slots after
    // this stop.
    for (const auto& [id, task] : FTasks) FState->SetChecked(id, now);
  }

  TSchedulerOptions FOptions;
  std::string FClockError;
  TConfig* FConfig = nullptr;
  std::unique_ptr<TServiceState> FState;
  std::string FTaskFolder, FScheduleFolder;
  platform::TInotify FTaskWatch;
  int FTaskWd = -1, FScheduleWd = -1;
  std::unique_ptr<TRealtimeWatch> FRealtime;
  platform::TMountWatch FMountWatch;
  platform::TLoginMonitor FLogin;
  std::set<std::string> FShutdownRuns;  // shut-down tasks the system waits for
  bool FShutdownAnnounced = false;
  TMountKeys FMounts;
  platform::TScheduleResponseServer FServer;
  platform::TWakeEvent FWake;
  // Atomic because Stop writes it on the caller's thread while the loop reads it.
  std::atomic<bool> FStopping{false};
  std::thread FThread;

  // Ordered by id, so each trigger queues its tasks in id order.
  std::map<std::string, TScheduledTask> FTasks;
  std::set<std::string> FDirty;
  bool FReloadAll = false;
  std::optional<Steady::time_point> FReloadAt;
  std::optional<Steady::time_point> FRewatchAt;  // a task or schedule folder could not be watched again
  std::map<std::string, Steady::time_point> FBurstEnd;
  std::map<std::string, Steady::time_point> FFallbackAt;
  Steady::time_point FNextRetry{};
  std::deque<TRunRequest> FPending;
  std::map<std::string, TRunning> FRunning;
  bool FWaitingForeign = false;
  // Guards FEnded only, which the waiter threads append to and CollectEnded swaps out.
  std::mutex FEndedLock;
  std::vector<TEnded> FEnded;
};

TScheduler::TScheduler(TSchedulerOptions options) : FImpl(std::make_unique<TImpl>(std::move(options))) {}
TScheduler::~TScheduler() = default;
bool TScheduler::Start(std::string* error) { return FImpl->Start(error); }
void TScheduler::Stop() { FImpl->Stop(); }
TServiceState& TScheduler::State() { return FImpl->State(); }
