// Name conversion in a run: the listing pairs converted copies with their originals, the
// names of copies that are gone are converted again, entries whose converted names
// collide are refused, and the names given by a pattern are written back to the rename
// history once their copies exist.
#include "libs/compare/FolderListing.h"
#include "libs/compare/Snapshot.h"
#include "libs/config/Debug.h"
#include "libs/res/ResFormat.h"
#include "libs/task/Task.h"
#include "platform/AtomicFile.h"

namespace {

bool IsTwoWay(TSyncMethodValue m) { return m == SMV_BI_SYNCHRONIZE || m == SMV_BI_SYNC_EXPAND; }

bool IsPattern(TNameConversion conversion, const std::string& rule) {
  return conversion == ncCustomize && !rule.empty();
}

}  // namespace

bool TTask::PairsFromSnapshot() const {
  // Only a two-way run writes to the source side, and only there a copy whose original
  // is gone must be told from a new file by the pair the previous run left.
  return IsTwoWay(SyncMethod.Value) && HasNameConversion();
}

void TTask::WireNameConversion(TListingContext& c) {
  ForgetPendingNames();
  FRefusedNames.clear();
  FSnapshot->SetKeepPairSides(PairsFromSnapshot());  // before the snapshot is loaded
  // Only a task that converts names pays for the call (and its clock read) per listed item.
  c.ConvertFileName = nullptr;
  if (HasNameConversion()) c.ConvertFileName = [this](TFileItem& item) { ConvertFileName(item); };
  const bool twoWay = IsTwoWay(SyncMethod.Value);
  c.PairThroughConversion = TargetNameConversion != ncNo || (twoWay && SourceNameConversion != ncNo);
  if (!c.PairThroughConversion) return;
  c.NameCollision = [this](TFileItem& item, const TFileItem& holder) {
    // The item was to be written to the side it is absent from.
    const bool toTarget = !item.ExistsInTarget();
    const std::string name = toTarget ? item.TargetFileName() : item.SourceFileName();
    // The holder as it is named on the item's own side where it exists there.
    const bool holderOnOrigin = toTarget ? holder.ExistsInSource() : holder.ExistsInTarget();
    const std::string other = holderOnOrigin == toTarget ? holder.SourceFileName() : holder.TargetFileName();
    const std::string reason = ResFormat("NameCollision", {name, other});
    FRefusedNames[&item] = reason;
    // Shown as the error it will be (a preview would otherwise show a copy); the copy
    // thread gives it the same state when its turn comes.
    item.SetErrorMsg(reason);
    item.State = fsError;
    DebugWrite("Name collision: " + (toTarget ? item.SourceFileName() : item.TargetFileName()) + " -> " + name);
  };
  if (!twoWay) return;
  c.SourcePairName = [this](const TFileItem& entry, std::string& name) { return SourcePairName(entry, name); };
  c.PairedTargetOf = [this](std::string_view source, std::string& target) {
    return FSnapshot->FindPairedTarget(source, target);
  };
  c.PairedSourceOf = [this](std::string_view target, std::string& source) {
    return FSnapshot->FindPairedSource(target, source);
  };
}

void TTask::ReconvertUnpairedNames() {
  const bool twoWay = IsTwoWay(SyncMethod.Value);
  if (!IsPattern(TargetNameConversion, TargetNameRule) && !(twoWay && IsPattern(SourceNameConversion, SourceNameRule)))
    return;
  const TDateTime now = Now();
  TSnapshotRecord record;
  for (TFileItem* item : FFileQueue->Items()) {
    if (Breaked()) return;
    if (item->ExistsInSource() == item->ExistsInTarget()) continue;
    // The pair the previous run left: planning decides about it (a deletion on one side
    // is not a file to copy under a new name).
    if (twoWay && FSnapshot->FindRecord(*item, record)) continue;
    ReconvertAbsentSides(*item, now);
  }
}

std::string TTask::RefusedReason(const TFileItem& item) const {
  auto it = FRefusedNames.find(&item);
  return it == FRefusedNames.end() ? std::string() : it->second;
}

void TTask::SaveRenameHistory() {
  if (!RenameHistoryChanged()) return;
  const std::string path = RenameHistoryFileName();
  std::string error;
  // Replaced as a whole (a crash leaves the previous history or this one), as the task's
  // own file: never through a link planted at its name, keeping the mode and owner the
  // file had.
  if (!platform::ReplaceOwnFile(path, FormatRenameHistory(RenameHistory()), &error)) {
    RecordNotSaved(path, error);
    return;
  }
  SetRenameHistoryChanged(false);
}
