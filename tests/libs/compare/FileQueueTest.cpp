/*
 * Exercises TFileQueue through a fixture whose link callbacks record status changes, log lines and
 * snapshot lines in one ordered list and count failed files, with a '/src' to '/dst' root added
 * first. Items are created with TFileItem::Create, stored by Add, and handed out by NextItem once
 * RefreshHelperContainer has sorted them; CompleteItem then updates counters, hooks and retries.
 * The tests cover hand-out order, one delayed retry with its byte bookkeeping, repeated
 * completion, Clear per running type, removal of a subtree, byte-exact identity, hinted insertion
 * and concurrent hand-out. Items that Add refuses stay with the caller.
 */
#include "libs/compare/FileQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

struct FileQueueFixture : ::testing::Test {
  TTaskInfo info;
  TRunningType running = rtPreview;
  // Shared by status, log and snapshot callbacks, so tests can check their relative order.
  std::vector<std::string> calls;  // hooks, in order
  int filesFailed = 0;
  TFileQueue q;
  TFileItem* root = nullptr;

  FileQueueFixture() {
    TFileQueueLink& l = q.Link();
    l.Info = &info;
    // Read on each call, so a test may change running between queue calls.
    l.RunningType = [this] { return running; };
    l.SetStatus = [this](TTaskState s) { calls.push_back(std::string("status").append(std::to_string(s))); };
    l.SetFilesFailed = [this] { ++filesFailed; };
    l.AddLogLine = [this](TFileItem& i) { calls.push_back(std::string("log ").append(Rel(i))); };
    l.AddSnapshotLine = [this](TFileItem& i) { calls.push_back(std::string("snap ").append(Rel(i))); };
    root = TFileItem::CreateRoot(nullptr, "/src", "/dst");
    // faSkip keeps the root out of every hand-out list.
    root->Action = faSkip;
    EXPECT_TRUE(q.Add(root));
  }
  // Drops the four characters of "/src", so the root becomes "" and a child "/x".
  static std::string Rel(const TFileItem& i) { return i.SourceFileName().substr(4); }

  // Adds "a/b/c" below the root, the folders on the way must exist already.
  TFileItem* Add(const std::string& rel, TFileItemAction action, bool folder = false) {
    TFileItem* parent = root;
    // Each slash ends a folder prefix that must already be in the queue; the last component names
    // the new item.
    size_t start = 0;
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1)
      parent = Find(rel.substr(0, slash));
    TFileItem* item = TFileItem::Create(parent, rel.substr(start));
    item->SetIsDirectory(folder);
    // A source size marks the item as a file present in the source.
    if (!folder) item->SourceSize = 10;
    item->Action = action;
    EXPECT_TRUE(q.Add(item)) << rel;
    return item;
  }
  TFileItem* Find(const std::string& rel) {
    // Linear search over the stored items, comparing relative source paths.
    for (TFileItem* i : q.Items())
      if (Rel(*i) == std::string("/").append(rel)) return i;
    ADD_FAILURE() << "no item " << rel;
    return nullptr;
  }
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    while (TFileItem* i = q.NextItem()) out.push_back(Rel(*i).substr(1));
    return out;
  }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(FileQueueFixture, HandOutOrder) {
  Add("old", faDeleteTarget, true);
  Add("old/sub", faDeleteTarget, true);
  Add("old/sub/y", faDeleteTarget);
  Add("old/x", faDeleteSource);
  Add("new", faAddTarget, true);
  Add("new/inner", faAddSource, true);
  Add("new/inner/f", faAddTarget);
  Add("new/g", faUpdateTarget);
  Add("a.txt", faConflictUpdateTarget);
  // The map yields its keys sorted, so these six items are added as m, r, s1, s2, s3, s4.
  for (auto [name, action] : std::map<std::string, TFileItemAction>{
           {"s1", faSkip}, {"s2", faNone}, {"s3", faConflictSkip}, {"s4", faSkipChangedTarget},
           {"r", faRenameTarget}, {"m", faMoveSource}})
    Add(name, action);
  Add("invalid", faAddTarget)->Valid = false;
  Add("done", faAddTarget)->State = fsSuccessfully;
  EXPECT_TRUE(q.ToBeDeleted());

  // Sorting reports tsSortFileQueueBegin and tsSortFileQueueEnd through SetStatus and nothing
  // else.
  q.RefreshHelperContainer();
  EXPECT_EQ(calls.front(), std::string("status").append(std::to_string(tsSortFileQueueBegin)));
  EXPECT_EQ(calls.back(), std::string("status").append(std::to_string(tsSortFileQueueEnd)));
  // Nothing but the two statuses: names were converted once, by the listing.
  EXPECT_EQ(calls.size(), 2u);
  // Deletions come first, deepest path first; added folders follow outermost first; files come
  // last in path order. Skips, renames, moves, invalid and finished items are never handed out.
  EXPECT_EQ(Drain(), (Names{"old/x", "old/sub/y", "old/sub", "old",  // deepest first
                            "new", "new/inner",                       // outermost first
                            "a.txt", "new/g", "new/inner/f"}));
  EXPECT_EQ(q.NextItem(), nullptr);
}

