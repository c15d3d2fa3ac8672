#include "libs/compare/SnapshotTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using TPair = std::pair<std::string, std::string>;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectRecord(const TSnapshotRecord& got, const TSnapshotRecord& want) {
  EXPECT_TRUE(SameBits(got.SourceModified, want.SourceModified)) << got.SourceModified << " " << want.SourceModified;
  EXPECT_TRUE(SameBits(got.TargetModified, want.TargetModified)) << got.TargetModified << " " << want.TargetModified;
  EXPECT_EQ(got.SourceSize, want.SourceSize);
  EXPECT_EQ(got.TargetSize, want.TargetSize);
}

// Pairs like a listing gives: folders of files, sources and targets in two roots, some
// targets named differently, names sharing long prefixes.
std::vector<TPair> TreePairs(int folders, int files) {
  std::vector<TPair> pairs;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = "/d" + std::to_string(d % 7) + "/sub" + std::to_string(d);
    for (int f = 0; f < files; ++f) {
      const std::string rel = folder + "/IMG_" + std::to_string(f) + (f % 5 == 0 ? ".JPG" : ".jpg");
      pairs.push_back({"/home/u/src" + rel, (f % 11 == 0 ? "/mnt/other" : "/media/backup") + rel});
    }
  }
  return pairs;
}

}  // namespace

// Every value a line can carry comes back bit for bit: times that are whole seconds and
// those that are not, the special times, sizes from "none" to the largest.
TEST(SnapshotTable, RecordsComeBackExactly) {
  const TDateTime times[] = {0.0, -1.0, -2.0, 45000.5, EncodeDateTime(2024, 2, 29, 23, 59, 59),
                             EncodeDateTime(1899, 12, 29, 6, 0, 0), EncodeDateTime(1601, 1, 1, 0, 0, 1),
                             EncodeDateTime(2024, 1, 1, 1, 1, 1, 999), 45000.123456789, -0.0,
                             std::numeric_limits<double>::quiet_NaN(), 1e300};
  const int64_t sizes[] = {kSizeNotRecorded, -1, 0, 1, 127, 128, 1 << 20, std::numeric_limits<int64_t>::max()};
  std::vector<std::pair<TPair, TSnapshotRecord>> rows;
  int k = 0;
  for (TDateTime s : times)
    for (TDateTime t : times)
      for (int64_t size : sizes) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d", k++);
        TSnapshotRecord r;
        r.SourceModified = s;
        r.TargetModified = t;
        r.SourceSize = size;
        r.TargetSize = sizes[k % 8];
        rows.push_back({{std::string("/s/") + name, std::string("/t/") + name}, r});
      }
  TSnapshotTable table;
  for (const auto& [pair, r] : rows) table.Append(pair.first, pair.second, r);
  table.Finish();
  ASSERT_EQ(table.Count(), rows.size());
  for (const auto& [pair, want] : rows) {
    SCOPED_TRACE(pair.first);
    TSnapshotRecord got;
    ASSERT_TRUE(table.Find(pair.first, pair.second, got));
    ExpectRecord(got, want);
  }
}

// Files written in completion order, with pairs on several lines: whatever the order of
// the lines, every pair is found with its last line's record, in any order of lookups,
// and pairs that differ from a stored one in a byte (or only in the target) are not found.
TEST(SnapshotTable, AnyLineOrderGivesTheLastLineOfEveryPair) {
  const std::vector<TPair> pairs = TreePairs(40, 500);  // 20,000 pairs
  struct Case {
    const char* what;
    size_t lines;     // lines written (pairs again beyond the pair count)
    bool shuffled;
  } cases[] = {
      {"in order", pairs.size(), false},
      {"shuffled", pairs.size(), true},
      {"in order, then many pairs again", pairs.size() * 4, false},  // late lines beyond one batch
      {"shuffled with repeats", pairs.size() * 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(7);
    std::vector<size_t> order(c.lines);
    for (size_t i = 0; i < c.lines; ++i) order[i] = i % pairs.size();
    if (c.shuffled) std::shuffle(order.begin(), order.end(), rng);
    std::map<size_t, TSnapshotRecord> last;
    TSnapshotTable table;
    for (size_t line = 0; line < order.size(); ++line) {
      TSnapshotRecord r;
      r.SourceModified = 45000.0 + static_cast<double>(line) / 86400.0;
      r.TargetModified = -1.0;
      r.SourceSize = static_cast<int64_t>(line);
      r.TargetSize = -1;
      table.Append(pairs[order[line]].first, pairs[order[line]].second, r);
      last[order[line]] = r;
    }
    table.Finish();
    ASSERT_EQ(table.Count(), pairs.size());
    // Ascending lookups (the planner's way), then random ones, then backwards.
    std::vector<size_t> ascending(pairs.size());
    for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = i;
    std::sort(ascending.begin(), ascending.end(), [&](size_t a, size_t b) { return pairs[a] < pairs[b]; });
    std::vector<size_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<size_t> backwards(ascending.rbegin(), ascending.rend());
    for (const auto* lookups : {&ascending, &shuffled, &backwards}) {
      for (size_t i : *lookups) {
        TSnapshotRecord got;
        ASSERT_TRUE(table.Find(pairs[i].first, pairs[i].second, got)) << pairs[i].first;
        ExpectRecord(got, last[i]);
        // Misses between stored pairs leave the next lookup intact.
        EXPECT_FALSE(table.Find(pairs[i].first + "~", pairs[i].second, got));
        EXPECT_FALSE(table.Find(pairs[i].first, pairs[i].second + "x", got));
      }
    }
  }
}

TEST(SnapshotTable, LookupsAroundTheEnds) {
  TSnapshotTable empty;
  empty.Finish();
  TSnapshotRecord r;
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_FALSE(empty.Find("/a", "/b", r));

  TSnapshotTable table;
  // Equal sources with different targets, a target equal to its source, one of each length.
  const std::vector<TPair> pairs = {{"/a", "/a"}, {"/a", "/b"}, {"/a", "/b/c"}, {"/a/b", "/a"}, {"/b", "/"}};
  for (const auto& [s, t] : pairs) table.Append(s, t, TSnapshotRecord{});
  table.Finish();
  ASSERT_EQ(table.Count(), pairs.size());
  for (const auto& [s, t] : pairs) EXPECT_TRUE(table.Find(s, t, r)) << s << "<>" << t;
  for (const auto& [s, t] : std::vector<TPair>{{"/", "/"}, {"/a", ""}, {"/a", "/c"}, {"/c", "/"}, {"/a/b", "/b"}})
    EXPECT_FALSE(table.Find(s, t, r)) << s << "<>" << t;
  // Names that are not text compare as bytes (high bytes after ASCII).
  TSnapshotTable bytes;
  bytes.Append("/\xE9", "/\xE9", TSnapshotRecord{});
  bytes.Append("/z", "/z", TSnapshotRecord{});  // before "/\xE9" in byte order: arrives late
  bytes.Finish();
  EXPECT_TRUE(bytes.Find("/z", "/z", r));
  EXPECT_TRUE(bytes.Find("/\xE9", "/\xE9", r));
}
