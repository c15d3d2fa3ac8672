/*
 * Tests TCopyThread over a whole copy phase. Items are planned into a TFileQueue, and several
 * threads start on one shared TCopyRunContext; commits are batched by a TCommitGroup whose
 * completion work runs through MainThread::Synchronize. The test thread acts as the main thread,
 * running MainThread::WaitAndProcess, while a waiter thread joins the copy threads and then
 * flushes the last group. The tests check final states and how often OnFileComplete fired per
 * item. They also check bytes and size changes counted in TTaskInfo, the working statuses
 * reported, one retry per failure, a stop, and refusal to act through a link in the target.
 */
#include "libs/run/CopyThread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "libs/base/MainThread.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/TaskInfo.h"
#include "libs/run/CommitGroup.h"
#include "tests/support/FaultyFileCalls.h"
#include "tests/support/TempDir.h"

namespace {

void ListSide(const std::string& path, int64_t& size, TDateTime& modified) {
  struct stat st {};
  // A missing side is left untouched, so the item keeps the values it was created with.
  if (lstat(path.c_str(), &st) != 0) return;
  // Folders are recorded with size 0 and time 0; times use a zero offset here.
  size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  modified = S_ISDIR(st.st_mode) ? 0.0 : UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0);
}

// A run's copy phase over src/ and dst/: the planned items in a queue, `threads` copy
// threads, a commit group completing on the main thread (this test's thread).
struct TCopyRun {
  TempDir Tmp;
  TTaskInfo Info;
  TFileQueue Queue;
  TFileItem* Root;
  // Keyed by the relative name, so Plan can find a parent by the text before the last slash.
  std::map<std::string, TFileItem*> Items;
  // Written by the OnFileComplete handler and read by the tests after Run returns.
  std::map<TFileItem*, int> Completions;
  std::vector<TWorkingStatus> Statuses;
  // SetWorkingStatus is called from the copy threads, so Statuses is appended under this lock.
  std::mutex StatusLock;

  TCopyRun() {
    Queue.Link().Info = &Info;
    Queue.Link().RunningType = [] { return rtRun; };
    Queue.Notifier.Add("OnFileComplete").Add([this](void* item) { ++Completions[static_cast<TFileItem*>(item)]; });
    Root = TFileItem::CreateRoot(nullptr, Tmp / "src", Tmp / "dst");
    Root->SetIsDirectory(true);
    Queue.Add(Root);
  }
  TFileItem* Plan(const std::string& name, TFileItemAction action, bool folder = false) {
    TFileItem* parent = Root;
    size_t slash = name.rfind('/');
    // For "sub/f3" the parent is Items["sub"]; at throws if the parent was not planned first.
    if (slash != std::string::npos) parent = Items.at(name.substr(0, slash));
    TFileItem* item = TFileItem::Create(parent, name.substr(slash == std::string::npos ? 0 : slash + 1));
    item->SetIsDirectory(folder);
    ListSide(item->SourceFileName(), item->SourceSize, item->SourceModified);
    ListSide(item->TargetFileName(), item->TargetSize, item->TargetModified);
    item->Action = action;
    EXPECT_TRUE(Queue.Add(item));
    Items[name] = item;
    return item;
  }
  void Run(int threads, bool stopped = false, std::function<void(TCommitPoint, size_t)> hook = {}) {
    // Makes this thread the target of MainThread::Synchronize, which the group uses to complete
    // commits.
    MainThread::SetCurrentAsMain();
    Queue.RefreshHelperContainer();
    TCommitGroup group({256, int64_t(64) << 20, 200}, [](const std::function<void()>& fn) { MainThread::Synchronize(fn); });
    group.SetFaultHook(hook);
    TCopyRunContext context;
    context.Queue = &Queue;
    context.Info = &Info;
    context.UseRecycleBin = false;
    context.Copy.Group = &group;
    context.Copy.OnCommitted = CommittedItemHandler(context);
    // Returns the same value every time, so with stopped set every check reports a stop from the
    // start.
    context.Copy.Breaked = [stopped] { return stopped; };
    context.SetWorkingStatus = [this](TWorkingStatus s) { std::lock_guard<std::mutex> l(StatusLock); Statuses.push_back(s); };
    std::vector<std::unique_ptr<TCopyThread>> pool;
    for (int i = 0; i < threads; ++i) pool.push_back(std::make_unique<TCopyThread>(context, i));
    for (auto& t : pool) t->Start();
    // The check thread's part: wait for the threads, then for the last group.
    std::atomic<bool> done{false};
    // Joining and flushing happen on a separate thread, so the test thread stays free to run the
    // commit work handed to MainThread::Synchronize.
    std::thread waiter([&] {
      for (auto& t : pool) t->Join();
      group.Flush();
      done = true;
    });
    while (!done) MainThread::WaitAndProcess(5);
    waiter.join();
  }
};

}  // namespace

