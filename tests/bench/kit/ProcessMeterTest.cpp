/*
 * Checks that RunMeasured reports a shell child's exit code, log output, peak memory and wall
 * time, and that a time limit ends the whole process group.
 */
#include "bench/kit/ProcessMeter.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

using namespace benchkit;

TEST(BenchProcessMeter, ReportsExitCodeOutputAndMemory) {
  TempDir dir;
  // dd touches its whole 48 MiB block buffer.
  const TMeasurement m = RunMeasured(
      {"sh", "-c", "echo hello; dd if=/dev/zero of=/dev/null bs=48M count=1 2>/dev/null; exit 3"}, 30,
      dir / "out.log");
  EXPECT_EQ(m.Error, "");
  EXPECT_EQ(m.ExitCode, 3);
  EXPECT_FALSE(m.TimedOut);
  // 48 MiB is 49152 KiB, so dd's buffer must show in the peak resident size.
  EXPECT_GE(m.PeakRssKiB, 48u * 1024);
  EXPECT_GT(m.WallSeconds, 0.0);
  EXPECT_EQ(ReadTextFile(dir / "out.log"), "hello\n");
}

TEST(BenchProcessMeter, TimeLimitKillsTheWholeProcessGroup) {
  TempDir dir;
  // The child's own child would keep the pipe open if it survived.
  const TMeasurement m = RunMeasured({"sh", "-c", "sleep 30 & sleep 30; echo never"}, 0.3, dir / "log");
  EXPECT_TRUE(m.TimedOut);
  EXPECT_LT(m.WallSeconds, 10.0);
  // A run killed by the limit reports exit code -1.
  EXPECT_EQ(m.ExitCode, -1);
  EXPECT_EQ(ReadTextFile(dir / "log"), "");

  // A program that cannot be run leaves a non-empty Error.
  const TMeasurement missing = RunMeasured({"/nonexistent/tool"}, 5, "");
  EXPECT_NE(missing.Error, "");
}
