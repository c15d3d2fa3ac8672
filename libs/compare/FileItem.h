// TFileItem: one file or folder of a folder pair as it exists (or not) on the source and the
// target side, with the state recorded at the previous synchronisation, the planned action
// and the progress and outcome of carrying it out.
//
// Items are many (millions), so an item stores only its own entry names and a link to its
// parent; full paths are built when asked. AppendSourceFileName/AppendTargetFileName build
// into a caller's buffer for hot loops.
//
// Identity: an item is identified by the pair (source path, target path) as listed, compared
// byte for byte. Linux names are case-sensitive, so "A.txt" and "a.txt" are two items. The
// identity is frozen when the item enters a file queue (Freeze): renaming an item afterwards
// (name conversion) changes the paths the transfer uses and Key, never the identity, so the
// queue's order and pairing by the names as listed stay intact.
//
// Ownership: the file queue owns every item added to it. A child keeps a plain pointer to its
// parent, so a parent must outlive its children (the queue frees all of them together).
//
// Threads: items carry no lock. The listing and planning touch them on the check thread; in the
// copy phase the thread that took an item writes State, Percent, BytesCopied and ErrorMsg while
// the main thread reads them for display (State, Percent and BytesCopied are atomics for that).
// Names and ErrorMsg are not to be changed while another thread reads them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"  // TActionDecriptionType

struct TItemTaskLink;

// Ordinals are stored (logs, snapshot) and sent: never reorder.
enum TFileItemAction : uint8_t {
  faNone,
  faAddTarget,
  faUpdateTarget,
  faDeleteTarget,
  faAddSource,
  faUpdateSource,
  faDeleteSource,
  faSkip,
  faRenameSource,
  faRenameTarget,
  faConflictUpdateSource,
  faConflictUpdateTarget,
  faConflictSkip,
  faSkipChangedTarget,
  faMoveSource,
  faMoveTarget
};
constexpr int FileItemActionCount = 16;

enum TFileItemActionCategory : uint8_t { fcAdd, fcUpdate, fcDelete, fcRename, fcSkip, fcMove };
enum TFileItemActionDirection : uint8_t { fdNone, fdToTarget, fdToSource };
enum TFileItemState : uint8_t {
  fsReady,
  fsSynchronizing,
  fsVerifing,
  fsVerifyError,
  fsError,
  fsBreaked,
  fsDriveNotPresent,
  fsSuccessfully
};

// -1, 0, 1.
using TValueRelationship = int;
// 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;

TFileItemActionCategory ActionCategoryOf(TFileItemAction action);
TFileItemActionDirection ActionDirectionOf(TFileItemAction action);
// The action's own name ("faAddTarget"), for logs and tests.
const char* FileItemActionName(TFileItemAction action);

class TFileItem {
  // Pointers first: the layout is packed by hand (see the size check in FileItem.cpp).
  union {
    TFileItem* Parent;
    TItemTaskLink* Task;
  } FLink{};
  // The names block: in the item's own allocation when FNamesInline, else malloc'd.
  char* FNames = nullptr;
  std::string* FErrorMsg = nullptr;  // nullptr = "OK"

 public:
  // An item with empty names. A parentless item is a root item (or a probe): it holds the
  // task itself; a child reads the task of its root.
  explicit TFileItem(TFileItem* AParent = nullptr);
  ~TFileItem();
  TFileItem(const TFileItem&) = delete;
  TFileItem& operator=(const TFileItem&) = delete;

  // The listing's constructors: the names are stored in the item's own allocation.
  // Create(parent, name): the same entry name on both sides.
  static TFileItem* Create(TFileItem* AParent, std::string_view name);
  static TFileItem* Create(TFileItem* AParent, std::string_view sourceName,
                           std::string_view targetName);
  // A root item: no parent, a folder, the two root folders of one folder pair as its names.
  static TFileItem* CreateRoot(TItemTaskLink* ATask, std::string_view sourceFolder,
                               std::string_view targetFolder);

