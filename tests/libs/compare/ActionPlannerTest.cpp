#include "libs/compare/ActionPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "libs/base/StrUtils.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/FolderListing.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"
#include "libs/utils/CRC32.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/TempDir.h"

namespace {

const TDateTime kBase = EncodeDateTime(2024, 6, 1, 12, 0, 0);
// kBase plus 0..3599 seconds, encoded as the snapshot reads times back.
TDateTime At(int seconds) { return EncodeDateTime(2024, 6, 1, 12, seconds / 60, seconds % 60); }

constexpr TDateTime kMissing = -1.0;
constexpr int kNone = 99999;  // "no snapshot line"

// One item of a decider table: its two sides, the recorded state and the sizes.
struct TRow {
  const char* what;
  bool folder;
  TDateTime s, t;        // current times (kMissing = the side does not exist)
  int lastS, lastT;      // recorded seconds from kBase, kNone = the snapshot has no line
  int64_t sizeS, sizeT;  // -1 = the side does not exist
  TFileItemAction expected;
  int64_t lastSizeS = kSizeNotRecorded, lastSizeT = kSizeNotRecorded;  // sizes: a record of a pair in step
};

// A small world: a root pair in a temp folder, a snapshot file, one item at a time.
class TPlanWorld {
 public:
  TPlanWorld() {
    FRoot.reset(TFileItem::CreateRoot(nullptr, FTmp / "src", FTmp / "dst"));
    FSnapshot.SetFileName(FTmp / "0001.snapshot");
  }

  // Builds the row's item and the snapshot holding its recorded times (if any).
  std::unique_ptr<TFileItem> Item(const TRow& r, const std::string& name = "f.txt") {
    std::unique_ptr<TFileItem> item(TFileItem::Create(FRoot.get(), name));
    item->SetIsDirectory(r.folder);
    item->SourceModified = r.s;
    item->TargetModified = r.t;
    item->SourceSize = r.sizeS;
    item->TargetSize = r.sizeT;
    EXPECT_TRUE(FSnapshot.BeginAdd());
    if (r.lastS != kNone)
      FSnapshot.Add(item->SourceFileName(), item->TargetFileName(), At(r.lastS), At(r.lastT), r.lastSizeS,
                    r.lastSizeT);
    EXPECT_TRUE(FSnapshot.EndAdd());
    FSnapshot.SetLastCRC(0);
    FSnapshot.Load();
    return item;
  }

  TFileItemAction Plan(const TRow& r, TSyncMethodValue method, TComparisonRule rule = crFileTime,
                       TConflictOption option = coSkip) {
    auto item = Item(r);
    TActionPlanner planner({method, rule, option}, &FSnapshot);
    const TFileItemAction action = planner.Decide(*item);
    EXPECT_EQ(item->Action, action);
    return action;
  }

  TempDir FTmp;
  std::unique_ptr<TFileItem> FRoot;
  TSnapshot FSnapshot;
};

void RunTable(TSyncMethodValue method, TComparisonRule rule, TConflictOption option,
              const std::vector<TRow>& rows) {
  TPlanWorld world;
  for (const auto& r : rows) {
    EXPECT_EQ(FileItemActionName(world.Plan(r, method, rule, option)), FileItemActionName(r.expected))
        << r.what;
  }
}

}  // namespace

// Rows are named after the decider table's rows. Times: 0 = kBase; sizes 10 unless a row
// is about sizes. A file changed since the snapshot has a current time away from its record.

TEST(ActionPlanner, UpdateTargetRows) {
  const std::vector<TRow> byTime = {
      {"1 not in source", false, kMissing, At(0), kNone, kNone, -1, 10, faNone},
      {"2 not in target", false, At(0), kMissing, kNone, kNone, 10, -1, faAddTarget},
      {"3 folder", true, 0.0, 0.0, kNone, kNone, 0, 0, faSkip},
      {"4 known and both changed: conflict", false, At(100), At(50), 0, 0, 10, 10, faConflictSkip},
      {"5 source newer", false, At(100), At(0), kNone, kNone, 10, 10, faUpdateTarget},
      {"6 equal", false, At(0), At(1), kNone, kNone, 10, 20, faSkip},
      {"6 target newer", false, At(0), At(100), kNone, kNone, 10, 10, faSkip},
      {"4 only the source changed: no conflict", false, At(100), At(0), 0, 0, 10, 10, faUpdateTarget},
      {"4 unknown pair changed on both sides: not a conflict here", false, At(100), At(50), kNone, kNone, 10, 10, faUpdateTarget},
  };
  RunTable(SMV_UPDATE_TARGET, crFileTime, coSkip, byTime);

  const std::vector<TRow> bySize = {
      {"7 same size, source newer", false, At(100), At(0), kNone, kNone, 10, 10, faSkip},
      {"8 other size, target newer", false, At(0), At(100), kNone, kNone, 10, 11, faUpdateTarget},
      {"4 conflict before the size rows", false, At(100), At(50), 0, 0, 10, 10, faConflictSkip},
  };
  RunTable(SMV_UPDATE_TARGET, crFileSize, coSkip, bySize);

  RunTable(SMV_UPDATE_DELETE_TARGET, crFileTime, coSkip,
           {{"1 not in source", false, kMissing, At(0), kNone, kNone, -1, 10, faDeleteTarget},
            {"1 folder not in source", true, kMissing, 0.0, kNone, kNone, -1, 0, faDeleteTarget},
            {"5 source newer", false, At(100), At(0), kNone, kNone, 10, 10, faUpdateTarget}});
}

