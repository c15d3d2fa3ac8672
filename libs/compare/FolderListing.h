// The folder listing: both sides of every folder pair become paired TFileItems in the
// file queue.
//
// Each root is walked breadth first; the source side of every pair first (ScanSource),
// then the target side (ScanTarget), which merges into the items the source side made:
// a target entry pairs with the source item of the same identity (source path, target
// path, byte for byte). Filters judge every entry before it becomes an item. Folders are
// read ahead on worker threads (TFolderPrefetcher) but turned into items on the calling
// thread in breadth-first order, so the outcome equals a single-threaded walk.
//
// What the file system shows (see platform/DirReader.h): special files, links to folders
// and dangling links never become items. Each gets one report line and joins the run-time
// exclusions, like a folder whose listing was refused: planning leaves everything at or
// inside a run-time exclusion alone, so no such name is ever overwritten or deleted on the
// strength of what was not listed. A pair whose sides are a folder on one side and a file
// on the other is such an exclusion under the one-way methods; under the two-way methods
// it is marked (KindsDiffer) and the folder is listed on its side, for planning to decide
// it as a conflict. The engine's temporary copies are never listed.
//
// Pairing through conversion: with a name conversion, a source entry's item carries the
// converted target name as its identity (the copy's name), and a target entry pairs with
// the source item whose target name it has. Two-way methods also pair a target entry
// with the source entry its source-side conversion names (a copy written to the source),
// and take the previous run's pairs from the snapshot for entries left alone on one side
// (an original gone since). Two entries of one side that convert to the same name never
// share it: the second is failed, not written over the first.
//
// A remote target (UseServer) is listed through the browse client, one folder after the
// other on the check thread, into the same batches: links on the server are never
// followed (each is a run-time exclusion), names that cannot be one folder entry are
// reported and left out, and a listing that fails for any reason but a missing root
// is an EListError, so nothing is planned (or deleted) from a partial view.
//
// Failures: EListError with the user's text; the file queue is emptied before it leaves.
// A target folder that exists but cannot be listed (other than access denied) is such a
// failure too: treating it as empty would make its contents look deleted.
//
// Threads: the check thread calls everything here; the workers read the filters and make
// the new items (children of a folder item, which they store but never read).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libs/base/TaskTypes.h"
#include "libs/compare/FileItem.h"
#include "libs/compare/FolderPrefetcher.h"
#include "libs/utils/RemoteClient.h"

class TFileQueue;
class TFolderInfo;
class TExclude;
class TInclude;

// A listing failure; the check thread reports it as "Critical error: " + what().
class EListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the listing reads and changes of its task.
struct TListingContext {
  TItemTaskLink* Task = nullptr;  // stored in the root items
  TFileQueue* Queue = nullptr;
  TExclude* Exclusion = nullptr;
  const TInclude* Inclusion = nullptr;
  TSyncMethodValue Method = SMV_UPDATE_TARGET;
  TFolderInfo* SourceInfo = nullptr;
  TFolderInfo* TargetInfo = nullptr;
  bool UseServer = false;  // the target side is remote
  // The browse client that lists a remote target (the check thread's own connection).
  TRemoteClient* RemoteClient = nullptr;
  // When set, a remote target is read ahead like a local one: each of RemoteThreads
  // workers lists through a connection of its own, made with this (the browse client then
  // stays with the check thread).
  std::function<std::unique_ptr<TRemoteClient>()> NewRemoteClient;
  unsigned RemoteThreads = 4;
  int UtcOffsetMinutes = 0;  // the zone's standard offset (platform::StandardUtcOffsetMinutes)
  unsigned Threads = TFolderPrefetcher::DefaultThreads();

  std::function<bool()> Breaked;                          // the run was stopped
  std::function<void(const std::string&)> AddInfo;        // a report line (AdditionalInfos)
  std::function<void(const std::string&)> Debug;          // a line of the debug trace
  std::function<void(const std::string&)> SetDirIsListing;
  // Name conversion of a new item (before it joins the queue for a source entry, so the
  // name its copy has on the target side is part of its identity; after, for a target
  // entry).
  std::function<void(TFileItem&)> ConvertFileName;
  // A side has a name conversion: target entries pair with source entries through the
  // converted names (see "Pairing through conversion" above) and names that convert to
  // the same name are caught.
  bool PairThroughConversion = false;
  // Two-way only: the own source name a target entry (a probe item of its folder) pairs
  // with under the source side's conversion; false when there is none.
  std::function<bool(const TFileItem&, std::string&)> SourcePairName;
  // Two-way only: the other side's path recorded for a path at the previous run (the
  // snapshot), so a converted copy whose original is gone is planned as such.
  std::function<bool(std::string_view sourcePath, std::string& targetPath)> PairedTargetOf;
  std::function<bool(std::string_view targetPath, std::string& sourcePath)> PairedSourceOf;
  // An entry whose converted name is the name another entry of its side is written as
  // (`holder`): it is not written; the run fails it with the reason.
  std::function<void(TFileItem& item, const TFileItem& holder)> NameCollision;
  // A temporary copy of this engine found on either side (left by an interrupted run);
  // the listing only reports it, the run removes it.
  std::function<void(const std::string&)> TempCopyFound;
  // The file-system name of a root folder's volume ("ext4"); root items of one pair whose
  // names are equal are in the same partition.
  std::function<std::string(const std::string&)> FileSystemName;
};