  // Items are allocated together with their names (see Create); these keep new/delete paired.
  struct TExtraBytes {
    size_t Count;
  };
  static void* operator new(size_t size);
  static void* operator new(size_t size, TExtraBytes extra);
  static void operator delete(void* p);
  static void operator delete(void* p, TExtraBytes extra);

  TItemTaskLink* Task() const;
  // Only a parentless item stores the task; on a child this does nothing.
  void SetTask(TItemTaskLink* ATask);
  TFileItem* ParentItem() const { return FHasParent ? FLink.Parent : nullptr; }

  // ---- names and paths ("/" is the delimiter; a child's path is its parent's path, a "/"
  // unless that already ends with one, and its own name) ----
  // Own names as they are now (entry names; the full folders of a parentless item).
  std::string_view SourceName() const;
  std::string_view TargetName() const;
  // Sets the own names. Before Freeze they are the identity too; afterwards only the paths.
  void SetNames(std::string_view sourceName, std::string_view targetName);
  std::string SourceFileName() const;
  std::string TargetFileName() const;
  void AppendSourceFileName(std::string& out) const;
  void AppendTargetFileName(std::string& out) const;
  // The same, given the parent's path on that side (as the parent's own Append*FileName
  // gives it): a walk that keeps its folders' paths builds each item's path in one step.
  void AppendFileNameAfterParent(std::string& out, std::string_view parentPath, bool target) const;
  // Sets a full path (the name conversion's way). When it continues the parent's path, only
  // the own name is stored; otherwise the item keeps the full path for this side.
  void SetSourceFileName(std::string_view path);
  void SetTargetFileName(std::string_view path);
  // The paths in the form the remote server is addressed: for a task with UseServer, a URL
  // (ftp://, ftps://, sftp://) gives its path part; anything else is returned unchanged.
  std::string SourceFile() const;
  std::string TargetFile() const;
  // SourceFileName + "<>" + TargetFileName, byte for byte (display, snapshot, logs).
  std::string Key() const;
  // Identity paths (the names as listed when the item was frozen).
  std::string IdentitySourcePath() const;
  std::string IdentityTargetPath() const;
  // Orders items by (identity source path, identity target path), byte for byte: a folder
  // sorts before everything inside it. <0, 0, >0.
  static int CompareIdentity(const TFileItem* a, const TFileItem* b);
  // Called by the file queue when the item is added; the identity never changes afterwards.
  void Freeze() { FFrozen = true; }
  bool Frozen() const { return FFrozen; }
  // The identity is the parent's followed by `name` on both sides (what an item made by
  // Create(parent, name) would have): a sibling so named is the same pair.
  bool HasIdentityName(std::string_view name) const;

  // ---- derived properties ----
  // A pair whose sides differ in kind is what its action writes: the kind of the side it
  // copies from (the source's kind while nothing is planned).
  bool IsDirectory() const {
    if (FKindsDiffer) return ActionDirection() == fdToSource ? !FIsDirectory : FIsDirectory;
    return FIsDirectory && SourceSize <= 0 && TargetSize <= 0;
  }
  void SetIsDirectory(bool value) { FIsDirectory = value; }
  bool FlagIsDirectory() const { return FIsDirectory; }  // the raw listed flag
  // A folder on one side and a file on the other (set by the listing; FlagIsDirectory is
  // then the source side's kind). Such a pair is a conflict of its own.
  bool KindsDiffer() const { return FKindsDiffer; }
  void SetKindsDiffer(bool value) { FKindsDiffer = value; }
  bool SourceIsFolder() const { return FKindsDiffer ? FIsDirectory : IsDirectory(); }
  bool TargetIsFolder() const { return FKindsDiffer ? !FIsDirectory : IsDirectory(); }
  bool IsFile() const { return !IsDirectory(); }
  bool IsRootDirectory() const { return IsDirectory() && !FHasParent; }
  bool ExistsInSource() const { return SourceModified != -1.0; }
  bool ExistsInTarget() const { return TargetModified != -1.0; }
  bool UnknownState() const { return LastSourceModified == -1.0 && LastTargetModified == -1.0; }
  TFileItemAction CurrentAction() const { return Action; }
  TFileItemActionCategory ActionCategory() const { return ActionCategoryOf(Action); }
  TFileItemActionDirection ActionDirection() const { return ActionDirectionOf(Action); }
  std::string FullPath() const;
  bool Completed() const { return State == fsSuccessfully; }
  // Whole seconds: the task's TimeAccuracy when set, else 0 in one partition, else 2.
  int TimeTolerance() const;
  bool IsSourceChanged() const;
  bool IsTargetChanged() const;
  bool IsConflict() const;
  TValueRelationship CompareModification() const;
  TColor ActionColor() const;
  std::string ItemMessage() const;
  std::string GetActionDesc(TActionDecriptionType t, bool oldAction = false) const;
  // The language-file key behind GetActionDesc(adtText); empty when the text is empty.
  const char* ActionTextKey() const;
  void UpdateValidChildCount(int val);

