#include "libs/compare/ActionPlanner.h"

#include <chrono>
#include <unordered_set>
#include <vector>

#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"
#include "libs/utils/CRC32.h"

TActionPlanner::TActionPlanner(const TPlanSettings& settings, const TSnapshot* snapshot, TBreakedFn breaked)
    : FSettings(settings), FSnapshot(snapshot), FBreaked(std::move(breaked)) {}

void TActionPlanner::Report(const std::string& line) const {
  if (FReport) FReport(line);
}

TFileItemAction TActionPlanner::Decide(TFileItem& item) {
  switch (FSettings.Method) {
    case SMV_UPDATE_TARGET: return DecideUpdateTarget(item, false);
    case SMV_UPDATE_DELETE_TARGET: return DecideUpdateTarget(item, true);
    case SMV_EXACT_COPY: return DecideExactCopy(item);
    case SMV_BI_SYNCHRONIZE: return DecideBiSynchronize(item, false);
    case SMV_BI_SYNC_EXPAND: return DecideBiSynchronize(item, true);
    case SMV_NONE: break;
  }
  return item.Action;
}

TFileItemAction TActionPlanner::ProcessConflictItem(TFileItem& item) const {
  auto overwriteOlder = [&] {
    switch (item.CompareModification()) {
      case -1: return faConflictUpdateSource;
      case 1: return faConflictUpdateTarget;
      default: return item.Action;
    }
  };
  switch (FSettings.Option) {
    case coSkip: item.Action = faConflictSkip; break;
    case coCopyToSource: item.Action = faConflictUpdateSource; break;
    case coCopyToTarget: item.Action = faConflictUpdateTarget; break;
    case coOverwriteOlder: item.Action = overwriteOlder(); break;
    case coAuto:
      switch (FSettings.Method) {
        case SMV_UPDATE_TARGET:
        case SMV_UPDATE_DELETE_TARGET:
        case SMV_EXACT_COPY: item.Action = faConflictUpdateTarget; break;
        case SMV_BI_SYNCHRONIZE:
        case SMV_BI_SYNC_EXPAND: item.Action = overwriteOlder(); break;
        case SMV_NONE: break;
      }
      break;
  }
  return item.Action;
}

bool TActionPlanner::GetLastModification(TFileItem& item) {
  TSnapshotRecord record;
  return GetLastRecord(item, record);
}

bool TActionPlanner::GetLastRecord(TFileItem& item, TSnapshotRecord& record) {
  if (!FSnapshot || FSnapshot->Count() == 0) return false;  // a first run: no paths to build
  FPaths.Build(item);
  if (!FSnapshot->FindRecord(FPaths.Source(), FPaths.Target(), record)) return false;
  item.LastSourceModified = record.SourceModified;
  item.LastTargetModified = record.TargetModified;
  return true;
}

bool TActionPlanner::SameContent(const TFileItem& item) {
  if (FSettings.Rule == crFileSize) return item.SourceSize == item.TargetSize;
  return SameFileCRC(item);
}

bool TActionPlanner::SameFileCRC(const TFileItem& item) {
  // A folder never opens as a file: its CRC reads as 0 on both sides, so two folders agree.
  if (item.IsDirectory()) return true;
  const TContinueCheck keepGoing = [this] { return !FBreaked || !FBreaked(); };
  return FileCRC32(item.SourceFile(), keepGoing) == FileCRC32(item.TargetFile(), keepGoing);
}

bool TActionPlanner::ProvablySameContent(const TFileItem& item) {
  if (item.SourceSize != item.TargetSize || item.SourceSize < 0) return false;
  if (item.SourceSize == 0) return true;
  auto stopped = [this] { return FBreaked && FBreaked(); };
  const TContinueCheck keepGoing = [&] { return !stopped(); };
  // 0 is also the answer for a file that cannot be read: never proof of anything.
  const uint32_t crc = FileCRC32(item.SourceFile(), keepGoing);
  if (crc == 0 || stopped()) return false;
  return FileCRC32(item.TargetFile(), keepGoing) == crc && !stopped();
}

// The tables below follow the rows of the method tables one for one: the first row
// whose condition holds decides.

