// A wake-up that another thread can raise while one thread waits on descriptors
// (a stop request reaching a job that waits for a program, a run's end reaching the
// scheduler). Backed by an eventfd; Fd() is -1 when none could be made, and waits then
// simply run to their end. Signal may be called from any thread; the object outlives
// every waiter. Also one wait over several descriptors of platform objects (inotify, the
// mount table, sockets) with a time-out.
#pragma once

#include <vector>

namespace platform {

class TWakeEvent {
 public:
  TWakeEvent();
  ~TWakeEvent();
  TWakeEvent(const TWakeEvent&) = delete;
  TWakeEvent& operator=(const TWakeEvent&) = delete;

  void Signal();
  // True once signalled (stays so until Clear: a wake is never lost between two waits).
  bool Signalled() const;
  // Resets the event for a waiter that handles wake-ups again and again; true when it
  // had been signalled.
  bool Clear();
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

struct TWaitItem {
  int Fd = -1;             // -1 entries are skipped
  bool Priority = false;   // wait for an exceptional condition (the mount table's change)
  bool Ready = false;      // out: the descriptor is ready
};

// Waits up to timeoutMs (-1: no limit) until one item is ready. Returns the number of
// ready items (0 on time-out). Interrupted waits return 0.
int WaitForAny(std::vector<TWaitItem>& items, int timeoutMs);

}  // namespace platform
