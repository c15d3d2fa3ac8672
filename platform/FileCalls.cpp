/*
 * Default implementations that forward each call straight to the system call it names, plus a
 * process-wide slot through which a test installs a replacement; FileCalls reads that slot on
 * every call.
 */
#include "platform/FileCalls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace platform {

int TFileCalls::OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

ssize_t TFileCalls::Write(int fd, const void* data, size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

ssize_t TFileCalls::CopyRange(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size) {
  return ::copy_file_range(in, inOffset, out, outOffset, size, 0);
}

int TFileCalls::Clone(int out, int in) { return ::ioctl(out, FICLONE, in); }

int TFileCalls::RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) {
  // Flags 0 goes through plain renameat; only real flags need renameat2.
  if (flags == 0) return ::renameat(oldDirFd, oldPath, newDirFd, newPath);
  return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int TFileCalls::Link(const char* oldPath, const char* newPath) { return ::link(oldPath, newPath); }

int TFileCalls::Sync(int fd, TSyncKind kind) {
  switch (kind) {
    case skFileData: return ::fdatasync(fd);
    case skFileSystem: return ::syncfs(fd);
    case skFile: break;
  }
  // skFile, and any value outside the enum, ends here as a full fsync.
  return ::fsync(fd);
}

int TFileCalls::UnlinkAt(int dirFd, const char* path, int flags) { return ::unlinkat(dirFd, path, flags); }

namespace {

std::atomic<TFileCalls*> gReplacement{nullptr};

}  // namespace

TFileCalls& SystemFileCalls() {
  static TFileCalls calls;
  return calls;
}

TFileCalls& FileCalls() {
  // The acquire load pairs with the exchange in SetFileCalls, so a replacement set up before it
  // was installed is seen complete.
  TFileCalls* calls = gReplacement.load(std::memory_order_acquire);
  return calls ? *calls : SystemFileCalls();
}

TFileCalls* SetFileCalls(TFileCalls* calls) { return gReplacement.exchange(calls, std::memory_order_acq_rel); }

}  // namespace platform
