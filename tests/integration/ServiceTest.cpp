// The schedule service as a real foreground process: corvale on a temporary configuration
// folder starts the real brindle for tasks that fall due (a test clock puts whole-minute
// schedules within seconds), for real-time tasks after a burst of writes, and reports how
// every run ended; it stops cleanly on SIGTERM, also during a run.
#include <gtest/gtest.h>

#include "libs/base/TaskTypes.h"
#include "platform/RunLock.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/Unprivileged.h"

namespace {

constexpr int kWait = 30000;  // generous: ASan builds on a busy machine
const std::string kClockBefore10 = "QUILLMERE_TEST_CLOCK=2026-03-02 09:59:57";

class ServiceTest : public ::testing::Test {
 protected:
  TServiceFixture F{CORVALE_PATH};

  // Task `id` copying src<id>/ to dst<id>/, with a file to copy.
  void Task(const std::string& id, const std::vector<std::string>& extra = {}) {
    BuildTree(F.Path("src" + id), "a.txt=" + id);
    F.WriteTask(id, "Task " + id, F.Path("src" + id), F.Path("dst" + id), extra);
  }
  std::string DailyAt10() {
    return TServiceFixture::ScheduleText({"DailyEnabled=1", "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 0)});
  }
};

TEST_F(ServiceTest, DailyItemRunsAtItsTimeAndTheRunIsReported) {
  Task("0001");
  F.WriteSchedule("0001", DailyAt10());
  Task("0002");  // not scheduled: never runs
  const pid_t pid = F.Start({kClockBefore10});
  ASSERT_TRUE(F.WaitForLines(pid, "task 0001 (\"Task 0001\") run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst0001/a.txt")), "0001");
  // The run reported to the service: its final state (tsNone after the last reset), the
  // scheduled mode, and a completed outcome.
  EXPECT_EQ(F.StateValue("0001", "Outcome"), "completed");
  EXPECT_EQ(F.StateValue("0001", "Mode"), std::to_string(rmScheduled));
  EXPECT_EQ(F.StateValue("0001", "State"), std::to_string(tsNone));
  EXPECT_NE(F.StateValue("0001", "RunStarted"), "");
  EXPECT_EQ(F.Stop(pid), 0) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "started ("), 1) << F.Journal(pid);
  EXPECT_FALSE(PathExists(F.Path("dst0002")));
  // The socket of the response service is gone with the service.
  EXPECT_FALSE(PathExists(F.Path("run/quillmere/QMScheduleService_Response")));
}

TEST_F(ServiceTest, MinuteIntervalRunsAgainAndAgainOnTheTestClock) {
  Task("0003");
  F.WriteSchedule("0003", TServiceFixture::ScheduleText({"MinuteIntervalEnabled=1", "MinuteInterval=1"}));
  // Thirty times real time: one minute passes in two seconds.
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:50*30"});
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 2, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "due (schedule)"), F.CountLines(pid, "started (schedule)"));
}

TEST_F(ServiceTest, SlotsMissedWhileTheServiceWasDownRunOnceAtStart) {
  Task("0004");
  F.WriteSchedule("0004", TServiceFixture::ScheduleText({"DailyEnabled=1", "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 0)}));
  // The service last dealt with this task three days ago: three 10:00 slots went by.
  WriteTextFile(F.ConfigDir() + "/ServiceState.ini", "[0004]\nChecked=2026-02-27 12:00:00\n");
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 12:00:00"});
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "started (missed schedule)"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "started ("), 1) << F.Journal(pid);
  // The next start of the same day finds nothing missed.
  const pid_t again = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 12:10:00"});
  ASSERT_TRUE(F.WaitForLines(again, "scheduler started", 1, kWait));
  EXPECT_EQ(F.Stop(again), 0);
  EXPECT_EQ(F.CountLines(again, "started ("), 0) << F.Journal(again);
}

TEST_F(ServiceTest, ScheduleWrittenWhileTheServiceRunsIsFollowed) {
  Task("0005");
  const pid_t pid = F.Start({kClockBefore10});
  ASSERT_TRUE(F.WaitForLines(pid, "scheduler started", 1, kWait));
  F.WriteSchedule("0005", DailyAt10());
  ASSERT_TRUE(F.WaitForLines(pid, "task 0005 (\"Task 0005\") (re)loaded; next run 2026-03-02 10:00:00", 1, kWait))
      << F.Journal(pid);
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst0005/a.txt")), "0005");
  // A task added while the service runs is scheduled too.
  Task("0006");
  F.WriteSchedule("0006", TServiceFixture::ScheduleText({"MinuteIntervalEnabled=1", "MinuteInterval=1"}));
  ASSERT_TRUE(F.WaitForLines(pid, "task 0006 (\"Task 0006\") (re)loaded", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
}

TEST_F(ServiceTest, RealtimeTaskRunsOnceAfterABurstOfWrites) {
  Task("0007", {"RealTimeEnabled=1", "RealtimeDelay=400"});
  BuildTree(F.Path("src0007"), "deep/er/");
  const pid_t pid = F.Start();
  ASSERT_TRUE(F.WaitForLines(pid, "scheduler started", 1, kWait)) << F.Journal(pid);
  // A burst: files in the root, in a folder below, and in folders made during the burst.
  for (int i = 0; i < 40; ++i) {
    const std::string name = i % 3 == 0 ? "deep/er/f" : i % 3 == 1 ? "new" + std::to_string(i / 10) + "/f" : "f";
    BuildTree(F.Path("src0007"), name + std::to_string(i) + ".txt=" + std::to_string(i));
  }
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "started (real-time change)"), 1) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst0007/new3/f37.txt")), "37");
  EXPECT_EQ(ReadTextFile(F.Path("dst0007/deep/er/f39.txt")), "39");
  // A folder made during the burst is watched: a write there starts the next run.
  BuildTree(F.Path("src0007"), "new0/later.txt=x");
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 2, kWait)) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst0007/new0/later.txt")), "x");
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "started (real-time change)"), 2) << F.Journal(pid);
}

