/*
 * Reads whole files and replaces them so readers never see partial content: ReplaceWith writes a
 * uniquely named temporary file beside the destination, lets a caller-given step set its mode or
 * owner, optionally flushes, renames it over the destination and flushes the folder. The in-place
 * rewrites instead overwrite the existing file through WriteInPlace, which always closes the
 * descriptor it is given.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/OwnFile.h"

namespace platform {

namespace {

void SetError(std::string* error, const char* op, const std::string& path, int err) {
  if (error) *error = std::string(op) + " \"" + path + "\": " + std::strerror(err);
}

// write may store fewer bytes than asked, so this loops; an interrupted call is retried, and any
// other error returns false with errno still set for the caller.
bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder part of a path: "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write should replace: the target of a symbolic link, else the path itself.
std::string ResolveDestination(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return path;
  std::string target(buf, static_cast<size_t>(n));
  // A relative link target is relative to the link's folder, not the current one: link "/d/l"
  // pointing to "x" becomes "/d/x".
  if (target[0] != '/') target = FolderOf(path) + "/" + target;
  return ResolveDestination(target);  // chains of links; ELOOP ends at lstat
}

// The umask can only be read by setting it, so it is set to 0 and the old value is put back at
// once.
int CurrentUmask() {
  const mode_t old = ::umask(0);
  ::umask(old);
  return static_cast<int>(old);
}

}  // namespace

// On any read failure `data` is emptied, so a caller never gets part of a file.
TReadFileResult ReadWholeFile(const std::string& path, std::string& data, std::string* error) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    SetError(error, "Cannot open", path, err);
    return (err == ENOENT || err == ENOTDIR) ? TReadFileResult::Missing : TReadFileResult::Failed;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      data.clear();
      SetError(error, "Cannot read", path, err);
      return TReadFileResult::Failed;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return TReadFileResult::Ok;
}

namespace {

// Writes `data` beside `dest` and renames it over `dest`; `finish` gives the complete
// temporary file its mode (and owner) before the rename.
template <typename TFinish>
bool ReplaceWith(const std::string& dest, std::string_view data, TFinish finish, std::string* error,
                 bool durable) {
  // Shared by all threads; together with the process id it keeps temporary names distinct, e.g.
  // "/d/cfg.~tmp1234-7" for process 1234 and counter value 7.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // A name that already exists (EEXIST) moves on to the next counter value, up to 100 tries; any
  // other error stops the loop at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // Beside the destination, so the final rename stays within one file system.
    temp = dest + ".~tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // 0600 until the data is complete: a secret is never readable by others meanwhile.
    const int err = CreateOwnFile(temp, fd);
    if (err != 0 && err != EEXIST) {
      errno = err;
      break;
    }
  }
  if (fd < 0) {
    SetError(error, "Cannot create", temp, errno);
    return false;
  }
  // Every failure after creation closes the descriptor if it is still open and removes the
  // temporary file, so the destination is untouched and nothing is left behind.
  auto fail = [&](const char* op, const std::string& what, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    SetError(error, op, what, err);
    return false;
  };
  if (!WriteAll(fd, data)) return fail("Cannot write", temp, errno);
  if (const int err = finish(fd)) return fail("Cannot set mode of", temp, err);
  if (durable && ::fsync(fd) != 0) return fail("Cannot flush", temp, errno);
  if (::close(fd) != 0) {
    // Marked closed first so fail does not close it a second time.
    fd = -1;
    return fail("Cannot close", temp, errno);
  }
  fd = -1;
  if (::rename(temp.c_str(), dest.c_str()) != 0) return fail("Cannot replace", dest, errno);
  // Make the rename itself durable; a failure here does not undo the replacement.
  if (!durable) return true;
  const int dirFd = ::open(FolderOf(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view data, int mode,
                     std::string* error, bool durable) {
  const std::string dest = ResolveDestination(path);
  int finalMode = mode;
  if (finalMode < 0) {
    struct stat st{};
    // No mode asked: an existing destination keeps its permission bits, a new one gets 0666 minus
    // the umask, e.g. 0644 with umask 022.
    finalMode = ::stat(dest.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                               : (0666 & ~CurrentUmask());
  }
  return ReplaceWith(
      dest, data,
      [finalMode](int fd) { return ::fchmod(fd, static_cast<mode_t>(finalMode)) == 0 ? 0 : errno; },
      error, durable);
}

bool ReplaceOwnFile(const std::string& path, std::string_view data, std::string* error, bool durable) {
  const TReplacedFile replaced = InspectReplacedFile(path);
  return ReplaceWith(
      path, data, [&replaced](int fd) { return KeepModeAndOwner(fd, replaced); }, error, durable);
}

namespace {

// Cuts the open file `fd` where asked, writes `data`, flushes and closes it; `fd` is closed
// in every case.
bool WriteInPlace(int fd, const std::string& path, std::string_view data, bool truncate,
                  std::string* error) {
  if ((truncate && ::ftruncate(fd, 0) != 0) || !WriteAll(fd, data) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    SetError(error, "Cannot write", path, err);
    return false;
  }
  if (::close(fd) != 0) {
    SetError(error, "Cannot close", path, errno);
    return false;
  }
  return true;
}

}  // namespace

bool RewriteFileInPlace(const std::string& path, std::string_view data, std::string* error) {
  const std::string dest = ResolveDestination(path);
  // O_TRUNC empties the file at open, so WriteInPlace is told not to cut it again; O_NOFOLLOW
  // refuses `dest` if it is still a symbolic link.
  const int fd = ::open(dest.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "Cannot open", dest, errno);
    return false;
  }
  return WriteInPlace(fd, dest, data, false, error);
}

bool RewriteOwnFileInPlace(const std::string& path, std::string_view data, std::string* error) {
  TFileHandle fd = kInvalidFileHandle;
  // The append open does every check (no link, one name, a regular file); then it is cut.
  if (const int err = OpenOwnFileForAppend(path, fd)) {
    if (error) *error = "Cannot open \"" + path + "\": " + OwnFileErrorText(err);
    return false;
  }
  // true: this open keeps the existing content, so WriteInPlace cuts the file to zero length
  // before writing.
  return WriteInPlace(fd, path, data, true, error);
}

}  // namespace platform
