#include "platform/StopEvent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Process.h"

namespace platform {

namespace {

// An event holds at most one signal: post only when nothing is pending. Two signallers
// racing can leave a count of 2; the waiter then sees one extra stop request, which asks
// for nothing new.
bool PostOnce(sem_t* sem) {
  int value = 0;
  if (sem_getvalue(sem, &value) == 0 && value > 0) return true;
  return sem_post(sem) == 0;
}

}  // namespace

std::string StopEventSemaphoreName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return std::string();
  const std::string runtime = RuntimeFolder();
  if (runtime.empty()) return std::string();
  uint32_t hash = 2166136261u;  // FNV-1a: short, stable across processes
  for (unsigned char c : runtime) hash = (hash ^ c) * 16777619u;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", hash);
  std::string full = "/quillmere-" + std::to_string(::geteuid()) + "-" + tag + "-" + name;
  // NAME_MAX less the "sem." prefix the C library puts in front of it.
  if (full.size() > 250) return std::string();
  return full;
}

bool TStopEvent::Create(const std::string& name, std::string* error) {
  Close();
  const std::string semName = StopEventSemaphoreName(name);
  if (semName.empty()) {
    if (error) *error = "\"" + name + "\" cannot name a stop event";
    return false;
  }
  // Exclusive creation: a leftover (a crashed run's, possibly signalled) is removed and the
  // event made anew, so a new run never starts out stopped and never adopts a semaphore
  // someone else prepared.
  sem_t* sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
  if (sem == SEM_FAILED && errno == EEXIST) {
    sem_unlink(semName.c_str());
    sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
  }
  if (sem == SEM_FAILED) {
    if (error) *error = semName + ": " + std::strerror(errno);
    return false;
  }
  FSem = sem;
  FName = name;
  FSemName = semName;
  return true;
}

bool TStopEvent::Signal() { return FSem && PostOnce(FSem); }

bool TStopEvent::Wait(int timeoutMs) {
  if (!FSem) return false;
  if (timeoutMs <= 0) {
    while (sem_trywait(FSem) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // A monotonic deadline: a clock change during the wait neither stretches nor cuts it.
  while (sem_clockwait(FSem, CLOCK_MONOTONIC, &deadline) != 0)
    if (errno != EINTR) return false;
  return true;
}

void TStopEvent::Close() {
  if (!FSem) return;
  sem_close(FSem);
  sem_unlink(FSemName.c_str());
  FSem = nullptr;
  FName.clear();
  FSemName.clear();
}

bool SignalStopEvent(const std::string& name) {
  const std::string semName = StopEventSemaphoreName(name);
  if (semName.empty()) return false;
  sem_t* sem = sem_open(semName.c_str(), 0);
  if (sem == SEM_FAILED) return false;
  const bool ok = PostOnce(sem);
  sem_close(sem);
  return ok;
}

}  // namespace platform
