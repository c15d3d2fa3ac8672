#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/TempDir.h"

TEST(Spawn, RunProcessPassesArgumentsLiterallyAndFeedsInput) {
  int code = -1;
  std::string out;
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
  EXPECT_EQ(out, "out\nerr\n");
}

TEST(Spawn, Failures) {
  int code = 0;
  std::string out;
  EXPECT_EQ(platform::RunProcess({"/no/such/program"}, "", 1000, code, out), ENOENT);
  EXPECT_EQ(platform::RunProcess({"no-such-program-qm"}, "", 1000, code, out), ENOENT);
  EXPECT_EQ(platform::RunProcess({}, "", 1000, code, out), EINVAL);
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
  EXPECT_FALSE(platform::WaitForProcess(pid, 50, code));
  EXPECT_EQ(platform::SignalProcess(pid, false), 0);
  ASSERT_TRUE(platform::WaitForProcess(pid, 10000, code));
  EXPECT_EQ(code, 128 + 15);
}
