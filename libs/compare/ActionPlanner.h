// Action planning: one action per listed item, from the task's synchronisation method,
// comparison rule and conflict option, using the last-sync snapshot to tell which side
// changed since the previous synchronisation.
//
// TActionPlanner holds the per-item decisions (the five deciders and ProcessConflictItem);
// each reads only the item, the settings and the snapshot, so every row of every table can
// be tested on a single item.
//
// Threads: the check thread alone; the snapshot's lookups take its own lock. Exceptions
// are not thrown here; a stop request ends the CRC computation and the passes early.
#pragma once

#include <functional>

#include "libs/compare/FileItem.h"
#include "libs/task/TaskTypes.h"

class TSnapshot;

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
