#include "platform/RunLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
// Open-file-description locks: like flock they belong to the open file and vanish
// with the process, and unlike flock they can be tested (F_OFD_GETLK) without being
// taken, so asking "is it running?" never makes a starting run fail.
struct flock WholeFile(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}
}  // namespace

bool TRunLock::Acquire(const std::string& path, std::string* error) {
  Release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int e = errno;
    if (error) *error = path + ": " + (e == EAGAIN || e == EACCES ? "held by another run" : std::strerror(e));
    ::close(fd);
    return false;
  }
  FFd = fd;
  return true;
}

void TRunLock::Release() {
  if (FFd < 0) return;
  ::close(FFd);  // closing the only descriptor of the description releases the lock
  FFd = -1;
}

bool IsRunLockHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock lock = WholeFile(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace platform