TEST(ActionPlanner, ExactCopyRows) {
  RunTable(SMV_EXACT_COPY, crFileTime, coSkip,
           {{"1 not in source", false, kMissing, At(0), kNone, kNone, -1, 10, faDeleteTarget},
            {"2 not in target", false, At(0), kMissing, kNone, kNone, 10, -1, faAddTarget},
            {"3 equal", false, At(0), At(2), kNone, kNone, 10, 20, faSkip},
            {"4 source newer", false, At(100), At(0), kNone, kNone, 10, 10, faUpdateTarget},
            {"4 target newer is overwritten", false, At(0), At(100), kNone, kNone, 10, 10, faUpdateTarget},
            {"no conflicts even when both changed", false, At(100), At(50), 0, 0, 10, 10, faUpdateTarget},
            {"folder on both sides", true, 0.0, 0.0, kNone, kNone, 0, 0, faSkip}});
  RunTable(SMV_EXACT_COPY, crFileSize, coSkip,
           {{"5 same size", false, At(0), At(100), kNone, kNone, 10, 10, faSkip},
            {"6 other size", false, At(0), At(0), kNone, kNone, 10, 11, faUpdateTarget},
            {"folder on both sides", true, 0.0, 0.0, kNone, kNone, 0, 0, faSkip}});
  RunTable(SMV_EXACT_COPY, crFileCRC, coSkip,
           {{"folder on both sides", true, 0.0, 0.0, kNone, kNone, 0, 0, faSkip}});
}

TEST(ActionPlanner, BiSynchronizeFirstRunRows) {
  const std::vector<TRow> rows = {
      {"1 not in target", false, At(0), kMissing, kNone, kNone, 10, -1, faAddTarget},
      {"2 not in source", false, kMissing, At(0), kNone, kNone, -1, 10, faAddSource},
      {"3 folder", true, 0.0, 0.0, kNone, kNone, 0, 0, faSkip},
      {"5 target newer", false, At(0), At(100), kNone, kNone, 10, 10, faUpdateSource},
      {"6 equal", false, At(0), At(2), kNone, kNone, 10, 10, faSkip},
      {"7 source newer", false, At(100), At(0), kNone, kNone, 10, 10, faUpdateTarget},
      // Was faSkip: two different files counted as in step, and were recorded so.
      {"6 equal times, other sizes: both count as changed", false, At(0), At(2), kNone, kNone, 10, 20, faConflictSkip},
  };
  RunTable(SMV_BI_SYNCHRONIZE, crFileTime, coSkip, rows);
  RunTable(SMV_BI_SYNC_EXPAND, crFileTime, coSkip, rows);  // no deletions to differ in
  RunTable(SMV_BI_SYNCHRONIZE, crFileSize, coSkip,
           {{"4 same size, target newer", false, At(0), At(100), kNone, kNone, 10, 10, faSkip},
            {"5 other size still goes by time", false, At(0), At(100), kNone, kNone, 10, 11, faUpdateSource},
            // Was faSkip (the same fault as above).
            {"6 other size but equal times: a conflict", false, At(0), At(0), kNone, kNone, 10, 11, faConflictSkip}});
}

