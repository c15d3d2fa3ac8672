#include "libs/compare/FolderListing.h"

#include <algorithm>
#include <cerrno>
#include <deque>

#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/TaskInfo.h"
#include "libs/utils/FileUtils.h"
#include "libs/utils/PathUtils.h"
#include "platform/Folders.h"
#include "platform/LocalFileOps.h"
#include "platform/SystemError.h"

namespace {

// How many folders the workers may read ahead of the check thread.
constexpr size_t kReadAheadFolders = 64;

void JoinPath(std::string& out, std::string_view folder, std::string_view name) {
  out.assign(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
}

bool AccessDenied(int err) { return err == EACCES || err == EPERM; }

bool IsTwoWay(TSyncMethodValue m) { return m == SMV_BI_SYNCHRONIZE || m == SMV_BI_SYNC_EXPAND; }

// A name a server listed that can be one entry of its folder here.
bool IsUsableRemoteName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool MethodCanDelete(TSyncMethodValue m) {
  return m == SMV_UPDATE_DELETE_TARGET || m == SMV_EXACT_COPY || m == SMV_BI_SYNCHRONIZE;
}

}  // namespace

TFolderListing::TFolderListing(TListingContext context) : FContext(std::move(context)) {}

TFolderListing::~TFolderListing() = default;

void TFolderListing::AddInfo(const std::string& line) {
  if (FContext.AddInfo) FContext.AddInfo(line);
}

void TFolderListing::Debug(const std::string& line) {
  if (FContext.Debug) FContext.Debug(line);
}

void TFolderListing::SetDirIsListing(const std::string& path) {
  if (FContext.SetDirIsListing) FContext.SetDirIsListing(path);
}

void TFolderListing::CreateRootItems(const std::vector<TFolderPairPaths>& pairs) {
  for (const auto& pair : pairs) {
    TFileItem* item = TFileItem::CreateRoot(FContext.Task, pair.Source, pair.Target);
    const bool sourceExists = platform::FolderExists(pair.Source);
    const bool targetExists = platform::FolderExists(pair.Target);
    item->Action = targetExists ? faSkip : faAddTarget;
    item->InSamePartition = FContext.FileSystemName &&
                            FContext.FileSystemName(pair.Source) == FContext.FileSystemName(pair.Target);
    item->SourceModified = sourceExists ? 0.0 : -1.0;
    item->TargetModified = targetExists ? 0.0 : -1.0;
    if (!FContext.Queue->Add(item)) {  // the same pair twice: list it once
      delete item;
      continue;
    }
    FRoots.push_back(item);
  }
}

void TFolderListing::ScanSource() { Scan(true); }

void TFolderListing::ScanTarget() { Scan(false); }

void TFolderListing::Request(TFolderPrefetcher& prefetcher, TPendingList& pending, TFileItem* folder,
                             bool source, const TFolderRequest* parent, std::string_view name) {
  TFolderRequest request;
  if (parent) {  // the parent's paths and the name: no walk up a (possibly very deep) chain
    JoinPath(request.SourcePath, parent->SourcePath, name);
    JoinPath(request.TargetPath, parent->TargetPath, name);
  } else {
    request.SourcePath = folder->SourceFileName();
    request.TargetPath = folder->TargetFileName();
  }
  request.Path = source ? request.SourcePath : request.TargetPath;
  // A root may be reached through a link; a sub-folder was listed as a real folder and is
  // not entered if it has been swapped for a link since.
  request.FollowLink = folder->ParentItem() == nullptr;
  request.InSource = source;
  request.Folder = folder;
  SetDirIsListing(request.Path);
  pending.push_back({folder, prefetcher.Request(std::move(request))});
}

void TFolderListing::Scan(bool source) {
  const bool remote = !source && FContext.UseServer;
  TFolderPrefetcher::TReadFn read;
  if (remote) read = [this](TFolderBatch& batch) { ReadRemoteFolder(batch); };
  // A remote folder is read on this thread through the browse client, unless workers
  // can have connections of their own.
  const unsigned threads = !remote ? FContext.Threads : FContext.NewRemoteClient ? FContext.RemoteThreads : 0;
  TFolderPrefetcher prefetcher(threads, kReadAheadFolders,
                               [this](TFolderBatch& batch) { Classify(batch); }, std::move(read));
  try {
    for (TFileItem* root : FRoots) {
      Debug(std::string(source ? "Listing source root: " : "Listing target root: ") +
            (source ? root->SourceFile() : root->TargetFile()));
      TPendingList pending;
      Request(prefetcher, pending, root, source, nullptr, {});
      while (!pending.empty() && !IsBreaked()) {
        const TPending next = pending.front();
        pending.pop_front();
        auto batch = prefetcher.Take(next.Ticket);
        if (source) ListSourceFolder(*batch, next.Folder, prefetcher, pending);
        else ListTargetFolder(*batch, next.Folder, prefetcher, pending);
        prefetcher.Recycle(std::move(batch));
      }
      if (IsBreaked()) {
        ReleaseRoots();
        return;
      }
    }
  } catch (const EListError&) {
    ReleaseRoots();  // the queue frees the root items
    FSourceChildren.clear();
    FContext.Queue->Clear();
    throw;
  }
  if (!source) {
    ReleaseRoots();
    FSourceChildren.clear();
  }
}

TRemoteClient* TFolderListing::TakeRemoteClient() {
  if (!FContext.NewRemoteClient) return FContext.RemoteClient;
  std::lock_guard<std::mutex> lock(FClientLock);
  if (FFreeRemoteClients.empty()) {
    // At most one per worker: each worker holds one while it reads.
    FRemoteClients.push_back(FContext.NewRemoteClient());
    return FRemoteClients.back().get();
  }
  TRemoteClient* client = FFreeRemoteClients.back();
  FFreeRemoteClients.pop_back();
  return client;
}

void TFolderListing::ReturnRemoteClient(TRemoteClient* client) {
  if (!FContext.NewRemoteClient || !client) return;
  std::lock_guard<std::mutex> lock(FClientLock);
  FFreeRemoteClients.push_back(client);
}

void TFolderListing::ReadRemoteFolder(TFolderBatch& batch) {
  TRemoteClient* client = TakeRemoteClient();
  struct TGiveBack {
    TFolderListing* Listing;
    TRemoteClient* Client;
    ~TGiveBack() { Listing->ReturnRemoteClient(Client); }
  } giveBack{this, client};
  if (!client) {
    batch.OpenError = ENOTCONN;
    batch.OpenErrorText = "no connection to the server";
    return;
  }
  if (!client->ListDir(batch.Request.Path)) {
    batch.OpenError = client->LastFailure() == TRemoteFailure::NotFound ? ENOENT : EIO;
    batch.OpenErrorText = client->LastErrorMsg();
    return;
  }
  batch.SkippedNames = client->SkippedEntries();
  for (const TRemoteEntry& r : client->DirItems()) {
    if (!IsUsableRemoteName(r.Name)) {
      ++batch.SkippedNames;
      continue;
    }
    TListedEntry& out = batch.Entries.emplace_back();
    out.NameOffset = static_cast<uint32_t>(batch.Names.size());
    out.NameLen = static_cast<uint32_t>(r.Name.size());
    batch.Names.append(r.Name);
    switch (r.Type) {
      case TRemoteEntryType::Folder: out.Kind = platform::TDirEntryKind::Directory; break;
      case TRemoteEntryType::File: out.Kind = platform::TDirEntryKind::File; break;
      case TRemoteEntryType::Link:
      case TRemoteEntryType::Other: out.Kind = platform::TDirEntryKind::Special; break;
    }
    out.IsLink = r.Type == TRemoteEntryType::Link;
    // Hidden follows the name, as on the local side, so attribute filters judge alike.
    out.Attr = (r.Name[0] == '.' ? platform::faHiddenBit : 0) |
               (r.Type == TRemoteEntryType::Folder ? platform::faDirectoryBit : 0);
    out.Size = r.Size;
    out.MTimeSec = out.CTimeSec = r.MTimeSec;
  }
}

void TFolderListing::Classify(TFolderBatch& batch) const {
  const TFolderRequest& request = batch.Request;
  // In name order, the source side adds each folder's items as one ascending run of the
  // queue's map (see TFileQueue::Add with a hint); breadth first stays breadth first.
  std::sort(batch.Entries.begin(), batch.Entries.end(), [&](const TListedEntry& a, const TListedEntry& b) {
    return batch.NameOf(a) < batch.NameOf(b);
  });
  for (TListedEntry& e : batch.Entries) {
    e.Modified = FileTimeToLocalDateTime({e.MTimeSec, e.MTimeNSec}, {e.CTimeSec, e.CTimeNSec},
                                         FContext.UtcOffsetMinutes);
    const bool folder = e.Kind == platform::TDirEntryKind::Directory;
    if (!folder && e.Kind != platform::TDirEntryKind::File) continue;  // never an item
    const std::string_view name = batch.NameOf(e);
    if (platform::IsTempCopyName(name)) continue;
    e.Excluded = IsExcluded(request, e, name);
    // A source item is made here, off the check thread. Most target entries pair with a
    // source item and need none: the check thread makes those that do.
    if (request.Folder && request.InSource && !e.Excluded) e.Item = NewItem(request.Folder, e, name, true);
  }
}

bool TFolderListing::IsExcluded(const TFolderRequest& request, const TListedEntry& e, std::string_view name) const {
  thread_local std::string sourcePath, targetPath;
  const TExclude* exclusion = FContext.Exclusion;
  const bool folder = e.Kind == platform::TDirEntryKind::Directory;
  if (folder && exclusion && exclusion->SubFolders) return true;
  if (!folder && FContext.Inclusion && !FContext.Inclusion->MatchFileName(name)) return true;
  if (!exclusion) return false;
  JoinPath(sourcePath, request.SourcePath, name);
  JoinPath(targetPath, request.TargetPath, name);
  TFilterEntry entry;
  entry.SourceFile = sourcePath;
  entry.TargetFile = targetPath;
  entry.InSourceDir = request.InSource;
  entry.Attr = e.Attr;
  entry.Size = e.Size;
  entry.Modified = e.Modified;
  entry.IsFolder = folder;
  return exclusion->MatchWithoutRuntime(entry);
}

TFileItem* TFolderListing::NewItem(TFileItem* folder, const TListedEntry& e, std::string_view name, bool source) {
  TFileItem* item = TFileItem::Create(folder, name);
  item->SetIsDirectory(e.Kind == platform::TDirEntryKind::Directory);
  if (source) {
    item->SourceAttr = e.Attr;
    item->SourceSize = e.Size;
    item->SourceModified = e.Modified;
  } else {
    item->TargetAttr = e.Attr;
    item->TargetSize = e.Size;
    item->TargetModified = e.Modified;
  }
  return item;
}

TFileItem* TFolderListing::TakeItem(TListedEntry& e, TFileItem* folder, std::string_view name, bool source) {
  TFileItem* item = e.Item ? e.Item : NewItem(folder, e, name, source);
  e.Item = nullptr;
  return item;
}

void TFolderListing::RuntimeExclude(const std::string& reason, const std::string& path) {
  const std::string line = "Run time exclusion: " + reason + ", " + path;
  Debug(line);
  AddInfo(line);
  if (FContext.Exclusion) FContext.Exclusion->RuntimeExclusion.push_back(path);
}

bool TFolderListing::ReportUnlisted(const TFolderBatch&, const TListedEntry& entry, const std::string& path) {
  switch (entry.Kind) {
    case platform::TDirEntryKind::Special:
      if (entry.IsLink && FContext.UseServer)
        RuntimeExclude("symbolic link on the server, not followed", path);
      else
        RuntimeExclude("special file (FIFO, socket or device), not synchronised", path);
      return true;
    case platform::TDirEntryKind::LinkToDirectory:
      RuntimeExclude("symbolic link to a folder, not followed", path);
      return true;
    case platform::TDirEntryKind::DanglingLink:
      RuntimeExclude("symbolic link whose target cannot be reached (" +
                         platform::SystemErrorText(entry.LinkError) + "), skipped",
                     path);
      return true;
    case platform::TDirEntryKind::File:
    case platform::TDirEntryKind::Directory:
      break;
  }
  return false;
}

bool TFolderListing::ExcludedAtRuntime(const TFileItem* folder, std::string_view name) {
  const TExclude* exclusion = FContext.Exclusion;
  if (!exclusion || exclusion->RuntimeExclusion.empty()) return false;
  std::string source, target;
  JoinPath(source, folder->SourceFileName(), name);
  JoinPath(target, folder->TargetFileName(), name);
  return exclusion->MatchRuntime(source, target);
}

void TFolderListing::CountExcluded(TFileItem* folder) {
  if (!MethodCanDelete(FContext.Method)) return;
  for (TFileItem* p = folder; p; p = p->ParentItem()) ++p->ExcludedSubItems;
}

std::string TFolderListing::FolderPath(const TFileItem* folder, bool target) {
  std::string path = target ? folder->TargetFileName() : folder->SourceFileName();
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

void TFolderListing::KeepChild(TFileItem* folder, TFileItem* item) { FSourceChildren[folder].push_back(item); }

void TFolderListing::ForgetChildren(const TFileItem* folder) {
  auto it = FSourceChildren.find(folder);
  if (it == FSourceChildren.end()) return;
  const std::vector<TFileItem*> children = std::move(it->second);
  FSourceChildren.erase(it);
  for (const TFileItem* child : children) ForgetChildren(child);
}

void TFolderListing::PairLeftAlone(TFileItem* folder, const std::unordered_map<std::string, TFileItem*>& byTarget,
                                   const std::unordered_set<std::string>& listedNames) {
  const std::string targetFolder = FolderPath(folder, true);
  std::string recorded;
  for (const auto& [ownName, child] : byTarget) {
    if (child->ExistsInTarget() || !FContext.PairedTargetOf(child->SourceFileName(), recorded)) continue;
    const size_t slash = recorded.rfind('/');
    if (slash == std::string::npos || recorded.compare(0, slash + 1, targetFolder) != 0) continue;
    const std::string name = recorded.substr(slash + 1);
    // Only a name nothing else holds here: not listed now, not another entry's copy.
    if (listedNames.count(name) || byTarget.count(name)) continue;
    child->SetTargetFileName(recorded);
  }
}

bool TFolderListing::MayBecomeItem(const TFolderBatch& batch, const TListedEntry& e, TFileItem* folder,
                                   bool source) {
  const std::string_view name = batch.NameOf(e);
  std::string& path = source ? FSourcePath : FTargetPath;
  if (platform::IsTempCopyName(name)) {
    if (FContext.TempCopyFound && e.Kind == platform::TDirEntryKind::File) {
      JoinPath(path, source ? batch.Request.SourcePath : batch.Request.TargetPath, name);
      FContext.TempCopyFound(path);
    }
    return false;
  }
  if (e.Kind != platform::TDirEntryKind::File && e.Kind != platform::TDirEntryKind::Directory) {
    JoinPath(path, source ? batch.Request.SourcePath : batch.Request.TargetPath, name);
    ReportUnlisted(batch, e, path);
    CountExcluded(folder);  // its folder is not deleted with it
    return false;
  }
  return true;
}

void TFolderListing::ListSourceFolder(TFolderBatch& batch, TFileItem* folder, TFolderPrefetcher& prefetcher,
                                      TPendingList& pending) {
  if (batch.OpenError != 0) {
    const std::string text = platform::SystemErrorText(batch.OpenError);
    if (AccessDenied(batch.OpenError)) {
      CountExcluded(folder);  // what it holds is unknown: no folder around it is deleted whole
      return RuntimeExclude(text, folder->SourceFile());
    }
    throw EListError("Failed to list source " + folder->SourceFile() + ", " + text);
  }
  folder->SourceModified = 0.0;
  TFolderInfo& info = *FContext.SourceInfo;
  auto hint = FContext.Queue->Items().end();
  std::unordered_map<std::string, TFileItem*> targetNames;  // pairing through conversion
  for (TListedEntry& e : batch.Entries) {
    if (IsBreaked()) return;
    const std::string_view name = batch.NameOf(e);
    if (!MayBecomeItem(batch, e, folder, true)) continue;
    if (FContext.UseServer && !IsUsableRemoteName(name)) {
      // The server's listing never shows such a name: uploaded, it would read as deleted
      // there on the next two-way run, and the source file would go.
      JoinPath(FSourcePath, batch.Request.SourcePath, name);
      RuntimeExclude("name that cannot be synchronised with the server", FSourcePath);
      CountExcluded(folder);
      continue;
    }
    if (e.Excluded || ExcludedAtRuntime(folder, name)) {
      CountExcluded(folder);
      continue;
    }
    const bool isFolder = e.Kind == platform::TDirEntryKind::Directory;
    TFileItem* item = TakeItem(e, folder, name, true);
    // Converted before it joins the queue: the name of its copy on the target side is
    // part of its identity, so the copy written before pairs with it.
    if (FContext.ConvertFileName) FContext.ConvertFileName(*item);
    if (!FContext.Queue->Add(item, hint)) {
      delete item;
      continue;
    }
    bool listInside = true;
    if (FContext.PairThroughConversion) {
      const auto [taken, fresh] = targetNames.emplace(std::string(item->TargetName()), item);
      if (fresh) {
        KeepChild(folder, item);
      } else {
        // Written as the same name, the second would replace the first.
        if (FContext.NameCollision) FContext.NameCollision(*item, *taken->second);
        listInside = false;
      }
    }
    if (isFolder) {
      if (listInside) Request(prefetcher, pending, item, true, &batch.Request, name);
      ++info.DirectoryNumberBeforeSync;
    } else {
      ++info.FileNumberBeforeSync;
      info.TotalSizeBeforeSync += e.Size;
    }
  }
  if (batch.ReadError != 0) {
    SetDirIsListing(folder->FullPath());
    throw EListError("Failed to list " + folder->FullPath() + ", " + platform::SystemErrorText(batch.ReadError));
  }
}

void TFolderListing::ListTargetFolder(TFolderBatch& batch, TFileItem* folder, TFolderPrefetcher& prefetcher,
                                      TPendingList& pending) {
  // A folder whose source side could not be read is not listed on the target side either.
  if (FContext.Exclusion) {
    const std::string source = folder->SourceFile();
    for (const std::string& e : FContext.Exclusion->RuntimeExclusion)
      if (e == source) return Debug("Excluded from runtime: " + source);
  }
  if (!FContext.UseServer && IsRemotePath(folder->TargetFileName()))
    throw EListError("Failed to list target " + folder->TargetFile() +
                     ", a server folder is reached only when the task uses the server connection");
  if (FContext.UseServer && batch.OpenError != 0) {
    // A missing root is a target still to create; any other failure (a connection that
    // dropped, a refused login, a folder that vanished) ends the listing.
    if (batch.OpenError == ENOENT && !folder->ExistsInTarget() && !folder->ParentItem()) return;
    throw EListError("Failed to list target " + folder->TargetFile() + ", " +
                     (batch.OpenErrorText.empty() ? platform::SystemErrorText(batch.OpenError) : batch.OpenErrorText));
  }
  if (batch.SkippedNames > 0) {  // reported here, on the check thread
    const std::string line = "Run time exclusion: " + std::to_string(batch.SkippedNames) +
                             " entries with names that cannot be synchronised, " + batch.Request.Path;
    Debug(line);
    AddInfo(line);
  }
  if (batch.OpenError != 0) {
    const std::string text = platform::SystemErrorText(batch.OpenError);
    if (AccessDenied(batch.OpenError)) {
      CountExcluded(folder);
      return RuntimeExclude(text, folder->TargetFile());
    }
    if (!folder->ExistsInTarget()) return;  // a root whose target folder does not exist yet
    throw EListError("Failed to list target " + folder->TargetFile() + ", " + text);
  }
  folder->TargetModified = 0.0;
  TFolderInfo& info = *FContext.TargetInfo;
  const bool converting = FContext.PairThroughConversion;
  const bool twoWay = IsTwoWay(FContext.Method);
  // Pairing through conversion: this folder's source-listed items by the name each has
  // (or is to have) on either side, and the names this folder holds on the target side.
  std::unordered_map<std::string, TFileItem*> byTarget, bySource;
  std::unordered_set<std::string> listedNames;
  if (converting) {
    if (auto it = FSourceChildren.find(folder); it != FSourceChildren.end()) {
      for (TFileItem* child : it->second) {
        byTarget.emplace(child->TargetName(), child);
        bySource.emplace(child->SourceName(), child);
      }
    }
  }
  // Merges a listed entry into its pair (`existing`) or adds it as present on the target
  // side only; then counts it and queues a folder for listing.
  auto place = [&](TListedEntry& e, TFileItem* item, TFileItem* existing) {
    const bool isFolder = e.Kind == platform::TDirEntryKind::Directory;
    bool listInside = true;
    if (existing) {
      existing->TargetSize = e.Size;
      existing->TargetModified = e.Modified;
      delete item;
      item = existing;
      if (existing->FlagIsDirectory() != isFolder) {
        if (IsTwoWay(FContext.Method)) {
          // A conflict of its own for planning, which needs what the folder holds on
          // either side: the side that wins may be the folder.
          existing->SetKindsDiffer(true);
        } else {
          // Neither side may replace the other on the strength of a name alone.
          RuntimeExclude("a folder on one side and a file on the other", existing->SourceFile());
          listInside = false;
        }
      }
    } else if (FContext.Queue->Add(item)) {
      std::string recorded;
      // An original gone since the previous run: its copy keeps the pair it had, so
      // planning sees the deletion (or, without deletions, restores the original).
      if (converting && twoWay && FContext.PairedSourceOf &&
          FContext.PairedSourceOf(item->TargetFileName(), recorded) &&
          std::string_view(recorded).substr(0, recorded.rfind('/') + 1) == FolderPath(folder, false) &&
          !bySource.count(recorded.substr(recorded.rfind('/') + 1)))
        item->SetSourceFileName(recorded);
      else if (FContext.ConvertFileName)
        FContext.ConvertFileName(*item);
      if (converting && twoWay) {
        // Copied to the source, it must not take a name a source entry has there.
        const auto [taken, fresh] = bySource.emplace(std::string(item->SourceName()), item);
        if (!fresh) {
          if (FContext.NameCollision) FContext.NameCollision(*item, *taken->second);
          listInside = false;
        }
      }
    } else {
      delete item;
      return;
    }
    if (isFolder) {
      if (listInside) Request(prefetcher, pending, item, false, &batch.Request, batch.NameOf(e));
      else SetDirIsListing(item->TargetFile());
      ++info.DirectoryNumberBeforeSync;
    } else {
      ++info.FileNumberBeforeSync;
      info.TotalSizeBeforeSync += item->TargetSize;
    }
  };
  std::vector<std::pair<TListedEntry*, TFileItem*>> unpaired;
  // The entries come in name order, like the source items of this folder in the map.
  auto hint = FContext.Queue->Items().end();
  for (TListedEntry& e : batch.Entries) {
    if (IsBreaked()) break;
    const std::string_view name = batch.NameOf(e);
    if (!MayBecomeItem(batch, e, folder, false)) continue;
    if (e.Excluded || ExcludedAtRuntime(folder, name)) {
      // An exclusion seen on the target side removes the pair.
      CountExcluded(folder);
      if (converting) {
        // The pair is the source item whose copy has this name.
        auto it = byTarget.find(std::string(name));
        if (it != byTarget.end()) {
          bySource.erase(std::string(it->second->SourceName()));
          ForgetChildren(it->second);
          FContext.Queue->RemoveExcludedFromSource(it->second);
          byTarget.erase(it);
        }
      } else {
        TFileItem* item = TakeItem(e, folder, name, false);
        FContext.Queue->RemoveExcludedFromSource(item);
        delete item;
      }
      hint = FContext.Queue->Items().end();
      continue;
    }
    if (!converting) {
      // Without a conversion an entry pairs with the entry of the same name, byte for
      // byte (A.txt and a.txt are two files on Linux). The next stored sibling is tried
      // by name first; an item is made only for a search.
      TFileItem* item = nullptr;
      TFileItem* existing = FContext.Queue->FindChildAtHint(folder, name, hint);
      if (!existing) {
        item = TakeItem(e, folder, name, false);
        existing = FContext.Queue->FindItem(item, hint);
      }
      place(e, item, existing);
      continue;
    }
    listedNames.emplace(name);
    auto it = byTarget.find(std::string(name));
    if (it != byTarget.end() && !it->second->ExistsInTarget()) place(e, nullptr, it->second);
    else unpaired.emplace_back(&e, TakeItem(e, folder, name, false));  // after every name had its chance
  }
  for (auto& [e, item] : unpaired) {
    if (IsBreaked()) {  // not placed: still this listing's own
      delete item;
      continue;
    }
    // Two-way: the source entry this one was copied to under the source side's conversion
    // (or, without one, its own name), unless that entry has its pair already.
    TFileItem* existing = nullptr;
    std::string sourceName;
    if (twoWay && FContext.SourcePairName && FContext.SourcePairName(*item, sourceName)) {
      auto it = bySource.find(sourceName);
      if (it != bySource.end() && !it->second->ExistsInTarget() &&
          !listedNames.count(std::string(it->second->TargetName()))) {
        existing = it->second;
        existing->SetTargetFileName(FolderPath(folder, true) + std::string(batch.NameOf(*e)));
      }
    }
    place(*e, item, existing);
  }
  if (converting) {
    if (twoWay && FContext.PairedTargetOf && !IsBreaked()) PairLeftAlone(folder, byTarget, listedNames);
    FSourceChildren.erase(folder);
  }
  if (IsBreaked()) return;
  if (batch.ReadError != 0) {
    SetDirIsListing(folder->FullPath());
    throw EListError("Failed to list " + folder->FullPath() + ", " + platform::SystemErrorText(batch.ReadError));
  }
}
