// The folders that real-time tasks watch: every folder below each task's source folders
// gets an inotify watch (links to folders are not followed); folders that appear later are
// added as they appear. Several tasks may share folders. Events tell which tasks saw a
// change; a lost-event overflow tells "every task". When the watch limit is reached (the
// system's, or the limit given here) the root stays partly watched and is reported as
// needing periodic runs instead; a root folder that disappears stops being watched until
// Retry finds it again.
//
// Used on the scheduler's thread only. Log lines go to the given sink.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Inotify.h"

class TRealtimeWatch {
 public:
  using TLog = std::function<void(int priority, const std::string& line)>;

  // `maxWatches` < 0: only the system's limit applies.
  TRealtimeWatch(long maxWatches, TLog log);

  int Open();  // 0 or errno
  int Fd() const { return FNotify.Fd(); }

  // Replaces the folders that task `id` watches (an empty list removes the task).
  void SetTask(const std::string& id, const std::string& name, const std::vector<std::string>& folders);
  void RemoveTask(const std::string& id) { SetTask(id, "", {}); }

  struct TEvents {
    std::set<std::string> Changed;  // tasks whose folders saw a change
    bool Overflow = false;          // events were lost: every task may have changed
  };
  // Reads what is queued now.
  void Read(TEvents& events);

  // Tries again to watch root folders that were missing. Returns the tasks whose root
  // came back (they run once, since anything may have happened meanwhile).
  std::set<std::string> Retry();

  // Tasks with a root that could not be watched completely (watch limit): they need
  // periodic runs.
  std::set<std::string> TasksNeedingFallback() const;
  size_t WatchCount() const { return FNodes.size(); }
  bool AnyRootMissing() const;

 private:
  struct TRoot {
    std::string Path;
    std::set<std::string> Tasks;
    std::string TaskNames;  // for log lines
    bool Watched = false;   // its top folder has a watch
    bool LimitHit = false;  // some folder below it has none (watch limit)
    bool Reported = false;  // the missing folder has been logged once
  };
  struct TNode {
    int Parent = -1;   // watch of the parent folder; -1 for a root
    int Root = -1;     // the root whose walk added it
    std::string Name;  // the folder's name; the full path for a root
  };

  std::string NodePath(int wd) const;
  // Watches `path` and every folder below it. False when the watch limit stopped it.
  bool AddTree(const std::string& path, int parentWd, int root);
  int AddOne(const std::string& path, int parentWd, int root);
  void UnwatchRoot(int root);
  void MarkRoot(int root, std::set<std::string>& changed) const;
  int FindRoot(const std::string& path) const;

  platform::TInotify FNotify;
  long FMaxWatches;
  TLog FLog;
  std::vector<TRoot> FRoots;  // removed roots keep their slot with no tasks
  std::unordered_map<int, TNode> FNodes;
  std::unordered_multimap<int, int> FExtraRoots;  // a watch shared by several roots
  bool FLimitReported = false;
};