TEST(ActionPlanner, BiSynchronizeLaterRunRows) {
  RunTable(SMV_BI_SYNCHRONIZE, crFileTime, coSkip,
           {{"1 deleted in the target", false, At(0), kMissing, 0, 0, 10, -1, faDeleteSource},
            // Was faDeleteSource: the only copy of the change was deleted.
            {"1 deleted in the target, but the source changed: copied back", false, At(500), kMissing, 0, 0, 10, -1, faAddTarget},
            {"2 deleted in the source, but the target changed: copied back", false, kMissing, At(1), 0, 0, -1, 10, faAddSource},
            {"2 deleted in the source", false, kMissing, At(0), 0, 0, -1, 10, faDeleteTarget},
            {"3 folder", true, 0.0, 0.0, 0, 0, 0, 0, faSkip},
            {"5 equal", false, At(0), At(0), 0, 0, 10, 10, faSkip, 10, 10},
            {"6 target changed", false, At(0), At(100), 0, 0, 10, 10, faUpdateSource},
            {"7 source changed", false, At(100), At(0), 0, 0, 10, 10, faUpdateTarget},
            {"6 both changed, target newer: conflict", false, At(50), At(100), 0, 0, 10, 10, faConflictSkip},
            {"7 both changed, source newer: conflict", false, At(100), At(50), 0, 0, 10, 10, faConflictSkip},
            // Was faUpdateSource: a change within the tolerance was overwritten unseen.
            {"a change of 2 s is a change: both changed", false, At(2), At(100), 0, 0, 10, 10, faConflictSkip},
            {"a change of 1 s on one side: that side wins", false, At(1), At(0), 0, 0, 10, 10, faUpdateTarget},
            {"only the source changed, to an older time: it wins", false, At(-50 + 100), At(200), 100, 200, 10, 10, faUpdateTarget},
            {"only the target changed while the source is newer: it wins", false, At(900), At(300), 900, 200, 10, 10, faUpdateSource},
            {"unchanged and different (a line without sizes): a conflict", false, At(0), At(100), 0, 100, 10, 10, faConflictSkip}});
  RunTable(SMV_BI_SYNC_EXPAND, crFileTime, coSkip,
           {{"1 deleted in the target is copied back", false, At(0), kMissing, 0, 0, 10, -1, faAddTarget},
            {"2 deleted in the source is copied back", false, kMissing, At(0), 0, 0, -1, 10, faAddSource},
            {"7 both changed: conflict", false, At(100), At(50), 0, 0, 10, 10, faConflictSkip}});
  RunTable(SMV_BI_SYNCHRONIZE, crFileSize, coSkip,
           // Was faSkip: two different edits of one size were taken for a pair in step (the
           // content decides; these files cannot be read, which proves nothing).
           {{"4 same size after both changed: the content decides", false, At(100), At(50), 0, 0, 10, 10,
             faConflictSkip},
            {"6 other size goes by time", false, At(0), At(100), 0, 0, 10, 11, faUpdateSource}});
}

TEST(ActionPlanner, ARecordOfAPairInStepIsTrustedAndItsSizesTellChanges) {
  for (TSyncMethodValue method : {SMV_BI_SYNCHRONIZE, SMV_BI_SYNC_EXPAND}) {
    RunTable(method, crFileTime, coSkip,
             {{"settled by content with other times, unchanged: still in step", false, At(0), At(100), 0, 100, 10, 10,
               faSkip, 10, 10},
              {"the same without sizes: nothing says they were in step", false, At(0), At(100), 0, 100, 10, 10,
               faConflictSkip},
              {"a size change at the same second is a change", false, At(0), At(0), 0, 0, 11, 10, faUpdateTarget, 10, 10},
              {"a size change on both sides at the same second", false, At(0), At(0), 0, 0, 11, 12, faConflictSkip, 10,
               10},
              // The record keeps whole seconds; the listing has the fraction too.
              {"the fraction of a second the record drops is no change", false, At(100) + 0.7 / SecsPerDay,
               At(0) + 0.2 / SecsPerDay, 100, 0, 10, 10, faSkip, 10, 10},
              {"the next whole second is a change", false, At(101) + 0.1 / SecsPerDay, At(0), 100, 0, 10, 10,
               faUpdateTarget, 10, 10}});
  }
}

