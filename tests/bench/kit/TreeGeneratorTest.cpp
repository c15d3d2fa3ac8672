/*
 * Tests the seeded tree generator and its companions. A seed must give identical trees whatever
 * the thread count, and presets and overrides must match their shapes. A planned change set must
 * apply the same on any copy, generation by generation. A perturbation must delete a fixed count
 * of non-anchor files. TreeWalker, CompareTrees and ListTree independently check what was written.
 */
#include "bench/kit/TreeGenerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bench/kit/ChangeSet.h"
#include "bench/kit/TreeCompare.h"
#include "bench/kit/TreeWalker.h"
#include "tests/support/TempDir.h"

using namespace benchkit;

namespace {

// A small shape of 300 files at depth 2 with fan-out 3, plus 2 large files from 3 << 20 (3 MiB) to
// 4 << 20 (4 MiB).
TTreeShape SmallShape(uint64_t seed) {
  TTreeShape s;
  s.Name = "test";
  s.Seed = seed;
  s.Files = 300;
  s.Depth = 2;
  s.FanOut = 3;
  s.MinSize = 0;
  s.MaxSize = 5000;
  s.LargeFiles = 2;
  s.LargeMinSize = 3 << 20;  // larger than one write buffer
  s.LargeMaxSize = 4 << 20;
  return s;
}

// Options for an exact comparison: zero time tolerance and two threads.
TCompareOptions Exact() {
  TCompareOptions o;
  o.TimeToleranceNs = 0;
  o.Threads = 2;
  return o;
}

}  // namespace

TEST(BenchTreeGenerator, SameSeedGivesTheSameTreeWhateverTheThreadCount) {
  TempDir dir;
  const TTreeLayout layout(SmallShape(7));
  // The same layout is generated with 1 and then 4 threads.
  ASSERT_EQ(GenerateTree(layout, dir / "a", 1).Error, "");
  const TGenerateResult b = GenerateTree(layout, dir / "b", 4);
  ASSERT_EQ(b.Error, "");
  EXPECT_TRUE(CompareTrees(dir / "a", dir / "b", Exact()).Equal());

  const TWalkTotals t = WalkTree(dir / "a", 1);
  // The walk counts 302 files: the 300 files plus the 2 large ones.
  EXPECT_EQ(t.Files, 302u);
  EXPECT_EQ(t.Folders, 12u);  // 3 + 9 below the root
  EXPECT_EQ(t.Bytes, b.Bytes);
  // A three-thread walk must give the same totals as the single-threaded one.
  const TWalkTotals parallel = WalkTree(dir / "a", 3);
  EXPECT_EQ(parallel.Files, t.Files);
  EXPECT_EQ(parallel.Folders, t.Folders);
  EXPECT_EQ(parallel.Bytes, t.Bytes);

  // A different seed must give a different tree.
  ASSERT_EQ(GenerateTree(TTreeLayout(SmallShape(8)), dir / "c", 2).Error, "");
  EXPECT_FALSE(CompareTrees(dir / "a", dir / "c", Exact()).Equal());
  // Writing into an existing tree must not silently mix two trees.
  EXPECT_NE(GenerateTree(layout, dir / "a", 1).Error, "");
}

TEST(BenchTreeGenerator, PresetsHaveTheAdvertisedShape) {
  // Expected file count and size bounds for each preset; the million preset's files are all empty.
  struct Case { const char* name; uint64_t files; uint64_t minSize, maxSize; } cases[] = {
      {"small", 20012, 1024, 1 << 20}, {"many", 200000, 16, 2048},
      {"big", 5, 100u << 20, 200u << 20}, {"million", 1000000, 0, 0}};
  for (const auto& c : cases) {
    const auto shape = FindPreset(c.name);
    ASSERT_TRUE(shape) << c.name;
    EXPECT_EQ(shape->TotalFiles(), c.files) << c.name;
    const TTreeLayout layout(*shape);
    // Every 997th file is sampled rather than all, to keep the million preset quick.
    for (uint64_t i = 0; i < layout.FileCount(); i += 997) {
      const TFileFacts f = layout.File(i);
      EXPECT_GE(f.Size, c.minSize) << c.name << " " << i;
      EXPECT_LE(f.Size, c.maxSize) << c.name << " " << i;
      EXPECT_NE(f.Name[0], '.');  // hidden files would be filtered by default
    }
  }
  // An unknown preset name gives an empty result.
  EXPECT_FALSE(FindPreset("huge"));
  TTreeShape s = *FindPreset("small");
  // ApplyOverride returns an empty string on success, and a message for a non-numeric value or an
  // unknown key, as the next calls show.
  EXPECT_EQ(ApplyOverride(s, "files=10"), "");
  EXPECT_EQ(s.Files, 10u);
  EXPECT_NE(ApplyOverride(s, "files=ten"), "");
  EXPECT_NE(ApplyOverride(s, "colour=1"), "");
}

