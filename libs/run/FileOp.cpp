#include "libs/run/FileOp.h"

#include <cerrno>
#include <cstdio>

#include "libs/utils/PathUtils.h"
#include "libs/utils/CRC32.h"
#include "platform/FileHandle.h"
#include "platform/FolderBeneath.h"
#include "platform/LocalFileOps.h"
#include "platform/Trash.h"

namespace {

// Remote folders are served by the remote client of the copy thread, which this build
// does not have yet: every remote operation fails with this text.
const char* const kNoRemoteClient = "Remote folders are not available in this build";

std::string RemoteFailure(const std::string& operation, const std::string& path) {
  return operation + " \"" + path + "\": " + kNoRemoteClient;
}

}  // namespace

std::string FileOpErrorText(const platform::TFileOpError& error) {
  if (!error.Failed()) return "";
  return error.Describe();
}

bool FileOpDeleteFile(const std::string& path, TFTPClient*) {
  if (IsRemotePath(path)) return false;
  int rc = platform::DeleteFilePath(path);
  return rc == 0 || rc == ENOENT;
}

bool FileOpFileExists(const std::string& path, TFTPClient*) {
  return !IsRemotePath(path) && platform::FileExists(path);
}

bool FileOpDirExists(const std::string& path, TFTPClient*) {
  return !IsRemotePath(path) && platform::FolderExists(path);
}

bool FileOpMove(const std::string& oldPath, const std::string& newPath, TFTPClient*) {
  if (IsRemotePath(oldPath) || IsRemotePath(newPath)) return false;
  return !platform::MovePath(oldPath, newPath).Failed();
}

std::string FileOpExtractDir(const std::string& path) { return ExtractParentPath(path); }

bool FileOpForceDirs(const std::string& dir, TFTPClient*, const std::string& root, std::string* error) {
  if (IsRemotePath(dir)) {
    if (error) *error = RemoteFailure("create folder", dir);
    return false;
  }
  if (root.empty()) return platform::ForceFolders(dir, error);
  platform::TFolderHandle folder;
  platform::TFileOpError e = platform::OpenFolderBeneath(root, dir, true, &folder);
  if (error) *error = FileOpErrorText(e);
  return !e.Failed();
}

std::string FileOpKeepFolderAttributes(const std::string& origin, const std::string& dir, const std::string& root,
                                       bool final, bool security) {
  if (IsRemotePath(origin) || IsRemotePath(dir)) return "";
  return FileOpErrorText(platform::KeepFolderAttributes(origin, root, dir, final, security));
}

uint32_t FileOpGetAttr(const std::string& path) {
  if (IsRemotePath(path)) return 0;
  return platform::GetFileAttributes(path);
}

void FileOpSetAttr(const std::string& path, uint32_t attr, TFTPClient*) {
  if (!IsRemotePath(path)) platform::SetFileAttributes(path, attr);
}

bool FileOpSameCRC(const std::string& path1, const std::string& path2, TFTPClient*, std::string* crc1,
                   std::string* crc2) {
  auto crcText = [](const std::string& path) -> std::string {
    if (IsRemotePath(path)) return "";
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

std::string FileOpCopy(const std::string& src, const std::string& dst, uint32_t, TDateTime,
                       const TCopyProgressFn& progress, TFTPClient*) {
  if (IsRemotePath(src)) return RemoteFailure("download", src);
  if (IsRemotePath(dst)) return RemoteFailure("upload", dst);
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

std::string FileOpRemove(const std::string& path, bool useRecycleBin, TFTPClient*, const std::string& root) {
  if (IsRemotePath(path)) return RemoteFailure("delete", path);
  if (root.empty())
    return FileOpErrorText(useRecycleBin ? platform::MoveToTrash(path) : platform::RemovePath(path));
  if (!useRecycleBin) return FileOpErrorText(platform::RemovePathBeneath(root, path));
  platform::TFileOpError e = platform::CheckParentBeneath(root, path);
  if (e.Code == ENOENT) return "";  // its folder is gone, and it with it
  if (e.Failed()) return FileOpErrorText(e);
  return FileOpErrorText(platform::MoveToTrash(path));
}