TEST_F(FileQueueFixture, OneRetryAfterEverythingElse) {
  TFileItem* bad = Add("bad", faAddTarget);
  Add("good", faAddTarget);
  q.RefreshHelperContainer();
  calls.clear();
  std::vector<std::string> completed;
  q.Notifier.Add("OnFileComplete").Add([&](void* s) {
    completed.push_back(Rel(*static_cast<TFileItem*>(s)));
  });

  ASSERT_EQ(q.NextItem(), bad);
  // Counted as if the failed attempt had copied 7 bytes, so the rollback to 0 shows.
  info.BytesCopied += 7;  // progress of the failed attempt
  bad->BytesCopied = 7;
  bad->State = fsError;
  q.CompleteItem(bad);
  // The first failure only queues a retry: the failed count reaches 2, the bytes are taken back
  // and info.Error stays 0.
  EXPECT_EQ(bad->FailedTimes(), 2);
  EXPECT_EQ(info.BytesCopied, 0);
  EXPECT_EQ(info.Error, 0);
  EXPECT_EQ(q.QueuedCount(), 1u);

  TFileItem* good = q.NextItem();
  EXPECT_EQ(Rel(*good), "/good");
  good->State = fsSuccessfully;
  q.CompleteItem(good);
  EXPECT_EQ(info.Succeed, 1);
  EXPECT_EQ(info.TargetInfo.SyncedAddedFile, 1);
  // In this non-headless fixture the completed item counts itself once.
  EXPECT_EQ(good->ValidChildCount, 1);  // counted on completion outside headless runs

  // The queued retry comes after all first hand-outs.
  ASSERT_EQ(q.NextItem(), bad);  // the retry comes last
  bad->State = fsError;
  q.CompleteItem(bad);
  EXPECT_EQ(bad->FailedTimes(), 3);
  EXPECT_EQ(info.Error, 1);
  EXPECT_EQ(filesFailed, 1);
  EXPECT_EQ(q.NextItem(), nullptr);  // not retried twice
  // Each completion notifies subscribers and writes a log and snapshot line, the failed first
  // attempt included.
  EXPECT_EQ(completed, (Names{"/bad", "/good", "/bad"}));
  EXPECT_EQ(calls, (Names{"log /bad", "snap /bad", "log /good", "snap /good", "log /bad",
                          "snap /bad"}));
  EXPECT_GT(bad->Timestamp, 0.0);
}

TEST_F(FileQueueFixture, FailThenSucceedCountsBytesOnce) {
  TFileItem* f = Add("f", faUpdateTarget);
  q.RefreshHelperContainer();
  for (TFileItemState outcome : {fsError, fsSuccessfully}) {
    ASSERT_EQ(q.NextItem(), f);
    info.BytesCopied += 10;
    f->BytesCopied += 10;
    f->State = outcome;
    q.CompleteItem(f);
  }
  // The 10 bytes of the failed attempt are taken back, so only the successful attempt counts.
  EXPECT_EQ(info.BytesCopied, 10);
  EXPECT_EQ(info.Succeed, 1);
  EXPECT_EQ(info.Error, 0);
}

TEST_F(FileQueueFixture, CompletedTwiceStaysConsistent) {
  TFileItem* ok = Add("ok", faAddTarget);
  TFileItem* bad = Add("bad", faAddTarget);
  TFileItem* early = Add("early", faAddTarget);
  q.RefreshHelperContainer();
  ok->State = fsSuccessfully;
  // Completing an item that was never handed out takes it off the hand-out list.
  q.CompleteItem(ok);  // completed while still listed: never handed out afterwards
  q.CompleteItem(ok);
  EXPECT_EQ(info.Succeed, 1);
  bad->State = fsError;
  q.CompleteItem(bad);
  q.CompleteItem(bad);  // second failure without a hand-out in between: final, unlisted
  EXPECT_EQ(info.Error, 1);
  q.CompleteItem(nullptr);
  EXPECT_EQ(Drain(), (Names{"early"}));
  // The four items (root included) stay stored although only "early" is handed out.
  EXPECT_EQ(q.Count(), 4u);
  (void)early;
}

