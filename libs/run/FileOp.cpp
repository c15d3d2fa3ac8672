/*
 * Routes each run file operation by IsRemotePath: remote paths go to the given TRemoteClient,
 * local ones to the platform layer. Nothing is kept between calls, and failures come back as false
 * or as an error text that is empty on success. FileOpCopy has three routes. A local copy and a
 * download are written to a temporary file beside the destination, flushed, renamed over it, and
 * then the folder is flushed. An upload goes to a temporary remote name, gets its time set, and is
 * renamed. A remote call without a client fails at once with NoClient's text or false.
 */
#include "libs/run/FileOp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "libs/utils/PathUtils.h"
#include "libs/utils/CRC32.h"
#include "platform/FileHandle.h"
#include "platform/FolderBeneath.h"
#include "platform/LocalFileOps.h"
#include "platform/SystemInfo.h"
#include "platform/Trash.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime

std::string NoClient(const std::string& operation, const std::string& path) {
  return operation + " \"" + path + "\": no connection to the server";
}

}  // namespace

// The offset is subtracted because local = UTC + offset. Example: fileAge 25570.5 (noon, second
// day) with offset 3600 gives llround(1.5 × 86400) − 3600 = 129600 − 3600 = 126000.
int64_t FileTimeToUtcSeconds(TDateTime fileAge, int utcOffsetSeconds) {
  return std::llround((fileAge - kUnixEpochDays) * 86400.0) - utcOffsetSeconds;
}

// An error that did not fail gives "", which every caller reads as success, so results can be
// passed straight through.
std::string FileOpErrorText(const platform::TFileOpError& error) {
  if (!error.Failed()) return "";
  return error.Describe();
}

// A local file already missing (ENOENT) counts as deleted. A remote path with no client gives
// false.
bool FileOpDeleteFile(const std::string& path, TRemoteClient* client) {
  if (IsRemotePath(path)) return client && client->DeleteFile(path);
  int rc = platform::DeleteFilePath(path);
  return rc == 0 || rc == ENOENT;
}

bool FileOpFileExists(const std::string& path, TRemoteClient* client) {
  if (IsRemotePath(path)) return client && client->FileExists(path);
  return platform::FileExists(path);
}

bool FileOpDirExists(const std::string& path, TRemoteClient* client) {
  if (IsRemotePath(path)) return client && client->DirExists(path);
  return platform::FolderExists(path);
}

// A move between a local and a remote path is refused with false. Two remote paths are renamed
// through the one client.
bool FileOpMove(const std::string& oldPath, const std::string& newPath, TRemoteClient* client) {
  if (IsRemotePath(oldPath) && IsRemotePath(newPath)) return client && client->RenameFile(oldPath, newPath);
  if (IsRemotePath(oldPath) || IsRemotePath(newPath)) return false;
  return !platform::MovePath(oldPath, newPath).Failed();
}

std::string FileOpExtractDir(const std::string& path) { return ExtractParentPath(path); }

// There are three routes. A remote path makes one MakeDir call and passes on the client's text. A
// local path without a root uses ForceFolders for the whole chain. With a root, OpenFolderBeneath
// creates the folder, and only its success is used.
bool FileOpForceDirs(const std::string& dir, TRemoteClient* client, const std::string& root, std::string* error) {
  if (IsRemotePath(dir)) {
    if (!client) {
      if (error) *error = NoClient("create folder", dir);
      return false;
    }
    if (client->MakeDir(dir)) return true;
    if (error) *error = client->LastErrorMsg();
    return false;
  }
  if (root.empty()) return platform::ForceFolders(dir, error);
  platform::TFolderHandle folder;
  platform::TFileOpError e = platform::OpenFolderBeneath(root, dir, true, &folder);
  // On success *error is set to "", replacing whatever the caller had there.
  if (error) *error = FileOpErrorText(e);
  return !e.Failed();
}

std::string FileOpKeepFolderAttributes(const std::string& origin, const std::string& dir, const std::string& root,
                                       bool final, bool security) {
  // A remote side gives no error, because nothing is set on the server.
  if (IsRemotePath(origin) || IsRemotePath(dir)) return "";
  return FileOpErrorText(platform::KeepFolderAttributes(origin, root, dir, final, security));
}

uint32_t FileOpGetAttr(const std::string& path) {
  if (IsRemotePath(path)) return 0;
  return platform::GetFileAttributes(path);
}

void FileOpSetAttr(const std::string& path, uint32_t attr, TRemoteClient*) {
  if (!IsRemotePath(path)) platform::SetFileAttributes(path, attr);
}

bool FileOpSameCRC(const std::string& path1, const std::string& path2, TRemoteClient* client, std::string* crc1,
                   std::string* crc2) {
  // Each side becomes an upper-case 8-digit hex text, for example 0x1A2B gives "00001A2B". A side
  // gives "" when it is missing or when it is remote with no client. Two "" results never count as
  // equal.
  auto crcText = [client](const std::string& path) -> std::string {
    if (IsRemotePath(path)) return client ? client->RemoteCRC(path) : "";
    // FileCRC32 answers 0 for an empty file as well as for one it cannot read.
    if (!platform::FileExists(path)) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", FileCRC32(path));
    return buf;
  };
  std::string a = crcText(path1), b = crcText(path2);
  if (crc1) *crc1 = a;
  if (crc2) *crc2 = b;
  return !a.empty() && a == b;
}

