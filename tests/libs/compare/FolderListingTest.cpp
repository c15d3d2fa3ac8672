#include "libs/compare/FolderListing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/TaskInfo.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/TempDir.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A task's worth of listing state over two roots in a temp folder.
struct TListingWorld {
  TempDir Tmp;
  std::string Src = Tmp / "src";
  std::string Dst = Tmp / "dst";
  TFileQueue Queue;
  TExclude Exclusion{nullptr};
  TInclude Inclusion;
  TTaskInfo Info;
  TSyncMethodValue Method = SMV_UPDATE_TARGET;
  unsigned Threads = 2;
  std::function<bool()> Breaked;
  std::function<void(TFileItem&)> Convert;
  std::vector<std::string> DirIsListing;  // every value it took, in order
  std::function<void()> BetweenScans;

  TListingWorld() {
    mkdir(Src.c_str(), 0755);
    mkdir(Dst.c_str(), 0755);
    Exclusion.SetValue({});  // the default patterns are the filter unit's business
  }

  // Lists both sides and describes the outcome, one line per fact, in a stable order:
  // "error <text>" | "item <rel> <src> <tgt>" (in map order) | "info <line>" |
  // "runtime <path>" | "count <side> files/dirs/bytes".
  std::vector<std::string> List() {
    std::vector<std::string> out, infos;
    TListingContext c;
    c.Queue = &Queue;
    c.Exclusion = &Exclusion;
    c.Inclusion = &Inclusion;
    c.Method = Method;
    c.SourceInfo = &Info.SourceInfo;
    c.TargetInfo = &Info.TargetInfo;
    c.Threads = Threads;
    c.Breaked = Breaked;
    c.AddInfo = [&](const std::string& l) { infos.push_back(l); };
    c.ConvertFileName = Convert;
    c.SetDirIsListing = [&](const std::string& path) { DirIsListing.push_back(path); };
    TFolderListing listing(c);
    listing.CreateRootItems({{Src, Dst}});
    try {
      listing.ScanSource();
      if (BetweenScans) BetweenScans();
      if (!(Breaked && Breaked())) listing.ScanTarget();
    } catch (const EListError& e) {
      out.push_back(std::string("error ") + e.what());
    }
    EXPECT_TRUE(listing.Roots().empty());
    for (const TFileItem* item : Queue.Items()) {
      std::string rel = item->SourceFileName().substr(Src.size());
      if (rel.empty()) rel = "(root)";
      if (item->IsDirectory()) rel += "/";
      if (item->KindsDiffer()) rel += "*";
      auto side = [](bool exists, int64_t size) { return exists ? std::to_string(size) : std::string("-"); };
      out.push_back("item " + rel + " " + side(item->ExistsInSource(), item->SourceSize) + " " +
                    side(item->ExistsInTarget(), item->TargetSize));
    }
    for (const auto& l : infos) out.push_back("info " + l);
    for (const auto& r : Exclusion.RuntimeExclusion) out.push_back("runtime " + r);
    for (const auto* side : {&Info.SourceInfo, &Info.TargetInfo})
      out.push_back("count " + std::string(side == &Info.SourceInfo ? "source " : "target ") +
                    std::to_string(side->FileNumberBeforeSync.load()) + "/" +
                    std::to_string(side->DirectoryNumberBeforeSync.load()) + "/" +
                    std::to_string(side->TotalSizeBeforeSync.load()));
    return out;
  }

  // The same in a forked child running as an unprivileged user (root reads everything).
  std::vector<std::string> ListAsNobody() {
    chmod(Tmp.Path().c_str(), 0755);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
      std::string all;
      for (const auto& l : List()) all += l + "\n";
      const bool ok = write(fds[1], all.data(), all.size()) == static_cast<ssize_t>(all.size());
      _exit(ok ? 0 : 3);
    }
    close(fds[1]);
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = all.find('\n', start)) != std::string::npos) {
      out.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
};

}  // namespace

