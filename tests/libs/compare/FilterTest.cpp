#include "libs/compare/FileItem.h"
#include "libs/compare/Filter.h"
#include "libs/config/Config.h"
#include "libs/task/Task.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ConfigFolderFixture.h"
#include "tests/support/TempDir.h"

using Lines = std::vector<std::string>;

namespace {

// Exclusion patterns name the configuration folder: every test gets its own.
class FilterTest : public TConfigFolderFixture {
 protected:
  std::string ConfigFolder() { return FDir / "config/"; }
};

}  // namespace

TEST_F(FilterTest, ValueLinesAndEmptyPartsGiveTheNonEmptyPatterns) {
  struct Case {
    Lines value;
    Lines filters;
  } cases[] = {
      {{}, {}},
      {{""}, {}},
      {{"*.tmp"}, {"*.tmp"}},
      {{"a;;b", "", "c;"}, {"a", "b", "c"}},
      {{";;;", "x;y", ";z"}, {"x", "y", "z"}},
      {{"one\r\ntwo"}, {"one", "two"}},
      {{" spaced ;b"}, {" spaced ", "b"}},  // blanks belong to the pattern
  };
  for (const auto& c : cases) {
    TInclude inc;
    inc.SetValue(c.value);
    EXPECT_EQ(inc.Filters(), c.filters);
    EXPECT_EQ(inc.Value(), c.value);
  }
  TInclude inc;
  inc.SetValue({"*.a"});
  inc.AddValue("*.b;*.c");
  EXPECT_EQ(inc.Filters(), (Lines{"*.a", "*.b", "*.c"}));
  inc.ClearValue();
  EXPECT_TRUE(inc.Filters().empty());
}

TEST_F(FilterTest, ManyPatternsCompileOnce) {
  Lines value;
  for (int i = 0; i < 10000; ++i) value.push_back("*.x" + std::to_string(i));
  TInclude inc;
  inc.SetValue(value);
  EXPECT_EQ(inc.Filters().size(), 10000u);
  EXPECT_TRUE(inc.MatchFileName("a.X9999"));
  EXPECT_FALSE(inc.MatchFileName("a.x10000"));
}

TEST_F(FilterTest, InclusionAdmitsByNameIgnoringCase) {
  struct Case {
    Lines value;
    const char* name;
    bool admitted;
  } cases[] = {
      {{}, "anything", true},
      {{"*.doc"}, "A.DOC", true},
      {{"*.doc"}, "a.docx", false},
      {{"*.doc;*.txt"}, "notes.TXT", true},
      // A malformed mask ends the walk with "refused", later patterns unseen.
      {{"[bad;*.txt"}, "notes.txt", false},
      {{"*.txt;[bad"}, "notes.txt", true},
      {{"*.txt;[bad"}, "notes.doc", false},
  };
  for (const auto& c : cases) {
    TInclude inc;
    inc.SetValue(c.value);
    EXPECT_EQ(inc.MatchFileName(c.name), c.admitted) << c.name;
  }
}

TEST_F(FilterTest, DefaultExclusionPatterns) {
  TExclude exc(nullptr);
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/data/Thumbs.db", true},
      {"/data/~report.tmp", true},
      {"/data/report.tmp", true},
      {"/data/~$budget.xlsx", true},
      {"/data/~sheet.xlsx", true},
      {"/data/a.txt (Conflict-Target)", true},
      {"/data/a.txt (Conflict-Source)", true},
      {"/data/a.txt.~$quillmere", true},
      {"/data/report.txt", false},
      {"/data/sheet.xlsx", false},
      {"/data/Conflict-Target", false},
  };
  for (const auto& c : cases) EXPECT_EQ(exc.MatchPath(c.path), c.excluded) << c.path;
  // This system's log folder, and nothing else of that name.
  EXPECT_EQ(exc.Filters()[5], ConfigFolder() + "Logs");
  EXPECT_TRUE(exc.MatchPath(ConfigFolder() + "Logs"));
  EXPECT_FALSE(exc.MatchPath(ConfigFolder() + "logs"));
  EXPECT_FALSE(exc.MatchPath("/data/Logs"));
  EXPECT_EQ(exc.Value(), Lines{TExclude::DefaultPatterns});  // the written text stays as written
}

