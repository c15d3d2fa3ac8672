/*
 * Installs itself as the process's file-call table on construction and puts back the previous
 * table on destruction, so nested objects must end in reverse order of creation. Every overridden
 * call first goes through Next, which counts the call and picks the matching rule. A failing rule
 * makes the call return -1 with errno set. Otherwise the call is forwarded to the system calls,
 * possibly with a smaller size.
 */
#include "tests/support/FaultyFileCalls.h"

#include <cerrno>
#include <stdexcept>

using platform::SystemFileCalls;

TFaultyFileCalls::TFaultyFileCalls() : FPrevious(platform::SetFileCalls(this)) {}

TFaultyFileCalls::~TFaultyFileCalls() { platform::SetFileCalls(FPrevious); }

void TFaultyFileCalls::Fail(TKind kind, int first, int error, int last) {
  std::lock_guard<std::mutex> lock(FLock);
  // A last below first, including the default -1, narrows the rule to the single call number
  // first.
  FRules.push_back({kind, first, last < first ? first : last, error});
}

void TFaultyFileCalls::ShortWrite(int n, size_t bytes) {
  std::lock_guard<std::mutex> lock(FLock);
  // A zero byte count is raised to 1, because a Limit of 0 means no limit to Write and CopyRange.
  FRules.push_back({fkWrite, n, n, 0, bytes < 1 ? 1 : bytes});
}

void TFaultyFileCalls::Throw(TKind kind, int first, int last) {
  std::lock_guard<std::mutex> lock(FLock);
  FRules.push_back({kind, first, last < first ? first : last, 0, 0, true});
}

int TFaultyFileCalls::Count(TKind kind) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCounts[kind];
}

const TFaultyFileCalls::TRule* TFaultyFileCalls::Next(TKind kind, bool* fail) {
  *fail = false;
  const TRule* found = nullptr;
  {
    // The lock covers only the counting and the search, so it is already released when the throw
    // happens or errno is set.
    std::lock_guard<std::mutex> lock(FLock);
    const int n = ++FCounts[kind];
    // When several rules cover the same call number, the last one added wins, because the loop
    // keeps overwriting found.
    for (const TRule& r : FRules)
      if (r.Kind == kind && n >= r.First && n <= r.Last) found = &r;
  }
  if (!found) return nullptr;
  if (found->Throws) throw std::runtime_error("injected fault");
  if (found->Error != 0) {
    errno = found->Error;
    *fail = true;
  }
  return found;
}

int TFaultyFileCalls::OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  bool fail;
  Next(fkOpen, &fail);
  return fail ? -1 : SystemFileCalls().OpenAt(dirFd, path, flags, mode);
}

ssize_t TFaultyFileCalls::Write(int fd, const void* data, size_t size, off_t offset) {
  bool fail;
  const TRule* r = Next(fkWrite, &fail);
  if (fail) return -1;
  // Only the size passed on is capped. The system call then reports the smaller count, and a
  // caller that loops sends the rest in later writes, each counted.
  if (r && r->Limit > 0 && size > r->Limit) size = r->Limit;
  return SystemFileCalls().Write(fd, data, size, offset);
}

ssize_t TFaultyFileCalls::CopyRange(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size) {
  bool fail;
  const TRule* r = Next(fkWrite, &fail);
  if (fail) return -1;
  if (r && r->Limit > 0 && size > r->Limit) size = r->Limit;
  return SystemFileCalls().CopyRange(in, inOffset, out, outOffset, size);
}

int TFaultyFileCalls::Clone(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}

int TFaultyFileCalls::RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                               unsigned flags) {
  bool fail;
  Next(fkRename, &fail);
  return fail ? -1 : SystemFileCalls().RenameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int TFaultyFileCalls::Sync(int fd, TSyncKind kind) {
  bool fail;
  Next(fkSync, &fail);
  return fail ? -1 : SystemFileCalls().Sync(fd, kind);
}

int TFaultyFileCalls::UnlinkAt(int dirFd, const char* path, int flags) {
  bool fail;
  Next(fkRemove, &fail);
  return fail ? -1 : SystemFileCalls().UnlinkAt(dirFd, path, flags);
}
