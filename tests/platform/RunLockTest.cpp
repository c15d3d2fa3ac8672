/*
 * Checks that a run lock is held exactly as long as the process that acquired it lives. A second
 * acquirer gets an error mentioning that it is held, and IsRunLockHeld only inspects the lock
 * without taking it.
 */
#include "platform/RunLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

TEST(RunLock, HeldWhileItsProcessLivesAndTestingNeverTakesIt) {
  TempDir dir;
  const std::string path = dir / "0007.lock";
  EXPECT_FALSE(platform::IsRunLockHeld(path));  // no file

  int ready[2];
  // The pipe makes the parent wait until the child has actually taken the lock before probing it.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::TRunLock lock;
    const char ok = lock.Acquire(path) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  EXPECT_TRUE(platform::IsRunLockHeld(path));
  platform::TRunLock second;
  std::string error;
  EXPECT_FALSE(second.Acquire(path, &error));
  EXPECT_NE(error.find("held"), std::string::npos) << error;

  kill(child, SIGKILL);  // however the run ends, the lock goes with it
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(platform::IsRunLockHeld(path));
  ASSERT_TRUE(second.Acquire(path));
  EXPECT_TRUE(platform::IsRunLockHeld(path));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(platform::IsRunLockHeld(path));  // asking does not take it
  second.Release();
  EXPECT_FALSE(platform::IsRunLockHeld(path));
}