TEST(FolderListing, PairsBothSidesByExactNames) {
  TListingWorld w;
  BuildTree(w.Src, "a.txt=1; A.txt=22; d/x=333; only-src/y=4444; empty/");
  BuildTree(w.Dst, "a.txt=55; d/x=6; only-dst/z=7; only-dst/sub/");
  const std::vector<std::string> expected = {
      "item (root)/ -1 -1",  // root folders exist on both sides (their sizes are never listed)
      "item /A.txt 2 -",    // "A.txt" and "a.txt" are two files
      "item /a.txt 1 2",
      "item /d/ 0 0",
      "item /d/x 3 1",
      "item /empty/ 0 -",
      "item /only-dst/ - 0",
      "item /only-dst/sub/ - 0",
      "item /only-dst/z - 1",
      "item /only-src/ 0 -",
      "item /only-src/y 4 -",
      "count source 4/3/10",
      "count target 3/3/4",
  };
  EXPECT_EQ(w.List(), expected);
  // Breadth first, each folder's entries in name order; then the target side.
  EXPECT_EQ(w.DirIsListing, (std::vector<std::string>{w.Src, w.Src + "/d", w.Src + "/empty", w.Src + "/only-src",
                                                      w.Dst, w.Dst + "/d", w.Dst + "/only-dst", w.Dst + "/only-dst/sub"}));
  const TFileItem* root = *w.Queue.Items().begin();
  EXPECT_EQ(root->Action, faSkip);
  EXPECT_TRUE(root->IsRootDirectory());
}

// The target side pairs a folder's entries with the source items of that folder in name
// order, trying the next stored sibling first: gaps on either side, a sibling whose name
// sorts between a folder and the folder's contents ("d c" before "d/x"), a folder's own
// contents in between, and a pair removed by an exclusion in the middle of the run must
// all pair exactly as a search of the whole map would.
TEST(FolderListing, TargetEntriesPairAcrossGapsAndRemovals) {
  TListingWorld w;
  w.Exclusion.ReadOnlyFile = true;
  BuildTree(w.Src, "a=1; b=1; c=1; d/x=1; d/y=1; d c=1; d0/q=1; e=1; ro=1; s=1; u/v=1");
  BuildTree(w.Dst, "a=22; c=22; d/x=22; d/z=22; d c=22; d0=22; e=22; ro=22; s=22; t=22; u/v=22; w=22");
  chmod((w.Dst + "/ro").c_str(), 0444);
  const std::vector<std::string> expected = {
      "item (root)/ -1 -1",
      "item /a 1 2",
      "item /b 1 -",
      "item /c 1 2",
      "item /d/ 0 0",
      "item /d c 1 2",
      "item /d/x 1 2",
      "item /d/y 1 -",
      "item /d/z - 2",
      "item /d0 0 2",  // a folder on the source side, a file on the target side: left alone
      "item /d0/q 1 -",
      "item /e 1 2",
      "item /s 1 2",
      "item /t - 2",
      "item /u/ 0 0",
      "item /u/v 1 2",
      "item /w - 2",
      "info Run time exclusion: a folder on one side and a file on the other, " + w.Src + "/d0",
      "runtime " + w.Src + "/d0",
      "count source 11/3/11",
      "count target 11/2/22",
  };
  EXPECT_EQ(w.List(), expected);
}