std::string FileOpCopy(const std::string& src, const std::string& dst, uint32_t, TDateTime fileAge,
                       const TCopyProgressFn& progress, TRemoteClient* client) {
  if (IsRemotePath(src) && IsRemotePath(dst)) return "copy \"" + src + "\": both sides are remote";
  if (IsRemotePath(dst)) {
    if (!client) return NoClient("upload", dst);
    // The client reports progress through OnTransferProgress, so it is set before each transfer.
    // Each copy thread has its own client, so this does not reach another thread's item.
    client->OnTransferProgress = progress;
    const std::string temp = platform::TempCopyName(dst);
    const int64_t utc = FileTimeToUtcSeconds(fileAge, platform::StandardUtcOffsetMinutes() * 60);
    // Each step runs only after the previous one succeeded. dst changes only through the final
    // rename, so a failed upload leaves the old file whole. The error text is read before
    // DeleteFile, which could replace it.
    if (client->MakeDir(FileOpExtractDir(dst)) && client->UploadFile(src, temp) && client->SetModifiedTime(temp, utc) &&
        client->RenameFile(temp, dst))
      return "";
    const std::string error = client->LastErrorMsg();
    client->DeleteFile(temp);
    return error;
  }
  if (IsRemotePath(src)) {
    if (!client) return NoClient("download", src);
    client->OnTransferProgress = progress;
    platform::ForceFolders(FileOpExtractDir(dst));
    std::string error;
    platform::TCopiedFile copied;
    const int64_t mtimeNs = FileTimeToUtcSeconds(fileAge, platform::StandardUtcOffsetMinutes() * 60) * 1000000000;
    // The callback streams the download into the temporary file's descriptor. On failure it keeps
    // the client's text in error and returns an EIO error, which stops the write.
    platform::TFileOpError e = platform::WriteTempCopy(
        dst,
        [&](int fd) {
          if (client->DownloadToHandle(src, fd)) return platform::NoError();
          error = client->LastErrorMsg();
          return platform::EngineError(platform::frSystem, EIO, "download", src);
        },
        0644, mtimeNs, &copied);
    // Data is flushed before the rename, so dst never names content that is not yet stored. The
    // folder flush afterwards makes the rename itself persist.
    if (!e.Failed()) e = platform::SyncFileData(copied.Path);
    if (!e.Failed()) e = platform::ReplaceWithTempCopy(copied.Path, dst, {});
    if (e.Failed()) {
      // A temporary file left by a failed step is removed; an empty Path means none was made.
      if (!copied.Path.empty()) platform::RemovePath(copied.Path);
      // The client's own text wins when the download failed. A later sync or rename failure leaves
      // error empty, so e's text is used.
      return error.empty() ? FileOpErrorText(e) : error;
    }
    platform::SyncFolder(FileOpExtractDir(dst));
    return "";
  }
  platform::ForceFolders(FileOpExtractDir(dst));
  platform::TCopyCallbacks callbacks;
  if (progress) callbacks.Progress = progress;
  platform::TCopiedFile copied;
  platform::TFileOpError e = platform::CopyToTempCopy(src, dst, callbacks, &copied);
  if (!e.Failed()) e = platform::SyncFileData(copied.Path);
  if (!e.Failed()) e = platform::ReplaceWithTempCopy(copied.Path, dst, {});
  if (e.Failed()) {
    if (!copied.Path.empty()) platform::RemovePath(copied.Path);
    return FileOpErrorText(e);
  }
  platform::SyncFolder(FileOpExtractDir(dst));
  return "";
}

std::string FileOpRemove(const std::string& path, bool useRecycleBin, TRemoteClient* client, const std::string& root) {
  // A server has no recycle bin: a remote deletion is final.
  if (IsRemotePath(path)) {
    if (!client) return NoClient("delete", path);
    return client->DeleteDir(path) ? "" : client->LastErrorMsg();
  }
  if (root.empty())
    return FileOpErrorText(useRecycleBin ? platform::MoveToTrash(path) : platform::RemovePath(path));
  // Permanent removal below a root goes through RemovePathBeneath, which checks the path against
  // the root.
  if (!useRecycleBin) return FileOpErrorText(platform::RemovePathBeneath(root, path));
  // For the Trash, only the parent chain is checked below the root before MoveToTrash moves the
  // path itself.
  platform::TFileOpError e = platform::CheckParentBeneath(root, path);
  if (e.Code == ENOENT) return "";  // its folder is gone, and it with it
  if (e.Failed()) return FileOpErrorText(e);
  return FileOpErrorText(platform::MoveToTrash(path));
}