TEST_F(FileQueueFixture, RefreshNeverHandsOutAnItemInProgress) {
  Add("a", faAddTarget);
  Add("b", faAddTarget);
  q.RefreshHelperContainer();
  TFileItem* taken = q.NextItem();
  // A second refresh must not list "a" again while it is held by its caller.
  q.RefreshHelperContainer();  // e.g. the preview changed actions meanwhile
  std::vector<std::string> rest = Drain();
  EXPECT_EQ(rest, (Names{"b"}));
  taken->State = fsSuccessfully;
  q.CompleteItem(taken);
  q.RefreshHelperContainer();
  EXPECT_TRUE(Drain().empty());  // a is completed, b is still held by its thread
}

TEST(FileQueueClear, ByRunningType) {
  struct Case { TRunningType type; size_t itemsLeft; } cases[] = {
      {rtPreview, 0}, {rtRun, 0}, {rtPreviewRun, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    TFileQueue q;
    q.Link().RunningType = [&] { return c.type; };
    TFileItem* root = TFileItem::CreateRoot(nullptr, "/src", "/dst");
    TFileItem* d = TFileItem::Create(root, "d");
    TFileItem* f = TFileItem::Create(d, "f");
    d->SetIsDirectory(true);
    d->Action = f->Action = faAddTarget;
    for (TFileItem* i : {root, d, f}) ASSERT_TRUE(q.Add(i));
    q.RefreshHelperContainer();
    TFileItem* first = q.NextItem();
    ASSERT_EQ(first, d);
    first->State = fsSuccessfully;
    // f's paths are built through d, so the completed folder stays allocated.
    q.CompleteItem(first);  // stays allocated: f builds its paths through it
    EXPECT_EQ(f->SourceFileName(), "/src/d/f");
    q.Remove(f);  // out of the map, still owned by the queue
    int called = 0;
    q.Notifier.Add("OnFileComplete").Add([&](void*) { ++called; });
    q.Clear();
    EXPECT_EQ(q.Count(), c.itemsLeft);
    EXPECT_EQ(q.NextItem(), nullptr);
    // Clear keeps the named notifier entry but drops its subscribers, so the notification below
    // reaches no one.
    EXPECT_NE(q.Notifier.Find("OnFileComplete"), nullptr);
    q.Notifier.Notify("OnFileComplete", nullptr);
    EXPECT_EQ(called, 0);
    // Whatever Clear kept is freed with the queue (the sanitizer build checks for leaks).
  }
}

TEST_F(FileQueueFixture, RemoveExcludedFromSourceTakesTheWholeSubtree) {
  Add("dir", faAddTarget, true);
  Add("dir/sub", faAddTarget, true);
  Add("dir/sub/x", faAddTarget);
  Add("dir/y", faAddTarget);
  Add("dir.txt", faAddTarget);
  Add("dir b", faAddTarget);
  Add("dir0", faAddTarget, true);
  // This root's source path is "/src/dir", but its target is "/elsewhere", so it and its child are
  // not in the removed subtree.
  TFileItem* other = TFileItem::CreateRoot(nullptr, "/src/dir", "/elsewhere");  // overlapping
  q.Add(other);
  TFileItem* inOther = TFileItem::Create(other, "z");
  q.Add(inOther);
  q.Remove(Find("dir/sub"));  // removed earlier, still owned: must not outlive its parent

  std::unique_ptr<TFileItem> probe(TFileItem::Create(root, "dir"));
  // Removes "dir" and everything under it; siblings whose names only start with "dir" ("dir b",
  // "dir.txt", "dir0") remain.
  q.RemoveExcludedFromSource(probe.get());
  Names left;
  for (TFileItem* i : q.Items()) left.push_back(i->Key());
  EXPECT_EQ(left, (Names{"/src<>/dst", "/src/dir<>/elsewhere", "/src/dir b<>/dst/dir b",
                         "/src/dir.txt<>/dst/dir.txt", "/src/dir/z<>/elsewhere/z",
                         "/src/dir0<>/dst/dir0"}));
  std::unique_ptr<TFileItem> unknown(TFileItem::Create(root, "nothing"));
  q.RemoveExcludedFromSource(unknown.get());
  std::unique_ptr<TFileItem> file(TFileItem::Create(root, "dir.txt"));
  q.RemoveExcludedFromSource(file.get());
  // An unknown name removes nothing; the file "dir.txt" removes just itself, leaving 5 of the 6
  // items.
  EXPECT_EQ(q.Count(), 5u);
}

TEST_F(FileQueueFixture, IdentityIsByteExact) {
  TFileItem* upper = Add("A.txt", faAddTarget);
  TFileItem* lower = Add("a.txt", faAddTarget);
  EXPECT_NE(upper, lower);
  // The root and two items: "A.txt" and "a.txt" are different identities.
  EXPECT_EQ(q.Count(), 3u);
  std::unique_ptr<TFileItem> dup(TFileItem::Create(root, "a.txt"));
  int added = 0;
  q.Notifier.Add("OnFileAdd").Add([&](void*) { ++added; });
  // An item with an already stored identity is refused and raises no "OnFileAdd".
  EXPECT_FALSE(q.Add(dup.get()));  // refused: the caller keeps (and here frees) it
  EXPECT_EQ(added, 0);
  EXPECT_EQ(q.FindItem(dup.get()), lower);

  // Hostile names and a 4,000-byte path are items like any other.
  const Names odd = {"a|b", "x<>y", "line\nbreak", "\xff\xfe", std::string(3990, 'p')};
  for (const std::string& n : odd) Add(n, faAddTarget);
  for (const std::string& n : odd) {
    std::unique_ptr<TFileItem> probe(TFileItem::Create(root, n));
    ASSERT_NE(q.FindItem(probe.get()), nullptr);
    EXPECT_EQ(q.FindItem(probe.get())->SourceName(), n);
  }
  q.RefreshHelperContainer();
  // The two .txt files plus the five odd names; the root is skipped.
  EXPECT_EQ(Drain().size(), 2u + odd.size());
}

// Adding with a hint is only faster: runs in order, out of order, across folders and with
// duplicates end in the same map, the same refusals and one "OnFileAdd" per item stored.
TEST_F(FileQueueFixture, AddingWithAHintStoresWhatAPlainAddStores) {
  Add("d", faNone, true);
  Add("d/m", faNone);
  TFileItem* d = Find("d");
  int added = 0;
  q.Notifier.Add("OnFileAdd").Add([&](void*) { ++added; });
  struct Step { TFileItem* parent; std::string name; bool stored; } steps[] = {
      {root, "b", true}, {root, "c", true}, {root, "e", true},  // an ascending run
      {root, "a", true},                                         // behind the hint
      {root, "c", false},                                        // a duplicate
      {d, "a", true}, {d, "m", false}, {d, "z", true},           // another folder, same hint
      {root, "zz", true}, {root, "d0", true},
  };
  // The same hint is passed to every insertion, whether the new item falls before or after it.
  auto hint = q.Items().end();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<TFileItem> item(TFileItem::Create(s.parent, s.name));
    EXPECT_EQ(q.Add(item.get(), hint), s.stored);
    if (s.stored) item.release();  // the queue's now
  }
  // Eight of the ten steps store an item; the duplicate "c" and "d/m" are refused.
  EXPECT_EQ(added, 8);
  std::vector<std::string> order;
  for (const TFileItem* i : q.Items()) order.push_back(Rel(*i));
  // Sorted by bytes of the path pair: "/d/z" comes before "/d0" because '/' is below '0'.
  EXPECT_EQ(order, (std::vector<std::string>{"", "/a", "/b", "/c", "/d", "/d/a", "/d/m", "/d/z", "/d0", "/e", "/zz"}));
}

TEST_F(FileQueueFixture, ConcurrentHandOutGivesEveryItemOnce) {
  for (int i = 0; i < 2000; ++i) Add(std::string("f").append(std::to_string(i)), faAddTarget);
  q.RefreshHelperContainer();
  std::mutex m;
  std::multiset<TFileItem*> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      while (TFileItem* i = q.NextItem()) {
        std::lock_guard<std::mutex> lock(m);
        seen.insert(i);
      }
    });
  for (auto& t : threads) t.join();
  // Equal sizes of the multiset and the set mean no item was handed out twice and none was lost.
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(std::set<TFileItem*>(seen.begin(), seen.end()).size(), 2000u);
}