TEST(ActionPlanner, ConflictOptionsPerMethod) {
  // A conflict (both sides changed since the snapshot) with the source or the target newer.
  const TRow srcNewer = {"source newer", false, At(100), At(50), 0, 0, 10, 10, faNone};
  const TRow tgtNewer = {"target newer", false, At(50), At(100), 0, 0, 10, 10, faNone};
  struct Case { TSyncMethodValue method; TConflictOption option; TFileItemAction ifSrcNewer, ifTgtNewer; } cases[] = {
      {SMV_UPDATE_TARGET, coSkip, faConflictSkip, faConflictSkip},
      {SMV_UPDATE_TARGET, coCopyToSource, faConflictUpdateSource, faConflictUpdateSource},
      {SMV_UPDATE_TARGET, coCopyToTarget, faConflictUpdateTarget, faConflictUpdateTarget},
      {SMV_UPDATE_TARGET, coOverwriteOlder, faConflictUpdateTarget, faConflictUpdateSource},
      {SMV_UPDATE_TARGET, coAuto, faConflictUpdateTarget, faConflictUpdateTarget},
      {SMV_UPDATE_DELETE_TARGET, coAuto, faConflictUpdateTarget, faConflictUpdateTarget},
      {SMV_BI_SYNCHRONIZE, coSkip, faConflictSkip, faConflictSkip},
      {SMV_BI_SYNCHRONIZE, coCopyToSource, faConflictUpdateSource, faConflictUpdateSource},
      {SMV_BI_SYNCHRONIZE, coCopyToTarget, faConflictUpdateTarget, faConflictUpdateTarget},
      {SMV_BI_SYNCHRONIZE, coOverwriteOlder, faConflictUpdateTarget, faConflictUpdateSource},
      {SMV_BI_SYNCHRONIZE, coAuto, faConflictUpdateTarget, faConflictUpdateSource},
      {SMV_BI_SYNC_EXPAND, coAuto, faConflictUpdateTarget, faConflictUpdateSource},
      {SMV_BI_SYNC_EXPAND, coCopyToSource, faConflictUpdateSource, faConflictUpdateSource},
  };
  TPlanWorld world;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " option " << int(c.option));
    EXPECT_STREQ(FileItemActionName(world.Plan(srcNewer, c.method, crFileTime, c.option)),
                 FileItemActionName(c.ifSrcNewer));
    EXPECT_STREQ(FileItemActionName(world.Plan(tgtNewer, c.method, crFileTime, c.option)),
                 FileItemActionName(c.ifTgtNewer));
  }
}

TEST(ActionPlanner, ProcessConflictItemOnEqualTimesAndWithoutAMethod) {
  TPlanWorld world;
  const TRow equal = {"equal", false, At(0), At(0), kNone, kNone, 10, 10, faNone};
  struct Case { TSyncMethodValue method; TConflictOption option; TFileItemAction expected; } cases[] = {
      {SMV_BI_SYNCHRONIZE, coOverwriteOlder, faUpdateTarget},  // cmp 0: unchanged
      {SMV_BI_SYNCHRONIZE, coAuto, faUpdateTarget},
      {SMV_NONE, coAuto, faUpdateTarget},
      {SMV_NONE, coCopyToSource, faConflictUpdateSource},
  };
  for (const auto& c : cases) {
    auto item = world.Item(equal);
    item->Action = faUpdateTarget;
    TActionPlanner planner({c.method, crFileTime, c.option}, nullptr);
    EXPECT_EQ(planner.ProcessConflictItem(*item), c.expected);
    EXPECT_EQ(item->Action, c.expected);
  }
}

TEST(ActionPlanner, NoMethodDecidesNothing) {
  TPlanWorld world;
  auto item = world.Item({"", false, At(100), kMissing, kNone, kNone, 10, -1, faNone});
  item->Action = faSkip;
  TActionPlanner planner({SMV_NONE, crFileTime, coSkip}, &world.FSnapshot);
  EXPECT_EQ(planner.Decide(*item), faSkip);
}

TEST(ActionPlanner, TimeToleranceIsTwoSecondsByDefault) {
  RunTable(SMV_EXACT_COPY, crFileTime, coSkip,
           {{"2 s apart", false, At(0), At(2), kNone, kNone, 10, 10, faSkip},
            {"3 s apart", false, At(0), At(3), kNone, kNone, 10, 10, faUpdateTarget},
            {"milliseconds only", false, At(0) + 0.9 / SecsPerDay, At(0), kNone, kNone, 10, 10, faSkip}});
}

TEST(ActionPlanner, ContentByCRC) {
  TPlanWorld world;
  const std::string src = world.FTmp / "src", dst = world.FTmp / "dst";
  WriteTextFile(src + "/same", "hello");
  WriteTextFile(dst + "/same", "hello");
  WriteTextFile(src + "/other", "hello");
  WriteTextFile(dst + "/other", "world");
  struct Case { const char* name; TSyncMethodValue method; TFileItemAction expected; } cases[] = {
      {"same", SMV_UPDATE_TARGET, faSkip},
      {"other", SMV_UPDATE_TARGET, faUpdateTarget},
      {"same", SMV_EXACT_COPY, faSkip},
      {"other", SMV_EXACT_COPY, faUpdateTarget},
      {"missing-both", SMV_EXACT_COPY, faSkip},  // neither opens: 0 = 0
      {"same", SMV_BI_SYNCHRONIZE, faSkip},
      {"other", SMV_BI_SYNCHRONIZE, faUpdateSource},  // not the same: decided by time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = world.Item({c.name, false, At(0), At(100), kNone, kNone, 5, 5, faNone}, c.name);
    TActionPlanner planner({c.method, crFileCRC, coSkip}, &world.FSnapshot);
    EXPECT_STREQ(FileItemActionName(planner.Decide(*item)), FileItemActionName(c.expected));
  }
  // A stop ends the checksum early; the answer is then meaningless but comes at once.
  bool stopped = true;
  auto item = world.Item({"", false, At(0), At(100), kNone, kNone, 5, 5, faNone}, "other");
  TActionPlanner planner({SMV_EXACT_COPY, crFileCRC, coSkip}, nullptr, [&] { return stopped; });
  planner.Decide(*item);
}