struct TFolderPairPaths {
  std::string Source;  // the real (resolved) folders
  std::string Target;
};

class TFolderListing {
 public:
  explicit TFolderListing(TListingContext context);
  ~TFolderListing();

  // One root item per folder pair, in order: added to the queue and to the root list.
  void CreateRootItems(const std::vector<TFolderPairPaths>& pairs);
  // The source side of every root. On a stop the root list is released.
  void ScanSource();
  // The target side of every root, merged into the items; then the root list is released.
  void ScanTarget();

  const std::vector<TFileItem*>& Roots() const { return FRoots; }
  void ReleaseRoots() { FRoots.clear(); }

 private:
  struct TPending {
    TFileItem* Folder;
    TFolderPrefetcher::TTicket Ticket;
  };
  using TPendingList = std::deque<TPending>;

  void Scan(bool source);
  // Queues the folder for reading; `parent` is the request its entry `name` came from
  // (nullptr for a root). The folder's path (as listed) becomes DirIsListing.
  void Request(TFolderPrefetcher& prefetcher, TPendingList& pending, TFileItem* folder, bool source,
               const TFolderRequest* parent, std::string_view name);
  void ListSourceFolder(TFolderBatch& batch, TFileItem* folder, TFolderPrefetcher& prefetcher,
                        TPendingList& pending);
  void ListTargetFolder(TFolderBatch& batch, TFileItem* folder, TFolderPrefetcher& prefetcher,
                        TPendingList& pending);
  // Reads a remote target folder (on a worker with a connection of the pool, or on the
  // check thread through the browse client).
  void ReadRemoteFolder(TFolderBatch& batch);
  TRemoteClient* TakeRemoteClient();
  void ReturnRemoteClient(TRemoteClient* client);
  // Judges the entries of a batch on a worker (filters without run-time exclusions) and
  // makes the items of those that may become one.
  void Classify(TFolderBatch& batch) const;
  bool IsExcluded(const TFolderRequest& request, const TListedEntry& e, std::string_view name) const;
  static TFileItem* NewItem(TFileItem* folder, const TListedEntry& e, std::string_view name, bool source);
  // The entry's item (made now if the worker did not), now the caller's.
  static TFileItem* TakeItem(TListedEntry& e, TFileItem* folder, std::string_view name, bool source);
  // A special file, a link to a folder or a dangling link: one report line, and the
  // path joins the run-time exclusions. False for an ordinary file or folder.
  // False for an engine's temporary copy (reported to TempCopyFound) and for what
  // ReportUnlisted reports; such an entry never becomes an item.
  bool MayBecomeItem(const TFolderBatch& batch, const TListedEntry& e, TFileItem* folder, bool source);
  bool ReportUnlisted(const TFolderBatch& batch, const TListedEntry& entry, const std::string& path);
  void RuntimeExclude(const std::string& reason, const std::string& path);
  bool ExcludedAtRuntime(const TFileItem* folder, std::string_view name);
  void CountExcluded(TFileItem* folder);
  // Pairing through conversion: the source-listed children of each folder.
  void KeepChild(TFileItem* folder, TFileItem* item);
  // A folder's kept source items are gone from the queue (with everything below).
  void ForgetChildren(const TFileItem* folder);
  // Two-way: source items of the folder still without a pair take the target path the
  // snapshot recorded for them when nothing here holds that name.
  void PairLeftAlone(TFileItem* folder, const std::unordered_map<std::string, TFileItem*>& byTarget,
                     const std::unordered_set<std::string>& listedNames);
  // The folder's current path on one side with a trailing "/".
  static std::string FolderPath(const TFileItem* folder, bool target);
  bool IsBreaked() const { return FContext.Breaked && FContext.Breaked(); }
  void AddInfo(const std::string& line);
  void Debug(const std::string& line);
  void SetDirIsListing(const std::string& path);

  TListingContext FContext;
  std::vector<TFileItem*> FRoots;  // unowned: the queue owns the items
  // Pairing through conversion: each folder's items listed from the source.
  std::unordered_map<const TFileItem*, std::vector<TFileItem*>> FSourceChildren;
  std::string FSourcePath, FTargetPath;  // scratch paths of the check thread
  // The workers' connections to the server (see NewRemoteClient).
  std::mutex FClientLock;
  std::vector<std::unique_ptr<TRemoteClient>> FRemoteClients;
  std::vector<TRemoteClient*> FFreeRemoteClients;
};