TFileItemAction TActionPlanner::DecideUpdateTarget(TFileItem& item, bool deleteMissingSource) {
  item.Action = faNone;
  if (!item.ExistsInSource()) return item.Action = deleteMissingSource ? faDeleteTarget : faNone;
  if (!item.ExistsInTarget()) return item.Action = faAddTarget;
  if (item.IsDirectory()) return item.Action = faSkip;
  if (GetLastModification(item) && item.IsConflict()) return ProcessConflictItem(item);
  if (FSettings.Rule == crFileTime)
    return item.Action = item.CompareModification() == 1 ? faUpdateTarget : faSkip;
  return item.Action = SameContent(item) ? faSkip : faUpdateTarget;
}

TFileItemAction TActionPlanner::DecideExactCopy(TFileItem& item) {
  item.Action = faNone;
  if (!item.ExistsInSource()) return item.Action = faDeleteTarget;
  if (!item.ExistsInTarget()) return item.Action = faAddTarget;
  if (FSettings.Rule == crFileTime)
    return item.Action = item.CompareModification() == 0 ? faSkip : faUpdateTarget;
  return item.Action = SameContent(item) ? faSkip : faUpdateTarget;
}

TFileItemAction TActionPlanner::DecideBiSynchronize(TFileItem& item, bool expand) {
  item.Action = faNone;
  item.InStep = false;
  if (!FKindConflicts.empty() && FollowKindConflict(item)) return item.Action;
  TSnapshotRecord record;
  const bool known = GetLastRecord(item, record);
  if (item.KindsDiffer()) return DecideKindConflict(item, known ? &record : nullptr);
  const bool inSource = item.ExistsInSource();
  if (!inSource || !item.ExistsInTarget()) {
    const TFileItemAction copy = inSource ? faAddTarget : faAddSource;
    if (!known || expand) return item.Action = copy;
    // Deleted on the other side since the last sync (or still there after a deletion that
    // failed): the deletion goes through only when this side is as it was then.
    if (SideChangedSince(record, item, inSource)) {
      Report((inSource ? item.SourceFileName() : item.TargetFileName()) +
             ": deleted on the other side, but changed here since the last sync; copied back instead");
      return item.Action = copy;
    }
    if (item.IsDirectory()) FFoldersToDelete = true;
    return item.Action = inSource ? faDeleteSource : faDeleteTarget;
  }
  if (item.IsDirectory()) {
    item.InStep = true;
    return item.Action = faSkip;
  }
  return DecideBothFiles(item, known ? &record : nullptr);
}

TFileItemAction TActionPlanner::DecideBothFiles(TFileItem& item, const TSnapshotRecord* record) {
  const int cmp = item.CompareModification();
  // The two sides compared with each other by the task's rule (times within the tolerance).
  auto sameByRule = [&] {
    switch (FSettings.Rule) {
      case crFileTime: return cmp == 0 && item.SourceSize == item.TargetSize;
      case crFileSize: return item.SourceSize == item.TargetSize;
      case crFileCRC: return ProvablySameContent(item);
    }
    return false;
  };
  auto inStep = [&] {
    item.InStep = true;
    return item.Action = faSkip;
  };
  if (!record) {
    // Never seen together: the later side wins. Within the tolerance nothing tells which
    // is later, and the two differ: both count as changed.
    if (sameByRule()) return inStep();
    if (cmp != 0) return item.Action = cmp < 0 ? faUpdateSource : faUpdateTarget;
    return TwoWayConflict(item);
  }
  // Against the record first: which side changed decides, not which time is later.
  const bool sourceChanged = SideChangedSince(*record, item, true);
  const bool targetChanged = SideChangedSince(*record, item, false);
  if (!sourceChanged && !targetChanged) {
    // A line without sizes may come from a version that recorded two different edits
    // (within the tolerance, or of one size) as in step: neither times nor sizes prove
    // anything then, the content does (read once; the new line carries sizes).
    if (!record->InStep()) return ProvablySameContent(item) ? inStep() : TwoWayConflict(item);
    if (sameByRule()) return inStep();
    // Unchanged since a record of a pair in step (whose times alone differ, settled by
    // content before); a checksum rule reads the content anyway. Anything else is no
    // reason to pick a side.
    if (FSettings.Rule != crFileCRC) return inStep();
    return TwoWayConflict(item);
  }
  if (sourceChanged != targetChanged) {
    if (FSettings.Rule == crFileCRC && ProvablySameContent(item)) return inStep();
    return item.Action = sourceChanged ? faUpdateTarget : faUpdateSource;
  }
  // Both changed: the same new content on both sides is no conflict. Under every rule:
  // two edits of one size are still two edits.
  if (ProvablySameContent(item)) return inStep();
  return TwoWayConflict(item);
}

