// TCheckThread: the worker that carries one run from its configuration check to its
// completion: before-run jobs, CheckConfiguration, listing of both sides (which plans the
// actions), the start of copying on the main thread, the wait for the copy threads, the
// after-run jobs and the completion on the main thread.
//
// Whatever fails on the way, the run reaches tsCompleted: a listing error completes it
// with esListingError, any other exception with esUnknownError, each with a
// "Critical error: " line, so a headless process never waits for ever.
//
// Ownership: the task owns the thread object; Join runs on the main thread (Reset,
// destructor) once the run is over or while the main thread keeps serving MainThread.
#pragma once

#include <atomic>
#include <thread>

class TTask;

class TCheckThread {
 public:
  explicit TCheckThread(TTask& task) : FTask(task) {}
  ~TCheckThread();
  TCheckThread(const TCheckThread&) = delete;
  TCheckThread& operator=(const TCheckThread&) = delete;

  void Start();
  bool Finished() const { return FFinished; }
  // Waits for the thread; the caller serves the main-thread queue meanwhile if needed.
  void Join();

 private:
  void Execute();
  // The part after a successful configuration check; a failure is recorded in the task.
  void ListAndCopy();

  TTask& FTask;
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};