TEST(FolderListing, RootsAndTheirExistence) {
  struct Case { const char* what; bool srcExists, dstExists; std::vector<std::string> expected; TFileItemAction rootAction; } cases[] = {
      {"target root missing: nothing listed there, no error", true, false,
       {"item (root)/ -1 -", "item /f 1 -", "count source 1/0/1", "count target 0/0/0"}, faAddTarget},
      {"source root missing", false, true,
       {"error Failed to list source SRC, No such file or directory", "count source 0/0/0", "count target 0/0/0"},
       faAddTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TListingWorld w;
    BuildTree(w.Src, "f=x");
    if (!c.srcExists) RemoveDeepTree(w.Src);
    if (!c.dstExists) RemoveDeepTree(w.Dst);
    auto expected = c.expected;
    for (auto& l : expected) {
      const size_t p = l.find("SRC");
      if (p != std::string::npos) l.replace(p, 3, w.Src);
    }
    EXPECT_EQ(w.List(), expected);
  }
  // A source root that is a file.
  TListingWorld w;
  RemoveDeepTree(w.Src);
  WriteTextFile(w.Src, "not a folder");
  EXPECT_EQ(w.List().front(), "error Failed to list source " + w.Src + ", Not a directory");
  EXPECT_EQ(w.Queue.Count(), 0u);  // an error empties the queue
}

TEST(FolderListing, FiltersOnEachSide) {
  struct Case {
    const char* what;
    std::function<void(TListingWorld&)> setup;
    std::vector<std::string> items;
  } cases[] = {
      {"read-only source file: the pair becomes target-only",
       [](TListingWorld& w) {
         w.Exclusion.ReadOnlyFile = true;
         chmod((w.Src + "/d/ro").c_str(), 0444);
       },
       {"item (root)/ -1 -1", "item /d/ 0 0", "item /d/f 1 1", "item /d/ro - 2", "item /d/sub/ 0 0", "item /d/sub/g 1 1", "item /top 1 1"}},
      {"read-only target file removes the pair",
       [](TListingWorld& w) {
         w.Exclusion.ReadOnlyFile = true;
         chmod((w.Dst + "/d/ro").c_str(), 0444);
       },
       {"item (root)/ -1 -1", "item /d/ 0 0", "item /d/f 1 1", "item /d/sub/ 0 0", "item /d/sub/g 1 1", "item /top 1 1"}},
      {"no sub-folders: only the files in the root",
       [](TListingWorld& w) { w.Exclusion.SubFolders = true; },
       {"item (root)/ -1 -1", "item /top 1 1"}},
      {"inclusion by name admits every folder",
       [](TListingWorld& w) { w.Inclusion.SetValue({"G"}); },
       {"item (root)/ -1 -1", "item /d/ 0 0", "item /d/sub/ 0 0", "item /d/sub/g 1 1"}},
      {"an excluded folder takes its contents along",
       [](TListingWorld& w) { w.Exclusion.SetValue({"sub"}); },
       {"item (root)/ -1 -1", "item /d/ 0 0", "item /d/f 1 1", "item /d/ro 2 2", "item /top 1 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TListingWorld w;
    BuildTree(w.Src, "top=1; d/f=1; d/ro=22; d/sub/g=1");
    BuildTree(w.Dst, "top=1; d/f=1; d/ro=22; d/sub/g=1");
    c.setup(w);
    std::vector<std::string> items;
    for (const auto& l : w.List())
      if (l.rfind("item ", 0) == 0) items.push_back(l);
    EXPECT_EQ(items, c.items);
  }
}

TEST(FolderListing, ExcludedEntriesAreCountedOnlyWhereDeletionsHappen) {
  for (TSyncMethodValue method : {SMV_UPDATE_TARGET, SMV_UPDATE_DELETE_TARGET, SMV_EXACT_COPY,
                                  SMV_BI_SYNCHRONIZE, SMV_BI_SYNC_EXPAND}) {
    TListingWorld w;
    w.Method = method;
    w.Exclusion.SetValue({"*.tmp"});
    BuildTree(w.Src, "d/e/a.tmp; d/e/b.tmp; d/keep");
    w.List();
    const bool counts = method == SMV_UPDATE_DELETE_TARGET || method == SMV_EXACT_COPY || method == SMV_BI_SYNCHRONIZE;
    std::vector<int> seen;
    for (const TFileItem* item : w.Queue.Items())
      if (item->IsDirectory()) seen.push_back(item->ExcludedSubItems);
    EXPECT_EQ(seen, counts ? std::vector<int>({2, 2, 2}) : std::vector<int>({0, 0, 0})) << int(method);
  }
}

TEST(FolderListing, WhatIsNeverAnItem) {
  TListingWorld w;
  BuildTree(w.Src, "pipe|; dirlink->d; dangling->missing; loop->loop; d/f=abc; filelink->d/f; "
                   "copy.~$quillmere=partial");
  BuildTree(w.Dst, "pipe=data; dirlink/x=1; dangling=2; d/f=abc");
  const auto out = w.List();
  const std::vector<std::string> expectedItems = {
      "item (root)/ -1 -1", "item /d/ 0 0", "item /d/f 3 3", "item /filelink 3 -"};
  std::vector<std::string> items;
  for (const auto& l : out)
    if (l.rfind("item ", 0) == 0) items.push_back(l);
  EXPECT_EQ(items, expectedItems);  // the same names on the target side are left alone too
  for (const std::string& line : {
           "info Run time exclusion: special file (FIFO, socket or device), not synchronised, " + w.Src + "/pipe",
           "info Run time exclusion: symbolic link to a folder, not followed, " + w.Src + "/dirlink",
           "info Run time exclusion: symbolic link whose target cannot be reached (No such file or directory), skipped, " + w.Src + "/dangling",
           "info Run time exclusion: symbolic link whose target cannot be reached (Too many levels of symbolic links), skipped, " + w.Src + "/loop",
           "runtime " + w.Src + "/pipe", "runtime " + w.Src + "/dirlink"})
    EXPECT_TRUE(Contains(out, line)) << line;
}

TEST(FolderListing, AFolderOnOneSideAndAFileOnTheOtherIsLeftAlone) {
  TListingWorld w;
  BuildTree(w.Src, "x/inner=1; y=22");
  BuildTree(w.Dst, "x=333; y/inner=4");
  const auto out = w.List();
  EXPECT_TRUE(Contains(out, "info Run time exclusion: a folder on one side and a file on the other, " + w.Src + "/x"));
  EXPECT_TRUE(Contains(out, "info Run time exclusion: a folder on one side and a file on the other, " + w.Src + "/y"));
  EXPECT_FALSE(Contains(out, "item /y/inner - 1"));  // the target folder is not entered
}

TEST(FolderListing, AccessDeniedFoldersBecomeRunTimeExclusions) {
  // Without read permission the names cannot be read, without search permission they could
  // not be examined: either way the folder is not listed.
  for (mode_t mode : {0700, 0711, 0744}) {
  SCOPED_TRACE(mode);
  TListingWorld w;
  BuildTree(w.Src, "open/a=1; locked-src/b=2; both/c=3; locked-dst/d=4");
  BuildTree(w.Dst, "open/a=1; locked-src/b=2; locked-src/only-dst=5; both/c=3; locked-dst/d=4; locked-dst/e=6");
  for (const std::string& p : {w.Src + "/locked-src", w.Dst + "/locked-dst"}) chmod(p.c_str(), mode);
  for (const std::string& root : {w.Src, w.Dst}) chmod(root.c_str(), 0755);
  const auto out = w.ListAsNobody();
  const std::vector<std::string> expected = {
      "item (root)/ -1 -1",
      "item /both/ 0 0",
      "item /both/c 1 1",
      "item /locked-dst/ 0 0",
      "item /locked-dst/d 1 -",  // stays; planning leaves it alone
      "item /open/ 0 0",  // locked-src: a run-time exclusion seen on the target side removes the pair
      "item /open/a 1 1",
      "info Run time exclusion: Permission denied, " + w.Src + "/locked-src",
      "info Run time exclusion: Permission denied, " + w.Dst + "/locked-dst",
      "runtime " + w.Src + "/locked-src",
      "runtime " + w.Dst + "/locked-dst",
      "count source 3/4/3",
      "count target 2/3/2",
  };
  EXPECT_EQ(out, expected);
  }
}

TEST(FolderListing, UnderTwoWayMethodsAFolderAgainstAFileIsMarkedAndBothAreListed) {
  // Planning decides such a pair as a conflict; the side that wins may be the folder, so
  // what it holds is listed on either side.
  for (TSyncMethodValue method : {SMV_BI_SYNCHRONIZE, SMV_BI_SYNC_EXPAND}) {
    TListingWorld w;
    w.Method = method;
    BuildTree(w.Src, "x/inner=1; y=22");
    BuildTree(w.Dst, "x=333; y/inner=4");
    EXPECT_EQ(w.List(), (std::vector<std::string>{"item (root)/ -1 -1", "item /x/* 0 3", "item /x/inner 1 -",
                                                  "item /y* 2 0", "item /y/inner - 1", "count source 2/1/3",
                                                  "count target 2/1/4"}))
        << method;
  }
}

// The target side is read after the whole source side: an entry may change its kind in
// between. It is then a folder on one side and a file on the other, left alone.
TEST(FolderListing, AFileReplacedByAFolderBetweenTheListings) {
  for (bool sourceSide : {true, false}) {
    SCOPED_TRACE(sourceSide ? "source" : "target");
    TListingWorld w;
    BuildTree(w.Src, "x=1; keep=2");
    BuildTree(w.Dst, "x=1; keep=2");
    const std::string victim = (sourceSide ? w.Src : w.Dst) + "/x";
    w.BetweenScans = [&] {
      ASSERT_EQ(unlink(victim.c_str()), 0);
      BuildTree(victim, "inner=333");
    };
    const auto out = w.List();
    if (sourceSide) {
      // The source was listed before: the pair is two files (copying will find a folder and
      // fail for that item alone); nothing below the new folder is an item.
      EXPECT_EQ(out, (std::vector<std::string>{"item (root)/ -1 -1", "item /keep 1 1", "item /x 1 1",
                                               "count source 2/0/2", "count target 2/0/2"}));
    } else {
      EXPECT_TRUE(Contains(out, "info Run time exclusion: a folder on one side and a file on the other, " + w.Src + "/x"));
      EXPECT_TRUE(Contains(out, "runtime " + w.Src + "/x"));
      EXPECT_FALSE(Contains(out, "item /x/inner - 3"));  // the new folder is not entered
    }
  }
}

TEST(FolderListing, FoldersThatVanishEndTheListing) {
  for (bool sourceSide : {true, false}) {
    SCOPED_TRACE(sourceSide ? "source" : "target");
    TListingWorld w;
    BuildTree(w.Src, "keep/a=1; gone/b=2");
    BuildTree(w.Dst, "keep/a=1; gone/b=2");
    const std::string victim = (sourceSide ? w.Src : w.Dst) + "/gone";
    // The folder is removed right after it was found, before it is listed.
    w.Convert = [&](TFileItem& item) {
      if ((sourceSide ? item.SourceFileName() : item.TargetFileName()) == victim) RemoveDeepTree(victim);
    };
    if (!sourceSide) {  // found on the target side only: the source has no "gone"
      RemoveDeepTree(w.Src + "/gone");
    }
    const auto out = w.List();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), std::string("error Failed to list ") + (sourceSide ? "source " : "target ") + victim +
                               ", No such file or directory");
    EXPECT_EQ(w.Queue.Count(), 0u);
  }
}

TEST(FolderListing, AStopEndsAtTheNextEntry) {
  TListingWorld w;
  BuildTree(w.Src, "a/1; a/2; a/3; b/4; b/5");
  BuildTree(w.Dst, "a/1");
  int asked = 0;
  w.Breaked = [&] { return ++asked > 4; };
  const auto out = w.List();
  size_t items = 0;
  for (const auto& l : out) items += l.rfind("item ", 0) == 0;
  EXPECT_GE(items, 2u);
  EXPECT_LT(items, 8u);
  for (const auto& l : out) EXPECT_EQ(l.find(" 1 1"), std::string::npos) << "target was listed: " << l;
}

TEST(FolderListing, ReadingAheadChangesNothing) {
  TListingWorld reference;
  std::string tree;
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < d % 9; ++f)
      tree += "d" + std::to_string(d % 7) + "/s" + std::to_string(d) + "/f" + std::to_string(f) + "=" +
              std::string(f, 'x') + ";";
  tree += "d1/pipe|; d2/link->../d3; d4/dangling->nowhere";
  BuildTree(reference.Src, tree);
  BuildTree(reference.Dst, tree);
  reference.Threads = 0;
  const auto expected = reference.List();
  for (unsigned threads : {1u, 3u, 8u}) {
    TListingWorld w;
    BuildTree(w.Src, tree);
    BuildTree(w.Dst, tree);
    w.Threads = threads;
    auto got = w.List();
    // Paths differ only in the temp folder's name.
    for (auto& l : got) {
      for (const auto& [from, to] : {std::pair{w.Src, reference.Src}, std::pair{w.Dst, reference.Dst}}) {
        const size_t p = l.find(from);
        if (p != std::string::npos) l.replace(p, from.size(), to);
      }
    }
    EXPECT_EQ(got, expected) << threads << " threads";
  }
}

