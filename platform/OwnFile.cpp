/*
 * Opens and creates the files the process writes for itself so that a symbolic link at the last
 * path component is never followed. Existing files go through one helper that checks the opened
 * descriptor, refusing anything that is not a regular file or has more than one hard link. New
 * files are created exclusively with mode 0600. InspectReplacedFile records a file's mode and
 * owner before it is replaced, and KeepModeAndOwner later gives both to the replacement's
 * descriptor. PrepareOwnFile resolves the folder and pre-creates the file for a library that opens
 * it by name; every failure is an errno value that OwnFileErrorText puts into words.
 */
#include "platform/OwnFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileCalls.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

// Every open in this file comes through here, so O_NOFOLLOW, O_CLOEXEC and O_NOCTTY are always
// added to the caller's flags; a call interrupted by a signal (EINTR) is repeated, and callers
// read errno after a negative result.
int OpenNoFollow(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = FileCalls().OpenAt(AT_FDCWD, path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenExistingOwnFile(const std::string& path, int flags, TFileHandle& handle) {
  // Set first, so every refusal below leaves the caller with the invalid handle.
  handle = kInvalidFileHandle;
  // O_NONBLOCK: a FIFO put there must not hold the run; it is refused below.
  const int fd = OpenNoFollow(path, flags | O_NONBLOCK, 0);
  // Mapping ENXIO to EINVAL makes a FIFO report "not a regular file" through OwnFileErrorText.
  if (fd < 0) return errno == ENXIO ? EINVAL : errno;  // ENXIO: a FIFO without a reader
  struct stat st{};
  int error = 0;
  // All checks use fstat on the descriptor already opened, so renaming another file into place
  // after the open cannot change what is judged. A file with two names (st_nlink 2) gets EMLINK.
  // Once it passes, O_NONBLOCK is cleared so later writes behave normally.
  if (::fstat(fd, &st) != 0) error = errno;
  else if (!S_ISREG(st.st_mode)) error = EINVAL;
  else if (st.st_nlink > 1) error = EMLINK;
  else if (const int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
    error = errno;
  if (error) {
    ::close(fd);
    return error;
  }
  handle = fd;
  return 0;
}

}  // namespace

int OpenOwnFileForAppend(const std::string& path, TFileHandle& handle) {
  return OpenExistingOwnFile(path, O_WRONLY | O_APPEND, handle);
}

int OpenOwnFileForReadWrite(const std::string& path, TFileHandle& handle) {
  return OpenExistingOwnFile(path, O_RDWR, handle);
}

int CreateOwnFile(const std::string& path, TFileHandle& handle) {
  // O_EXCL together with O_NOFOLLOW fails with EEXIST for anything at the path, a dangling link
  // included. On failure `handle` holds the negative result of the open.
  handle = OpenNoFollow(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  return handle < 0 ? errno : 0;
}

TReplacedFile InspectReplacedFile(const std::string& path) {
  TReplacedFile r;
  struct stat st{};
  // lstat, so a link at the path, a folder or nothing at all leaves Exists false and the
  // replacement is treated as new.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
  r.Exists = true;
  // Only the permission bits are kept: 04755 becomes 0755.
  r.Mode = st.st_mode & 0777;
  r.Owner = st.st_uid;
  r.Group = st.st_gid;
  return r;
}

int KeepModeAndOwner(int fd, const TReplacedFile& replaced, mode_t newMode) {
  // No earlier file: the requested mode, masked to permission bits, is applied and ownership is
  // left as created.
  if (!replaced.Exists) return ::fchmod(fd, newMode & 0777) == 0 ? 0 : errno;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errno;
  // Root gives the file back to its owner; a user can keep at most a group of theirs.
  // Where neither is allowed the replacement is the writer's, with the old mode.
  if (st.st_uid != replaced.Owner || st.st_gid != replaced.Group) {
    // The group-only attempt (uid -1 leaves the owner unchanged) runs only when the full change
    // failed and the group still differs; its result is ignored, and the mode is applied either
    // way.
    if (::fchown(fd, replaced.Owner, replaced.Group) != 0 && st.st_gid != replaced.Group)
      (void)::fchown(fd, static_cast<uid_t>(-1), replaced.Group);
  }
  // After the owner: a change of owner may clear bits.
  return ::fchmod(fd, replaced.Mode) == 0 ? 0 : errno;
}

// Splits at the last '/': "logs/a.db" gives folder "logs" and name "a.db", "a.db" gives ".", and
// "/a.db" gives "/". realpath resolves every link in the folder part, and its malloc'd result is
// freed at once.
int PrepareOwnFile(const std::string& path, std::string& resolved) {
  resolved.clear();
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // A path ending in '/' (empty name), "." or ".." names a folder, not a file.
  if (name.empty() || name == "." || name == "..") return EISDIR;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return errno;
  const std::string base(real);
  std::free(real);
  const std::string candidate = (base == "/" ? base : base + "/") + name;
  struct stat st{};
  // An existing entry is judged without following it: a link gives ELOOP, and any other
  // non-regular type gives EINVAL.
  if (::lstat(candidate.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (!S_ISREG(st.st_mode)) return EINVAL;
  } else if (errno == ENOENT) {
    // A missing file is created 0600 and closed at once; the library opens it later by `resolved`.
    TFileHandle fd = kInvalidFileHandle;
    const int error = CreateOwnFile(candidate, fd);
    if (error && error != EEXIST) return error;
    if (fd >= 0) ::close(fd);
    // Only the link case is refused on this second look.
    if (error == EEXIST) {  // made by another process meanwhile: check it again
      if (::lstat(candidate.c_str(), &st) != 0) return errno;
      if (S_ISLNK(st.st_mode)) return ELOOP;
    }
  } else {
    // Any other lstat failure, such as EACCES on the folder, is passed on unchanged.
    return errno;
  }
  resolved = candidate;
  return 0;
}

// ELOOP is also what the O_NOFOLLOW opens above return for a link, so it shares the same wording.
std::string OwnFileErrorText(int error) {
  switch (error) {
    case ELOOP: return "it is a symbolic link, which is never written through";
    case EMLINK: return "it has more than one name (a hard link), so it is not appended to";
    case EINVAL: return "it is not a regular file";
    default: return SystemErrorText(error);
  }
}

}  // namespace platform
