// Action planning: one action per listed item, from the task's synchronisation method,
// comparison rule and conflict option, using the last-sync snapshot to tell which side
// changed since the previous synchronisation.
//
// TActionPlanner holds the per-item decisions (the five deciders and ProcessConflictItem);
// each reads only the item, the settings and the snapshot, so every row of every table can
// be tested on a single item. BuildItemActions runs the passes over a whole file queue.
//
// The two-way methods decide by what changed since the last synchronisation, never by
// which side carries the later time alone: a side has changed when its existence, kind,
// size or time (to the whole second the snapshot keeps) differs from its record. The
// side that changed wins; both changed is a conflict unless both hold the same content
// now; a change beats a deletion; a folder deleted on one side is kept (and recreated)
// while anything inside it on the other side is kept; a folder on one side and a file on
// the other is a conflict of its own, which only an option that picks a side resolves.
//
// A safe choice where a decision would otherwise change data that was never looked at:
// an item at or inside a run-time exclusion (a folder that could not be listed, a link to
// a folder, a special file, and under the one-way methods a folder on one side and a file
// on the other) gets faNone:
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
#include <unordered_map>
#include <vector>

#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"

class TExclude;
class TFileQueue;
class TSnapshot;
class TTaskInfo;
struct TSnapshotRecord;

struct TPlanSettings {
  TSyncMethodValue Method = SMV_UPDATE_TARGET;
  TComparisonRule Rule = crFileTime;
  TConflictOption Option = coSkip;
};

class TActionPlanner {
 public:
  using TBreakedFn = std::function<bool()>;
  using TReportFn = std::function<void(const std::string&)>;

  // `snapshot` may be null (then every pair is unknown); `breaked` answers true once the
  // run is stopped (it ends a CRC computation early).
  TActionPlanner(const TPlanSettings& settings, const TSnapshot* snapshot, TBreakedFn breaked = {});

  const TPlanSettings& Settings() const { return FSettings; }
  // Where the lines that explain a decision go (the run's report lines).
  void SetReport(TReportFn report) { FReport = std::move(report); }

  // Runs the method's decider on the item, stores the action in it and returns it.
  // SMV_NONE decides nothing: the item keeps its action.
  TFileItemAction Decide(TFileItem& item);

  // Applies the conflict option to the item, stores the action and returns it.
  TFileItemAction ProcessConflictItem(TFileItem& item) const;

  // Same content under crFileSize (sizes) or crFileCRC (CRC-32 of both files; a file
  // that cannot be read gives 0, so two unreadable files count as the same).
  bool SameContent(const TFileItem& item);
  // Both files hold the same bytes as far as a check can tell: equal sizes and equal
  // checksums of two readable files (empty files need no reading).
  bool ProvablySameContent(const TFileItem& item);

  // A folder planned for deletion on one side keeps whatever inside it is not deleted:
  // such a folder is recreated instead (walk the items contents first). Run after every
  // item of the two-way method was decided.
  void KeepFoldersWithKeptContent(const TFileQueue& queue);
  bool FoldersToDelete() const { return FFoldersToDelete; }

 private:
  TFileItemAction DecideUpdateTarget(TFileItem& item, bool deleteMissingSource);
  TFileItemAction DecideExactCopy(TFileItem& item);
  TFileItemAction DecideBiSynchronize(TFileItem& item, bool expand);
  // Both sides exist and hold files.
  TFileItemAction DecideBothFiles(TFileItem& item, const TSnapshotRecord* record);
  // A folder on one side and a file on the other.
  TFileItemAction DecideKindConflict(TFileItem& item, const TSnapshotRecord* record);
  // An item inside a folder whose kind conflict was decided: what follows from it, or
  // false when no ancestor is such a folder.
  bool FollowKindConflict(TFileItem& item);
  // A conflict of a two-way method: the option decides; where it would compare times that
  // lie within the tolerance, the exact times do, and equal ones leave it skipped.
  TFileItemAction TwoWayConflict(TFileItem& item);
  // Fills the item's recorded times from the snapshot; false when the pair is unknown.
  // Items are looked up in queue order, the snapshot's own order.
  bool GetLastModification(TFileItem& item);
  bool GetLastRecord(TFileItem& item, TSnapshotRecord& record);
  bool SameFileCRC(const TFileItem& item);
  void Report(const std::string& line) const;

  TPlanSettings FSettings;
  const TSnapshot* FSnapshot;
  TBreakedFn FBreaked;
  TReportFn FReport;
  // Decided kind conflicts (folders among them have contents that follow the decision).
  std::unordered_map<const TFileItem*, TFileItemAction> FKindConflicts;
  TItemPathCache FPaths;  // items are decided in queue order
  bool FFoldersToDelete = false;
};

// What planning reads and changes of its task.
struct TPlanContext {
  TPlanSettings Settings;
  TFileQueue* Queue = nullptr;
  TSnapshot* Snapshot = nullptr;          // loaded at the start of planning
  bool SnapshotLoaded = false;            // unless the caller loaded it already
  const TExclude* Exclusion = nullptr;    // EmptyFolder and the run-time exclusions
  TTaskInfo* Info = nullptr;

  std::function<bool()> Breaked;                       // the run was stopped
  std::function<void(TTaskState)> SetStatus;           // the task's status changes
  std::function<void(bool)> SetBuilding;               // tsBuildFileListBegin in/out of States
  std::function<void(const std::string&)> SetStateDesc;
  std::function<std::string(const char*)> Text;        // a text of the language file
  std::function<void(const std::string&)> Debug;       // a line of the debug trace
  std::function<void(const std::string&)> AddInfo;     // a report line explaining a decision
  std::function<int64_t()> NowMs;                      // a monotonic clock (tests set it)
};

// The whole planning run: load the snapshot, decide every item (raising the queue's scan
// progress n + 1 times for n items), drop folders with nothing to do when the exclusion's
// EmptyFolder is set, and count what is to be done into Info (progress every 800 ms).
// The closing steps (debug line, States, tsBuildFileListEnd) run also after a stop.
void BuildItemActions(TPlanContext& context);