TEST(FolderListing, NewItemsGoThroughNameConversion) {
  TListingWorld w;
  BuildTree(w.Src, "a; d/b");
  BuildTree(w.Dst, "c");
  std::vector<std::string> converted;
  w.Convert = [&](TFileItem& item) { converted.push_back(std::string(item.SourceName())); };
  w.List();
  std::sort(converted.begin(), converted.end());
  EXPECT_EQ(converted, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// 3,000 levels (a path of 30,000 bytes): listed like any tree, no recursion anywhere.
// (10,000 levels work too, but path texts grow with the depth, so the time grows with its
// square: half a minute under the sanitizers.) In /dev/shm when there is one: creating and removing 10,000 folders on a disk is the slow
// part otherwise (and a mount of our own would change the mount table under other tests).
TEST(FolderListing, DeepNesting) {
  TListingWorld w;
  std::string memoryFolder = "/dev/shm/qm-deep-XXXXXX";
  if (mkdtemp(memoryFolder.data())) w.Src = memoryFolder;
  constexpr int kDepth = 3000;
  int fd = open(w.Src.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdirat(fd, "deep-nest", 0755), 0);
    const int child = openat(fd, "deep-nest", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
  }
  close(openat(fd, "leaf", O_CREAT | O_WRONLY, 0644));
  close(fd);
  TListingContext c;
  c.Queue = &w.Queue;
  c.Exclusion = &w.Exclusion;
  c.Inclusion = &w.Inclusion;
  c.SourceInfo = &w.Info.SourceInfo;
  c.TargetInfo = &w.Info.TargetInfo;
  TFolderListing listing(c);
  listing.CreateRootItems({{w.Src, w.Dst}});
  listing.ScanSource();
  listing.ScanTarget();
  EXPECT_EQ(w.Queue.Count(), kDepth + 2u);
  EXPECT_EQ(w.Info.SourceInfo.DirectoryNumberBeforeSync.load(), kDepth);
  EXPECT_EQ(w.Info.SourceInfo.FileNumberBeforeSync.load(), 1);
  EXPECT_EQ(w.Info.TargetInfo.DirectoryNumberBeforeSync.load(), 0);
  const TFileItem* leaf = *w.Queue.Items().rbegin();
  EXPECT_EQ(leaf->SourceName(), "leaf");
  EXPECT_EQ(leaf->SourceFileName().size(), w.Src.size() + kDepth * 10 + 5);
  w.Queue.Clear();
  RemoveDeepTree(w.Src + "/deep-nest");
  if (w.Src == memoryFolder) rmdir(w.Src.c_str());
}