TEST_F(ServiceTest, SigtermDuringARunStopsOrCompletesItAndReportsIt) {
  // Enough files that the run is still going when the signal comes.
  std::string tree;
  for (int i = 0; i < 3000; ++i) tree += "d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt=x;";
  BuildTree(F.Path("src0008"), tree);
  F.WriteTask("0008", "Long", F.Path("src0008"), F.Path("dst0008"));
  F.WriteSchedule("0008", DailyAt10());
  const pid_t pid = F.Start({kClockBefore10});
  ASSERT_TRUE(F.WaitForLines(pid, "started (schedule)", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0) << F.Journal(pid);
  // However far the run had come, it ended before the service did and its end is recorded.
  EXPECT_EQ(F.CountLines(pid, "run ended: completed") + F.CountLines(pid, "run ended: stopped (the service was stopping)"), 1)
      << F.Journal(pid);
  const std::string outcome = F.StateValue("0008", "Outcome");
  EXPECT_TRUE(outcome == "completed" || outcome == "stopped (the service was stopping)") << outcome;
  // A stop request the run never took is not left for the task's next run.
  EXPECT_FALSE(PathExists(F.ConfigDir() + "/0008_STOP"));
  EXPECT_EQ(F.StateValue("0008", "State"), std::to_string(tsNone));
  // No brindle is left holding the task's run lock.
  EXPECT_FALSE(platform::IsRunLockHeld(F.ConfigDir() + "/Run/0008.lock"));
}

TEST_F(ServiceTest, SecondServiceOnTheSameFolderEndsWithAClearMessage) {
  const pid_t first = F.Start();
  ASSERT_TRUE(F.WaitForLines(first, "scheduler started", 1, kWait));
  const pid_t second = F.Start();
  EXPECT_EQ(F.Wait(second, kWait), 1);
  EXPECT_NE(F.Journal(second).find("the schedule service already runs"), std::string::npos) << F.Journal(second);
  EXPECT_EQ(F.Stop(first), 0);
}

TEST_F(ServiceTest, LockThatCannotBeTakenIsNotMistakenForASecondService) {
  // The configuration folder belongs to root; "nobody" can read it but make no lock there.
  OpenForOthers(F.ConfigDir());
  const pid_t pid = F.Start({}, {"--reuid=" + std::to_string(NobodyUid()), "--regid=" + std::to_string(NobodyGid()),
                                 "--clear-groups", CORVALE_PATH},
                            "/usr/bin/setpriv");
  EXPECT_EQ(F.Wait(pid, kWait), 1) << F.Journal(pid);
  EXPECT_EQ(F.Journal(pid).find("already runs"), std::string::npos) << F.Journal(pid);
  EXPECT_NE(F.Journal(pid).find("corvale: cannot take the lock of the schedule service"), std::string::npos)
      << F.Journal(pid);
  EXPECT_NE(F.Journal(pid).find("Permission denied"), std::string::npos) << F.Journal(pid);
}

}  // namespace