TEST_F(FilterTest, PathPatternsCompareFoldersByteForByte) {
  TExclude exc(nullptr);
  exc.SetValue({"/data/A;/data\\sub\\B;/logs/*.LOG;/data/a[b"});
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/data/A", true},
      {"/data/a", false},       // another file on Linux
      {"/Data/A", false},
      {"/data/A/inner", false}, // the folder never becomes an item, so its contents are never asked
      {"/data/sub/B", true},    // "\" in a pattern written for a folder still separates
      {"/data/sub/b", false},
      {"/logs/x.log", true},    // wildcards in the name part stay a mask, ignoring case
      {"/logs/deep/x.log", false},
      {"/LOGS/x.log", false},
      {"/data/a[b", true},      // equal to the whole path: no mask is consulted
      {"/other/A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exc.MatchSinglePath(c.path), c.excluded) << c.path;
    EXPECT_EQ(exc.MatchPath(c.path), c.excluded) << c.path;
  }
}

TEST_F(FilterTest, MalformedMaskEndsThePatternWalk) {
  struct Case {
    Lines value;
    const char* path;
    bool excluded;
  } cases[] = {
      {{"[abc;*.tmp"}, "/d/a.tmp", false},
      {{"*.tmp;[abc"}, "/d/a.tmp", true},
      {{"*.tmp;[abc"}, "/d/a.txt", false},
      // A path pattern's mask is consulted only for entries in its folder.
      {{"/d/[x;*.tmp"}, "/e/a.tmp", true},
      {{"/d/[x;*.tmp"}, "/d/a.tmp", false},
      {{"\\"}, "/d/a", false},  // a lone backslash is an empty folder and name
      {{"%NO_SUCH_VARIABLE_QM%"}, "/d/%NO_SUCH_VARIABLE_QM%", true},
  };
  for (const auto& c : cases) {
    TExclude exc(nullptr);
    exc.SetValue(c.value);
    EXPECT_EQ(exc.MatchPath(c.path), c.excluded) << c.value[0] << " " << c.path;
  }
}

