/*
 * Copies, replaces, moves and removes local files so that a failure leaves no partial result under
 * the final name. A copy goes to a temporary name: CopyImpl opens the source, creates the new file
 * exclusively, and CopyData tries a clone and otherwise copies only the data extents through
 * CopyExtent; it then checks that the source did not change and sets owner, attributes, mode and
 * times. ReplaceWithTempCopy moves the finished copy over the destination after comparing it with
 * what the listing expected. Work below a synchronised root goes through TFolderHandle, so names
 * are resolved relative to an open folder. The only state shared between threads is the
 * mutex-guarded list of device pairs where cloning was refused.
 */
#include "platform/LocalFileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/FileCalls.h"

namespace platform {
namespace {

// Also the largest request made to copy_file_range at once.
constexpr int64_t kChunk = 8 << 20;       // progress and stop checks at least every 8 MiB
constexpr size_t kBufferSize = 1 << 20;   // read/write fallback

// Example: 2 s and 5 ns give 2000000005.
int64_t MTimeNsOf(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Examples: "a" gives ".", "/a" gives "/", "/x/y" gives "/x". Trailing slashes are not trimmed.
std::string ParentOf(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

// Everything after the last slash, or the whole text when there is none.
std::string_view NameOf(std::string_view path) {
  size_t p = path.find_last_of('/');
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// Pairs of devices (source, destination) where a reflink was refused, so the ioctl is
// not tried again for every small file.
class TNoReflinkCache {
 public:
  // Linear search under the mutex; each pair is stored once, in the order first refused.
  bool Known(dev_t src, dev_t dst) {
    std::lock_guard<std::mutex> lock(FLock);
    return std::find(FPairs.begin(), FPairs.end(), std::make_pair(src, dst)) != FPairs.end();
  }
  void Add(dev_t src, dev_t dst) {
    std::lock_guard<std::mutex> lock(FLock);
    if (std::find(FPairs.begin(), FPairs.end(), std::make_pair(src, dst)) == FPairs.end())
      FPairs.emplace_back(src, dst);
  }

 private:
  std::mutex FLock;
  std::vector<std::pair<dev_t, dev_t>> FPairs;
};
// One list for the whole process, shared by all threads and never cleared.
TNoReflinkCache& NoReflink() {
  static TNoReflinkCache cache;
  return cache;
}

// Owns one descriptor and closes it on destruction; not copyable.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  // Returns close's result, so callers can report errors that only surface at close; calling it
  // again does nothing.
  int Close() {
    int rc = 0;
    if (FFd >= 0) rc = ::close(FFd);
    FFd = -1;
    return rc;
  }

 private:
  int FFd;
};

// Errors taken to mean that this way of copying is not offered here, rather than that the copy
// failed.
bool IsRefusal(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTTY ||
         err == EBADF || err == EPERM;
}

// Copies the bytes [from, to) of `in` to the same offsets of `out`, by copy_file_range
// unless *useReadWrite (set here when the kernel refuses it before any byte). *done
// advances with every byte placed; progress counts file offsets (holes included), so
// it reaches the file's size.
TFileOpError CopyExtent(int in, int out, int64_t from, int64_t to, int64_t total, const std::string& source,
                       const std::string& destination, const TCopyCallbacks& cb, bool* useReadWrite, int64_t* done) {
  // Allocated only once the read/write fallback is in use.
  std::unique_ptr<char[]> buf;
  int64_t pos = from, sinceReport = 0;
  while (pos < to) {
    // Up to 8 MiB per copy_file_range call, or 1 MiB per read in the fallback, never past `to`.
    const size_t want = size_t(std::min<int64_t>(*useReadWrite ? int64_t(kBufferSize) : kChunk, to - pos));
    ssize_t n;
    if (!*useReadWrite) {
      // Explicit offsets, so the descriptors' own file positions play no part.
      loff_t inOff = pos, outOff = pos;
      n = FileCalls().CopyRange(in, &inOff, out, &outOff, want);
      // Falls back only when nothing has been placed yet, across all extents (*done is 0). A
      // refusal after some bytes is an error, since mixing the two ways midway is not attempted.
      if (n < 0 && errno != EINTR && pos == from && *done == 0 && IsRefusal(errno)) {
        *useReadWrite = true;
        continue;
      }
      if (n < 0 && errno != EINTR) return SystemError(errno, "copy", destination);
    } else {
      if (!buf) buf.reset(new char[kBufferSize]);
      // Reads at the extent offset; a short read is written as far as it goes.
      n = ::pread(in, buf.get(), want, pos);
      if (n < 0 && errno != EINTR) return SystemError(errno, "read", source);
      // Loops over partial writes, each at its own file offset, and retries after EINTR.
      for (ssize_t off = 0; n > 0 && off < n;) {
        const ssize_t w = FileCalls().Write(out, buf.get() + off, size_t(n - off), pos + off);
        if (w < 0) {
          if (errno == EINTR) continue;
          return SystemError(errno, "write", destination);
        }
        off += w;
      }
    }
    // EINTR: the same offset is tried again.
    if (n < 0) continue;  // EINTR
    if (n == 0) return NoError();  // the source shrank; the caller sees *done fall short
    pos += n;
    *done += n;
    sinceReport += n;
    // Example: a 20 MiB file copied in 8 MiB steps reports at 8, 16 and 20 MiB, the last because
    // pos reaches total.
    if (sinceReport >= kChunk || pos == total) {
      sinceReport = 0;
      if (cb.Progress) cb.Progress(pos, total);
      // The continue check is asked only at these points, so a stop takes effect within 8 MiB.
      if (cb.Continue && !cb.Continue()) return EngineError(frCancelled, ECANCELED, "copy", source);
    }
  }
  return NoError();
}

// Copies the data of `in` to `out`; *copied gets the bytes of the file accounted for
// (its size when complete). Holes stay holes: only the data extents the file system
// reports (SEEK_DATA/SEEK_HOLE) are copied, and the size is set at the end, so a sparse
// file takes no more room on the copy than on the original. A file system that cannot
// tell holes reports the whole file as data.
TFileOpError CopyData(int in, int out, const struct stat& inSt, dev_t outDev, const std::string& source,
                      const std::string& destination, const TCopyCallbacks& cb, int64_t* copied) {
  // The size is taken from the stat made at open; a later change is caught by CopyImpl.
  const int64_t total = inSt.st_size;
  *copied = 0;
  // An empty source needs no data; the new file is already empty.
  if (total == 0) return NoError();
  // The clone is skipped for device pairs that refused it before.
  if (!NoReflink().Known(inSt.st_dev, outDev)) {
    if (FileCalls().Clone(out, in) == 0) {  // shares the extents, holes included
      *copied = total;
      return NoError();
    }
    // Only refusals are remembered; any other failure just falls through to copying this time.
    if (IsRefusal(errno)) NoReflink().Add(inSt.st_dev, outDev);
  }
  // Shared across all extents, so the fallback, once chosen, holds for the rest of the file.
  bool useReadWrite = false;
  int64_t pos = 0, placed = 0;
  while (pos < total) {
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      // ENXIO: no data after pos, so the rest is hole.
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      if (errno != EINVAL && errno != EOPNOTSUPP) return SystemError(errno, "read", source);
      // Without hole reporting the rest is treated as data; SEEK_HOLE then also fails and hole
      // becomes total, so the remainder is copied in one extent.
      data = pos;  // no hole reporting here
    }
    if (data >= total) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    // Clamped to the size seen at open, so a source that grew is not copied past it.
    if (hole < 0 || hole > total) hole = total;
    const int64_t before = placed;
    TFileOpError e = CopyExtent(in, out, data, hole, total, source, destination, cb, &useReadWrite, &placed);
    if (e.Failed()) return e;
    // Example: extent 0 to 100 with only 60 bytes placed reports 60 copied; CopyImpl then sees
    // done below the size and reports frSourceChanged.
    if (placed - before < hole - data) {  // the source shrank
      *copied = data + (placed - before);
      return NoError();
    }
    pos = hole;
  }
  // A trailing hole (or a file that is all hole) gets its size without any data.
  if (::ftruncate(out, total) != 0) return SystemError(errno, "write", destination);
  // Final report at full size, also when the file ended in a hole.
  if (cb.Progress) cb.Progress(total, total);
  *copied = total;
  return NoError();
}

// Creates the new file `name` of the open folder `dirFd` for writing (O_EXCL, O_NOFOLLOW,
// mode 0600); with `replaceStale` a file left under that name by a crashed run is removed
// first. The descriptor, or -1 with errno set.
int CreateNewFile(int dirFd, const std::string& name, bool replaceStale) {
  // O_EXCL with O_NOFOLLOW: an existing file or link under the name is never opened or written
  // through.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = FileCalls().OpenAt(dirFd, name.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && replaceStale) {
    struct stat old;
    // Checked without following links, so a stale link is removed itself and its target is
    // untouched; a folder is left alone and the retry fails with EEXIST.
    if (::fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode))
      FileCalls().UnlinkAt(dirFd, name.c_str(), 0);
    // One retry only; on failure errno comes from this open.
    fd = FileCalls().OpenAt(dirFd, name.c_str(), flags, 0600);
  }
  return fd;
}

// Copies into the new file `name` of the open folder `dirFd` (AT_FDCWD: `name` is a path);
// `destination` is the same file's path, for messages and the result.
TFileOpError CopyImpl(const std::string& source, int dirFd, const std::string& name, const std::string& destination,
                      const TCopyCallbacks& cb, TCopiedFile* copied, bool replaceStale) {
  // O_NONBLOCK so that a FIFO put in place of the file cannot block the open.
  TFd in(FileCalls().OpenAt(AT_FDCWD, source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (in.Get() < 0) return SystemError(errno, "open", source);
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return SystemError(errno, "stat", source);
  // EISDIR with frIsFolder, so callers can tell a folder apart from other non-files.
  if (S_ISDIR(st.st_mode)) return EngineError(frIsFolder, EISDIR, "open", source);
  // FIFOs, sockets and devices are refused before anything is created.
  if (!S_ISREG(st.st_mode)) return EngineError(frNotRegularFile, EINVAL, "open", source);
  ::fcntl(in.Get(), F_SETFL, 0);

  TFd out(CreateNewFile(dirFd, name, replaceStale));
  // Without replaceStale an existing file under the name fails here with EEXIST.
  if (out.Get() < 0) return SystemError(errno, "create", destination);

  // On any later failure the partial file is closed and removed by the same folder-relative name
  // it was created with.
  auto fail = [&](TFileOpError e) {
    out.Close();
    FileCalls().UnlinkAt(dirFd, name.c_str(), 0);
    return e;
  };
  struct stat outSt;
  // The destination's device is used for the clone cache and returned in the result.
  if (::fstat(out.Get(), &outSt) != 0) return fail(SystemError(errno, "stat", destination));
  if (cb.Progress) cb.Progress(0, st.st_size);

  int64_t done = 0;
  TFileOpError e = CopyData(in.Get(), out.Get(), st, outSt.st_dev, source, destination, cb, &done);
  if (e.Failed()) return fail(e);

  struct stat after;
  if (::fstat(in.Get(), &after) != 0) return fail(SystemError(errno, "stat", source));
  // The copy counts only when every byte was placed and the source's size and mtime still match
  // the stat taken at open, and it was not deleted meanwhile (link count 0); otherwise the copy is
  // removed and frSourceChanged reported.
  if (done != st.st_size || after.st_size != st.st_size || MTimeNsOf(after) != MTimeNsOf(st) ||
      after.st_nlink == 0)
    return fail(EngineError(frSourceChanged, ESTALE, "copy", source));

  // Owner and extended attributes are copied first, then the mode, then the times.
  if (cb.CopySecurity) {
    e = CopySecurity(in.Get(), out.Get(), destination, false);
    if (e.Failed()) return fail(e);
  }
  // Only the permission bits: setuid, setgid and sticky are not carried over.
  if (::fchmod(out.Get(), st.st_mode & 0777) != 0) return fail(SystemError(errno, "chmod", destination));
  // Access and modification times are taken from the source stat made at open.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.Get(), times) != 0) return fail(SystemError(errno, "set time", destination));
  // The time as this file system keeps it (some keep whole or even seconds only): what the
  // next listing of the copy will show.
  struct stat stored;
  const int64_t storedMTimeNs = ::fstat(out.Get(), &stored) == 0 ? MTimeNsOf(stored) : MTimeNsOf(st);
  // Network file systems report deferred write errors at close.
  if (out.Close() != 0) return fail(SystemError(errno, "close", destination));
  // Reported only after close succeeded, so full progress means the copy is complete.
  if (cb.Progress) cb.Progress(st.st_size, st.st_size);

  // Size is the source size checked above; MTimeNs is the value read back from the copy.
  if (copied) {
    copied->Path = destination;
    copied->Size = st.st_size;
    copied->MTimeNs = storedMTimeNs;
    copied->Device = outSt.st_dev;
  }
  return NoError();
}

// Truncates `name` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view name, size_t max) {
  // Example: "aé" is the bytes 61 C3 A9; with max 2, byte 2 is a continuation byte, so n drops to
  // 1 and the result is "a".
  if (name.size() <= max) return std::string(name);
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

// Deletes the folder `name` of `parentFd` and everything in it, depth first. O_NOFOLLOW: a link
// under that name makes the open fail rather than being entered.
TFileOpError RemoveTree(int parentFd, const char* name, const std::string& path) {
  int fd = FileCalls().OpenAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    // Already gone counts as removed.
    if (errno == ENOENT) return NoError();
    return SystemError(errno, "open folder", path);
  }
  // On success fdopendir owns fd and closedir closes it; on failure fd is still ours and is closed
  // here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return SystemError(err, "open folder", path);
  }
  TFileOpError result;
  while (struct dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    std::string childPath = path + "/" + ent->d_name;
    // d_type spares a stat; when the file system leaves it DT_UNKNOWN, fstatat decides without
    // following links, and if that fails the entry is unlinked as a non-folder.
    bool isDir = ent->d_type == DT_DIR;
    if (ent->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) isDir = S_ISDIR(st.st_mode);
    }
    if (isDir) {
      // Recursion: the stack depth follows the tree's depth.
      result = RemoveTree(fd, ent->d_name, childPath);
    } else if (FileCalls().UnlinkAt(fd, ent->d_name, 0) != 0 && errno != ENOENT) {
      result = SystemError(errno, "delete", childPath);
    }
    // Stops at the first failure; the remaining entries and the folder itself stay.
    if (result.Failed()) break;
  }
  ::closedir(dir);
  if (result.Failed()) return result;
  // The folder is removed last, once its entries are gone; ENOENT counts as removed.
  if (FileCalls().UnlinkAt(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
    return SystemError(errno, "delete folder", path);
  return NoError();
}

}  // namespace

// Copies owner, group and selected extended attributes from one open file or folder to another.
// Errors name `destination`.
TFileOpError CopySecurity(int fromFd, int toFd, const std::string& destination, bool isFolder) {
  struct stat st;
  if (::fstat(fromFd, &st) != 0) return SystemError(errno, "stat", destination);
  // Changing the owner needs privilege: on EPERM only the group is tried, and the result of that
  // attempt is ignored.
  if (::fchown(toFd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return SystemError(errno, "set owner", destination);
    ::fchown(toFd, uid_t(-1), st.st_gid);  // the group alone, when the account belongs to it
  }
  // A size query first. A file system without extended attributes (ENOTSUP) counts as done.
  ssize_t size = ::flistxattr(fromFd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? NoError() : SystemError(errno, "read attributes", destination);
  std::string names(size_t(size), '\0');
  size = ::flistxattr(fromFd, names.data(), names.size());
  // The list can grow between the two calls; this call then fails, and that is reported.
  if (size < 0) return SystemError(errno, "read attributes", destination);
  // The list can also have shrunk: only the bytes returned are kept.
  names.resize(size_t(size));
  std::string value;
  // Names are NUL-separated; each step reads one name and moves past its terminator.
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    // Copied: "user." attributes and the access ACL; the default ACL only for folders. Every other
    // namespace is skipped.
    const bool wanted = name.rfind("user.", 0) == 0 || name == "system.posix_acl_access" ||
                        (isFolder && name == "system.posix_acl_default");
    if (!wanted) continue;
    ssize_t n = ::fgetxattr(fromFd, name.c_str(), nullptr, 0);
    if (n < 0) continue;  // removed meanwhile
    value.resize(size_t(n));
    n = ::fgetxattr(fromFd, name.c_str(), value.data(), value.size());
    // A value that vanished between the size query and the read is skipped.
    if (n < 0) continue;
    if (::fsetxattr(toFd, name.c_str(), value.data(), size_t(n), 0) != 0) {
      // The first ENOTSUP ends the copy with success; later attributes are not attempted.
      if (errno == ENOTSUP) return NoError();  // the destination keeps no such attributes
      return SystemError(errno, "set attribute " + name + " of", destination);
    }
  }
  return NoError();
}

// The source is opened by path with links followed; the destination is reached through
// OpenFolderBeneath without creating it. With `final` false only a working mode is set; with
// `final` true, security (when asked), the exact mode and then the times are applied.
TFileOpError KeepFolderAttributes(const std::string& source, const std::string& root, const std::string& destination,
                                  bool final, bool security) {
  TFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (from.Get() < 0) return SystemError(errno, "open folder", source);
  struct stat st;
  if (::fstat(from.Get(), &st) != 0) return SystemError(errno, "stat", source);
  TFolderHandle to;
  TFileOpError e = OpenFolderBeneath(root, destination, false, &to);
  if (e.Failed()) return e;
  if (!final) {
    // Owner read, write and search are added so the run can still fill the folder; example: source
    // 0555 gives 0755 until the final call.
    if (::fchmod(to.Fd(), (st.st_mode & 0777) | S_IRWXU) != 0) return SystemError(errno, "chmod", destination);
    return NoError();
  }
  if (security) {
    e = CopySecurity(from.Get(), to.Fd(), destination, true);
    if (e.Failed()) return e;
  }
  if (::fchmod(to.Fd(), st.st_mode & 0777) != 0) return SystemError(errno, "chmod", destination);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Any entry created or removed in the folder afterwards moves its mtime again.
  if (::futimens(to.Fd(), times) != 0) return SystemError(errno, "set time", destination);
  return NoError();
}

// Tests the last component only; a name shorter than the suffix never matches.
bool IsTempCopyName(std::string_view nameOrPath) {
  std::string_view name = NameOf(nameOrPath);
  return name.size() >= kTempCopySuffix.size() &&
         name.substr(name.size() - kTempCopySuffix.size()) == kTempCopySuffix;
}

// Appends kTempCopySuffix when the result fits in nameMax bytes. Otherwise the name is cut and a
// hash of the whole name is inserted, so different long names stay distinct.
std::string TempCopyName(const std::string& destination, size_t nameMax) {
  std::string_view name = NameOf(destination);
  if (name.size() + kTempCopySuffix.size() <= nameMax) return destination + std::string(kTempCopySuffix);
  uint32_t hash = 2166136261u;  // FNV-1a: stable across runs and builds
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char tail[16];
  // "~" and 8 hex digits: 9 characters, the 9 subtracted below.
  std::snprintf(tail, sizeof tail, "~%08x", hash);
  // With suffix length S, the name keeps nameMax − S − 9 bytes, so the final component is at most
  // nameMax bytes. A limit too small for that keeps no bytes of the name.
  size_t keep = nameMax > kTempCopySuffix.size() + 9 ? nameMax - kTempCopySuffix.size() - 9 : 0;
  // The directory part keeps its trailing slash, so only the last component changes.
  std::string dir = destination.substr(0, destination.size() - name.size());
  return dir + CutUtf8(name, keep) + tail + std::string(kTempCopySuffix);
}

TFileOpError CopyFileData(const std::string& source, const std::string& destination,
                          const TCopyCallbacks& callbacks, TCopiedFile* copied) {
  // AT_FDCWD with the full path as the name, and no stale-file removal: an existing destination
  // fails with EEXIST.
  return CopyImpl(source, AT_FDCWD, destination, destination, callbacks, copied, false);
}

TFileOpError CopyToTempCopy(const std::string& source, const std::string& destination,
                            const TCopyCallbacks& callbacks, TCopiedFile* copied, const TFolderHandle* folder) {
  const int dirFd = folder ? folder->Fd() : AT_FDCWD;
  // The open folder must be the destination's parent, as Path() stores it trimmed; otherwise
  // nothing is created.
  if (folder && (!folder->IsOpen() || folder->Path() != ParentOf(destination)))
    return EngineError(frOutsideRoot, EXDEV, "create", TempCopyName(destination));
  // Inside an open folder the copy is created by name relative to it, so a link that
  // replaced a folder of the path since it was opened cannot redirect the write.
  auto nameIn = [&](const std::string& path) { return folder ? std::string(NameOf(path)) : path; };
  std::string temp = TempCopyName(destination);
  // replaceStale: a temporary copy left under this name earlier is removed first.
  TFileOpError e = CopyImpl(source, dirFd, nameIn(temp), temp, callbacks, copied, true);
  // Retried only when the temporary name itself was too long, not when the source path was.
  if (e.Code == ENAMETOOLONG && e.Path == temp) {
    // The name limit of the folder the copy goes into; a second, shorter name is tried only when
    // that limit is below 255, otherwise the first error stands.
    long limit = folder ? ::fpathconf(dirFd, _PC_NAME_MAX) : ::pathconf(ParentOf(destination).c_str(), _PC_NAME_MAX);
    if (limit > 0 && size_t(limit) < 255) {
      temp = TempCopyName(destination, size_t(limit));
      e = CopyImpl(source, dirFd, nameIn(temp), temp, callbacks, copied, true);
    }
  }
  return e;
}

// Like CopyToTempCopy, but `produce` writes the content through the descriptor. The mode and
// modification time are then set from the arguments, and on any failure the temporary file is
// removed.
TFileOpError WriteTempCopy(const std::string& destination, const std::function<TFileOpError(int fd)>& produce,
                           uint32_t mode, int64_t mtimeNs, TCopiedFile* copied, const TFolderHandle* folder) {
  const int dirFd = folder ? folder->Fd() : AT_FDCWD;
  if (folder && (!folder->IsOpen() || folder->Path() != ParentOf(destination)))
    return EngineError(frOutsideRoot, EXDEV, "create", TempCopyName(destination));
  const std::string temp = TempCopyName(destination);
  const std::string name = folder ? std::string(NameOf(temp)) : temp;
  TFd out(CreateNewFile(dirFd, name, true));
  if (out.Get() < 0) return SystemError(errno, "create", temp);
  auto fail = [&](TFileOpError e) {
    out.Close();
    FileCalls().UnlinkAt(dirFd, name.c_str(), 0);
    return e;
  };
  // A failure reported by `produce` also removes the file.
  if (TFileOpError e = produce(out.Get()); e.Failed()) return fail(e);
  struct stat st;
  // Read for the size and device; the mode and times set below do not change the size.
  if (::fstat(out.Get(), &st) != 0) return fail(SystemError(errno, "stat", temp));
  if (::fchmod(out.Get(), mode & 0777) != 0) return fail(SystemError(errno, "chmod", temp));
  struct timespec times[2];
  // Example: 1500000000 ns gives 1 s and 500000000 ns; access and modification times get the same
  // value.
  times[0].tv_sec = times[1].tv_sec = mtimeNs / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = mtimeNs % 1000000000;
  if (::futimens(out.Get(), times) != 0) return fail(SystemError(errno, "set time", temp));
  if (out.Close() != 0) return fail(SystemError(errno, "close", temp));
  if (copied) {
    copied->Path = temp;
    copied->Size = st.st_size;
    // The requested time is reported, not read back from the file.
    copied->MTimeNs = mtimeNs;
    copied->Device = st.st_dev;
  }
  return NoError();
}

// stat follows links: a dangling link counts as absent. A folder is refused even when no
// expectation is known.
TFileOpError CheckDestination(const std::string& destination, const TDestExpectation& expect) {
  struct stat st;
  if (::stat(destination.c_str(), &st) != 0) {
    if (errno == ENOENT) return NoError();  // gone (or a dangling link): nothing to lose
    return SystemError(errno, "stat", destination);
  }
  if (S_ISDIR(st.st_mode)) return EngineError(frIsFolder, EISDIR, "replace", destination);
  if (!expect.Known) return NoError();
  // A file is present, so an expectation of absence fails here. Example: expected mtime 1000 ns,
  // stored 1500 ns, tolerance 1000 ns: same, provided the size also matches.
  bool same = expect.Exists && st.st_size == expect.Size &&
              std::llabs(MTimeNsOf(st) - expect.MTimeNs) <= expect.ToleranceNs;
  if (!same) return EngineError(frDestinationChanged, EEXIST, "replace", destination);
  return NoError();
}

TFileOpError ReplaceWithTempCopy(const std::string& temp, const std::string& destination,
                                 const TDestExpectation& expect) {
  // Expected absent: RENAME_NOREPLACE makes the rename fail if anything appeared at the
  // destination.
  if (expect.Known && !expect.Exists) {
    if (FileCalls().RenameAt(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
      return NoError();
    // Something appeared: a folder is reported as frIsFolder, anything else as
    // frDestinationChanged.
    if (errno == EEXIST) {
      struct stat st;
      if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EngineError(frIsFolder, EISDIR, "replace", destination);
      return EngineError(frDestinationChanged, EEXIST, "replace", destination);
    }
    // EINVAL or ENOSYS: the flag is not supported here, so the check below runs, followed by a
    // plain rename.
    if (errno != EINVAL && errno != ENOSYS) return SystemError(errno, "rename", destination);
    // No RENAME_NOREPLACE on this file system: check, then rename.
    struct stat st;
    if (::lstat(destination.c_str(), &st) == 0)
      return EngineError(S_ISDIR(st.st_mode) ? frIsFolder : frDestinationChanged, EEXIST, "replace", destination);
  } else {
    // Otherwise the present file must still match what the listing expected.
    TFileOpError e = CheckDestination(destination, expect);
    if (e.Failed()) return e;
  }
  if (FileCalls().RenameAt(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), 0) != 0) {
    // A folder that turned up at the destination is reported as frIsFolder.
    if (errno == EISDIR || errno == ENOTEMPTY) return EngineError(frIsFolder, errno, "replace", destination);
    return SystemError(errno, "rename", destination);
  }
  return NoError();
}

// Keeps the current content of `path` under `copyPath`. It first tries a hard link (the same
// inode, so a later rename over `path` leaves this version untouched), and otherwise makes a
// flushed copy. Both go through a temporary name and then a rename.
TFileOpError PreserveCopy(const std::string& path, const std::string& copyPath) {
  std::string temp = TempCopyName(copyPath);
  FileCalls().UnlinkAt(AT_FDCWD, temp.c_str(), 0);  // a stale one from a crashed run
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return SystemError(errno, "stat", path);
  // Only regular files are linked; when link fails (another file system, no link support), the
  // data is copied instead.
  bool linked = S_ISREG(st.st_mode) && FileCalls().Link(path.c_str(), temp.c_str()) == 0;
  if (!linked) {
    TFileOpError e = CopyFileData(path, temp);
    if (e.Failed()) return e;
    // The old version must be on disk before the file it was copied from is replaced.
    e = SyncFileData(temp);
    if (e.Failed()) {
      FileCalls().UnlinkAt(AT_FDCWD, temp.c_str(), 0);
      return e;
    }
  }
  // Replaces any file at copyPath; on failure the temporary name is removed.
  if (FileCalls().RenameAt(AT_FDCWD, temp.c_str(), AT_FDCWD, copyPath.c_str(), 0) != 0) {
    int err = errno;
    FileCalls().UnlinkAt(AT_FDCWD, temp.c_str(), 0);
    return SystemError(err, "rename", copyPath);
  }
  return NoError();
}

// Reports the device of `path` and whether syncfs is trusted there: only for the file-system types
// listed below.
TFileOpError FileSystemOf(const std::string& path, uint64_t* device, bool* useSyncFs) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SystemError(errno, "stat", path);
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return SystemError(errno, "statfs", path);
  if (device) *device = st.st_dev;
  if (useSyncFs) {
    // Compared as unsigned long against the kernel's magic constants.
    switch (static_cast<unsigned long>(fs.f_type)) {
      case EXT4_SUPER_MAGIC:  // also ext2/ext3
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case F2FS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case 0x2fc12fc1:  // zfs
      case 0xca451a4e:  // bcachefs
        *useSyncFs = true;
        break;
      default:
        *useSyncFs = false;  // nfs, cifs, fuse, ...: syncfs may do nothing there
    }
  }
  return NoError();
}

TFileOpError SyncFileSystem(const std::string& path) {
  // O_NONBLOCK, so opening a FIFO cannot block.
  TFd fd(FileCalls().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (fd.Get() < 0) return SystemError(errno, "open", path);
  // skFileSystem: the whole file system holding `path` is flushed.
  if (FileCalls().Sync(fd.Get(), TFileCalls::skFileSystem) != 0) return SystemError(errno, "flush", path);
  return NoError();
}

TFileOpError SyncFileData(const std::string& path) {
  // O_NOFOLLOW: a link at `path` fails the open instead of flushing its target.
  TFd fd(FileCalls().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (fd.Get() < 0) return SystemError(errno, "open", path);
  if (FileCalls().Sync(fd.Get(), TFileCalls::skFileData) != 0) return SystemError(errno, "flush", path);
  return NoError();
}

TFileOpError SyncFolder(const std::string& folder) {
  TFd fd(FileCalls().OpenAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.Get() < 0) return SystemError(errno, "open folder", folder);
  // Some file systems cannot flush a folder; their entries are then as durable as they get.
  if (FileCalls().Sync(fd.Get(), TFileCalls::skFile) != 0 && errno != EINVAL && errno != EROFS) return SystemError(errno, "flush", folder);
  return NoError();
}

TFileOpError MovePath(const std::string& oldPath, const std::string& newPath) {
  // Replaces anything at newPath that rename may replace.
  if (FileCalls().RenameAt(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), 0) != 0) return SystemError(errno, "rename", oldPath);
  return NoError();
}

TFileOpError MovePathNoReplace(const std::string& oldPath, const std::string& newPath) {
  // Refuses to overwrite: an existing newPath fails with EEXIST as a system error.
  if (FileCalls().RenameAt(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0)
    return NoError();
  // EINVAL or ENOSYS: the flag is not supported here, so the check below runs, followed by a plain
  // rename.
  if (errno != EINVAL && errno != ENOSYS) return SystemError(errno, "rename", oldPath);
  // No RENAME_NOREPLACE on this file system: check, then rename.
  struct stat st;
  if (::lstat(newPath.c_str(), &st) == 0) return SystemError(EEXIST, "rename", oldPath);
  if (FileCalls().RenameAt(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), 0) != 0)
    return SystemError(errno, "rename", oldPath);
  return NoError();
}

TFileOpError RemovePath(const std::string& path) {
  struct stat st;
  // lstat: a link is removed itself, never its target; a missing path counts as removed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return NoError();
    return SystemError(errno, "delete", path);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (FileCalls().UnlinkAt(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT) return SystemError(errno, "delete", path);
    return NoError();
  }
  // Folders go through RemoveTree, which deletes their contents first.
  return RemoveTree(AT_FDCWD, path.c_str(), path);
}

TFileOpError RemovePathBeneath(const std::string& root, const std::string& path) {
  const std::string parent = ParentOf(path);
  const std::string name(NameOf(path));
  // The path, its name and its parent must all lie beneath the root. Example: root "/r" with path
  // "/r" has parent "/", which is outside, so a root is never removed.
  if (!IsPathBeneath(root, path) || name.empty() || parent == path || !IsPathBeneath(root, parent))
    return EngineError(frOutsideRoot, EXDEV, "delete", path);
  TFolderHandle folder;
  TFileOpError e = OpenFolderBeneath(root, parent, false, &folder);
  // A missing parent means the entry is gone already.
  if (e.Code == ENOENT) return NoError();  // the folder holding it is gone already
  // An error on the parent itself is restated as a failed delete of `path`; an error deeper in the
  // walk keeps its own path.
  if (e.Failed()) return e.Path == parent ? EngineError(e.Reason, e.Code, "delete", path) : e;
  struct stat st;
  // Checked without following links, so a link is unlinked itself.
  if (::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return NoError();
    return SystemError(errno, "delete", path);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (FileCalls().UnlinkAt(folder.Fd(), name.c_str(), 0) != 0 && errno != ENOENT) return SystemError(errno, "delete", path);
    return NoError();
  }
  return RemoveTree(folder.Fd(), name.c_str(), path);
}

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st;
  // stat first, for the target's mode; lstat covers dangling links; both failing gives
  // attrInvalid.
  if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return attrInvalid;
  uint32_t attr = 0;
  // Read-only when the owner has no write bit, whatever the group and others have.
  if ((st.st_mode & S_IWUSR) == 0) attr |= attrReadOnly;
  std::string_view name = NameOf(path);
  // Example: ".bashrc" is hidden; "." and ".." are not.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= attrHidden;
  // A folder gets attrDirectory; anything that is neither a regular file nor a link gets
  // attrSystem.
  if (S_ISDIR(st.st_mode)) attr |= attrDirectory;
  else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) attr |= attrSystem;
  return attr;
}

TFileOpError SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return SystemError(errno, "stat", path);
  // Links are left unchanged and reported as success.
  if (S_ISLNK(st.st_mode)) return NoError();
  mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits; otherwise only the owner's write bit is added. Example:
  // 0644 becomes 0444, and 0444 becomes 0644.
  mode_t want = (attributes & attrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  // chmod is called only when the mode actually changes.
  if (want != mode && ::chmod(path.c_str(), want) != 0) return SystemError(errno, "chmod", path);
  return NoError();
}

}  // namespace platform
