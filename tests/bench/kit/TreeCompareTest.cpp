/*
 * Tests CompareTrees on pairs of identical small trees, each damaged in one way. For one and three
 * threads, exactly the matching counter must read one, with one example. A second test covers the
 * time tolerance, metadata-only mode and the error for a missing target.
 */
#include "bench/kit/TreeCompare.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/TempDir.h"

using namespace benchkit;

namespace {

// Sets access and modification times on the path itself, not on a link target, and fails the test
// on error.
void SetTime(const std::string& path, time_t sec) {
  const struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Two equal trees: a.txt, sub/b.txt (both 2001-09-09), an empty folder.
void MakePair(const TempDir& dir) {
  // Builds s and t alike and gives both files the same time, so only the damage step makes them
  // differ.
  for (const char* side : {"s", "t"}) {
    const std::string root = dir / side;
    WriteTextFile(root + "/a.txt", "alpha");
    WriteTextFile(root + "/sub/b.txt", "bravo");
    ASSERT_EQ(mkdir((root + "/empty").c_str(), 0755), 0);
    SetTime(root + "/a.txt", 1000000000);
    SetTime(root + "/sub/b.txt", 1000000000);
  }
}

}  // namespace

TEST(BenchTreeCompare, FindsEveryKindOfDifference) {
  struct Case {
    const char* what;
    void (*damage)(const TempDir&);
    // Points to the TCompareResult counter that this damage must raise.
    uint64_t TCompareResult::*counter;
  } cases[] = {
      // The case a do-nothing or careless tool produces: same size and time, other bytes.
      {"content", [](const TempDir& d) { WriteTextFile(d / "t/a.txt", "ALPHA"); SetTime(d / "t/a.txt", 1000000000); },
       &TCompareResult::ContentDiffers},
      {"missing", [](const TempDir& d) { std::remove((d / "t/sub/b.txt").c_str()); }, &TCompareResult::Missing},
      {"extra", [](const TempDir& d) { WriteTextFile(d / "t/new.txt", "x"); }, &TCompareResult::Extra},
      {"size", [](const TempDir& d) { WriteTextFile(d / "t/a.txt", "alpha!"); SetTime(d / "t/a.txt", 1000000000); },
       &TCompareResult::SizeDiffers},
      {"time", [](const TempDir& d) { SetTime(d / "t/a.txt", 1000000005); }, &TCompareResult::TimeDiffers},
      {"kind", [](const TempDir& d) { rmdir((d / "t/empty").c_str()); WriteTextFile(d / "t/empty", ""); },
       &TCompareResult::KindDiffers},
      {"empty folder missing", [](const TempDir& d) { rmdir((d / "t/empty").c_str()); }, &TCompareResult::Missing},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakePair(dir);
    TCompareOptions options;
    // The pair is checked equal before damage, so any later difference comes from this case alone.
    EXPECT_TRUE(CompareTrees(dir / "s", dir / "t", options).Equal()) << c.what;
    c.damage(dir);
    // Each case runs with one and three threads, and the counts must not depend on the split.
    for (unsigned threads : {1u, 3u}) {
      options.Threads = threads;
      const TCompareResult r = CompareTrees(dir / "s", dir / "t", options);
      EXPECT_FALSE(r.Equal()) << c.what;
      EXPECT_EQ(r.*(c.counter), 1u) << c.what;
      // Differences totals all counters, so 1 shows that no other counter moved.
      EXPECT_EQ(r.Differences(), 1u) << c.what;
      ASSERT_EQ(r.Examples.size(), 1u) << c.what;
    }
  }
}

TEST(BenchTreeCompare, ToleranceAndMetadataOnlyMode) {
  TempDir dir;
  MakePair(dir);
  // One second off is within the default tolerance.
  SetTime(dir / "t/a.txt", 1000000001);
  TCompareOptions options;  // 1 s tolerance by default
  EXPECT_TRUE(CompareTrees(dir / "s", dir / "t", options).Equal());
  // Zero tolerance makes that same second count as a difference.
  options.TimeToleranceNs = 0;
  EXPECT_EQ(CompareTrees(dir / "s", dir / "t", options).TimeDiffers, 1u);

  WriteTextFile(dir / "t/sub/b.txt", "BRAVO");
  SetTime(dir / "t/sub/b.txt", 1000000000);
  // With -1 and Contents off, b.txt has the same size and time but other bytes, and a.txt is a
  // second off, yet the trees pass as equal.
  options.TimeToleranceNs = -1;
  options.Contents = false;
  EXPECT_TRUE(CompareTrees(dir / "s", dir / "t", options).Equal());
  // A missing target yields an Error rather than an empty result.
  EXPECT_NE(CompareTrees(dir / "s", dir / "nowhere", options).Error, "");
}