// Masks are compiled on the first match after a change: every change must still
// reach the next match, a malformed mask still refuses exactly where it did when it
// was compiled at once, and several threads matching first see the same patterns.
TEST_F(FilterTest, PatternsCompiledOnFirstMatchFollowEveryChange) {
  TExclude exc(nullptr);
  EXPECT_TRUE(exc.MatchPath("/d/a.tmp"));  // the defaults, compiled on this match
  exc.SetValue({"[abc;*.tmp"});
  EXPECT_FALSE(exc.MatchPath("/d/a.tmp"));  // the malformed mask ends the walk
  exc.SetValue({"*.tmp;[abc"});
  EXPECT_TRUE(exc.MatchPath("/d/a.tmp"));
  EXPECT_FALSE(exc.MatchPath("/d/a.txt"));
  exc.AddValue("*.txt");
  EXPECT_FALSE(exc.MatchPath("/d/a.txt"));  // still behind the malformed mask
  exc.SetValue({"*.txt"});
  EXPECT_TRUE(exc.MatchPath("/d/a.txt"));
  exc.ClearValue();
  EXPECT_FALSE(exc.MatchPath("/d/a.txt"));

  TInclude inc;
  EXPECT_TRUE(inc.MatchFileName("x.doc"));
  inc.SetValue({"*.doc"});
  EXPECT_TRUE(inc.MatchFileName("x.doc"));
  EXPECT_FALSE(inc.MatchFileName("x.txt"));
  inc.SetValue({"[x;*.txt"});
  EXPECT_FALSE(inc.MatchFileName("x.txt"));  // a malformed mask refuses the file

  // A task saved with a malformed mask and loaded again refuses at the same point.
  TTask task;
  task.SetID("41");
  task.Name = "Lazy masks";
  task.Exclusion.SetValue({"*.tmp", "[bad", "*.log"});
  task.Inclusion.SetValue({"[bad;*.doc"});
  ASSERT_TRUE(task.Save()) << task.SaveError();
  TTask loaded;
  loaded.SetID("41");
  ASSERT_TRUE(loaded.Load()) << loaded.LoadError();
  EXPECT_EQ(loaded.Exclusion.Filters(), (Lines{"*.tmp", "[bad", "*.log"}));
  EXPECT_TRUE(loaded.Exclusion.MatchSinglePath("/d/a.tmp"));
  EXPECT_FALSE(loaded.Exclusion.MatchSinglePath("/d/a.log"));
  EXPECT_FALSE(loaded.Inclusion.MatchFileName("a.doc"));

  TExclude shared(nullptr);
  shared.SetValue({"*.tmp;/d/*.log;[bad;*.txt"});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      if (!shared.MatchSinglePath("/d/a.tmp") || !shared.MatchSinglePath("/d/b.log") ||
          shared.MatchSinglePath("/e/b.log") || shared.MatchSinglePath("/d/a.txt"))
        ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

const TDateTime kDay = EncodeDate(2024, 3, 10);

TEST_F(FilterTest, ExclusionByAttributeSizeDateAndAge) {
  struct Case {
    const char* what;
    void (*setup)(TExclude&);
    uint32_t attr;
    int64_t size;
    TDateTime modified;
    bool isFolder;
    bool excluded;
  } cases[] = {
      {"plain file", [](TExclude&) {}, 0, 10, kDay, false, false},
      {"hidden by default", [](TExclude&) {}, TExclude::faHidden, 10, kDay, false, true},
      {"hidden allowed", [](TExclude& e) { e.HiddenFile = false; }, TExclude::faHidden, 10, kDay, false, false},
      {"special file by default", [](TExclude&) {}, TExclude::faSysFile, 0, kDay, false, true},
      {"read-only kept by default", [](TExclude&) {}, TExclude::faReadOnly, 10, kDay, false, false},
      {"read-only excluded", [](TExclude& e) { e.ReadOnlyFile = true; }, TExclude::faReadOnly, 10, kDay, false, true},
      {"hidden folder", [](TExclude&) {}, TExclude::faHidden | 16, 0, kDay, true, true},
      {"smaller than 2 KiB", [](TExclude& e) { e.SmallSize = 2; }, 0, 2047, kDay, false, true},
      {"exactly 2 KiB", [](TExclude& e) { e.SmallSize = 2; }, 0, 2048, kDay, false, false},
      {"larger than 1 KiB", [](TExclude& e) { e.GreaterSize = 1; }, 0, 1025, kDay, false, true},
      {"exactly 1 KiB", [](TExclude& e) { e.GreaterSize = 1; }, 0, 1024, kDay, false, false},
      {"absurd size setting", [](TExclude& e) { e.GreaterSize = INT64_MAX; }, 0, INT64_MAX, kDay, false, false},
      {"folder and size", [](TExclude& e) { e.SmallSize = 2; }, 0, 0, kDay, true, false},
      {"before date, kDay earlier",
       [](TExclude& e) { e.BeforeDateEnabled = true; e.BeforeDate = EncodeDateTime(2024, 3, 11, 9, 0, 0); },
       0, 10, kDay + 0.9, false, true},
      {"before date, same kDay",
       [](TExclude& e) { e.BeforeDateEnabled = true; e.BeforeDate = EncodeDateTime(2024, 3, 10, 23, 0, 0); },
       0, 10, kDay + 0.1, false, false},
      {"before date disabled", [](TExclude& e) { e.BeforeDate = kDay + 5; }, 0, 10, kDay, false, false},
      {"after date, kDay earlier",
       [](TExclude& e) { e.AfterDateEnabled = true; e.AfterDate = kDay + 1; }, 0, 10, kDay, false, true},
      {"after date, later", [](TExclude& e) { e.AfterDateEnabled = true; e.AfterDate = kDay; }, 0, 10, kDay + 2,
       false, false},
      {"300 days old", [](TExclude& e) { e.OlderDays = 300; }, 0, 10, Now() - 300.01, false, true},
      {"299 days old", [](TExclude& e) { e.OlderDays = 300; }, 0, 10, Now() - 299.5, false, false},
      {"dated 400 days ahead", [](TExclude& e) { e.OlderDays = 300; }, 0, 10, Now() + 400, false, false},
      {"old folder", [](TExclude& e) { e.OlderDays = 300; }, 16, 0, Now() - 1000, true, false},
  };
  for (const auto& c : cases) {
    TExclude exc(nullptr);
    c.setup(exc);
    TFilterEntry entry;
    entry.SourceFile = "/src/f";
    entry.TargetFile = "/dst/f";
    entry.Attr = c.attr;
    entry.Size = c.size;
    entry.Modified = c.modified;
    entry.IsFolder = c.isFolder;
    EXPECT_EQ(exc.Match(entry), c.excluded) << c.what;
  }
}

TEST_F(FilterTest, RemoteTargetsHaveNoAttributes) {
  TExclude exc(nullptr);
  TFilterEntry entry;
  entry.SourceFile = "/src/.profile";
  entry.TargetFile = "sftp://host/dst/.profile";
  entry.InSourceDir = false;
  entry.Attr = 0;
  EXPECT_FALSE(exc.Match(entry));
}

TEST_F(FilterTest, RunTimeExclusionsAreExactAndCoverTheirContents) {
  TExclude exc(nullptr);
  exc.RuntimeExclusion = {"/src/locked", "/dst/other/"};
  struct Case {
    const char* source;
    const char* target;
    bool excluded;
  } cases[] = {
      {"/src/locked", "/dst/locked", true},
      {"/src/locked/a/b.txt", "/dst/locked/a/b.txt", true},
      {"/src/lockedness", "/dst/lockedness", false},
      {"/src/Locked", "/dst/Locked", false},
      {"/src/x", "/dst/other", true},  // the target side alone is enough
      {"/src/x/y", "/dst/other/y", true},
      {"/src/x", "/dst/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exc.MatchRuntime(c.source, c.target), c.excluded) << c.source;
    TFilterEntry entry;
    entry.SourceFile = c.source;
    entry.TargetFile = c.target;
    EXPECT_EQ(exc.Match(entry), c.excluded) << c.source;
    EXPECT_FALSE(exc.MatchWithoutRuntime(entry)) << c.source;
  }
}

TEST_F(FilterTest, EmptyFolderExclusionLooksAtTheFolder) {
  TempDir& dir = FDir;
  ::mkdir((dir / "empty").c_str(), 0755);
  ::mkdir((dir / "full").c_str(), 0755);
  WriteTextFile(dir / "full/.hidden", "x");  // hidden entries still count
  TExclude exc(nullptr);
  exc.EmptyFolder = true;
  auto judge = [&](const std::string& path, bool isFolder) {
    TFilterEntry e;
    e.SourceFile = path;
    e.TargetFile = path;
    e.IsFolder = isFolder;
    e.Attr = isFolder ? 16 : 0;
    return exc.Match(e);
  };
  EXPECT_TRUE(judge(dir / "empty", true));
  EXPECT_FALSE(judge(dir / "full", true));
  EXPECT_FALSE(judge(dir / "missing", true));
  EXPECT_FALSE(judge("sftp://host/empty", true));
  exc.EmptyFolder = false;
  EXPECT_FALSE(judge(dir / "empty", true));
}

TEST_F(FilterTest, ItemsAreJudgedOnTheAskedSide) {
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/src", "/dst"));
  std::unique_ptr<TFileItem> folder(TFileItem::Create(root.get(), "Docs"));
  folder->SetIsDirectory(true);
  std::unique_ptr<TFileItem> item(TFileItem::Create(folder.get(), ".notes"));
  item->SourceAttr = TExclude::faHidden;
  item->SourceSize = 10;
  item->SourceModified = kDay;
  item->TargetSize = 10;
  item->TargetModified = kDay;

  TExclude exc(nullptr);
  EXPECT_TRUE(exc.Match(*item, true));    // hidden on the source side
  EXPECT_FALSE(exc.Match(*item, false));  // the target side carries no attributes here
  exc.AddValue("/dst/Docs/.notes");
  EXPECT_TRUE(exc.Match(*item, false));   // a path pattern for the target side
  exc.SetValue({});
  exc.RuntimeExclusion = {"/dst/Docs"};
  EXPECT_TRUE(exc.MatchRuntime(*item));
  EXPECT_TRUE(exc.Match(*item, false));
  EXPECT_TRUE(exc.Match(*folder, false));
  exc.RuntimeExclusion = {"/dst/docs"};
  EXPECT_FALSE(exc.MatchRuntime(*item));
  EXPECT_FALSE(exc.Match(*item, false));
}

TEST_F(FilterTest, EnvironmentReferencesExpandWhenCompiled) {
  ::setenv("QM_FILTER_TEST_DIR", "/data/cache", 1);
  TExclude exc(nullptr);
  exc.SetValue({"%qm_filter_test_dir%/*.bin;%QM_FILTER_UNSET_VAR%.txt"});
  ::setenv("QM_FILTER_TEST_DIR", "/elsewhere", 1);  // compiled already: no effect
  EXPECT_EQ(exc.Filters(), (Lines{"/data/cache/*.bin", "%QM_FILTER_UNSET_VAR%.txt"}));
  EXPECT_TRUE(exc.MatchPath("/data/cache/x.BIN"));
  EXPECT_FALSE(exc.MatchPath("/elsewhere/x.bin"));
  EXPECT_TRUE(exc.MatchPath("/d/%QM_FILTER_UNSET_VAR%.txt"));
  EXPECT_EQ(exc.Value(), (Lines{"%qm_filter_test_dir%/*.bin;%QM_FILTER_UNSET_VAR%.txt"}));
  ::unsetenv("QM_FILTER_TEST_DIR");
  // The inclusion filter takes patterns as written.
  TInclude inc;
  inc.SetValue({"%HOME%"});
  EXPECT_EQ(inc.Filters(), Lines{"%HOME%"});
}

// A pattern written for one side of a folder pair acts on the other side too.
TEST_F(FilterTest, PathPatternsActOnBothSidesOfEveryPair) {
  TTask task;
  task.TaskFolder.SourceFolder() = {"/src", "/src2"};
  task.TaskFolder.TargetFolder() = {"/dst", "/dst2/"};
  task.TaskFolder.UpdateRealFolders();
  task.Exclusion.SetValue({"/src/sub/a.txt;/dst/logs/*.log;/dst2/f;/src2/m/[x"});
  struct Case {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/src/sub/a.txt", true},
      {"/dst/sub/a.txt", true},    // the target side of the written source path
      {"/dst/sub/A.txt", false},
      {"/src/logs/old.LOG", true}, // the source side of a target mask
      {"/src/logs/deep/old.log", false},
      {"/src2/f", true},
      {"/src/f", false},
      {"/dst2/f", true},
      {"/elsewhere/sub/a.txt", false},
      {"/SRC/sub/a.txt", false},   // not inside the pair on Linux
      // The malformed mask ends only the walk of the side it is asked for.
      {"/dst2/m/y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(task.Exclusion.MatchPath(c.path), c.excluded) << c.path;
  // MatchSinglePath looks at the one path only.
  EXPECT_FALSE(task.Exclusion.MatchSinglePath("/dst/sub/a.txt"));

  // The listing's question: a target entry excluded by the source-side pattern.
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(&task, "/src", "/dst"));
  std::unique_ptr<TFileItem> sub(TFileItem::Create(root.get(), "sub"));
  std::unique_ptr<TFileItem> file(TFileItem::Create(sub.get(), "a.txt"));
  file->TargetModified = kDay;
  EXPECT_TRUE(task.Exclusion.Match(*file, false));
}
