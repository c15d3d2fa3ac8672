// A wake-up that another thread can raise while one thread waits on descriptors
// (a stop request reaching a job that waits for a program). Backed by an eventfd;
// Fd() is -1 when none could be made, and waits then simply run to their end.
// Signal may be called from any thread; the object outlives every waiter.
#pragma once

namespace platform {

class TWakeEvent {
 public:
  TWakeEvent();
  ~TWakeEvent();
  TWakeEvent(const TWakeEvent&) = delete;
  TWakeEvent& operator=(const TWakeEvent&) = delete;

  void Signal();
  // True once signalled (stays so: a wake is never lost between two waits).
  bool Signalled() const;
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

}  // namespace platform