TFileItemAction TActionPlanner::TwoWayConflict(TFileItem& item) {
  item.Action = faConflictSkip;
  ProcessConflictItem(item);
  if (item.Action == faConflictSkip && (FSettings.Option == coOverwriteOlder || FSettings.Option == coAuto)) {
    const int64_t sourceLater = MilliSecondsBetween(item.TargetModified, item.SourceModified);
    if (sourceLater != 0) item.Action = sourceLater > 0 ? faConflictUpdateTarget : faConflictUpdateSource;
  }
  return item.Action;
}

TFileItemAction TActionPlanner::DecideKindConflict(TFileItem& item, const TSnapshotRecord* record) {
  const bool sourceChanged = record && SideChangedSince(*record, item, true);
  const bool targetChanged = record && SideChangedSince(*record, item, false);
  int pick = 0;  // 1: the source's entry wins, -1: the target's
  switch (FSettings.Option) {
    case coCopyToSource: pick = -1; break;
    case coCopyToTarget: pick = 1; break;
    case coOverwriteOlder:
    case coAuto:
      // The side that changed its kind holds the newer state; without a record, or with
      // both sides changed, nothing tells.
      if (sourceChanged != targetChanged) pick = sourceChanged ? 1 : -1;
      break;
    case coSkip: break;
  }
  item.Action = pick > 0 ? faConflictUpdateTarget : pick < 0 ? faConflictUpdateSource : faConflictSkip;
  FKindConflicts[&item] = item.Action;
  return item.Action;
}

bool TActionPlanner::FollowKindConflict(TFileItem& item) {
  for (const TFileItem* p = item.ParentItem(); p; p = p->ParentItem()) {
    const auto it = FKindConflicts.find(p);
    if (it == FKindConflicts.end()) continue;
    // Inside the folder of the pair: copied along when the folder wins; otherwise left
    // alone (it goes aside with its folder, or stays where it is when nothing was picked).
    const bool toTarget = it->second == faConflictUpdateTarget;
    const bool folderWins = (toTarget && p->SourceIsFolder()) ||
                            (it->second == faConflictUpdateSource && p->TargetIsFolder());
    item.Action = !folderWins ? faNone : toTarget ? faAddTarget : faAddSource;
    return true;
  }
  return false;
}

void TActionPlanner::KeepFoldersWithKeptContent(const TFileQueue& queue) {
  std::unordered_set<const TFileItem*> keep;  // folders with something inside that stays
  const auto& items = queue.Items();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TFileItem* item = *it;
    bool deleted = item->ActionCategory() == fcDelete;
    if (deleted && item->IsDirectory() && keep.count(item)) {
      const bool inSource = item->ExistsInSource();
      item->Action = inSource ? faAddTarget : faAddSource;
      Report((inSource ? item->SourceFileName() : item->TargetFileName()) +
             ": deleted on the other side, but something inside it is new or changed here since the last "
             "sync; the folder is created again instead");
      deleted = false;
    }
    if (deleted) continue;
    for (const TFileItem* p = item->ParentItem(); p && keep.insert(p).second; p = p->ParentItem()) {
    }
  }
}

namespace {

constexpr int64_t kProgressEveryMs = 800;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs its function when the scope ends, also by an exception.
template <class F>
struct TFinally {
  F Fn;
  ~TFinally() { Fn(); }
};
template <class F>
TFinally(F) -> TFinally<F>;

}  // namespace

