/*
 * Exercises the process-spawning helpers. RunProcess runs a program to completion with given input
 * and captures its combined output and exit code. SpawnProcess starts a program in the background
 * with options for working folder, new session, new process group and captured output, and
 * WaitForChild waits on it while streaming output and watching a wake descriptor. A death by
 * signal is reported as 128 plus the signal number.
 */
#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/WakeEvent.h"
#include "tests/support/TempDir.h"

namespace {

// Waits until a process has ended (a zombie counts); it need not be our child.
bool WaitUntilGone(pid_t pid) {
  // A pidfd becomes readable once the process has terminated. Failing to open one is taken to mean
  // the process no longer exists.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // already gone
  pollfd p{fd, POLLIN, 0};
  const bool ended = poll(&p, 1, 20000) > 0;
  close(fd);
  return ended;
}

}  // namespace

TEST(Spawn, RunProcessPassesArgumentsLiterallyAndFeedsInput) {
  int code = -1;
  std::string out;
  // printf reuses its %s| format for each of the four arguments, so the empty last one yields the
  // final lone bar.
  ASSERT_EQ(platform::RunProcess({"printf", "%s|", "a b", "$(id)", "'q'", ""}, "", 10000, code, out), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "a b|$(id)|'q'||");  // no shell: nothing expanded or split

  const std::string big(1 << 20, 'x');  // larger than any pipe buffer
  ASSERT_EQ(platform::RunProcess({"cat"}, big, 10000, code, out), 0);
  EXPECT_EQ(out, big);

  // A program that never reads its input does not make the writer fail or hang.
  ASSERT_EQ(platform::RunProcess({"true"}, big, 10000, code, out), 0);
  EXPECT_EQ(code, 0);

  ASSERT_EQ(platform::RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, "", 10000, code, out), 0);
  EXPECT_EQ(code, 3);
  // Standard error goes into the same captured output as standard output.
  EXPECT_EQ(out, "out\nerr\n");
}

TEST(Spawn, Failures) {
  int code = 0;
  std::string out;
  EXPECT_EQ(platform::RunProcess({"/no/such/program"}, "", 1000, code, out), ENOENT);
  // A bare name is looked up on PATH, so an unknown one also gives ENOENT, and an empty argument
  // list gives EINVAL.
  EXPECT_EQ(platform::RunProcess({"no-such-program-qm"}, "", 1000, code, out), ENOENT);
  EXPECT_EQ(platform::RunProcess({}, "", 1000, code, out), EINVAL);
  // A 100 ms limit on a 10 s sleep times out and the program is killed with signal 9, so the code
  // is 128 + 9 = 137.
  EXPECT_EQ(platform::RunProcess({"sleep", "10"}, "", 100, code, out), ETIMEDOUT);
  EXPECT_EQ(code, 128 + 9);
}

TEST(Spawn, SpawnWaitAndSignal) {
  TempDir dir;
  pid_t pid = 0;
  platform::TSpawnOptions options;
  options.WorkingDir = dir.Path();
  ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "pwd > here.txt"}, options, pid), 0);
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcess(pid, 10000, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadTextFile(dir / "here.txt"), dir.Path() + "\n");

  ASSERT_EQ(platform::SpawnProcess({"sleep", "10"}, {}, pid), 0);
  // A 50 ms wait on a running process returns false without reaping it, so the later wait can
  // still collect its code.
  EXPECT_FALSE(platform::WaitForProcess(pid, 50, code));
  EXPECT_EQ(platform::SignalProcess(pid, false), 0);
  ASSERT_TRUE(platform::WaitForProcess(pid, 10000, code));
  EXPECT_EQ(code, 128 + 15);
}

TEST(Spawn, GroupsSessionsAndCapturedOutput) {
  TempDir dir;
  // A new session: the child leads it, without a controlling terminal; its output is ours.
  platform::TSpawnOptions options;
  options.NewSession = true;
  options.CaptureOutput = true;
  pid_t pid = 0;
  int out = -1;
  // Fields 6 and 7 of /proc/<pid>/stat are the session id and terminal number, so the expected
  // line is the pid, the pid again, then 0.
  ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "echo $$ $(cut -d' ' -f6,7 /proc/$$/stat); echo err >&2"}, options, pid, &out), 0);
  ASSERT_GE(out, 0);
  std::string text;
  platform::TWaitWatch watch;
  watch.OutputFd = out;
  watch.OnOutput = [&](std::string_view chunk) { text.append(chunk); };
  int code = -1;
  EXPECT_EQ(platform::WaitForChild(pid, 20000, code, watch), platform::TWaitResult::Ended);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, std::to_string(pid) + " " + std::to_string(pid) + " 0\nerr\n");
  close(out);

  // A new process group: signalling the group ends what the program started too.
  options = {};
  options.NewProcessGroup = true;
  ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "sleep 60 & echo $! > '" + dir / "child" + "'; wait"}, options, pid), 0);
  platform::TWaitWatch none;
  while (ReadTextFile(dir / "child").empty()) EXPECT_EQ(platform::WaitForChild(pid, 1, code, none), platform::TWaitResult::TimedOut);
  const pid_t child = std::stoi(ReadTextFile(dir / "child"));
  EXPECT_EQ(platform::SignalProcessGroup(pid, true), 0);
  EXPECT_EQ(platform::WaitForChild(pid, 20000, code, none), platform::TWaitResult::Ended);
  EXPECT_EQ(code, 128 + 9);
  EXPECT_TRUE(WaitUntilGone(child));
  EXPECT_EQ(platform::SignalProcessGroup(1, true), EINVAL);  // never init's group or "all"
  EXPECT_EQ(platform::SignalProcessGroup(0, true), EINVAL);
}

TEST(Spawn, AWakeEndsTheWaitAtOnce) {
  platform::TWakeEvent wake;
  pid_t pid = 0;
  ASSERT_EQ(platform::SpawnProcess({"sleep", "60"}, {}, pid), 0);
  platform::TWaitWatch watch;
  watch.WakeFd = wake.Fd();
  int code = -1;
  // A zero timeout returns at once while the child is still running.
  EXPECT_EQ(platform::WaitForChild(pid, 0, code, watch), platform::TWaitResult::TimedOut);
  std::thread waker([&] { wake.Signal(); });
  EXPECT_EQ(platform::WaitForChild(pid, -1, code, watch), platform::TWaitResult::Woken);
  waker.join();
  // Being woken does not consume the event; it still reports signalled.
  EXPECT_TRUE(wake.Signalled());
  platform::SignalProcess(pid, true);
  platform::ReleaseChild(pid, -1, nullptr);  // reaped in the background
  EXPECT_TRUE(WaitUntilGone(pid));
}
