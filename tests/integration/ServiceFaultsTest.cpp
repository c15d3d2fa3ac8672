// The schedule service facing bad input and faults: broken schedule and task files, a
// task removed while its run waits, a watched folder removed and restored, the watch
// limit reached, brindle missing or crashing. The service reports each and goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/RunLock.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/ServiceFixture.h"

namespace {

constexpr int kWait = 30000;

std::string DailyAt10() {
  return TServiceFixture::ScheduleText({"DailyEnabled=1", "DailyStartTime=" + TServiceFixture::TimeOfDay(10, 0)});
}

// corvale as a hard link (or copy) in a folder of its own, so the brindle beside it is
// whatever the test puts there.
std::string CorvaleAlone(const TServiceFixture& F) {
  std::filesystem::create_directories(F.Path("alone"));
  const std::string path = F.Path("alone/corvale");
  if (link(CORVALE_PATH, path.c_str()) != 0)
    std::filesystem::copy_file(CORVALE_PATH, path);
  return path;
}

TEST(ServiceFaultsTest, BrokenScheduleAndTaskFilesLeaveTheOtherTasksScheduled) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  // Values that do not convert take their defaults: not a number, not a time, a half line.
  F.WriteTask("0001", "Broken schedule", F.Path("src"), F.Path("dst1"));
  F.WriteSchedule("0001", "[{X}]\nDailyEnabled=yes\nDailyStartTime=ten o'clock\nMinuteIntervalEnabled=1\n"
                          "MinuteInterval=often\nOneTimeStartDay\n[MiscOpts\nOnStartup=maybe\n\x01\x02garbage\n");
  // A task file without a name is no task; one that is not a profile file neither.
  WriteTextFile(F.ConfigDir() + "/Task Groups/0002.task", "[0002]\nID=0002\n");
  WriteTextFile(F.ConfigDir() + "/Task Groups/0003.task", std::string("\xff\xfe\x00garbage", 10));
  F.WriteTask("0004", "Good", F.Path("src"), F.Path("dst4"));
  F.WriteSchedule("0004", DailyAt10());
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:57"});
  ASSERT_TRUE(F.WaitForLines(pid, "task 0004 (\"Good\") run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "task 0002 not scheduled"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "task 0003 not scheduled"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "task 0001"), 0) << F.Journal(pid);
}

TEST(ServiceFaultsTest, DueRunWaitsForAnotherProcessAndIsDroppedWhenItsTaskIsRemoved) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0005", "Removed", F.Path("src"), F.Path("dst5"));
  F.WriteSchedule("0005", DailyAt10());
  F.WriteTask("0006", "Waits", F.Path("src"), F.Path("dst6"));
  F.WriteSchedule("0006", DailyAt10());
  // Another process runs both tasks: their due runs wait for it.
  std::filesystem::create_directories(F.ConfigDir() + "/Run");
  platform::TRunLock lock5, lock6;
  ASSERT_TRUE(lock5.Acquire(F.ConfigDir() + "/Run/0005.lock"));
  ASSERT_TRUE(lock6.Acquire(F.ConfigDir() + "/Run/0006.lock"));
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:59"});
  ASSERT_TRUE(F.WaitForLines(pid, "due (schedule)", 2, kWait)) << F.Journal(pid);
  // Task 0005 is removed while its run waits; the journal line comes from the reload.
  unlink((F.ConfigDir() + "/Task Groups/0005.task").c_str());
  ASSERT_TRUE(F.WaitForLines(pid, "task 0005 removed from the schedule", 1, kWait)) << F.Journal(pid);
  lock5.Release();
  lock6.Release();
  ASSERT_TRUE(F.WaitForLines(pid, "task 0006 (\"Waits\") run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "task 0005 was removed before its run; nothing started"), 1) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "started ("), 1) << F.Journal(pid);
}

TEST(ServiceFaultsTest, WatchedSourceFolderRemovedAndRestored) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1;sub/b.txt=2");
  F.WriteTask("0007", "Real time", F.Path("src"), F.Path("dst"), {"RealTimeEnabled=1", "RealtimeDelay=200"});
  const pid_t pid = F.Start();
  ASSERT_TRUE(F.WaitForLines(pid, "2 folders watched in real time", 1, kWait)) << F.Journal(pid);
  RemoveDeepTree(F.Path("src"));
  ASSERT_TRUE(F.WaitForLines(pid, "real-time: source folder \"" + F.Path("src") + "\" of task 0007 (\"Real time\") was removed",
                             1, kWait))
      << F.Journal(pid);
  BuildTree(F.Path("src"), "c.txt=3");
  ASSERT_TRUE(F.WaitForLines(pid, "is back; watching again", 1, kWait)) << F.Journal(pid);
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst/c.txt")), "3");
  EXPECT_EQ(F.Stop(pid), 0);
}

TEST(ServiceFaultsTest, WatchLimitIsReportedAndTheTaskRunsPeriodically) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a/1;b/2;c/3;d/4;e/5;f/6");
  F.WriteTask("0008", "Too many folders", F.Path("src"), F.Path("dst"), {"RealTimeEnabled=1"});
  const pid_t pid = F.Start({"QUILLMERE_MAX_WATCHES=3", "QUILLMERE_REALTIME_FALLBACK_SECONDS=1"});
  ASSERT_TRUE(F.WaitForLines(pid, "real-time watch limit reached after 3 folders", 1, kWait)) << F.Journal(pid);
  ASSERT_TRUE(F.WaitForLines(pid, "started (periodic real-time fallback)", 1, kWait)) << F.Journal(pid);
  ASSERT_TRUE(F.WaitForLines(pid, "run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(ReadTextFile(F.Path("dst/f/6")), "");
  EXPECT_TRUE(PathExists(F.Path("dst/f/6")));
  EXPECT_EQ(F.Stop(pid), 0);
  EXPECT_EQ(F.CountLines(pid, "watch limit reached"), 1) << F.Journal(pid);
}

TEST(ServiceFaultsTest, BrindleMissingOrCrashingIsRecordedAndSchedulingGoesOn) {
  TServiceFixture F(CORVALE_PATH);
  const std::string corvale = CorvaleAlone(F);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0009", "Every minute", F.Path("src"), F.Path("dst"));
  F.WriteSchedule("0009", TServiceFixture::ScheduleText({"MinuteIntervalEnabled=1", "MinuteInterval=1"}));
  const std::vector<std::string> fast = {"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:50*30"};

  const pid_t missing = F.Start(fast, {}, corvale);
  ASSERT_TRUE(F.WaitForLines(missing, "not started: " + F.Path("alone/brindle") + ": No such file or directory", 2, kWait))
      << F.Journal(missing);
  EXPECT_EQ(F.Stop(missing), 0);
  EXPECT_EQ(F.StateValue("0009", "Outcome"), "not started: " + F.Path("alone/brindle") + ": No such file or directory");

  // A brindle that dies of a segmentation fault.
  WriteTextFile(F.Path("alone/brindle"), "#!/bin/sh\nkill -SEGV $$\n");
  chmod(F.Path("alone/brindle").c_str(), 0755);
  const pid_t crashing = F.Start(fast, {}, corvale);
  ASSERT_TRUE(F.WaitForLines(crashing, "task 0009 (\"Every minute\") run ended: crashed (signal 11)", 2, kWait))
      << F.Journal(crashing);
  EXPECT_EQ(F.Stop(crashing), 0);
  EXPECT_EQ(F.StateValue("0009", "Outcome"), "crashed (signal 11)");
}

TEST(ServiceFaultsTest, RunStoppedBecauseTheServiceStopsIsRecordedAsStopped) {
  TServiceFixture F(CORVALE_PATH);
  const std::string corvale = CorvaleAlone(F);
  // A brindle that runs until asked to stop, then takes the request (deletes the stop file)
  // and ends with exit code 0, as the real one does.
  WriteTextFile(F.Path("alone/brindle"),
                "#!/bin/sh\nstop=\"$QUILLMERE_CONFIG_DIR/${2#/id=}_STOP\"\n"
                "while [ ! -e \"$stop\" ]; do sleep 0.05; done\nrm -f \"$stop\"\n");
  chmod(F.Path("alone/brindle").c_str(), 0755);
  BuildTree(F.Path("src"), "a.txt=1");
  F.WriteTask("0010", "Stopped", F.Path("src"), F.Path("dst"));
  F.WriteSchedule("0010", DailyAt10());
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:59"}, {}, corvale);
  ASSERT_TRUE(F.WaitForLines(pid, "started (schedule)", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0) << F.Journal(pid);
  EXPECT_EQ(F.CountLines(pid, "task 0010 (\"Stopped\") run ended: stopped (the service was stopping)"), 1)
      << F.Journal(pid);
  EXPECT_EQ(F.StateValue("0010", "Outcome"), "stopped (the service was stopping)");
}

TEST(ServiceFaultsTest, TaskAndScheduleFoldersRemovedWhileTheServiceRunsAreWatchedAgain) {
  TServiceFixture F(CORVALE_PATH);
  BuildTree(F.Path("src"), "a.txt=1");
  const pid_t pid = F.Start({"QUILLMERE_TEST_CLOCK=2026-03-02 09:59:55"});
  ASSERT_TRUE(F.WaitForLines(pid, "scheduler started", 1, kWait)) << F.Journal(pid);
  for (const char* folder : {"Task Groups", "Schedule"}) {
    RemoveDeepTree(F.ConfigDir() + "/" + folder);
    ASSERT_TRUE(F.WaitForLines(pid, "folder \"" + F.ConfigDir() + "/" + folder + "/\" was removed", 1, kWait))
        << F.Journal(pid);
  }
  // A task written into the folders as they are now is scheduled without a restart.
  std::filesystem::create_directories(F.ConfigDir() + "/Task Groups");
  std::filesystem::create_directories(F.ConfigDir() + "/Schedule");
  F.WriteTask("0011", "Written later", F.Path("src"), F.Path("dst"));
  F.WriteSchedule("0011", DailyAt10());
  ASSERT_TRUE(F.WaitForLines(pid, "task 0011 (\"Written later\") run ended: completed", 1, kWait)) << F.Journal(pid);
  EXPECT_EQ(F.Stop(pid), 0);
}

}  // namespace
