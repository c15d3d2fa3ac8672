#include "libs/compare/FileQueue.h"

#include <algorithm>
#include <string>

#include "libs/base/StrUtils.h"
#include "libs/config/Debug.h"

namespace {
enum : uint8_t {
  qfInMap = 1,
  qfRemoved = 2,     // in FRemoved
  qfListed = 4,      // in one of the four work lists
  qfInProcess = 8,   // handed out by NextItem, not completed yet
  qfCounted = 16,    // its success was counted
};

using TLock = std::lock_guard<std::recursive_mutex>;

bool EraseFrom(std::deque<TFileItem*>& list, TFileItem* item) {
  const auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

TFileQueue::TFileQueue(TItemTaskLink* ATask)
    : FTask(ATask), FItems(TFileItemIdentityLess(), TNodePoolAllocator<TFileItem*>(&FArena)) {}

TFileQueue::~TFileQueue() { FreeAll(); }

TRunningType TFileQueue::RunningType() const {
  return FLink.RunningType ? FLink.RunningType() : rtPreview;
}

bool TFileQueue::Add(TFileItem* item) {
  if (!item) return false;
  TLock lock(FCSGetFile);
  if (item->FQueueFlags & qfInMap) return false;
  if (!FItems.insert(item).second) return false;
  Added(item);
  return true;
}

bool TFileQueue::Add(TFileItem* item, TFileItemMap::const_iterator& hint) {
  if (!item) return false;
  TLock lock(FCSGetFile);
  if (item->FQueueFlags & qfInMap) return false;
  const size_t before = FItems.size();
  const auto it = FItems.emplace_hint(hint, item);
  if (FItems.size() == before) return false;  // `it` is the item stored under that identity
  hint = std::next(it);
  Added(item);
  return true;
}

void TFileQueue::Added(TFileItem* item) {
  item->Freeze();
  item->FQueueFlags |= qfInMap;
  Notifier.Notify("OnFileAdd", item);
}

TFileItem* TFileQueue::FindItem(const TFileItem* AItem) const {
  if (!AItem) return nullptr;
  const auto it = FItems.find(const_cast<TFileItem*>(AItem));
  return it == FItems.end() ? nullptr : *it;
}

TFileItem* TFileQueue::FindItem(const TFileItem* AItem, TFileItemMap::const_iterator& hint) const {
  if (!AItem) return nullptr;
  // A sibling is compared by its names alone; anything else is left to the search.
  if (hint != FItems.end() && AItem->ParentItem() && (*hint)->ParentItem() == AItem->ParentItem() &&
      TFileItem::CompareIdentity(*hint, AItem) == 0)
    return *hint++;
  const auto it = FItems.find(const_cast<TFileItem*>(AItem));
  if (it == FItems.end()) return nullptr;
  hint = std::next(it);
  return *it;
}

TFileItem* TFileQueue::FindChildAtHint(const TFileItem* folder, std::string_view name,
                                       TFileItemMap::const_iterator& hint) const {
  if (hint == FItems.end() || !folder || (*hint)->ParentItem() != folder || !(*hint)->HasIdentityName(name))
    return nullptr;
  return *hint++;
}

void TFileQueue::Unlist(TFileItem* item) {
  if (!(item->FQueueFlags & qfListed)) return;
  EraseFrom(FDeletedItems, item) || EraseFrom(FAddedUpdatedFolders, item) ||
      EraseFrom(FAddedUpdatedFiles, item) || EraseFrom(FQueuedItems, item);
  item->FQueueFlags &= ~qfListed;
}

void TFileQueue::Remove(TFileItem* item) {
  if (!item) return;
  TLock lock(FCSGetFile);
  Unlist(item);
  if (item->FQueueFlags & qfInMap) {
    const auto it = FItems.find(item);
    if (it != FItems.end() && *it == item) FItems.erase(it);
    item->FQueueFlags &= ~qfInMap;
  }
  if (!(item->FQueueFlags & qfRemoved)) {
    FRemoved.push_back(item);
    item->FQueueFlags |= qfRemoved;
  }
}

void TFileQueue::RemoveExcludedFromSource(const TFileItem* AItem) {
  TFileItem* stored = FindItem(AItem);
  if (!stored) return;
  std::vector<TFileItem*> doomed;
  if (stored->IsDirectory()) {
    // Everything below a folder has its path as a prefix, and paths with a common prefix are
    // neighbours in byte order: walk only that stretch of the map.
    const std::string prefix = stored->IdentitySourcePath();
    std::string path;
    for (auto it = FItems.find(stored); it != FItems.end(); ++it) {
      path.clear();
      (*it)->AppendPath(path, false, true);
      if (path.compare(0, prefix.size(), prefix) != 0) break;
      for (const TFileItem* p = (*it)->ParentItem(); p; p = p->ParentItem()) {
        if (p == stored) {
          doomed.push_back(*it);
          break;
        }
      }
    }
  }
  doomed.push_back(stored);
  TLock lock(FCSGetFile);
  // Items Remove()d earlier that lie below the folder would keep a dangling parent: they go too.
  for (TFileItem* r : FRemoved) {
    if (r == stored) continue;
    for (const TFileItem* p = r->ParentItem(); p; p = p->ParentItem())
      if (p == stored) {
        doomed.push_back(r);
        break;
      }
  }
  // Nothing is freed before every item is out of the map: erasing compares paths, which runs
  // through the parents.
  for (TFileItem* item : doomed) {
    Unlist(item);
    if (item->FQueueFlags & qfInMap) FItems.erase(item);
    if (item->FQueueFlags & qfRemoved) {
      const auto it = std::find(FRemoved.begin(), FRemoved.end(), item);
      if (it != FRemoved.end()) FRemoved.erase(it);
    }
    item->FQueueFlags = 0;
  }
  for (TFileItem* item : doomed) delete item;
}

void TFileQueue::EmptyLists() {
  for (auto* list : {&FDeletedItems, &FAddedUpdatedFolders, &FAddedUpdatedFiles, &FQueuedItems}) {
    for (TFileItem* item : *list) item->FQueueFlags &= ~qfListed;
    list->clear();
  }
}

void TFileQueue::RefreshHelperContainer() {
  // The status changes take the task's status lock, which is held around queue calls
  // elsewhere (planning, completion): raised outside the queue's lock, so the two locks
  // are always taken in one order.
  if (FLink.SetStatus) FLink.SetStatus(tsSortFileQueueBegin);
  RefreshLists();
  if (FLink.SetStatus) FLink.SetStatus(tsSortFileQueueEnd);
}

void TFileQueue::RefreshLists() {
  TLock lock(FCSGetFile);
  EmptyLists();
  for (TFileItem* item : FItems) {
    if (!item->Valid || item->Completed() || item->ActionCategory() == fcSkip) continue;
    // A copy thread works on it right now: a second one must not get it.
    if (item->FQueueFlags & qfInProcess) continue;
    switch (item->ActionCategory()) {
      case fcDelete: FDeletedItems.push_back(item); break;
      case fcAdd:
      case fcUpdate:
        (item->IsDirectory() ? FAddedUpdatedFolders : FAddedUpdatedFiles).push_back(item);
        break;
      default: continue;  // renames and moves are carried out by nothing here
    }
    item->FQueueFlags |= qfListed;
  }
}

TFileItem* TFileQueue::NextItem() {
  TLock lock(FCSGetFile);
  TFileItem* item = nullptr;
  if (!FDeletedItems.empty()) {
    item = FDeletedItems.back();
    FDeletedItems.pop_back();
  } else {
    for (auto* list : {&FAddedUpdatedFolders, &FAddedUpdatedFiles, &FQueuedItems}) {
      if (list->empty()) continue;
      item = list->front();
      list->pop_front();
      break;
    }
  }
  if (!item) {
    DebugWrite(Format("NextItem: none left (files %zu, folders %zu)", FAddedUpdatedFiles.size(),
                      FAddedUpdatedFolders.size()));
    return nullptr;
  }
  item->FQueueFlags = static_cast<uint8_t>((item->FQueueFlags & ~qfListed) | qfInProcess);
  return item;
}

void TFileQueue::CompleteItem(TFileItem* item) {
  if (!item) return;
  {
    TLock lock(FCSGetFile);
    if (item->Completed() && (item->FQueueFlags & qfCounted)) return;  // completed twice
    item->FQueueFlags &= ~qfInProcess;
    // Completed without being handed out: it must not be handed out afterwards as well.
    Unlist(item);
  }
  item->Timestamp = Now();
  TTaskInfo* info = FLink.Info;
  if (item->Completed()) {
    item->FQueueFlags |= qfCounted;
    if (info) info->UpdateSynced(*item);
    if (RunningType() != rtRun) item->UpdateValidChildCount(-1);
  } else {
    item->SetFailedTimes(item->FailedTimes() + 1);
    // The failed attempt's bytes leave the total; the retry counts its own from zero.
    const int64_t copied = item->BytesCopied.exchange(0);
    if (info) info->BytesCopied.fetch_sub(copied, std::memory_order_relaxed);
    if (item->FailedTimes() > 1) {
      if (info) info->Error.fetch_add(1, std::memory_order_relaxed);
      if (FLink.SetFilesFailed) FLink.SetFilesFailed();
    } else {
      item->SetFailedTimes(item->FailedTimes() + 1);
      TLock lock(FCSGetFile);
      FQueuedItems.push_back(item);
      item->FQueueFlags |= qfListed;
    }
  }
  Notifier.Notify("OnFileComplete", item);
  if (FLink.AddLogLine) FLink.AddLogLine(*item);
  if (FLink.AddSnapshotLine) FLink.AddSnapshotLine(*item);
  // Items stay allocated until Clear even in a headless run: their children build their paths
  // through them, and the map must never hold a freed item.
}

void TFileQueue::FreeAll() {
  // Removed items first: one that was added again is freed with the map.
  for (TFileItem* item : FRemoved)
    if (!(item->FQueueFlags & qfInMap)) delete item;
  FRemoved.clear();
  // Children before parents is not needed: an item's destructor never reads its parent.
  for (TFileItem* item : FItems) delete item;
  FItems.clear();
  FArena.Release();
}

void TFileQueue::Clear() {
  Notifier.ClearAll();
  {
    TLock lock(FCSGetFile);
    EmptyLists();
  }
  if (RunningType() == rtPreviewRun) return;
  FreeAll();
}

bool TFileQueue::ToBeDeleted() const {
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const TFileItem* item) { return item->ActionCategory() == fcDelete; });
}

size_t TFileQueue::DeletedCount() const {
  TLock lock(FCSGetFile);
  return FDeletedItems.size();
}
size_t TFileQueue::FolderCount() const {
  TLock lock(FCSGetFile);
  return FAddedUpdatedFolders.size();
}
size_t TFileQueue::FileCount() const {
  TLock lock(FCSGetFile);
  return FAddedUpdatedFiles.size();
}
size_t TFileQueue::QueuedCount() const {
  TLock lock(FCSGetFile);
  return FQueuedItems.size();
}