void BuildItemActions(TPlanContext& c) {
  auto breaked = [&] { return c.Breaked && c.Breaked(); };
  auto debug = [&](const std::string& line) {
    if (c.Debug) c.Debug(line);
  };
  auto status = [&](TTaskState state) {
    if (c.SetStatus) c.SetStatus(state);
  };
  auto stateDesc = [&](const std::string& text) {
    if (c.SetStateDesc) c.SetStateDesc(text);
  };
  const std::string genFilelist = c.Text ? c.Text("GenFilelist") : std::string();
  const auto now = c.NowMs ? c.NowMs : std::function<int64_t()>(SteadyMs);

  if (c.SetBuilding) c.SetBuilding(true);
  stateDesc(genFilelist);
  status(tsBuildFileListBegin);
  TFinally done{[&] {
    debug(" BuildItemActions DONE");
    if (c.SetBuilding) c.SetBuilding(false);
    status(tsBuildFileListEnd);
  }};

  TFileQueue& queue = *c.Queue;
  if (c.Snapshot && !c.SnapshotLoaded) c.Snapshot->Load();

  // Decision pass.
  if (c.Settings.Method != SMV_NONE) {
    TActionPlanner planner(c.Settings, c.Snapshot, c.Breaked);
    planner.SetReport(c.AddInfo);
    const TExclude* exclusion = c.Exclusion;
    TItemPathCache paths;
    int32_t position = 0;
    for (TFileItem* item : queue.Items()) {
      if (breaked()) break;
      bool leftAlone = false;
      if (exclusion && !exclusion->RuntimeExclusion.empty()) {
        paths.Build(*item);
        leftAlone = exclusion->MatchRuntime(paths.Source(), paths.Target());
      }
      if (leftAlone) item->Action = faNone;
      else planner.Decide(*item);
      // Deleting a folder deletes everything in it; one that holds entries the filters
      // kept out of the listing stays, with them (what may go inside goes item by item).
      if (item->ActionCategory() == fcDelete && item->IsDirectory() && item->ExcludedSubItems > 0)
        item->Action = faNone;
      queue.Notifier.NotifyScanQueue(position, static_cast<int32_t>(queue.Count()));
      ++position;
    }
    queue.Notifier.NotifyScanQueue(position, static_cast<int32_t>(queue.Count()));
    if (planner.FoldersToDelete() && !breaked()) planner.KeepFoldersWithKeptContent(queue);
  }

  // Empty-folder pass: contents come before their folder in descending order, so a
  // folder's count is complete when the walk reaches it.
  if (c.Exclusion && c.Exclusion->EmptyFolder) {
    std::vector<TFileItem*> empty;
    const auto& items = queue.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (breaked()) break;
      TFileItem* item = *it;
      if (item->IsFile()) item->UpdateValidChildCount(1);
      else if (item->ValidChildCount == 0) empty.push_back(item);
    }
    // Removed afterwards so the walk never stands on an erased node; the queue keeps
    // owning them (items below still point at them as their parent).
    for (TFileItem* folder : empty) queue.Remove(folder);
  }

  // Counting pass.
  TTaskInfo& info = *c.Info;
  info.FoldersNeedToBeSynced = 0;
  info.FilesNeedToBeSynced = 0;
  info.Conflicted = 0;
  debug(" BuildItemActions BEGIN");
  const int64_t start = now();
  int64_t lastReport = start;
  int64_t walked = 0;
  for (TFileItem* item : queue.Items()) {
    if (breaked()) break;
    ++walked;
    if (item->Action == faConflictSkip) {
      ++info.Conflicted;
      item->Timestamp = Now();
    } else if (item->ActionCategory() != fcSkip && !item->IsRootDirectory()) {
      if (item->IsDirectory()) {
        ++info.FoldersNeedToBeSynced;
      } else {
        ++info.FilesNeedToBeSynced;
        switch (item->Action) {
          case faAddTarget:
          case faUpdateTarget:
          case faConflictUpdateTarget: info.BytesToCopy += item->SourceSize; break;
          case faAddSource:
          case faUpdateSource:
          case faConflictUpdateSource: info.BytesToCopy += item->TargetSize; break;
          default: break;
        }
      }
    }
    const int64_t t = now();
    if (t - lastReport >= kProgressEveryMs) {
      lastReport = t;
      const int64_t p = walked * 100 / static_cast<int64_t>(queue.Count());
      debug(" BuildItemActions " + std::to_string(p));
      stateDesc(genFilelist + std::to_string(p) + "%");
      status(tsBuildFileListBegin);
    }
  }
}
