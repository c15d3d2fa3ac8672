/*
 * Uploads one file item over the calling copy thread's client. It makes sure the destination
 * folder exists, refuses to overwrite a server file that changed since listing, and moves a
 * conflicting file aside. It then uploads to a temporary name with the origin's time, optionally
 * compares CRCs, and renames the copy into place. A per-thread cache remembers the last folder
 * made sure of, so consecutive files in one folder skip MakeDir. Each path ends in FailCopy or in
 * Finish with a final state, and the item's direction decides which side is the origin and which
 * the destination.
 */
#include "libs/run/RemoteUpload.h"

#include <cstdlib>

#include "platform/LocalFileOps.h"

namespace {

void Finish(TFileItem& item, TFileItemState state, const std::string& message) {
  // An empty message records "OK", so a finished item always carries a text.
  item.SetErrorMsg(message.empty() ? "OK" : message);
  item.State = state;
}

// The folder this thread last made sure of, per client: files mostly arrive folder by
// folder, and asking the server again for each file costs round trips.
struct TKnownFolder {
  const TRemoteClient* Client = nullptr;
  std::string Folder;
};

TKnownFolder& KnownFolder() {
  thread_local TKnownFolder known;
  return known;
}

}  // namespace

TCopyFileResult UploadFileItem(TFileItem& item, const TCopyFileContext& context, TRemoteClient* client,
                               const TCopyProgressFn& progress) {
  const bool toTarget = item.ActionDirection() == fdToTarget;
  const std::string origin = toTarget ? item.SourceFileName() : item.TargetFileName();
  const std::string destination = toTarget ? item.TargetFileName() : item.SourceFileName();
  auto failed = [&](const std::string& message) { return FailCopy(item, context, message); };
  if (!client) return failed("upload \"" + destination + "\": no connection to the server");
  client->OnTransferProgress = progress;

  const std::string folder = FileOpExtractDir(destination);
  TKnownFolder& known = KnownFolder();
  if (known.Client != client || known.Folder != folder) {
    // Cleared first, so a failed MakeDir leaves no folder counted as known.
    known.Client = nullptr;
    if (!client->MakeDir(folder)) return failed(client->LastErrorMsg());
    known = {client, folder};
  }

  // The destination as listed: one that changed since is not overwritten.
  const bool listedExists = toTarget ? item.ExistsInTarget() : item.ExistsInSource();
  if (listedExists) {
    TRemoteEntry now;
    if (client->Stat(destination, now)) {
      const int64_t listedSize = toTarget ? item.TargetSize : item.SourceSize;
      const int64_t listedTime = FileTimeToUtcSeconds(toTarget ? item.TargetModified : item.SourceModified,
                                                      context.UtcOffsetSeconds);
      if (now.Type == TRemoteEntryType::Folder)
        return failed("upload \"" + destination + "\": a folder stands where the file must go");
      // The size must match exactly; the time may differ by up to one second.
      if (now.Size != listedSize || std::llabs(now.MTimeSec - listedTime) > 1)
        return failed("upload \"" + destination + "\": the file on the server changed since it was listed; not overwritten");
    } else if (client->LastFailure() != TRemoteFailure::NotFound) {
      return failed(client->LastErrorMsg());
    }
  }

  const bool conflict = (toTarget && item.Action == faConflictUpdateTarget) ||
                        (!toTarget && item.Action == faConflictUpdateSource);
  // The server's file is kept, renamed with the side's conflict suffix, only with automatic
  // conflict handling and a destination that existed when listed.
  if (conflict && context.ConflictOption == coAuto && listedExists) {
    const std::string copyName = destination + (toTarget ? kConflictTargetSuffix : kConflictSourceSuffix);
    if (!client->RenameFile(destination, copyName)) return failed(client->LastErrorMsg());
  }

  const std::string temp = platform::TempCopyName(destination);
  const int64_t originTime =
      FileTimeToUtcSeconds(toTarget ? item.SourceModified : item.TargetModified, context.UtcOffsetSeconds);
  // The time is set on the temporary copy, so the renamed file carries it from the start.
  if (!client->UploadFile(origin, temp) || !client->SetModifiedTime(temp, originTime)) {
    const std::string error = client->LastErrorMsg();
    client->DeleteFile(temp);
    known.Client = nullptr;  // the folder may have gone
    return failed(error);
  }

  if (context.Verification) {
    std::string originCrc, copyCrc;
    if (!FileOpSameCRC(origin, temp, client, &originCrc, &copyCrc)) {
      // The copy stays beside the untouched destination for inspection; a later run removes it.
      const std::string& sourceCrc = toTarget ? originCrc : copyCrc;
      const std::string& targetCrc = toTarget ? copyCrc : originCrc;
      item.SetPercent(100);
      Finish(item, fsVerifyError,
             context.VerifyErrorText + ": " + item.SourceFileName() + "=" + sourceCrc + ", " + item.TargetFileName() +
                 "=" + targetCrc);
      // Returns cfDone rather than a failure: the item is settled as a verify error.
      return cfDone;
    }
  }

  item.SetPercent(100);
  if (!client->RenameFile(temp, destination)) {
    const std::string error = client->LastErrorMsg();
    client->DeleteFile(temp);
    Finish(item, fsError, error);
    return cfDone;
  }
  // The server keeps the time to the second, as it was set.
  RecordWrittenTime(item, toTarget, originTime * 1000000000, context.UtcOffsetSeconds);
  Finish(item, fsSuccessfully, "");
  return cfDone;
}
