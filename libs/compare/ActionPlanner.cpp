#include "libs/compare/ActionPlanner.h"

#include <chrono>
#include <vector>

#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"
#include "libs/utils/CRC32.h"

TActionPlanner::TActionPlanner(const TPlanSettings& settings, const TSnapshot* snapshot, TBreakedFn breaked)
    : FSettings(settings), FSnapshot(snapshot), FBreaked(std::move(breaked)) {}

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
  return FSnapshot && FSnapshot->GetLastModification(item);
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
  GetLastModification(item);
  const bool sameRule = FSettings.Rule != crFileTime;
  if (item.UnknownState()) {
    if (!item.ExistsInTarget()) return item.Action = faAddTarget;
    if (!item.ExistsInSource()) return item.Action = faAddSource;
    if (item.IsDirectory()) return item.Action = faSkip;
    if (sameRule && SameContent(item)) return item.Action = faSkip;
    switch (item.CompareModification()) {
      case -1: return item.Action = faUpdateSource;
      case 1: return item.Action = faUpdateTarget;
      default: return item.Action = faSkip;
    }
  }
  if (!item.ExistsInTarget()) return item.Action = expand ? faAddTarget : faDeleteSource;
  if (!item.ExistsInSource()) return item.Action = expand ? faAddSource : faDeleteTarget;
  if (item.IsDirectory()) return item.Action = faSkip;
  if (sameRule && SameContent(item)) return item.Action = faSkip;
  const int cmp = item.CompareModification();
  if (cmp == 0) return item.Action = faSkip;
  const TFileItemAction conflict = ProcessConflictItem(item);
  return item.Action = item.IsConflict() ? conflict : cmp < 0 ? faUpdateSource : faUpdateTarget;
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
  if (c.Snapshot) c.Snapshot->Load();

  // Decision pass.
  if (c.Settings.Method != SMV_NONE) {
    TActionPlanner planner(c.Settings, c.Snapshot, c.Breaked);
    const TExclude* exclusion = c.Exclusion;
    std::string source, target;
    int32_t position = 0;
    for (TFileItem* item : queue.Items()) {
      if (breaked()) break;
      bool leftAlone = false;
      if (exclusion && !exclusion->RuntimeExclusion.empty()) {
        source.clear();
        target.clear();
        item->AppendSourceFileName(source);
        item->AppendTargetFileName(target);
        leftAlone = exclusion->MatchRuntime(source, target);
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
