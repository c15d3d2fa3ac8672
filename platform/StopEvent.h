// The stop event of a headless run: a named, automatically resetting event that another
// process signals to ask the run to stop. It is a POSIX named semaphore called
// "/quillmere-<uid>-<runtime folder hash>-<name>" (name: the task's id + "stop", e.g.
// "0007stop"): like the sockets of the runtime folder it belongs to one user and one
// runtime folder, so runs of the same task id by two users, or under two private runtime
// folders, never share one.
//
// Create makes it fresh and not signalled: a semaphore left behind by a run that crashed is
// replaced, so it can never stop the next run on its own. Signal leaves it signalled once,
// however often it is called; a successful Wait consumes the signal (automatic reset).
//
// Threads: one object is used by one thread at a time; SignalStopEvent may be called from
// any thread or process of the same user. Nothing throws; failures are false results.
#pragma once

#include <semaphore.h>

#include <string>

namespace platform {

// The semaphore name of a stop event; "" when `name` is empty or holds a "/", or no runtime
// folder is available.
std::string StopEventSemaphoreName(const std::string& name);

class TStopEvent {
 public:
  TStopEvent() = default;
  ~TStopEvent() { Close(); }
  TStopEvent(const TStopEvent&) = delete;
  TStopEvent& operator=(const TStopEvent&) = delete;

  // Creates the event not signalled (closing one this object held). False when the name is
  // unusable or the semaphore cannot be created (`error` says why).
  bool Create(const std::string& name, std::string* error = nullptr);
  bool IsOpen() const { return FSem != nullptr; }
  const std::string& Name() const { return FName; }
  bool Signal();
  // Waits up to timeoutMs (0: only looks) for the signal and consumes it. False on a
  // time-out or when no event is open.
  bool Wait(int timeoutMs);
  // Closes the event and removes its name; later signals from other processes then fail.
  void Close();

 private:
  sem_t* FSem = nullptr;
  std::string FName;      // as given
  std::string FSemName;   // "/quillmere-<uid>-<name>"
};

// What another process does to ask for a stop: opens the existing event and signals it.
// False when no such event exists.
bool SignalStopEvent(const std::string& name);

}  // namespace platform
