/*
 * Tests TRealtimeWatch. A task registers root folders with SetTask, and each folder below those
 * roots gets a watch. Read collects events into a TEvents whose Changed set names the tasks
 * concerned. Reaching the watch limit, an unwatchable root and a removed root are each reported
 * through the callback, and Retry watches again the roots that have come back. The fixture keeps
 * those reported lines in Lines so tests can count them and match their text.
 */
#include "service/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/WakeEvent.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/TempDir.h"

namespace {

class RealtimeWatchTest : public ::testing::Test {
 protected:
  std::vector<std::string> Lines;
  // The default limit of -1 is passed on unchanged. The callback ignores its int argument and
  // appends each line in arrival order.
  TRealtimeWatch Make(long limit = -1) {
    return TRealtimeWatch(limit, [this](int, const std::string& line) { Lines.push_back(line); });
  }
  // Waits for events and reads them (up to `ms`); the tasks that saw changes.
  static std::set<std::string> Changed(TRealtimeWatch& w, int ms = 2000) {
    TRealtimeWatch::TEvents events;
    std::vector<platform::TWaitItem> items{{w.Fd()}};
    // The first wait allows up to `ms`, and later waits only 50 ms. The loop therefore ends once
    // events stop arriving for 50 ms, and every Read adds to the same TEvents.
    while (platform::WaitForAny(items, ms) > 0) {
      w.Read(events);
      ms = 50;  // collect what follows at once
    }
    return events.Changed;
  }
  TempDir Tmp;
};

TEST_F(RealtimeWatchTest, WatchesEveryFolderAndFoldersThatAppearLater) {
  BuildTree(Tmp.Path(), "src/a/b/c/;src/x.txt;other/");
  TRealtimeWatch w = Make();
  ASSERT_EQ(w.Open(), 0);
  w.SetTask("0001", "one", {Tmp / "src"});
  // Four watches: src, src/a, src/a/b and src/a/b/c. "other" lies outside the root, and x.txt is a
  // file.
  EXPECT_EQ(w.WatchCount(), 4u);
  BuildTree(Tmp / "src", "a/b/c/deep.txt=1");
  EXPECT_EQ(Changed(w), std::set<std::string>{"0001"});
  // A new folder with content made at once: the folder itself is a change, and writes
  // inside it are seen afterwards.
  BuildTree(Tmp / "src", "new/inner/");
  EXPECT_EQ(Changed(w), std::set<std::string>{"0001"});
  // 6 = the earlier 4 plus new and new/inner, both added when the new folder was seen.
  EXPECT_EQ(w.WatchCount(), 6u);
  BuildTree(Tmp / "src", "new/inner/f.txt=2");
  EXPECT_EQ(Changed(w), std::set<std::string>{"0001"});
  // Changes elsewhere are nobody's.
  BuildTree(Tmp / "other", "y.txt");
  // A short wait, because no event is expected and the helper waits out its whole time-out when
  // nothing comes.
  EXPECT_TRUE(Changed(w, 300).empty());
  w.RemoveTask("0001");
  // Removing the only task leaves no watch behind.
  EXPECT_EQ(w.WatchCount(), 0u);
}

TEST_F(RealtimeWatchTest, SharedAndNestedRootsTellEveryTaskConcerned) {
  BuildTree(Tmp.Path(), "src/inner/deeper/");
  TRealtimeWatch w = Make();
  ASSERT_EQ(w.Open(), 0);
  w.SetTask("0001", "whole", {Tmp / "src"});
  // The trailing "/" names the same folder as task 0001, yet 0002 is still recorded as a task of
  // its own.
  w.SetTask("0002", "same", {Tmp / "src/"});
  w.SetTask("0003", "part", {Tmp / "src/inner"});
  BuildTree(Tmp / "src", "inner/deeper/f.txt");
  EXPECT_EQ(Changed(w), (std::set<std::string>{"0001", "0002", "0003"}));
  BuildTree(Tmp / "src", "top.txt");
  // top.txt sits directly in src, above 0003's root, so only the two tasks whose root is src see
  // it.
  EXPECT_EQ(Changed(w), (std::set<std::string>{"0001", "0002"}));
  // Dropping the task that added the shared watches keeps them for the others.
  w.RemoveTask("0001");
  BuildTree(Tmp / "src", "inner/deeper/g.txt");
  EXPECT_EQ(Changed(w), (std::set<std::string>{"0002", "0003"}));
  w.RemoveTask("0002");
  w.RemoveTask("0003");
  EXPECT_EQ(w.WatchCount(), 0u);
}

TEST_F(RealtimeWatchTest, WatchLimitIsReportedOnceAndAsksForPeriodicRuns) {
  BuildTree(Tmp.Path(), "src/a/;src/b/;src/c/;src/d/;small/");
  TRealtimeWatch w = Make(3);
  ASSERT_EQ(w.Open(), 0);
  w.SetTask("0001", "big", {Tmp / "src"});
  // The limit of 3 is used up by big's folders (src and two of a..d), so small gets no watch at
  // all.
  w.SetTask("0002", "small", {Tmp / "small"});  // nothing left for it either
  EXPECT_EQ(w.WatchCount(), 3u);
  EXPECT_EQ(w.TasksNeedingFallback(), (std::set<std::string>{"0001", "0002"}));
  // Both tasks fall back, but only one line is reported, and it names the task that hit the limit.
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_NE(Lines[0].find("real-time watch limit reached after 3 folders"), std::string::npos) << Lines[0];
  EXPECT_NE(Lines[0].find("task 0001 (\"big\")"), std::string::npos) << Lines[0];
}

TEST_F(RealtimeWatchTest, WithoutInotifyEveryTaskAsksForPeriodicRuns) {
  BuildTree(Tmp.Path(), "src/a/");
  TRealtimeWatch w = Make();  // never opened: as when the instance limit refuses one
  w.SetTask("0001", "one", {Tmp / "src"});
  EXPECT_EQ(w.TasksNeedingFallback(), std::set<std::string>{"0001"});
  EXPECT_EQ(w.WatchCount(), 0u);
}

TEST_F(RealtimeWatchTest, RemovedRootIsReportedAndWatchedAgainWhenItReturns) {
  BuildTree(Tmp.Path(), "src/a/");
  TRealtimeWatch w = Make();
  ASSERT_EQ(w.Open(), 0);
  // The missing root is reported at once, while src and src/a are still watched.
  w.SetTask("0001", "one", {Tmp / "src", Tmp / "missing"});
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_NE(Lines[0].find("\"" + Tmp / "missing" + "\" of task 0001 (\"one\") cannot be watched"), std::string::npos);
  std::filesystem::remove_all(Tmp / "src");
  Changed(w);
  EXPECT_TRUE(w.AnyRootMissing());
  EXPECT_EQ(w.WatchCount(), 0u);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_NE(Lines[1].find("was removed; watching resumes when it reappears"), std::string::npos) << Lines[1];
  // Retry returns no task while both roots are still absent.
  EXPECT_TRUE(w.Retry().empty());
  BuildTree(Tmp.Path(), "src/b/;missing/");
  EXPECT_EQ(w.Retry(), std::set<std::string>{"0001"});
  EXPECT_FALSE(w.AnyRootMissing());
  // 3 = src, src/b and missing, all watched again by Retry.
  EXPECT_EQ(w.WatchCount(), 3u);
  BuildTree(Tmp / "src", "b/f.txt");
  EXPECT_EQ(Changed(w), std::set<std::string>{"0001"});
}

}  // namespace
