/*
 * Opens folders inside a root without following links below it. ComponentsBelow splits the target
 * into its components under the root and rejects "." and "..". OpenFolderBeneath then opens the
 * root by path and tries one openat2 walk restricted to the root; when that fails, it walks one
 * component at a time with O_NOFOLLOW, creating missing ones when asked. The resulting
 * TFolderHandle keeps the descriptor, the trimmed path and the folder's device and inode, which
 * StillAtPath and CheckParentBeneath compare with what the path names now.
 */
#include "platform/FolderBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/Folders.h"

namespace platform {
namespace {

// Opened read-only as a folder, and not inherited by child processes.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Keeps at least one character, so "/" stays "/". Example: "/a/b//" becomes "/a/b".
std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The components of `path` below `root`; false when `path` is not below it.
bool ComponentsBelow(const std::string& root, const std::string& path, std::vector<std::string>* parts) {
  // Example: root "/data/" and path "/data/a//b/" trim to "/data" and "/data/a//b". The separator
  // at index 5 is skipped, giving the parts "a" and "b" (the empty part between the two slashes is
  // dropped). Path "/database" fails because index 5 holds 'a', not '/'.
  const std::string r = TrimTrailingSlashes(root);
  const std::string p = TrimTrailingSlashes(path);
  // An empty root is refused; a path shorter than the root fails the prefix compare.
  if (r.empty() || p.compare(0, r.size(), r) != 0) return false;
  size_t pos = r.size();
  if (pos < p.size()) {
    // A root of "/" already ends in the separator, so nothing is skipped after it.
    if (r != "/") {
      if (p[pos] != '/') return false;
      ++pos;
    }
  }
  while (pos < p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(pos, end - pos);
    // "." and ".." are refused anywhere, since they could lead out of or around the root.
    if (part == "." || part == "..") return false;
    if (!part.empty() && parts) parts->push_back(std::move(part));
    pos = end + 1;
  }
  return true;
}

// One kernel walk that refuses links and "..": the fast path for folders that exist.
int OpenAt2Beneath(int rootFd, const std::string& rel) {
  struct open_how how {};
  how.flags = kFolderFlags;
  // The kernel resolves the whole relative path in one call, refusing to leave the root and to
  // cross any link; syscall returns -1 with errno on failure.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how));
}

}  // namespace

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& other) noexcept {
  // Self-move guard: without it, Close would shut the descriptor being moved.
  if (this != &other) {
    Close();
    FFd = std::exchange(other.FFd, -1);
    FPath = std::move(other.FPath);
    FDevice = other.FDevice;
    FInode = other.FInode;
  }
  return *this;
}

// stat follows links, so a link put in the folder's place that points back to the same folder
// still matches. Device and inode must equal those recorded when the handle was opened.
bool TFolderHandle::StillAtPath() const {
  struct stat st;
  return FFd >= 0 && ::stat(FPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == FDevice &&
         st.st_ino == FInode;
}

// Safe to call repeatedly; the descriptor is reset to -1.
void TFolderHandle::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

bool IsPathBeneath(const std::string& root, const std::string& path) {
  return ComponentsBelow(root, path, nullptr);
}

TFileOpError OpenFolderBeneath(const std::string& root, const std::string& folder, bool create,
                               TFolderHandle* handle) {
  // Closed first, so the handle is closed on every failure path below.
  handle->Close();
  std::vector<std::string> parts;
  // EXDEV marks the refusal; the reason frOutsideRoot tells callers why.
  if (!ComponentsBelow(root, folder, &parts)) return EngineError(frOutsideRoot, EXDEV, "open folder", folder);

  // The root itself is opened by path with links followed, being the configured location.
  int fd = ::open(root.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    std::string error;
    // The error text is ignored: the reopen below reports the failure as an errno.
    ForceFolders(root, &error);
    fd = ::open(root.c_str(), kFolderFlags);
  }
  if (fd < 0) return SystemError(errno, create ? "create folder" : "open folder", root);

  if (!parts.empty()) {
    std::string rel;
    // Joins the parts as a path relative to the root, e.g. "a/b".
    for (const std::string& part : parts) rel += (rel.empty() ? "" : "/") + part;
    int fast = OpenAt2Beneath(fd, rel);
    if (fast >= 0) {
      ::close(fd);
      fd = fast;
    } else {
      // Missing folders, a link in the way, or a kernel without openat2: walk one
      // component at a time, which also names the component that failed.
      std::string path = TrimTrailingSlashes(root);
      for (const std::string& part : parts) {
        // Path for messages only, built as each component is entered, so an error names the
        // component that failed.
        path += (path == "/" ? "" : "/") + part;
        // O_NOFOLLOW makes a link in this component fail the open instead of being followed.
        int next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && create) {
          // EEXIST is accepted: the folder appeared between the open and the mkdir, and the reopen
          // below uses it.
          if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            TFileOpError e = SystemError(errno, "create folder", path);
            ::close(fd);
            return e;
          }
          next = ::openat(fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
        }
        if (next < 0) {
          int err = errno;
          struct stat st;
          // ELOOP or ENOTDIR only count as a link when an lstat-style check confirms one; a plain
          // file in the way stays a system ENOTDIR.
          bool link = (err == ELOOP || err == ENOTDIR) && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
          ::close(fd);
          if (link) return EngineError(frLinkInPath, ELOOP, create ? "create folder" : "open folder", path);
          return SystemError(err, create ? "create folder" : "open folder", path);
        }
        ::close(fd);
        fd = next;
      }
    }
  }
  struct stat st;
  // Device and inode are recorded for StillAtPath.
  if (::fstat(fd, &st) != 0) {
    TFileOpError e = SystemError(errno, "open folder", folder);
    ::close(fd);
    return e;
  }
  handle->FFd = fd;
  // Stored trimmed, so Path() matches ParentOf of a file's path, as the temporary-copy writers
  // compare.
  handle->FPath = TrimTrailingSlashes(folder);
  handle->FDevice = st.st_dev;
  handle->FInode = st.st_ino;
  return NoError();
}

TFileOpError CheckParentBeneath(const std::string& root, const std::string& path) {
  const std::string p = TrimTrailingSlashes(path);
  const size_t slash = p.find_last_of('/');
  // No slash, or nothing after the last one: "/" itself is refused here.
  if (slash == std::string::npos || slash + 1 >= p.size()) return EngineError(frOutsideRoot, EXDEV, "open folder", path);
  const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  // A parent shorter than the root means `path` is the root itself, e.g. root "/data" with path
  // "/data" gives parent "/"; that is refused.
  if (!IsPathBeneath(root, p) || parent.size() < TrimTrailingSlashes(root).size())
    return EngineError(frOutsideRoot, EXDEV, "open folder", path);
  TFolderHandle folder;
  TFileOpError e = OpenFolderBeneath(root, parent, false, &folder);
  if (e.Failed()) return e;
  struct stat opened, named;
  // The folder reached without links is compared with what the parent path names now, with links
  // followed; a different device or inode means a link or a swapped folder lies on the way, and
  // that is frLinkInPath.
  if (::fstat(folder.Fd(), &opened) != 0) return SystemError(errno, "stat", parent);
  if (::stat(parent.c_str(), &named) != 0) return SystemError(errno, "stat", parent);
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return EngineError(frLinkInPath, ELOOP, "open folder", parent);
  return NoError();
}

}  // namespace platform
