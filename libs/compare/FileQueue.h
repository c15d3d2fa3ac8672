// TFileQueue: owns every TFileItem of a task run. One map ordered by item identity (source
// path, then target path, byte for byte: every folder before its contents) is the collection
// that listing, planning, the snapshot and the preview walk. When synchronisation starts the
// items with work are sorted into four work lists and handed out one at a time: deletions
// (deepest first), folders to create or update (outermost first), files, then retries.
//
// Ownership: every item added to the map belongs to the queue, and so does every item taken
// out with Remove (children may still point at it); Clear and the destructor free them.
// RemoveExcludedFromSource frees what it removes at once. An item refused by Add (its identity
// is already present) stays the caller's.
//
// Threads: Add, Remove, RefreshHelperContainer, NextItem and the retry bookkeeping of
// CompleteItem take the queue's lock; copy threads call NextItem concurrently. CompleteItem
// runs on the main thread. FindItem, ToBeDeleted, Items walks and Clear take no lock: they run
// while no other thread changes the map.
//
// The task is reached through the hooks of Link(), filled by the owner, so the queue stays
// testable on its own; an empty hook does nothing.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "libs/base/Notifier.h"
#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"
#include "libs/compare/NodePool.h"
#include "libs/compare/TaskInfo.h"

struct TFileQueueLink {
  TTaskInfo* Info = nullptr;                      // the task's statistics
  std::function<TRunningType()> RunningType;      // empty: rtPreview
  std::function<void(TTaskState)> SetStatus;      // the task's status changes
  std::function<void()> SetFilesFailed;           // error state esFilesFailed
  std::function<void(TFileItem&)> AddLogLine;     // the item's line in the task log
  std::function<void(TFileItem&)> AddSnapshotLine;  // the item in the snapshot being written
};

using TFileItemMap =
    std::set<TFileItem*, TFileItemIdentityLess, TNodePoolAllocator<TFileItem*>>;

class TFileQueue {
 public:
  explicit TFileQueue(TItemTaskLink* ATask = nullptr);
  // Frees every item the queue owns, whatever the running type.
  ~TFileQueue();
  TFileQueue(const TFileQueue&) = delete;
  TFileQueue& operator=(const TFileQueue&) = delete;

  TItemTaskLink* Task() const { return FTask; }
  TFileQueueLink& Link() { return FLink; }
  // Events "OnFileAdd", "OnFileComplete", "OnScanFileQueue" and (raised by copy threads)
  // "OnFileStart".
  TNotifier Notifier;

  // The ordered map; walk it forwards (folders first) or backwards (contents first).
  const TFileItemMap& Items() const { return FItems; }
  size_t Count() const { return FItems.size(); }

  // Inserts the item under its identity and freezes that identity; raises "OnFileAdd".
  // False (nothing inserted, no event, the item stays the caller's) when an item with the same
  // identity is stored already.
  bool Add(TFileItem* item);
  // The same for runs of items in ascending order (the children of one folder sorted by
  // name, before anything below them is listed): `hint` is the map's end() before the first
  // item of a run and is moved past each item added, so a run costs about one comparison
  // per item instead of a search.
  bool Add(TFileItem* item, TFileItemMap::const_iterator& hint);
  // The stored item with AItem's identity, or nullptr.
  TFileItem* FindItem(const TFileItem* AItem) const;
  // The same for runs of siblings in name order (a folder's entries as the target side
  // lists them): `hint` is the map's end() before the first item of a run; the stored item
  // it points to is tried first, and it is moved past each item found, so a folder whose
  // entries pair with the source side one by one costs one search instead of one per entry.
  // Removing items from the map invalidates it: reset it to end() after that.
  TFileItem* FindItem(const TFileItem* AItem, TFileItemMap::const_iterator& hint) const;
  // Only the stored item at `hint`: the child `name` of `folder` (see HasIdentityName), or
  // nullptr; `hint` is moved past it when found. No item has to be made for the test.
  TFileItem* FindChildAtHint(const TFileItem* folder, std::string_view name,
                             TFileItemMap::const_iterator& hint) const;
  // Takes the item out of the map and the work lists. The queue keeps owning it.
  void Remove(TFileItem* item);
  // Removes and frees the stored item with AItem's identity and, for a folder, everything
  // below it. Nothing happens when no such item is stored. AItem itself is not touched
  // (unless it is the stored item, which is then freed).
  void RemoveExcludedFromSource(const TFileItem* AItem);
  // Rebuilds the four work lists from the map: valid, not completed items whose action is not
  // a skip, never one that a copy thread holds right now.
  void RefreshHelperContainer();
  // The next item to work on (deletions from the deepest, folders from the outermost, files,
  // retries), or nullptr when all lists are empty.
  TFileItem* NextItem();
  // Finishes one attempt: statistics, one retry of a first failure, "OnFileComplete", the log
  // line and the snapshot line. A null item or an already counted success is ignored.
  void CompleteItem(TFileItem* item);
  // Empties the notifier's subscriptions and the work lists; then frees every item and empties
  // the map, except in rtPreviewRun, which keeps the planned items for running.
  void Clear();
  // True when any stored item's action deletes.
  bool ToBeDeleted() const;

  // Numbers of entries in the work lists (deleted, folders, files, retries).
  size_t DeletedCount() const;
  size_t FolderCount() const;
  size_t FileCount() const;
  size_t QueuedCount() const;

 private:
  TRunningType RunningType() const;
  void RefreshLists();
  void Added(TFileItem* item);  // under FCSGetFile
  void Unlist(TFileItem* item);
  void EmptyLists();
  void FreeAll();

  TItemTaskLink* FTask;
  TFileQueueLink FLink;
  TNodeArena FArena;  // before FItems: it must outlive the map's nodes
  TFileItemMap FItems;
  std::deque<TFileItem*> FDeletedItems;
  std::deque<TFileItem*> FAddedUpdatedFolders;
  std::deque<TFileItem*> FAddedUpdatedFiles;
  std::deque<TFileItem*> FQueuedItems;
  std::vector<TFileItem*> FRemoved;  // taken out of the map, still owned
  mutable std::recursive_mutex FCSGetFile;
};