TEST(CopyThread, EveryItemIsCarriedOutAndCompletedOnce) {
  TCopyRun run;
  WriteTextFile(run.Tmp / "src/new.txt", "new file");
  WriteTextFile(run.Tmp / "src/changed.txt", "changed, longer");
  WriteTextFile(run.Tmp / "dst/changed.txt", "old");
  WriteTextFile(run.Tmp / "dst/obsolete.txt", "to delete");
  // File fi holds i * 100 bytes, so f0 is empty; 44 items are planned in all.
  for (int i = 0; i < 40; ++i) WriteTextFile(run.Tmp / ("src/sub/f" + std::to_string(i)), std::string(size_t(i) * 100, 'x'));
  run.Plan("new.txt", faAddTarget);
  run.Plan("changed.txt", faUpdateTarget);
  run.Plan("obsolete.txt", faDeleteTarget);
  // The folder is planned before its 40 files, as Plan requires.
  run.Plan("sub", faAddTarget, true);
  for (int i = 0; i < 40; ++i) run.Plan("sub/f" + std::to_string(i), faAddTarget);
  run.Run(3);

  EXPECT_EQ(ReadTextFile(run.Tmp / "dst/new.txt"), "new file");
  EXPECT_EQ(ReadTextFile(run.Tmp / "dst/changed.txt"), "changed, longer");
  EXPECT_FALSE(PathExists(run.Tmp / "dst/obsolete.txt"));
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(ReadTextFile(run.Tmp / ("dst/sub/f" + std::to_string(i))).size(), size_t(i) * 100);
  for (auto& [name, item] : run.Items) {
    EXPECT_EQ(item->State, fsSuccessfully) << name << ": " << item->ErrorMsg();
    EXPECT_EQ(run.Completions[item], 1) << name;
    EXPECT_EQ(item->Percent(), 100) << name;
  }
  // The written side's record follows the origin; an update counts its size change.
  TFileItem* changed = run.Items["changed.txt"];
  EXPECT_EQ(changed->TargetSize, changed->SourceSize);
  EXPECT_EQ(changed->TargetModified, changed->SourceModified);
  // "changed, longer" is 15 bytes and "old" is 3, so the update counts 12.
  EXPECT_EQ(run.Info.TargetInfo.SyncedUpdatedBytes, 15 - 3);
  int64_t bytes = 0;
  for (auto& [name, item] : run.Items)
    if (item->IsFile() && item->Action != faDeleteTarget) bytes += item->SourceSize;
  EXPECT_EQ(run.Info.BytesCopied, bytes) << "local copies report progress";
  // One wsTerminated per thread (3), and one wsCopying per planned item.
  EXPECT_EQ(std::count(run.Statuses.begin(), run.Statuses.end(), wsTerminated), 3);
  EXPECT_EQ(std::count(run.Statuses.begin(), run.Statuses.end(), wsCopying), int(run.Items.size()));
}

TEST(CopyThread, FailuresAreRecordedAndAStopTakesNoItem) {
  TCopyRun run;
  WriteTextFile(run.Tmp / "src/a.txt", "a");
  WriteTextFile(run.Tmp / "dst/blocker", "a file where a folder must be");
  run.Plan("a.txt", faAddTarget);
  TFileItem* blocker = run.Plan("blocker", faAddTarget, true);
  // ListSide recorded the existing file; -1 makes the listing say nothing was there.
  blocker->TargetSize = -1;  // the file appeared after the listing
  blocker->TargetModified = -1;
  run.Items["a.txt"]->SourceSize = 1;
  unlink((run.Tmp / "src/a.txt").c_str());  // vanished after the listing
  run.Run(2);
  EXPECT_EQ(run.Items["a.txt"]->State, fsError);
  EXPECT_NE(run.Items["a.txt"]->ErrorMsg().find("ErrCode=2"), std::string::npos) << run.Items["a.txt"]->ErrorMsg();
  EXPECT_EQ(run.Items["blocker"]->State, fsError);
  EXPECT_EQ(run.Items["blocker"]->ErrorMsg().rfind("The folder could not be created: ", 0), 0u)
      << run.Items["blocker"]->ErrorMsg();
  // The attempt and its retry each complete the item once.
  EXPECT_EQ(run.Completions[run.Items["a.txt"]], 2) << "one retry";

  TCopyRun stopped;
  WriteTextFile(stopped.Tmp / "src/b.txt", "b");
  stopped.Plan("b.txt", faAddTarget);
  // With every check reporting a stop, the item is not taken: it stays fsReady and nothing is
  // written.
  stopped.Run(2, true);
  EXPECT_EQ(stopped.Items["b.txt"]->State, fsReady);
  EXPECT_FALSE(PathExists(stopped.Tmp / "dst/b.txt"));
}

