/*
 * Answers permission questions with faccessat against the effective user and groups. The folder
 * checks first confirm that the path, with links followed, is a folder; the file check goes
 * straight to faccessat.
 */
#include "platform/FolderAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int Access(const std::string& folder, int mode) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder, and a missing path gives ENOENT
  // here.
  if (stat(folder.c_str(), &st) != 0) return errno;
  // Something that is not a folder is reported as ENOTDIR before permissions are asked about.
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // AT_EACCESS makes the check use the effective IDs, matching the opens that follow. For W_OK on
  // a read-only file system faccessat fails with EROFS.
  return faccessat(AT_FDCWD, folder.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

int FolderReadAccess(const std::string& folder) { return Access(folder, R_OK | X_OK); }
int FolderWriteAccess(const std::string& folder) { return Access(folder, W_OK | X_OK); }

// No type check here: any path that may be read passes, folders included.
int FileReadAccess(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace platform
