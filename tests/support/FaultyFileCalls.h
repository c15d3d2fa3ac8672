// Wraps the system's file calls (platform/FileCalls.h) for one test: installed for the
// object's life, it counts the calls of each kind and makes chosen ones fail with an errno,
// come back short, or throw. Numbers count from 1, from the moment the object was made.
//
// Kinds: open (open/openat), write (pwrite, copy_file_range), rename (renameat/renameat2),
// sync (fsync, fdatasync, syncfs), remove (unlinkat). Reflinks are refused (EOPNOTSUPP,
// not counted), so every byte of a copy passes through counted writes on any file system.
//
// Threads: the calls may come from any thread. Set the faults before the operations run.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/FileCalls.h"

class TFaultyFileCalls : public platform::TFileCalls {
 public:
  enum TKind { fkOpen, fkWrite, fkRename, fkSync, fkRemove, fkKindCount };

  TFaultyFileCalls();
  ~TFaultyFileCalls() override;
  TFaultyFileCalls(const TFaultyFileCalls&) = delete;
  TFaultyFileCalls& operator=(const TFaultyFileCalls&) = delete;

  // Calls `first` to `last` of `kind` fail with `error` (last = INT_MAX: every later one too,
  // as a full disk stays full).
  void Fail(TKind kind, int first, int error, int last = -1);
  void FailFrom(TKind kind, int first, int error) { Fail(kind, first, error, INT_MAX); }
  // Write number `n` writes at most `bytes` (at least 1) and reports that.
  void ShortWrite(int n, size_t bytes);
  // Calls `first` to `last` (default: just `first`) of `kind` throw
  // std::runtime_error("injected fault").
  void Throw(TKind kind, int first, int last = -1);
  // The calls of `kind` so far.
  int Count(TKind kind) const;

  int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* data, size_t size, off_t offset) override;
  ssize_t CopyRange(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size) override;
  int Clone(int out, int in) override;
  int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) override;
  int Sync(int fd, TSyncKind kind) override;
  int UnlinkAt(int dirFd, const char* path, int flags) override;

 private:
  struct TRule {
    TKind Kind;
    int First, Last;
    int Error = 0;         // errno to fail with
    size_t Limit = 0;      // short write: at most this many bytes
    bool Throws = false;
  };
  // Counts a call of `kind` and returns the rule that applies to it (or nullptr). Throws
  // for a throwing rule; sets errno and `*fail` for a failing one.
  const TRule* Next(TKind kind, bool* fail);

  mutable std::mutex FLock;
  int FCounts[fkKindCount] = {};
  std::vector<TRule> FRules;
  platform::TFileCalls* FPrevious;
};
