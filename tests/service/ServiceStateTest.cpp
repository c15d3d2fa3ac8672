/*
 * Tests TServiceState. Each setter writes the file at once, which the first block checks by
 * reading the file back in a fresh object after the writer is destroyed. A second fresh object
 * sees RunEnded and Forget. Garbage values in a hand-edited file load as zeros.
 */
#include "service/ServiceState.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

TEST(ServiceStateTest, EveryChangeIsOnDiskAndReadsBack) {
  TempDir tmp;
  const std::string path = tmp / "ServiceState.ini";
  const TDateTime t = EncodeDateTime(2026, 3, 2, 10, 0, 5);
  {
    TServiceState s(path);
    s.RunStarted("0001", t);
    // The line break is stored as a space, so the value stays on one line in the file.
    s.ReportProgress("0001", "Copying\nfiles", 42, t);
    s.ReportState("0001", 20, 1, t);
    s.SetChecked("0002", t);
    // TDateTime counts days, so t - 1 is the same time on the previous day.
    s.SetIntervalRun("0002", t - 1);
    s.SetBootID("boot-1");
    EXPECT_EQ(s.LastError(), "");
  }
  TServiceState r(path);
  r.Load();
  const TTaskServiceState a = r.Get("0001");
  EXPECT_EQ(a.State, 20);
  EXPECT_EQ(a.Mode, 1);
  EXPECT_EQ(a.Progress, "Copying files");  // one line in the file
  EXPECT_EQ(a.Percent, 42);
  EXPECT_EQ(a.Outcome, "running");
  EXPECT_EQ(DateTimeToText(a.RunStarted), "2026-03-02 10:00:05");
  EXPECT_EQ(DateTimeToText(r.Get("0002").IntervalRun), "2026-03-01 10:00:05");
  EXPECT_TRUE(r.Has("0002"));
  EXPECT_FALSE(r.Has("0003"));
  EXPECT_EQ(r.BootID(), "boot-1");
  r.RunEnded("0001", "crashed (signal 11)", t);
  r.Forget("0002");
  TServiceState again(path);
  again.Load();
  EXPECT_EQ(again.Get("0001").Outcome, "crashed (signal 11)");
  EXPECT_FALSE(again.Has("0002"));
}

TEST(ServiceStateTest, HandEditedGarbageReadsAsNothing) {
  TempDir tmp;
  // A non-numeric State, an unreadable Checked, an overlong Percent and a broken section header
  // must all leave Load working and the fields at 0.
  WriteTextFile(tmp / "s.ini", "[0001]\nState=running\nChecked=yesterday\nPercent=99999999999999\n[\x01\n");
  TServiceState s(tmp / "s.ini");
  s.Load();
  EXPECT_EQ(s.Get("0001").State, 0);
  EXPECT_EQ(s.Get("0001").Checked, 0);
  EXPECT_EQ(s.Get("0001").Percent, 0);
}