  std::string ErrorMsg() const { return FErrorMsg ? *FErrorMsg : std::string("OK"); }
  void SetErrorMsg(std::string_view msg);

  int Percent() const { return FPercent.load(std::memory_order_relaxed); }
  void SetPercent(int value);  // clamped to 0..100
  int FailedTimes() const { return FFailedTimes; }
  void SetFailedTimes(int value);  // clamped to 0..127

  // ---- fields ----
  int64_t SourceSize = -1;
  int64_t TargetSize = -1;
  TDateTime LastSourceModified = -1.0;
  TDateTime SourceModified = -1.0;
  TDateTime LastTargetModified = -1.0;
  TDateTime TargetModified = -1.0;
  TDateTime Timestamp = 0.0;
  std::atomic<int64_t> BytesCopied{0};
  uint32_t SourceAttr = 0;
  uint32_t TargetAttr = 0;
  int32_t ExcludedSubItems = 0;
  int32_t ValidChildCount = 0;
  int16_t ImageIndex = 0;
  TFileItemAction Action = faNone;
  std::atomic<TFileItemState> State{fsReady};

 private:
  friend class TFileQueue;
  friend struct TItemPathWalker;
  struct TNames;
  TNames Names() const;
  bool NameIsFull(bool target, bool identity) const;
  void StoreNames(const TNames& names);
  static size_t BlockSize(const TNames& names);
  static void WriteBlock(char* block, const TNames& names);
  void AppendPath(std::string& out, bool target, bool identity) const;
  void SetFullPath(std::string_view path, bool target);
  const char* TextKeyForSkip() const;

  std::atomic<int8_t> FPercent{0};
  int8_t FFailedTimes = 0;
  // Written by the listing and the preview (never by copy threads).
  bool FIsDirectory : 1 = false;
  bool FHasParent : 1 = false;
  bool FFrozen : 1 = false;
  bool FNamesInline : 1 = false;

 public:
  bool InSamePartition : 1 = false;
  bool Valid : 1 = true;
  // Planning found both sides holding the same content (by the comparison rule, or by
  // size and checksum): only such a pair is recorded as in step by the snapshot.
  bool InStep : 1 = false;

 private:
  bool FKindsDiffer : 1 = false;

 private:
  // The file queue's bookkeeping, written only under the queue's lock (its own byte, so
  // copy threads writing it never race with readers of the flags above).
  uint8_t FQueueFlags = 0;
};

// Both current paths of the items of a walk in queue order, each built on its parent's
// paths, which are kept from the item before: every folder's path is built once instead of
// once per item inside it. Valid while no item's names change and no item is freed.
class TItemPathCache {
 public:
  void Build(const TFileItem& item);
  const std::string& Source() const { return FSource; }
  const std::string& Target() const { return FTarget; }

 private:
  const TFileItem* FParent = nullptr;
  std::string FParentSource, FParentTarget, FSource, FTarget;
};

// Strict weak order on items by identity, for ordered containers.
struct TFileItemIdentityLess {
  bool operator()(const TFileItem* a, const TFileItem* b) const {
    return TFileItem::CompareIdentity(a, b) < 0;
  }
};
