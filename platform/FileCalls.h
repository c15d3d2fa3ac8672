// The system calls through which the local file operations (LocalFileOps, Trash) create,
// write, flush, rename and remove files: copies, deletions and commits all pass here. One
// interface, so a test can wrap the system's calls and fail the Nth call of a kind with a
// chosen errno, or shorten a write, and see what a full disk or a failing flush leaves
// behind, without a small file system or a killed process.
//
// Each call behaves like the system call it names: -1 (or a short count) with errno set.
// Threads: calls come from any thread at once; an installed replacement must be safe for
// that. Install replacements only while no file operation runs (tests, between steps).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

class TFileCalls {
 public:
  virtual ~TFileCalls() = default;

  // open/openat: `dirFd` is AT_FDCWD for a path.
  virtual int OpenAt(int dirFd, const char* path, int flags, mode_t mode);
  // pwrite.
  virtual ssize_t Write(int fd, const void* data, size_t size, off_t offset);
  // copy_file_range (flags 0).
  virtual ssize_t CopyRange(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size);
  // ioctl(out, FICLONE, in): the whole file as a reflink.
  virtual int Clone(int out, int in);
  // renameat2; flags 0 is a plain rename.
  virtual int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags);
  // link.
  virtual int Link(const char* oldPath, const char* newPath);
  enum TSyncKind { skFile, skFileData, skFileSystem };  // fsync, fdatasync, syncfs
  virtual int Sync(int fd, TSyncKind kind);
  // unlinkat (AT_REMOVEDIR in `flags` for a folder).
  virtual int UnlinkAt(int dirFd, const char* path, int flags);
};

// The calls in use: the system's unless a replacement is installed.
TFileCalls& FileCalls();
// Installs `calls` (not owned; nullptr restores the system's). Returns the previous one.
TFileCalls* SetFileCalls(TFileCalls* calls);
// The system's calls, for a replacement that forwards to them.
TFileCalls& SystemFileCalls();

}  // namespace platform
