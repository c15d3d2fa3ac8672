// The run lifecycle of a task on real folders: the order of its states and the thread
// each is raised on, for a run, a preview and a preview-run; failed configuration
// checks; stops; thread counts; the run lock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "libs/base/MainThread.h"
#include "libs/res/Res.h"
#include "libs/res/RunningModeTexts.h"
#include "libs/task/Task.h"
#include "libs/task/TaskRunState.h"
#include "platform/Folders.h"
#include "platform/LocalFileOps.h"
#include "platform/RunLock.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/FixtureTree.h"

namespace {

// Indexed by the value of TaskStatus(), with no bounds check, so the order must match the state
// enum exactly; a state added out of order would mislabel every recorded line.
const char* const kStateNames[] = {
    "tsNone", "tsCheckConfigurationBegin", "tsCheckConfigurationEnd", "tsScanSourceBegin", "tsScanSourceEnd",
    "tsScanTargetBegin", "tsScanTargetEnd", "tsScanIndividualBegin", "tsScanIndividualEnd",
    "tsBuildFileListBegin", "tsBuildFileListEnd", "tsSortFileQueueBegin", "tsSortFileQueueEnd", "tsStarted",
    "tsStopping", "tsBeforeCompleted", "tsCompleted", "tsLoginNetworkBegin", "tsLoginNetworkEnd",
    "tsSettingSaved", "tsBeginSync", "tsEndSync", "tsBeginNotify", "tsEndNotify", "tsExecuteJob",
    "tsStoppingJob"};

// Fixture for full runs over empty src and dst folders. Recorded events can arrive on worker
// threads, so States and CheckingEvents are only touched under FLock.
class TaskRun : public TaskTestConfig {
 protected:
  void SetUp() override {
    TaskTestConfig::SetUp();
    MainThread::SetCurrentAsMain();
    Src = FDir / "src";
    Dst = FDir / "dst";
    mkdir(Src.c_str(), 0755);
    mkdir(Dst.c_str(), 0755);
  }

  // A saved task over Src -> Dst (a saved task records its results in its activity file).
  void MakeTask(TTask& task, TSyncMethodValue method, bool withPair = true) {
    task.SetID("7");
    task.Name = "Run test";
    task.SyncMethod.Value = method;
    task.LogFile.LogType = ltNoLog;
    // With withPair false the task has no folders at all, which the configuration check reports as
    // esSettingErrorEmptyFolder.
    if (withPair) {
      task.TaskFolder.SourceFolder().push_back(Src + "/");
      task.TaskFolder.TargetFolder().push_back(Dst + "/");
    }
    ASSERT_TRUE(task.Save()) << task.SaveError();
  }

  // Subscribes a recorder: "name" for the main thread, "name@worker" otherwise.
  void Record(TTask& task) {
    // Tells RunToEnd that a recorder exists and that it should wait for tsCompleted; without
    // Record that wait is skipped.
    FRecording = true;
    task.Notifier.Add("OnTaskStatusChanged").Add([this, &task](void*) {
      std::lock_guard<std::mutex> lock(FLock);
      // The status is read from the task when the event is raised, not passed with the event.
      std::string line = kStateNames[task.TaskStatus()];
      if (!MainThread::IsMainThread()) line += "@worker";
      // Planning raises its begin once per progress step; one line is enough here.
      if (!States.empty() && States.back() == line && line.rfind("tsBuildFileListBegin", 0) == 0) return;
      States.push_back(line);
    });
    // Stores the task's raw checking status for each OnCheckingStatusChanged event, in the order
    // the events arrive.
    task.Notifier.Add("OnCheckingStatusChanged").Add([this, &task](void*) {
      std::lock_guard<std::mutex> lock(FLock);
      CheckingEvents.push_back(task.CheckingStatus());
    });
  }

  // Runs the task to its end the way the headless main loop does, then waits until the
  // recorder has seen tsCompleted (its event follows the release of the run lock).
  void RunToEnd(TTask& task) {
    task.Run();
    while (task.IsRunning()) MainThread::WaitAndProcess(1);
    // The wait is bounded at 10000 one-unit waits, so a tsCompleted that never comes ends the loop
    // and the test fails on its checks. ProcessQueue then runs any calls still queued.
    for (int i = 0; FRecording && i < 10000 && !Seen("tsCompleted"); ++i) MainThread::WaitAndProcess(1);
    MainThread::ProcessQueue();
  }

