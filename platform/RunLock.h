// Run locks: a process holds a lock on a lock file for as long as it runs a task.
// The kernel releases the lock when the process ends, however it ends, so a crashed
// run never blocks the next one; "is it running?" tests the lock, not the file.
// Any thread may call these; a TRunLock object belongs to one owner.
#pragma once

#include <string>

namespace platform {

class TRunLock {
 public:
  TRunLock() = default;
  ~TRunLock() { Release(); }
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  // Creates `path` (mode 0600) when missing and takes its lock without waiting. False
  // when another holder has it or the file cannot be opened (`error` says why).
  bool Acquire(const std::string& path, std::string* error = nullptr);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

// True when some open file description holds the lock of `path` (this process's own
// TRunLock included). A missing file is not held.
bool IsRunLockHeld(const std::string& path);

}  // namespace platform
