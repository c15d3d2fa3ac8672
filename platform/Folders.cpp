/*
 * Simple path tests and changes for the engine's own files: stat-based existence checks, recursive
 * folder creation, and unlink and rename wrappers that report errors as text.
 */
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>

namespace platform {

bool FileExists(const std::string& path) {
  struct stat st{};
  // An empty path is refused before stat; a link counts by its target.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Example: "/a/b/" is trimmed to "/a/b"; if it is missing, "/a" is ensured first by recursion,
// which stops at "/a" because its only slash is at index 0.
bool ForceFolders(const std::string& path, std::string* error, int mode) {
  if (path.empty()) {
    if (error) *error = "Cannot create a folder with an empty path";
    return false;
  }
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // An existing folder ends the recursion, so existing parents cost one stat each.
  if (FolderExists(p)) return true;
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceFolders(p.substr(0, slash), error, mode))
    return false;
  // EEXIST is tolerated so that a folder created concurrently still counts as success; the check
  // below catches a file of that name.
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    if (error) *error = "Cannot create folder \"" + p + "\": " + std::strerror(errno);
    return false;
  }
  if (!FolderExists(p)) {
    if (error) *error = "Cannot create folder \"" + p + "\": a file of that name exists";
    return false;
  }
  return true;
}

bool DeleteFileIfExists(const std::string& path) {
  // ENOENT counts as success: the file is gone either way.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  // rename replaces an existing file at `to` in one step when both lie on one file system.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = "Cannot rename \"" + from + "\" to \"" + to + "\": " + std::strerror(errno);
  return false;
}

}  // namespace platform