  // A prefix match, so "tsCompleted" matches the line whether or not it carries "@worker".
  bool Seen(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::string& s : States)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::string Src, Dst;
  bool FRecording = false;
  std::mutex FLock;
  std::vector<std::string> States;
  std::vector<int> CheckingEvents;
};

// Two files, one of them in a subfolder, go through a full update run with a recorder attached.
TEST_F(TaskRun, ARunPassesItsStatesInOrderOnTheirThreads) {
  BuildTree(Src, "a.txt=one;dir/b.txt=two");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  task.Reset(rtRun);
  Record(task);
  RunToEnd(task);
  task.Reset(rtRun);

  // The list also shows the thread of each step: the start, the sync begin, the queue sort and the
  // end states are raised on the main thread, while the check, the scans, planning and the sync
  // end are raised on workers.
  const std::vector<std::string> expected = {
      "tsStarted", "tsCheckConfigurationBegin@worker", "tsCheckConfigurationEnd@worker",
      "tsScanSourceBegin@worker", "tsScanSourceEnd@worker", "tsScanTargetBegin@worker",
      "tsBuildFileListBegin@worker", "tsBuildFileListEnd@worker",
      "tsBuildFileListEnd@worker",  // the target scan's own event, raised after planning
      "tsBeginSync", "tsSortFileQueueBegin", "tsSortFileQueueEnd", "tsEndSync@worker", "tsBeforeCompleted",
      "tsCompleted", "tsNone"};
  EXPECT_EQ(States, expected);
  // The check thread reports started, then completed, then none.
  EXPECT_EQ(CheckingEvents, std::vector<int>({csStarted, csCompleted, csNone}));
  EXPECT_EQ(ReadTextFile(Dst + "/dir/b.txt"), "two");
  EXPECT_EQ(task.LastErrorState, esNoError);
  EXPECT_EQ(task.LastResult(), ResString("esNoError"));
  EXPECT_FALSE(task.IsRunning());
  // Two copy threads were used, the ThreadNumber a new task has.
  EXPECT_EQ(task.ActualThreadNumber(), 2);
  EXPECT_TRUE(platform::FileExists(task.SnapshotFileName()));
}

TEST_F(TaskRun, APreviewPlansWithoutCopyingAndAPreviewRunCopiesThePlanWithoutListing) {
  BuildTree(Src, "a.txt=one");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  // A failure and a time from an earlier real run are seeded, so the test can show that a preview
  // leaves both in place.
  task.LastErrorState = esFilesFailed;
  task.LastSync = "2026-01-02 03:04";
  task.Reset(rtPreview);
  Record(task);
  RunToEnd(task);
  EXPECT_FALSE(platform::FileExists(Dst + "/a.txt"));
  EXPECT_EQ(task.FileQueue().Count(), 2u);  // the root and a.txt
  for (const std::string& s : States) {
    // Neither sync state is raised, because a preview only plans and copies nothing.
    EXPECT_NE(s.rfind("tsBeginSync", 0), 0u);
    EXPECT_NE(s.rfind("tsEndSync", 0), 0u);
  }
  // A preview records only the completion text, naming the last real run.
  EXPECT_EQ(task.LastErrorState, esFilesFailed);
  EXPECT_EQ(task.StateDesc, "\"Run test\" : " + ResString("esFilesFailed") + " " + ResString("at") +
                                " 2026-01-02 03:04 (" + RunningModeTexts[rmManually] + ")");

  // Resetting for a preview-run keeps the queue the preview built.
  task.Reset(rtPreviewRun);
  EXPECT_EQ(task.FileQueue().Count(), 2u);  // the plan survives
  States.clear();
  Record(task);
  RunToEnd(task);
  EXPECT_EQ(ReadTextFile(Dst + "/a.txt"), "one");
  // No scan state is raised: the preview-run copies from the kept plan without listing the folders
  // again.
  for (const std::string& s : States) EXPECT_NE(s.rfind("tsScan", 0), 0u) << s;
  EXPECT_EQ(task.LastErrorState, esNoError);
}

// Two names that convert to one: the preview shows the second as the error the run gives
// it, not as a copy, and the run that follows the preview refuses it the same way.
TEST_F(TaskRun, APreviewShowsANameThatConvertsToATakenNameAsItsError) {
  // With ncLowercase both "a.TXT" and "a.txt" map to the target "a.txt"; a.TXT gets the target and
  // the item for a.txt is refused, with an error that names a.TXT.
  BuildTree(Src, "a.TXT=first;a.txt=second");
  TTask task;
  task.TargetNameConversion = ncLowercase;
  MakeTask(task, SMV_UPDATE_TARGET);
  // Searches the queue by source path on every call, so each check sees the queue as it stands at
  // that moment.
  auto refused = [&]() -> const TFileItem* {
    for (const TFileItem* item : task.FileQueue().Items())
      if (item->SourceFileName() == Src + "/a.txt") return item;
    return nullptr;
  };
  task.Reset(rtPreview);
  RunToEnd(task);
  ASSERT_NE(refused(), nullptr);
  EXPECT_EQ(refused()->State, fsError);
  EXPECT_NE(refused()->ErrorMsg().find(Src + "/a.TXT"), std::string::npos) << refused()->ErrorMsg();
  EXPECT_FALSE(platform::FileExists(Dst + "/a.txt"));

  task.Reset(rtPreviewRun);
  RunToEnd(task);
  // The run copies the content of a.TXT, the source that kept the name.
  EXPECT_EQ(ReadTextFile(Dst + "/a.txt"), "first");
  ASSERT_NE(refused(), nullptr);
  EXPECT_EQ(refused()->State, fsError);
  // The one refused item makes the whole run end as esFilesFailed.
  EXPECT_EQ(task.LastErrorState, esFilesFailed);
}

TEST_F(TaskRun, FailedConfigurationChecksCompleteOnTheMainThread) {
  struct TCase {
    const char* name;
    TSyncMethodValue method;
    bool withPair;
    bool removeSource, removeTarget, snapshot;
    TErrorState expected;
    std::string line;  // "" = no AdditionalInfos line; "*" = the folder's line
  };
  // A missing target fails a two-way task only when a snapshot file exists. A first two-way run
  // and a one-way update both go on, and the file is copied.
  const std::vector<TCase> cases = {
      {"no folder pair", SMV_UPDATE_TARGET, false, false, false, false, esSettingErrorEmptyFolder, ""},
      {"source missing", SMV_UPDATE_TARGET, true, true, false, false, esSourceFolderNotExists, "source"},
      {"two-way, target missing, with snapshot", SMV_BI_SYNCHRONIZE, true, false, true, true,
       esTargetFolderNotExists, "target"},
      {"two-way, target missing, first run", SMV_BI_SYNCHRONIZE, true, false, true, false, esNoError, ""},
      {"one-way, target missing", SMV_UPDATE_TARGET, true, false, true, true, esNoError, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuildTree(Src, "a.txt=x");
    TTask task;
    MakeTask(task, c.method, c.withPair);
    // Writes a file at the snapshot name so that the two-way case is not a first run.
    if (c.snapshot) WriteTextFile(task.SnapshotFileName(), "\xFF\xFE");
    if (c.removeSource) RemoveDeepTree(Src);
    if (c.removeTarget) RemoveDeepTree(Dst);
    task.Reset(rtRun);
    States.clear();
    Record(task);
    RunToEnd(task);
    EXPECT_EQ(task.LastErrorState, c.expected);
    if (c.expected == esNoError) {
      EXPECT_EQ(ReadTextFile(Dst + "/a.txt"), "x");
    } else {
      // A failed check goes from the check thread straight to the completion states on the main
      // thread, with no scan or sync state in between.
      const std::vector<std::string> expected = {"tsStarted", "tsCheckConfigurationBegin@worker",
                                                 "tsCheckConfigurationEnd@worker", "tsBeforeCompleted",
                                                 "tsCompleted"};
      EXPECT_EQ(States, expected);
      EXPECT_TRUE(task.States.Contains(tsCompleted));
      // tsStarted was raised during the run but is no longer among the task's states at the end.
      EXPECT_FALSE(task.States.Contains(tsStarted));
      std::vector<std::string> lines;
      if (c.line == "source") lines = {"Source folder not exists: " + Src + "/"};
      if (c.line == "target") lines = {"Target folder not exists: " + Dst + "/"};
      EXPECT_EQ(task.AdditionalInfos, lines);
      EXPECT_FALSE(platform::FolderExists(Dst) && platform::FileExists(Dst + "/a.txt"));
    }
    // Leaves the task in preview mode before cleaning up, then rebuilds empty folders and deletes
    // the snapshot so that the next case starts the same way.
    task.Reset(rtPreview);
    RemoveDeepTree(Src);
    if (platform::FolderExists(Dst)) RemoveDeepTree(Dst);
    remove(task.SnapshotFileName().c_str());
    mkdir(Src.c_str(), 0755);
    mkdir(Dst.c_str(), 0755);
  }
}

TEST_F(TaskRun, AStopBeforeCopyingCopiesNothingAndIsReportedOnce) {
  BuildTree(Src, "a.txt=x;b/c.txt=y");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  task.Reset(rtRun);
  Record(task);
  task.Run();
  // The main thread has not served the check thread yet, so copying cannot have started.
  task.Stop();
  // A second Stop on a task that is already stopping must not raise a second tsStopping.
  task.Stop();
  // Stop sets the cancel text at once, before the run has wound down.
  EXPECT_EQ(task.StateDesc, ResString("CancelTask"));
  while (task.IsRunning()) MainThread::WaitAndProcess(1);
  MainThread::ProcessQueue();
  EXPECT_EQ(std::count(States.begin(), States.end(), "tsStopping"), 1);
  EXPECT_EQ(task.LastErrorState, esUserBreaked);
  // No copy thread ever started, because the stop came before copying.
  EXPECT_EQ(task.ActualThreadNumber(), 0);
  EXPECT_FALSE(platform::FileExists(Dst + "/a.txt"));
  EXPECT_FALSE(platform::FileExists(Dst + "/b/c.txt"));
  // Reset clears the break flag, so the next run is not stopped as soon as it starts.
  task.Reset(rtRun);
  EXPECT_FALSE(task.Breaked());
}

// A Reset while the task runs acts as a stop and then waits: once it returns, the run is over, the
// queue is empty and the status is tsNone.
TEST_F(TaskRun, AResetDuringARunStopsItAndWaitsForItsEnd) {
  BuildTree(Src, "a.txt=x;b/c.txt=y");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  task.Reset(rtRun);
  task.Run();
  task.Reset(rtRun);  // before the main thread served the check thread: nothing was copied
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(task.LastErrorState, esUserBreaked);
  EXPECT_FALSE(platform::FileExists(Dst + "/a.txt"));
  EXPECT_EQ(task.TaskStatus(), tsNone);
  EXPECT_EQ(task.FileQueue().Count(), 0u);
}

// With an empty src the queue has nothing to copy, so no copy thread starts and the check reports
// no csCompleted, yet both sync events are raised and the snapshot file is still written.
TEST_F(TaskRun, NothingToCopyStartsNoThreadAndStillWritesTheSnapshot) {
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  task.Reset(rtRun);
  Record(task);
  RunToEnd(task);
  EXPECT_EQ(task.ActualThreadNumber(), 0);
  EXPECT_EQ(CheckingEvents, std::vector<int>({csStarted}));  // none for its csCompleted
  EXPECT_NE(std::find(States.begin(), States.end(), "tsBeginSync"), States.end());
  EXPECT_NE(std::find(States.begin(), States.end(), "tsEndSync@worker"), States.end());
  EXPECT_TRUE(platform::FileExists(task.SnapshotFileName()));
  EXPECT_EQ(task.LastErrorState, esNoError);
}

// Leftover temporary copies sit in both folders. A preview leaves them on disk and keeps them out
// of the queue, while a run deletes them and leaves the real sub/b.txt as it was.
TEST_F(TaskRun, StaleTemporaryCopiesAreRemovedByARunNeverByAPreview) {
  BuildTree(Src, "a.txt=new;old.txt.~$quillmere=half");
  BuildTree(Dst, "sub/b.txt.~$quillmere=half;sub/b.txt=whole");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  task.Reset(rtPreview);
  RunToEnd(task);
  EXPECT_TRUE(platform::FileExists(Dst + "/sub/b.txt.~$quillmere"));
  EXPECT_TRUE(platform::FileExists(Src + "/old.txt.~$quillmere"));
  for (const TFileItem* item : task.FileQueue().Items())
    EXPECT_FALSE(platform::IsTempCopyName(item->FullPath())) << item->FullPath();

  task.Reset(rtRun);
  RunToEnd(task);
  EXPECT_FALSE(platform::FileExists(Dst + "/sub/b.txt.~$quillmere"));
  EXPECT_FALSE(platform::FileExists(Src + "/old.txt.~$quillmere"));
  EXPECT_EQ(ReadTextFile(Dst + "/sub/b.txt"), "whole");
  EXPECT_EQ(ReadTextFile(Dst + "/a.txt"), "new");
  task.Reset(rtRun);
}

// 0 and -3 become 1 and 100 becomes 64. Each case copies a new file, so every run has work and
// really starts its copy threads.
TEST_F(TaskRun, ThreadNumberIsClampedToOneToSixtyFour) {
  for (const auto& [asked, used] : std::vector<std::pair<int, int>>{{0, 1}, {-3, 1}, {5, 5}, {100, 64}}) {
    SCOPED_TRACE(asked);
    BuildTree(Src, "f" + std::to_string(asked) + ".txt=z");
    TTask task;
    MakeTask(task, SMV_UPDATE_TARGET);
    task.ThreadNumber = asked;
    task.Reset(rtRun);
    RunToEnd(task);
    EXPECT_EQ(task.ActualThreadNumber(), used);
    EXPECT_TRUE(platform::FileExists(Dst + "/f" + std::to_string(asked) + ".txt"));
    task.Reset(rtRun);
  }
}

TEST_F(TaskRun, ATaskRunningElsewhereIsNotRunAgain) {
  BuildTree(Src, "a.txt=x");
  TTask task;
  MakeTask(task, SMV_UPDATE_TARGET);
  platform::TRunLock other;  // stands for another process running task 0007
  // Holding the lock file for task 0007 first makes the task's own Run find the lock taken.
  ASSERT_TRUE(other.Acquire(TaskRunLockFile("0007")));
  task.Reset(rtRun);
  Record(task);
  task.Run();
  // Twenty units of pumping give any queued start a chance to run, yet no state is raised.
  MainThread::WaitAndProcess(20);
  EXPECT_TRUE(States.empty());
  EXPECT_FALSE(platform::FileExists(Dst + "/a.txt"));
  other.Release();
  EXPECT_FALSE(task.IsRunning());
}

// Some error states have no result text: esNone, esPreviewFailed and the individual-source setting
// error all give an empty string.
TEST_F(TaskRun, LastResultNamesTheOutcome) {
  TTask task;
  const std::vector<std::pair<TErrorState, std::string>> cases = {
      {esNone, ""},
      {esPreviewFailed, ""},
      {esSettingErrorNoIndividualSourceNotExist, ""},
      {esNoError, ResString("esNoError")},
      {esListingError, ResString("esListingError")},
      {esTargetDriveNotAvailable, ResString("esTargetDriveNotAvailable")},
  };
  for (const auto& [state, text] : cases) {
    task.LastErrorState = state;
    EXPECT_EQ(task.LastResult(), text) << int(state);
  }
  // This guards the table: if the resource text were empty, the cases that expect "" would prove
  // nothing.
  EXPECT_FALSE(ResString("esNoError").empty());
}

// "7" is stored as "0007"; the stop file sits in the config folder and the lock file under Run/.
TEST_F(TaskRun, StopFileAndLockNamesUseTheFourDigitIdentifier) {
  TTask task;
  task.SetID("7");
  EXPECT_EQ(task.StopFileName(), Config()->ConfigFolder() + "0007_STOP");
  EXPECT_EQ(TaskRunLockFile(task.ID()), Config()->ConfigFolder() + "Run/0007.lock");
}

// The stop request is a file of the engine's own: a link planted at its name is replaced,
// never followed (the file it points to would be emptied by whoever asks the stop).
TEST_F(TaskRun, AStopRequestNeverWritesThroughALinkAtTheStopFile) {
  const std::string victim = FDir / "precious.txt";
  WriteTextFile(victim, "precious");
  const std::string stop = TaskStopFile("0007");
  ASSERT_EQ(symlink(victim.c_str(), stop.c_str()), 0);
  // The request succeeds by putting a regular file in place of the link, so the file the link
  // points to keeps its text.
  EXPECT_TRUE(RequestTaskStop("0007"));
  EXPECT_EQ(ReadTextFile(victim), "precious");
  struct stat st{};
  ASSERT_EQ(lstat(stop.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the owner may read or write the new stop file.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
