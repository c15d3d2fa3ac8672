#include "libs/run/CopyFile.h"

#include <cerrno>
#include <cmath>

#include "libs/run/CommitGroup.h"
#include "libs/utils/FileUtils.h"
#include "libs/run/RemoteUpload.h"
#include "libs/utils/PathUtils.h"
#include "platform/LocalFileOps.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime
// A listed time went through a double: allow for its rounding, nothing more.
constexpr int64_t kTimeToleranceNs = 1000000;

// The destination as the listing saw it, in the file system's own units.
platform::TDestExpectation ListedDestination(const TFileItem& item, bool toTarget, int utcOffsetSeconds) {
  platform::TDestExpectation e;
  e.Known = true;
  e.Exists = toTarget ? item.ExistsInTarget() : item.ExistsInSource();
  // A folder stood there: it was set aside before copying began (KindConflict.h), and
  // nothing may have taken its place since.
  if (item.KindsDiffer()) e.Exists = false;
  if (!e.Exists) return e;
  TDateTime modified = toTarget ? item.TargetModified : item.SourceModified;
  e.Size = toTarget ? item.TargetSize : item.SourceSize;
  e.MTimeNs = std::llround((modified - kUnixEpochDays) * 86400.0 * 1e9) - int64_t(utcOffsetSeconds) * 1000000000;
  e.ToleranceNs = kTimeToleranceNs;
  return e;
}

void Finish(TFileItem& item, TFileItemState state, const std::string& message) {
  item.SetErrorMsg(message.empty() ? "OK" : message);
  item.State = state;
}

std::string FailureText(const platform::TFileOpError& e) {
  return FileOpErrorText(e);
}

// The destination folder of the thread's last copy, kept open: files mostly arrive folder
// by folder, and opening a folder below its root costs several system calls where one
// stat tells that the path still names the folder opened (not removed, renamed away or
// replaced by a link since). A folder removed between that check and the create fails
// the create (ENOENT) and is opened afresh.
struct TDestinationFolder {
  std::string Root;
  platform::TFolderHandle Handle;

  platform::TFileOpError Open(const std::string& root, const std::string& folder, bool fresh) {
    if (!fresh && Handle.IsOpen() && Root == root && Handle.Path() == folder && Handle.StillAtPath())
      return platform::NoError();
    Root = root;
    platform::TFileOpError e = platform::OpenFolderBeneath(root, folder, true, &Handle);
    if (e.Failed()) Root.clear();
    return e;
  }
};

TDestinationFolder& DestinationFolder() {
  thread_local TDestinationFolder folder;
  return folder;
}

}  // namespace

// The written side's time as the copy carries it (the origin's, to the precision of the
// destination's file system), converted like the listing converts times: the next run
// compares exactly this with its listing.
void RecordWrittenTime(TFileItem& item, bool toTarget, int64_t mtimeNs, int utcOffsetSeconds) {
  const int64_t sec = mtimeNs >= 0 ? mtimeNs / 1000000000 : -((-mtimeNs + 999999999) / 1000000000);
  const TFileTime t{sec, static_cast<int32_t>(mtimeNs - sec * 1000000000)};
  (toTarget ? item.TargetModified : item.SourceModified) = FileTimeToLocalDateTime(t, t, utcOffsetSeconds / 60);
}

TCopyFileResult FailCopy(TFileItem& item, const TCopyFileContext& context, const std::string& message) {
  if (context.Breaked && context.Breaked())
    Finish(item, fsBreaked, "Cancelled by user!");
  else
    Finish(item, fsError, message);
  return cfDone;
}

std::string ItemRootFolder(const TFileItem& item, bool target) {
  const TFileItem* root = &item;
  while (root->ParentItem()) root = root->ParentItem();
  if (root == &item && !item.IsDirectory())  // a lone file: its own folder is all there is
    return FileOpExtractDir(target ? item.TargetFileName() : item.SourceFileName());
  return target ? root->TargetFileName() : root->SourceFileName();
}

