/*
 * Tests TStopEvent, a named auto-reset event backed by a POSIX named semaphore.
 * StopEventSemaphoreName derives the semaphore name from the effective uid, the runtime folder and
 * the given name. A created event starts unsignalled even when a signalled semaphore was left
 * behind, another process can signal it by name through SignalStopEvent, and Close removes the
 * name.
 */
#include "platform/StopEvent.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/TempDir.h"

using namespace platform;

namespace {
// Names private to this test process, so parallel test runs never meet.
std::string UniqueName(const char* tag) { return std::string(tag) + std::to_string(getpid()) + "stop"; }
}  // namespace

TEST(StopEvent, CreatedNotSignalledAndEachSignalConsumedOnce) {
  TStopEvent ev;
  ASSERT_TRUE(ev.Create(UniqueName("once")));
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(20));  // time-out
  EXPECT_TRUE(ev.Signal());
  EXPECT_TRUE(ev.Signal());  // an event holds one signal, however often it is set
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(0)) << "automatic reset";
  ev.Close();
  EXPECT_FALSE(ev.IsOpen());
  EXPECT_FALSE(ev.Signal());
  EXPECT_FALSE(ev.Wait(0));
}

TEST(StopEvent, AnotherProcessSignalsByNameAndWakesAWaiter) {
  const std::string name = UniqueName("proc");
  TStopEvent ev;
  ASSERT_TRUE(ev.Create(name));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The delay lets the parent usually reach Wait first, so the signal wakes a blocked waiter.
    usleep(50 * 1000);
    _exit(SignalStopEvent(name) ? 0 : 1);
  }
  EXPECT_TRUE(ev.Wait(10000));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ev.Close();
  EXPECT_FALSE(SignalStopEvent(name)) << "the name goes with Close";
}

TEST(StopEvent, ALeftoverSignalledEventNeverStopsANewRun) {
  const std::string name = UniqueName("stale");
  // A crashed run leaves its semaphore behind, signalled.
  sem_t* stale = sem_open(StopEventSemaphoreName(name).c_str(), O_CREAT, 0666, 1);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);
  TStopEvent ev;
  ASSERT_TRUE(ev.Create(name));
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_TRUE(SignalStopEvent(name));
  EXPECT_TRUE(ev.Wait(0));
}

TEST(StopEvent, UnusableNamesAreRefused) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"0007stop", true}, {"", false}, {"a/b", false}, {std::string(300, 'x'), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(!StopEventSemaphoreName(c.name).empty(), c.ok) << c.name;
    if (!c.ok) {
      TStopEvent ev;
      std::string error;
      EXPECT_FALSE(ev.Create(c.name, &error));
      EXPECT_FALSE(error.empty());
      EXPECT_FALSE(SignalStopEvent(c.name));
    }
  }
  const std::string full = StopEventSemaphoreName("0007stop");
  const std::string prefix = "/quillmere-" + std::to_string(geteuid()) + "-";
  EXPECT_EQ(full.compare(0, prefix.size(), prefix), 0) << full;
  // The full name ends with a dash and the given name; -0007stop is 9 characters long.
  EXPECT_EQ(full.substr(full.size() - 9), "-0007stop") << full;
}

TEST(StopEvent, EachRuntimeFolderHasItsOwnEvents) {
  TempDir a, b;
  const char* old = getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", a.Path().c_str(), 1);
  const std::string inA = StopEventSemaphoreName("0007stop");
  TStopEvent ev;
  ASSERT_TRUE(ev.Create(UniqueName("scoped")));
  setenv("XDG_RUNTIME_DIR", b.Path().c_str(), 1);
  // Changing XDG_RUNTIME_DIR changes the derived name, so the event created under folder a is not
  // found by name under b.
  EXPECT_NE(StopEventSemaphoreName("0007stop"), inA);
  EXPECT_FALSE(SignalStopEvent(UniqueName("scoped"))) << "another runtime folder's event";
  ev.Close();  // removes its own name, not one of the current folder
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}