TEST(ActionPlanner, SnapshotTimesAreCopiedIntoTheItem) {
  TPlanWorld world;
  auto item = world.Item({"", false, At(100), At(0), 7, 9, 10, 10, faNone});
  TActionPlanner planner({SMV_BI_SYNCHRONIZE, crFileTime, coSkip}, &world.FSnapshot);
  planner.Decide(*item);
  EXPECT_EQ(item->LastSourceModified, At(7));
  EXPECT_EQ(item->LastTargetModified, At(9));
  // A pair the snapshot does not know keeps -1.0 on both sides.
  auto other = world.Item({"", false, At(100), At(0), kNone, kNone, 10, 10, faNone}, "g.txt");
  planner.Decide(*other);
  EXPECT_TRUE(other->UnknownState());
}

// ---- BuildItemActions over listed fixture trees ----

namespace {

// Two roots in a temp folder, listed and planned like a run does.
struct TRunWorld {
  TempDir Tmp;
  std::string Src = Tmp / "src";
  std::string Dst = Tmp / "dst";
  TFileQueue Queue;
  TExclude Exclusion{nullptr};
  TInclude Inclusion;
  TTaskInfo Info;
  TSnapshot Snapshot;
  TPlanContext Plan;
  std::vector<std::string> Statuses, Debug, StateDescs;
  int ScanEvents = 0;
  TScanFileQueue LastScan;

  TRunWorld(TSyncMethodValue method, TComparisonRule rule = crFileTime, TConflictOption option = coSkip) {
    mkdir(Src.c_str(), 0755);
    mkdir(Dst.c_str(), 0755);
    Exclusion.SetValue({});
    Snapshot.SetFileName(Tmp / "0001.snapshot");
    Plan.Settings = {method, rule, option};
    Plan.Queue = &Queue;
    Plan.Snapshot = &Snapshot;
    Plan.Exclusion = &Exclusion;
    Plan.Info = &Info;
    Plan.SetStatus = [&](TTaskState s) { Statuses.push_back(std::to_string(int(s))); };
    Plan.SetStateDesc = [&](const std::string& s) { StateDescs.push_back(s); };
    Plan.Text = [](const char* key) { return std::string(key) + ":"; };
    Plan.Debug = [&](const std::string& l) { Debug.push_back(l); };
    Queue.Notifier.Add(TNotifier::ScanFileQueueKey).Add([&](void* p) {
      ++ScanEvents;
      LastScan = *static_cast<TScanFileQueue*>(p);
    });
  }

  void List() {
    TListingContext c;
    c.Queue = &Queue;
    c.Exclusion = &Exclusion;
    c.Inclusion = &Inclusion;
    c.Method = Plan.Settings.Method;
    c.SourceInfo = &Info.SourceInfo;
    c.TargetInfo = &Info.TargetInfo;
    c.Threads = 0;
    TFolderListing listing(c);
    listing.CreateRootItems({{Src, Dst}});
    listing.ScanSource();
    listing.ScanTarget();
  }

  // Records the current pairs as the previous synchronisation left them.
  void RecordSnapshot() {
    List();
    ASSERT_TRUE(Snapshot.BeginAdd());
    for (const TFileItem* item : Queue.Items())
      Snapshot.Add(item->SourceFileName(), item->TargetFileName(), item->SourceModified, item->TargetModified);
    ASSERT_TRUE(Snapshot.EndAdd());
    Queue.Clear();
  }

  // "rel action" per item in map order after listing and planning.
  std::vector<std::string> Run() {
    List();
    return PlanAndDescribe();
  }
  std::vector<std::string> PlanAndDescribe() {
    BuildItemActions(Plan);
    std::vector<std::string> out;
    for (const TFileItem* item : Queue.Items()) {
      std::string rel = item->SourceFileName().substr(Src.size());
      out.push_back((rel.empty() ? "(root)" : rel) + " " + FileItemActionName(item->Action));
    }
    return out;
  }
};

}  // namespace

