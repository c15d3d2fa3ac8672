// Action planning: one action per listed item, from the task's synchronisation method,
// comparison rule and conflict option, using the last-sync snapshot to tell which side
// changed since the previous synchronisation.
//
// TActionPlanner holds the per-item decisions (the five deciders and ProcessConflictItem);
// each reads only the item, the settings and the snapshot, so every row of every table can
// be tested on a single item. BuildItemActions runs the passes over a whole file queue.
//
// A safe choice where a decision would otherwise change data that was never looked at:
// an item at or inside a run-time exclusion (a folder that could not be listed, a link to
// a folder, a special file, a folder on one side and a file on the other) gets faNone:
// neither side is changed, and the snapshot records nothing for it, so the next run sees
// it as new rather than as deleted. Likewise a folder to be deleted that holds entries
// the filters or the run-time exclusions kept out of the listing (ExcludedSubItems) is
// not deleted: its listed contents go item by item, the rest stays with the folder.
//
// Threads: the check thread alone; the snapshot's lookups take its own lock. Exceptions
// are not thrown here; a stop request ends the CRC computation and the passes early.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"

class TExclude;
class TFileQueue;
class TSnapshot;
class TTaskInfo;

struct TPlanSettings {
  TSyncMethodValue Method = SMV_UPDATE_TARGET;
  TComparisonRule Rule = crFileTime;
  TConflictOption Option = coSkip;
};

class TActionPlanner {
 public:
  using TBreakedFn = std::function<bool()>;

  // `snapshot` may be null (then every pair is unknown); `breaked` answers true once the
  // run is stopped (it ends a CRC computation early).
  TActionPlanner(const TPlanSettings& settings, const TSnapshot* snapshot, TBreakedFn breaked = {});

  const TPlanSettings& Settings() const { return FSettings; }

  // Runs the method's decider on the item, stores the action in it and returns it.
  // SMV_NONE decides nothing: the item keeps its action.
  TFileItemAction Decide(TFileItem& item);

  // Applies the conflict option to the item, stores the action and returns it.
  TFileItemAction ProcessConflictItem(TFileItem& item) const;

  // Same content under crFileSize (sizes) or crFileCRC (CRC-32 of both files; a file
  // that cannot be read gives 0, so two unreadable files count as the same).
  bool SameContent(const TFileItem& item);

 private:
  TFileItemAction DecideUpdateTarget(TFileItem& item, bool deleteMissingSource);
  TFileItemAction DecideExactCopy(TFileItem& item);
  TFileItemAction DecideBiSynchronize(TFileItem& item, bool expand);
  // Fills the item's recorded times from the snapshot; false when the pair is unknown.
  bool GetLastModification(TFileItem& item);
  bool SameFileCRC(const TFileItem& item);

  TPlanSettings FSettings;
  const TSnapshot* FSnapshot;
  TBreakedFn FBreaked;
};

// What planning reads and changes of its task.
struct TPlanContext {
  TPlanSettings Settings;
  TFileQueue* Queue = nullptr;
  TSnapshot* Snapshot = nullptr;          // loaded at the start of planning
  const TExclude* Exclusion = nullptr;    // EmptyFolder and the run-time exclusions
  TTaskInfo* Info = nullptr;

  std::function<bool()> Breaked;                       // the run was stopped
  std::function<void(TTaskState)> SetStatus;           // the task's status changes
  std::function<void(bool)> SetBuilding;               // tsBuildFileListBegin in/out of States
  std::function<void(const std::string&)> SetStateDesc;
  std::function<std::string(const char*)> Text;        // a text of the language file
  std::function<void(const std::string&)> Debug;       // a line of the debug trace
  std::function<int64_t()> NowMs;                      // a monotonic clock (tests set it)
};

// The whole planning run: load the snapshot, decide every item (raising the queue's scan
// progress n + 1 times for n items), drop folders with nothing to do when the exclusion's
// EmptyFolder is set, and count what is to be done into Info (progress every 800 ms).
// The closing steps (debug line, States, tsBuildFileListEnd) run also after a stop.
void BuildItemActions(TPlanContext& context);
