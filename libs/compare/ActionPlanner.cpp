#include "libs/compare/ActionPlanner.h"

#include "libs/compare/Snapshot.h"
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
  // A folder never opens as a file: both sides give 0, as for the Windows original.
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
