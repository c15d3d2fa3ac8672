/*
 * Checks that MainThread::Synchronize runs a call on the thread marked by SetCurrentAsMain. A
 * worker that calls it blocks until the main thread pumps with WaitAndProcess. On the main thread
 * the call runs at once. An exception thrown by the call is rethrown in the worker that asked for
 * it.
 */
#include "libs/base/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

TEST(MainThread, WorkerBlocksUntilTheMainThreadRunsTheCall) {
  MainThread::SetCurrentAsMain();
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    MainThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  while (!returned) MainThread::WaitAndProcess(1);
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThread, ExceptionReachesTheWorkerAndCallOnMainRunsAtOnce) {
  MainThread::SetCurrentAsMain();
  bool ran = false;
  MainThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      MainThread::Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    done = true;
  });
  while (!done) MainThread::WaitAndProcess(1);
  worker.join();
  EXPECT_TRUE(caught);
}