TEST(CopyThread, NothingIsWrittenOrRemovedThroughALinkInTheTarget) {
  TCopyRun run;
  WriteTextFile(run.Tmp / "src/a/f.txt", "new");
  WriteTextFile(run.Tmp / "outside/old.txt", "not the run's to delete");
  mkdir((run.Tmp / "dst").c_str(), 0755);
  run.Plan("a", faAddTarget, true);
  run.Plan("a/sub", faAddTarget, true);
  run.Plan("a/f.txt", faAddTarget);
  TFileItem* old = run.Plan("a/old.txt", faDeleteTarget);
  // dst/a/old.txt never existed, so ListSide left the fields as they were; they are set by hand as
  // if listed.
  old->TargetSize = 23;  // listed while dst/a was a real folder
  old->TargetModified = 40000;
  // Since the listing, dst/a became a link to a folder outside the target.
  ASSERT_EQ(symlink((run.Tmp / "outside").c_str(), (run.Tmp / "dst/a").c_str()), 0);
  run.Run(2);
  // Every item under the link fails, folders and the deletion included, not only the file copy.
  for (const char* name : {"a", "a/sub", "a/f.txt", "a/old.txt"}) {
    EXPECT_EQ(run.Items[name]->State, fsError) << name;
    EXPECT_NE(run.Items[name]->ErrorMsg().find("symbolic link"), std::string::npos) << name << ": " << run.Items[name]->ErrorMsg();
  }
  EXPECT_EQ(ReadTextFile(run.Tmp / "outside/old.txt"), "not the run's to delete");
  EXPECT_FALSE(PathExists(run.Tmp / "outside/sub"));
  EXPECT_FALSE(PathExists(run.Tmp / "outside/f.txt"));
}

TEST(CopyThread, AFileFailingItsCommitIsRetriedBeforeTheThreadsEnd) {
  TCopyRun run;
  WriteTextFile(run.Tmp / "src/x.txt", "from the run");
  run.Plan("x.txt", faAddTarget);
  // The user creates the destination while the copy waits for its group.
  run.Run(2, false, [&](TCommitPoint p, size_t) {
    if (p == cpBeforeFlush && !PathExists(run.Tmp / "dst/x.txt")) WriteTextFile(run.Tmp / "dst/x.txt", "user's");
  });
  TFileItem* x = run.Items["x.txt"];
  EXPECT_EQ(x->State, fsError);
  EXPECT_NE(x->ErrorMsg().find("changed since it was listed"), std::string::npos) << x->ErrorMsg();
  // The retry fails too, because the user's file is still there.
  EXPECT_EQ(run.Completions[x], 2) << "the retry ran";
  EXPECT_EQ(run.Info.Error, 1) << "counted as failed, so the run is not reported as a success";
  EXPECT_EQ(ReadTextFile(run.Tmp / "dst/x.txt"), "user's");
  // No temporary copy is left beside the destination.
  EXPECT_FALSE(PathExists(run.Tmp / "dst/x.txt.~$quillmere"));
}

// An exception while an item is carried out fails that item with its text, like any
// failure (one retry, completed each time); the thread goes on with the next item.
TEST(CopyThread, AnExceptionFailsItsItemAndTheThreadGoesOn) {
  TCopyRun run;
  WriteTextFile(run.Tmp / "src/a.txt", "first");
  WriteTextFile(run.Tmp / "src/b.txt", "second");
  run.Plan("a.txt", faAddTarget);
  run.Plan("b.txt", faAddTarget);
  {
    // Scoped to this block, so the injected faults end once Run returns.
    TFaultyFileCalls faults;
    faults.Throw(TFaultyFileCalls::fkOpen, 1, INT_MAX);  // every source open
    // One thread, so both items pass through the same thread after the first one throws.
    run.Run(1);
  }
  for (auto& [name, item] : run.Items) {
    EXPECT_EQ(item->State, fsError) << name;
    EXPECT_EQ(item->ErrorMsg(), "injected fault") << name;
    EXPECT_EQ(run.Completions[item], 2) << name << ": the attempt and its retry";
    EXPECT_FALSE(PathExists(run.Tmp / ("dst/" + name))) << name;
  }
}