TEST(BenchTreeGenerator, ChangeSetIsDeterministicAndDoesWhatItSays) {
  TempDir dir;
  const TTreeLayout layout(SmallShape(3));
  ASSERT_EQ(GenerateTree(layout, dir / "before", 2).Error, "");
  ASSERT_EQ(GenerateTree(layout, dir / "x", 2).Error, "");
  ASSERT_EQ(GenerateTree(layout, dir / "y", 3).Error, "");
  // The plan depends only on the layout, so x and y, built with different thread counts, must end
  // equal after it.
  const TChangeSet changes = PlanChangeSet(layout);
  EXPECT_EQ(changes.Modified.size(), 3u);
  EXPECT_EQ(changes.Deleted.size(), 3u);
  EXPECT_EQ(changes.Added.size(), 3u);
  // RenamedFolder is an index, negative for none; here a level-2 folder must have been chosen.
  ASSERT_GE(changes.RenamedFolder, 0);
  EXPECT_EQ(layout.FolderLevel(static_cast<size_t>(changes.RenamedFolder)), 2u);
  ASSERT_EQ(ApplyChangeSet(layout, changes, dir / "x"), "");
  ASSERT_EQ(ApplyChangeSet(layout, changes, dir / "y"), "");
  EXPECT_TRUE(CompareTrees(dir / "x", dir / "y", Exact()).Equal());

  const std::string renamed = layout.FolderPath(static_cast<size_t>(changes.RenamedFolder));
  auto inRenamed = [&](const std::string& path) { return path.rfind(renamed + "/", 0) == 0; };
  struct stat st;
  // The renamed folder's old path no longer exists.
  EXPECT_NE(stat((dir / "x/" + renamed).c_str(), &st), 0);
  for (uint64_t i : changes.Deleted) {
    EXPECT_FALSE(layout.IsAnchor(i));
    // Files inside the renamed folder moved with it, so their old paths are skipped.
    if (!inRenamed(layout.FilePath(i))) {
      EXPECT_NE(stat((dir / "x/" + layout.FilePath(i)).c_str(), &st), 0);
    }
  }
  for (uint64_t i : changes.Modified) {
    const std::string p = layout.FilePath(i);
    // Modified files outside the renamed folder must still exist at their paths.
    if (inRenamed(p)) continue;
    ASSERT_EQ(stat((dir / "x/" + p).c_str(), &st), 0) << p;
    EXPECT_GT(st.st_mtime, layout.File(i).MTimeSec) << p;  // newer, so time-based tools see it
  }
  // Against the untouched copy, the old folder is missing and at least every added file is extra.
  const TCompareResult diff = CompareTrees(dir / "before", dir / "x", Exact());
  EXPECT_GE(diff.Missing, 1u);  // the old folder name at least
  EXPECT_GE(diff.Extra, changes.Added.size());

  // Generation 2 undoes the structure (same entries as before) but is itself a change set.
  ASSERT_EQ(ApplyChangeSet(layout, changes, dir / "x", 2), "");
  // After generation 2 both listings must hold the same entries in the same order, so they are
  // compared index by index.
  const TTreeListing before = ListTree(dir / "before"), after = ListTree(dir / "x");
  ASSERT_EQ(before.Entries.size(), after.Entries.size());
  size_t changed = 0;
  for (size_t k = 0; k < before.Entries.size(); ++k) {
    ASSERT_EQ(before.Entries[k].Path, after.Entries[k].Path);
    // Counts files whose modification time changed.
    if (before.Entries[k].Kind == TEntryKind::ekFile && before.Entries[k].MTimeNs != after.Entries[k].MTimeNs) ++changed;
  }
  EXPECT_EQ(changed, changes.Modified.size() + changes.Deleted.size());  // rewritten, re-created
  // Generation 3 applies cleanly on x, which holds generation 2.
  ASSERT_EQ(ApplyChangeSet(layout, changes, dir / "x", 3), "");
  EXPECT_NE(ApplyChangeSet(layout, changes, dir / "y", 3), "");  // y holds generation 1, not 2
}

TEST(BenchTreeGenerator, PerturbationDeletesSpreadFilesButNeverEmptiesAFolder) {
  TempDir dir;
  const TTreeLayout layout(SmallShape(5));
  ASSERT_EQ(GenerateTree(layout, dir / "t", 2).Error, "");
  const auto planned = PlanPerturbation(layout);
  // The perturbation plans exactly 16 files.
  ASSERT_EQ(planned.size(), 16u);
  ASSERT_EQ(ApplyPerturbation(layout, dir / "t"), "");
  ASSERT_EQ(ApplyPerturbation(layout, dir / "t"), "");  // again: already missing is fine
  // The tree has exactly 16 fewer files after two applications, so the second one deleted nothing
  // more.
  EXPECT_EQ(WalkTree(dir / "t").Files, layout.FileCount() - 16);
  // No planned file is an anchor.
  for (uint64_t i : planned) EXPECT_FALSE(layout.IsAnchor(i));
}
