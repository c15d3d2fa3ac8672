/*
 * Thin wrappers over POSIX descriptor calls that turn each failure into its errno value, with the
 * looping calls retrying those interrupted by signals.
 */
#include "platform/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenFileForRead(const std::string& path, TFileHandle& handle) {
  handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return errno;
  // O_NONBLOCK only keeps a FIFO from hanging the open; reads of files ignore it,
  // but clear it so a caller that reads a pipe anyway gets ordinary semantics.
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags >= 0) ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

int CreateFileForReadWrite(const std::string& path, TFileHandle& handle) {
  handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  return handle < 0 ? errno : 0;
}

int GetHandleSize(TFileHandle handle, int64_t& size) {
  struct stat st{};
  if (::fstat(handle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  size = st.st_size;
  return 0;
}

int SetHandleSize(TFileHandle handle, int64_t size) {
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// One read per call: it may return fewer bytes than `length` before the end of the file, so only a
// result of 0 marks the end.
int ReadFileHandle(TFileHandle handle, void* buffer, size_t length, size_t& bytesRead) {
  bytesRead = 0;
  for (;;) {
    const ssize_t n = ::read(handle, buffer, length);
    if (n >= 0) {
      bytesRead = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void AdviseSequentialRead(TFileHandle handle) {
  ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Advances past each partial write until everything is written; an error other than EINTR returns
// with part of the data already written.
int WriteFileHandle(TFileHandle handle, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(handle, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int SeekFileHandle(TFileHandle handle, int64_t offset) {
  // Absolute position only (SEEK_SET); a negative offset fails with the errno from lseek.
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int OpenFileForAppend(const std::string& path, TFileHandle& handle) {
  // Without O_CREAT a missing file fails with ENOENT instead of being created.
  handle = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return handle < 0 ? errno : 0;
}

void CloseFileHandle(TFileHandle handle) {
  // A negative handle, such as kInvalidFileHandle, is ignored, so a handle that was never opened
  // can be closed unconditionally.
  if (handle >= 0) ::close(handle);
}

int DeleteFilePath(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

}  // namespace platform
