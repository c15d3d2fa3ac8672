#include "platform/DirReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// The kernel's record layout for getdents64.
struct TLinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void FillFromStat(TDirEntry& entry, const struct stat& st) {
  entry.Mode = st.st_mode;
  entry.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  entry.MTimeSec = st.st_mtim.tv_sec;
  entry.MTimeNSec = static_cast<int32_t>(st.st_mtim.tv_nsec);
  entry.CTimeSec = st.st_ctim.tv_sec;
  entry.CTimeNSec = static_cast<int32_t>(st.st_ctim.tv_nsec);
}

// Opens a path longer than the kernel takes in one call (PATH_MAX) piece by piece, each
// piece relative to the folder the previous one reached. -1 with errno on failure.
int OpenLongPath(int startFd, const std::string& path, int flags) {
  constexpr size_t kPiece = 3000;  // well below PATH_MAX; names are at most 255 bytes
  int dirfd = startFd;
  bool own = false;  // dirfd is ours to close
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.size();
    if (end - pos > kPiece) {
      end = path.rfind('/', pos + kPiece);
      if (end == std::string::npos || end <= pos) {
        if (own) ::close(dirfd);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const std::string piece = path.substr(pos, end - pos);
    const bool last = end == path.size();
    const int fd = ::openat(dirfd, piece.empty() ? "/" : piece.c_str(),
                            last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    if (own) ::close(dirfd);
    if (fd < 0) {
      errno = err;
      return -1;
    }
    dirfd = fd;
    own = true;
    pos = end + 1;
  }
  return dirfd;
}

}  // namespace

uint32_t AttrFromMode(uint32_t mode, std::string_view name) {
  uint32_t attr = 0;
  if (!(mode & S_IWUSR)) attr |= faReadOnlyBit;
  if (!name.empty() && name[0] == '.') attr |= faHiddenBit;
  if (S_ISDIR(mode)) attr |= faDirectoryBit;
  else if (!S_ISREG(mode) && !S_ISLNK(mode)) attr |= faSystemBit;
  return attr;
}

TDirReader::TDirReader(size_t bufferBytes)
    : FBufferBytes(bufferBytes < 1024 ? 1024 : bufferBytes), FBuffer(new char[FBufferBytes]) {}

TDirReader::~TDirReader() {
  Close();
  if (FAnchorFd >= 0) ::close(FAnchorFd);
}

void TDirReader::Close() {
  if (FFd >= 0) {
    // The folder stays open as the anchor for the next Open: a sub-folder is then
    // reached from it instead of by walking its whole path again.
    if (FAnchorFd >= 0) ::close(FAnchorFd);
    FAnchorFd = FFd;
    FAnchorPath = FPath;
  }
  FFd = -1;
  FPos = FEnd = 0;
  FAtEnd = false;
}

int TDirReader::Open(const std::string& path, bool followLink) {
  Close();
  FError = 0;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  int startFd = AT_FDCWD;
  std::string_view rest = path;
  const size_t n = FAnchorPath.size();
  if (FAnchorFd >= 0 && path.size() > n + 1 && path[n] == '/' && path.compare(0, n, FAnchorPath) == 0) {
    startFd = FAnchorFd;
    rest.remove_prefix(n + 1);
  }
  const std::string relative(rest);
  int fd;
  do fd = ::openat(startFd, relative.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENAMETOOLONG) fd = OpenLongPath(startFd, relative, flags);
  if (fd < 0) return FError = errno;
  // Reading names needs read permission, examining them needs search permission; a
  // folder with only the first would list names we cannot stat, so refuse it up front
  // (looking up "." is checked against search permission like any other name).
  struct stat st;
  if (::fstatat(fd, ".", &st, 0) != 0) {
    FError = errno;
    ::close(fd);
    return FError;
  }
  FFd = fd;
  FPath = path;
  return 0;
}

bool TDirReader::Fill() {
  FPos = FEnd = 0;
  long n;
  do n = ::syscall(SYS_getdents64, FFd, FBuffer.get(), FBufferBytes);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    FError = errno;
    return false;
  }
  if (n == 0) {
    FAtEnd = true;
    return false;
  }
  FEnd = static_cast<size_t>(n);
  return true;
}

bool TDirReader::Next(TDirEntry& entry) {
  if (FFd < 0 || FError != 0) return false;
  for (;;) {
    if (FPos >= FEnd) {
      if (FAtEnd || !Fill()) return false;
    }
    const auto* d = reinterpret_cast<const TLinuxDirent64*>(FBuffer.get() + FPos);
    FPos += d->d_reclen;
    const char* name = d->d_name;
    if (IsDotOrDotDot(name)) continue;

    struct stat st;
    if (::fstatat(FFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed after the batch was read
      FError = errno;
      return false;
    }
    entry.Name = std::string_view(name, std::strlen(name));
    entry.Error = 0;
    entry.IsLink = S_ISLNK(st.st_mode);
    if (entry.IsLink) {
      struct stat target;
      if (::fstatat(FFd, name, &target, 0) != 0) {
        entry.Kind = TDirEntryKind::DanglingLink;
        entry.Error = errno;
        FillFromStat(entry, st);
        entry.Size = 0;
      } else {
        FillFromStat(entry, target);
        entry.Kind = S_ISREG(target.st_mode)   ? TDirEntryKind::File
                     : S_ISDIR(target.st_mode) ? TDirEntryKind::LinkToDirectory
                                               : TDirEntryKind::Special;
      }
    } else {
      FillFromStat(entry, st);
      entry.Kind = S_ISREG(st.st_mode)   ? TDirEntryKind::File
                   : S_ISDIR(st.st_mode) ? TDirEntryKind::Directory
                                         : TDirEntryKind::Special;
    }
    entry.Attr = AttrFromMode(entry.Mode, entry.Name);
    return true;
  }
}

}  // namespace platform