TCopyFileResult CopyFileItem(TFileItem& item, const TCopyFileContext& context, TRemoteClient* client,
                             const TCopyProgressFn& progress) {
  const bool toTarget = item.ActionDirection() == fdToTarget;
  const std::string origin = toTarget ? item.SourceFileName() : item.TargetFileName();
  const std::string destination = toTarget ? item.TargetFileName() : item.SourceFileName();
  auto breaked = [&] { return context.Breaked && context.Breaked(); };
  auto failed = [&](const std::string& message) { return FailCopy(item, context, message); };

  if (IsRemotePath(destination)) return UploadFileItem(item, context, client, progress);
  const bool download = IsRemotePath(origin);
  if (download && !client) return failed("download \"" + origin + "\": no connection to the server");

  // The destination's folder is opened below the root without following links, and the
  // copy is created inside that open folder: a link planted in the path cannot carry the
  // write out of the synchronised folder.
  const std::string root = ItemRootFolder(item, toTarget);
  const std::string folderPath = FileOpExtractDir(destination);
  TDestinationFolder& folder = DestinationFolder();
  if (platform::TFileOpError e = folder.Open(root, folderPath, false); e.Failed())
    return failed(FailureText(e));
  // Read-only and hidden need no clearing here: the rename replaces a read-only file,
  // and changing the bits of a link would change the file it points to.

  platform::TDestExpectation expect = ListedDestination(item, toTarget, context.UtcOffsetSeconds);
  // Refuse early, before a long copy, when the destination changed since the listing.
  if (platform::TFileOpError e = platform::CheckDestination(destination, expect); e.Failed())
    return failed(FailureText(e));

  const bool conflict = (toTarget && item.Action == faConflictUpdateTarget) ||
                        (!toTarget && item.Action == faConflictUpdateSource);
  if (conflict && context.ConflictOption == coAuto && expect.Exists) {
    const std::string copyName = destination + (toTarget ? kConflictTargetSuffix : kConflictSourceSuffix);
    if (platform::TFileOpError e = platform::PreserveCopy(destination, copyName); e.Failed())
      return failed(FailureText(e));
  }

  platform::TCopyCallbacks callbacks;
  if (progress) callbacks.Progress = progress;
  callbacks.Continue = [&] { return !breaked(); };
  callbacks.CopySecurity = context.CopyPermission;
  platform::TCopiedFile copied;
  std::string downloadError;
  // A download goes through a local temporary copy like any other copy, and so through
  // the same commit; the file gets the time the server listed.
  auto copy = [&]() -> platform::TFileOpError {
    if (!download) return platform::CopyToTempCopy(origin, destination, callbacks, &copied, &folder.Handle);
    client->OnTransferProgress = progress;
    const int64_t mtimeNs =
        FileTimeToUtcSeconds(toTarget ? item.SourceModified : item.TargetModified, context.UtcOffsetSeconds) * 1000000000;
    return platform::WriteTempCopy(
        destination,
        [&](int fd) {
          if (client->DownloadToHandle(origin, fd)) return platform::NoError();
          downloadError = client->LastErrorMsg();
          return platform::EngineError(platform::frSystem, EIO, "download", origin);
        },
        0644, mtimeNs, &copied, &folder.Handle);
  };
  platform::TFileOpError copyError = copy();
  if (copyError.Code == ENOENT && copyError.Path != origin && downloadError.empty()) {
    // The remembered folder was removed since: open it afresh (creating it again) once.
    copyError = folder.Open(root, folderPath, true);
    if (!copyError.Failed()) copyError = copy();
  }
  if (copyError.Failed()) return failed(downloadError.empty() ? FailureText(copyError) : downloadError);

  if (context.Verification) {
    std::string originCrc, copyCrc;
    if (!FileOpSameCRC(origin, copied.Path, client, &originCrc, &copyCrc)) {
      // The copy stays beside the untouched destination for inspection; a later run removes it.
      const std::string& sourceCrc = toTarget ? originCrc : copyCrc;
      const std::string& targetCrc = toTarget ? copyCrc : originCrc;
      item.SetPercent(100);
      Finish(item, fsVerifyError,
             context.VerifyErrorText + ": " + item.SourceFileName() + "=" + sourceCrc + ", " +
                 item.TargetFileName() + "=" + targetCrc);
      return cfDone;
    }
  }

  if (context.Group) {
    TCommitEntry entry;
    entry.TempPath = copied.Path;
    entry.DestPath = destination;
    entry.Expect = expect;
    entry.Bytes = copied.Size;
    entry.Device = copied.Device;
    TFileItem* target = &item;
    auto onCommitted = context.OnCommitted;
    const int64_t mtimeNs = copied.MTimeNs;
    const int offset = context.UtcOffsetSeconds;
    entry.OnDone = [target, onCommitted, toTarget, mtimeNs, offset](const platform::TFileOpError& e) {
      target->SetPercent(100);
      if (!e.Failed()) RecordWrittenTime(*target, toTarget, mtimeNs, offset);
      Finish(*target, e.Failed() ? fsError : fsSuccessfully, e.Failed() ? FailureText(e) : "");
      if (onCommitted) onCommitted(*target);
    };
    context.Group->Add(std::move(entry));
    return cfPending;
  }

  platform::TFileOpError e = platform::SyncFileData(copied.Path);
  if (!e.Failed()) e = platform::ReplaceWithTempCopy(copied.Path, destination, expect);
  if (e.Failed()) {
    platform::RemovePath(copied.Path);
    item.SetPercent(100);
    Finish(item, fsError, FailureText(e));
    return cfDone;
  }
  platform::SyncFolder(FileOpExtractDir(destination));
  item.SetPercent(100);
  RecordWrittenTime(item, toTarget, copied.MTimeNs, context.UtcOffsetSeconds);
  Finish(item, fsSuccessfully, "");
  return cfDone;
}
