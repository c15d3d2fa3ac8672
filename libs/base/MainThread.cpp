/*
 * One process-wide queue of calls, guarded by a single mutex, is filled by other threads and
 * drained on the main thread. Synchronize and Queue push a shared Call, notify the queued
 * condition and run the wake handler. ProcessQueue pops one call at a time, runs it outside the
 * lock, marks it done and notifies finished, which releases any Synchronize caller waiting on it.
 * The main thread is set explicitly, or else taken from the first thread that calls IsMainThread.
 */
#include "libs/base/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared by the queuing thread and the main thread. done and error are set by ProcessQueue, and
// waited tells it whether anyone will read error.
struct Call {
  std::function<void()> fn;
  bool done = false;
  std::exception_ptr error;
  bool waited = false;
};

struct State {
  std::mutex lock;
  std::condition_variable queued;
  std::condition_variable finished;
  std::deque<std::shared_ptr<Call>> calls;
  std::thread::id mainId;
  bool mainSet = false;
  std::function<void()> wake;
};

// The handler is copied under the lock and called outside it, so a handler that queues again or
// replaces the handler does not block on the same mutex.
void Wake(State& s) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(s.lock);
    wake = s.wake;
  }
  if (wake) wake();
}

State& S() {
  static State* s = new State();  // never destroyed: workers may outlive static teardown
  return *s;
}

void EnsureMain() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.mainSet) {
    s.mainId = std::this_thread::get_id();
    s.mainSet = true;
  }
}

}  // namespace

namespace MainThread {

void SetCurrentAsMain() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.mainId = std::this_thread::get_id();
  s.mainSet = true;
}

bool IsMainThread() {
  EnsureMain();
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.mainId == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  State& s = S();
  auto call = std::make_shared<Call>();
  call->fn = fn;
  call->waited = true;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.push_back(call);
    s.queued.notify_all();
  }
  Wake(s);
  std::unique_lock<std::mutex> g(s.lock);
  // finished is notified after every call, so each waiter wakes and checks only its own done flag.
  s.finished.wait(g, [&] { return call->done; });
  if (call->error) std::rethrow_exception(call->error);
}

void Queue(std::function<void()> fn) {
  State& s = S();
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.push_back(call);
    s.queued.notify_all();
  }
  Wake(s);
}

void SetWakeHandler(std::function<void()> wake) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.wake = std::move(wake);
}

int ProcessQueue() {
  State& s = S();
  int count = 0;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (s.calls.empty()) break;
      call = s.calls.front();
      s.calls.pop_front();
    }
    try {
      // Runs without the lock held, so fn may itself queue further calls.
      call->fn();
    } catch (...) {
      // A fire-and-forget call has nobody to tell; a waiting worker gets it back.
      if (call->waited) call->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(s.lock);
      call->done = true;
    }
    s.finished.notify_all();
    ++count;
  }
  return count;
}

int WaitAndProcess(int timeoutMs) {
  State& s = S();
  {
    std::unique_lock<std::mutex> g(s.lock);
    // Returns at once when calls are already waiting. After a timeout ProcessQueue may run nothing
    // and return 0.
    s.queued.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !s.calls.empty(); });
  }
  return ProcessQueue();
}

}  // namespace MainThread