TEST(BuildItemActions, TwoWayFirstRunAndLaterRun) {
  // First run: one-sided files go across, the newer side wins, nothing is deleted.
  TRunWorld first(SMV_BI_SYNCHRONIZE);
  BuildTree(first.Src, "both@1700000000=aa; newer-src@1700000100; newer-dst@1700000000; only-src; d/in-src");
  BuildTree(first.Dst, "both@1700000000=aa; newer-src@1700000000; newer-dst@1700000100; only-dst; d/");
  EXPECT_EQ(first.Run(), (std::vector<std::string>{
                             "(root) faSkip", "/both faSkip", "/d faSkip", "/d/in-src faAddTarget",
                             "/newer-dst faUpdateSource", "/newer-src faUpdateTarget", "/only-dst faAddSource",
                             "/only-src faAddTarget"}));

  // Later run: deletions since the snapshot are carried over, changes go across, and
  // changes on both sides are conflicts.
  TRunWorld later(SMV_BI_SYNCHRONIZE);
  const char* tree =
      "keep@1700000000; del-in-dst@1700000000; del-in-src@1700000000; del-changed@1700000000; "
      "changed@1700000000; both@1700000000";
  BuildTree(later.Src, tree);
  BuildTree(later.Dst, tree);
  later.RecordSnapshot();
  for (const char* gone : {"/del-in-dst", "/del-changed"}) unlink((later.Dst + gone).c_str());
  unlink((later.Src + "/del-in-src").c_str());
  // Changed meanwhile (a change beats a deletion; the old row planned del-changed's deletion).
  BuildTree(later.Src, "changed@1700000500; both@1700000300=s; del-changed@1700000900");
  BuildTree(later.Dst, "both@1700000400=t");
  EXPECT_EQ(later.Run(), (std::vector<std::string>{
                             "(root) faSkip", "/both faConflictSkip", "/changed faUpdateTarget",
                             "/del-changed faAddTarget", "/del-in-dst faDeleteSource", "/del-in-src faDeleteTarget",
                             "/keep faSkip"}));
  EXPECT_EQ(later.Info.Conflicted, 1);
  EXPECT_EQ(later.Info.FilesNeedToBeSynced, 4);
  EXPECT_EQ(later.Info.FoldersNeedToBeSynced, 0);
}

TEST(BuildItemActions, AFolderDeletedOnOneSideKeepsWhatIsNewInsideItOnTheOther) {
  TRunWorld w(SMV_BI_SYNCHRONIZE);
  const char* tree = "d/old@1700000000; gone/a@1700000000";
  BuildTree(w.Src, tree);
  BuildTree(w.Dst, tree);
  w.RecordSnapshot();
  RemoveDeepTree(w.Src + "/d");
  RemoveDeepTree(w.Src + "/gone");
  BuildTree(w.Dst, "d/new@1700000500; d/e/deeper@1700000500");
  std::vector<std::string> infos;
  w.Plan.AddInfo = [&](const std::string& line) { infos.push_back(line); };
  // Before, d was deleted in the target with everything in it, new files included.
  EXPECT_EQ(w.Run(), (std::vector<std::string>{"(root) faSkip", "/d faAddSource", "/d/e faAddSource",
                                               "/d/e/deeper faAddSource", "/d/new faAddSource", "/d/old faDeleteTarget",
                                               "/gone faDeleteTarget", "/gone/a faDeleteTarget"}));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].rfind(w.Dst + "/d: deleted on the other side", 0), 0u) << infos[0];
}

