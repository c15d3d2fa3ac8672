// MainThread: the queue of calls that worker threads hand to the main thread.
// A worker calls Synchronize(fn) and blocks until the main thread has run fn
// (inside ProcessQueue, which the headless wait loop and the window event loop call).
// Called on the main thread itself, Synchronize runs fn at once. An exception
// thrown by fn is re-thrown in the calling worker.
#pragma once

#include <functional>

namespace MainThread {

// Marks the calling thread as the main thread (the thread that drains the queue).
// The first thread to call any function here is taken as main when none was set.
void SetCurrentAsMain();
bool IsMainThread();

void Synchronize(const std::function<void()>& fn);
// Queues fn without waiting (used for fire-and-forget notifications).
void Queue(std::function<void()> fn);

// Called (on the queueing thread, after the call is queued) whenever a call is queued, so
// an event loop that cannot block in WaitAndProcess (a window's) learns that it has work:
// it must then call ProcessQueue on the main thread soon. Empty by default.
void SetWakeHandler(std::function<void()> wake);

// Runs every queued call; returns how many ran. Main thread only.
int ProcessQueue();
// Blocks up to `timeoutMs` for a queued call, then runs everything queued.
int WaitAndProcess(int timeoutMs);

}  // namespace MainThread