TEST(BuildItemActions, AFileTurnedIntoAFolderIsDecidedByTheConflictOption) {
  struct Case {
    TConflictOption option;
    bool snapshot;
    const char* x;      // the pair's action
    const char* inner;  // what is inside the folder
  } cases[] = {
      {coAuto, true, "faConflictUpdateTarget", "faAddTarget"},  // the changed side wins
      {coOverwriteOlder, true, "faConflictUpdateTarget", "faAddTarget"},
      {coCopyToTarget, true, "faConflictUpdateTarget", "faAddTarget"},
      {coCopyToSource, true, "faConflictUpdateSource", "faNone"},  // the folder goes aside whole
      {coSkip, true, "faConflictSkip", "faNone"},
      {coAuto, false, "faConflictSkip", "faNone"},  // never seen together: nothing tells
      {coCopyToTarget, false, "faConflictUpdateTarget", "faAddTarget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << int(c.option) << (c.snapshot ? " with" : " without") << " snapshot");
    TRunWorld w(SMV_BI_SYNCHRONIZE, crFileTime, c.option);
    BuildTree(w.Src, "x@1700000000=file");
    BuildTree(w.Dst, "x@1700000000=file");
    if (c.snapshot) w.RecordSnapshot();
    unlink((w.Src + "/x").c_str());
    BuildTree(w.Src, "x/inner@1700000500=in");
    EXPECT_EQ(w.Run(), (std::vector<std::string>{"(root) faSkip", std::string("/x ") + c.x,
                                                 std::string("/x/inner ") + c.inner}));
  }
}

TEST(BuildItemActions, RunTimeExclusionsAreLeftAlone) {
  // The snapshot knows everything; the target side of "locked" could not be listed, so
  // its source files look deleted in the target. They must not be deleted from the source.
  TRunWorld w(SMV_BI_SYNCHRONIZE);
  BuildTree(w.Src, "locked/a@1700000000; locked/b@1700000000; free@1700000000");
  BuildTree(w.Dst, "locked/a@1700000000; locked/b@1700000000; free@1700000000");
  w.RecordSnapshot();
  RemoveDeepTree(w.Dst + "/locked");
  mkdir((w.Dst + "/locked").c_str(), 0755);
  w.List();
  w.Exclusion.RuntimeExclusion.push_back(w.Dst + "/locked");  // as the listing of it would add
  EXPECT_EQ(w.PlanAndDescribe(), (std::vector<std::string>{"(root) faSkip", "/free faSkip", "/locked faNone",
                                               "/locked/a faNone", "/locked/b faNone"}));
  EXPECT_EQ(w.Info.FilesNeedToBeSynced, 0);
}

TEST(BuildItemActions, CountsAndScanProgress) {
  TRunWorld w(SMV_UPDATE_TARGET);
  BuildTree(w.Src, "new=12345; newer@1700000100=123; same@1700000000=1; dir/");
  BuildTree(w.Dst, "newer@1700000000=1; same@1700000000=1; extra=1234567");
  const auto actions = w.Run();
  EXPECT_EQ(actions, (std::vector<std::string>{"(root) faSkip", "/dir faAddTarget", "/extra faNone", "/new faAddTarget",
                                               "/newer faUpdateTarget", "/same faSkip"}));
  EXPECT_EQ(w.Info.FilesNeedToBeSynced, 2);
  EXPECT_EQ(w.Info.FoldersNeedToBeSynced, 1);
  EXPECT_EQ(w.Info.BytesToCopy, 5 + 3);
  // n + 1 scan events, the last one with position n.
  EXPECT_EQ(w.ScanEvents, 7);
  EXPECT_EQ(w.LastScan.Index, 6);
  EXPECT_EQ(w.LastScan.Total, 6);
  EXPECT_EQ(w.Statuses.front(), std::to_string(int(tsBuildFileListBegin)));
  EXPECT_EQ(w.Statuses.back(), std::to_string(int(tsBuildFileListEnd)));
  EXPECT_EQ(w.StateDescs.front(), "GenFilelist:");
  EXPECT_EQ(w.Debug, (std::vector<std::string>{" BuildItemActions BEGIN", " BuildItemActions DONE"}));
}

TEST(BuildItemActions, ProgressEvery800Milliseconds) {
  TRunWorld w(SMV_EXACT_COPY);
  BuildTree(w.Src, "a; b; c; d; e; f; g");
  int64_t clock = 0;
  w.Plan.NowMs = [&] { return clock += 500; };  // the pass start, then one tick per item
  w.Run();
  // 8 items: reports after items 2, 4, 6 and 8 (1,000 ms since the last each time).
  EXPECT_EQ(w.Debug, (std::vector<std::string>{" BuildItemActions BEGIN", " BuildItemActions 25",
                                               " BuildItemActions 50", " BuildItemActions 75",
                                               " BuildItemActions 100", " BuildItemActions DONE"}));
  EXPECT_EQ(w.StateDescs.back(), "GenFilelist:100%");
}

TEST(BuildItemActions, NoMethodPlansAndCountsNothing) {
  TRunWorld w(SMV_NONE);
  BuildTree(w.Src, "a=1; d/b=2");
  RemoveDeepTree(w.Dst);
  EXPECT_EQ(w.Run(), (std::vector<std::string>{"(root) faAddTarget", "/a faNone", "/d faNone", "/d/b faNone"}));
  EXPECT_EQ(w.ScanEvents, 0);
  EXPECT_EQ(w.Info.FilesNeedToBeSynced + w.Info.FoldersNeedToBeSynced, 0);
}

TEST(BuildItemActions, EmptyFoldersWithNothingToDoAreDropped) {
  TRunWorld w(SMV_EXACT_COPY);
  w.Exclusion.EmptyFolder = false;  // listing keeps empty folders; planning drops them
  BuildTree(w.Src, "in-step/a@1700000000; in-step/b@1700000000; one-to-copy/a@1700000000; one-to-copy/new; "
                   "nested/deeper/a@1700000000");
  BuildTree(w.Dst, "in-step/a@1700000000; in-step/b@1700000000; one-to-copy/a@1700000000; "
                   "nested/deeper/a@1700000000; only-dst/x; only-dst/y");
  TExclude planExclusion(nullptr);
  planExclusion.EmptyFolder = true;
  w.Plan.Exclusion = &planExclusion;
  const auto actions = w.Run();
  // The folders themselves leave the queue; what was inside stays listed (in step).
  EXPECT_EQ(actions, (std::vector<std::string>{
                         "(root) faSkip", "/in-step/a faSkip", "/in-step/b faSkip", "/nested/deeper/a faSkip",
                         "/one-to-copy faSkip", "/one-to-copy/a faSkip",
                         "/one-to-copy/new faAddTarget", "/only-dst faDeleteTarget", "/only-dst/x faDeleteTarget",
                         "/only-dst/y faDeleteTarget"}));
  EXPECT_EQ(w.Info.FilesNeedToBeSynced, 3);
  EXPECT_EQ(w.Info.FoldersNeedToBeSynced, 1);
}

TEST(BuildItemActions, AStopLeavesTheRestUndecidedAndStillFinishes) {
  TRunWorld w(SMV_EXACT_COPY);
  BuildTree(w.Src, "a; b; c; d");
  int asked = 0;
  w.Plan.Breaked = [&] { return ++asked > 2; };
  const auto actions = w.Run();
  EXPECT_EQ(actions, (std::vector<std::string>{"(root) faSkip", "/a faAddTarget", "/b faNone", "/c faNone", "/d faNone"}));
  EXPECT_EQ(w.Statuses.back(), std::to_string(int(tsBuildFileListEnd)));
  EXPECT_EQ(w.Debug.back(), " BuildItemActions DONE");
}

// A damaged snapshot of a two-way task plans by first-run rules what it cannot tell: the
// pairs a cut-off file lost, the pair whose line carries a time that does not read back,
// and every pair when the file's CRC is wrong are kept by copying, never deleted. Lines
// out of order (a file written in completion order) are read as well as sorted ones.
TEST(BuildItemActions, ADamagedSnapshotPlansWhatItCannotReadByFirstRunRules) {
  constexpr int kFiles = 300;
  constexpr int kCut = 120;       // the truncated file keeps lines 0..kCut-1 whole
  constexpr int kBadTime = 201;   // this line's target time does not read back
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "/f%04d", i);
    return std::string(n);
  };
  enum TDamage { dmNone, dmReversed, dmWrongCrc, dmCut, dmBadTime };
  for (TDamage damage : {dmNone, dmReversed, dmWrongCrc, dmCut, dmBadTime}) {
    SCOPED_TRACE(damage);
    TRunWorld w(SMV_BI_SYNCHRONIZE);
    std::string tree;
    for (int i = 0; i < kFiles; ++i) tree += name(i).substr(1) + "@1700000000; ";
    BuildTree(w.Src, tree);
    BuildTree(w.Dst, tree);
    // The lines a run left for every file pair (the root's line is left out).
    w.List();
    std::vector<std::string> lines;
    for (const TFileItem* item : w.Queue.Items()) {
      if (item->IsRootDirectory()) continue;
      std::string line = FormatSnapshotLine(item->SourceFileName(), item->TargetFileName(), item->SourceModified,
                                            item->TargetModified, 0, 0);
      if (damage == dmBadTime && item->SourceFileName() == w.Src + name(kBadTime))
        line = line.substr(0, line.find('|')) + "|13/13/2023|" + DateTimeToText(item->TargetModified);
      lines.push_back(line);
    }
    w.Queue.Clear();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFiles));
    if (damage == dmReversed) std::reverse(lines.begin(), lines.end());
    std::string body;
    for (const auto& l : lines) body += l + "\r\n";
    std::string bytes = "\xFF\xFE" + Utf8ToUtf16LEBytes(body);
    if (damage == dmCut) {
      size_t end = 2;
      for (int i = 0; i < kCut; ++i) end += Utf8ToUtf16LEBytes(lines[i] + "\r\n").size();
      bytes.resize(end + 20);  // and a part of the next line
    }
    WriteTextFile(w.Tmp / "0001.snapshot", bytes);
    // A cut-off file whose CRC was never stored is read as far as it goes.
    const double crc = damage == dmCut ? 0.0 : CRC32OfBuffer(bytes.data(), bytes.size()) + (damage == dmWrongCrc);
    w.Snapshot.SetLastCRC(crc);
    // Every odd file was deleted on the target side since.
    for (int i = 1; i < kFiles; i += 2) unlink((w.Dst + name(i)).c_str());
    const std::vector<std::string> planned = w.Run();
    ASSERT_EQ(planned.size(), static_cast<size_t>(kFiles + 1));
    for (int i = 0; i < kFiles; ++i) {
      const bool known = damage == dmNone || damage == dmReversed || (damage == dmCut && i < kCut) ||
                         (damage == dmBadTime && i != kBadTime);
      const char* action = i % 2 == 0 ? "faSkip" : known ? "faDeleteSource" : "faAddTarget";
      EXPECT_EQ(planned[i + 1], name(i) + " " + action);
    }
  }
}
